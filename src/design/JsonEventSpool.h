/*
 * Turns each parked event into one binary record and plays the records back later in the order in
 * which they came. The recording methods build a record in m_record, and append() puts its length
 * before it and sends it to the pending bytes of the file or to memory. replay() writes out what
 * is pending, cuts the stream back into records by those lengths, decodes each with a Cursor and
 * calls the sinks. No field is tagged in a record, so the order and types of the put calls and of
 * the Cursor reads must stay the same on both sides.
 */
#pragma once

// The parking spool of the JSON design reader: rows and problems read before
// the design's part and Vccint are known wait here.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "JsonElements.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

// Rows and problems kept aside until the design's part and Vccint are known
// (they may stand after "brams"), in a temporary file so that memory stays
// flat; in memory when no temporary file can be made. A sink that takes the
// array in chunks has the chunks kept instead of its rows.
class EventSpool {
public:
    EventSpool() = default;
    // Closing a stream from tmpfile also removes its file, so nothing has to be deleted by name.
    ~EventSpool() {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    // A copy would hold the same FILE pointer, and both destructors would close it.
    EventSpool(const EventSpool&) = delete;
    EventSpool& operator=(const EventSpool&) = delete;

    // A field added here must be read at the same place in replay(); otherwise each later value of
    // the record is decoded from shifted bytes.
    void row(std::int64_t position, const BramRow& row) {
        m_record.clear();
        put(kRow);
        put(position);
        putText(row.name);
        putText(row.part);
        putText(row.instance);
        putOptional(row.vccint);
        put(row.count);
        put(row.mode);
        // Both sides walk the same two static lists, so the position in the list identifies a
        // field and no field number is stored.
        for (const FieldInfo* info : realFields())
            putOptional(row.*info->real);
        for (const FieldInfo* info : bitsFields())
            putOptional(row.*info->bits);
        putOptional(row.writeModeA);
        putOptional(row.writeModeB);
        putOptional(row.ecc);
        append();
    }
    void problem(std::int64_t position, std::string_view message) {
        m_record.clear();
        put(kProblem);
        put(position);
        putText(message);
        append();
    }

    // The array's chunks: after the unknown keys counted before it, the
    // chunks one by one, then its end.
    void beginPieces(std::size_t unknownKeys) {
        m_record.clear();
        put(kBegin);
        // The count travels in the slot where rows and problems have their position, because
        // replay() reads a 64-bit value after the kind of each record.
        put(static_cast<std::int64_t>(unknownKeys));
        append();
    }
    void piece(const JsonPiece& piece) {
        m_record.clear();
        put(kPiece);
        put(piece.firstIndex);
        put(piece.elements);
        put(piece.line);
        put(piece.column);
        // The three flags share one byte: a chunk that is both first and last, but not at the end
        // of the input, gives 1 | 2 = 3.
        put(static_cast<char>((piece.first ? 1 : 0) | (piece.last ? 2 : 0) |
                              (piece.endOfInput ? 4 : 0)));
        putText(piece.lead);
        // The text goes to append() as the tail, which saves copying it into m_record first. Its
        // length is therefore put by hand, in the form that putText() uses, so that Cursor::text()
        // can read it.
        put(static_cast<std::uint32_t>(piece.text.size()));
        append(piece.text);
    }
    void endPieces() {
        m_record.clear();
        put(kEnd);
        // Not used on replay, but it has to be there: the position is read before the kind is
        // looked at.
        put(std::int64_t{0});
        append();
    }

    // Hands everything kept to `sink`, in order (the chunks to `elements`);
    // false when the spool could not be written or read back.
    bool replay(DesignSink& sink, JsonElementSink* elements = nullptr) {
        if (m_failed)
            return false;
        if (m_file != nullptr) {
            // The last records may still be in m_pending. They must be in the file before the
            // rewind, which also lets the stream change from writing to reading.
            flush();
            std::rewind(m_file);
        }
        std::string record;
        BramRow row;
        std::size_t at = 0;  // in m_memory
        for (;;) {
            std::uint32_t length = 0;
            if (m_file != nullptr) {
                // The normal end is met here, where the next length would stand. A body shorter
                // than its length is a failure instead and returns false.
                if (std::fread(&length, sizeof length, 1, m_file) != 1)
                    break;
                record.resize(length);
                if (std::fread(record.data(), 1, length, m_file) != length)
                    return false;
            } else {
                if (at + sizeof length > m_memory.size())
                    break;
                std::memcpy(&length, m_memory.data() + at, sizeof length);
                record.assign(m_memory, at + sizeof length, length);
                // Steps over the length and the body: a record of 20 bytes takes 24 in m_memory.
                at += sizeof length + length;
            }
            // The texts read through the cursor are views into `record`, so what the sinks are
            // given holds only until the next record is loaded.
            Cursor in{record.data()};
            const auto kind = in.get<char>();
            const auto position = in.get<std::int64_t>();
            if (kind == kProblem) {
                sink.onProblem(position, in.text());
                // A sink that wants no more ends the loop, and the result is still true; false is
                // kept for failures.
                if (!sink.keepReading())
                    break;
                continue;
            }
            if (kind == kBegin || kind == kPiece || kind == kEnd) {
                // Chunks can be handed only to an element sink, so without one the replay fails
                // rather than dropping rows silently.
                if (elements == nullptr)
                    return false;
                if (kind == kBegin) {
                    elements->beginJsonElements(static_cast<std::size_t>(position), false);
                } else if (kind == kEnd) {
                    elements->endJsonElements();
                } else {
                    JsonPiece piece;
                    piece.firstIndex = position;
                    piece.elements = in.get<std::int64_t>();
                    piece.line = in.get<std::int64_t>();
                    piece.column = in.get<std::int64_t>();
                    const auto flags = in.get<char>();
                    piece.first = (flags & 1) != 0;
                    piece.last = (flags & 2) != 0;
                    piece.endOfInput = (flags & 4) != 0;
                    piece.lead = in.text();
                    piece.text = in.text();
                    elements->onJsonElements(piece);
                }
                if (!sink.keepReading())
                    break;
                continue;
            }
            row.reset();
            const std::string_view name = in.text();
            row.name.assign(name.data(), name.size());
            const std::string_view part = in.text();
            row.part.assign(part.data(), part.size());
            const std::string_view instance = in.text();
            row.instance.assign(instance.data(), instance.size());
            in.optional(row.vccint);
            row.count = in.get<std::int64_t>();
            row.mode = in.get<Tessarel::BRAM_MODE>();
            for (const FieldInfo* info : realFields())
                in.optional(row.*info->real);
            for (const FieldInfo* info : bitsFields())
                in.optional(row.*info->bits);
            in.optional(row.writeModeA);
            in.optional(row.writeModeB);
            in.optional(row.ecc);
            sink.onRow(position, row);
            if (!sink.keepReading())
                break;
        }
        return true;
    }

private:
    static constexpr char kRow = 'r';
    static constexpr char kProblem = 'p';
    static constexpr char kBegin = 'b';
    static constexpr char kPiece = 'j';
    static constexpr char kEnd = 'e';
    static constexpr std::size_t kFlushBytes = 1 << 16;

    // Reads a record front to back. It does not know where the record ends and relies on the reads
    // mirroring the writes.
    struct Cursor {
        const char* at;
        template <typename T>
        T get() {
            T value;
            // Values stand in the record without padding, so they may be misaligned; memcpy reads
            // them at any address. T must be trivially copyable.
            std::memcpy(&value, at, sizeof value);
            at += sizeof value;
            return value;
        }
        std::string_view text() {
            const auto length = get<std::uint32_t>();
            const std::string_view value(at, length);
            at += length;
            return value;
        }
        template <typename T>
        void optional(std::optional<T>& value) {
            if (get<char>() != 0) {
                value = get<T>();
            } else {
                // The same row object serves all records, so an absent value must clear what an
                // earlier row left.
                value.reset();
            }
        }
    };

    static const std::vector<const FieldInfo*>& realFields() {
        static const std::vector<const FieldInfo*> fields =
            collect([](const FieldInfo& f) { return f.real != nullptr; });
        return fields;
    }
    static const std::vector<const FieldInfo*>& bitsFields() {
        static const std::vector<const FieldInfo*> fields =
            collect([](const FieldInfo& f) { return f.bits != nullptr; });
        return fields;
    }
    template <typename Predicate>
    static std::vector<const FieldInfo*> collect(Predicate wanted) {
        // Keeps pointers to the entries in ascending Field order; the entries must outlive the
        // static lists built from them.
        std::vector<const FieldInfo*> fields;
        for (int i = 0; i < kFieldCount; ++i) {
            const FieldInfo& info = fieldInfo(static_cast<Field>(i));
            if (wanted(info))
                fields.push_back(&info);
        }
        return fields;
    }

    template <typename T>
    void put(const T& value) {
        m_record.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void putText(std::string_view text) {
        put(static_cast<std::uint32_t>(text.size()));
        m_record.append(text.data(), text.size());
    }
    template <typename T>
    void putOptional(const std::optional<T>& value) {
        // One byte tells whether a value follows, so an absent optional costs one byte.
        put(static_cast<char>(value ? 1 : 0));
        if (value)
            put(*value);
    }

    // The record, then `tail` as its last bytes.
    void append(std::string_view tail = {}) {
        // The file is made at the first record, so an unused spool creates none. It is tried only
        // once: after a failure all records go to m_memory and are never split between the two
        // stores.
        if (!m_opened) {
            m_opened = true;
            m_file = std::tmpfile();
        }
        std::string& out = m_file != nullptr ? m_pending : m_memory;
        // Counts the record and the tail, but not its own four bytes.
        const auto length = static_cast<std::uint32_t>(m_record.size() + tail.size());
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        out.append(m_record);
        out.append(tail.data(), tail.size());
        if (m_file != nullptr && m_pending.size() >= kFlushBytes)
            flush();
    }
    void flush() {
        if (m_file != nullptr && !m_pending.empty() &&
            std::fwrite(m_pending.data(), 1, m_pending.size(), m_file) != m_pending.size()) {
            m_failed = true;
        }
        // Emptied even after a failed write, so memory does not grow; m_failed stays set and makes
        // a later replay() return false.
        m_pending.clear();
    }

    std::FILE* m_file = nullptr;
    bool m_opened = false;
    bool m_failed = false;
    std::string m_record;
    std::string m_pending;  // to the file
    std::string m_memory;   // without a file
};

}  // namespace TessarelDesign

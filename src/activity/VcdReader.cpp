// The VCD reader: the header's scopes and variables, then the value changes,
// of which only the tracked signals' are decoded. A port's clock edge is seen
// at the end of its time step and samples the other signals as they were
// before that step.

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "InputBuffer.h"
#include "LineSkip.h"
#include "NameText.h"

namespace TessarelActivity {

namespace {

// A vector wider than this is refused: no port is, and a declaration that
// says so is damage.
constexpr std::uint64_t kMaxVectorBits = std::uint64_t{1} << 20;

// The reader's window when the file is scanned ahead (AheadScan.h).
constexpr std::size_t kAheadWindowBytes = 256 * 1024;

constexpr std::int32_t kUntracked = -1;
constexpr std::int32_t kUndeclared = -2;

// The value of a tracked signal, one character per bit ('0', '1', 'x', 'z'),
// the most significant first.
struct Holder {
    std::string now;
    std::string before;  // at the end of the previous time step
    bool dirty = false;
};

// One port being counted: the holders of its signals (-1: not found).
struct PortTrack {
    std::size_t instance = 0;
    int port = 0;
    std::int32_t holders[kRolesPerPort] = {-1, -1, -1, -1, -1};
    bool low[kRolesPerPort] = {};
    std::string refIn, refOut;  // the data at the previous enabled edge
    bool refValid = false;
};

// 1 active, 0 inactive, -1 X or Z.
int activity(char bit, bool low) {
    if (bit == '0')
        return low ? 1 : 0;
    if (bit == '1')
        return low ? 0 : 1;
    return -1;
}

// A value character as a bit: VHDL's L and H are 0 and 1, U, W and - are X.
char bitOf(char c) {
    switch (c) {
        case '0':
        case 'l':
        case 'L':
            return '0';
        case '1':
        case 'h':
        case 'H':
            return '1';
        case 'z':
        case 'Z':
            return 'z';
        case 'x':
        case 'X':
        case 'u':
        case 'U':
        case 'w':
        case 'W':
        case '-':
            return 'x';
        default:
            return '\0';
    }
}

class VcdReader {
public:
    VcdReader(Tokens& tokens, const std::vector<std::string>& instances, const PortMap& ports,
              const TimeWindow& window, const AheadPlan& ahead)
        : m_tokens(tokens), m_ports(ports), m_window(window), m_plan(ahead) {
        m_run.format = "vcd";
        for (std::size_t i = 0; i < instances.size(); ++i) {
            InstanceActivity activity;
            activity.path = instances[i];
            m_run.instances.push_back(std::move(activity));
            m_scopes[scopeKey(splitInstancePath(instances[i]))].push_back(i);
        }
        m_roleHolders.assign(instances.size() * kRoleCount, -1);
    }

    ActivityRun read() {
        readHeader();
        placeWindow();
        makeTracks();
        readChanges();
        finish();
        return std::move(m_run);
    }

private:
    void readHeader() {
        std::string_view token;
        bool any = false;
        while (m_tokens.next(token)) {
            if (token.empty() || token.front() != '$') {
                if (!any)
                    m_tokens.fail("not a VCD file: it starts with '" + shownText(token) +
                                      "', not with a $ keyword",
                                  true);
                m_tokens.fail("'" + shownText(token) + "' where the header expects a $ keyword");
            }
            any = true;
            if (token == "$enddefinitions") {
                skipToEnd("$enddefinitions");
                return;
            }
            if (token == "$timescale") {
                timescale();
            } else if (token == "$scope") {
                scope();
            } else if (token == "$upscope") {
                if (m_scopeNames.empty())
                    m_tokens.fail("$upscope with no open $scope");
                m_scopeNames.pop_back();
                m_key.resize(m_keyLengths.back());
                m_keyLengths.pop_back();
                enterScope();
                skipToEnd("$upscope");
            } else if (token == "$var") {
                variable();
            } else {
                // $date, $version, $comment and keywords of other writers.
                skipToEnd(std::string(token));
            }
        }
        if (!any)
            m_tokens.fail("not a VCD file: it is empty", true);
        m_tokens.fail("the header ends without $enddefinitions (a truncated file?)");
    }

    void skipToEnd(const std::string& keyword) {
        std::string_view token;
        while (m_tokens.next(token)) {
            if (token == "$end")
                return;
        }
        m_tokens.fail(keyword + " has no $end (a truncated file?)");
    }

    // The words up to $end; the first `free` words may start with '$' (an
    // identifier code may).
    std::vector<std::string> words(const char* keyword, std::size_t free = 0) {
        std::vector<std::string> words;
        std::string_view token;
        while (m_tokens.next(token)) {
            if (token == "$end" && words.size() >= free)
                return words;
            if (words.size() >= free && token.front() == '$')
                m_tokens.fail(std::string(keyword) + " is not closed by $end before " +
                              shownText(token));
            words.emplace_back(token);
        }
        m_tokens.fail(std::string(keyword) + " has no $end (a truncated file?)");
    }

    void timescale() {
        std::string text;
        for (const std::string& word : words("$timescale"))
            text += word;
        double seconds = 0.0;
        std::string error;
        if (!parseTime(text, seconds, error) || seconds <= 0.0)
            m_tokens.fail("$timescale '" + shownText(text) + "' is not a time unit (1ns, 10ps)");
        m_run.timeUnit = text;
        m_run.timeUnitSeconds = seconds;
    }

    void scope() {
        const std::vector<std::string> w = words("$scope");
        if (w.size() < 2)
            m_tokens.fail("$scope without a type and a name");
        std::string name(withoutBitRange(w[1]));
        m_scopeNames.push_back(name);
        m_keyLengths.push_back(m_key.size());
        m_key += lowerCase(name);
        m_key += kScopeEnd;
        enterScope();
    }

    void enterScope() {
        const auto found = m_scopes.find(m_key);
        m_current = found == m_scopes.end() ? nullptr : &found->second;
        if (m_current != nullptr) {
            for (const std::size_t i : *m_current)
                m_run.instances[i].scopeFound = true;
        }
    }

    void variable() {
        const std::vector<std::string> w = words("$var", 3);
        if (w.size() < 4)
            m_tokens.fail("$var needs a type, a size, an identifier code and a name");
        std::uint64_t bits = 0;
        const auto [end, ec] = std::from_chars(w[1].data(), w[1].data() + w[1].size(), bits);
        if (ec != std::errc() || end != w[1].data() + w[1].size() || bits == 0)
            m_tokens.fail("$var size '" + shownText(w[1]) + "' is not a number of bits");
        if (bits > kMaxVectorBits)
            m_tokens.fail("$var " + shownText(w[3]) + " has " + w[1] + " bits; at most " +
                          std::to_string(kMaxVectorBits) + " are read");
        const std::string& code = w[2];
        if (!validCode(code))
            m_tokens.fail("identifier code '" + shownText(code) + "' is not printable text");
        if (slot(code) == kUndeclared)
            setSlot(code, kUntracked);
        if (m_current == nullptr)
            return;
        for (const std::size_t instance : *m_current) {
            InstanceActivity& activity = m_run.instances[instance];
            for (int role = 0; role < kRoleCount; ++role) {
                SignalMatch& match = activity.signals[static_cast<std::size_t>(role)];
                if (match.found || !m_ports.matches(static_cast<Role>(role), w[3]))
                    continue;
                match.found = true;
                match.name = w[3];
                match.widthBits = static_cast<int>(bits);
                m_roleHolders[instance * kRoleCount + static_cast<std::size_t>(role)] =
                    holderFor(code, static_cast<std::size_t>(bits));
            }
        }
    }

    std::int32_t holderFor(const std::string& code, std::size_t bits) {
        std::int32_t index = slot(code);
        if (index >= 0)
            return index;
        index = static_cast<std::int32_t>(m_holders.size());
        Holder holder;
        holder.now.assign(bits, 'x');
        holder.before = holder.now;
        m_holders.push_back(std::move(holder));
        setSlot(code, index);
        return index;
    }

    static bool validCode(std::string_view code) {
        for (const char c : code) {
            if (c < 33 || c > 126)
                return false;
        }
        return !code.empty();
    }

    // Codes of up to three characters (the usual ones) index a table; longer
    // ones a map.
    static std::size_t denseIndex(std::string_view code) {
        std::size_t index = 0;
        for (const char c : code)
            index = index * 94 + static_cast<std::size_t>(c - 33);
        return code.size() == 1 ? index : code.size() == 2 ? 94 + index : 94 + 94 * 94 + index;
    }

    std::int32_t slot(std::string_view code) const {
        if (code.size() <= 3) {
            for (const char c : code) {
                if (c < 33 || c > 126)
                    return kUndeclared;
            }
            const std::size_t index = denseIndex(code);
            return index < m_dense.size() ? m_dense[index] : kUndeclared;
        }
        const auto found = m_sparse.find(std::string(code));
        return found == m_sparse.end() ? kUndeclared : found->second;
    }

    void setSlot(const std::string& code, std::int32_t value) {
        if (code.size() <= 3) {
            const std::size_t index = denseIndex(code);
            if (index >= m_dense.size())
                m_dense.resize(index + 1, kUndeclared);
            m_dense[index] = value;
        } else {
            m_sparse[code] = value;
        }
    }

    void placeWindow() {
        if (!m_window.fromSeconds && !m_window.toSeconds)
            return;
        if (m_run.timeUnitSeconds <= 0.0)
            m_tokens.fail("the file gives no $timescale: a window cannot be placed in it");
        const auto ticks = [&](double seconds) {
            const double t = std::round(seconds / m_run.timeUnitSeconds);
            return t >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                               : static_cast<std::uint64_t>(t);
        };
        if (m_window.fromSeconds)
            m_from = ticks(*m_window.fromSeconds);
        if (m_window.toSeconds)
            m_to = ticks(*m_window.toSeconds);
    }

    void makeTracks() {
        for (std::size_t i = 0; i < m_run.instances.size(); ++i) {
            for (int port = 0; port < 2; ++port) {
                PortTrack track;
                track.instance = i;
                track.port = port;
                for (int r = 0; r < kRolesPerPort; ++r) {
                    const int role = port * kRolesPerPort + r;
                    track.holders[r] =
                        m_roleHolders[i * kRoleCount + static_cast<std::size_t>(role)];
                    track.low[r] = m_ports.activeLow(static_cast<Role>(role));
                }
                if (track.holders[0] >= 0)
                    m_tracks.push_back(std::move(track));
            }
        }
    }

    // The value changes: whole lines of one change or time each are read in
    // place (the usual form); anything else goes token by token.
    void readChanges() {
        makeSkipTable();
        if (m_plan.source != nullptr) {
            const std::uint64_t begin = m_tokens.offsetOf(m_tokens.position());
            m_aheadLine = m_tokens.lineNow();
            try {
                m_ahead = std::make_unique<AheadScan>(m_plan, begin, m_skip.data());
                // The reader reads only its stops: a window that stays in
                // the cache, between stops that lie closer than its size.
                m_tokens.setReadBytes(kAheadWindowBytes);
            } catch (const std::system_error&) {
                // No thread to be had: the reader reads alone.
            }
        }
        for (;;) {
            const char* p = nullptr;
            const char* end = nullptr;
            if (!m_tokens.window(p, end))
                return;
            const char* start = p;
            std::int64_t lines = 0;
            p = m_ahead ? readLinesAhead(p, end, lines) : readLines(p, end, lines);
            m_tokens.advance(p, lines);
            if (p == end)
                continue;
            if (p != start && !m_tokens.atEnd() &&
                std::memchr(p, '\n', static_cast<std::size_t>(end - p)) == nullptr)
                continue;  // a line cut by the buffer's end: read on
            std::string_view token;
            if (!m_tokens.next(token))
                return;
            handle(token);
        }
    }

    // The whole lines from `p` on, up to the first that the token path must
    // read: its start (or where the last whole line ends). Line ends are found
    // 64 bytes at a time; the change of a signal that is declared and not
    // tracked (most lines) is passed over by one look in m_skip.
    // Kept out of line: the loop gets the registers to itself.
    [[gnu::noinline]] const char* readLines(const char* p, const char* end, std::int64_t& counted) {
        const std::uint8_t* const skip = m_skip.data();
        std::int64_t lines = 0;
        const auto done = [&](const char* at) {
            counted = lines;
            return at;
        };
        const char* block = p;
        std::uint64_t ends = end - block >= 64 ? newlineBits(block) : 0;
        while (end - block >= 64) {
            while (ends != 0) {
                const char* eol = block + __builtin_ctzll(ends);
                ends &= ends - 1;
                if (!skippableLine(skip, p, eol) && !fastLine(p, eol))
                    return done(p);
                p = eol + 1;
                ++lines;
            }
            block += 64;
            if (end - block >= 64)
                ends = newlineBits(block);
        }
        for (;;) {
            const char* eol = lineEnd(p, end);
            if (eol == nullptr || !fastLine(p, eol))
                return done(p);
            p = eol + 1;
            ++lines;
        }
    }

    // readLines() with the scan ahead: from each line start, the lines that
    // it found to be passed over are counted and not read. The first line
    // (which may have begun before `p`) is read as usual.
    [[gnu::noinline]] const char* readLinesAhead(const char* p, const char* end,
                                                 std::int64_t& counted) {
        const std::uint8_t* const skip = m_skip.data();
        std::int64_t lines = 0;
        bool lineStart = false;
        for (;;) {
            if (lineStart) {
                const std::uint64_t here = m_tokens.offsetOf(p);
                std::uint64_t stop = here;
                std::int64_t stopLine = 0;
                m_ahead->stopFrom(here, stop, stopLine);
                if (stop > m_tokens.offsetOf(end)) {
                    // The next stop is in the next window: read up to it.
                    std::int64_t rest = 0;
                    p = readLines(p, end, rest);
                    counted = lines + rest;
                    return p;
                }
                if (stop != here) {
                    lines = m_aheadLine + stopLine - m_tokens.lineNow();
                    p += stop - here;
                }
            }
            const char* eol = lineEnd(p, end);
            if (eol == nullptr || (!skippableLine(skip, p, eol) && !fastLine(p, eol))) {
                counted = lines;
                return p;
            }
            p = eol + 1;
            ++lines;
            lineStart = true;
        }
    }

    // m_skip: 1 for the key of each declared, untracked one-character code
    // (its byte and a line end) and two-character code (its bytes). No key
    // holds a blank, so a line whose code holds one is never skipped.
    void makeSkipTable() {
        m_skip.assign(kSkipKeys, 0);
        for (std::size_t index = 0; index < m_dense.size() && index < 94 + 94 * 94; ++index) {
            if (m_dense[index] != kUntracked)
                continue;
            if (index < 94) {
                m_skip[codeKey(static_cast<char>(33 + index), '\n')] = 1;
            } else {
                const std::size_t two = index - 94;
                m_skip[codeKey(static_cast<char>(33 + two / 94),
                               static_cast<char>(33 + two % 94))] = 1;
            }
        }
    }

    // The end of the line at `p`, or none before `end`.
    static const char* lineEnd(const char* p, const char* end) {
        return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    }

    // The code's slot, for the one- and two-character codes in place.
    std::int32_t fastSlot(const char* code, std::size_t size) const {
        if (size == 1) {
            const auto index = static_cast<std::size_t>(static_cast<unsigned char>(code[0]) - 33u);
            if (index < 94 && index < m_dense.size())
                return m_dense[index];
        } else if (size == 2) {
            const auto c0 = static_cast<std::size_t>(static_cast<unsigned char>(code[0]) - 33u);
            const auto c1 = static_cast<std::size_t>(static_cast<unsigned char>(code[1]) - 33u);
            const std::size_t index = 94 + c0 * 94 + c1;
            if (c0 < 94 && c1 < 94 && index < m_dense.size())
                return m_dense[index];
        }
        return slot(std::string_view(code, size));
    }

    // True when [p, end) holds a blank or a control byte: eight bytes at a
    // time, as a vector's value is long.
    static bool hasBlank(const char* p, const char* end) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        for (; end - p >= 8; p += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, 8);
            // A byte below '!' (0x21) sets its high bit here.
            if (((word - kOnes * 0x21) & ~word & kHigh) != 0)
                return true;
        }
        for (; p < end; ++p) {
            if (static_cast<unsigned char>(*p) < 0x21)
                return true;
        }
        return false;
    }

    // One line [p, eol) of a scalar change, a vector change or a time; false
    // (and nothing done) for any other line, or one with a fault, which the
    // token path then reads and reports.
    bool fastLine(const char* p, const char* eol) {
        const char* e = eol;
        if (e > p && e[-1] == '\r')
            --e;
        if (p == e)
            return true;
        switch (*p) {
            case '0':
            case '1':
            case 'x':
            case 'X':
            case 'z':
            case 'Z': {
                const std::size_t size = static_cast<std::size_t>(e - p - 1);
                if (size == 0 || hasBlank(p + 1, e))
                    return false;
                const std::int32_t index = fastSlot(p + 1, size);
                if (index == kUntracked)
                    return true;
                if (index < 0)
                    return false;
                return !m_dumping || apply(index, std::string_view(p, 1));
            }
            case 'b':
            case 'B': {
                // The code is short: its blank is found from the line's end.
                const char* space = e - 1;
                while (space > p && *space != ' ')
                    --space;
                if (space == p || space + 1 >= e || hasBlank(p + 1, space))
                    return false;
                const std::int32_t index =
                    fastSlot(space + 1, static_cast<std::size_t>(e - space - 1));
                if (index == kUntracked)
                    return true;
                if (index < 0)
                    return false;
                return !m_dumping ||
                       apply(index,
                             std::string_view(p + 1, static_cast<std::size_t>(space - p - 1)));
            }
            case '#': {
                std::uint64_t t = 0;
                const auto [stop, ec] = std::from_chars(p + 1, e, t);
                if (ec != std::errc() || stop != e || p + 1 == e || (m_haveTime && t < m_time))
                    return false;
                advanceTime(t);
                return true;
            }
            default:
                return false;
        }
    }

    // One token read the slow way.
    void handle(std::string_view token) {
        const char c = token.front();
        switch (c) {
            case '#':
                time(token);
                break;
            case '0':
            case '1':
            case 'x':
            case 'X':
            case 'z':
            case 'Z':
                change(token.substr(0, 1), token.substr(1), token);
                break;
            case 'b':
            case 'B':
            case 'r':
            case 'R': {
                // The next token may move the buffer under this one.
                m_valueToken.assign(token.data(), token.size());
                token = m_valueToken;
                m_value.assign(token.data() + 1, token.size() - 1);
                std::string_view code;
                if (!m_tokens.next(code))
                    m_tokens.fail("value '" + shownText(token) +
                                  "' has no identifier code (a truncated file?)");
                if (c == 'r' || c == 'R') {
                    if (slot(code) == kUndeclared)
                        unknownCode(code);
                } else {
                    change(m_value, code, token);
                }
                break;
            }
            case '$':
                keyword(token);
                break;
            default:
                m_tokens.fail("'" + shownText(token) +
                              "' is no value change, time or keyword (binary data?)");
        }
    }

    [[noreturn]] void unknownCode(std::string_view code) {
        m_tokens.fail("identifier code '" + shownText(code) + "' was not declared by a $var");
    }

    void change(std::string_view value, std::string_view code, std::string_view token) {
        if (code.empty())
            m_tokens.fail("value change '" + shownText(token) + "' has no identifier code");
        const std::int32_t index = slot(code);
        if (index < 0) {
            if (index == kUndeclared)
                unknownCode(code);
            return;
        }
        if (!m_dumping)
            return;
        const std::size_t width = m_holders[static_cast<std::size_t>(index)].now.size();
        if (value.size() > width)
            m_tokens.fail("value of " + std::to_string(value.size()) + " bits for the " +
                          std::to_string(width) + "-bit signal '" + shownText(code) + "'");
        if (value.empty())
            m_tokens.fail("vector change '" + shownText(token) + "' has no bits");
        if (!apply(index, value))
            m_tokens.fail("'" + shownText(token) + "' is not a value of 0, 1, x and z");
    }

    // Sets a tracked signal's value, left-extended as the format says (with
    // 0 after a leading 1, else with the leading bit); false for a value that
    // is too wide or holds another character.
    bool apply(std::int32_t index, std::string_view value) {
        Holder& holder = m_holders[static_cast<std::size_t>(index)];
        const std::size_t width = holder.now.size();
        if (value.empty() || value.size() > width)
            return false;
        const char first = bitOf(value.front());
        const char pad = first == '1' ? '0' : first;
        const std::size_t padBits = width - value.size();
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char bit = bitOf(value[i]);
            if (bit == '\0')
                return false;
            holder.now[padBits + i] = bit;
        }
        for (std::size_t i = 0; i < padBits; ++i)
            holder.now[i] = pad;
        if (!holder.dirty) {
            holder.dirty = true;
            m_dirty.push_back(index);
        }
        return true;
    }

    void keyword(std::string_view token) {
        if (token == "$dumpvars" || token == "$dumpall" || token == "$end")
            return;
        if (token == "$dumpoff") {
            m_dumping = false;
            m_stepCounts = false;
            for (PortTrack& track : m_tracks)
                track.refValid = false;
            return;
        }
        if (token == "$dumpon") {
            m_dumping = true;
            m_stepCounts = false;  // its values are no changes
            return;
        }
        if (token == "$comment") {
            skipToEnd("$comment");
            return;
        }
        m_tokens.fail("unexpected keyword " + shownText(token) + " among the value changes");
    }

    void time(std::string_view token) {
        std::uint64_t t = 0;
        const char* begin = token.data() + 1;
        const char* end = token.data() + token.size();
        const auto [stop, ec] = std::from_chars(begin, end, t);
        if (ec != std::errc() || stop != end || begin == end)
            m_tokens.fail("time '" + shownText(token) + "' is not a whole number");
        if (m_haveTime && t < m_time)
            m_tokens.fail("time goes backwards: #" + std::to_string(t) + " after #" +
                          std::to_string(m_time));
        advanceTime(t);
    }

    void advanceTime(std::uint64_t t) {
        if (m_haveTime && t == m_time)
            return;
        endStep(true);
        if (m_haveTime) {
            if (m_dumping)
                m_onTicks += overlap(m_time, t);
        } else {
            m_first = t;
            m_haveTime = true;
        }
        m_time = t;
        m_stepCounts = m_dumping;
    }

    std::uint64_t overlap(std::uint64_t a, std::uint64_t b) const {
        const std::uint64_t lo = std::max(a, m_from);
        const std::uint64_t hi = std::min(b, m_to);
        return hi > lo ? hi - lo : 0;
    }

    void endStep(bool counts) {
        if (counts && m_haveTime && m_stepCounts && m_time >= m_from && m_time < m_to) {
            for (PortTrack& track : m_tracks)
                edge(track);
        }
        for (const std::int32_t index : m_dirty) {
            Holder& holder = m_holders[static_cast<std::size_t>(index)];
            holder.before = holder.now;
            holder.dirty = false;
        }
        m_dirty.clear();
    }

    const Holder* holder(const PortTrack& track, int role) const {
        const std::int32_t index = track.holders[role];
        return index < 0 ? nullptr : &m_holders[static_cast<std::size_t>(index)];
    }

    void edge(PortTrack& track) {
        const Holder& clock = *holder(track, 0);
        if (!clock.dirty)
            return;
        const int before = activity(clock.before.back(), track.low[0]);
        const int now = activity(clock.now.back(), track.low[0]);
        if (before != 0 || now != 1)
            return;
        PortCounts& c = m_run.instances[track.instance].ports[static_cast<std::size_t>(track.port)];
        ++c.risingEdges;
        const Holder* enable = holder(track, 1);
        if (enable == nullptr)
            return;
        const int en = activity(enable->before.back(), track.low[1]);
        if (en < 0) {
            ++c.enableUnknownEdges;
            return;
        }
        if (en == 0) {
            ++c.disabledEdges;
            return;
        }
        ++c.enabledEdges;
        if (const Holder* write = holder(track, 2)) {
            bool active = false;
            bool unknown = false;
            for (const char bit : write->before) {
                const int a = activity(bit, track.low[2]);
                active = active || a == 1;
                unknown = unknown || a < 0;
            }
            if (active) {
                ++c.writeEdges;
            } else if (unknown) {
                ++c.writeUnknownEdges;
            } else {
                ++c.readEdges;
            }
        }
        const bool compare = track.refValid;
        if (const Holder* in = holder(track, 3)) {
            if (compare)
                countToggles(in->before, track.refIn, c);
            track.refIn = in->before;
        }
        if (const Holder* out = holder(track, 4)) {
            if (compare)
                countToggles(out->before, track.refOut, c);
            track.refOut = out->before;
        }
        track.refValid = true;
    }

    static void countToggles(const std::string& now, const std::string& then, PortCounts& c) {
        for (std::size_t i = 0; i < now.size(); ++i) {
            const char a = now[i];
            const char b = then[i];
            if ((a == '0' || a == '1') && (b == '0' || b == '1')) {
                ++c.bitsCompared;
                c.bitsChanged += a != b;
            } else {
                ++c.bitsUnknown;
            }
        }
    }

    void finish() {
        // The last time step ends the file: nothing after it is seen, so its
        // edges lie outside the window.
        endStep(false);
        const double unit = m_run.timeUnitSeconds;
        if (unit <= 0.0)
            m_run.notes.push_back("the file gives no $timescale: clocks are not derived");
        const std::uint64_t from = m_haveTime ? std::max(m_first, m_from) : 0;
        const std::uint64_t to = m_haveTime ? std::min(m_time, m_to) : 0;
        m_run.fromSeconds = static_cast<double>(from) * unit;
        m_run.toSeconds = static_cast<double>(std::max(from, to)) * unit;
        m_run.lengthSeconds = static_cast<double>(m_onTicks) * unit;
        for (InstanceActivity& activity : m_run.instances)
            activity.rates = deriveRates(activity, m_run.lengthSeconds);
    }

    Tokens& m_tokens;
    const PortMap& m_ports;
    const TimeWindow& m_window;
    const AheadPlan& m_plan;
    std::unique_ptr<AheadScan> m_ahead;
    std::int64_t m_aheadLine = 0;  // the line where the scan ahead begins
    ActivityRun m_run;

    // The header: the instances by scope key, the open scopes.
    std::unordered_map<std::string, std::vector<std::size_t>> m_scopes;
    std::vector<std::string> m_scopeNames;
    std::vector<std::size_t> m_keyLengths;
    std::string m_key;
    const std::vector<std::size_t>* m_current = nullptr;
    std::vector<std::int32_t> m_roleHolders;  // by instance and role

    // The identifier codes: a holder's index, kUntracked or kUndeclared.
    std::vector<std::int32_t> m_dense;
    std::vector<std::uint8_t> m_skip;  // by codeKey(), see makeSkipTable()
    std::unordered_map<std::string, std::int32_t> m_sparse;
    std::vector<Holder> m_holders;
    std::vector<std::int32_t> m_dirty;
    std::vector<PortTrack> m_tracks;
    std::string m_value;
    std::string m_valueToken;

    // Time.
    std::uint64_t m_from = 0;
    std::uint64_t m_to = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t m_first = 0;
    std::uint64_t m_time = 0;
    std::uint64_t m_onTicks = 0;
    bool m_haveTime = false;
    bool m_dumping = true;
    bool m_stepCounts = false;
};

}  // namespace

ActivityRun readVcd(Tokens& tokens, const std::vector<std::string>& instances, const PortMap& ports,
                    const TimeWindow& window, const AheadPlan& ahead) {
    return VcdReader(tokens, instances, ports, window, ahead).read();
}

}  // namespace TessarelActivity

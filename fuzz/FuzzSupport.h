#pragma once

// Set-up shared by the fuzz targets: the library and the device database
// stay silent, and the device path is an empty folder so that only the
// devices a target adds in memory exist.

#include <cstddef>
#include <cstdint>
#include <string>

namespace TessarelImpl::fuzz {

// Silences the library's messages and the device database's diagnostics and
// points the device path at an empty folder. Call once, from
// LLVMFuzzerInitialize.
void quietStart();

// Ends the run with `what` when `holds` is false: a property of the code
// under test was broken.
[[noreturn]] void propertyBroken(const char* what);
inline void check(bool holds, const char* what) {
    if (!holds)
        propertyBroken(what);
}

// Splits a fuzz input into the values a target needs: fixed-size numbers
// from the end, texts from the front, each ended by a NUL byte or by the end.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    template <typename T>
    T number() {
        T value{};
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&value);
        for (std::size_t i = 0; i < sizeof(T) && m_size > 0; ++i, --m_size)
            bytes[i] = m_data[m_size - 1];
        return value;
    }
    // A number in [low, high].
    int numberIn(int low, int high) {
        const unsigned span = static_cast<unsigned>(high - low) + 1u;
        return low + static_cast<int>(number<std::uint8_t>() % span);
    }
    bool flag() { return (number<std::uint8_t>() & 1u) != 0; }
    // Up to `maxLength` bytes, up to the next NUL byte (which is dropped).
    std::string text(std::size_t maxLength) {
        std::string result;
        while (m_size > 0 && result.size() < maxLength) {
            const char c = static_cast<char>(*m_data++);
            --m_size;
            if (c == '\0')
                break;
            result += c;
        }
        return result;
    }
    std::string rest() {
        std::string result(reinterpret_cast<const char*>(m_data), m_size);
        m_size = 0;
        return result;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// The JSON text of a device with one part, "fz-part", of `family`, whose
// "Power_Data" section is `powerData` and "Power_Manager" section
// `powerManager` (both JSON objects as text).
std::string deviceText(const std::string& family, const std::string& powerData,
                       const std::string& powerManager);

}  // namespace TessarelImpl::fuzz

// The libFuzzer entry points every target defines.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

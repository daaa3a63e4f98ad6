#pragma once

// SHA-256 (FIPS 180-4) of a byte stream or a file, for the fingerprints of
// device data. Small and dependency-free: only the front ends use it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TessarelImpl::report {

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t bytes);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string hexDigest();

private:
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<unsigned char, 64> m_block{};
    std::size_t m_blockBytes = 0;
    std::uint64_t m_totalBytes = 0;
};

std::string sha256Hex(std::string_view bytes);
// The digest of the file's bytes; none when it cannot be read.
std::optional<std::string> sha256OfFile(const std::string& path);

}  // namespace TessarelImpl::report

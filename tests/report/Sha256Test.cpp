// SHA-256 against the published test vectors, whole and in pieces.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ProgramRun.h"
#include "Sha256.h"

namespace TessarelImpl::report {
namespace {

// Each message is hashed twice, in one call and through incremental updates, and both must give
// the table's digest. The lengths matter to SHA-256's 64-byte blocks: the 56-byte message has no
// room left for its padding and spills into a second block.
TEST(Sha256, MatchesTheStandardVectors) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Hex(c.message), c.digest) << c.message.size();
        // Fed in uneven pieces, across block boundaries.
        Sha256 pieces;
        // Piece sizes run 1, 8, 57, 7, 50, so the third piece covers bytes 9 to 65 and crosses the
        // first block boundary. The empty message skips the loop and is hashed without an update.
        for (std::size_t at = 0, piece = 1; at < c.message.size();
             at += piece, piece = piece * 7 % 131 + 1) {
            pieces.update(c.message.data() + at, std::min(piece, c.message.size() - at));
        }
        EXPECT_EQ(pieces.hexDigest(), c.digest);
    }
}

TEST(Sha256, OfAFileIsOfItsBytesAndNoneWhenUnreadable) {
    // The explicit length 13 keeps the NUL and what follows it; without it the string would stop
    // after "device".
    const std::string bytes("device\0data\r\n", 13);
    const std::string path = test::writeTempFile("bytes.bin", bytes);
    EXPECT_EQ(sha256OfFile(path), sha256Hex(bytes));
    EXPECT_FALSE(sha256OfFile(path + ".missing"));
}

}  // namespace
}  // namespace TessarelImpl::report

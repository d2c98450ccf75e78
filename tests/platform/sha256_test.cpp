// SHA-256 against the standard's own test vectors, fed whole and in pieces
// as a download's frames feed it, and of a file.
#include "platform/sha256.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using korvi::Sha256;

TEST(Sha256, TheStandardVectorsWholeAndInPieces) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The lengths matter for the padding, a 0x80 byte and an 8-byte length: 56 + 9 = 65 bytes
    // spill into a second block, and 1000000 = 15625 * 64 leaves the padding a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 16));
        Sha256 whole;
        whole.Add(c.input.data(), c.input.size());
        EXPECT_EQ(whole.HexDigest(), c.digest);
        // Pieces that cut the 64-byte blocks anywhere.
        for (size_t piece : {1u, 7u, 63u, 64u, 65u, 200u}) {
            Sha256 cut;
            // The last piece is cut to what remains: 1000000 bytes in pieces of 65 end with one of
            // 40. For the empty input the loop never runs, so the digest is taken without a single
            // Add.
            for (size_t at = 0; at < c.input.size(); at += piece)
                cut.Add(c.input.data() + at, std::min(piece, c.input.size() - at));
            EXPECT_EQ(cut.HexDigest(), c.digest) << piece;
        }
    }
}

TEST(Sha256, OfAFileAndOfOneThatCannotBeRead) {
    TempDir dir;
    Touch(dir / "f", "abc");
    EXPECT_EQ(korvi::Sha256OfFile(dir / "f"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A missing file must not give the digest of empty input, or it would pass for an empty file.
    EXPECT_EQ(korvi::Sha256OfFile(dir / "missing"), "");
}

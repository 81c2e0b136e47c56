// The hash made on a thread of its own gives the digest the library gives
// for the same bytes, however they are handed on.
#include "sha256_on_a_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string HashedAtOnce(const std::vector<unsigned char>& bytes) {
    Sha256 hash;
    AddToSha256(hash, bytes.data(), bytes.size());
    return Sha256Hex(hash);
}

TEST(Sha256OnAThread, GivesTheDigestOfAllTheBytesInTheirOrderHoweverTheyAreHandedOn) {
    ASSERT_TRUE(Sha256Available());
    {
        Sha256OnAThread hashing;
        StartSha256OnAThread(hashing);
        AddToSha256OnAThread(hashing, "abc", 3);
        EXPECT_EQ(Sha256OnAThreadHex(hashing),
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
    // Over 5 MB, more than the parts that may wait, in pieces of sizes that
    // do not divide a part, some of them larger than one; none at all too.
    std::vector<unsigned char> bytes(5'300'011);
    uint32_t state = 12345;
    for (unsigned char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    const std::string expected = HashedAtOnce(bytes);
    for (size_t piece : {size_t{1} << 20, size_t{72 * 1024}, size_t{1'000'003}, bytes.size()}) {
        SCOPED_TRACE(piece);
        Sha256OnAThread hashing;
        StartSha256OnAThread(hashing);
        AddToSha256OnAThread(hashing, bytes.data(), 0);
        for (size_t at = 0; at < bytes.size(); at += piece)
            AddToSha256OnAThread(hashing, bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(Sha256OnAThreadHex(hashing), expected);
    }
    EXPECT_EQ(HashedAtOnce({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256OnAThread nothing;
    StartSha256OnAThread(nothing);
    EXPECT_EQ(Sha256OnAThreadHex(nothing), HashedAtOnce({}));
}

TEST(Sha256OnAThread, AHashGivenUpWithBytesWaitingEndsItsThread) {
    // A generation that ends on a failure leaves its hash unfinished.
    std::vector<unsigned char> bytes(3 << 20, 7);
    Sha256OnAThread hashing;
    StartSha256OnAThread(hashing);
    AddToSha256OnAThread(hashing, bytes.data(), bytes.size());
    // Its destructor returns: nothing waits for bytes that will not come.
}

} // namespace

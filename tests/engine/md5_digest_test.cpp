/*
 * Checks CMd5Digest against known digests, its state before and after a refused call, and its two
 * ways of taking input. Compute stores a result that GetHexDigest then returns as lower-case hex,
 * or null while nothing has been computed.
 */
#include "engine/sip/Md5Digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// MD5 appends one marker byte and an 8-byte length: 55 + 9 fills one 64-byte block exactly, while
// 56 bytes already need a second.
struct Vector {
    std::string input;
    const char* hex;
};

// RFC 1321 appendix A.5, then the padding boundaries around 56 and 64 bytes
// (one or two final blocks) and case variants of a registration counter text.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
    {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
    {"1000", "a9b7ba70783b617e9998dc4dd82eb3c5"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"Abc", "35593b7ce5020eae3ca68fd5b6f3e031"},
};

TEST(Md5Digest, MatchesReferenceDigestsInLowerCaseHex) {
    CMd5Digest md5; // one object reused, as its owners do
    for (const auto& v : kVectors) {
        // None of the inputs holds a zero byte, so c_str() passes them whole.
        ASSERT_TRUE(md5.Compute(v.input.c_str())) << v.input;
        ASSERT_NE(md5.GetHexDigest(), nullptr);
        EXPECT_STREQ(md5.GetHexDigest(), v.hex) << "length " << v.input.size();
    }
}

TEST(Md5Digest, NothingBeforeTheFirstComputeAndNullTextRefused) {
    CMd5Digest md5;
    EXPECT_EQ(md5.GetHexDigest(), nullptr);
    // The cast selects the text overload rather than the string_view one.
    EXPECT_FALSE(md5.Compute(static_cast<const char*>(nullptr)));
    EXPECT_EQ(md5.GetHexDigest(), nullptr);
    md5.Compute("abc");
    EXPECT_FALSE(md5.Compute(static_cast<const char*>(nullptr)));
    // A refused call leaves the earlier digest in place.
    EXPECT_STREQ(md5.GetHexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Digest, TextStopsAtTerminatorBytesDoNot) {
    // The explicit length keeps the embedded zero; without it the string would end after "ab".
    const std::string bytes("ab\0cd", 5);
    CMd5Digest md5;
    md5.Compute(bytes.c_str());
    EXPECT_STREQ(md5.GetHexDigest(), "187ef4436122d1cc2f40dc2b92f0eba0"); // "ab"
    // The view carries its length, so all five bytes are hashed.
    md5.Compute(std::string_view(bytes));
    EXPECT_STREQ(md5.GetHexDigest(), "5d622b3d4d8cc07754fd386e7f29326e");
}

} // namespace

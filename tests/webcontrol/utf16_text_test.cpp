// UTF-8 and UTF-16 text of the parts without Qt: the registry values the
// object layer writes and reads (library paths, class names).
#include "platform/Utf16Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16Text, ConvertsBothWaysAndMarksBadInput) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } both[] = {
        {"", u""},
        {"/usr/lib/Halvix_Brio/libzemo.so", u"/usr/lib/Halvix_Brio/libzemo.so"},
        {"/home/J\xC3\xBCrgen/lib", u"/home/J\u00FCrgen/lib"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x93\x9E", u"\U0001F4DE"}, // a surrogate pair
    };
    for (const auto& c : both) {
        EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(platform::Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
    const struct {
        std::string utf8;
        std::u16string utf16;
    } badUtf8[] = {
        {"a\xFFz", u"a\uFFFDz"},
        {"\xC3", u"\uFFFD"},                     // cut short at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // over-long form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // a surrogate written as UTF-8
        {"\xE2\x82z", u"\uFFFD\uFFFDz"},
    };
    for (const auto& c : badUtf8) {
        EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16);
    }
    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b");
    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "?");
}

} // namespace

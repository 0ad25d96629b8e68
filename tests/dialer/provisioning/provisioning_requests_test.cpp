/*
 * Pins down the text of the requests to the provider, the checks on values that come from outside,
 * and the search for tags in a reply. The functions turn text into a result without any set-up, so
 * the tests compare whole strings, byte for byte. The request builders escape nothing, which is
 * why the two checks turn away characters such as < and &.
 */
#include "dialer/provisioning/ProvisioningRequests.h"
#include "dialer/provisioning/ReplyTags.h"

#include <gtest/gtest.h>

namespace {

TEST(ProvisioningRequests, ExactXml) {
    EXPECT_EQ(LoginRequestXml("a1", "b2", "ag&<", "D7"),
              "<Send><Main><UserID>a1</UserID><PIN>b2</PIN><AgentID>ag&<</AgentID>"
              "<DialerID>D7</DialerID><Version>7.5.0.4</Version></Main></Send>");
    EXPECT_EQ(BalanceRequestXml("", "", "9"),
              "<Send><Main><UserID></UserID><PIN></PIN><AgentID>9</AgentID></Main></Send>");
    EXPECT_EQ(RateRequestXml("u", "p", 3, "0049#1", "D"),
              "<Send><Main><UserID>u</UserID><PIN>p</PIN><RequestID>139</RequestID>"
              "<TransID>3</TransID><PhoneNumber>0049#1</PhoneNumber><DialerID>D</DialerID>"
              "</Main></Send>");
    EXPECT_EQ(TransactionRequestXml("c-17", "u"),
              "<Send><Main><TransID>??"
              "?</TransID><KeepTrans>1</KeepTrans><RequestID>c-17"
              "</RequestID></Main><Parameters><UserID>u</UserID><UIDType>4</UIDType>"
              "<AgentID>?"
              "?</AgentID><LangID>?"
              "?</LangID><ContentID>?"
              "?</ContentID>"
              "<MacAddress>7.5.0.4</MacAddress><ResponseType>1</ResponseType></Parameters>"
              "</Send>");
}

// The URL keeps the XML's bytes; only what a URL cannot carry is encoded.
TEST(ProvisioningRequests, UrlEncodesOnlyWhatItMust) {
    EXPECT_EQ(RequestUrl("https://p.example/x.aspx", "<A>a&b/c?</A>"),
              "https://p.example/x.aspx?strXML=<A>a&b/c?</A>");
    // Encoding works byte by byte: # becomes %23, % becomes %25, and the two UTF-8 bytes of one
    // letter become %C3%A4.
    EXPECT_EQ(RequestUrl("http://h/", "1#2%3 4\t\x7f\xc3\xa4"),
              "http://h/?strXML=1%232%253%204%09%7F%C3%A4");
}

TEST(ProvisioningRequests, OutsideValuesAreChecked) {
    EXPECT_TRUE(IsDialNumber("0049*123#"));
    for (const char* bad : {"", "12 3", "1&x=2", "1<2", "12a"})
        EXPECT_FALSE(IsDialNumber(bad)) << bad;
    EXPECT_TRUE(IsPlainRequestText("content-17_a.b"));
    for (const char* bad : {"", "a b", "a<b>", "x&UserID=1", "a\nb", "\xc3\xa4"})
        EXPECT_FALSE(IsPlainRequestText(bad)) << bad;
}

// A value runs from the first exact opening tag to the next closing tag, or to the end of the text
// if there is none. Other letter case or an attribute means no match, and entities stay undecoded.
TEST(ReplyTags, PlainTextSearch) {
    struct Case {
        const char16_t* text;
        const char16_t* tag;
        std::optional<QString> value;
    } cases[] = {
        {u"<ErrorID>0</ErrorID>", u"ErrorID", QStringLiteral("0")},
        {u"<ErrorID> 0</ErrorID>", u"ErrorID", QStringLiteral(" 0")},
        {u"<a>1</a><a>2</a>", u"a", QStringLiteral("1")},
        {u"x<Balance>12.5", u"Balance", QStringLiteral("12.5")},
        {u"<errorid>0</errorid>", u"ErrorID", std::nullopt},
        {u"<ErrorID id=\"1\">0</ErrorID>", u"ErrorID", std::nullopt},
        {u"</B><B>v</B>", u"B", QStringLiteral("v")},
        {u"<B><B>v</B>", u"B", QStringLiteral("<B>v")},
        {u"<B></B>", u"B", QString()},
        {u"<UserID>&amp;</UserID>", u"UserID", QStringLiteral("&amp;")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(FindTag(QString::fromUtf16(c.text), QString::fromUtf16(c.tag)), c.value);
    }
    // Reading skips a leading blank and stops at the first character that is no digit. No digits
    // give 0, and a number too large for an int is held at 2147483647.
    EXPECT_EQ(ReplyInt(u" 42abc"), 42);
    EXPECT_EQ(ReplyInt(u"-7"), -7);
    EXPECT_EQ(ReplyInt(u"x1"), 0);
    EXPECT_EQ(ReplyInt(u"99999999999"), 2147483647);
}

} // namespace

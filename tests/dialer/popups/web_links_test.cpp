/*
 * Table test of the address a link button opens: the four values are joined into one text in a
 * fixed order, and that text, scrambled, follows "?d=" on the base address. Empty values keep
 * their keys, so "uid=;pin=" is right before a login. Unscrambling the tail with the same
 * scrambler must give the text back.
 */
#include "dialer/popups/WebLinks.h"
#include "shell/StringScrambler.h"

#include <gtest/gtest.h>

namespace {

TEST(WebLinks, ParameterTextAndAddress) {
    const CStringScrambler scrambler(std::string("test-key"));
    struct Case {
        const char *uid, *pin, *dialer;
        int urlId;
        const char* text;
    } cases[] = {
        {"12345", "9876", "D1", 7, "uid=12345;pin=9876;dialerid=D1;urlid=7"},
        {"", "", "D1", 23, "uid=;pin=;dialerid=D1;urlid=23"}, // before any login
        {"u", "p", "", -1, "uid=u;pin=p;dialerid=;urlid=-1"},
    };
    for (const Case& c : cases) {
        const QString uid = QString::fromLatin1(c.uid), pin = QString::fromLatin1(c.pin),
                      dialer = QString::fromLatin1(c.dialer);
        EXPECT_EQ(WebLinkParameters(uid, pin, dialer, c.urlId), QString::fromLatin1(c.text));
        const QString url = BuildWebUrl(QStringLiteral("https://provider.example/links.php"), uid,
                                        pin, dialer, c.urlId, scrambler);
        const QString prefix = QStringLiteral("https://provider.example/links.php?d=");
        // Fatal on purpose: the checks below cut the prefix off by its length alone.
        ASSERT_TRUE(url.startsWith(prefix));
        EXPECT_EQ(scrambler.Unscramble(url.mid(prefix.size())), QString::fromLatin1(c.text));
        // Lowercase hex only: nothing in it needs escaping.
        for (QChar ch : url.mid(prefix.size()))
            EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f'));
    }
}

} // namespace

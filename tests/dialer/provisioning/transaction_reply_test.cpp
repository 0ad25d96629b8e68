/*
 * Feeds reply texts to ContentAddressOf and compares what comes back, with an empty string
 * standing for no address. The rows vary the success code, the presence of the address, its
 * characters and its length at and just past the limit.
 */
#include "dialer/provisioning/TransactionReply.h"

#include <gtest/gtest.h>

namespace {

TEST(TransactionReply, ContentAddressOnlyFromASuccessAndAsOnePrintableToken) {
    // The fixed parts take 21 characters, 17 for the start and 4 for .wav, so the filler brings
    // the address exactly to the limit. The last row adds one x and must give nothing.
    const QString longest = QStringLiteral("http://p.example/") +
                            QString(kMaxContentAddress - 21, u'a') + QStringLiteral(".wav");
    ASSERT_EQ(longest.size(), kMaxContentAddress);
    // The row that expects the longest address has no closing tag, so a value must also be read up
    // to the end of the text.
    struct Case {
        QString reply;
        QString address;
    } cases[] = {
        {QStringLiteral("<Reply><ErrorID>0</ErrorID><ContentURL>http://p.example/t/ring.wav?k=1"
                        "</ContentURL></Reply>"),
         QStringLiteral("http://p.example/t/ring.wav?k=1")},
        {QStringLiteral("<ErrorID>0</ErrorID><ContentURL>") + longest, longest},
        // No success, or none named.
        {QStringLiteral("<ErrorID>1</ErrorID><ContentURL>http://p.example/a.wav</ContentURL>"), {}},
        {QStringLiteral("<ErrorID> 0</ErrorID><ContentURL>http://p.example/a.wav</ContentURL>"),
         {}},
        {QStringLiteral("<ContentURL>http://p.example/a.wav</ContentURL>"), {}},
        {QStringLiteral("<ErrorID>0</ErrorID>"), {}},
        {QStringLiteral("<ErrorID>0</ErrorID><ContentURL></ContentURL>"), {}},
        // Not one printable ASCII token, or too long.
        {QStringLiteral("<ErrorID>0</ErrorID><ContentURL> http://p.example/a.wav</ContentURL>"),
         {}},
        {QStringLiteral("<ErrorID>0</ErrorID><ContentURL>http://p.example/a b.wav</ContentURL>"),
         {}},
        {QStringLiteral("<ErrorID>0</ErrorID><ContentURL>http://p.example/a.wav\r\nX: y"
                        "</ContentURL>"),
         {}},
        {QStringLiteral("<ErrorID>0</ErrorID><ContentURL>http://p.example/\u00e4.wav</ContentURL>"),
         {}},
        {QStringLiteral("<ErrorID>0</ErrorID><ContentURL>") + longest + u'x', {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentAddressOf(c.reply), c.address) << qPrintable(c.reply.left(120));
}

} // namespace

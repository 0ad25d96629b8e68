// The pipe to the web helper: messages come back whole however the bytes
// arrive, and a frame that is too long or does not read as a message
// stops the reader for good.
#include "dialer/popups/WebHostMessages.h"

#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

namespace {

// Fills the fields with values that are easy to damage on the way: accented letters in the title
// and a zero byte in the icon. The explicit length 6 keeps that zero and the byte after it, where
// a plain C string would end early.
WebHostMessage Open() {
    WebHostMessage m;
    m.kind = WebHostMessage::Open;
    m.id = 7;
    m.rect = QRect(10, 20, 500, 400);
    m.browserRect = QRect(0, 0, 494, 375);
    m.title = QStringLiteral("Tarifs à l'étranger");
    m.icon = QByteArray("\x89PNG\0\1", 6);
    m.url = QStringLiteral("https://provider.example/links.php?d=0a1b");
    return m;
}

// Compares field by field, so a failure names the field; a field added to WebHostMessage goes
// unchecked until it has a line here.
void ExpectSame(const WebHostMessage& got, const WebHostMessage& want) {
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.rect, want.rect);
    EXPECT_EQ(got.browserRect, want.browserRect);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.icon, want.icon);
    EXPECT_EQ(got.url, want.url);
    EXPECT_EQ(got.ok, want.ok);
}

TEST(WebHostMessages, WholeMessagesHoweverTheBytesArrive) {
    WebHostMessage loaded;
    loaded.kind = WebHostMessage::Loaded;
    loaded.id = 0xFFFFFFFFu;
    loaded.ok = true;
    WebHostMessage closed;
    closed.kind = WebHostMessage::Closed;
    closed.id = 3;
    const std::vector<WebHostMessage> sent{Open(), loaded, closed};
    QByteArray stream;
    for (const WebHostMessage& m : sent)
        stream += EncodeWebHostMessage(m);

    // The length prefix is 4 bytes: chunks of 1 and 3 split it, 5 brings it with one byte of body,
    // and the full size delivers all three messages in one Append.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(5), stream.size()}) {
        SCOPED_TRACE(chunk);
        CWebHostReader reader;
        std::vector<WebHostMessage> got;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.Append(stream.mid(at, chunk));
            // One Append may complete several messages or none, so Next is called until it comes
            // back empty, which here means waiting for more bytes and must not mark the reader
            // broken.
            while (std::optional<WebHostMessage> m = reader.Next())
                got.push_back(*m);
        }
        EXPECT_FALSE(reader.Broken());
        ASSERT_EQ(got.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            ExpectSame(got[i], sent[i]);
    }
}

// The length is written as given and not checked against the body, which lets the cases below lie
// about it.
QByteArray Frame(quint32 length, const QByteArray& body) {
    QByteArray frame;
    QDataStream(&frame, QIODevice::WriteOnly) << length;
    return frame + body;
}

TEST(WebHostMessages, BrokenFramesStopTheReader) {
    const QByteArray good = EncodeWebHostMessage(Open());
    // Skips the 4-byte length to get the bare body.
    const QByteArray body = good.mid(4);
    QByteArray unknownKind = body;
    unknownKind[0] = 9;
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"too long", Frame(CWebHostReader::kMaxFrame + 1, {})},
        {"body cut short", Frame(4, body.left(4))},
        {"bytes left over", Frame(static_cast<quint32>(body.size() + 1), body + 'x')},
        {"unknown kind", Frame(static_cast<quint32>(body.size()), unknownKind)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CWebHostReader reader;
        // A valid frame follows each bad one, so a reader that skipped the bad frame and carried
        // on would be caught by the second Next.
        reader.Append(c.bytes + good);
        EXPECT_FALSE(reader.Next().has_value());
        EXPECT_TRUE(reader.Broken());
        EXPECT_FALSE(reader.Next().has_value()); // the good frame after it is not read
    }
}

} // namespace

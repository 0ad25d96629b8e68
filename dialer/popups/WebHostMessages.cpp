/*
 * Turns messages into length-prefixed frames and back. The writer and the reader must agree on
 * field order, field types and stream version, since the body carries no field names. Next takes
 * at most one message from the buffer per call, so callers repeat it until it gives nothing.
 */
#include "dialer/popups/WebHostMessages.h"

#include <QDataStream>
#include <QIODevice>

namespace {
constexpr int kHeader = 4;
}

QByteArray EncodeWebHostMessage(const WebHostMessage& message) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << static_cast<quint8>(message.kind) << message.id << message.rect << message.browserRect
        << message.title << message.icon << message.url << message.ok;
    QByteArray frame;
    QDataStream header(&frame, QIODevice::WriteOnly);
    header << static_cast<quint32>(body.size());
    frame.append(body);
    return frame;
}

std::optional<WebHostMessage> CWebHostReader::Next() {
    if (broken_ || buffer_.size() < kHeader)
        return std::nullopt;
    quint32 length = 0;
    {
        QDataStream header(buffer_.left(kHeader));
        header >> length;
    }
    // Checked before waiting for the body; otherwise a bad length would leave the reader
    // collecting bytes for a frame that never completes. The limit is 4194304 bytes.
    if (length > kMaxFrame) {
        broken_ = true;
        return std::nullopt;
    }
    // A length of 50 needs 54 bytes in the buffer; until then nothing is consumed and the next
    // call reads the header again.
    if (static_cast<quint64>(buffer_.size()) < kHeader + static_cast<quint64>(length))
        return std::nullopt;
    const QByteArray body = buffer_.mid(kHeader, static_cast<qsizetype>(length));
    buffer_.remove(0, kHeader + static_cast<qsizetype>(length));

    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    WebHostMessage message;
    quint8 kind = 0;
    in >> kind >> message.id >> message.rect >> message.browserRect >> message.title >>
        message.icon >> message.url >> message.ok;
    // Leftover bytes count as an error too, and the kind is range-checked before it is cast to the
    // enum.
    if (in.status() != QDataStream::Ok || !in.atEnd() || kind < WebHostMessage::Open ||
        kind > WebHostMessage::Closed) {
        broken_ = true;
        return std::nullopt;
    }
    message.kind = static_cast<WebHostMessage::Kind>(kind);
    return message;
}

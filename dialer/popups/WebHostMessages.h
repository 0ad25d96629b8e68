// The pipe between the dialer and its web helper program (dialer/webhost),
// which shows the web pop-ups in a process of its own so that Qt WebEngine
// never enters the dialer and leaves no memory behind once the last pop-up
// has closed.
//
// Both directions carry frames: a 32-bit big-endian body length, then the
// body (a QDataStream of one WebHostMessage). The dialer sends Open and
// Close, the helper answers Loaded and Closed. Open carries a built web
// address with credentials: it travels only through this pipe, never on a
// command line or into a log.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <optional>

struct WebHostMessage {
    enum Kind : quint8 {
        Open = 1,   // dialer: show pop-up `id` at `rect`, titled, with the icon, at `url`
        Close = 2,  // dialer: close pop-up `id`
        Loaded = 3, // helper: pop-up `id` ended a page load (`ok`: it loaded)
        Closed = 4, // helper: pop-up `id` is gone (closed from its frame or by Close)
    };
    Kind kind = Open;
    quint32 id = 0;
    QRect rect;        // Open: the pop-up window
    QRect browserRect; // Open: the web view inside it
    QString title;     // Open
    QByteArray icon;   // Open: PNG, or empty
    QString url;       // Open
    bool ok = false;   // Loaded
};

// The message as one frame.
QByteArray EncodeWebHostMessage(const WebHostMessage& message);

// Collects bytes as they arrive and gives back whole messages. A frame
// longer than the limit or a body that does not read as a message breaks
// the reader for good: the pipe is then out of step.
class CWebHostReader {
  public:
    static constexpr quint32 kMaxFrame = 4u << 20;

    void Append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next whole message, or nullopt (wait for more, or Broken()).
    std::optional<WebHostMessage> Next();
    bool Broken() const { return broken_; }

  private:
    QByteArray buffer_;
    bool broken_ = false;
};

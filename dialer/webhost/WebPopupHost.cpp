#include "dialer/webhost/WebPopupHost.h"

#include "dialer/webhost/WebPopupWindow.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {
// A spare whose page process is not up after this long is given up. A
// new window would wait for a page process of its own just as long, so
// only a spare that hangs should reach it.
constexpr int kSpareWaitMs = 10000;
} // namespace

CWebPopupHost::CWebPopupHost(IWebViewModule& module, int input, int output)
    : module_(module), input_(input), output_(output), notifier_(input, QSocketNotifier::Read) {
    ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
    connect(&notifier_, &QSocketNotifier::activated, this, &CWebPopupHost::ReadCommands);
}

CWebPopupHost::~CWebPopupHost() {
    // The dialer has stopped listening: windows go without a word.
    std::map<quint32, QPointer<CWebPopupWindow>> windows;
    windows.swap(windows_);
    for (auto& [id, window] : windows)
        if (window) {
            window->disconnect(this);
            delete window.data();
        }
    delete spare_.data();
}

void CWebPopupHost::ReadCommands() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(input_, buffer, sizeof buffer);
        if (n > 0) {
            reader_.Append(QByteArray(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        End(); // end of input or a broken pipe
        return;
    }
    while (std::optional<WebHostMessage> message = reader_.Next()) {
        if (message->kind == WebHostMessage::Open)
            Open(*message);
        else if (message->kind == WebHostMessage::Close)
            Close(message->id);
    }
    if (reader_.Broken()) {
        std::fprintf(stderr, "web helper: the dialer's messages are out of step\n");
        End();
    }
}

void CWebPopupHost::Open(const WebHostMessage& message) {
    const auto sameId = [&](const WebHostMessage& m) { return m.id == message.id; };
    if (windows_.contains(message.id) || std::ranges::any_of(pending_, sameId))
        return;
    // A spare still starting its page process is ready sooner than a new
    // window would be.
    if (spare_ && !spareReady_) {
        pending_.push_back(message);
        return;
    }
    Show(message);
}

void CWebPopupHost::Show(const WebHostMessage& message) {
    CWebPopupWindow* window = spare_ && spareReady_ ? spare_.data() : nullptr;
    if (window) {
        window->disconnect(this);
        spare_.clear();
    } else {
        window = new CWebPopupWindow(module_);
    }
    const quint32 id = message.id;
    windows_[id] = window;
    connect(window, &CWebPopupWindow::LoadFinished, this, [this, id](bool ok) {
        Tell(WebHostMessage::Loaded, id, ok);
        if (!spare_)
            QTimer::singleShot(0, this, &CWebPopupHost::PrepareSpare);
    });
    connect(window, &QObject::destroyed, this, [this, id] {
        windows_.erase(id);
        Tell(WebHostMessage::Closed, id);
    });
    QPixmap icon;
    icon.loadFromData(message.icon, "PNG");
    window->Present(message.rect, message.browserRect, message.title, QIcon(icon));
    window->Navigate(message.url);
}

void CWebPopupHost::Close(quint32 id) {
    if (std::erase_if(pending_, [id](const WebHostMessage& m) { return m.id == id; }) > 0) {
        Tell(WebHostMessage::Closed, id);
        return;
    }
    const auto found = windows_.find(id);
    if (found == windows_.end()) {
        Tell(WebHostMessage::Closed, id);
        return;
    }
    if (found->second)
        found->second->close();
}

void CWebPopupHost::PrepareSpare() {
    if (spare_)
        return;
    spareReady_ = false;
    spare_ = new CWebPopupWindow(module_);
    connect(spare_, &CWebPopupWindow::LoadFinished, this, [this] { SpareDone(true); });
    // A spare that does not come up in time is given up (once taken for a
    // pop-up it is no longer the spare).
    QTimer::singleShot(kSpareWaitMs, spare_, [this, spare = spare_.data()] {
        if (spare_ == spare && !spareReady_)
            SpareDone(false);
    });
    spare_->Navigate(QStringLiteral("about:blank"));
}

void CWebPopupHost::SpareDone(bool ready) {
    if (ready) {
        spareReady_ = true;
    } else {
        spare_->deleteLater();
        spare_.clear();
    }
    std::vector<WebHostMessage> pending;
    pending.swap(pending_);
    for (const WebHostMessage& message : pending)
        Show(message);
}

void CWebPopupHost::Tell(WebHostMessage::Kind kind, quint32 id, bool ok) {
    WebHostMessage message;
    message.kind = kind;
    message.id = id;
    message.ok = ok;
    const QByteArray frame = EncodeWebHostMessage(message);
    qsizetype written = 0;
    while (written < frame.size()) {
        const ssize_t n = ::write(output_, frame.constData() + written,
                                  static_cast<size_t>(frame.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the dialer is gone; the end of input follows
        written += n;
    }
}

void CWebPopupHost::End() {
    notifier_.setEnabled(false);
    QApplication::quit();
}

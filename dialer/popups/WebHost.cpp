#include "dialer/popups/WebHost.h"

#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr const char* kHostName = "Halvix_Brio_webhost";
// A stopped helper that is still there after this long is killed.
constexpr int kStopGraceMs = 5000;
// How often a stopped helper is looked for while it ends.
constexpr int kReapPollMs = 100;

QString& ChosenProgram() {
    static QString program;
    return program;
}

// Waits for a helper that was let go, from a timer of the application (so
// that one let go as its host is destroyed is still waited for); one still
// there after the grace time is killed.
void Reap(pid_t pid) {
    QCoreApplication* app = QCoreApplication::instance();
    if (::waitpid(pid, nullptr, WNOHANG) != 0)
        return;
    if (app == nullptr) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return;
    }
    auto* timer = new QTimer(app);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, deadline] {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        } else if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            return;
        }
        timer->deleteLater();
    });
    timer->start(kReapPollMs);
}
} // namespace

void UseWebHostProgram(const QString& path) {
    ChosenProgram() = path;
}

bool WebPagesRefusedAsRoot() {
    if (::geteuid() != 0 || std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr)
        return false;
    const QStringList flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return !flags.contains(QStringLiteral("--no-sandbox"));
}

QString WebHostProgramPath() {
    if (!ChosenProgram().isEmpty())
        return ChosenProgram();
    const QDir folder(QCoreApplication::applicationDirPath());
    const QString beside = folder.filePath(QLatin1String(kHostName));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(folder.filePath(QStringLiteral("../lib/Halvix_Brio/")) +
                           QLatin1Char('/') + QLatin1String(kHostName));
}

CWebHost::~CWebHost() {
    Stop();
}

void CWebHost::Send(const WebHostMessage& message) {
    if (!Running())
        Start();
    if (Running())
        Write(EncodeWebHostMessage(message));
}

void CWebHost::Start() {
    reader_ = CWebHostReader();
    const QString program = WebHostProgramPath();
    // Only an absolute path: never searched for along PATH.
    if (!QFileInfo(program).isAbsolute()) {
        std::fprintf(stderr, "web pop-up: no web helper program\n");
        QTimer::singleShot(0, this, &CWebHost::Ended);
        return;
    }
    int input[2];
    int output[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        input[0] = input[1] = -1;
    }
    if (input[0] < 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        output[0] = output[1] = -1;
    }
    const pid_t pid = output[0] < 0
                          ? -1
                          : platform::SpawnProgram({QFile::encodeName(program).toStdString()},
                                                   {.input = input[1], .output = output[1]});
    for (const int fd : {input[1], output[1]})
        if (fd >= 0)
            ::close(fd);
    if (pid < 0) {
        for (const int fd : {input[0], output[0]})
            if (fd >= 0)
                ::close(fd);
        std::fprintf(stderr, "web pop-up: the web helper could not start\n");
        QTimer::singleShot(0, this, &CWebHost::Ended);
        return;
    }
    pid_ = pid;
    toHost_ = input[0];
    fromHost_ = output[0];
    ::fcntl(fromHost_, F_SETFL, ::fcntl(fromHost_, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(fromHost_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CWebHost::ReadMessages);
}

// Messages are a few hundred bytes and the helper reads as they come; a
// helper that is gone is noticed on its output.
void CWebHost::Write(const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::send(toHost_, bytes.constData() + written,
                                 static_cast<size_t>(bytes.size() - written), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

void CWebHost::ReadMessages() {
    const pid_t helper = pid_;
    bool ended = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fromHost_, buffer, sizeof buffer);
        if (n > 0) {
            reader_.Append(QByteArray(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ended = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
    }
    while (std::optional<WebHostMessage> message = reader_.Next()) {
        if (message->kind == WebHostMessage::Loaded)
            emit Loaded(message->id, message->ok);
        else if (message->kind == WebHostMessage::Closed)
            emit Closed(message->id);
        if (pid_ != helper)
            return; // stopped by whoever heard the message
    }
    if (reader_.Broken()) {
        std::fprintf(stderr, "web pop-up: the web helper's messages are out of step\n");
        Lost(true);
    } else if (ended) {
        Lost(false);
    }
}

void CWebHost::Lost(bool kill) {
    if (kill)
        ::kill(pid_, SIGKILL);
    LetGo();
    emit Ended();
}

void CWebHost::LetGo() {
    // Possibly called from the notifier's own signal.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    ::close(toHost_);
    ::close(fromHost_);
    toHost_ = fromHost_ = -1;
    Reap(pid_);
    pid_ = -1;
}

void CWebHost::Stop() {
    // The helper ends when its input closes; one that hangs is killed.
    if (Running())
        LetGo();
}

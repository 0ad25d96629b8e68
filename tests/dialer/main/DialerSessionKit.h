// What the end-to-end sessions of the real dialer under Xvfb share: free
// loopback ports, SIPp as a child process, reading and clicking the skinned
// windows, pictures of the screen, and a driver that runs steps from a timer
// (so that they also run inside the nested loops of modal dialogs).
#pragma once

#include "dialer/main/DialerDlg.h"
#include "engine/EngineMessages.h"
#include "shell/ProfileRegistry.h"
#include "shell/Registry.h"
#include "shell/SkinControls.h"
#include "shell/SkinDialog.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/TetheredChild.h"
#include "tests/shell/SkinFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace dialertest {

// count free UDP ports in a row on 127.0.0.1, from an even one.
inline int FreeUdpPort(int count = 1) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 20000 + 2 * static_cast<int>(std::rand() % 20000);
        std::vector<int> fds;
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(base + i));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            fds.push_back(fd);
        }
        for (int fd : fds)
            close(fd);
        if (ok)
            return base;
    }
    return 0;
}

inline QString LabelText(const CSkinDialog& dialog, QStringView name) {
    for (const auto& label : dialog.Labels())
        if (label->Name() == name)
            return label->Text();
    return QString();
}

inline QString StatusText(const CSkinDialog& dialog) {
    return LabelText(dialog, u"Call_STATUS");
}

// A click in the middle of skin button id (1-based).
inline void Click(const CSkinDialog& dialog, int id) {
    CSkinButton* button = dialog.Buttons().at(static_cast<std::size_t>(id - 1)).get();
    const QPoint centre = button->rect().center();
    skintest::Click(button, centre, centre);
}

// Key presses and releases, one character at a time, as a keyboard sends them.
inline void Type(QWidget* widget, const QString& text) {
    widget->setFocus();
    for (const QChar c : text) {
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

inline bool FileHas(const QString& path, const char* text) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
}

// The profile of a subscriber of the provider on a proxy on loopback, with
// the sound device named and remembering allowed; `remembered`
// ("user:pin") logs in at start, empty leaves the login dialog to ask.
// False when the profile's key cannot be opened.
inline bool LoopbackProfile(int proxyPort, int localPort, int rtpPort, const QString& device,
                            const QString& remembered) {
    CRegistry key{QString::fromUtf16(kProfileRegistryKey)};
    if (!key.IsOpen())
        return false;
    key.SetDword(ProfileValue::SIPProxy, 0);
    key.SetDword(ProfileValue::SIPProxyPort, static_cast<std::uint32_t>(proxyPort));
    key.SetDword(ProfileValue::LocalPort, static_cast<std::uint32_t>(localPort));
    key.SetDword(ProfileValue::RTPPortLow, static_cast<std::uint32_t>(rtpPort));
    key.SetDword(ProfileValue::RTPPortHigh, static_cast<std::uint32_t>(rtpPort + 6));
    key.SetDword(ProfileValue::Bandwidth, 2);
    key.SetString(ProfileValue::AudioDevice, device);
    key.SetDword(ProfileValue::AudioDevIndex, 0);
    key.SetDword(ProfileValue::MD, kRememberCredentialsMode);
    key.SetString(ProfileValue::UID,
                  remembered.isEmpty() ? QString() : CStringScrambler().Scramble(remembered));
    key.SetDword(ProfileValue::XmlLogin, 1);
    return key.IsOpen();
}

// A subscriber who logs in at start with remembered credentials and no
// sound card.
inline bool RememberLogin(const QString& user, const QString& pin, int proxyPort, int localPort,
                          int rtpPort) {
    return LoopbackProfile(proxyPort, localPort, rtpPort, QStringLiteral("null:"),
                           user + u':' + pin);
}

// Remembered credentials ("demo", PIN 1234) with no provider login and no
// sound card: the window comes up online with no login dialog over it.
inline bool RememberDemoWithoutProvider() {
    CRegistry key{QString::fromUtf16(kProfileRegistryKey)};
    if (!key.IsOpen())
        return false;
    key.SetDword(ProfileValue::LocalPort, static_cast<std::uint32_t>(FreeUdpPort()));
    key.SetString(ProfileValue::AudioDevice, QStringLiteral("null:"));
    key.SetDword(ProfileValue::MD, kRememberCredentialsMode);
    key.SetString(ProfileValue::UID, CStringScrambler().Scramble(QStringLiteral("demo:1234")));
    return key.IsOpen();
}

// The real main window of a session at (40, 40), with an engine that opens
// no dial-request socket, and the engine's events recorded on their way
// to it.
class SessionWindow {
  public:
    SessionWindow() : window_(&profile_, nullptr, EngineParts()) {}
    bool Show() {
        if (!window_.OnInitDialog())
            return false;
        window_.move(40, 40);
        window_.show();
        window_.Messages().Map().On(WM_ENGINE_EVENT, [this](std::uintptr_t w, std::intptr_t) {
            events_.push_back(static_cast<int>(w));
            window_.Logic().OnEngineEvent(static_cast<int>(w));
            return std::intptr_t{0};
        });
        return true;
    }
    CDialerDlg& Window() { return window_; }
    std::size_t EventCount() const { return events_.size(); }
    // Whether the engine posted `code` after the first `from` events.
    bool SeenSince(std::size_t from, int code) const {
        return std::find(events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end(),
                         code) != events_.end();
    }

  private:
    static PhoneEngineParts EngineParts() {
        PhoneEngineParts parts;
        parts.dialRequestSocket = ""; // nor the user's dial-request socket
        return parts;
    }

    CUserProfile profile_;
    CDialerDlg window_;
    std::vector<int> events_;
};

// Pictures of the whole screen, saved as <folder>/<name>.png.
class Screenshots {
  public:
    explicit Screenshots(QString folder) : folder_(std::move(folder)) { QDir().mkpath(folder_); }
    void Take(const char* name) {
        QCoreApplication::processEvents();
        const QString path =
            folder_ + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
        if (QGuiApplication::primaryScreen()->grabWindow(0).save(path))
            saved_.push_back(path);
    }
    const QString& Folder() const { return folder_; }
    const std::vector<QString>& Saved() const { return saved_; }
    void Print() const {
        for (const QString& path : saved_)
            std::printf("screenshot: %s\n", path.toUtf8().constData());
    }

  private:
    QString folder_;
    std::vector<QString> saved_;
};

// A step waits for its condition, then acts.
struct Step {
    const char* name;
    std::function<bool()> ready;
    std::function<void()> act;
};

// Runs the steps in order from a timer until all have acted and the window
// has ended, for at most a minute, then lists the pictures taken. The
// failure names the first step that never acted ("the end" when the window
// never ended) and the status shown then.
inline ::testing::AssertionResult RunSession(const std::vector<Step>& steps, CDialerDlg& window,
                                             const Screenshots& screen) {
    std::size_t next = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (next < steps.size() && steps[next].ready()) {
            // Advance first: an action may run a nested loop that calls us again.
            const Step& step = steps[next++];
            step.act();
        }
    });
    driver.start(50);
    const bool done = PumpUntil([&] { return next == steps.size() && window.HasEnded(); }, 60000);
    driver.stop();
    screen.Print();
    if (done)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "stopped before " << (next < steps.size() ? steps[next].name : "the end")
           << ", status \"" << StatusText(window).toStdString() << "\"";
}

// SIPp with its output (both streams) in <log>.out, killed when the object
// goes away or the test process ends.
class Sipp {
  public:
    explicit Sipp(const QString& log) : log_(log) {}
    ~Sipp() { Stop(); }
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;
    void Start(const QStringList& args) {
        std::vector<std::string> argv = {
            "sipp", "-i",         "127.0.0.1",     "-nostdin",        "-timeout",
            "90s",  "-trace_msg", "-message_file", log_.toStdString()};
        for (const QString& arg : args)
            argv.push_back(arg.toStdString());
        const std::string out = (log_ + QStringLiteral(".out")).toStdString();
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = fd < 0 ? -1 : hbtest::SpawnTethered(argv, {.output = fd, .error = fd});
        if (fd >= 0)
            ::close(fd);
        status_ = -1;
    }
    void Stop() {
        if (!Finished()) {
            ::kill(pid_, SIGKILL);
            Reap(0);
        }
    }
    bool Finished() { return pid_ < 0 || Reap(WNOHANG); }
    // SIPp's exit status once Finished(); -1 when it did not exit by itself.
    int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    const QString& Log() const { return log_; }

  private:
    bool Reap(int options) {
        if (::waitpid(pid_, &status_, options) != pid_)
            return false;
        pid_ = -1;
        return true;
    }

    QString log_;
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace dialertest

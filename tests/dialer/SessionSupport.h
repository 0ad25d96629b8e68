// What the sessions of the real main window share: free loopback ports,
// SIPp as a child process, and reading and pressing the dial pad.
#pragma once

#include "shell/ProfileRegistry.h"
#include "shell/Registry.h"
#include "shell/SkinControls.h"
#include "shell/SkinDialog.h"
#include "shell/StringScrambler.h"
#include "tests/shell/SkinFixture.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace sessiontest {

// A free UDP port on 127.0.0.1 (count free ones in a row).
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

inline QString StatusText(const CSkinDialog& dialog) {
    for (const auto& label : dialog.Labels())
        if (label->Name() == QLatin1String("Call_STATUS"))
            return label->Text();
    return QString();
}

inline void Click(const CSkinDialog& dialog, int id) {
    CSkinButton* button = dialog.Buttons().at(static_cast<std::size_t>(id - 1)).get();
    const QPoint centre = button->rect().center();
    skintest::Click(button, centre, centre);
}

inline bool FileHas(const QString& path, const char* text) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
}

// The profile of a subscriber who logs in at start with remembered
// credentials, against a proxy on loopback, with no sound card. False when
// the profile's key cannot be opened.
inline bool RememberLogin(const QString& user, const QString& pin, int proxyPort, int localPort,
                          int rtpPort) {
    CRegistry key{QString::fromUtf16(kProfileRegistryKey)};
    if (!key.IsOpen())
        return false;
    key.SetDword(ProfileValue::SIPProxy, 0);
    key.SetDword(ProfileValue::SIPProxyPort, static_cast<std::uint32_t>(proxyPort));
    key.SetDword(ProfileValue::LocalPort, static_cast<std::uint32_t>(localPort));
    key.SetDword(ProfileValue::RTPPortLow, static_cast<std::uint32_t>(rtpPort));
    key.SetDword(ProfileValue::RTPPortHigh, static_cast<std::uint32_t>(rtpPort + 6));
    key.SetDword(ProfileValue::Bandwidth, 2);
    key.SetString(ProfileValue::AudioDevice, QStringLiteral("null:"));
    key.SetDword(ProfileValue::AudioDevIndex, 0);
    key.SetDword(ProfileValue::MD, kRememberCredentialsMode);
    key.SetString(ProfileValue::UID, CStringScrambler().Scramble(user + u':' + pin));
    key.SetDword(ProfileValue::XmlLogin, 1);
    return key.IsOpen();
}

// SIPp on 127.0.0.1, its messages traced into log, killed at the end.
class Sipp {
  public:
    explicit Sipp(const QString& log) : log_(log) {}
    ~Sipp() { Stop(); }
    void Start(const QStringList& args) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(log_ + QStringLiteral(".out"));
        process_.start(QStringLiteral("sipp"),
                       QStringList{QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                                   QStringLiteral("-nostdin"), QStringLiteral("-timeout"),
                                   QStringLiteral("90s"), QStringLiteral("-trace_msg"),
                                   QStringLiteral("-message_file"), log_}
                           << args);
        process_.waitForStarted(5000);
    }
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool Finished() const { return process_.state() == QProcess::NotRunning; }
    int ExitCode() const { return process_.exitCode(); }

  private:
    QString log_;
    QProcess process_;
};

} // namespace sessiontest

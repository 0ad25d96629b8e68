#include "dialer/popups/WebHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {
constexpr const char* kHostName = "Halvix_Brio_webhost";
// A stopped helper that is still there after this long is killed.
constexpr int kStopGraceMs = 5000;

QString& ChosenProgram() {
    static QString program;
    return program;
}
} // namespace

void UseWebHostProgram(const QString& path) {
    ChosenProgram() = path;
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
    if (!process_)
        Start();
    if (process_)
        process_->write(EncodeWebHostMessage(message));
}

void CWebHost::Start() {
    process_ = new QProcess(this);
    reader_ = CWebHostReader();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcess* process = process_;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == process_)
            ReadMessages();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == process_) {
            std::fprintf(stderr, "web pop-up: the web helper could not start\n");
            Lost();
            process->deleteLater();
        }
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == process_)
            Lost();
        process->deleteLater();
    });
    const QString program = WebHostProgramPath();
    // Only an absolute path: never searched for along PATH.
    if (!QFileInfo(program).isAbsolute()) {
        std::fprintf(stderr, "web pop-up: no web helper program\n");
        process_ = nullptr;
        process->deleteLater();
        QTimer::singleShot(0, this, &CWebHost::Ended);
        return;
    }
    process_->start(program, {}, QIODevice::ReadWrite);
}

void CWebHost::ReadMessages() {
    reader_.Append(process_->readAllStandardOutput());
    while (std::optional<WebHostMessage> message = reader_.Next()) {
        if (message->kind == WebHostMessage::Loaded)
            emit Loaded(message->id, message->ok);
        else if (message->kind == WebHostMessage::Closed)
            emit Closed(message->id);
        if (!process_)
            return;
    }
    if (reader_.Broken()) {
        std::fprintf(stderr, "web pop-up: the web helper's messages are out of step\n");
        process_->kill();
        Lost();
    }
}

void CWebHost::Lost() {
    process_ = nullptr;
    emit Ended();
}

void CWebHost::Stop() {
    if (!process_)
        return;
    QProcess* process = process_;
    process_ = nullptr;
    // The helper ends when its input closes; one that hangs is killed.
    process->closeWriteChannel();
    QTimer::singleShot(kStopGraceMs, process, [process] { process->kill(); });
}

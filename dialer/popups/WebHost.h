// CWebHost: the web helper program (dialer/webhost) that shows the web
// pop-ups, started when a message is first sent and ended on Stop(), so that
// the dialer's own memory never holds Qt WebEngine. Messages go and come
// over the helper's standard input and output (WebHostMessages.h); the
// helper's errors reach our standard error. The helper also ends by itself
// when this process goes away (its input closes). It is started with
// posix_spawn (platform/ChildProcess.h), never by forking the dialer, and
// waited for without blocking. UI thread only.
#pragma once

#include "dialer/popups/WebHostMessages.h"

#include <QObject>
#include <QString>

#include <sys/types.h>

class QSocketNotifier;

// Where the helper is: the path given to UseWebHostProgram, else beside the
// program (a build), else in <program folder>/../lib/Halvix_Brio (an
// installed program).
QString WebHostProgramPath();
// Tests and benchmarks, which run from other folders, name the helper
// (an absolute path) before their first pop-up.
void UseWebHostProgram(const QString& path);

// True when this process runs as root and its environment has not switched
// the web engine's sandbox off (QTWEBENGINE_DISABLE_SANDBOX, or
// "--no-sandbox" in QTWEBENGINE_CHROMIUM_FLAGS): the helper's web engine
// refuses to start so, and the sandbox is never switched off on its behalf.
bool WebPagesRefusedAsRoot();

class CWebHost final : public QObject {
    Q_OBJECT
  public:
    explicit CWebHost(QObject* parent = nullptr) : QObject(parent) {}
    ~CWebHost() override;

    // Starts the helper when it is not running and sends the message. A
    // helper that cannot start is reported on standard error and ends at
    // once (Ended).
    void Send(const WebHostMessage& message);
    // Lets the running helper end (its windows close with it); the next
    // Send starts a new one. Nothing is reported for the helper stopped.
    void Stop();
    bool Running() const { return pid_ > 0; }

  signals:
    void Loaded(quint32 id, bool ok);
    void Closed(quint32 id);
    // The helper ended without Stop() (it failed or broke the pipe): every
    // pop-up it showed is gone.
    void Ended();

  private:
    void Start();
    void Write(const QByteArray& bytes);
    void ReadMessages();
    // Lets the running helper go (killed first when `kill`) and says so.
    void Lost(bool kill);
    // Closes our ends of the running helper's pipes; the helper, which then
    // ends by itself, is waited for and killed when it hangs.
    void LetGo();

    pid_t pid_ = -1;
    int toHost_ = -1;   // the helper's standard input (a socket: no SIGPIPE here)
    int fromHost_ = -1; // the helper's standard output
    QSocketNotifier* notifier_ = nullptr;
    CWebHostReader reader_;
};

// CWebPopupHost: the helper's side of the pipe to the dialer
// (dialer/WebHostMessages.h). It opens and closes pop-up windows as the
// dialer asks and tells it when a page has loaded and when a window is
// gone. Once a page has loaded it keeps one more window ready, hidden,
// with its web view's page process already started, so that the next
// pop-up only has to load its page (a pop-up asked for while that process
// is still starting waits for it). The end of its input (the dialer
// stopped it or went away) closes every window and ends the program.
// UI thread only.
#pragma once

#include "dialer/popups/WebHostMessages.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <map>
#include <vector>

class CWebPopupWindow;
class IWebViewModule;

class CWebPopupHost final : public QObject {
    Q_OBJECT
  public:
    // input, output: the pipe's file descriptors (input is made non-blocking).
    CWebPopupHost(IWebViewModule& module, int input, int output);
    ~CWebPopupHost() override;

  private:
    void ReadCommands();
    void Open(const WebHostMessage& message);
    // Shows the pop-up in the spare window when it is ready, else in a new one.
    void Show(const WebHostMessage& message);
    void Close(quint32 id);
    void Tell(WebHostMessage::Kind kind, quint32 id, bool ok = false);
    void PrepareSpare();
    // The spare's page process is up (ready) or was given up; pop-ups
    // waiting for it are shown.
    void SpareDone(bool ready);
    void End();

    IWebViewModule& module_;
    int input_;
    int output_;
    QSocketNotifier notifier_;
    CWebHostReader reader_;
    std::map<quint32, QPointer<CWebPopupWindow>> windows_;
    QPointer<CWebPopupWindow> spare_;
    bool spareReady_ = false;
    std::vector<WebHostMessage> pending_;
};

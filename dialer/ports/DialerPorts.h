// What the main window's logic (CDialerLogic) drives, as small interfaces,
// so that tests run it with fakes and no widgets: the engine's commands, the
// window's surface (labels, number field, pop-ups, dialogs it runs), its
// timer table and the clock.
//
// UI thread only. Implementations must not call back into the logic from
// inside these calls, except where a call is documented to run a nested
// event loop (RunIncomingDialog), during which any handler may run.
#pragma once

#include "engine/sip/SipUserAgent.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The engine commands the main window issues (the facade's public API).
class IDialerEngine {
  public:
    virtual ~IDialerEngine() = default;
    virtual bool Init(int localSipPort) = 0;
    virtual int Start(const std::string& userId, const std::string& pin,
                      const UserAgentSettings& settings) = 0;
    virtual int PlaceCall(const std::string& number, int rtpPort, int codec) = 0;
    virtual void SendDtmf(const std::string& key) = 0;
    virtual void HangUp() = 0;
    virtual void Register(const std::string& accounts) = 0;
    virtual void SetLevel(int kind, int level) = 0;
    virtual void Answer() = 0;
    virtual void Reject() = 0;
    virtual void UnregisterAll() = 0;
    virtual CallerInfo GetCallerInfo() = 0;
    virtual void DestroyVoice() = 0;
    virtual int RecreateVoice(const std::string& deviceName, int deviceIndex) = 0;
    virtual std::string GetDialRequestText() = 0;
};

// A window's timer table (SetTimer/KillTimer with fixed ids).
class ITimerTable {
  public:
    virtual ~ITimerTable() = default;
    virtual void Set(unsigned id, int periodMs) = 0;
    virtual void Kill(unsigned id) = 0;
    virtual bool IsSet(unsigned id) const = 0;
};

class IClock {
  public:
    virtual ~IClock() = default;
    // Whole seconds since the epoch.
    virtual std::time_t Now() const = 0;
};

// One entry of a pop-up menu as the window shows it: a command and a text,
// or a separator (command 0).
struct PopupEntry {
    unsigned command = 0;
    QString text;
};

// The main window's own surface.
class IDialerWindow {
  public:
    virtual ~IDialerWindow() = default;
    virtual QString GetLabel(const QString& key) const = 0;
    virtual void SetLabelText(const QString& name, const QString& text) = 0;
    virtual void SetTrackbarPos(const QString& name, int pos) = 0;
    virtual void SetTitle(const QString& title) = 0;

    virtual QString NumberText() const = 0;
    virtual void SetNumberText(const QString& text) = 0;
    // The character goes through the number field's dial filter, as typed.
    virtual void TypeIntoNumberField(QChar ch) = 0;
    virtual void RepaintNumberField() = 0;
    virtual void FocusNumberField() = 0;
    // Moves and colours the number field (colours are 0x00BBGGRR).
    virtual void PlaceNumberField(int left, int top, int width, int height, std::uint32_t backColor,
                                  std::uint32_t textColor) = 0;

    // Shows a pop-up whose top-left corner is at the client point; a chosen
    // entry comes back as OnCommand(command).
    virtual void ShowPopup(const std::vector<PopupEntry>& entries, int x, int y) = 0;

    // Ends the window's life (the program's main loop ends).
    virtual void EndWindow() = 0;
    // Posts WM_CLOSE to the window.
    virtual void PostClose() = 0;
    // Hides to the tray; where there is none, minimises.
    virtual void HideWindow() = 0;
    virtual void ShowWindow() = 0;
    virtual void ShowAbout() = 0;
    // `logAs` names the box in the support log (platform::LogErrorBox).
    virtual void ShowErrorBox(const QString& text, const QString& caption, const char* logAs) = 0;

    // The incoming-call dialog: runs it modally (a nested event loop) with
    // the caller's texts; PostCloseIncoming asks it to reject and end, and
    // does nothing when it is not open.
    virtual void RunIncomingDialog(const QString& number, const QString& name,
                                   const QString& called) = 0;
    virtual void PostCloseIncoming() = 0;
};

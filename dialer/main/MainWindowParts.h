// What the main window's own parts (its provisioning and upgrade sides) reach
// of the window: the surface the logic draws on, the logic itself, the parts
// the window owns, its message map and the widget that parents their boxes.
// The window implements it, so that the parts never include the window's
// header and the window's includes form no circle.
//
// UI thread only.
#pragma once

#include "dialer/ports/DialerPorts.h"
#include "platform/MessageTarget.h"

class CCallMeter;
class CContentQueue;
class CDialerLogic;
class CDialerUpgrade;
class CSettingsWindow;
class CWebPopups;
class QWidget;

namespace platform::gui {
class WindowMessages;
}

// Posted by a part when the login dialog is to be shown again.
inline constexpr unsigned WM_SHOW_LOGIN = platform::WM_USER + 4;

class IMainWindowParts : public IDialerWindow {
  public:
    virtual CDialerLogic& Logic() = 0;
    virtual CCallMeter& Meter() = 0;
    virtual CWebPopups& Popups() = 0;
    virtual CDialerUpgrade& Upgrade() = 0;
    virtual CSettingsWindow& Settings() = 0;
    virtual CContentQueue& Content() = 0;
    virtual platform::gui::WindowMessages& Messages() = 0;
    virtual QWidget& Widget() = 0;
};

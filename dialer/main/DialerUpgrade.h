// The main window's side of the upgrade offer: the prompt over the window,
// the settings-open flag while it runs, the "What's new?" address and its
// pop-up (WM_SHOW_UPGRADE_INFO). UI thread only.
#pragma once

#include "dialer/provisioning/UpgradeOffer.h"
#include "platform/MessageTarget.h"

#include <QString>
#include <QStringView>

class IMainWindowParts;
class CWebPopups;

inline constexpr unsigned WM_SHOW_UPGRADE_INFO = platform::WM_USER + 50;

class CDialerUpgrade final : public IUpgradeHost {
  public:
    CDialerUpgrade(IMainWindowParts& window, CWebPopups& popups) : window_(window), popups_(popups) {}

    // The offer of a login reply (the hand-over in the skins folder of the
    // program folder, the upgrade program beside the executable).
    int ReadUpgradeOffer(QStringView reply);
    // The "What's new?" page in a 400 by 400 pop-up by the placement of id 0.
    void ShowUpgradeInfo();
    const QString& WhatsNewAddress() const { return whatsNew_; }

    // IUpgradeHost
    QString GetLabel(const QString& key) const override;
    void SetSettingsOpen(bool open) override;
    int RunUpgradePrompt(bool allowNo, const QString& whatsNewAddress) override;
    void SetWhatsNewAddress(const QString& address) override { whatsNew_ = address; }

  private:
    IMainWindowParts& window_;
    CWebPopups& popups_;
    QString whatsNew_;
};

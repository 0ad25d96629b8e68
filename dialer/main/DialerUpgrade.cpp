/*
 * Lets the upgrade check of a login reply use the main window. ReadUpgradeOffer creates a
 * CUpgradeOffer for the one call and passes this object as its host, through which labels, the
 * settings-open flag and the prompt are reached.
 */
#include "dialer/main/DialerUpgrade.h"

#include "dialer/main/DialerLogic.h"
#include "dialer/main/MainWindowParts.h"
#include "dialer/popups/WebPopups.h"
#include "dialer/provisioning/UpgradeDlg.h"
#include "platform/gui/BoxPlacement.h"
#include "platform/gui/WindowMessages.h"
#include "shell/AppFolders.h"

#include <QDir>
#include <QWidget>

int CDialerUpgrade::ReadUpgradeOffer(QStringView reply) {
    const QString handOver = QDir(GetAppDir()).filePath(QStringLiteral("skins/temp.txt"));
    CUpgradeOffer offer(*this, handOver, UpgradeProgramPath());
    return offer.ReadUpgradeOffer(reply);
}

// Uses the address last stored by SetWhatsNewAddress, which must therefore be set before the
// message arrives.
void CDialerUpgrade::ShowUpgradeInfo() {
    popups_.ShowBrowserPopup(whatsNew_, 0, 0, 400, 400, true,
                             GetLabel(QStringLiteral("AUTO_UPGRADE__TITLE_TEXT")), false, 0);
}

QString CDialerUpgrade::GetLabel(const QString& key) const {
    return window_.GetLabel(key);
}

void CDialerUpgrade::SetSettingsOpen(bool open) {
    window_.Logic().SetSettingsOpen(open);
}

// The callback posts a message, so the pop-up opens from the event loop and not inside the
// prompt's own handler.
int CDialerUpgrade::RunUpgradePrompt(bool allowNo, const QString& whatsNewAddress) {
    CUpgradeDlg prompt(
        allowNo, whatsNewAddress, [this](const QString& key) { return GetLabel(key); },
        [this] { window_.Messages().PostMessage(WM_SHOW_UPGRADE_INFO, 0, 0); }, &window_.Widget());
    prompt.setWindowIcon(window_.Widget().windowIcon());
    prompt.adjustSize();
    platform::gui::CentreOnOwner(prompt, &window_.Widget());
    return prompt.exec();
}

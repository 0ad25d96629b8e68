// The main window's web pop-ups: ShowBrowserPopup creates, places, titles
// and navigates one CWebDlg and lists it; CloseBrowserPopups closes and
// deletes every listed one. A pop-up closed from its frame is deleted and
// leaves the list. The pop-ups are shown by the web helper (CWebHost),
// started with the first one and ended when the last one closes, so that
// the dialer's memory returns to what it was. Addresses built with
// BuildWebUrl carry credentials and are never logged. A pop-up that cannot
// be shown is never dropped in silence: the owner is told why (once for
// all the pop-ups of a helper that ends), after the call that asked for it
// has returned. UI thread only.
#pragma once

#include "dialer/ports/DialerSeams.h"
#include "dialer/provisioning/LoginReplyReaders.h"
#include "dialer/popups/WebHost.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class CWebDlg;
class QWidget;

// Why pop-ups could not be shown.
enum class PopupFailure {
    AsRoot,      // the program runs as root (WebPagesRefusedAsRoot): no helper is started
    HelperEnded, // the helper could not start, or ended with pop-ups open
};

class CWebPopups final : public IWebPopups {
  public:
    using WebUrl = std::function<QString(int urlId)>;
    using Unshown = std::function<void(PopupFailure)>;
    // mainWindow: places the pop-ups and lends them its icon; webUrl: the
    // main window's BuildWebUrl; unshown: tells the user.
    CWebPopups(QWidget& mainWindow, WebUrl webUrl, Unshown unshown);
    ~CWebPopups() override;

    void SetPlacements(PlacementMap placements) { placements_ = std::move(placements); }

    // IWebPopups: a link button or a skin menu entry (placement and built
    // address on).
    void ShowBrowserPopup(const QString& title, int width, int height, int urlId) override;
    // The listed pop-up, or null when none can be shown (AsRoot).
    CWebDlg* ShowBrowserPopup(const QString& url, int x, int y, int width, int height,
                              bool usePlacement, const QString& title, bool build, int urlId);
    void CloseBrowserPopups();
    std::vector<CWebDlg*> OpenPopups() const;
    // True while the web helper runs (from the first pop-up to the last).
    bool HostRunning() const { return host_.Running(); }

  private:
    void PopupGone();

    QWidget& main_;
    WebUrl webUrl_;
    Unshown unshown_;
    PlacementMap placements_;
    CWebHost host_;
    quint32 nextId_ = 1;
    std::vector<QPointer<CWebDlg>> open_;
};

#include "dialer/DialerStandIns.h"

#include "engine/EngineMessages.h"
#include "shell/UserProfile.h"

#include <QTimer>
#include <QWidget>

#include <cstdio>

CLocalLogin::CLocalLogin(const CUserProfile& profile, std::function<void(int)> postEvent,
                         Accept accept)
    : profile_(profile), postEvent_(std::move(postEvent)), accept_(std::move(accept)) {}

void CLocalLogin::SendLogin() {
    postEvent_(ENGINE_EVT_LOGGING_IN);
    // A reply arrives later, as the provider's would.
    QTimer::singleShot(0, [this] { accept_(profile_.userId, profile_.pin, profile_.userId); });
}

void CWindowTip::SetIcon(bool, const QString& tip) {
    window_->setToolTip(tip);
}

void CStderrNotifier::Show(const QString& text) {
    std::fprintf(stderr, "notice: %s\n", text.toUtf8().constData());
}

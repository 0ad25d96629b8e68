#include "dialer/DialerStandIns.h"

#include <QWidget>

#include <cstdio>

void CWindowTip::SetIcon(bool, const QString& tip) {
    window_->setToolTip(tip);
}

void CStderrNotifier::Show(const QString& text) {
    std::fprintf(stderr, "notice: %s\n", text.toUtf8().constData());
}

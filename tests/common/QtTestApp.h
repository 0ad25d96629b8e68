// The one QApplication of a GUI test binary (offscreen platform, set by CTest).
#pragma once

#include "tests/common/WaitUntil.h"

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may be gone by the time exit
    // handlers would run its destructor.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until the condition holds or the time is up; by
// default the time-out only guards against a hang.
inline bool PumpUntil(const std::function<bool()>& done,
                      int timeoutMs = static_cast<int>(hbtest::kHangGuard.count())) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

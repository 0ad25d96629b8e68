// Web pop-ups that cannot be shown are told to the user, once, after the
// call that asked for them: as root with the web engine's sandbox on, no
// helper starts and the owner hears why; a helper that cannot start or
// ends at once takes its pop-up with it and is told as well.
#include "dialer/popups/WebDlg.h"
#include "dialer/popups/WebHost.h"
#include "dialer/popups/WebPopups.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/ScopedEnv.h"

#include <QPointer>
#include <QWidget>

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct FailureCase {
    const char* name;
    bool needsRoot;
    const char* disableSandbox; // QTWEBENGINE_DISABLE_SANDBOX, or null for unset
    const char* chromiumFlags;  // QTWEBENGINE_CHROMIUM_FLAGS, or null for unset
    const char* helper;
    PopupFailure expected;
    bool listed; // a pop-up is listed until the helper's end is heard
};

const FailureCase kCases[] = {
    {"root with the sandbox on", true, nullptr, "--disable-gpu", "/bin/true", PopupFailure::AsRoot,
     false},
    {"root with the sandbox switched off by its flags", true, nullptr, "--disable-gpu --no-sandbox",
     "/bin/true", PopupFailure::HelperEnded, true},
    {"a helper that ends at once", false, "1", nullptr, "/bin/true", PopupFailure::HelperEnded,
     true},
    {"a helper that cannot start", false, "1", nullptr, "/nonexistent/Halvix_Brio_webhost",
     PopupFailure::HelperEnded, true},
};

TEST(WebPopupFailure, APopupThatCannotBeShownIsToldOnceWithItsReason) {
    TestApp();
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // the root cases need root
        hbtest::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", c.disableSandbox);
        hbtest::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", c.chromiumFlags);
        UseWebHostProgram(QString::fromLatin1(c.helper));
        QWidget mainWindow;
        std::vector<PopupFailure> told;
        CWebPopups popups(
            mainWindow, [](int) { return QStringLiteral("http://127.0.0.1:9/links"); },
            [&](PopupFailure failure) { told.push_back(failure); });

        QPointer<CWebDlg> popup =
            popups.ShowBrowserPopup(QStringLiteral("http://127.0.0.1:9/page"), 0, 0, 300, 200,
                                    false, QStringLiteral("Page"), false, 0);
        EXPECT_EQ(popup != nullptr, c.listed);
        EXPECT_TRUE(told.empty()) << "told inside the call that asked";
        ASSERT_TRUE(PumpUntil([&] { return !told.empty(); }, 10000)) << "never told";
        ASSERT_TRUE(PumpUntil([&] { return popup.isNull() && !popups.HostRunning(); }, 10000));
        EXPECT_TRUE(popups.OpenPopups().empty());
        EXPECT_EQ(told, std::vector<PopupFailure>{c.expected});
    }
    UseWebHostProgram(QString());
}

} // namespace

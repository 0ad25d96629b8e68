#include "dialer/tray/DialerTray.h"
#include "dialer/tray/TrayIcon.h"
#include "platform/gui/WindowMessages.h"
#include "shell/SkinDialog.h"
#include "shell/SkinLook.h"
#include "tests/common/QtTestApp.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Call {
    ITrayArea::Operation op;
    QString tip;
    bool showTip;
};

struct FakeArea : ITrayArea {
    std::vector<Call> calls;
    bool fail = false;
    bool NotifyIcon(Operation op, const QIcon&, const QString& tip, bool showTip) override {
        calls.push_back({op, tip, showTip});
        return !fail;
    }
};

struct FakeMenu : ITrayMenu {
    std::vector<std::vector<PopupEntry>> shown;
    int defaultIndex = -1;
    void TrackMenu(const std::vector<PopupEntry>& entries, int index) override {
        shown.push_back(entries);
        defaultIndex = index;
    }
};

struct Posted : platform::IMessageTarget {
    std::vector<std::pair<unsigned, std::uintptr_t>> messages;
    void PostMessage(unsigned m, std::uintptr_t w, std::intptr_t) override {
        messages.emplace_back(m, w);
    }
};

QIcon SomeIcon() {
    TestApp();
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

struct Tray : ::testing::Test {
    FakeArea area;
    FakeMenu menu;
    Posted window;
    CTrayIcon tray{area, menu, [](const QString& key) { return QStringLiteral("<") + key + u'>'; },
                   QStringLiteral("Halvix")};
};

TEST_F(Tray, AddsThenModifiesAndCutsTheTip) {
    const QString tip80(80, u'x');
    EXPECT_TRUE(tray.SetIcon(SomeIcon(), &tip80));
    QString empty;
    EXPECT_TRUE(tray.SetIcon(SomeIcon(), &empty));
    ASSERT_EQ(area.calls.size(), 2u);
    EXPECT_EQ(area.calls[0].op, ITrayArea::Add);
    EXPECT_EQ(area.calls[0].tip, QString(63, u'x'));
    EXPECT_TRUE(area.calls[0].showTip);
    EXPECT_EQ(area.calls[1].op, ITrayArea::Modify);
    EXPECT_FALSE(area.calls[1].showTip);
}

TEST_F(Tray, RemovingWithoutAnIconMakesNoCallAndDeleteAllowsAddingAgain) {
    EXPECT_TRUE(tray.SetIcon(QIcon(), nullptr));
    EXPECT_TRUE(area.calls.empty());
    tray.SetIcon(SomeIcon(), nullptr);
    EXPECT_EQ(tray.Tip(), QStringLiteral("Halvix"));
    tray.SetIcon(QIcon(), nullptr);
    tray.SetIcon(SomeIcon(), nullptr);
    ASSERT_EQ(area.calls.size(), 3u);
    EXPECT_EQ(area.calls[1].op, ITrayArea::Delete);
    EXPECT_EQ(area.calls[2].op, ITrayArea::Add);
}

TEST_F(Tray, AFailedCallLeavesNoIconSoTheNextAdds) {
    area.fail = true;
    EXPECT_FALSE(tray.SetIcon(SomeIcon(), nullptr));
    EXPECT_FALSE(tray.Shown());
    area.fail = false;
    tray.SetIcon(SomeIcon(), nullptr);
    EXPECT_EQ(area.calls.back().op, ITrayArea::Add);
}

TEST_F(Tray, MouseEvents) {
    tray.SetNotificationWnd(&window, WM_TRAY_NOTIFY);
    struct Case {
        unsigned id;
        int event;
        int result;
        bool opens;
        bool menu;
    } cases[] = {
        {kTrayIconId, WM_LBUTTONUP, 1, true, false},
        {kTrayIconId, WM_LBUTTONDBLCLK, 1, true, false},
        {kTrayIconId, WM_RBUTTONDBLCLK, 1, true, false},
        {kTrayIconId, WM_RBUTTONUP, 1, false, true},
        {kTrayIconId, 0x0200 /* mouse move */, 0, false, false},
        {kTrayIconId, 0x0201 /* left down */, 0, false, false},
        {141, WM_LBUTTONUP, 0, false, false},
    };
    for (const Case& c : cases) {
        window.messages.clear();
        menu.shown.clear();
        EXPECT_EQ(tray.OnTrayNotification(c.id, c.event), c.result) << c.event;
        EXPECT_EQ(!window.messages.empty(), c.opens) << c.event;
        if (c.opens) {
            EXPECT_EQ(window.messages[0].first, platform::gui::WM_COMMAND);
            EXPECT_EQ(window.messages[0].second, ID_TRAY_OPEN);
        }
        EXPECT_EQ(!menu.shown.empty(), c.menu) << c.event;
    }
}

TEST_F(Tray, MenuTextsComeFromTheLabels) {
    tray.OnTrayNotification(kTrayIconId, WM_RBUTTONUP);
    ASSERT_EQ(menu.shown.size(), 1u);
    const std::vector<PopupEntry>& e = menu.shown[0];
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].command, ID_TRAY_OPEN);
    EXPECT_EQ(e[0].text, QStringLiteral("<TRAY_MENU_OPEN>"));
    EXPECT_EQ(e[1].command, 0u);
    EXPECT_EQ(e[2].command, ID_TRAY_ABOUT);
    EXPECT_EQ(e[2].text, QStringLiteral("<TRAY_MENU_ABOUT>"));
    EXPECT_EQ(e[3].command, 0u);
    EXPECT_EQ(e[4].command, ID_TRAY_CLOSE);
    EXPECT_EQ(e[4].text, QStringLiteral("<TRAY_MENU_CLOSE>"));
    EXPECT_EQ(menu.defaultIndex, 0);
}

// The real tray's menu: in the skin's colours (the application's look), its
// default entry bold, and a chosen entry posted to the window as its command.
TEST(DialerTray, MenuWearsTheSkinsColoursAndPostsTheChosenCommand) {
    TestApp();
    Posted window;
    CDialerTray tray(window, [](const QString& key) { return key; }, QStringLiteral("Halvix"));
    const QPalette before = QApplication::palette();
    QPalette skin;
    skin.setColor(QPalette::Window, QColor(22, 27, 38));
    skin.setColor(QPalette::WindowText, QColor(232, 236, 244));
    ApplySkinLook(skin);
    tray.TrackMenu({{ID_TRAY_OPEN, QStringLiteral("Open")},
                    {0, QString()},
                    {ID_TRAY_CLOSE, QStringLiteral("Close")}},
                   0);
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->palette().color(QPalette::Window), QColor(22, 27, 38));
    EXPECT_EQ(shown->palette().color(QPalette::WindowText), QColor(232, 236, 244));
    ASSERT_EQ(shown->actions().size(), 3);
    EXPECT_EQ(shown->defaultAction(), shown->actions()[0]);
    shown->actions()[2]->trigger();
    shown->close();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].first, platform::gui::WM_COMMAND);
    EXPECT_EQ(window.messages[0].second, static_cast<std::uintptr_t>(ID_TRAY_CLOSE));
    ApplySkinLook(before);
}

} // namespace

/*
 * Checks where web pop-ups land, first in plain arithmetic and then on a real window. The table
 * tests pass a placement spec, a screen size and the main window's edges to PlacePopup, and
 * compare the rectangle it returns. Another table covers KeepOnScreen, which moves or shrinks a
 * frame into an available area. The last test opens pop-ups through CWebPopups and expects their
 * final geometry to lie inside the screen's available area, so it needs a Qt application, while
 * the others use fixed numbers and need no display.
 */
#include "dialer/popups/PopupPlacement.h"
#include "dialer/popups/WebDlg.h"
#include "dialer/popups/WebPopups.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/ScopedEnv.h"

#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// WinRect holds edges (left, top, right, bottom) while PopupRect holds position and size, so the
// tables give x, y, width and height here and leave the conversion to WinRectFromXywh.
PopupPlacementSpec Spec(int x, int y, int w, int h, const char* mode) {
    return {WinRectFromXywh(x, y, w, h), QString::fromLatin1(mode)};
}

// The whole text must match, case included: "right" and "POS " both give 0, the value for no rule,
// just as the empty text does.
TEST(PopupPlacement, ParseModeIsExact) {
    struct Case {
        const char* text;
        int mode;
    } cases[] = {{"POS", 1},    {"CENTER", 2}, {"LEFT", 3}, {"RIGHT", 4}, {"TOP", 5},
                 {"BOTTOM", 6}, {"right", 0},  {"", 0},     {"POS ", 0},  {"CENTRE", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseMode(QString::fromLatin1(c.text)), c.mode) << c.text;
}

// Usable height is 768 - 25 = 743. CENTER ignores the main window: (1024 - 301) / 2 = 361 and (743
// - 200) / 2 = 271. RIGHT starts at the main window's right edge, 900, but 900 + 300 passes 1024,
// so x falls back to 1024 - 300 = 724. TOP centres over the main window: 600 + 150 - 100 = 650.
TEST(PopupPlacement, RulesByMode) {
    // Screen 1024 x 768: W 1024, H 743.
    const WinRect main{600, 50, 900, 450}; // 300 x 400
    struct Case {
        const char* what;
        PopupPlacementSpec spec;
        WinRect mainWindow;
        PopupRect expected;
    } cases[] = {
        {"POS", Spec(10, 20, 300, 200, "POS"), main, {10, 20, 300, 200}},
        {"CENTER", Spec(0, 0, 301, 200, "CENTER"), main, {361, 271, 301, 200}},
        {"LEFT", Spec(0, 0, 200, 300, "LEFT"), main, {400, 50, 200, 300}},
        {"LEFT held at 0", Spec(0, 0, 700, 300, "LEFT"), main, {0, 50, 700, 300}},
        {"LEFT above the bottom",
         Spec(0, 0, 200, 300, "LEFT"),
         {600, 500, 900, 700},
         {400, 443, 200, 300}},
        {"RIGHT off the screen", Spec(0, 0, 300, 200, "RIGHT"), main, {724, 50, 300, 200}},
        {"RIGHT beside", Spec(0, 0, 100, 200, "RIGHT"), main, {900, 50, 100, 200}},
        {"TOP held at 0", Spec(0, 0, 200, 200, "TOP"), main, {650, 0, 200, 200}},
        {"TOP above", Spec(0, 0, 200, 40, "TOP"), main, {650, 10, 200, 40}},
        {"TOP off the right", Spec(0, 0, 600, 40, "TOP"), main, {424, 10, 600, 40}},
        {"TOP held at left 0", Spec(0, 0, 400, 40, "TOP"), {0, 50, 100, 450}, {0, 10, 400, 40}},
        {"BOTTOM below", Spec(0, 0, 200, 200, "BOTTOM"), main, {650, 450, 200, 200}},
        {"BOTTOM above the bottom", Spec(0, 0, 200, 400, "BOTTOM"), main, {650, 343, 200, 400}},
        // Odd widths: each half truncates.
        {"TOP odd", Spec(0, 0, 201, 40, "TOP"), {601, 50, 902, 450}, {651, 10, 201, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlacePopup(&c.spec, 1024, 768, c.mainWindow), c.expected) << c.what;
}

// A null spec and a mode that does not parse end the same way: lower-case "center" gives no rule,
// so its own 5, 5, 10, 10 is ignored too.
TEST(PopupPlacement, NoRuleCoversTheScreenLessTwentyFive) {
    const PopupRect full{0, 0, 1024, 743};
    const PopupPlacementSpec lower = Spec(5, 5, 10, 10, "center");
    EXPECT_EQ(PlacePopup(nullptr, 1024, 768, {}), full);
    EXPECT_EQ(PlacePopup(&lower, 1024, 768, {}), full);
}

TEST(PopupPlacement, LookupUsesTheLow16BitsOfTheId) {
    PlacementMap map;
    // The key keeps its high bits in the map, 65543 here, yet a lookup of 7 must find it, so a
    // plain map find by id would not do.
    map.emplace(7 + 65536, Spec(1, 2, 3, 4, "POS"));
    map.emplace(23, Spec(0, 0, 3, 4, "CENTER"));
    // ASSERT, not EXPECT, because the next line dereferences the result.
    ASSERT_NE(FindPlacement(map, 7), nullptr);
    EXPECT_EQ(FindPlacement(map, 7)->mode, QStringLiteral("POS"));
    EXPECT_EQ(FindPlacement(map, 23)->mode, QStringLiteral("CENTER"));
    EXPECT_EQ(FindPlacement(map, 24), nullptr);
}

// The frame takes 6 pixels of width and 25 of height: 500 - 6 = 494, 400 - 25 = 375.
TEST(PopupPlacement, BrowserAreaLeavesFrameAndTitle) {
    EXPECT_EQ(BrowserWidth(500), 494);
    EXPECT_EQ(BrowserHeight(400), 375);
}

TEST(PopupPlacement, KeepOnScreenHoldsTheWholeFrameInTheAvailableArea) {
    // A screen of 1024 x 768 with a 30-pixel panel at the top.
    const PopupRect available{0, 30, 1024, 738};
    struct Case {
        const char* what;
        PopupRect frame;
        PopupRect expected;
    } cases[] = {
        {"inside stays", {100, 100, 300, 200}, {100, 100, 300, 200}},
        {"title bar under the panel", {100, 0, 300, 200}, {100, 30, 300, 200}},
        {"above the screen", {100, -20, 300, 200}, {100, 30, 300, 200}},
        {"off the left", {-50, 100, 300, 200}, {0, 100, 300, 200}},
        {"off the right", {900, 100, 300, 200}, {724, 100, 300, 200}},
        {"off the bottom", {100, 700, 300, 200}, {100, 568, 300, 200}},
        {"larger than the area", {0, 0, 1280, 775}, {0, 30, 1024, 738}},
    };
    // The area ends at 30 + 738 = 768, so a 200-high frame at y 700 moves up to 568. A frame
    // larger than the area is cut to its size as well as moved, since moving alone could not make
    // it fit.
    for (const Case& c : cases)
        EXPECT_EQ(KeepOnScreen(c.frame, available), c.expected) << c.what;
}

// Every pop-up the main window opens keeps its frame on its screen, a
// promotion's explicit place and a link without placement alike. (No web
// helper is found from the test's folder: the pop-ups are not shown.)
TEST(PopupPlacement, PopupsOfTheMainWindowStayOnItsScreen) {
    TestApp();
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 200, 300);
    const QRect free = mainWindow.screen()->availableGeometry();
    // As root the pop-ups would be refused before they are placed.
    const hbtest::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Declared after mainWindow, which it is given by reference, so it is destroyed first.
    CWebPopups popups(
        mainWindow, [](int) { return QStringLiteral("http://127.0.0.1:9/"); }, [](PopupFailure) {});
    const CWebDlg* far =
        popups.ShowBrowserPopup(QStringLiteral("http://127.0.0.1:9/"), -40, free.bottom() - 10, 300,
                                200, false, QStringLiteral("Promo"), false, 0);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get the edge before
    // taking off the height of 200.
    EXPECT_EQ(far->geometry(), QRect(free.left(), free.bottom() + 1 - 200, 300, 200));
    const CWebDlg* huge = popups.ShowBrowserPopup(QString(), 0, 0, 5000, 5000, false,
                                                  QStringLiteral("Huge"), false, 0);
    EXPECT_TRUE(free.contains(huge->geometry()));
    popups.ShowBrowserPopup(QStringLiteral("Rates"), 500, 400, 23);
    // This also covers the pop-up opened without a placement, whose return value was not kept.
    for (const CWebDlg* popup : popups.OpenPopups())
        EXPECT_TRUE(free.contains(popup->geometry())) << popup->windowTitle().toStdString();
}

} // namespace

// Boxes open centred on the window they belong to, inside the screen.
#include "platform/gui/BoxPlacement.h"
#include "tests/common/QtTestApp.h"

#include <QDialog>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(BoxPlacement, CentredOnTheOwnerAndHeldOnTheScreen) {
    const QRect screen(0, 0, 1024, 768);
    struct Case {
        const char* what;
        QSize box;
        QRect owner;
        QPoint expected;
    } cases[] = {
        {"centred", {200, 100}, {400, 100, 300, 600}, {450, 350}},
        {"owner at the left edge", {400, 100}, {0, 100, 300, 600}, {0, 350}},
        {"owner off the bottom right", {200, 100}, {900, 700, 300, 600}, {824, 668}},
        {"larger than the screen", {1200, 900}, {400, 100, 300, 600}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::gui::CentredOn(c.box, c.owner, screen), c.expected) << c.what;
}

TEST(BoxPlacement, ABoxGoesToItsOwnersWindowOrTheScreenWhenTheOwnerIsHidden) {
    TestApp();
    QWidget owner;
    owner.setGeometry(500, 100, 300, 400);
    auto* inside = new QWidget(&owner);
    QDialog box;
    box.resize(100, 60);

    // Hidden owner: the middle of the screen.
    platform::gui::CentreOnOwner(box, inside);
    const QRect available = owner.screen()->availableGeometry();
    EXPECT_EQ(box.geometry().center(), available.center());

    owner.show();
    platform::gui::CentreOnOwner(box, inside);
    EXPECT_EQ(box.frameGeometry().center(), owner.frameGeometry().center());
}

} // namespace

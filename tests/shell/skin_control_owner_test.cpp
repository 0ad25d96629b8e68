// Skin controls built on a plain widget with a recording owner: no skinned
// dialog is needed to create, click or drag them.
#include "shell/SkinControls.h"
#include "tests/common/QtTestApp.h"
#include "tests/shell/SkinFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes each click, trackbar and hover notice as one line of text, so a test can compare what was
// reported and in which order. Only the horizontal position of a button release is kept.
class RecordingOwner : public ISkinControlOwner {
  public:
    std::vector<std::string> log;
    void OnSkinButtonUp(int index, QPoint p) override {
        log.push_back("button " + std::to_string(index) + " " + std::to_string(p.x()));
    }
    void OnSkinLabelUp(int index) override { log.push_back("label " + std::to_string(index)); }
    void OnSkinProgressUp(int index) override {
        log.push_back("progress " + std::to_string(index));
    }
    void OnSkinTrackbarIndex(int index, int code, int) override {
        log.push_back("track " + std::to_string(index) + " " + std::to_string(code));
    }
    void OnSkinHover(const QString& name, QPoint) override {
        log.push_back("hover " + name.toStdString());
    }
    // Left empty so that plain pointer movement over the window adds no lines.
    void OnDialogMouseMove(QPoint) override {}
};

TEST(SkinControlOwner, ControlsReportToAnyOwner) {
    TestApp();
    QWidget parent;
    parent.resize(200, 100);
    RecordingOwner owner;
    const QImage screen = skintest::StatePicture(0);
    CSkinButton button(&parent, &owner, 3, QStringLiteral("KEY1"));
    button.setGeometry(10, 10, 40, 20);
    // The rectangle gives its edges, not its size: a button at 10,10 of 40 by 20 ends at 50,30.
    button.SetImages(WinRect{10, 10, 50, 30}, screen, screen, screen, screen);
    CSkinLabel label(&parent, &owner, 1, QStringLiteral("STATUS"));
    label.setGeometry(60, 10, 40, 20);
    CSkinProgress bar(&parent, &owner, 2, QStringLiteral("BAR"));
    bar.setGeometry(110, 10, 40, 20);
    parent.show();

    skintest::Click(&button, QPoint(5, 5), QPoint(7, 5));
    // The button is 40 wide, so 90 lies outside it and the click is dropped, while the label below
    // accepts the same release point.
    skintest::Click(&button, QPoint(5, 5), QPoint(90, 5)); // released outside: nothing
    skintest::Click(&label, QPoint(5, 5), QPoint(90, 5));  // a label takes any release
    skintest::Click(&bar, QPoint(5, 5), QPoint(6, 6));
    std::vector<std::string> clicks;
    // Hover lines depend on the pointer movement that goes with a click, so they are left out and
    // only the clicks are compared.
    for (const auto& line : owner.log)
        if (line.rfind("hover", 0) != 0)
            clicks.push_back(line);
    EXPECT_EQ(clicks, (std::vector<std::string>{"button 3 7", "label 1", "progress 2"}));
}

} // namespace

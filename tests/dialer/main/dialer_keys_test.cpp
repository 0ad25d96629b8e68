// The main window over the default skin from the keyboard, offscreen: Tab
// goes through its controls from the top of the window to the bottom, an
// arrow key on a volume slider leaves the focus on the slider, and the
// focus frame stands out from the skin at least 3:1.
#include "dialer/main/DialerDlg.h"
#include "shell/SkinControls.h"
#include "shell/SkinPalette.h"
#include "shell/UserProfile.h"
#include "tests/common/QtTestApp.h"
#include "tests/dialer/DialerTestHome.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <algorithm>

namespace {

PhoneEngineParts QuietEngine() {
    PhoneEngineParts parts;
    parts.dialRequestSocket = "";
    return parts;
}

void Press(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

class DialerKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        dialertest::TestHome();
        window_ = std::make_unique<CDialerDlg>(&profile_, nullptr, QuietEngine());
        ASSERT_TRUE(window_->OnInitDialog());
        window_->show();
        QApplication::setActiveWindow(window_.get());
    }
    void TearDown() override {
        if (window_)
            window_->EndWindow();
    }
    CSkinTrackbar* Slider(const char* name) const {
        for (const auto& trackbar : window_->Trackbars())
            if (trackbar->Name() == QLatin1String(name))
                return trackbar.get();
        return nullptr;
    }
    CSkinButton* Button(int id) const {
        return window_->Buttons().at(static_cast<std::size_t>(id - 1)).get();
    }

    CUserProfile profile_;
    std::unique_ptr<CDialerDlg> window_;
};

TEST_F(DialerKeysTest, TabGoesFromTheTopOfTheWindowToTheBottom) {
    // The controls Tab can reach, in the order it reaches them, once round.
    QWidget* first = window_->NumberField().nextInFocusChain();
    std::vector<QWidget*> order;
    for (QWidget* w = first; order.size() < 200; w = w->nextInFocusChain()) {
        if (w == window_.get())
            continue;
        if (!order.empty() && w == order.front())
            break;
        if (w->isVisibleTo(window_.get()) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) != 0 && w->window() == window_.get())
            order.push_back(w);
    }
    ASSERT_GE(order.size(), 20u);
    // Start the round at the top-left control.
    const auto topLeft = std::min_element(order.begin(), order.end(), [](QWidget* a, QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    std::rotate(order.begin(), topLeft, order.end());
    for (std::size_t i = 1; i < order.size(); ++i) {
        const QWidget* a = order[i - 1];
        const QWidget* b = order[i];
        EXPECT_LE(std::pair(a->y(), a->x()), std::pair(b->y(), b->x()))
            << a->accessibleName().toStdString() << " before " << b->accessibleName().toStdString();
    }
    // The window's own Menu, Hide and Close buttons come first.
    EXPECT_EQ(order[0], Button(33));
    EXPECT_EQ(order[1], Button(13));
    EXPECT_EQ(order[2], Button(14));
}

TEST_F(DialerKeysTest, AnArrowKeyOnAVolumeSliderKeepsTheFocusThere) {
    for (const char* name : {"TRACKBAR_SP", "TRACKBAR_MIC"}) {
        CSkinTrackbar* slider = Slider(name);
        ASSERT_NE(slider, nullptr) << name;
        slider->setFocus(Qt::TabFocusReason);
        const int before = slider->GetPos();
        Press(slider, before > 0 ? Qt::Key_Left : Qt::Key_Right);
        EXPECT_NE(slider->GetPos(), before) << name;
        EXPECT_EQ(QApplication::focusWidget(), slider) << name;
    }
    // A click on a label still gives the number field the focus.
    window_->OnAfterLabelClick();
    EXPECT_EQ(QApplication::focusWidget(), &window_->NumberField());
}

// The focus frame's pixels against the same pixels without the focus, on
// every kind of control that takes it.
TEST_F(DialerKeysTest, TheFocusFrameStandsOutFromTheSkinThreeToOne) {
    // The frame shows once the keyboard has moved the focus.
    Press(&window_->NumberField(), Qt::Key_Tab);
    for (QWidget* control : std::initializer_list<QWidget*>{Button(20), Button(33), Button(17),
                                                            Slider("TRACKBAR_SP")}) {
        ASSERT_NE(control, nullptr);
        window_->NumberField().setFocus();
        const QImage plain = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        const QImage focused = control->grab().toImage();
        double weakest = 21;
        for (const QPoint p : {QPoint(0, control->height() / 2), QPoint(control->width() / 2, 0),
                               QPoint(control->width() - 1, control->height() / 2),
                               QPoint(control->width() / 2, control->height() - 1)})
            weakest =
                std::min(weakest, ContrastRatio(QColor(focused.pixel(p)), QColor(plain.pixel(p))));
        EXPECT_GE(weakest, 3.0) << control->accessibleName().toStdString();
    }
}

} // namespace

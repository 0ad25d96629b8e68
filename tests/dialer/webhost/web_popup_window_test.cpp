// The web helper's pop-up window without a web engine: a plain widget
// stands in for the view. The frame goes where the dialer placed it, the
// inside is the browser's size, and Escape closes the window.
#include "dialer/web/WebViewModule.h"
#include "dialer/webhost/WebPopupWindow.h"
#include "tests/common/QtTestApp.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class PlainView final : public IWebView {
  public:
    explicit PlainView(QWidget* parent) : widget_(new QWidget(parent)) {}
    QWidget* Widget() override { return widget_; }
    void Navigate(const QString&) override {}

  private:
    QWidget* widget_;
};

class PlainModule final : public IWebViewModule {
  public:
    IWebView* CreateWebView(QWidget* parent) override {
        views_.push_back(std::make_unique<PlainView>(parent));
        return views_.back().get();
    }
    std::vector<std::unique_ptr<PlainView>> views_;
};

TEST(WebPopupWindow, FrameAtItsPlaceInsideTheBrowserSize) {
    TestApp();
    PlainModule module;
    auto* window = new CWebPopupWindow(module);
    QPointer<CWebPopupWindow> watched = window;
    window->Present(QRect(10, 40, 500, 400), QRect(0, 0, 494, 375), QStringLiteral("Rates"),
                    QIcon());
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(10, 40));
    EXPECT_EQ(window->size(), QSize(494, 375));
    delete watched.data();
}

TEST(WebPopupWindow, EscapeClosesItFromTheWindowAndFromTheView) {
    TestApp();
    for (const bool fromView : {false, true}) {
        PlainModule module;
        auto* window = new CWebPopupWindow(module);
        QPointer<CWebPopupWindow> watched = window;
        window->Present(QRect(10, 40, 300, 200), QRect(0, 0, 294, 175), QStringLiteral("Page"),
                        QIcon());
        QWidget* target = fromView ? module.views_.front()->Widget() : window;
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(target, &other);
        EXPECT_TRUE(window->isVisible()) << "another key closed it";
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &escape);
        EXPECT_TRUE(PumpUntil([&] { return watched.isNull(); })) << "from the view: " << fromView;
        delete watched.data();
    }
}

} // namespace

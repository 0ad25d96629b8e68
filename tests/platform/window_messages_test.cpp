#include "platform/MessageBox.h"
#include "platform/gui/GuiMessageBox.h"
#include "platform/gui/WindowMessages.h"
#include "platform/gui/WindowTimers.h"
#include "tests/common/QtTestApp.h"

#include <QMessageBox>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using platform::WM_USER;
using namespace platform::gui;

namespace {

// A base window and a derived one, registering their maps the way the
// skinned windows do: base constructor first.
struct BaseWindow : QObject {
    WindowMessages messages{this};
    std::vector<std::string> log;
    BaseWindow() {
        messages.Map().On(WM_USER + 24, [this](std::uintptr_t, std::intptr_t) {
            log.push_back("base24");
            return 0;
        });
        messages.Map().On(WM_USER + 25, [this](std::uintptr_t w, std::intptr_t l) {
            log.push_back("base25:" + std::to_string(w) + ":" + std::to_string(l));
            return 7;
        });
    }
};

struct DerivedWindow : BaseWindow {
    DerivedWindow() {
        messages.Map().On(WM_USER + 24, [this](std::uintptr_t, std::intptr_t) {
            log.push_back("derived24");
            return 1;
        });
    }
};

TEST(WindowMessages, DerivedEntryWinsAndOthersFallBackToBase) {
    TestApp();
    DerivedWindow w;
    EXPECT_EQ(w.messages.Send(WM_USER + 24, 0, 0), 1);
    EXPECT_EQ(w.messages.Send(WM_USER + 25, 3, -4), 7);
    EXPECT_EQ(w.messages.Send(WM_USER + 26, 0, 0), 0); // no entry
    EXPECT_EQ(w.log, (std::vector<std::string>{"derived24", "base25:3:-4"}));
}

TEST(WindowMessages, PostsFromManyThreadsArriveOnUiThreadInOrderPerThread) {
    TestApp();
    BaseWindow w;
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> got;
    bool wrongThread = false;
    w.messages.Map().On(WM_USER + 1, [&](std::uintptr_t thread, std::intptr_t seq) {
        if (QThread::currentThread() != TestApp().thread())
            wrongThread = true;
        got.emplace_back(thread, seq);
        return 0;
    });
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    std::shared_ptr<platform::IMessageTarget> target = w.messages.Target();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([target, t] {
            for (int i = 0; i < kEach; ++i)
                target->PostMessage(WM_USER + 1, t, i);
        });
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(PumpUntil([&] { return got.size() == kThreads * kEach; }));
    EXPECT_FALSE(wrongThread);
    std::vector<std::intptr_t> next(kThreads, 0);
    for (auto [t, seq] : got) {
        ASSERT_EQ(seq, next[t]) << "thread " << t;
        ++next[t];
    }
}

TEST(WindowMessages, PostsAfterTheWindowIsGoneAreDropped) {
    TestApp();
    std::shared_ptr<platform::IMessageTarget> target;
    int delivered = 0;
    {
        BaseWindow w;
        w.messages.Map().On(WM_USER + 2,
                            [&](std::uintptr_t, std::intptr_t) { return ++delivered; });
        target = w.messages.Target();
        target->PostMessage(WM_USER + 2, 0, 0); // pending when the window goes
    }
    target->PostMessage(WM_USER + 2, 0, 0);
    QApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(WindowTimers, FixedIdsFireRestartAndKill) {
    TestApp();
    BaseWindow w;
    WindowTimers timers(w.messages);
    std::vector<std::uintptr_t> fired;
    w.messages.Map().On(WM_TIMER, [&](std::uintptr_t id, std::intptr_t) {
        fired.push_back(id);
        return 0;
    });
    timers.Set(1, 10);
    timers.Set(2, 600000); // never due while the test runs
    ASSERT_TRUE(PumpUntil([&] { return fired.size() >= 2; }));
    EXPECT_EQ(fired[0], 1u);
    EXPECT_EQ(fired[1], 1u);
    timers.Kill(1);
    EXPECT_FALSE(timers.IsSet(1));
    EXPECT_TRUE(timers.IsSet(2));

    // Setting id 2 again restarts it with the new period.
    fired.clear();
    timers.Set(2, 10);
    ASSERT_TRUE(PumpUntil([&] { return !fired.empty(); }));
    EXPECT_EQ(fired[0], 2u);
    timers.Kill(2);
    timers.Kill(99); // unknown: nothing
    // A timer with a longer period set after the kill: id 2, were it still
    // running, would fire before it.
    fired.clear();
    timers.Set(3, 20);
    ASSERT_TRUE(PumpUntil([&] { return !fired.empty(); }));
    EXPECT_EQ(fired, std::vector<std::uintptr_t>{3u});
    timers.Kill(3);
}

struct RecordedBox {
    QString text, caption;
    unsigned flags;
    bool onUiThread;
};
std::mutex g_boxMutex;
std::vector<RecordedBox> g_boxes;

int RecordBox(QWidget*, const QString& text, const QString& caption, unsigned flags) {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    g_boxes.push_back({text, caption, flags, QThread::currentThread() == TestApp().thread()});
    return platform::IDYES;
}

TEST(MessageBoxes, WithoutQtCodeReachesTheInstalledHandler) {
    TestApp();
    InstallMessageBoxHandler();
    SetMessageBoxRecorderForTesting(&RecordBox);
    g_boxes.clear();
    std::thread worker(
        [] { platform::ShowMessageBox("<b>Sound card</b>", "Error", platform::MB_ICONERROR, "SOUND"); });
    worker.join();
    EXPECT_EQ(platform::ShowMessageBox("Q", "C", platform::MB_YESNO, "QUESTION"), platform::IDYES);
    SetMessageBoxRecorderForTesting(nullptr);
    platform::SetMessageBoxHandler({});
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text, QStringLiteral("<b>Sound card</b>"));
    EXPECT_EQ(g_boxes[0].flags, platform::MB_ICONERROR);
    EXPECT_EQ(g_boxes[1].caption, QStringLiteral("C"));
}

// The support log names an error box by its label key or the provider's
// error id, never by its text: a provider's text may name the account, the
// PIN or an address. Questions and notices are not logged.
TEST(MessageBoxes, TheSupportLogNamesAnErrorBoxNeverItsText) {
    TestApp();
    InstallMessageBoxHandler();
    SetMessageBoxRecorderForTesting(&RecordBox);
    const QString providerText = QStringLiteral("Wrong PIN 4711 for account 1001 (from 10.79.0.2)");
    testing::internal::CaptureStderr();
    MessageBox(nullptr, providerText, QStringLiteral("Halvix_Brio"), platform::MB_OK,
               "provider error id 1");
    platform::ShowMessageBox(providerText.toStdString(), "Halvix_Brio",
                             platform::MB_OK | platform::MB_ICONERROR, "IDSLOGIN_ERROR");
    MessageBox(nullptr, providerText, QStringLiteral("Halvix_Brio"),
               platform::MB_OK | platform::MB_ICONINFORMATION, "NOTICE");
    MessageBox(nullptr, providerText, QStringLiteral("Halvix_Brio"), platform::MB_YESNO,
               "QUESTION");
    const std::string log = testing::internal::GetCapturedStderr();
    SetMessageBoxRecorderForTesting(nullptr);
    platform::SetMessageBoxHandler({});
    for (const char* secret : {"4711", "1001", "10.79.0.2", "Wrong PIN"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in: " << log;
    EXPECT_NE(log.find("error box shown: provider error id 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("error box shown: IDSLOGIN_ERROR\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("NOTICE"), std::string::npos) << log;
    EXPECT_EQ(log.find("QUESTION"), std::string::npos) << log;
}

TEST(MessageBoxes, FromAWorkerThePlainTextBoxIsPostedAndTheWorkerGoesOn) {
    TestApp();
    std::atomic<int> result{-1};
    std::thread worker([&] {
        result = MessageBox(nullptr, QStringLiteral("<i>x</i>"), QStringLiteral("cap"), 0, "X");
    });
    worker.join(); // returned without the UI thread running a loop
    EXPECT_EQ(result.load(), platform::IDOK);

    // The posted box appears on the UI thread; a timer looks for it until
    // it shows (however late) and closes it.
    QMessageBox* seen = nullptr;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && seen == nullptr) {
                seen = box;
                closer.stop();
                EXPECT_EQ(box->textFormat(), Qt::PlainText);
                EXPECT_EQ(box->text(), QStringLiteral("<i>x</i>"));
                box->accept();
            }
    });
    closer.start(5);
    EXPECT_TRUE(PumpUntil([&] { return seen != nullptr; }));
}

} // namespace

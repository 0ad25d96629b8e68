// The main window as a screen reader finds it over AT-SPI: its tree read
// by tests/lab/atspi_tree.py from outside the process, on the
// accessibility bus of a private D-Bus session under Xvfb. Every skin
// button, both volume sliders and the number field carry a name (a
// button's is its language text) and can take the keyboard focus; a label
// reads as the text it shows; the placeholder buttons of no size are left
// out. Run by tests/lab/accessibility_test.sh;
// skipped elsewhere.
#include "dialer/main/DialerDlg.h"
#include "tests/dialer/DialerTestHome.h"
#include "tests/dialer/main/DialerSessionKit.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <map>
#include <set>

namespace {

using namespace dialertest;

struct Node {
    int depth = 0;
    QString role, name;
    bool focusable = false;
};

std::vector<Node> ReadTree(const QString& reader, qint64 pid) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {reader, QString::number(pid)});
    // The reader asks this process for every node: keep answering.
    EXPECT_TRUE(PumpUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::vector<Node> nodes;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty())
            nodes.push_back({o[u"depth"].toInt(), o[u"role"].toString(), o[u"name"].toString(),
                             o[u"focusable"].toBool()});
    }
    return nodes;
}

TEST(AccessibilityTree, EveryControlOfTheMainWindowHasANameAndTheKeyboard) {
    const QString reader = qEnvironmentVariable("HB_ATSPI_TREE");
    if (reader.isEmpty())
        GTEST_SKIP() << "runs under Xvfb with an accessibility bus from "
                        "tests/lab/accessibility_test.sh";
    TestApp();
    TestHome();
    ASSERT_TRUE(RememberDemoWithoutProvider());

    SessionWindow session;
    ASSERT_TRUE(session.Show());
    CDialerDlg& window = session.Window();
    ASSERT_TRUE(PumpUntil([&] { return StatusText(window) == u"Online"; }));

    const std::vector<Node> tree = ReadTree(reader, QCoreApplication::applicationPid());
    ASSERT_FALSE(tree.empty());
    std::multimap<QString, const Node*> byRole;
    for (const Node& node : tree)
        byRole.emplace(node.role, &node);
    auto named = [&](const char* role, const QString& name) -> const Node* {
        auto [from, to] = byRole.equal_range(QString::fromLatin1(role));
        for (auto it = from; it != to; ++it)
            if (it->second->name == name)
                return it->second;
        return nullptr;
    };

    // Each skin button the subscriber can see, by its language text; the
    // placeholders of no size are not in the tree.
    int buttons = 0;
    for (const auto& button : window.Buttons()) {
        if (button->geometry().isEmpty()) {
            EXPECT_EQ(named("push button", button->TooltipText()), nullptr)
                << "placeholder " << button->Name().toStdString();
            continue;
        }
        ++buttons;
        SCOPED_TRACE(button->Name().toStdString());
        ASSERT_FALSE(button->TooltipText().isEmpty());
        const Node* node = named("push button", button->TooltipText());
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->focusable);
    }
    EXPECT_GE(buttons, 20);
    for (const char* slider : {"Microphone volume", "Speaker volume"}) {
        const Node* node = named("slider", QString::fromLatin1(slider));
        ASSERT_NE(node, nullptr) << slider;
        EXPECT_TRUE(node->focusable);
    }
    const Node* number = named("text", QStringLiteral("Number to call"));
    if (!number) // the name some AT-SPI versions give an edit
        number = named("entry", QStringLiteral("Number to call"));
    ASSERT_NE(number, nullptr);
    EXPECT_TRUE(number->focusable);
    EXPECT_NE(named("label", QStringLiteral("Online")), nullptr);
    EXPECT_NE(named("label", QStringLiteral("00:00:00")), nullptr);

    // Nothing a user can act on is left without a name.
    int controls = 0, withName = 0;
    for (const Node& node : tree)
        if (node.role == u"push button" || node.role == u"slider" || node.role == u"text" ||
            node.role == u"entry") {
            ++controls;
            withName += !node.name.isEmpty();
            EXPECT_FALSE(node.name.isEmpty()) << node.role.toStdString();
        }
    std::printf("AT-SPI: %d of %d controls of the main window named\n", withName, controls);
    window.EndWindow();
}

} // namespace

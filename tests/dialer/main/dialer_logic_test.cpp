// The main window's decisions as tables of event sequences: engine events,
// buttons and timers in, status text, flags, armed timers and engine
// commands out. Headless: FakeDialer stands for the engine and the window.
#include "dialer/main/DialerLogic.h"
#include "dialer/ports/DialerTimers.h"
#include "tests/dialer/main/FakeDialer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sstream>

using dialertest::FakeDialer;

namespace {

// Trims spaces round each part and drops blank parts, so an empty step string runs nothing. The
// trimming also turns "dial " into "dial", which Step reads as dialling an empty number.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep)) {
        const auto b = part.find_first_not_of(' ');
        const auto e = part.find_last_not_of(' ');
        if (b != std::string::npos)
            parts.push_back(part.substr(b, e - b + 1));
    }
    return parts;
}

// One main window's logic over a fake, with a small step language:
// "dial N", "btn K", "evt C", "timer T", "key C" (BS for backspace),
// "answer", "reject", "close", "request TEXT".
struct Harness {
    // The order of these three members matters: logic is built from f and profile, so both must be
    // constructed before it and outlive it.
    FakeDialer f;
    CUserProfile profile;
    CDialerLogic logic{f.Parts(), profile};

    // The profile is filled in after logic has been built on it, and some tests change it later
    // still, so logic has to read the values when it uses them. They come back in the expected
    // commands: 5070 in "Init 5070", 20000 and 2 at the end of "PlaceCall 77 20000 2".
    explicit Harness(int billingMode = 1) {
        profile.localSipPort = 5070;
        profile.rtpPortLow = 20000;
        profile.codec = 2;
        profile.billingMode = billingMode;
        profile.sipProxyAddress = QStringLiteral("127.0.0.1");
    }

    // The engine started with credentials and one account; logs cleared.
    Harness& Started() {
        logic.OnLoginAccepted(QStringLiteral("alice"), QStringLiteral("secret"),
                              QStringLiteral("alice"));
        Clear();
        return *this;
    }
    // Forgets what was recorded, not the state: armed timers, the typed number, the call and its
    // record all stay. That is why timer 200, armed by Started, appears in the timer column of
    // every call case, and why an empty status afterwards means that nothing has written one
    // since.
    void Clear() {
        f.engine.clear();
        f.log.clear();
        f.labels.clear();
    }

    // The verb ends at the first space and the rest is its argument. "dial" fills the number field
    // and presses button 20, so it takes the same path as a press by the user. A misspelt verb
    // fails the test instead of being passed over.
    void Step(const std::string& step) {
        const auto space = step.find(' ');
        const std::string verb = step.substr(0, space);
        const std::string arg = space == std::string::npos ? "" : step.substr(space + 1);
        if (verb == "dial") {
            f.number = QString::fromStdString(arg);
            logic.OnSkinButton(20, 0, 0);
        } else if (verb == "btn") {
            logic.OnSkinButton(std::stoi(arg), 0, 0);
        } else if (verb == "evt") {
            logic.OnEngineEvent(std::stoi(arg));
        } else if (verb == "timer") {
            // Fires the timer at once, whether or not it is armed, and leaves the fake's set of
            // timers alone. When a timer is gone after this step, the logic has disarmed it.
            logic.OnTimer(static_cast<unsigned>(std::stoul(arg)));
        } else if (verb == "key") {
            // Enters where the number field's posted key arrives, so the text in f.number is not
            // changed by this step.
            logic.OnNumberKey(arg == "BS" ? 8 : arg[0]);
        } else if (verb == "answer") {
            logic.AnswerIncoming();
        } else if (verb == "reject") {
            logic.RejectIncoming();
        } else if (verb == "close") {
            logic.OnClose();
        } else if (verb == "request") {
            f.dialRequest = arg;
            logic.OnDialRequest();
        } else {
            ADD_FAILURE() << "unknown step " << step;
        }
    }
    void Run(const std::string& steps) {
        for (const auto& s : Split(steps, ';'))
            Step(s);
    }

    std::string Flags() const {
        return std::string("active=") + (logic.CallActive() ? "1" : "0") +
               " connected=" + (logic.Connected() ? "1" : "0") +
               " ringback=" + (logic.RingBack() ? "1" : "0");
    }
    // The tables expect ascending ids: a connected call gives "100 200" although 200 was armed
    // first, by Started.
    std::string Timers() const {
        std::string s;
        for (unsigned id : f.timers)
            s += (s.empty() ? "" : " ") + std::to_string(id);
        return s;
    }
    // The log lines for which keep() holds, "|"-separated.
    std::string Lines(const std::function<bool(const std::string&)>& keep) const {
        std::string s;
        for (const auto& l : f.log)
            if (keep(l))
                s += (s.empty() ? "" : "|") + l;
        return s;
    }
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test: "notify" finds "notify IDS_NOTIFICATION_486" but not the "notifier" line.
    std::string Starting(const std::string& prefix) const {
        return Lines([&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::string Engine() const {
        std::string s;
        for (const auto& l : f.engine)
            s += (s.empty() ? "" : "|") + l;
        return s;
    }
};

// One row is a whole call played on a fresh, started Harness. The columns show the state after the
// last step, or everything recorded since the start, so a change in any event handler may touch
// several of them.
struct CallCase {
    const char* name;
    // Modes 2 and 3 ask for the rate at both 180 and 183, mode 1 at neither; the rows show this as
    // "rate" in the sounds column.
    int billingMode;
    const char* steps;
    const char* engine; // engine commands, "|"-separated
    const char* status; // Call_STATUS text (the label key)
    const char* flags;  // active / connected / ringback
    const char* timers; // armed timer ids
    int callLogLines;
    const char* notifications; // "notify ..." lines, "|"-separated
    const char* sounds;        // ring/stopring/rate lines
};

// In the first row 180 starts the ring-back tone, 200 stops it and arms clock timer 100, and 1000
// ends the call: timer 100 goes, 201 is armed and one call-log line is written. In the second row
// the user hangs up first and 1000 follows, yet there is still one line. A 183 ends a ring-back
// that 180 began, and when it comes first, the later 180 starts none.
const CallCase kCallCases[] = {
    {"answered, remote hang-up", 1, "dial 5551234; evt 2; evt 180; evt 200; evt 1000; evt 2005",
     "PlaceCall 5551234 20000 2", "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0",
     "200 201", 1, "", "ring 195|stopring"},
    {"answered, our hang-up arms 201 once", 1,
     "dial 5551234; evt 2; evt 180; evt 200; btn 22; evt 1000; evt 2001",
     "PlaceCall 5551234 20000 2|HangUp", "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0",
     "200 201", 1, "", "ring 195|stopring"},
    {"180 then 183: ring-back on and off, two rate requests", 2, "dial 77; evt 180; evt 183",
     "PlaceCall 77 20000 2", "RING_STATUS_LABEL", "active=1 connected=0 ringback=0", "200", 0, "",
     "ring 195|rate|stopring|rate"},
    {"183 then 180: no ring-back", 3, "dial 77; evt 183; evt 180", "PlaceCall 77 20000 2",
     "RING_STATUS_LABEL", "active=1 connected=0 ringback=0", "200", 0, "", "rate|rate"},
    {"486: call log, notice", 1, "dial 77; evt 2; evt 180; evt 486", "PlaceCall 77 20000 2",
     "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0", "200", 1,
     "notify IDS_NOTIFICATION_486", "ring 195|stopring"},
    {"404 shows the 484 notice", 1, "dial 77; evt 404", "PlaceCall 77 20000 2",
     "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0", "200", 1,
     "notify IDS_NOTIFICATION_484", ""},
    {"484", 1, "dial 77; evt 484", "PlaceCall 77 20000 2", "ONLINE_STATUS_LABEL",
     "active=0 connected=0 ringback=0", "200", 1, "notify IDS_NOTIFICATION_484", ""},
    {"401: credentials refused, the call has ended", 1, "dial 77; evt 2; evt 401",
     "PlaceCall 77 20000 2", "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0", "200", 1,
     "notify IDS_NOTIFICATION_401", ""},
    {"402", 1, "dial 77; evt 402", "PlaceCall 77 20000 2", "ONLINE_STATUS_LABEL",
     "active=0 connected=0 ringback=0", "200", 1, "notify IDS_NOTIFICATION_402", ""},
    {"407: no call log, no notice", 1, "dial 77; evt 407", "PlaceCall 77 20000 2",
     "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0", "200", 0, "", ""},
    {"481", 1, "dial 77; evt 481", "PlaceCall 77 20000 2", "ONLINE_STATUS_LABEL",
     "active=0 connected=0 ringback=0", "200", 0, "", ""},
    {"cancelled before the answer: 2000 then 487", 1, "dial 77; evt 180; btn 22; evt 2000; evt 487",
     "PlaceCall 77 20000 2|HangUp", "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0", "200",
     1, "", "ring 195|stopring"},
    {"488: only the ring text, the call stays active", 1, "dial 77; evt 488",
     "PlaceCall 77 20000 2", "RING_STATUS_LABEL", "active=1 connected=0 ringback=0", "200", 0, "",
     ""},
    {"invite failed (5): general notice", 1, "dial 77; evt 5", "PlaceCall 77 20000 2",
     "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0", "200", 1,
     "notify IDS_NOTIFICATION_GENERAL", ""},
    {"REGISTER failure with no call: notice, no call-log line", 1, "evt 403", "",
     "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0", "200", 0,
     "notify IDS_NOTIFICATION_GENERAL", ""},
    {"unknown code: a failure like any other", 1, "dial 77; evt 123456", "PlaceCall 77 20000 2",
     "ONLINE_STATUS_LABEL", "active=0 connected=0 ringback=0", "200", 1,
     "notify IDS_NOTIFICATION_GENERAL", ""},
    {"failure while connected leaves the clock and connected flag", 1, "dial 77; evt 200; evt 486",
     "PlaceCall 77 20000 2", "ONLINE_STATUS_LABEL", "active=0 connected=1 ringback=0", "100 200", 1,
     "notify IDS_NOTIFICATION_486", "stopring"},
    {"idle with no call: status only", 1, "evt 2001", "", "ONLINE_STATUS_LABEL",
     "active=0 connected=0 ringback=0", "200", 0, "", ""},
    {"a second call rings back again", 1, "dial 77; evt 180; evt 200; evt 1000; dial 78; evt 180",
     "PlaceCall 77 20000 2|PlaceCall 78 20000 2", "RING_STATUS_LABEL",
     "active=1 connected=0 ringback=1", "200 201", 0, "", "ring 195|stopring|ring 195"},
    {"empty number: nothing", 1, "dial ", "", "", "active=0 connected=0 ringback=0", "200", 0, "",
     ""},
    {"hang-up with no call: nothing", 1, "btn 22", "", "", "active=0 connected=0 ringback=0", "200",
     0, "", ""},
    {"keys during a call are DTMF only", 1, "dial 77; evt 200; key 5; key #; key BS",
     "PlaceCall 77 20000 2|SendDtmf 5|SendDtmf #", "IN_CALL_STATUS_LABEL",
     "active=1 connected=1 ringback=0", "100 200", 0, "", "stopring"},
};

// Every row gets its own Harness, so no flag, timer or remembered number passes from one call to
// the next.
TEST(DialerLogic, CallSequences) {
    for (const CallCase& c : kCallCases) {
        SCOPED_TRACE(c.name);
        Harness h(c.billingMode);
        h.Started();
        h.Run(c.steps);
        EXPECT_EQ(h.Engine(), c.engine);
        EXPECT_EQ(h.f.Status().toStdString(), c.status);
        EXPECT_EQ(h.Flags(), c.flags);
        EXPECT_EQ(h.Timers(), c.timers);
        EXPECT_EQ(h.f.Count("calllog"), c.callLogLines);
        EXPECT_EQ(h.Starting("notify"), c.notifications);
        // Compares whole lines, so the column holds these three sounds in the order they came and
        // nothing else.
        EXPECT_EQ(h.Lines([](const std::string& l) {
            return l == "ring 195" || l == "stopring" || l == "rate";
        }),
                  c.sounds);
    }
}

// The support log's last word on a connected call: a hang-up, or the
// failure the engine reported first (an answered call whose ACK never came).
TEST(DialerLogic, SupportLogTellsHowAConnectedCallEnded) {
    struct Case {
        const char* name;
        const char* steps;
        int endLines; // "call ended: " lines in all
        const char* lastLine;
    };
    // In the second row 408 comes before the hang-up 1000, and the call is still reported once,
    // with 408. In the third the first call's 486 must not stick: the second call writes its own
    // line, with status 200.
    const Case cases[] = {
        {"hung up", "dial 77; evt 200; evt 1000", 1,
         "hung up after it connected, final SIP status 200"},
        {"answered, no ACK", "answer; evt 200; evt 408; evt 1000", 1, "final SIP status 408"},
        {"a failure, then the next call hung up", "dial 77; evt 486; dial 78; evt 200; evt 1000", 2,
         "hung up after it connected, final SIP status 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Started();
        // Capturing starts after Started, so only what the steps write is searched. The capture
        // has to be ended by GetCapturedStderr before the next row begins one.
        testing::internal::CaptureStderr();
        h.Run(c.steps);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string marker = "call ended: ";
        int lines = 0;
        std::string lastLine;
        for (std::size_t at = log.find(marker); at != std::string::npos;
             at = log.find(marker, at + 1)) {
            ++lines;
            // Takes the text between the 12-character marker and the end of the line. Each pass
            // overwrites lastLine, so the last ending in the log is the one compared.
            lastLine = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
        }
        EXPECT_EQ(lines, c.endLines);
        EXPECT_EQ(lastLine, c.lastLine);
    }
}

// The digits 1, 5 and 9 give 143, 147 and 151, that is 142 plus the digit. 0, # and * do not
// follow that sum and have tones of their own. Backspace and letters make no sound.
TEST(DialerLogic, KeypadTonesAndDtmf) {
    const struct {
        char key;
        const char* idle;
    } cases[] = {{'1', "tone 143"}, {'5', "tone 147"}, {'9', "tone 151"}, {'0', "tone 155"},
                 {'#', "tone 152"}, {'*', "tone 167"}, {'\b', ""},        {'a', ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.key));
        Harness h;
        h.Started();
        h.logic.OnNumberKey(c.key);
        EXPECT_EQ(h.Starting("tone"), c.idle);
        EXPECT_EQ(h.Engine(), "");
        h.f.deviceIndex = -1; // no sound device: no tone at all
        h.logic.OnNumberKey(c.key);
        // The log is not cleared between the two presses, so a tone made without a device would
        // show as a second entry, such as "tone 143|tone 143".
        EXPECT_EQ(h.Starting("tone"), c.idle);
    }
    // A keypad button while idle types into the field (whose filter posts
    // the key back for the tone); during a call it is DTMF only.
    Harness h;
    h.Started();
    h.Run("btn 5; btn 10; btn 12");
    // Button ids follow the keypad's layout, not its characters: 10 is *, 11 is 0 and 12 is #.
    EXPECT_EQ(h.f.number.toStdString(), "5*#");
    h.Run("btn 20; btn 11");
    EXPECT_EQ(h.Engine(), "PlaceCall 5*# 20000 2|SendDtmf 0");
    EXPECT_EQ(h.f.number.toStdString(), "5*#");
}

// The first prefix is taken off only where the number begins with it, then the second is put in
// front in any case. 0044123 loses 00 and becomes 01144123; 100 holds 00 but not at its start, so
// it becomes 011100.
TEST(DialerLogic, PrefixRulesKeepTheTypedNumberInTheRecord) {
    const struct {
        const char *remove, *add, *typed, *placed;
    } cases[] = {
        {"00", "011", "0044123", "01144123"},
        {"00", "011", "44123", "01144123"},
        {"00", "011", "100", "011100"},
        {"00", "", "0012", "12"},
        {"", "9", "123", "9123"},
        {"", "", "123", "123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Harness h;
        h.Started();
        h.logic.SetPrefixRules(QString::fromLatin1(c.remove), QString::fromLatin1(c.add));
        h.Run(std::string("dial ") + c.typed);
        EXPECT_EQ(h.Engine(), std::string("PlaceCall ") + c.placed + " 20000 2");
        // The record keeps what the user typed, not what was placed: 0044123, although the engine
        // was given 01144123.
        EXPECT_EQ(h.logic.Record().number.toStdString(), c.typed);
        // An outgoing call has direction 1; the incoming cases further down expect 2.
        EXPECT_EQ(h.logic.Record().direction, 1);
        EXPECT_EQ(h.logic.Record().callCounter, 1);
        EXPECT_EQ(h.logic.Record().startDate.size(), 8); // mm/dd/yy
    }
}

TEST(DialerLogic, DialShowsTheClockTextOfTheBillingMode) {
    for (int mode : {1, 2, 3}) {
        Harness h(mode);
        h.Started();
        // Started has emptied the labels, and a missing label reads as empty too. Only with an old
        // text in place does the check below show that dialling clears it.
        h.f.labels[QStringLiteral("RATE_DESC")] = QStringLiteral("old");
        h.Run("dial 12");
        EXPECT_EQ(h.f.labels[QStringLiteral("CALL_TIMER")].toStdString(),
                  mode == 1 ? "00:00:00" : "TIMER_CALCUKTE_MESS");
        EXPECT_EQ(h.f.labels[QStringLiteral("RATE_DESC")].toStdString(), "");
    }
}

// The before steps bring about the state, then the records are cleared, so the expected columns
// hold the effect of the one press. A call is active from the dialling on, which is why "dial 5"
// alone is enough to block closing and the settings.
TEST(DialerLogic, ButtonConditions) {
    const struct {
        const char* name;
        bool started;
        const char* before; // steps that set the state
        int button;
        const char* engine;
        const char* log; // log lines but labels, focus and typed keys
    } cases[] = {
        {"close when idle", true, "", 14, "", "postclose"},
        {"close during a call: nothing", true, "dial 5", 14, "", ""},
        {"settings before start: nothing", false, "", 17, "", ""},
        {"settings: voice removed, then rebuilt on cancel", true, "", 17,
         "DestroyVoice|RecreateVoice  0", "settings 0"},
        {"settings during a call: nothing", true, "dial 5", 17, "", ""},
        {"login", true, "", 18, "", "login 1|sendlogin"},
        {"dial before start: nothing", false, "", 20, "", ""},
        {"mic off", true, "", 15, "SetLevel 9 0", "trackbar TRACKBAR_MIC 0"},
        {"speaker off", true, "", 16, "SetLevel 8 0", "trackbar TRACKBAR_SP 0"},
        {"hide", true, "", 13, "", "notify IDS_NOTIFICATION_ALERADY_RUNNING|hide"},
        {"web link", true, "", 25, "", "browser  500x400 25"},
        {"about", false, "", 37, "", "about"},
        {"call log before start: nothing", false, "", 38, "", ""},
        {"call log", true, "", 38, "", "calllogwindow"},
        {"redial before start: no pop-up", false, "", 19, "", ""},
        {"redial pop-up at the number field's corner", true, "", 19, "", "popup 0,0"},
        {"unknown id", true, "", 99, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.started)
            h.Started();
        h.Run(c.before);
        h.Clear();
        h.logic.OnSkinButton(c.button, 0, 0);
        EXPECT_EQ(h.Engine(), c.engine);
        EXPECT_EQ(
            h.Lines([](const std::string& l) { return l != "focus" && l.rfind("typed", 0) != 0; }),
            c.log);
    }
}

TEST(DialerLogic, RedialPopupAndList) {
    Harness h;
    h.Started();
    h.logic.SetTestNumber(QStringLiteral("999"));
    // Plays a call that is answered and then ended. The answer is needed: a call hung up before
    // it, like 42 below, does not get into the redial list.
    auto answered = [&](const std::string& n) { h.Run("dial " + n + "; evt 200; evt 1000"); };
    for (int i = 1; i <= 11; ++i)
        answered(std::to_string(100 + i));
    // Eleven numbers, 101 to 111, are called and ten are kept, so 101 falls out. The pop-up has
    // the newest first, the list the oldest first; code that uses both must not mix up the two
    // orders.
    ASSERT_EQ(h.logic.RedialPopup().size(), 10u);
    EXPECT_EQ(h.logic.RedialPopup().front().toStdString(), "111");
    EXPECT_EQ(h.logic.RedialPopup().back().toStdString(), "102");
    ASSERT_EQ(h.logic.RedialList().size(), 10);
    EXPECT_EQ(h.logic.RedialList().front().toStdString(), "102");
    EXPECT_EQ(h.logic.RedialList().back().toStdString(), "111");
    // A number already there, and the test number, change nothing.
    const auto popup = h.logic.RedialPopup();
    const auto list = h.logic.RedialList();
    // 105 is already in the middle of both; it must not move to the newest place. Button 36 then
    // calls the test number, 999.
    answered("105");
    h.logic.OnSkinButton(36, 0, 0);
    h.Run("evt 200; evt 1000");
    EXPECT_EQ(h.logic.RedialPopup(), popup);
    EXPECT_EQ(h.logic.RedialList(), list);
    // Choosing an item fills the field and dials nothing.
    h.Clear();
    // The ids count down the pop-up from the newest: the first is 111, so one further is 110.
    h.logic.OnCommand(ID_REDIAL_FIRST + 1);
    EXPECT_EQ(h.f.number.toStdString(), "110");
    EXPECT_EQ(h.Engine(), "");
    // An answered incoming call does not put the last dialled text back.
    Harness in;
    in.Started();
    // 42 is hung up unanswered and so not remembered. The answer that follows belongs to the
    // incoming call and must not be credited to 42.
    in.Run("dial 42; btn 22; evt 3000; answer; evt 200");
    EXPECT_TRUE(in.logic.RedialPopup().empty());
}

TEST(DialerLogic, TestCallHasItsOwnRecord) {
    Harness h;
    h.Started();
    h.logic.SetTestNumber(QStringLiteral("999"));
    h.Run("dial 5551234; evt 200; evt 1000");
    h.Clear();
    h.logic.OnSkinButton(36, 0, 0);
    EXPECT_EQ(h.Engine(), "PlaceCall 999 20000 2");
    EXPECT_EQ(h.logic.Record().number.toStdString(), "999");
    // The counter runs on over both calls, while the number and the duration start afresh; nothing
    // of the 5551234 call may remain in the record.
    EXPECT_EQ(h.logic.Record().callCounter, 2);
    EXPECT_EQ(h.logic.Record().durationSeconds, 0);
    // No test number: the field is emptied and nothing else happens.
    Harness none;
    none.Started();
    none.f.number = QStringLiteral("12");
    none.logic.OnSkinButton(36, 0, 0);
    EXPECT_EQ(none.f.number.toStdString(), "");
    EXPECT_FALSE(none.logic.CallActive());
}

// Each menu has a block of ten command ids. Item n of menu 2, counted from 0, is 32813 + n, so
// item 2 is 32815. Item 10 would be 32823, the first id of menu 3, and is therefore dropped. A
// title of "-" makes a separator, which shows with id 0 but still uses up its place, 32814.
TEST(DialerLogic, SkinMenus) {
    Harness h;
    h.Started();
    h.logic.OnSkinMenuItem(2, 0, QStringLiteral("PROMO_KEY"), QStringLiteral("3"),
                           QStringLiteral("17"));
    h.logic.OnSkinMenuItem(2, 1, QStringLiteral("-"), QString(), QString());
    h.logic.OnSkinMenuItem(2, 2, QStringLiteral("DIAL_KEY"), QStringLiteral("4"), QString());
    h.logic.OnSkinMenuItem(2, 10, QStringLiteral("ELEVENTH"), QStringLiteral("8"), QString());
    h.logic.OnSkinMenuItem(4, 0, QStringLiteral("NO_SUCH_MENU"), QStringLiteral("8"), QString());
    h.logic.OnSkinButton(34, 40, 90);
    EXPECT_EQ(h.Starting("popup"), "popup 40,90 32813:PROMO_KEY 0: 32815:DIAL_KEY");
    h.Clear();
    // The type decides what a choice does: 3 opens the browser with the item's title and its last
    // argument, 17. Type 4, chosen further down as 32815, presses the dial button.
    h.logic.OnCommand(32813);
    h.logic.OnCommand(32814); // the separator
    EXPECT_EQ(h.Starting("browser"), "browser PROMO_KEY 0x0 17");
    h.f.number = QStringLiteral("77");
    h.logic.OnCommand(32815);
    EXPECT_EQ(h.Engine(), "PlaceCall 77 20000 2");
    h.logic.OnCommand(32823); // menu 3 is empty
    EXPECT_EQ(h.Engine(), "PlaceCall 77 20000 2");
}

// The four numbers are left, top, right and bottom, while the field is placed by position and
// size: 10,20,110,50 becomes 10,20 with 100 by 30. Text that is no number, like "abc", counts as
// 0. The call with 2 as its first argument places nothing.
TEST(DialerLogic, NumberFieldPlacement) {
    Harness h;
    h.logic.OnSkinPhoneNumber(1, QStringLiteral("16777215"), 10, 20, 110, 50,
                              QStringLiteral("abc"));
    h.logic.OnSkinPhoneNumber(2, QStringLiteral("1"), 0, 0, 1, 1, QStringLiteral("1"));
    // Has to be checked before Started, which clears the log.
    EXPECT_EQ(h.Starting("place"), "place 10,20,100,30 16777215 0");
    h.Started();
    h.logic.OnSkinButton(19, 0, 0);
    // The pop-up opens at the field's left edge and just at its bottom, 10,50, taken from the
    // placement above.
    EXPECT_EQ(h.Starting("popup"), "popup 10,50");
}

TEST(DialerLogic, DialRequests) {
    const struct {
        const char* name;
        bool started;
        const char* before;
        const char* text;
        const char* engine;
    } cases[] = {
        {"idle: dialled with the prefix rules", true, "", "5551234",
         "PlaceCall 0115551234 20000 2"},
        {"markup: dropped", true, "", "555<b>1</b>", ""},
        {"letters: dropped", true, "", "sip:bob@evil", ""},
        {"plus: not a typed character", true, "", "+15551234", ""},
        {"line break: dropped", true, "", "555\r\n1234", ""},
        {"bytes that are no text: dropped", true, "", "555\xff\xfe", ""},
        {"digits of another script: dropped", true, "", "\xd9\xa5\xd9\xa5", ""},
        {"blank around the number: dropped", true, "", " 5551234", ""},
        {"empty: dropped", true, "", "", ""},
        {"during a call: dropped", true, "dial 5", "5551234", ""},
        {"before the engine started: dropped", false, "", "5551234", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Takes nothing off and puts 011 in front, so the one accepted request shows that it goes
        // through the same rules as a typed number.
        h.logic.SetPrefixRules(QString(), QStringLiteral("011"));
        if (c.started)
            h.Started();
        h.Run(c.before);
        h.f.engine.clear();
        // Set directly and not through a "request" step, because Split would trim the blank in "
        // 5551234". A request with an unfit character is dropped whole; nothing is stripped from
        // it to make it fit.
        h.f.dialRequest = c.text;
        h.logic.OnDialRequest();
        EXPECT_EQ(h.Engine(), c.engine);
    }
}

// A remembered user with a PIN skips the login dialog. With xmlLogin the login is sent first and
// the engine waits; without it the engine starts at once. In the other rows OnInitDialog opens no
// dialog itself but arms the timer that will.
TEST(DialerLogic, StartUpBranches) {
    const struct {
        const char* name;
        int md;
        const char *user, *pin;
        int xmlLogin;
        const char* engine;
        const char* status;
        bool firstLoginTimer;
        bool loginSent;
    } cases[] = {
        {"remembered, provider login", 4957, "u", "p", 1, "", "", false, true},
        {"remembered, no provider: online, the engine refuses", 4957, "u", "p", 0,
         "Init 5070|Start   127.0.0.1", "ONLINE_STATUS_LABEL", false, false},
        {"other MD: login dialog", 1, "u", "p", 1, "", "", true, false},
        {"no PIN: login dialog", 4957, "u", "", 1, "", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.profile.credentialsMode = c.md;
        h.profile.userId = QString::fromLatin1(c.user);
        h.profile.pin = QString::fromLatin1(c.pin);
        h.profile.xmlLogin = c.xmlLogin;
        // A value that start-up does not use, so that finding 1 afterwards shows OnInitDialog has
        // set it.
        h.profile.billingMode = 7;
        h.logic.OnInitDialog();
        EXPECT_EQ(h.Engine(), c.engine);
        EXPECT_EQ(h.f.Status().toStdString(), c.status);
        EXPECT_EQ(h.f.IsSet(TIMER_FIRST_LOGIN), c.firstLoginTimer);
        EXPECT_EQ(h.f.Logged("sendlogin"), c.loginSent);
        EXPECT_TRUE(h.f.IsSet(TIMER_REPAINT));
        EXPECT_EQ(h.f.labels[QStringLiteral("CALL_TIMER")].toStdString(), "00:00:00");
        EXPECT_EQ(h.profile.billingMode, 1);
        EXPECT_EQ(h.profile.callLogColumns, (std::array<std::int32_t, 8>{1, 1, 1, 0, 1, 1, 0, 0}));
        EXPECT_EQ(h.profile.callLogDurationFormat, 2);
    }
}

TEST(DialerLogic, FirstLoginDialogResults) {
    const struct {
        int result;
        int xmlLogin;
        const char* engine;
        const char* log;
    } cases[] = {
        {LOGIN_RESULT_QUIT, 1, "", "login 0|postclose"},
        {1, 1, "", "login 0|sendlogin"},
        {1, 0, "Init 5070|Start   127.0.0.1",
         "login 0|tray|appicon APP_NAME|notifier|set 200 60000"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.profile.xmlLogin = c.xmlLogin;
        h.f.loginResult = c.result;
        // Armed by hand in place of OnInitDialog, and cleared from the log before the timer fires.
        // Timers stay armed after firing, as the balance timer does, so this one must be disarmed
        // or the dialog would come up again.
        h.f.Set(TIMER_FIRST_LOGIN, 50);
        h.Clear();
        h.logic.OnTimer(TIMER_FIRST_LOGIN);
        EXPECT_FALSE(h.f.IsSet(TIMER_FIRST_LOGIN));
        EXPECT_EQ(h.Engine(), c.engine);
        // Compares the complete log, so the order counts as well: the dialog first, then the tray
        // icon, its tip and the notifier, and last the balance timer, 200, set to 60000.
        EXPECT_EQ(h.Lines([](const std::string&) { return true; }), c.log);
    }
}

// A login that logs nobody in leaves no "logging in" behind: before the
// engine ever started the status is empty again, after it stays online.
TEST(DialerLogic, EndedLoginShowsWhatHolds) {
    Harness first;
    first.logic.OnEngineEvent(ENGINE_EVT_LOGGING_IN);
    EXPECT_EQ(first.f.Status().toStdString(), "LOGIN_STATUS_LABEL");
    first.logic.OnLoginEnded();
    EXPECT_EQ(first.f.Status().toStdString(), "");

    Harness again;
    again.Started();
    again.logic.OnEngineEvent(ENGINE_EVT_LOGGING_IN);
    // Started has emptied the labels and the event has written the login text, so the online text
    // found below must come from this call.
    again.logic.OnLoginEnded();
    EXPECT_EQ(again.f.Status().toStdString(), "ONLINE_STATUS_LABEL");
    EXPECT_EQ(again.Engine(), ""); // the registration stands as it was
}

TEST(DialerLogic, StartPhoneTwiceAndTunnelSettings) {
    Harness h;
    h.logic.StartPhone();
    h.logic.StartPhone();
    // A second start repeats Start but not Init, and the tray icon and the balance timer are not
    // set up again.
    EXPECT_EQ(h.Engine(), "Init 5070|Start   127.0.0.1|Start   127.0.0.1");
    EXPECT_EQ(h.f.Count("tray"), 1);
    EXPECT_EQ(h.f.Count("set 200 60000"), 1);
    EXPECT_EQ(h.f.Count("balance"), 1); // the second start, without XmlLogin

    // Two separate rules in one table. The port is handed on when vpnActivated is set and is 0
    // otherwise, whatever the relay flag says. The tunnel is on with relay flag 2, with flag 1
    // only if vpnActivated is set too, and off with 0.
    const struct {
        int relayFlag, vpnActivated, vpnPort, tunnelPort;
        bool tunnelOn;
    } cases[] = {{0, 1, 7000, 7000, false},
                 {1, 1, 7000, 7000, true},
                 {1, 0, 7000, 0, false},
                 {2, 0, 7000, 0, true},
                 {0, 0, 7000, 0, false}};
    for (const auto& c : cases) {
        Harness t;
        t.logic.SetRelayFlag(c.relayFlag);
        t.profile.relayMode = c.vpnActivated;
        t.profile.relayPort = c.vpnPort;
        const UserAgentSettings s = t.logic.EngineSettings();
        EXPECT_EQ(s.tunnelPort, c.tunnelPort);
        EXPECT_EQ(s.tunnelOn, c.tunnelOn);
    }
    // A refused Init leaves the engine not started; a later start tries again.
    Harness refused;
    refused.f.initOk = false;
    refused.logic.StartPhone();
    EXPECT_FALSE(refused.logic.EngineStarted());
    EXPECT_EQ(refused.Engine(), "Init 5070");
}

TEST(DialerLogic, CloseAndLogOff) {
    Harness h;
    h.Started();
    // During a call closing does nothing, not even saving the redial list; the user has to hang up
    // first.
    h.Run("dial 5; close");
    EXPECT_EQ(h.Lines([](const std::string& l) { return l == "end" || l == "saveredial"; }), "");
    h.Run("btn 22");
    h.Clear();
    h.Run("close");
    // With an account registered, closing only begins the log-off. The window stays with its
    // log-off status until timer 205 fires, and only then ends.
    EXPECT_EQ(h.Engine(), "UnregisterAll");
    EXPECT_EQ(h.f.Status().toStdString(), "LOGINGOFF_STATUS_LABEL");
    EXPECT_TRUE(h.f.IsSet(TIMER_LOGOFF));
    EXPECT_FALSE(h.f.Logged("end"));
    h.Run("timer 205");
    EXPECT_TRUE(h.f.Logged("end"));
    EXPECT_FALSE(h.f.IsSet(TIMER_LOGOFF));
    // Counted since the Clear above, so over the close and the time-out together.
    EXPECT_EQ(h.f.Count("saveredial"), 2);

    // A second close within the two seconds ends at once.
    Harness again;
    again.Started();
    again.Run("close; close");
    EXPECT_EQ(again.f.Count("end"), 1);
    // No accounts: the window ends at once.
    Harness plain;
    plain.Run("close");
    EXPECT_TRUE(plain.f.Logged("end"));
    EXPECT_EQ(plain.Engine(), "");
}

TEST(DialerLogic, TimersAndTray) {
    Harness h;
    h.Started();
    // Hanging up a connected call arms timer 201. When it fires it asks for the balance once,
    // disarms itself and resets the post-call flag.
    h.Run("dial 5; evt 200; btn 22; timer 201");
    EXPECT_EQ(h.f.Count("balance"), 1);
    EXPECT_FALSE(h.f.IsSet(TIMER_POST_CALL_BALANCE));
    EXPECT_FALSE(h.logic.PostCallBalance());
    // Of these, 200 asks for the balance again and stays armed for the next time, and 100 moves
    // the call clock on by one tick.
    h.Run("timer 200; timer 100; timer 207");
    EXPECT_EQ(h.f.Count("balance"), 2);
    EXPECT_TRUE(h.f.IsSet(TIMER_BALANCE));
    EXPECT_EQ(h.f.Count("tick"), 1);

    // Tray Close is ignored while a dialog runs; tray Open with the login
    // dialog up and ShowLoginOnly hides the window.
    Harness t;
    t.Started();
    t.f.settingsResult = 0;
    // The fake calls this while its dialog is open, so the tray commands reach the logic when
    // OnSkinButton has not yet returned. The same function serves both the settings and the login
    // dialog below.
    t.f.whileDialogOpen = [&] {
        t.logic.OnTrayClose();
        t.logic.OnTrayOpen();
    };
    t.logic.OnSkinButton(17, 0, 0);
    EXPECT_FALSE(t.f.Logged("end"));
    EXPECT_TRUE(t.f.Logged("show"));
    t.Clear();
    t.profile.showLoginOnly = 1;
    t.f.loginResult = 0;
    t.logic.OnSkinButton(18, 0, 0);
    EXPECT_EQ(t.Lines([](const std::string& l) { return l == "hide" || l == "show"; }),
              "hide|hide|show"); // hidden for the dialog, tray Open hides, shown after
}

TEST(DialerLogic, VoiceMailTips) {
    Harness h;
    // Logs in directly and not through Started, because the tip must carry a list of two accounts.
    // Event 2003 gives the notice and the mail icon; 2004 brings back the usual icon with
    // "111,222" in its tip.
    h.logic.OnLoginAccepted(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("111,222"));
    h.Clear();
    h.Run("evt 2003; evt 2004");
    EXPECT_EQ(h.Lines([](const std::string& l) {
        return l.rfind("mailicon", 0) == 0 || l.rfind("appicon", 0) == 0 ||
               l.rfind("notify", 0) == 0;
    }),
              "notify IDS_NOTIFICATION_MAIL|mailicon APP_NAME - You have a new Voice Mail|"
              "appicon APP_NAME-111,222");
}

TEST(DialerLogic, SocketFailureAndError) {
    for (int result : {1, 2}) {
        Harness h;
        // Result 1 starts the engine anew with Init and Start; result 2 only puts the voice side
        // back. In both cases it was taken down before the settings opened, here with argument 3
        // where button 17 gives 0.
        h.f.settingsResult = result;
        h.logic.OnEngineSocketFailed();
        EXPECT_TRUE(h.f.Logged("settings 3"));
        EXPECT_EQ(h.Engine(), result == 1 ? "DestroyVoice|Init 5070|Start   127.0.0.1"
                                          : "DestroyVoice|RecreateVoice  0");
        EXPECT_FALSE(h.f.Logged("setdevice 0"));
    }
    Harness h;
    h.logic.OnEngineSocketError(EADDRINUSE);
    h.logic.OnEngineSocketError(0); // no text: no box
    EXPECT_EQ(h.Starting("box"), "box IDS_SOCK_WSAEADDRINUSE_ERR / APP_NAME [IDS_SOCK_WSAEADDRINUSE_ERR]");
}

// The inside steps run while event 3000 is still being handled, because the dialog is open within
// it; the after steps run once that has returned. Moving a step from one to the other tests a
// different state.
struct IncomingCase {
    const char* name;
    const char* inside; // steps while the dialog runs
    const char* after;  // steps after it ended
    const char* engine;
    const char* log; // ring, dialog and stop lines
    bool active;
    // Answering does not disarm the ring time-out: in the first row it is still armed when the
    // call is over. In the last row it fires during the call, disarms itself and leaves the call
    // active.
    bool ringTimer;
    int callLogLines;
};

// In the row with a second call, Reject goes to the newcomer: the caller's details are fetched
// once and the first call's ring is not stopped. A caller who gives up leaves a call-log line,
// while a rejection by the subscriber or by the time-out leaves none.
const IncomingCase kIncomingCases[] = {
    {"answered, then ended by the caller", "answer", "evt 200; evt 1000; evt 2005",
     "GetCallerInfo|Answer", "ring 195|incoming 5550001 Bob 5559999|stoploop|stopring", false, true,
     1},
    {"rejected by the subscriber", "reject", "", "GetCallerInfo|Reject",
     "ring 195|incoming 5550001 Bob 5559999|stoploop|stopring|closeincoming", false, false, 0},
    {"the caller cancels: dialog closed, inbound line", "evt 2002", "evt 2005",
     "GetCallerInfo|Reject",
     "ring 195|incoming 5550001 Bob 5559999|stoploop|stopring|closeincoming", false, false, 1},
    {"35 s without an answer", "timer 202", "", "GetCallerInfo|Reject",
     "ring 195|incoming 5550001 Bob 5559999|stoploop|stopring|closeincoming", false, false, 0},
    {"a second call while the dialog runs is rejected, no second dialog", "evt 3000", "",
     "GetCallerInfo|Reject", "ring 195|incoming 5550001 Bob 5559999", false, true, 0},
    {"the ring time-out after the answer only kills itself", "answer", "evt 200; timer 202",
     "GetCallerInfo|Answer", "ring 195|incoming 5550001 Bob 5559999|stoploop|stopring", true, false,
     0},
};

TEST(DialerLogic, IncomingCalls) {
    for (const IncomingCase& c : kIncomingCases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Started();
        h.f.whileIncomingOpen = [&] { h.Run(c.inside); };
        h.Run("evt 3000");
        // Taken away again so that the after steps cannot run the inside steps a second time.
        h.f.whileIncomingOpen = nullptr;
        h.Run(c.after);
        EXPECT_EQ(h.Engine(), c.engine);
        EXPECT_EQ(h.Lines([](const std::string& l) {
            return l.rfind("ring", 0) == 0 || l.rfind("incoming", 0) == 0 || l == "stoploop" ||
                   l == "stopring" || l == "closeincoming";
        }),
                  c.log);
        EXPECT_EQ(h.logic.CallActive(), c.active);
        EXPECT_EQ(h.f.IsSet(TIMER_RING_TIMEOUT), c.ringTimer);
        EXPECT_EQ(h.f.Count("calllog"), c.callLogLines);
        EXPECT_EQ(h.logic.Record().direction, 2);
        // The record holds the last value of the "incoming" line, not the 5550001 at its front.
        EXPECT_EQ(h.logic.Record().number.toStdString(), "5559999");
    }
}

TEST(DialerLogic, IncomingRingChoiceAndBusyDialogs) {
    QTemporaryDir dir;
    const QString ring = dir.filePath(QStringLiteral("ring.wav"));
    QFile file(ring);
    // An empty file will do, as the choice of ring depends on whether the file exists.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        int device, rt;
        bool fileExists;
        const char* ring;
    } cases[] = {{0, 0, true, "wavloop"},
                 {0, 1, true, "ring 195"},
                 {0, -1, true, "ring 195"},
                 {0, 0, false, "ring 195"},
                 {-1, 0, true, ""}};
    for (const auto& c : cases) {
        Harness h;
        h.Started();
        h.f.deviceIndex = c.device;
        h.profile.ringIndex = c.rt;
        // The list has a single entry, so index 1 lies behind it and -1 before it. Both fall back
        // to the built-in ring 195, as does index 0 when its file is missing.
        h.profile.ringFiles = {c.fileExists ? ring : dir.filePath(QStringLiteral("none.wav"))};
        h.Run("evt 3000");
        EXPECT_EQ(h.Lines([](const std::string& l) {
                       // Only as much of the lines is compared as the expected text is long, so
                       // what follows "wavloop" need not be spelled out.
                       return l.rfind("wavloop", 0) == 0 || l.rfind("ring ", 0) == 0;
                   }).substr(0, std::string(c.ring).size()),
                  c.ring);
        EXPECT_TRUE(h.f.Logged("incoming 5550001 Bob 5559999"));
    }
    // While the settings or login dialog runs, an incoming call is rejected
    // at once: no ring, no dialog, no record.
    for (int button : {17, 18}) {
        Harness h;
        h.Started();
        h.f.whileDialogOpen = [&] { h.Run("evt 3000"); };
        h.logic.OnSkinButton(button, 0, 0);
        // Searched for rather than compared whole, because the settings button adds its own voice
        // commands round the Reject.
        EXPECT_NE(h.Engine().find("Reject"), std::string::npos);
        EXPECT_EQ(h.Engine().find("GetCallerInfo"), std::string::npos);
        EXPECT_EQ(h.logic.Record().callCounter, 0);
    }
}

} // namespace

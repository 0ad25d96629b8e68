// Fakes for CDialerLogic: one object stands for the engine, the window, the
// timer table, the clock and every seam. Engine commands go to `engine`,
// everything else the logic does to `log`; a label's text is its key.
#pragma once

#include "dialer/main/DialerLogic.h"
#include "shell/UserProfile.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace dialertest {

// Parts() hands the logic the same object for each of its interfaces, so all its calls meet here
// and share one state. A test sets the fields that serve as answers, drives the logic, then reads
// the recorded lines, labels and timers. The engine list and the log list each keep their own
// order, but the order of an engine command relative to a log line is not recorded. Nothing
// happens by itself: the clock stands still, set timers do not fire, and a dialog lasts as long as
// its hook runs.
class FakeDialer : public IDialerEngine,
                   public IDialerWindow,
                   public ITimerTable,
                   public IClock,
                   public ISettingsWindow,
                   public ILoginWindow,
                   public IProvisioning,
                   public ICallMeter,
                   public ISoundPlayer,
                   public IWebControl,
                   public ITrayIcon,
                   public INotifier,
                   public IWebPopups,
                   public ICallLogWindow {
  public:
    // One line per command, the method name and then its arguments separated by spaces, such as
    // "PlaceCall 5551234 8000 3". Tests match the exact text, so changing a format here breaks
    // their expectations.
    std::vector<std::string> engine;
    std::vector<std::string> log;
    // The last text written under a name wins. A name that was not set has no entry, which differs
    // from a label set to empty text.
    std::map<QString, QString> labels; // label texts shown, by name
    // Ids set and not yet killed. A test that wants a timer to expire has to call the logic
    // itself.
    std::set<unsigned> timers;
    // The content of the number field, shared by NumberText, SetNumberText and
    // TypeIntoNumberField. A test may also fill it directly, as if the user had typed.
    QString number;
    bool initOk = true;
    int deviceIndex = 0;
    // Read after whileDialogOpen has returned, so the hook can still change the result of the
    // dialog it runs in. The same holds for loginResult.
    int settingsResult = 2;
    int loginResult = 1;
    // A fixed start keeps times reproducible. A test moves the clock by assigning a later value,
    // for example now += 60 for one minute.
    std::time_t now = 1700000000;
    CallerInfo caller{std::string("5550001"), std::string("Bob"), std::string("cid"),
                      std::string("5559999")};
    // Handed out unchanged on each request and not cleared by reading, so a test that wants a
    // request seen once must empty it.
    std::string dialRequest;
    // Runs inside the incoming-call dialog's "modal loop".
    std::function<void()> whileIncomingOpen;
    // True just while RunIncomingDialog is on the stack. PostCloseIncoming depends on it.
    bool incomingOpen = false;
    // Runs inside the settings and login dialogs' "modal loops".
    std::function<void()> whileDialogOpen;

    // The parts hold plain pointers to this object, so it must outlive the logic built from them
    // and must not be moved meanwhile.
    DialerParts Parts() {
        DialerParts p;
        p.engine = this;
        p.window = this;
        p.timers = this;
        p.clock = this;
        p.settings = this;
        p.login = this;
        p.provisioning = this;
        p.meter = this;
        p.sound = this;
        p.web = this;
        p.tray = this;
        p.notifier = this;
        p.popups = this;
        p.callLog = this;
        return p;
    }
    // Gives a null QString when no status was ever set, which compares equal to an empty one. Use
    // labels directly to tell the two apart.
    QString Status() const {
        auto it = labels.find(QStringLiteral("Call_STATUS"));
        return it == labels.end() ? QString() : it->second;
    }
    // Matches whole lines, not fragments: "set 3" does not find "set 3 1000".
    bool Logged(const std::string& line) const {
        for (const auto& l : log)
            if (l == line)
                return true;
        return false;
    }
    int Count(const std::string& line) const {
        int n = 0;
        // The comparison adds 1 for an equal line and 0 otherwise.
        for (const auto& l : log)
            n += l == line;
        return n;
    }

    // IDialerEngine
    bool Init(int port) override {
        engine.push_back("Init " + std::to_string(port));
        return initOk;
    }
    int Start(const std::string& user, const std::string& pin,
              const UserAgentSettings& s) override {
        engine.push_back("Start " + user + " " + pin + " " + s.proxyHost);
        // The command line shows just the proxy host. The full settings are kept here for tests
        // that check other fields, and the next Start overwrites them.
        lastSettings = s;
        // An empty user gives the non-zero result 2, which lets a test reach the failure path
        // without another switch. The PIN has no influence.
        return user.empty() ? 2 : 0;
    }
    int PlaceCall(const std::string& n, int rtp, int codec) override {
        engine.push_back("PlaceCall " + n + " " + std::to_string(rtp) + " " +
                         std::to_string(codec));
        return 0;
    }
    void SendDtmf(const std::string& key) override { engine.push_back("SendDtmf " + key); }
    void HangUp() override { engine.push_back("HangUp"); }
    void Register(const std::string& a) override { engine.push_back("Register " + a); }
    void SetLevel(int kind, int level) override {
        engine.push_back("SetLevel " + std::to_string(kind) + " " + std::to_string(level));
    }
    void Answer() override { engine.push_back("Answer"); }
    void Reject() override { engine.push_back("Reject"); }
    void UnregisterAll() override { engine.push_back("UnregisterAll"); }
    // Recorded although it is a query, so tests can see when the logic asks for the caller.
    // GetDialRequestText, in contrast, leaves no line.
    CallerInfo GetCallerInfo() override {
        engine.push_back("GetCallerInfo");
        return caller;
    }
    void DestroyVoice() override { engine.push_back("DestroyVoice"); }
    int RecreateVoice(const std::string& name, int index) override {
        engine.push_back("RecreateVoice " + name + " " + std::to_string(index));
        return 0;
    }
    std::string GetDialRequestText() override { return dialRequest; }
    UserAgentSettings lastSettings;

    // IDialerWindow
    QString GetLabel(const QString& key) const override { return key; }
    // Goes to labels and not to log, so tests check the text that finally stands there, not how
    // often it was written.
    void SetLabelText(const QString& name, const QString& text) override { labels[name] = text; }
    void SetTrackbarPos(const QString& name, int pos) override {
        log.push_back("trackbar " + name.toStdString() + " " + std::to_string(pos));
    }
    void SetTitle(const QString& title) override { log.push_back("title " + title.toStdString()); }
    QString NumberText() const override { return number; }
    void SetNumberText(const QString& text) override { number = text; }
    void TypeIntoNumberField(QChar ch) override {
        // As the dial filter does with no call: insert, then post the key.
        number += ch;
        // The cast keeps one byte, enough for dial characters such as '5' or '#'. The number field
        // itself receives the full QChar.
        log.push_back(std::string("typed ") + static_cast<char>(ch.unicode()));
    }
    void RepaintNumberField() override {}
    void FocusNumberField() override { log.push_back("focus"); }
    void PlaceNumberField(int l, int t, int w, int h, std::uint32_t back,
                          std::uint32_t text) override {
        // The colours are written as decimal numbers: a back value of 0xFF appears as 255.
        log.push_back("place " + std::to_string(l) + "," + std::to_string(t) + "," +
                      std::to_string(w) + "," + std::to_string(h) + " " + std::to_string(back) +
                      " " + std::to_string(text));
    }
    void ShowPopup(const std::vector<PopupEntry>& entries, int x, int y) override {
        // The entries follow the position as command:text in their given order, for example "popup
        // 10,20 1:Open 2:Exit".
        std::string line = "popup " + std::to_string(x) + "," + std::to_string(y);
        for (const auto& e : entries)
            line += " " + std::to_string(e.command) + ":" + e.text.toStdString();
        log.push_back(line);
    }
    void EndWindow() override { log.push_back("end"); }
    void PostClose() override { log.push_back("postclose"); }
    void HideWindow() override { log.push_back("hide"); }
    void ShowWindow() override { log.push_back("show"); }
    void ShowAbout() override { log.push_back("about"); }
    void ShowErrorBox(const QString& text, const QString& caption, const char* logAs) override {
        // logAs is appended to a std::string, so it must not be null.
        log.push_back("box " + text.toStdString() + " / " + caption.toStdString() + " [" + logAs +
                      "]");
    }
    void RunIncomingDialog(const QString& n, const QString& name, const QString& called) override {
        log.push_back("incoming " + n.toStdString() + " " + name.toStdString() + " " +
                      called.toStdString());
        // The flag is raised before the hook and dropped after it, so what the hook triggers sees
        // an open dialog. With no hook the dialog opens and closes at once.
        incomingOpen = true;
        if (whileIncomingOpen)
            whileIncomingOpen();
        incomingOpen = false;
    }
    void PostCloseIncoming() override {
        // A close request with no dialog open leaves no line, so "closeincoming" proves that it
        // came while the dialog was up. It does not end the dialog; that happens when the hook
        // returns.
        if (incomingOpen)
            log.push_back("closeincoming");
    }

    // ITimerTable
    void Set(unsigned id, int ms) override {
        // Setting an id that is already set keeps one entry but logs another line, so restarts and
        // their intervals can be counted in log.
        timers.insert(id);
        log.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    }
    // Leaves no log line; check it with IsSet. Killing an id that is not set does nothing.
    void Kill(unsigned id) override { timers.erase(id); }
    bool IsSet(unsigned id) const override { return timers.count(id) != 0; }

    // IClock
    std::time_t Now() const override { return now; }

    // Seams
    void LoadSettings(CUserProfile&) override { log.push_back("loadsettings"); }
    int RunSettings(CUserProfile&, int page) override {
        log.push_back("settings " + std::to_string(page));
        // The hook runs inside the call, as events do in a modal loop, so it can call back into
        // the logic before the result is known. RunLogin uses the same hook.
        if (whileDialogOpen)
            whileDialogOpen();
        return settingsResult;
    }
    int RunLogin(CUserProfile&, int mode) override {
        log.push_back("login " + std::to_string(mode));
        if (whileDialogOpen)
            whileDialogOpen();
        return loginResult;
    }
    void SendLogin() override { log.push_back("sendlogin"); }
    void RequestBalance() override { log.push_back("balance"); }
    void RequestRate() override { log.push_back("rate"); }
    void WriteCallLog() override { log.push_back("calllog"); }
    void SaveRedialFile() override { log.push_back("saveredial"); }
    void OnCallTimerTick() override { log.push_back("tick"); }
    int DeviceIndex() const override { return deviceIndex; }
    // Does not change deviceIndex, so DeviceIndex keeps returning what the test chose.
    void SetDevice(int index) override { log.push_back("setdevice " + std::to_string(index)); }
    void PlayTone(int r) override { log.push_back("tone " + std::to_string(r)); }
    void PlayRingtone(int r) override { log.push_back("ring " + std::to_string(r)); }
    void StopRingtone() override { log.push_back("stopring"); }
    void PlayWavFileLoop(const QString& path, int dev) override {
        log.push_back("wavloop " + path.toStdString() + " " + std::to_string(dev));
    }
    void StopPlayLoop() override { log.push_back("stoploop"); }
    void SetupTray() override { log.push_back("tray"); }
    void SetupNotifier() override { log.push_back("notifier"); }
    void SetIcon(bool mail, const QString& tip) override {
        log.push_back(std::string(mail ? "mailicon " : "appicon ") + tip.toStdString());
    }
    void Show(const QString& text) override { log.push_back("notify " + text.toStdString()); }
    void ShowBrowserPopup(const QString& title, int w, int h, int urlId) override {
        log.push_back("browser " + title.toStdString() + " " + std::to_string(w) + "x" +
                      std::to_string(h) + " " + std::to_string(urlId));
    }
    void RunCallLog(CUserProfile&) override { log.push_back("calllogwindow"); }
};

} // namespace dialertest

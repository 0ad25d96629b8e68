// From OK in the login dialog to every account registered, against the
// local provider (tools/provider-stub over HTTP on loopback) and a local
// registrar (bench/login_registrar.py), with the real downloader, login
// reply handling and phone engine (silent voice). Prints the median and
// range of each part over several rounds: HTTP round trip (request sent to
// reply message), reply handling (to the engine start), engine start
// (Init and Start), REGISTER exchange (Register to the last 200 OK).
#include "bench/BenchGoal.h"
#include "dialer/provisioning/FileDownloader.h"
#include "dialer/provisioning/LoginReply.h"
#include "dialer/provisioning/ProvisioningClient.h"
#include "dialer/provisioning/ProvisioningRequests.h"
#include "engine/PhoneEngine.h"
#include "engine/voice/EngineVoice.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/SilentVoice.h"
#include "tests/common/TetheredChild.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// An odd count, so that the middle of the sorted samples is a true median: index 4 of nine.
constexpr int kRounds = 9;
// Must match the number of names in "dids" in the subscriber table below, because main waits for
// one line from the registrar per account.
constexpr int kAccounts = 3;

// A child process whose stdout lines the benchmark reads.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
    explicit Child(const std::vector<std::string>& argv) {
        int p[2];
        // O_CLOEXEC keeps a child spawned later from inheriting the read end of an earlier child's
        // pipe. The parent closes its write end after the spawn, so that a child's exit shows up
        // as end of file.
        if (::pipe2(p, O_CLOEXEC) != 0)
            std::abort();
        // A benchmark stopped half-way leaves no proxy or provider behind.
        pid = hbtest::SpawnTethered(argv, {.output = p[1]});
        ::close(p[1]);
        // A failed spawn must not reach the destructor: kill with pid -1 would signal every
        // process the user may signal.
        if (pid < 0)
            std::abort();
        out = ::fdopen(p[0], "r");
    }
    // Blocks until the child prints a line. End of file gives an empty string, which the callers'
    // sscanf fails to match, so a dead child is noticed there.
    std::string Line() {
        char buf[256];
        return std::fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
    }
    // SIGKILL needs no cooperation from the child, and waitpid then reaps it so that no zombie
    // stays behind.
    ~Child() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::fclose(out);
    }
};

// Receives both the downloader's reply message and the engine's events. The arrival time is taken
// at the post itself, so the delay until main wakes up counts as reply handling and not as HTTP.
struct Waiter final : platform::IMessageTarget {
    std::mutex m;
    std::condition_variable cv;
    bool loginReply = false;
    std::intptr_t status = 0;
    Clock::time_point at;
    void PostMessage(unsigned message, std::uintptr_t, std::intptr_t lparam) override {
        if (message != WM_LOGIN_REPLY)
            return; // the engine's events
        std::lock_guard lock(m);
        loginReply = true;
        status = lparam;
        at = Clock::now();
        cv.notify_all();
    }
};

// Milliseconds. The four parts need not add up to the total: the time between the end of the
// engine start and the call to Register is in the total alone.
struct Round {
    double http, reply, start, reg, total;
};

// The main window's side, reduced to what the login road does.
struct Host final : ILoginReplyHost, IProvisioningWindow {
    // Borrowed, like events; main sets both before the login is sent.
    CPhoneEngine* engine = nullptr;
    Waiter* events = nullptr;
    int proxyPort = 0;
    ReplyCredentials creds;
    Clock::time_point startBegin, startEnd, registerAt;

    QString GetLabel(const QString& key) const override { return key; }
    void SetLabelText(const QString&, const QString&) override {}
    // Goes to stderr, so that an error box raised during the login can be seen without a window.
    void ShowBox(const QString& text, bool, const std::string&) override {
        std::fprintf(stderr, "box: %s\n", text.toUtf8().constData());
    }
    void ShowMainWindow() override {}
    void HideMainWindow() override {}
    void SetCallActive(bool) override {}
    void LoginEnded() override {}
    void SetLoginOpen(bool) override {}
    int RunLoginDialog() override { return LOGIN_RESULT_QUIT; }
    void PostClose() override {}
    void SendLogin() override {}
    void ClearNumber() override {}
    int ReadUpgradeOffer(QStringView) override { return UPGRADE_CONTINUE; }
    void ClearContentQueue() override {}
    // Kept for StartPhone, which logs the engine in with these and so needs them set first.
    void SetReplyCredentials(const ReplyCredentials& c) override { creds = c; }
    void ApplyReplySettings(const LoginReplySettings&) override {}
    void SaveShowLoginOnly() override {}
    // The clock covers both Init and Start. The engine's events go to the same Waiter as the login
    // reply, which drops them.
    void StartPhone() override {
        startBegin = Clock::now();
        UserAgentSettings s;
        s.proxyHost = "127.0.0.1";
        s.proxyPort = proxyPort;
        s.localAddress = "127.0.0.1";
        engine->Init(events, 0);
        engine->Start(creds.userId.toStdString(), creds.pin.toStdString(), s);
        startEnd = Clock::now();
    }
    void LoadRedialFile() override {}
    void LoadRingtoneList() override {}
    // Stamped before the call, so the engine's own work on sending the requests is part of the
    // exchange.
    void Register(const std::string& accounts) override {
        registerAt = Clock::now();
        engine->Register(accounts);
    }
    void ShowPromotion(const Promotion&) override {}
    void ReadBalanceFields(QStringView) override {}
    void PostEngineEvent(int) override {}
    void OpenSettings() override {}

    void CloseBrowserPopups() override {}
    bool EngineStarted() const override { return false; }
    void SaveRedialFile() override {}
    void ShowLoginErrorBox() override {}
    void PostShowLogin() override {}
    bool CallActive() const override { return false; }
    bool AnsweredIncoming() const override { return false; }
    long CallCounter() const override { return 0; }
    QString CallNumber() const override { return {}; }
    ReplyCredentials CurrentReplyCredentials() const override { return creds; }
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Prints the figure; its median.
double Print(const char* name, std::vector<double> v) {
    // Sorts the by-value copy. The list must not be empty, since front, back and the middle
    // element are read from it.
    std::sort(v.begin(), v.end());
    std::printf("  %-18s median %7.2f ms   range %7.2f - %7.2f ms\n", name, v[v.size() / 2],
                v.front(), v.back());
    return v[v.size() / 2];
}

} // namespace

int main() {
    // Declared before the children, so it is destroyed after them and the stub is gone before its
    // folder is removed.
    QTemporaryDir dir;
    const std::string root = HB_SOURCE_DIR;
    {
        // The inner scope closes the stream, so the table is completely written before the stub is
        // started on it.
        std::ofstream table(dir.filePath(QStringLiteral("subscribers.json")).toStdString());
        table << R"([{"user": "demo", "pin": "1234", "sip_user": "alice", "sip_pin": "secret",
                      "dids": "alice,bob,carol", "dialer_settings": "1;1;0;0;0;1;1;1;0;1;1;0;0;1;2;0"}])";
    }
    Child stub({"python3", root + "/tools/provider-stub/provider_stub.py", "--subscribers",
                dir.filePath(QStringLiteral("subscribers.json")).toStdString()});
    // Stays 0 when the line does not have the expected form, which the check below takes as a
    // failed start.
    int httpPort = 0;
    std::sscanf(stub.Line().c_str(), "http %d", &httpPort);
    Child registrar({"python3", root + "/bench/login_registrar.py"});
    int sipPort = 0;
    std::sscanf(registrar.Line().c_str(), "port %d", &sipPort);
    if (!httpPort || !sipPort) {
        std::fprintf(stderr, "the provider stub or the registrar did not start\n");
        return 1;
    }

    std::vector<Round> rounds;
    const CStringScrambler scrambler;
    // Ten passes for nine kept rounds, with a new engine, downloader and client in each. Locals
    // are destroyed in reverse order, so events outlives the engine and downloader that post to
    // it.
    for (int r = 0; r < kRounds + 1; ++r) {
        Waiter events;
        PhoneEngineParts parts;
        parts.voiceFactory = [] { return std::make_unique<SilentVoice>(); };
        parts.dialRequestSocket = ""; // nor the user's dial-request socket
        CPhoneEngine engine(parts);
        Host host;
        host.engine = &engine;
        host.events = &events;
        host.proxyPort = sipPort;
        CUserProfile profile;
        profile.userId = QStringLiteral("demo");
        profile.pin = QStringLiteral("1234");
        profile.audioDeviceName = QStringLiteral("none");
        // The deleter does nothing because events lives on the stack; a default one would delete
        // it.
        auto target = std::shared_ptr<platform::IMessageTarget>(&events, [](auto*) {});
        CFileDownloader downloader(target);
        ProvisioningConfig config;
        config.xmlUrl = config.balanceUrl = config.rateUrl =
            QStringLiteral("http://127.0.0.1:%1/provision.aspx").arg(httpPort);
        CProvisioningClient client(host, downloader, profile, scrambler, config, dir.path());
        CLoginReply reply(host, profile, scrambler, client.ReplyFile(kLoginReplyFile));

        const Clock::time_point ok = Clock::now(); // OK in the login dialog
        client.SendLogin();
        {
            std::unique_lock lock(events.m);
            // The predicate is checked before sleeping, so a reply that came before the wait is
            // not missed, and spurious wake-ups are ignored.
            events.cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.loginReply; });
        }
        if (!events.loginReply || events.status != DOWNLOAD_OK) {
            std::fprintf(stderr, "no login reply\n");
            return 1;
        }
        // Leads to the host's StartPhone and Register, which stamp the times used below.
        reply.OnLoginReply(static_cast<int>(events.status));
        long long last = 0;
        for (int a = 0; a < kAccounts; ++a) {
            long long ns = 0;
            // Each line carries a time in nanoseconds: "200 5000" gives 5000.
            if (std::sscanf(registrar.Line().c_str(), "200 %lld", &ns) != 1) {
                std::fprintf(stderr, "registration failed\n");
                return 1;
            }
            // The accounts may finish in any order; the latest one ends the round.
            last = std::max(last, ns);
        }
        // Compares a time from another process with Clock::now, which holds only if both read the
        // same clock. On Linux steady_clock is the system-wide monotonic clock, counted from a
        // common start.
        const Clock::time_point registered{std::chrono::nanoseconds(last)};
        if (r == 0)
            continue; // warm-up
        // In the order of Round's fields. With OK at 0, the reply at 12, engine start from 15 to
        // 20, Register at 21 and the last 200 at 30 ms, this gives 12, 3, 5, 9 and 30.
        rounds.push_back({Ms(events.at - ok), Ms(host.startBegin - events.at),
                          Ms(host.startEnd - host.startBegin), Ms(registered - host.registerAt),
                          Ms(registered - ok)});
    }
    // Takes a pointer to member, so one lambda gathers any of the figures across the rounds.
    auto column = [&](double Round::*field) {
        std::vector<double> v;
        for (const Round& r : rounds)
            v.push_back(r.*field);
        return v;
    };
    std::printf("Login to %d accounts registered, %d rounds\n", kAccounts, kRounds);
    Print("HTTP round trip", column(&Round::http));
    Print("reply handling", column(&Round::reply));
    Print("engine start", column(&Round::start));
    Print("REGISTER exchange", column(&Round::reg));
    // Print runs while the arguments are evaluated, so the total's line comes out before the goal
    // line. A median of exactly 150 ms counts as missed, and a missed goal does not change the
    // exit code.
    bench::ReportGoal("login_to_registered login to every account registered, median",
                      Print("total", column(&Round::total)), bench::Goal::Below, 150, " ms");
    return 0;
}

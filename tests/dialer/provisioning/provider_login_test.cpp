// The login road without widgets: the request built and sent through the
// real downloader to the local provider over HTTP and HTTPS, the reply
// handled step by step, and what the window would do recorded.
#include "dialer/provisioning/FileDownloader.h"
#include "dialer/provisioning/LoginReply.h"
#include "dialer/provisioning/ProvisioningClient.h"
#include "dialer/provisioning/ProvisioningRequests.h"
#include "dialer/provisioning/TransactionReply.h"
#include "engine/EngineMessages.h"
#include "shell/ReplyFile.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/LoopbackHttpServer.h"
#include "tests/dialer/ProviderStub.h"
#include "tests/dialer/RecordingTarget.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace std::chrono_literals;

namespace {

// Records what the login reply does to the window, one line per call.
struct RecordingHost final : ILoginReplyHost, IProvisioningWindow {
    std::vector<std::string> log;
    ReplyCredentials credentials;
    void Log(std::string line) { log.push_back(std::move(line)); }

    // Returns the key itself, so the expected lines can name IDSLOGIN_ERROR instead of a label's
    // text.
    QString GetLabel(const QString& key) const override { return key; }
    void SetLabelText(const QString& name, const QString& text) override {
        Log("label " + name.toStdString() + "=" + text.toStdString());
    }
    void ShowBox(const QString& text, bool errorIcon, const std::string& logAs) override {
        // The brackets hold what the box gives for logging. It differs from the text when the
        // provider supplied the words, as in "box Account blocked [provider error id 3]".
        Log((errorIcon ? "error box " : "box ") + text.toStdString() + " [" + logAs + "]");
    }
    void ShowMainWindow() override {}
    void HideMainWindow() override {}
    void SetCallActive(bool) override {}
    void SetLoginOpen(bool) override {}
    // Answers at once that the user quit, which is why "close" follows "login dialog" in the
    // expected lists.
    int RunLoginDialog() override {
        Log("login dialog");
        return LOGIN_RESULT_QUIT;
    }
    void PostClose() override { Log("close"); }
    void SendLogin() override { Log("send login"); }
    void ClearNumber() override {}
    // Lets the handler go on with the login. No line is recorded, so the expected lists do not
    // show this call.
    int ReadUpgradeOffer(QStringView) override { return UPGRADE_CONTINUE; }
    void ClearContentQueue() override {}
    void SetReplyCredentials(const ReplyCredentials& c) override {
        credentials = c;
        Log("credentials " + c.userId.toStdString() + "/" + c.pin.toStdString());
    }
    void ApplyReplySettings(const LoginReplySettings& s) override {
        Log("test number " + s.testNumber.toStdString());
    }
    void SaveShowLoginOnly() override {}
    void StartPhone() override { Log("start phone"); }
    void LoadRedialFile() override {}
    void LoadRingtoneList() override { Log("ring list"); }
    void Register(const std::string& accounts) override { Log("register " + accounts); }
    void ShowPromotion(const Promotion&) override {}
    void ReadBalanceFields(QStringView) override {}
    void PostEngineEvent(int code) override { Log("event " + std::to_string(code)); }
    void LoginEnded() override { Log("login ended"); }
    void OpenSettings() override {}

    void CloseBrowserPopups() override {}
    bool EngineStarted() const override { return false; }
    void SaveRedialFile() override {}
    void ShowLoginErrorBox() override { Log("no endpoint box"); }
    void PostShowLogin() override { Log("show login"); }
    // Tests set these two directly to steer whether the client sends a balance request.
    bool callActive = false;
    bool answeredIncoming = false;
    bool CallActive() const override { return callActive; }
    bool AnsweredIncoming() const override { return answeredIncoming; }
    long CallCounter() const override { return 3; }
    QString CallNumber() const override { return QStringLiteral("600"); }
    ReplyCredentials CurrentReplyCredentials() const override { return credentials; }
};

// The provider stub reads these subscribers from the file the fixture writes. Only demo has no
// fault; each of the others names one way to spoil the reply, so the user id alone picks the case.
// The login PIN 1234 differs from the SIP PIN "secret" in the reply, so a log that leaks one can
// be told from a log that leaks the other.
const char* kSubscribers = R"([
 {"user": "demo", "pin": "1234", "sip_user": "alice", "sip_pin": "secret", "dids": "alice",
  "test_number": "600", "balance": "12.50", "name": "Demo",
  "content": {"tone-7": "tone7.wav", "tone-8": "tone8.wav"}},
 {"user": "err7", "pin": "1", "sip_user": "a", "sip_pin": "b", "fault": "error", "error_id": "7"},
 {"user": "errtext", "pin": "1", "sip_user": "a", "sip_pin": "b", "fault": "error",
  "error_id": "3", "description": "Account blocked"},
 {"user": "nopin", "pin": "1", "sip_user": "a", "sip_pin": "b", "fault": "omit", "omit": ["PIN"]},
 {"user": "noerror", "pin": "1", "sip_user": "a", "sip_pin": "b", "fault": "omit",
  "omit": ["ErrorID"]},
 {"user": "trunc", "pin": "1", "sip_user": "a", "sip_pin": "b", "fault": "truncated"},
 {"user": "big", "pin": "1", "sip_user": "a", "sip_pin": "b", "fault": "oversized"},
 {"user": "html", "pin": "1", "sip_user": "a", "sip_pin": "b", "fault": "not-xml"},
 {"user": "e500", "pin": "1", "sip_user": "a", "sip_pin": "b", "fault": "http-500"},
 {"user": "slow", "pin": "1", "sip_user": "a", "sip_pin": "b", "fault": "slow", "delay": 30}
])";

// The order is part of the check: the credentials and settings arrive before the phone starts, and
// the accounts are registered only after that.
const std::vector<std::string> kLoggedIn = {"credentials alice/secret",
                                            "test number 600",
                                            "start phone",
                                            "ring list",
                                            "register alice",
                                            "event " + std::to_string(ENGINE_EVT_IDLE)};
// Expected for each way a download ends badly, from a cut-off body to a refused certificate. The
// balance label is missing here because it is cleared only when a reply was fetched and then
// turned down.
const std::vector<std::string> kFailedDownload = {"login ended", "box IDSLOGIN_ERROR [IDSLOGIN_ERROR]",
                                                  "login dialog", "close"};

// The folder holds both the subscribers the stub serves and the reply files the client writes.
// Login makes a new window, downloader, host and client each time, so between two logins of one
// test only the files in this folder carry over.
class ProviderLoginTest : public testing::Test {
  protected:
    ProviderLoginTest() { hbtest::WriteBytes(folder.File("subscribers.json"), kSubscribers); }

    // One login through client, downloader, stub and reply handler.
    std::vector<std::string> Login(const std::string& endpoint, const char* user, const char* pin,
                                   DownloadLimits limits = {}) {
        CUserProfile profile;
        profile.userId = QString::fromLatin1(user);
        profile.pin = QString::fromLatin1(pin);
        profile.audioDeviceName = QStringLiteral("spk");
        auto window = std::make_shared<hbtest::RecordingTarget>();
        CFileDownloader downloader(window, limits);
        const CStringScrambler scrambler;
        RecordingHost host;
        ProvisioningConfig config;
        config.xmlUrl = config.balanceUrl = config.rateUrl = QString::fromStdString(endpoint);
        config.agentId = QStringLiteral("7");
        config.dialerId = QStringLiteral("1");
        CProvisioningClient client(host, downloader, profile, scrambler, config,
                                   QString::fromStdString(folder.Path().string()));
        client.SendLogin();
        // Waits up to 15 seconds for the one message that ends the job, good or bad. The
        // downloader works in the background, so the reply file is read only after this message.
        const auto posted = window->WaitFor(1, 15s);
        EXPECT_EQ(posted.size(), 1u);
        // EXPECT_EQ does not leave the function, so without this return a missing message would
        // make posted[0] read past the end.
        if (posted.empty())
            return {};
        EXPECT_EQ(posted[0].message, WM_LOGIN_REPLY);
        EXPECT_EQ(posted[0].wparam, client.LastLoginJob());
        // Drops what sending the login recorded, so the returned lines are the reply handler's
        // alone.
        host.log.clear();
        CLoginReply reply(host, profile, scrambler, client.ReplyFile(kLoginReplyFile));
        reply.OnLoginReply(static_cast<int>(posted[0].lparam));
        return host.log;
    }

    hbtest::TempFolder folder;
};

// The order of the cases matters: they share one folder and so one login.xml, and the check after
// the loop relies on the last cases leaving that file in place.
TEST_F(ProviderLoginTest, RepliesOverHttp) {
    hbtest::ProviderStub stub(folder.File("subscribers.json"));
    // What the window does, and the support log's line ("": none).
    struct Case {
        const char* user;
        const char* pin;
        std::vector<std::string> expected;
        const char* logged;
    } cases[] = {
        {"demo", "1234", kLoggedIn, "login succeeded\n"},
        {"demo",
         "wrong",
         {"login ended", "label USER_BALANCE=", "box Invalid user id or PIN [provider error id 1]", "login dialog", "close"},
         "login refused by the provider: error id 1\n"},
        {"err7",
         "1",
         {"login ended", "label USER_BALANCE=", "error box IDSLOGIN_ERROR [IDSLOGIN_ERROR]", "login dialog", "close"},
         "login refused by the provider: error id 7\n"},
        {"errtext",
         "1",
         {"login ended", "label USER_BALANCE=", "box Account blocked [provider error id 3]", "login dialog", "close"},
         "login refused by the provider: error id 3\n"},
        {"nopin",
         "1",
         {"login ended", "label USER_BALANCE=", "error box IDSLOGIN_ERROR [IDSLOGIN_ERROR]", "login dialog", "close"},
         "login failed: the provider's reply holds no usable SIP account\n"},
        {"noerror", "1", {"login ended"}, ""},
        {"html", "1", {"login ended"}, ""},
        {"trunc", "1", kFailedDownload, "login failed: the provider's reply could not be fetched"},
        {"big", "1", kFailedDownload, "login failed: the provider's reply could not be fetched"},
        {"e500", "1", kFailedDownload, "login failed: the provider's reply could not be fetched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        // Captured anew for each case, since the line count below must cover one login only.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Login(stub.HttpUrl(), c.user, c.pin), c.expected);
        const std::string log = testing::internal::GetCapturedStderr();
        // An empty expectation demands that nothing at all is written. The search in the other
        // branch could not show this, as an empty text is found in any log.
        if (*c.logged == '\0') {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            // Counting line feeds makes sure that one login leaves exactly one line, not a second
            // report of the same failure.
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        }
        // Neither the subscriber's PIN nor the SIP password, nor the address.
        for (const char* secret : {"1234", "secret", "127.0.0.1"})
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // A reply that was no answer stays; a handled one is deleted.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(folder.File("login.xml"))));
    // The file just seen dates from the html case: its download succeeded but held no answer, and
    // the three downloads after it failed. A good login replaces the file, and handling the reply
    // deletes it.
    Login(stub.HttpUrl(), "demo", "1234");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.File("login.xml"))));
}

// A libcurl.so.4 the downloader must refuse (without TLS, or without a
// thread-safe start-up) fails the login's download at once: the failure
// box and the login dialog come back, as after any failed download. Each
// runs in a child of this test program that finds the refused library
// first (the loader reads LD_LIBRARY_PATH only as a program starts).
TEST_F(ProviderLoginTest, AnUnusableNetworkLibraryFailsTheLoginAtOnce) {
    // Must stay equal to this test's own full name, because the child gets it as its filter and
    // would otherwise not run the branch below.
    constexpr const char* kSelf = "ProviderLoginTest.AnUnusableNetworkLibraryFailsTheLoginAtOnce";
    // The variable tells the child from the parent. Without this branch the child would start
    // children of its own, and so on without end.
    if (std::getenv("HB_REFUSED_CURL_CHILD") != nullptr) {
        EXPECT_EQ(Login("http://127.0.0.1:9/login.php", "demo", "1234"), kFailedDownload);
        return;
    }
    for (const char* library : {FAKE_CURL_NO_TLS, FAKE_CURL_NO_THREADS}) {
        // The variables are set after the fork, so they change the child's environment and leave
        // the parent's as it was for the next round.
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("LD_LIBRARY_PATH", library, 1);
            ::setenv("HB_REFUSED_CURL_CHILD", "1", 1);
            // Keeps the restarted program to this one test. The _exit(127) after execl is reached
            // only if execl fails, and it ends the child without running the clean-up code copied
            // from the parent.
            const std::string filter = std::string("--gtest_filter=") + kSelf;
            ::execl("/proc/self/exe", "test_dialer", filter.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child exits with 0 only if its own checks passed. WIFEXITED comes first because an
        // exit status has a meaning only for a child that ended by itself; one killed by a signal
        // fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << library << ": " << status;
    }
}

// Transactions that overlap each answer into a file of their own, which
// names the content of that transaction.
TEST_F(ProviderLoginTest, EachTransactionAnswerNamesItsOwnContent) {
    hbtest::ProviderStub stub(folder.File("subscribers.json"));
    auto window = std::make_shared<hbtest::RecordingTarget>();
    CFileDownloader downloader(window);
    const CStringScrambler scrambler;
    RecordingHost host;
    CUserProfile profile;
    profile.userId = QStringLiteral("demo");
    ProvisioningConfig config;
    config.xmlUrl = QString::fromStdString(stub.HttpUrl());
    CProvisioningClient client(host, downloader, profile, scrambler, config,
                               QString::fromStdString(folder.Path().string()));
    // The three go out without a wait in between, so their downloads may overlap and finish in any
    // order.
    client.SendTransaction("tone-7");
    client.SendTransaction("tone-8\r\n"); // a body's last line end
    client.SendTransaction("unknown");
    const auto posted = window->WaitFor(3, 15s);
    ASSERT_EQ(posted.size(), 3u);
    // Sets, because the order of arrival is free. The unknown content adds the empty address, and
    // equal file names would shrink the count checked below.
    std::set<std::string> addresses;
    std::set<QString> files;
    for (const hbtest::PostedMessage& m : posted) {
        ASSERT_EQ(m.message, WM_TRANSACTION_REPLY);
        EXPECT_EQ(m.lparam, DOWNLOAD_OK);
        // The id in the message leads to the file, whichever answer came first. Taking the name
        // also removes it, as the second call shows.
        const QString file = client.TakeTransactionReplyFile(m.wparam);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(client.TakeTransactionReplyFile(m.wparam).isEmpty()) << "taken once";
        files.insert(file);
        QString reply;
        ASSERT_EQ(CReplyFile(file).ReadAll(reply), 0);
        addresses.insert(ContentAddressOf(reply).toStdString());
    }
    EXPECT_EQ(files.size(), 3u);
    const std::string base = stub.HttpUrl().substr(0, stub.HttpUrl().rfind('/'));
    EXPECT_EQ(addresses, (std::set<std::string>{"", base + "/tone7.wav", base + "/tone8.wav"}));
    // No login went out through this client, so its login job names no transaction file.
    EXPECT_TRUE(client.TakeTransactionReplyFile(client.LastLoginJob()).isEmpty());
}

TEST_F(ProviderLoginTest, SlowProviderTimesOut) {
    hbtest::ProviderStub stub(folder.File("subscribers.json"));
    DownloadLimits limits;
    // One second lies well below the 15 seconds that Login waits, so the failure message comes in
    // time to be seen.
    limits.totalTimeout = 1000ms;
    // The provider answers only after the login's wait for its message has
    // given up: a login failed for lack of time is the limit's doing.
    EXPECT_EQ(Login(stub.HttpUrl(), "slow", "1", limits), kFailedDownload);
}

// A self-signed certificate is refused, and so is one signed by the test's own authority while the
// downloader has not been told of it. Naming that authority in caFile is the only change between
// the last two logins, so the final success shows that the refusal before it came from the
// certificate check and not from a broken HTTPS set-up.
TEST_F(ProviderLoginTest, HttpsTrustsOnlyVerifiedCertificates) {
    hbtest::TestCertificates certs(folder);
    hbtest::ProviderStub selfSigned(folder.File("subscribers.json"), certs.dir + "/self.pem",
                                    certs.dir + "/self.key");
    EXPECT_EQ(Login(selfSigned.HttpsUrl(), "demo", "1234"), kFailedDownload);

    hbtest::ProviderStub signedByCa(folder.File("subscribers.json"), certs.dir + "/server.pem",
                                    certs.dir + "/server.key");
    EXPECT_EQ(Login(signedByCa.HttpsUrl(), "demo", "1234"), kFailedDownload);
    DownloadLimits trusting;
    trusting.caFile = certs.Ca();
    EXPECT_EQ(Login(signedByCa.HttpsUrl(), "demo", "1234", trusting), kLoggedIn);
}

// Which requests go out, and where, by the window's state.
TEST(ProvisioningClient, RequestsSentBySkinAndCallState) {
    hbtest::TempFolder folder;
    hbtest::LoopbackHttpServer server;
    auto window = std::make_shared<hbtest::RecordingTarget>();
    CFileDownloader downloader(window);
    const CStringScrambler scrambler;
    CUserProfile profile;
    RecordingHost host;
    ProvisioningConfig config;
    config.balanceUrl = QString::fromStdString(server.Url("/balance"));
    config.rateUrl = QString::fromStdString(server.Url("/rate"));
    // Makes a new client for each request, so each one works with config as it stands at that
    // moment, for instance once xmlUrl is filled in further down.
    auto client = [&] {
        return CProvisioningClient(host, downloader, profile, scrambler, config,
                                   QString::fromStdString(folder.Path().string()));
    };
    // No login endpoint: the login shows its box and the login dialog;
    // balance and rate stay home; a transaction is still handed to the
    // downloader, which refuses a URL without a scheme (no message comes).
    client().SendLogin();
    // Balance and rate have addresses of their own in config, yet nothing is sent while xmlUrl is
    // empty.
    client().RequestBalance();
    client().RequestRate();
    client().SendTransaction("content-1");
    EXPECT_EQ(host.log, (std::vector<std::string>{"no endpoint box", "show login"}));
    EXPECT_TRUE(window->WaitFor(1, 200ms).empty());

    config.xmlUrl = QString::fromStdString(server.Url("/login"));
    // With xmlUrl set, billing mode 2 and an active call that is not an answered incoming one hold
    // the balance request back. Changing answeredIncoming alone releases it.
    profile.billingMode = 2;
    host.callActive = true;
    client().RequestBalance(); // an outgoing prepaid call: none
    host.answeredIncoming = true;
    client().RequestBalance(); // an answered incoming call: sent
    client().RequestRate();
    // None of these three is sent: an empty id, one that would add a parameter to the URL, and one
    // with a line break inside. A line end after the id is accepted, as tone-8 shows in the
    // transaction test.
    client().SendTransaction("");
    client().SendTransaction("x&UserID=1");
    client().SendTransaction("a\r\nb");
    // The two run side by side: their order is free.
    const auto posted = window->WaitFor(2);
    ASSERT_EQ(posted.size(), 2u);
    // The sum is the same whichever of the two replies came first.
    EXPECT_EQ(posted[0].message + posted[1].message, WM_BALANCE_REPLY + WM_RATE_REPLY);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // After sorting, /balance stands before /rate, so the indexes below are fixed.
    std::sort(requests.begin(), requests.end());
    // A result of 0 from rfind with start position 0 means that the request begins with this text.
    EXPECT_EQ(requests[0].rfind("GET /balance?strXML=<Send><Main><UserID></UserID>", 0), 0u);
    EXPECT_EQ(requests[1].rfind("GET /rate?", 0), 0u);
    // 3 and 600 are what the host's CallCounter and CallNumber return.
    EXPECT_NE(requests[1].find("<TransID>3</TransID><PhoneNumber>600</PhoneNumber>"),
              std::string::npos);
    // Asking for a third message gives a stray one time to arrive. The count stays at two, so the
    // request held back and the three refused transactions posted nothing.
    EXPECT_EQ(window->WaitFor(3, 200ms).size(), 2u);
}

} // namespace

/*
 * Runs the downloader against an HTTP server on loopback and a target that records the messages
 * posted to it. Download hands back the local path and a job number before the job is done; the
 * outcome comes later as a message with the job number in wparam and the status in lparam. The
 * tests therefore wait on the window before they look at the file or the status. Holding and
 * releasing the server's answer fixes the order of events without relying on sleeps.
 */
#include "dialer/provisioning/FileDownloader.h"
#include "tests/common/LibraryMapped.h"
#include "tests/common/LoopbackHttpServer.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialer/RecordingTarget.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using namespace std::chrono_literals;
using hbtest::LoopbackHttpServer;

namespace {

// Passed to Download and expected back unchanged in the posted message. The overlapping jobs use
// this and this plus 2 to tell their messages apart.
constexpr unsigned kMessage = 0x0400 + 22;

TEST(SplitUrl, SchemeHostAndPath) {
    struct Case {
        const char* url;
        UrlKind kind;
        const char* host;
        const char* path;
    } cases[] = {
        {"http://example.net/a/b?strXML=<x>", UrlKind::Http, "example.net", "/a/b?strXML=<x>"},
        {"https://h:8443/p", UrlKind::Http, "h:8443", "/p"},
        {"ftp://files.example/r.wav", UrlKind::Ftp, "files.example", "/r.wav"},
        {"HTTP://example.net/", UrlKind::None, "example.net", "/"},
        {"file:///etc/passwd", UrlKind::None, "", "/etc/passwd"},
        {"?strXML=<Send>", UrlKind::None, "strXML=<Send>", ""},
        {"http://host-only", UrlKind::Http, "host-only", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const SplitUrlResult r = SplitUrl(c.url);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(r.path, c.path);
    }
}

class FileDownloaderTest : public testing::Test {
  protected:
    // Shared with the downloader, and held here as well so that messages can still be checked
    // after the downloader is gone.
    std::shared_ptr<hbtest::RecordingTarget> window = std::make_shared<hbtest::RecordingTarget>();
    hbtest::TempFolder folder;
    LoopbackHttpServer server;
    std::string file = folder.File("login.xml");
};

TEST_F(FileDownloaderTest, UnknownSchemeStartsNothing) {
    CFileDownloader downloader(window);
    EXPECT_EQ(downloader.GetStatus(), DOWNLOAD_IDLE);
    for (const char* url : {"HTTP://127.0.0.1/x", "file:///etc/passwd", "?strXML=<Send/>", ""}) {
        // Starts at a value other than 0 to show that Download writes the 0 of a refused job
        // itself.
        std::uint64_t id = 99;
        EXPECT_EQ(downloader.Download(QString::fromUtf8(url), QString::fromStdString(file),
                                      kMessage, &id),
                  QString());
        EXPECT_EQ(id, 0u);
        // The status leaves idle even though no job started. A caller recognises the refusal by
        // the empty path and the job number 0, since no message follows.
        EXPECT_EQ(downloader.GetStatus(), DOWNLOAD_RUNNING);
    }
    EXPECT_TRUE(window->WaitFor(1, 200ms).empty());
    EXPECT_TRUE(server.Requests().empty());
}

// The network library and the TLS, Kerberos and LDAP libraries behind it
// are mapped by the first download, not when the program starts.
TEST_F(FileDownloaderTest, TheNetworkLibraryIsOpenedByTheFirstDownload) {
    CFileDownloader downloader(window);
    EXPECT_EQ(downloader.Download(QStringLiteral("file:///etc/passwd"),
                                  QString::fromStdString(file), kMessage),
              QString());
    // A library can stay mapped for the rest of the process, so this check relies on no earlier
    // test in the same process having made a real download.
    EXPECT_FALSE(hbtest::LibraryMapped("libcurl"));
    server.Answer(LoopbackHttpServer::Response("200 OK", "<ErrorID>0</ErrorID>"));
    EXPECT_EQ(downloader.Download(QString::fromStdString(server.Url("/login")),
                                  QString::fromStdString(file), kMessage),
              QString::fromStdString(file));
    EXPECT_TRUE(hbtest::LibraryMapped("libcurl"));
    const auto posted = window->WaitFor(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted.back().lparam, DOWNLOAD_OK);
}

// Only a whole 2xx answer within the cap counts; a failed job leaves the
// local file as an earlier download left it.
TEST_F(FileDownloaderTest, AnswersTable) {
    // 3000 bytes against the cap of 2000 set below. It is sent once with its length announced and
    // once without, where only counting the received bytes can show that it is too long.
    const std::string big(3000, 'x');
    // The last field is what the local file must hold afterwards; "old" means the failed job did
    // not touch it. The truncated case promises 100 bytes and sends 10.
    struct Case {
        const char* name;
        std::string raw;
        int status;
        std::string file;
    } cases[] = {
        {"whole body", LoopbackHttpServer::Response("200 OK", "<ErrorID>0</ErrorID>"), DOWNLOAD_OK,
         "<ErrorID>0</ErrorID>"},
        {"Content-Length 0", LoopbackHttpServer::Response("200 OK", ""), DOWNLOAD_OK, ""},
        {"no Content-Length, read to the end", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc",
         DOWNLOAD_OK, "abc"},
        {"error status", LoopbackHttpServer::Response("404 Not Found", "<html>gone</html>"),
         DOWNLOAD_FAILED, "old"},
        {"server error", LoopbackHttpServer::Response("500 Oops", "x"), DOWNLOAD_FAILED, "old"},
        {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<ErrorID>0",
         DOWNLOAD_FAILED, "old"},
        {"oversized with length", LoopbackHttpServer::Response("200 OK", big), DOWNLOAD_FAILED,
         "old"},
        {"oversized without length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big,
         DOWNLOAD_FAILED, "old"},
        {"not HTTP at all", "SSH-2.0-OpenSSH\r\n", DOWNLOAD_FAILED, "old"},
    };
    DownloadLimits limits;
    limits.maxBytes = 2000;
    CFileDownloader downloader(window, limits);
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, or the body of an earlier success would still be there.
        hbtest::WriteBytes(file, "old");
        server.Answer(c.raw);
        std::uint64_t id = 0;
        EXPECT_EQ(downloader.Download(QString::fromStdString(server.Url("/login?strXML=<a>")),
                                      QString::fromStdString(file), kMessage, &id),
                  QString::fromStdString(file));
        // WaitFor takes the total number of messages since the start, not the number of new ones,
        // hence the running count.
        const auto posted = window->WaitFor(++n);
        ASSERT_EQ(posted.size(), n);
        EXPECT_EQ(posted.back().message, kMessage);
        EXPECT_EQ(posted.back().wparam, id);
        EXPECT_EQ(posted.back().lparam, c.status);
        EXPECT_EQ(downloader.GetStatus(), c.status);
        EXPECT_EQ(hbtest::ReadBytes(file), c.file);
        if (c.status == DOWNLOAD_OK) {
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            // Readable and writable by the owner alone. Checked on success only, because after a
            // failure the file is still the one the test wrote.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        // No temporary file is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
    }
}

TEST_F(FileDownloaderTest, FailuresBeforeAnyAnswer) {
    DownloadLimits limits;
    // Connecting on loopback is quick, so of the two limits it is the 400 ms for the whole job
    // that runs out.
    limits.connectTimeout = 2000ms;
    limits.totalTimeout = 400ms;
    CFileDownloader downloader(window, limits);
    hbtest::WriteBytes(file, "old");

    // A server that holds its answer until the test lets it go: only the
    // download's own time limit can end the job.
    server.Answer(LoopbackHttpServer::Response("200 OK", "late"));
    server.Hold();
    downloader.Download(QString::fromStdString(server.Url("/slow")), QString::fromStdString(file),
                        kMessage);
    auto posted = window->WaitFor(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].lparam, DOWNLOAD_FAILED);
    // No answer had left the server, so the failure came from the time limit.
    EXPECT_EQ(server.Answered(), 0);
    // The third job below goes to this same server and must not find it still holding.
    server.Release();

    // Nobody listening.
    LoopbackHttpServer* gone = new LoopbackHttpServer;
    // A server that has just closed leaves a port with no listener. The address is copied out
    // before the server is deleted.
    const std::string closedUrl = gone->Url("/x");
    delete gone;
    downloader.Download(QString::fromStdString(closedUrl), QString::fromStdString(file), kMessage);
    // A local file that cannot be created.
    downloader.Download(QString::fromStdString(server.Url("/x")),
                        QString::fromStdString(folder.File("missing/login.xml")), kMessage);
    posted = window->WaitFor(3);
    ASSERT_EQ(posted.size(), 3u);
    // Either job may finish first; both must fail, so their order does not matter here.
    EXPECT_EQ(posted[1].lparam, DOWNLOAD_FAILED);
    EXPECT_EQ(posted[2].lparam, DOWNLOAD_FAILED);
    EXPECT_EQ(hbtest::ReadBytes(file), "old");
}

// The query reaches the server with the bytes it was given; the program's
// name is the User-Agent.
TEST_F(FileDownloaderTest, RequestLineKeepsTheQueryBytes) {
    CFileDownloader downloader(window);
    server.Answer(LoopbackHttpServer::Response("200 OK", "ok"));
    // Holds characters that a URL library might rewrite. "%2334" must arrive as it is, neither
    // decoded to "#34" nor escaped again to "%252334".
    const std::string path = "/svc/login.aspx?strXML=<Send><Main><AgentID>a&b</AgentID>"
                             "<PhoneNumber>12%2334</PhoneNumber></Main></Send>";
    downloader.Download(QString::fromStdString(server.Url(path)), QString::fromStdString(file),
                        kMessage);
    ASSERT_EQ(window->WaitFor(1).size(), 1u);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET " + path + " HTTP/1.1");
    // The line breaks on both sides pin the whole header line, so a longer value would not match.
    EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
              std::string::npos);
    EXPECT_NE(requests[0].find("\r\nUser-Agent: " + CFileDownloader::ProgramName() + "\r\n"),
              std::string::npos);
}

// Overlapping jobs: each message carries its own job's result, whichever
// finishes last.
TEST_F(FileDownloaderTest, OverlappingJobsReportTheirOwnStatus) {
    CFileDownloader downloader(window);
    LoopbackHttpServer failing;
    server.Answer(LoopbackHttpServer::Response("200 OK", "balance"));
    server.Hold();
    failing.Answer(LoopbackHttpServer::Response("503 Busy", ""));
    std::uint64_t slowId = 0, fastId = 0;
    downloader.Download(QString::fromStdString(server.Url("/b")),
                        QString::fromStdString(folder.File("config.xml")), kMessage + 2, &slowId);
    downloader.Download(QString::fromStdString(failing.Url("/l")), QString::fromStdString(file),
                        kMessage, &fastId);
    // The first job answers only once the second has failed.
    ASSERT_EQ(window->WaitFor(1).size(), 1u);
    server.Release();
    const auto posted = window->WaitFor(2);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_NE(slowId, fastId);
    EXPECT_EQ(posted[0].wparam, fastId);
    EXPECT_EQ(posted[0].lparam, DOWNLOAD_FAILED);
    EXPECT_EQ(posted[1].wparam, slowId);
    EXPECT_EQ(posted[1].message, kMessage + 2);
    EXPECT_EQ(posted[1].lparam, DOWNLOAD_OK);
    // The downloader keeps one status for all jobs, that of the latest to finish. It reads OK here
    // although the other job failed, so a job's own result has to be taken from its message.
    EXPECT_EQ(downloader.GetStatus(), DOWNLOAD_OK);
}

// Closing while a server stalls returns without waiting for its answer and
// posts nothing.
TEST_F(FileDownloaderTest, DestructionCancelsRunningJobs) {
    server.Answer(LoopbackHttpServer::Response("200 OK", "late"));
    server.Hold();
    hbtest::WriteBytes(file, "old");
    std::chrono::steady_clock::time_point start;
    {
        CFileDownloader downloader(window);
        downloader.Download(QString::fromStdString(server.Url("/slow")),
                            QString::fromStdString(file), kMessage);
        // The job is under way once its request is at the server.
        ASSERT_TRUE(hbtest::WaitUntil([&] { return !server.Requests().empty(); }));
        // Taken as the last step of the block, so the time measured below is that of the
        // destructor.
        start = std::chrono::steady_clock::now();
    }
    // A closing that waited for the job would take the job's whole time
    // limit (a minute): half of it is only a guard, never a race.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(server.Answered(), 0);
    // The extra wait gives a stray message from the cancelled job time to show up.
    EXPECT_TRUE(window->WaitFor(1, 300ms).empty());
    EXPECT_EQ(hbtest::ReadBytes(file), "old");
}

} // namespace

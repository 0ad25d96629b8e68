// CFileDownloader's ftp:// jobs against a real FTP server on loopback
// (tests/common/loopback_ftp_server.py): anonymous login, binary transfer,
// active mode, and the ways a transfer fails.
#include "dialer/provisioning/FileDownloader.h"
#include "tests/common/ServerProcess.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialer/RecordingTarget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

constexpr unsigned kMessage = 0x0400 + 51;

// Bytes a text-mode transfer would change.
const std::string kRingtone = std::string("RIFF\r\n\0\x01\xff data\n", 15) + std::string(500, 'r');
const std::string kBig(3000, 'x');

class LoopbackFtpServer {
  public:
    LoopbackFtpServer(const std::string& root, const std::string& log, bool refuseAnonymous)
        : server_(Arguments(root, log, refuseAnonymous), {"ftp"}) {}
    std::string Url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(server_.Port("ftp")) + path;
    }

  private:
    static std::vector<std::string> Arguments(const std::string& root, const std::string& log,
                                              bool refuseAnonymous) {
        // Debian's pyftpdlib belongs to the system's interpreter.
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(HB_SOURCE_DIR) +
                                             "/tests/common/loopback_ftp_server.py",
                                         "--root",
                                         root,
                                         "--log",
                                         log,
                                         "--fault",
                                         "stall.wav=stall",
                                         "--fault",
                                         "short.wav=short",
                                         "--fault",
                                         "unsized.wav=nosize",
                                         "--fault",
                                         "unsized-big.wav=nosize"};
        if (refuseAnonymous)
            argv.push_back("--refuse-anonymous");
        return argv;
    }

    hbtest::ServerProcess server_;
};

class FtpDownloadTest : public testing::Test {
  protected:
    FtpDownloadTest() {
        std::filesystem::create_directory(served.Path() / "ring");
        for (const char* name : {"ring/tone.wav", "unsized.wav", "short.wav", "stall.wav"})
            hbtest::WriteBytes(served.File(name), kRingtone);
        for (const char* name : {"big.wav", "unsized-big.wav"})
            hbtest::WriteBytes(served.File(name), kBig);
    }

    // Downloads url into file and returns the status its message carried.
    int Fetch(CFileDownloader& downloader, const std::string& url) {
        std::uint64_t id = 0;
        EXPECT_EQ(downloader.Download(QString::fromStdString(url), QString::fromStdString(file),
                                      kMessage, &id),
                  QString::fromStdString(file));
        const auto posted = window->WaitFor(++expected);
        if (posted.size() != expected)
            return -100;
        EXPECT_EQ(posted.back().message, kMessage);
        EXPECT_EQ(posted.back().wparam, id);
        EXPECT_EQ(downloader.GetStatus(), posted.back().lparam);
        return static_cast<int>(posted.back().lparam);
    }

    std::shared_ptr<hbtest::RecordingTarget> window = std::make_shared<hbtest::RecordingTarget>();
    hbtest::TempFolder served;
    hbtest::TempFolder local;
    std::string file = local.File("tone.wav");
    std::string log = local.File("commands.log");
    LoopbackFtpServer server{served.Path().string(), log, false};
    std::size_t expected = 0;
};

// The whole file arrives byte for byte, whether or not the server tells its
// size, over an anonymous login in binary type and active mode.
TEST_F(FtpDownloadTest, WholeFileArrives) {
    CFileDownloader downloader(window);
    for (const char* path : {"/ring/tone.wav", "/unsized.wav"}) {
        SCOPED_TRACE(path);
        hbtest::WriteBytes(file, "old");
        EXPECT_EQ(Fetch(downloader, server.Url(path)), DOWNLOAD_OK);
        EXPECT_EQ(hbtest::ReadBytes(file), kRingtone);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const std::string commands = hbtest::ReadBytes(log);
    for (const char* command : {"USER anonymous\n", "TYPE I\n", "EPRT |1|127.0.0.1|",
                                "RETR tone.wav\n", "RETR unsized.wav\n"})
        EXPECT_NE(commands.find(command), std::string::npos) << command;
    EXPECT_EQ(commands.find("PASV"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.Path()), {}), 2)
        << "only the download and the server's log";
}

// Every failure posts DOWNLOAD_FAILED and leaves the local file as an
// earlier download left it.
TEST_F(FtpDownloadTest, FailuresLeaveTheOldFile) {
    hbtest::TempFolder refusingLog;
    LoopbackFtpServer refusing(served.Path().string(), refusingLog.File("commands.log"), true);
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        {"missing file", server.Url("/ring/missing.wav")},
        {"anonymous login refused", refusing.Url("/ring/tone.wav")},
        {"shorter than its listed size", server.Url("/short.wav")},
        {"listed size over the cap", server.Url("/big.wav")},
        {"unlisted size, body over the cap", server.Url("/unsized-big.wav")},
    };
    DownloadLimits limits;
    limits.maxBytes = 2000;
    CFileDownloader downloader(window, limits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hbtest::WriteBytes(file, "old");
        EXPECT_EQ(Fetch(downloader, c.url), DOWNLOAD_FAILED);
        EXPECT_EQ(hbtest::ReadBytes(file), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.Path()), {}), 2)
            << "no temporary file is left";
    }
    EXPECT_NE(hbtest::ReadBytes(refusingLog.File("commands.log")).find("USER anonymous\n"),
              std::string::npos);
}

// A server that announces the transfer and then sends nothing is given up
// at the job's time-out.
TEST_F(FtpDownloadTest, StalledTransferTimesOut) {
    DownloadLimits limits;
    limits.totalTimeout = 500ms;
    CFileDownloader downloader(window, limits);
    hbtest::WriteBytes(file, "old");
    // The server never sends a byte: only the time limit ends the job, well
    // before Fetch gives up waiting for its message.
    EXPECT_EQ(Fetch(downloader, server.Url("/stall.wav")), DOWNLOAD_FAILED);
    EXPECT_EQ(hbtest::ReadBytes(file), "old");
}

// Closing the downloader during a stalled transfer returns without waiting
// for the transfer's time limit, posts nothing and leaves the old file.
TEST_F(FtpDownloadTest, ClosingCancelsAStalledTransfer) {
    hbtest::WriteBytes(file, "old");
    std::optional<CFileDownloader> downloader(std::in_place, window);
    downloader->Download(QString::fromStdString(server.Url("/stall.wav")),
                         QString::fromStdString(file), kMessage);
    // Wait until the transfer is under way.
    ASSERT_TRUE(hbtest::WaitUntil(
        [&] { return hbtest::ReadBytes(log).find("RETR stall.wav") != std::string::npos; }));
    const auto start = std::chrono::steady_clock::now();
    downloader.reset();
    // Waiting for the transfer would take its whole limit (a minute): half
    // of it is only a guard, never a race.
    const auto closing = std::chrono::steady_clock::now() - start;
    EXPECT_LT(closing, 30s);
    EXPECT_TRUE(window->WaitFor(1, 300ms).empty());
    EXPECT_EQ(hbtest::ReadBytes(file), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.Path()), {}), 2);
}

} // namespace

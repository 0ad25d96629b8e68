/*
 * Drives the queue that fetches ring sounds one after another, with a fake fetcher and fake timers
 * in place of network and clock. A test passes addresses to DownloadNext, reads from the fake what
 * was asked for and where it should land, then plays the fetcher's part by calling
 * OnContentDownloaded with the job number. Successes show up in the ring list, a file of scrambled
 * paths that is compared byte for byte. The last test lets the settings storage read that list.
 */
#include "dialer/calls/PerUserFiles.h"
#include "dialer/ports/DialerTimers.h"
#include "dialer/provisioning/ContentQueue.h"
#include "dialer/provisioning/FileDownloader.h"
#include "dialer/settings/HostResolver.h"
#include "dialer/settings/SettingsStorage.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/TempFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// The name is what follows the last slash of the path, and a slash in the query or fragment does
// not count: "ring1.wav?a=b/c" gives "ring1.wav", not "c". Dot names, backslashes and control
// characters give an empty name, so a name taken from an address cannot lead out of the folder it
// is joined to.
TEST(ContentFileName, PlainNamesOnly) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://p.example/tones/ring1.wav", "ring1.wav"},
        {"http://p.example/tones/ring1.wav?a=b/c", "ring1.wav"},
        {"http://p.example/tones/ring1.wav#x/y", "ring1.wav"},
        {"ring.wav", "ring.wav"},
        {"http://p.example/tones/", ""},
        {"http://p.example/tones/..", ""},
        {"http://p.example/tones/.", ""},
        {"http://p.example/a\\..\\..\\b.wav", ""},
        {"http://p.example/a\tb.wav", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentFileName(QString::fromLatin1(c.url)), QString::fromLatin1(c.name))
            << c.url;
}

// Numbers accepted jobs from 1, so tests can complete them as 1, 2, 3. A refused scheme returns 0
// and uses up no number.
struct FakeFetcher : IContentFetcher {
    std::vector<std::pair<QString, QString>> fetched;
    std::uint64_t next = 1;
    std::uint64_t Fetch(const QString& url, const QString& localFile) override {
        if (!url.startsWith(u"http://") && !url.startsWith(u"https://") &&
            !url.startsWith(u"ftp://"))
            return 0;
        fetched.emplace_back(url, localFile);
        return next++;
    }
};

// Remembers which timers are armed and drops the interval. Nothing fires by itself; a test calls
// the timer's handler directly.
struct FakeTimers : ITimerTable {
    std::set<unsigned> armed;
    void Set(unsigned id, int) override { armed.insert(id); }
    void Kill(unsigned id) override { armed.erase(id); }
    bool IsSet(unsigned id) const override { return armed.count(id) != 0; }
};

// The queue is declared last because its initialiser uses the members above it. It gets a function
// that reads the user, not the user's text itself.
struct Content : ::testing::Test {
    hbtest::TempFolder dir;
    FakeFetcher fetcher;
    FakeTimers timers;
    CStringScrambler scrambler{std::string("content-key")};
    QString user = QStringLiteral("12345");
    CContentQueue queue{fetcher, timers, QString::fromStdString(dir.Path().string()),
                        [this] { return user; }, scrambler};
    QString Folder() const { return QString::fromStdString(dir.Path().string()); }
    // Opened as binary so the line ends are compared as written. A list that does not exist yet
    // reads as empty.
    std::string RingList() const {
        std::ifstream in(queue.RingListPath().toStdString(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

TEST_F(Content, OneAtATimeAndOnlySuccessesAreListed) {
    queue.DownloadNext(QStringLiteral("http://p.example/a.wav"), 1);
    queue.DownloadNext(QStringLiteral("http://p.example/b.wav"), 1);
    queue.DownloadNext(QStringLiteral("http://p.example/c.wav"), 1);
    ASSERT_EQ(fetcher.fetched.size(), 1u);
    EXPECT_EQ(fetcher.fetched[0].second, Folder() + QStringLiteral("/content/a.wav"));
    // Completing job 1 is what starts b.wav, as job 2; until then only a.wav had reached the
    // fetcher.
    queue.OnContentDownloaded(1, DOWNLOAD_OK);
    ASSERT_EQ(fetcher.fetched.size(), 2u);
    EXPECT_EQ(fetcher.fetched[1].first, QStringLiteral("http://p.example/b.wav"));
    // A failure moves the queue on too: c.wav becomes job 3, and its success is listed below while
    // b.wav is not.
    queue.OnContentDownloaded(2, DOWNLOAD_FAILED);
    queue.OnContentDownloaded(3, DOWNLOAD_OK);
    EXPECT_FALSE(queue.InProgress());
    EXPECT_TRUE(queue.Queue().isEmpty());
    EXPECT_EQ(queue.RingListPath(),
              Folder() + u'/' + scrambler.Scramble(QStringLiteral("ring-12345")));
    EXPECT_EQ(RingList(),
              (scrambler.Scramble(Folder() + QStringLiteral("/content/a.wav")) + "\r\r\n" +
               scrambler.Scramble(Folder() + QStringLiteral("/content/c.wav")) + "\r\r\n")
                  .toStdString());
}

TEST_F(Content, RefusedAddressesAreDroppedAndRetriedLater) {
    queue.DownloadNext(QString(), 1);
    EXPECT_TRUE(fetcher.fetched.empty());
    EXPECT_TRUE(queue.Queue().isEmpty());
    for (const char* bad : {"file:///etc/passwd", "http://p.example/dir/"}) {
        queue.DownloadNext(QString::fromLatin1(bad), 1);
        EXPECT_TRUE(queue.Queue().isEmpty()) << bad;
        EXPECT_TRUE(timers.IsSet(TIMER_NEXT_DOWNLOAD)) << bad;
        queue.OnNextDownloadTimer();
        EXPECT_FALSE(timers.IsSet(TIMER_NEXT_DOWNLOAD));
    }
    EXPECT_TRUE(fetcher.fetched.empty());
}

TEST_F(Content, TheEntryIsTheFileJustFetched) {
    // A refusal leaves an older address waiting; a new one comes first.
    queue.DownloadNext(QStringLiteral("gopher://p.example/x.wav"), 1);
    queue.DownloadNext(QStringLiteral("http://p.example/new.wav"), 1);
    ASSERT_EQ(fetcher.fetched.size(), 1u);
    // The refused address took no number, so job 1 is new.wav, and the list must name that file
    // rather than x.wav.
    queue.OnContentDownloaded(1, DOWNLOAD_OK);
    EXPECT_EQ(RingList(),
              (scrambler.Scramble(Folder() + QStringLiteral("/content/new.wav")) + "\r\r\n")
                  .toStdString());
}

TEST_F(Content, ClearedByALoginReplyAndLateCompletionsIgnored) {
    queue.DownloadNext(QStringLiteral("http://p.example/a.wav"), 1);
    queue.DownloadNext(QStringLiteral("http://p.example/b.wav"), 1);
    queue.Clear();
    // Job 1 belongs to the cleared queue. Its late success must neither list a.wav nor start
    // b.wav.
    queue.OnContentDownloaded(1, DOWNLOAD_OK);
    EXPECT_EQ(fetcher.fetched.size(), 1u);
    EXPECT_TRUE(RingList().empty());
    // Fetched at once: after the clearing, no old job may still count as running and hold this one
    // back.
    queue.DownloadNext(QStringLiteral("http://p.example/c.wav"), 1);
    EXPECT_EQ(fetcher.fetched.size(), 2u);
}

// A content URL named like one of the program's files in data/ fetches
// into the content folder, never over that file.
TEST_F(Content, NamesOfTheProgramsOwnFilesLandInTheContentFolder) {
    const QString kept[] = {
        QFileInfo(queue.RingListPath()).fileName(),
        QFileInfo(CallLogFilePath(Folder(), scrambler, user)).fileName(),
        QFileInfo(RedialFilePath(Folder(), scrambler, user)).fileName(),
        QStringLiteral("ringtones.txt"),
    };
    // Follows the fake's numbering. Each job is completed before the next request, which would
    // otherwise wait in the queue and leave the fetch count unchanged.
    std::uint64_t job = 0;
    for (const QString& name : kept) {
        queue.DownloadNext(QStringLiteral("http://p.example/tones/") + name, 1);
        ASSERT_EQ(fetcher.fetched.size(), ++job) << qPrintable(name);
        EXPECT_EQ(fetcher.fetched.back().second, queue.ContentFolder() + u'/' + name);
        queue.OnContentDownloaded(job, DOWNLOAD_OK);
    }
    EXPECT_EQ(queue.ContentFolder(), Folder() + QStringLiteral("/content"));
    EXPECT_EQ(QFileInfo(queue.RingListPath()).path(), Folder()) << "the ring list stays in data/";
}

// The settings find a fetched ring sound through the ring list, in the
// content folder as in data/ where earlier versions fetched them.
TEST(ContentRingList, FetchedSoundsAreOfferedByTheSettings) {
    struct NoResolver final : IHostResolver {
        std::optional<std::uint32_t> LookUpIPv4(const std::string&) override { return {}; }
    } resolver;
    hbtest::TempFolder program;
    const QString programFolder = QString::fromStdString(program.Path().string());
    const QString data = programFolder + QStringLiteral("/data");
    const CStringScrambler scrambler{std::string("content-key")};
    FakeFetcher fetcher;
    FakeTimers timers;
    CContentQueue queue{fetcher, timers, data, [] { return QStringLiteral("12345"); }, scrambler};
    std::filesystem::create_directories(queue.ContentFolder().toStdString());
    queue.DownloadNext(QStringLiteral("http://p.example/new.wav"), 1);
    // The fake fetcher writes nothing, so the test puts a file where the queue asked for it,
    // before reporting success.
    hbtest::WriteBytes(fetcher.fetched.at(0).second.toStdString(), "RIFF");
    queue.OnContentDownloaded(1, DOWNLOAD_OK);
    // One fetched into data/ by an earlier version, listed the same way.
    hbtest::WriteBytes((data + QStringLiteral("/old.wav")).toStdString(), "RIFF");
    {
        // Append mode keeps the entry the queue has just written.
        std::ofstream list(queue.RingListPath().toStdString(), std::ios::app | std::ios::binary);
        list << scrambler.Scramble(data + QStringLiteral("/old.wav")).toStdString() << "\r\r\n";
    }
    CSettingsStorage storage(nullptr, resolver, scrambler, programFolder, QStringLiteral(".t"));
    CUserProfile profile;
    storage.LoadRingtoneList(profile, QStringLiteral("12345"));
    EXPECT_EQ(profile.ringFiles, (QStringList{queue.ContentFolder() + QStringLiteral("/new.wav"),
                                              data + QStringLiteral("/old.wav")}));
}

} // namespace

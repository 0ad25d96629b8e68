// The call-log line, the per-user record files with their CR CR LF line
// ends, the redial file and the ShowLoginOnly value.
#include "dialer/calls/CallClock.h"
#include "dialer/calls/CallLogLine.h"
#include "dialer/calls/PerUserFiles.h"
#include "dialer/calls/ScrambledRecordFile.h"
#include "shell/ProfileRegistry.h"
#include "tests/dialer/calls/MeterFixture.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

using dialertest::MeterFixture;
using hbtest::ReadBytes;
using hbtest::WriteBytes;

namespace {

// Checks the call log and the redial list from the text of a line down to the bytes on disk. Lines
// are built from a CallRecord and split again; records are written through CScrambledRecordFile
// and compared with Stored, which puts together the expected bytes. The meter tests then run the
// same path from the call record to the file. LocalStart fixes the time zone, so the expected
// dates hold on any machine. The fixture's scrambler uses the same key as this one, so Stored fits
// its files too.
const CStringScrambler& Scrambler() {
    static const CStringScrambler scrambler{std::string(kDefaultScramblerKey)};
    return scrambler;
}

// Relies on scrambling giving the same result for the same text each time.
std::string Stored(const QString& record) {
    return Scrambler().Scramble(record).toStdString() + "\r\r\n";
}

// 2 January 2024, 13:04:05 in the process's time zone.
std::time_t LocalStart() {
    // The expected lines contain local times, so the zone is pinned; tzset makes the C library
    // take up the changed variable before mktime uses it.
    setenv("TZ", "UTC", 1);
    tzset();
    std::tm t{};
    // Years count from 1900 and months from 0, so 124 and 0 mean January 2024.
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 13;
    t.tm_min = 4;
    t.tm_sec = 5;
    // A negative value leaves it to mktime to find out whether summer time applies.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// An outgoing call with its rate known. The cost is computed from the number in rate, while
// rateText goes into the line as it stands, so the two are set separately.
CallRecord RatedCall() {
    CallRecord r;
    r.Renew(QStringLiteral("4930123"), 1, LocalStart());
    r.destination = QStringLiteral("Germany");
    r.currency = QStringLiteral("USD");
    r.rate = 0.05;
    r.rateText = QStringLiteral("USD 0.05");
    return r;
}

QStringList ReadAll(const CScrambledRecordFile& file) {
    QStringList records;
    // Returning true for each record lets the reading go on to the last one.
    EXPECT_TRUE(file.Read([&records](const QString& r) {
        records.append(r);
        return true;
    }));
    return records;
}

} // namespace

TEST(CallLogLine, DurationIsRoundedWithGraceAndBilledByTheMinute) {
    struct Case {
        long duration;
        int grace;
        int format;
        const char* text;
        double billedMinutes;
    };
    // Minutes are rounded up for billing: 61 s are 2 minutes, 0.10 at this rate. Format 1 shows
    // the seconds as they were, formats 2 and 3 the rounded minutes, so 3570 s read "00:59:30" or
    // "01:00" but cost 60 minutes either way. A call shorter than the grace counts as nothing; one
    // of exactly 10 s with a grace of 10 is billed a minute.
    const Case cases[] = {
        {61, 0, 1, "00:01:01", 2},
        {61, 0, 2, "00:02", 2},
        {3570, 0, 2, "01:00", 60},
        {3570, 0, 1, "00:59:30", 60},
        {5, 10, 2, "00:00", 0},
        {5, 10, 1, "00:00:00", 0},
        {10, 10, 2, "00:01", 1},
        {0, 0, 1, "00:00:00", 0},
        {120, 0, 1, "00:02:00", 2},
        {3540, 0, 3, "00:59", 59},
        {86400 + 61, 0, 1, "00:01:01", 2}, // hours wrap at 24
        {86399, 0, 2, "24:00", 1440},
    };
    for (const Case& c : cases) {
        CallRecord r = RatedCall();
        r.durationSeconds = c.duration;
        r.grace = c.grace;
        const CallLogLine line = BuildCallLogLine(r, c.format);
        const CallLogFields fields = SplitCallLogLine(line.text);
        // Fields count from 0: 5 is the duration, 7 the cost.
        EXPECT_EQ(fields[5], QString::fromLatin1(c.text))
            << c.duration << " s, format " << c.format;
        // Compares with a small tolerance, as products of 0.05 are not exact in binary.
        EXPECT_DOUBLE_EQ(line.cost, c.billedMinutes * 0.05) << c.duration << " s";
        EXPECT_EQ(fields[7], MoneyText(QStringLiteral("USD"), c.billedMinutes * 0.05));
    }
}

TEST(CallLogLine, EightFieldsJoinedByTildes) {
    CallRecord r = RatedCall();
    r.durationSeconds = 61;
    // The date is month, day, year. The 61 s show as "00:02" and cost 2 x 0.05 = 0.10.
    EXPECT_EQ(BuildCallLogLine(r, 2).text,
              QStringLiteral("01/02/24~13:04:05~4930123~Germany~Outbound~00:02~USD 0.05~USD 0.10"));

    // Incoming, no rate reply for it: empty destination and rate, the last
    // currency kept (none before the first rate reply).
    CallRecord in;
    in.Renew(QStringLiteral("5550001"), 2, LocalStart());
    // Without a currency the blank before the amount remains, so the line ends in "~ 0.00".
    EXPECT_EQ(BuildCallLogLine(in, 1).text,
              QStringLiteral("01/02/24~13:04:05~5550001~~Inbound~00:00:00~~ 0.00"));
    in.currency = QStringLiteral("EUR");
    EXPECT_TRUE(BuildCallLogLine(in, 1).text.endsWith(QStringLiteral("~~EUR 0.00")));
}

TEST(CallLogLine, SplitTakesSevenFieldsAndTheTextAfterTheLastTilde) {
    struct Case {
        const char* line;
        CallLogFields fields;
    };
    // Fills the fields from the front and leaves the rest null. Qt compares a null string equal to
    // an empty one, so a missing field and an empty one count as the same here.
    auto F = [](std::initializer_list<const char*> texts) {
        CallLogFields f;
        std::size_t n = 0;
        for (const char* t : texts)
            f[n++] = QString::fromLatin1(t);
        return f;
    };
    // With more than seven tildes the eighth field is what follows the last one, so "x~y" in the
    // second row is dropped. With fewer, the fields not reached stay empty.
    const Case cases[] = {
        {"1~2~3~4~5~6~7~8", F({"1", "2", "3", "4", "5", "6", "7", "8"})},
        {"1~2~3~4~5~6~7~x~y~8", F({"1", "2", "3", "4", "5", "6", "7", "8"})},
        {"1~2", F({"1", "2"})},
        {"1~2~3~4~5~6~7", F({"1", "2", "3", "4", "5", "6", "7"})},
        {"1~2~3~4~5~6~7~", F({"1", "2", "3", "4", "5", "6", "7", ""})},
        {"", F({})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCallLogLine(QString::fromLatin1(c.line)), c.fields) << c.line;
    // The empty third field must keep its place when the line is joined and split again.
    const CallLogFields whole = F({"a", "b", "", "d", "e", "f", "g", "h"});
    EXPECT_EQ(SplitCallLogLine(JoinCallLogFields(whole)), whole);
}

TEST(ScrambledRecordFile, RecordsEndInCrCrLfAndReadBackByteForByte) {
    hbtest::TempFolder folder;
    const QString path = QString::fromStdString(folder.File("data/records"));
    const CScrambledRecordFile file(path, Scrambler());
    // 704 characters, to show that a long record is neither cut nor split when read back.
    const QString longRecord = QString(700, QLatin1Char('7')) + QStringLiteral("~end");
    ASSERT_TRUE(file.Append(QStringLiteral("first~record")));
    ASSERT_TRUE(file.Append(longRecord));
    ASSERT_TRUE(file.Append(QStringLiteral("x")));
    const std::string bytes =
        Stored(QStringLiteral("first~record")) + Stored(longRecord) + Stored(QStringLiteral("x"));
    EXPECT_EQ(ReadBytes(path.toStdString()), bytes);
    // The mask leaves just the read, write and execute bits. The log holds a user's calls, so
    // group and others must get none of them.
    EXPECT_EQ(std::filesystem::status(path.toStdString()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const QStringList records = ReadAll(file);
    EXPECT_EQ(records,
              (QStringList{QStringLiteral("first~record"), longRecord, QStringLiteral("x")}));
    // Writing back what was read must give the same bytes, and the temporary file beside the log
    // must be gone afterwards.
    ASSERT_TRUE(file.Replace(records));
    EXPECT_EQ(ReadBytes(path.toStdString()), bytes);
    EXPECT_FALSE(std::filesystem::exists(path.toStdString() + ".new"));
}

TEST(ScrambledRecordFile, ShortLinesAreSkippedAndOtherLineEndsRead) {
    hbtest::TempFolder folder;
    const std::string path = folder.File("records");
    // Scrambled by hand instead of through Stored, which would add the usual line end to each.
    const std::string a = Scrambler().Scramble(QStringLiteral("a1")).toStdString();
    const std::string b = Scrambler().Scramble(QStringLiteral("b2")).toStdString();
    const std::string c = Scrambler().Scramble(QStringLiteral("c3")).toStdString();
    // An LF alone, two bytes, a CR LF line end, a last line without LF.
    WriteBytes(path, "\n" + a + "\r\r\n" + "x\n" + "\r\n" + b + "\r\n" + c + "\r\r");
    const QStringList records =
        ReadAll(CScrambledRecordFile(QString::fromStdString(path), Scrambler()));
    // Three of the six lines are records. The lines of one or two bytes, line end included, are
    // passed over, and the others lose their line end whether it has two CRs, one, or no LF.
    EXPECT_EQ(records,
              (QStringList{QStringLiteral("a1"), QStringLiteral("b2"), QStringLiteral("c3")}));
}

TEST(ScrambledRecordFile, AMissingOrUnwritableFileFailsQuietly) {
    hbtest::TempFolder folder;
    const CScrambledRecordFile missing(QString::fromStdString(folder.File("none")), Scrambler());
    // A missing file makes Read fail, so a caller can tell it from an empty one, but Remove
    // succeeds: there is nothing left to remove.
    EXPECT_FALSE(missing.Read([](const QString&) { return true; }));
    EXPECT_TRUE(missing.Remove());
    // The data folder's place is taken by a file.
    WriteBytes(folder.File("data"), "not a folder");
    const CScrambledRecordFile blocked(QString::fromStdString(folder.File("data/log")),
                                       Scrambler());
    EXPECT_FALSE(blocked.Append(QStringLiteral("x")));
    EXPECT_FALSE(blocked.Replace({QStringLiteral("x")}));
}

TEST(ScrambledRecordFile, AFailedReplaceLeavesTheOldFileWhole) {
    hbtest::TempFolder folder;
    const std::string path = folder.File("records");
    const CScrambledRecordFile file(QString::fromStdString(path), Scrambler());
    ASSERT_TRUE(file.Append(QStringLiteral("kept")));
    // A folder where the temporary file would go.
    std::filesystem::create_directory(path + ".new");
    // The new content has to be written to the temporary file before the old one is touched; with
    // a folder in its place that first step fails and the old records stay.
    EXPECT_FALSE(file.Replace({QStringLiteral("new")}));
    EXPECT_EQ(ReadBytes(path), Stored(QStringLiteral("kept")));
}

TEST(PerUserFiles, NamesAreTheScrambledPrefixAndUserId) {
    const QString folder = QStringLiteral("/data");
    // Prefix and user id are joined first and scrambled as one text; the folder stays readable.
    EXPECT_EQ(CallLogFilePath(folder, Scrambler(), QStringLiteral("../x")),
              folder + QLatin1Char('/') + Scrambler().Scramble(QStringLiteral("calllog-../x")));
    EXPECT_EQ(RedialFilePath(folder, Scrambler(), QStringLiteral("bob")),
              folder + QLatin1Char('/') + Scrambler().Scramble(QStringLiteral("phone-bob")));
}

TEST(PerUserFiles, TheRedialFileKeepsItsNumbersInOrder) {
    hbtest::TempFolder folder;
    const QString path = QString::fromStdString(folder.File("phone"));
    const QString longNumber(150, QLatin1Char('5'));
    const QStringList numbers{QStringLiteral("111"), QStringLiteral("*22#"), longNumber};
    ASSERT_TRUE(SaveRedialFile(path, Scrambler(), numbers));
    // One record for each number, in list order and with the same line end as the call log.
    EXPECT_EQ(ReadBytes(path.toStdString()),
              Stored(numbers[0]) + Stored(numbers[1]) + Stored(numbers[2]));
    EXPECT_EQ(LoadRedialFile(path, Scrambler()), numbers);

    // An empty list keeps the file.
    EXPECT_TRUE(SaveRedialFile(path, Scrambler(), {}));
    // The empty save reported success, yet the earlier numbers are still there.
    EXPECT_EQ(LoadRedialFile(path, Scrambler()), numbers);

    // More than ten: the first ten.
    QStringList twelve;
    // Numbers 1000 to 1011, of which 1000 to 1009 are kept.
    for (int i = 0; i < 12; ++i)
        twelve.append(QString::number(1000 + i));
    ASSERT_TRUE(SaveRedialFile(path, Scrambler(), twelve));
    EXPECT_EQ(LoadRedialFile(path, Scrambler()), twelve.mid(0, kRedialFileEntries));
    // For the redial list a missing file is no error, just an empty list.
    EXPECT_TRUE(LoadRedialFile(QString::fromStdString(folder.File("none")), Scrambler()).isEmpty());
}

TEST_F(MeterFixture, EveryCallAppendsOneLineToTheProfileUsersCallLog) {
    // Assigned into the fixture's record, because the meter holds a pointer to that object.
    record = RatedCall();
    record.durationSeconds = 61;
    meter.WriteCallLog();
    // Writing the line also stores the cost in the record: 2 minutes at 0.05.
    EXPECT_DOUBLE_EQ(record.cost, 0.10);
    // Renewing clears the destination, rate text and duration but keeps the currency, so the
    // second line ends in "USD 0.00" although no rate came for this call.
    record.Renew(QStringLiteral("5550001"), 2, LocalStart());
    meter.WriteCallLog();
    const QString path = CallLogFilePath(DataFolder(), scrambler, QStringLiteral("alice"));
    EXPECT_EQ(ReadBytes(path.toStdString()),
              Stored(QStringLiteral(
                  "01/02/24~13:04:05~4930123~Germany~Outbound~00:02~USD 0.05~USD 0.10")) +
                  Stored(QStringLiteral("01/02/24~13:04:05~5550001~~Inbound~00:00~~USD 0.00")));
}

TEST_F(MeterFixture, TheRedialListGoesToTheReplyUsersFile) {
    // The meter asks for this list through its callback when it saves. The file is named after
    // replyUser, not after the profile's user as the call log is.
    redial = QStringList{QStringLiteral("111"), QStringLiteral("222")};
    meter.SaveRedialFile();
    EXPECT_EQ(LoadRedialFile(RedialFilePath(DataFolder(), scrambler, replyUser), scrambler),
              redial);
    EXPECT_EQ(meter.LoadRedialFile(), redial);
    // The callback gives the new name at the next load, which looks for a file that was never
    // written.
    replyUser = QStringLiteral("someone-else");
    EXPECT_TRUE(meter.LoadRedialFile().isEmpty());
}

TEST(PerUserFiles, ShowLoginOnlyIsStoredAsADword) {
    hbtest::TempFolder config;
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied, because the pointer from getenv may no longer be valid once setenv has run.
    const std::string saved = before ? before : "";
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    CUserProfile profile;
    // Going from 1 to 0 shows that a stored value is overwritten as well as created.
    for (int value : {1, 0}) {
        profile.showLoginOnly = value;
        SaveShowLoginOnly(profile);
        // Neither of the two values, so a read that left it untouched would show.
        std::uint32_t stored = 99;
        ASSERT_TRUE(CRegistry(QString::fromUtf16(kProfileRegistryKey))
                        .GetDword(QStringView(ProfileValue::ShowLoginOnly), stored));
        EXPECT_EQ(stored, static_cast<std::uint32_t>(value));
    }
    // An unset variable must become unset again, not empty. The old pointer is just tested for
    // null here; the text comes from the copy.
    if (before)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

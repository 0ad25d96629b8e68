// The balance and rate replies: which values they take, what they show, and
// when the reply file stays.
#include "dialer/main/BalanceRateReplies.h"
#include "dialer/provisioning/FileDownloader.h"
#include "tests/dialer/calls/MeterFixture.h"

#include <filesystem>

using hbtest::WriteBytes;

namespace {

// Each test writes a reply into a temporary folder, calls the handler with a download status, and
// then checks three things: the labels in the fake, the values in the call record, and whether the
// reply file still exists. Text expected as "<unset>" marks a label the handler did not touch, as
// opposed to one it set to empty. The tables run many replies through one fixture, so their loops
// reset the state that the next row depends on.
class RepliesTest : public dialertest::MeterFixture {
  protected:
    // The current call is number 7: a rate reply with TransID 7 belongs to it, one with TransID 6
    // does not.
    RepliesTest() { record.callCounter = 7; }

    // The file is written whatever the status, so a test of a failed download can show that a
    // readable reply was left alone.
    void Balance(const std::string& xml, int status = DOWNLOAD_OK) {
        WriteBytes(BalanceFile(), xml);
        replies.OnBalanceReply(status);
    }
    void Rate(const std::string& xml, int status = DOWNLOAD_OK) {
        WriteBytes(RateFile(), xml);
        replies.OnRateReply(status);
    }
    // The name has to be the one the handler opens in the reply folder, and likewise for rate.xml.
    std::string BalanceFile() const { return replyFolder.File("config.xml"); }
    std::string RateFile() const { return replyFolder.File("rate.xml"); }
    bool RateFileKept() const { return std::filesystem::exists(RateFile()); }

    // Must stay declared before replies: members are initialised in this order, and replies takes
    // the folder's path.
    hbtest::TempFolder replyFolder;
    CBalanceRateReplies replies{fake, meter, record, profile,
                                QString::fromStdString(replyFolder.Path().string())};
};

// Wraps the values in a reply that reports success. Rows about a bad or absent ErrorID build their
// text without it.
std::string RateReply(const std::string& inner) {
    return "<Reply><ErrorID>0</ErrorID>" + inner + "</Reply>";
}

// A balance of 1.50 at 0.05 a minute lasts 1.50 / 0.05 = 30 minutes, hence the 1800 seconds and
// "00:30:00" expected below.
const std::string kValues = "<Balance>1.50</Balance><BalanceCurrency>USD</BalanceCurrency>"
                            "<Rate>0.05</Rate><Grace>6</Grace>";

} // namespace

TEST_F(RepliesTest, TheBalanceReplyFillsTheLabelsItCarries) {
    struct Case {
        std::string xml;
        const char* balance;
        const char* name;
    };
    // White space before a value is dropped but kept after it, and inner tags are passed on as
    // text. An empty tag clears its label, while an absent one leaves it. ErrorID must be exactly
    // "0": 1, 00 or no ErrorID at all leaves both labels untouched.
    const Case cases[] = {
        {"<ErrorID>0</ErrorID><Balance>  12.50</Balance>", "12.50", "<unset>"},
        {"<ErrorID>0</ErrorID><Balance>\t\r\n 12.50 \t</Balance><UserName>Ann</UserName>",
         "12.50 \t", "Ann"},
        {"<ErrorID>0</ErrorID><Balance></Balance><UserName></UserName>", "", ""},
        {"<ErrorID>0</ErrorID><UserName><b>Ann</b></UserName>", "<unset>", "<b>Ann</b>"},
        {"<ErrorID>1</ErrorID><Balance>12.50</Balance><UserName>Ann</UserName>", "<unset>",
         "<unset>"},
        {"<Balance>12.50</Balance>", "<unset>", "<unset>"},
        {"<ErrorID>00</ErrorID><Balance>12.50</Balance>", "<unset>", "<unset>"},
    };
    for (const Case& c : cases) {
        // Without this, a label set by an earlier row would hide that the present one left it
        // unset.
        fake.labels.clear();
        Balance(c.xml);
        EXPECT_EQ(Label("USER_BALANCE"), QString::fromLatin1(c.balance)) << c.xml;
        EXPECT_EQ(Label("USER_NAME"), QString::fromLatin1(c.name)) << c.xml;
        // Holds for refused replies too: a successful download is deleted after reading, even when
        // its ErrorID reports an error.
        EXPECT_FALSE(std::filesystem::exists(BalanceFile())) << "deleted once read: " << c.xml;
    }
}

TEST_F(RepliesTest, AFailedBalanceDownloadLeavesEverything) {
    Balance("<ErrorID>0</ErrorID><Balance>12.50</Balance>", DOWNLOAD_FAILED);
    EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral("<unset>"));
    EXPECT_TRUE(std::filesystem::exists(BalanceFile()));
    // Takes away the file that the failed download kept, so that the next call reports success
    // with nothing to read.
    std::filesystem::remove(BalanceFile());
    replies.OnBalanceReply(DOWNLOAD_OK); // no file
    EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral("<unset>"));
}

TEST_F(RepliesTest, ARateReplyStartsTheMeteringAndPreparesTheCallLogTexts) {
    Rate(RateReply("<TransID>7</TransID>" + kValues + "<Description>Germany</Description>"));
    EXPECT_EQ(record.rateApplied, 1);
    EXPECT_EQ(record.remainingSeconds, 1800);
    EXPECT_EQ(record.grace, 6);
    EXPECT_EQ(record.currency, QStringLiteral("USD"));
    EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral("USD 1.50\n"));
    EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("00:30:00"));
    // The label shows the rate with three decimals, 0.050, whereas rateText for the call log keeps
    // two, 0.05.
    EXPECT_EQ(Label("RATE_DESC"), QStringLiteral("RATE_STRING_BEFORE USD 0.050 RATE_STRING_AFTER"));
    EXPECT_EQ(Label("DESTINATION_DESC"), QStringLiteral("Germany"));
    EXPECT_EQ(record.destination, QStringLiteral("Germany"));
    EXPECT_EQ(record.rateText, QStringLiteral("USD 0.05"));
    EXPECT_FALSE(RateFileKept());
}

TEST_F(RepliesTest, WhatARateReplyLacksDecidesHowFarItGoes) {
    struct Case {
        const char* what;
        std::string xml;
        bool applied;
        bool fileKept;
        const char* timer;
    };
    const std::string rest = "<Rate>0.05</Rate><Grace>6</Grace>";
    // A reply for another call, or one without a needed value, keeps its file and leaves the timer
    // alone. An absent or empty TransID is accepted as the current call. With an error or no
    // ErrorID the file goes, but just the explicit error puts a message in the timer label.
    const Case cases[] = {
        {"no TransID", RateReply(kValues), true, false, "00:30:00"},
        {"empty TransID", RateReply("<TransID></TransID>" + kValues), true, false, "00:30:00"},
        {"tags in another order",
         RateReply("<Grace>6</Grace><Rate>0.05</Rate><BalanceCurrency>USD</BalanceCurrency>"
                   "<Balance>1.50</Balance>"),
         true, false, "00:30:00"},
        {"another call's TransID", RateReply("<TransID>6</TransID>" + kValues), false, true,
         "<unset>"},
        {"no Balance", RateReply("<BalanceCurrency>USD</BalanceCurrency>" + rest), false, true,
         "<unset>"},
        {"empty Rate",
         RateReply("<Balance>1.50</Balance><BalanceCurrency>USD</BalanceCurrency><Rate></Rate>"
                   "<Grace>6</Grace>"),
         false, true, "<unset>"},
        {"no Grace",
         RateReply("<Balance>1.50</Balance><BalanceCurrency>USD</BalanceCurrency><Rate>0.05</"
                   "Rate>"),
         false, true, "<unset>"},
        {"an error", "<ErrorID>3</ErrorID>" + kValues, false, false, "TIMER_CALCUKTE_MESS"},
        {"no ErrorID", kValues, false, false, "<unset>"},
    };
    for (const Case& c : cases) {
        record.Renew(QStringLiteral("5551234"), 1, fake.now); // counter 8 -> TransID 6 is old
        // Puts the counter back after Renew, so that TransID 6 is foreign in each row.
        record.callCounter = 7;
        fake.labels.clear();
        Rate(c.xml);
        EXPECT_EQ(record.rateApplied, c.applied ? 1 : 0) << c.what;
        EXPECT_EQ(RateFileKept(), c.fileKept) << c.what;
        EXPECT_EQ(Label("CALL_TIMER"), QString::fromLatin1(c.timer)) << c.what;
        EXPECT_EQ(Label("RATE_DESC"), QStringLiteral("<unset>")) << c.what << ": no Description";
        // Clears away a file the row kept. For rows whose file is already gone, remove just
        // returns false.
        std::filesystem::remove(RateFile());
    }
}

// The values are taken in the order balance, currency, rate, grace, and reading stops at the first
// one missing. Here the rate is absent, so the grace of 6 is not stored although the reply carries
// it.
TEST_F(RepliesTest, ValuesBeforeAMissingOneStayStored) {
    Rate(
        RateReply("<Balance>2.25</Balance><BalanceCurrency>EUR</BalanceCurrency><Grace>6</Grace>"));
    EXPECT_DOUBLE_EQ(record.balance, 2.25);
    EXPECT_EQ(record.currency, QStringLiteral("EUR"));
    EXPECT_EQ(record.grace, 0);
    EXPECT_EQ(record.rateApplied, 0);
}

// The rate is still applied and the destination still shown; the mode just keeps the remaining
// time out of the timer label.
TEST_F(RepliesTest, BillingModeThreeLeavesTheCallTimerAlone) {
    profile.billingMode = 3;
    Rate(RateReply(kValues + "<Description>Chile</Description>"));
    EXPECT_EQ(record.rateApplied, 1);
    EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("<unset>"));
    EXPECT_EQ(Label("DESTINATION_DESC"), QStringLiteral("Chile"));
    EXPECT_FALSE(RateFileKept());
}

TEST_F(RepliesTest, NumbersAreReadInTheCLocaleAndMustBeFinite) {
    struct Case {
        const char* rate;
        double value;
        bool applied;
    };
    // The longest numeric start counts, so "12,5" gives 12 and "0.25USD" gives 0.25. Infinity, NaN
    // and overflow are stored as 0, and "0x10" stops after its first zero. A negative rate is
    // stored as it is, but a rate must be above zero to be applied.
    const Case cases[] = {
        {"0.25", 0.25, true},    {" +0.25", 0.25, true},  {"2.5e-1", 0.25, true},
        {"12,5", 12, true},      {"0.25USD", 0.25, true}, {"inf", 0, false},
        {"nan", 0, false},       {"1e999", 0, false},     {"0", 0, false},
        {"-0.25", -0.25, false}, {"abc", 0, false},       {"0x10", 0, false},
    };
    for (const Case& c : cases) {
        record.Renew(QStringLiteral("5551234"), 1, fake.now);
        record.callCounter = 7;
        Rate(RateReply("<Balance>1.50</Balance><BalanceCurrency>USD</BalanceCurrency><Rate>" +
                       std::string(c.rate) + "</Rate><Grace>6s</Grace>"));
        EXPECT_DOUBLE_EQ(record.rate, c.value) << c.rate;
        EXPECT_EQ(record.rateApplied, c.applied ? 1 : 0) << c.rate;
        // "6s" reads as 6, and the grace is stored even when the rate is unusable: such a rate is
        // present, unlike a missing one, so reading goes on.
        EXPECT_EQ(record.grace, 6);
        if (!c.applied) {
            // A rate that is present but unusable shows the message, whereas the empty Rate in the
            // table above leaves the label unset.
            EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("TIMER_CALCUKTE_MESS")) << c.rate;
        }
    }
}

// The reply itself is complete and would be applied with a good status, so the status alone is
// what stops it.
TEST_F(RepliesTest, AFailedRateDownloadChangesNothing) {
    Rate(RateReply(kValues), DOWNLOAD_FAILED);
    EXPECT_EQ(record.rateApplied, 0);
    EXPECT_TRUE(RateFileKept());
}

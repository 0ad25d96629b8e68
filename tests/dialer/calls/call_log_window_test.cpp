// The call-log window over the default skin with a generated log of 10 000
// lines: its columns in both layouts, the rows it shows, and what each skin
// button does to the list and to the file.
#include "dialer/calls/CallLogDlg.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/TempFolder.h"
#include "tests/dialer/calls/CallLogSample.h"
#include "tests/shell/DefaultSkin.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>

using hbtest::ReadBytes;

namespace {

// Drives the call-log window against a real scrambled record file in a temporary folder. A test
// fills the file with WriteLog, gets an initialised window from Open, presses skin buttons by
// number, and then compares the list's model and the file with what it wrote. The window and the
// checks share only the path and the scrambler, so File and Bytes show what reached the disk, not
// what the window holds. The profile carries the column flags and the layout, and the tests set it
// before Open. Button 1 saves and ends, 2 empties the list, 3 deletes the selected row and 4 ends
// without saving.
class CallLogWindowTest : public ::testing::Test {
  protected:
    CallLogWindowTest() {
        TestApp();
        // One flag per field, in field order: fields 1, 2, 3, 5 and 6 are shown; 4, 7 and 8 are
        // hidden but stay in the model.
        profile.callLogColumns = {1, 1, 1, 0, 1, 1, 0, 0};
        profile.callLogLayout = 1;
    }

    // An ASSERT leaves only the function it stands in, so a failed write marks the test as failed
    // but the test body still runs on.
    void WriteLog(const QStringList& lines) { ASSERT_TRUE(File().Replace(lines)); }
    CScrambledRecordFile File() const { return CScrambledRecordFile(path, scrambler); }
    std::string Bytes() const { return ReadBytes(path.toStdString()); }

    std::unique_ptr<CCallLogDlg> Open() {
        auto dialog = std::make_unique<CCallLogDlg>(profile, File());
        // The skin description has to be in place before OnInitDialog, which sets up the list from
        // it. Its result is checked with EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        skin.Prepare(*dialog, QStringLiteral("calllog_skin.ini"));
        EXPECT_TRUE(dialog->OnInitDialog());
        return dialog;
    }
    static QString Cell(CCallLogDlg& d, int row, int column) {
        return d.List().model()->index(row, column).data().toString();
    }
    // Column c is at least the layout's width and shows its title and the
    // first rows' texts whole.
    static void ExpectFits(CCallLogDlg& d, int c, int layoutWidth) {
        // The title is measured in the header's font and the cells in the list's own, since the
        // two may differ. Rows 0 to 2 are read, so the log needs at least three lines for the
        // check to mean anything.
        const int width = d.List().columnWidth(c);
        EXPECT_GE(width, layoutWidth) << "column " << c;
        const QString title = d.List().model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GT(width, d.List().header()->fontMetrics().horizontalAdvance(title))
            << "column " << c << " title " << title.toStdString();
        for (int row = 0; row < 3; ++row)
            EXPECT_GT(width, d.List().fontMetrics().horizontalAdvance(Cell(d, row, c)))
                << "column " << c << " row " << row;
    }
    static void Select(CCallLogDlg& d, int row) {
        // The Rows flag widens the one index to the whole row, and ClearAndSelect drops an earlier
        // selection, so exactly this row is selected.
        d.List().selectionModel()->select(d.List().model()->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
    }

    skintest::DefaultSkin skin;
    // Must stay above path, whose initialiser calls folder.File; members are initialised in the
    // order of their declaration.
    hbtest::TempFolder folder;
    CUserProfile profile;
    CStringScrambler scrambler{std::string(kDefaultScramblerKey)};
    QString path = QString::fromStdString(folder.File("data/calllog"));
};

} // namespace

TEST_F(CallLogWindowTest, OpensWithEveryLineInColumnsLeftToRight) {
    ASSERT_TRUE(skin.Unpacked());
    WriteLog(dialertest::SampleCallLog(10000));
    auto d = Open();
    ASSERT_EQ(d->Rows().RowCount(), 10000);
    ASSERT_EQ(d->List().model()->rowCount(), 10000);
    EXPECT_TRUE(d->Timers().IsSet(TIMER_CALLLOG_REPAINT));
    EXPECT_EQ(d->List().geometry(), QRect(24, 56, 682, 296)) << "the skin's control entry 1";
    // A COLORREF keeps red in its lowest byte: 1445386 is 0x160E0A, so red 10, green 14 and blue
    // 22.
    EXPECT_EQ(d->List().palette().color(QPalette::Base), ColorFromColorRef(1445386));

    const CallLogFields first = SplitCallLogLine(dialertest::SampleCallLogLine(0));
    const int widths[] = {70, 90, 100, 100, 60, 90, 90, 80};
    // Repeats the constructor's flags; the two must be changed together.
    const bool shown[] = {true, true, true, false, true, true, false, false};
    for (int c = 0; c < kCallLogFields; ++c) {
        EXPECT_EQ(Cell(*d, 0, c), first[static_cast<std::size_t>(c)]) << "column " << c;
        EXPECT_EQ(d->List().isColumnHidden(c), !shown[c]) << "column " << c;
        if (shown[c])
            ExpectFits(*d, c, widths[c]);
        EXPECT_EQ(d->List().model()->headerData(c, Qt::Horizontal).toString(),
                  skin.Label(QStringLiteral("CALL_LOG_FIELD%1").arg(c + 1)));
        EXPECT_EQ(d->List().model()->index(0, c).data(Qt::TextAlignmentRole).toInt(),
                  static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter));
    }
    EXPECT_EQ(Cell(*d, 9999, 2), QStringLiteral("555009999"));
    EXPECT_EQ(d->List().selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(d->List().header()->sectionsClickable());
}

TEST_F(CallLogWindowTest, RightToLeftShowsTheFieldsReversedAndSavesThemInOrder) {
    profile.callLogLayout = 2;
    // The flags stay in field order in both layouts: the 0 belongs to field 8, which this layout
    // puts in column 0.
    profile.callLogColumns = {1, 1, 1, 1, 1, 1, 1, 0};
    const QStringList lines = dialertest::SampleCallLog(50);
    WriteLog(lines);
    const std::string before = Bytes();
    auto d = Open();
    const CallLogFields first = SplitCallLogLine(lines[0]);
    const int widths[] = {90, 80, 80, 60, 100, 90, 90, 70}; // fields 8 down to 1
    for (int c = 0; c < kCallLogFields; ++c) {
        // Column c shows the field with index 7 - c: column 0 has index 7 (field 8) and column 7
        // has index 0 (field 1).
        EXPECT_EQ(Cell(*d, 0, c), first[static_cast<std::size_t>(7 - c)]) << "column " << c;
        EXPECT_EQ(d->List().isColumnHidden(c), c == 0) << "field 8's flag is 0";
        if (c != 0)
            ExpectFits(*d, c, widths[c]);
        EXPECT_EQ(d->List().model()->index(0, c).data(Qt::TextAlignmentRole).toInt(),
                  static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
    }
    d->OnSkinButton(1, 0, 0);
    EXPECT_TRUE(d->HasEnded());
    // Comparing bytes works because the same lines scrambled with the same key give the same file;
    // a save in column order would differ.
    EXPECT_EQ(Bytes(), before) << "fields written in order 1 to 8";
}

TEST_F(CallLogWindowTest, KeepsTheFirst10001RowsAndSavesThem) {
    const QStringList lines = dialertest::SampleCallLog(10005);
    WriteLog(lines);
    auto d = Open();
    // Of the 10005 lines the last four are not loaded. Saving writes the loaded rows only, so
    // those four are gone from the file too.
    ASSERT_EQ(d->Rows().RowCount(), 10001);
    d->OnSkinButton(1, 0, 0);
    CScrambledRecordFile expected(QString::fromStdString(folder.File("expected")), scrambler);
    ASSERT_TRUE(expected.Replace(lines.mid(0, 10001)));
    EXPECT_EQ(Bytes(), ReadBytes(folder.File("expected")));
}

TEST_F(CallLogWindowTest, LongAndShortLinesAreReadWhole) {
    const QString longLine = QStringLiteral("01/02/24~10:00:00~555~") +
                             QString(600, QLatin1Char('D')) +
                             QStringLiteral("~Outbound~00:01~USD 0.05~USD 0.05");
    WriteLog({longLine, QStringLiteral("only~three~fields")});
    auto d = Open();
    ASSERT_EQ(d->Rows().RowCount(), 2);
    // Column 3 is hidden by the profile's flags, yet the model still returns its full 600
    // characters.
    EXPECT_EQ(Cell(*d, 0, 3), QString(600, QLatin1Char('D')));
    EXPECT_EQ(Cell(*d, 1, 2), QStringLiteral("fields"));
    EXPECT_EQ(Cell(*d, 1, 7), QString());
    d->OnSkinButton(1, 0, 0);
    QStringList back;
    File().Read([&back](const QString& r) {
        back.append(r);
        return true;
    });
    // A saved line has eight fields and so seven separators: the three-field line keeps its two
    // and gains five for the empty fields.
    EXPECT_EQ(back, (QStringList{longLine, QStringLiteral("only~three~fields~~~~~")}));
}

// The blocks run on one file and build on each other: the first two must leave it untouched, the
// third shortens it by a line, the fourth removes it. Each block's window is destroyed before the
// next one opens.
TEST_F(CallLogWindowTest, DeletionsReachTheFileOnlyThroughSave) {
    WriteLog(dialertest::SampleCallLog(10000));
    const std::string before = Bytes();
    {
        // Button 3 without a selection, then with one; closed without saving.
        auto d = Open();
        d->OnSkinButton(3, 0, 0);
        EXPECT_EQ(d->Rows().RowCount(), 10000);
        Select(*d, 5);
        d->OnSkinButton(3, 0, 0);
        EXPECT_EQ(d->Rows().RowCount(), 9999);
        EXPECT_EQ(Cell(*d, 5, 2), QStringLiteral("555000006"));
        d->OnSkinButton(4, 0, 0);
        EXPECT_TRUE(d->HasEnded());
        EXPECT_FALSE(d->Timers().IsSet(TIMER_CALLLOG_REPAINT));
    }
    EXPECT_EQ(Bytes(), before);
    {
        auto d = Open();
        d->OnSkinButton(2, 0, 0);
        EXPECT_EQ(d->List().model()->rowCount(), 0);
        d->OnClose();
        EXPECT_TRUE(d->HasEnded());
    }
    EXPECT_EQ(Bytes(), before);
    {
        auto d = Open();
        Select(*d, 0);
        d->OnSkinButton(3, 0, 0);
        d->OnSkinButton(1, 0, 0);
    }
    QStringList saved;
    File().Read([&saved](const QString& r) {
        saved.append(r);
        return true;
    });
    EXPECT_EQ(saved, dialertest::SampleCallLog(10000).mid(1));
    {
        auto d = Open();
        d->OnSkinButton(2, 0, 0);
        d->OnSkinButton(1, 0, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(path.toStdString())) << "an emptied log is deleted";
    auto d = Open();
    EXPECT_EQ(d->Rows().RowCount(), 0) << "a missing log opens empty";
}

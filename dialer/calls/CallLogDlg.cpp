/*
 * Shows the stored call log in a skinned modal window where rows can be deleted. The skin drives
 * it: its control 1 places the list and starts the column setup, the loading and the repaint
 * timer, and its buttons save, clear, remove or close. The dialog owns rows_ and columns_ while
 * the model reads them by reference, so changes to them go through the model's Reset or RemoveRow.
 * Deletions stay in memory until button 1 saves them.
 */
#include "dialer/calls/CallLogDlg.h"

#include "dialer/calls/PerUserFiles.h"
#include "dialer/provisioning/ReplyTags.h"
#include "shell/SkinLocations.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

// The rows as the list shows them: columns in screen order, each showing
// one field. Texts are plain text.
class CCallLogModel final : public QAbstractTableModel {
  public:
    // Rows and columns are referenced, not copied, so the model sees a change at once and the view
    // must be told of it.
    CCallLogModel(const CCallLogList& rows, const CallLogColumns& columns,
                  std::function<QString(const QString&)> label, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows), columns_(columns), label_(std::move(label)) {}

    int rowCount(const QModelIndex& parent) const override {
        // The table is flat: a valid parent is a cell, and cells have no children.
        return parent.isValid() ? 0 : rows_.RowCount();
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kCallLogFields;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const CallLogColumn& column = columns_[static_cast<std::size_t>(index.column())];
        // Fields count from 1 and a row's texts from 0, so a column with field 3 shows element 2.
        if (role == Qt::DisplayRole)
            return rows_.Row(index.row())[static_cast<std::size_t>(column.field - 1)];
        if (role == Qt::TextAlignmentRole)
            return Alignment(column);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= kCallLogFields)
            return {};
        const CallLogColumn& column = columns_[static_cast<std::size_t>(section)];
        // The title goes by field, not by screen position, so it follows its column when the
        // layout reorders them.
        if (role == Qt::DisplayRole)
            return label_(QStringLiteral("CALL_LOG_FIELD%1").arg(column.field));
        if (role == Qt::TextAlignmentRole)
            return Alignment(column);
        return {};
    }

    // The change must run between the two calls, so that the view discards its indexes and
    // selection before it reads the new contents.
    void Reset(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }
    void RemoveRow(int row, const std::function<void()>& change) {
        // Announced while the row still exists; first and last are the same because one row goes.
        beginRemoveRows({}, row, row);
        change();
        endRemoveRows();
    }

  private:
    static QVariant Alignment(const CallLogColumn& column) {
        return QVariant::fromValue(
            Qt::Alignment((column.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }

    const CCallLogList& rows_;
    const CallLogColumns& columns_;
    std::function<QString(const QString&)> label_;
};

CCallLogDlg::CCallLogDlg(const CUserProfile& profile, CScrambledRecordFile file, QWidget* parent)
    : CSkinDialog(parent), profile_(profile), file_(std::move(file)) {
    setWindowModality(Qt::ApplicationModal);
    SetSkinFile(SkinPackagePath());
    SetSkinFolders(DefaultSkinFolders());
    SetSkinIni(QStringLiteral("calllog_skin.ini"));
    SetPackaged(0);
    list_ = new QTreeView(this);
    model_ = new CCallLogModel(
        rows_, columns_, [this](const QString& key) { return GetLabel(key); }, list_);
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSortingEnabled(false);
    list_->header()->setSectionsClickable(false);
    list_->header()->setStretchLastSection(false);
    // Hidden until the skin describes control 1, which gives the list its place and colors.
    list_->hide();
}

CCallLogDlg::~CCallLogDlg() {
    // CloseWindow kills the timer too; this covers a window destroyed without passing through it.
    Timers().Kill(TIMER_CALLLOG_REPAINT);
}

void CCallLogDlg::OnSkinControl(int n, const QString&, const QString&, const QString&,
                                const QString&, const QString&, const QString& f7,
                                const WinRect& rect, const QString&, const QString& f13) {
    if (n != 1)
        return;
    list_->setGeometry(rect.ToQRect());
    QPalette palette = list_->palette();
    // Field f7 carries the background color and f13 the text color.
    palette.setColor(QPalette::Base, ColorFromColorRef(static_cast<std::uint32_t>(ReplyInt(f7))));
    palette.setColor(QPalette::Text, ColorFromColorRef(static_cast<std::uint32_t>(ReplyInt(f13))));
    list_->setPalette(palette);
    list_->show();
    // The order matters: loaded cells are looked up through columns_, and FitColumns can only
    // measure texts that are already loaded.
    SetupColumns();
    LoadCallLog();
    FitColumns();
    Timers().Set(TIMER_CALLLOG_REPAINT, kCallLogRepaintMs);
}

void CCallLogDlg::SetupColumns() {
    model_->Reset(
        [this] { columns_ = CallLogColumnsFor(profile_.callLogLayout, profile_.callLogColumns); });
    for (int c = 0; c < kCallLogFields; ++c) {
        const int width = columns_[static_cast<std::size_t>(c)].width;
        list_->setColumnWidth(c, width);
        // A width of 0 in the layout means a hidden column; FitColumns skips it for the same
        // reason.
        list_->setColumnHidden(c, width == 0);
    }
}

void CCallLogDlg::FitColumns() {
    // The layout's widths are the least a column gets; a column whose title
    // or shown texts are wider grows to them, so that none is cut short.
    for (int c = 0; c < kCallLogFields; ++c) {
        const int least = columns_[static_cast<std::size_t>(c)].width;
        if (least == 0)
            continue;
        list_->resizeColumnToContents(c);
        // The width just fitted is read back and raised to the layout's: with a least width of 80,
        // a fitted 120 stays and a fitted 50 becomes 80.
        list_->setColumnWidth(c, std::max(least, list_->columnWidth(c)));
    }
}

void CCallLogDlg::LoadCallLog() {
    model_->Reset([this] { rows_.Load(file_); });
}

void CCallLogDlg::SaveCallLog() {
    // A file that cannot be written stays as it was; the window closes all
    // the same, as it does when nothing was changed.
    rows_.Save(file_);
}

void CCallLogDlg::RemoveSelectedRow() {
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // The view's row number is also the index in rows_, as the model sits directly on the list and
    // sorting is off.
    const int row = selected.first().row();
    model_->RemoveRow(row, [this, row] { rows_.RemoveRow(row); });
}

void CCallLogDlg::OnSkinButton(int id, int, int) {
    // Button 1 saves and closes, 4 closes without saving. Buttons 2 and 3 change only the rows in
    // memory, so leaving by 4 drops their deletions.
    switch (id) {
    case 1:
        SaveCallLog();
        CloseWindow();
        break;
    case 2:
        model_->Reset([this] { rows_.RemoveAll(); });
        break;
    case 3:
        RemoveSelectedRow();
        break;
    case 4:
        CloseWindow();
        break;
    default:
        break;
    }
}

int CCallLogDlg::OnSkinTimer(unsigned id) {
    if (id == TIMER_CALLLOG_REPAINT)
        list_->viewport()->update();
    // The base class still gets every timer, the repaint one included.
    return CSkinDialog::OnSkinTimer(id);
}

void CCallLogDlg::CloseWindow() {
    Timers().Kill(TIMER_CALLLOG_REPAINT);
    EndDialog(0);
}

// Closes just as OnCancel does, without saving; only button 1 writes the file.
void CCallLogDlg::OnOK() {
    CloseWindow();
}

void CCallLogDlg::OnCancel() {
    CloseWindow();
}

void CCallLogWindow::RunCallLog(CUserProfile& profile) {
    // Used for both the file's path and its records, and declared before the window so that it is
    // destroyed after it.
    const CStringScrambler scrambler;
    CCallLogDlg window(
        profile,
        CScrambledRecordFile(CallLogFilePath(PerUserDataFolder(), scrambler, profile.userId),
                             scrambler),
        parent_);
    // A skin that does not load has shown its message and ended the window.
    window.OnInitDialog();
    window.DoModal();
}

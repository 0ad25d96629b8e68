// CCallLogDlg: the skinned call-log window (calllog_skin.ini). It shows the
// profile user's call log as an eight-column list (control entry 1 of the
// skin), lets the subscriber delete one row or all rows, and writes the
// file again only when asked to:
//   skin button 1  save and close      2  remove every row
//               3  remove the selected row      4  close without saving
// Escape, Enter and the close box close without saving. The list holds at
// most CCallLogList::kMaxRows rows of the file. A column is as wide as its
// layout says, or wider when its title or texts need it.
//
// Life: construct (the skin locations are the program's; tests may set
// others), OnInitDialog() (false: the skin did not load and the window has
// ended), DoModal(). UI thread only.
#pragma once

#include "dialer/calls/CallLogList.h"
#include "dialer/ports/DialerSeams.h"
#include "dialer/calls/ScrambledRecordFile.h"
#include "shell/SkinDialog.h"

class QTreeView;
class CCallLogModel;
struct CUserProfile;

inline constexpr unsigned TIMER_CALLLOG_REPAINT = 10001;
inline constexpr int kCallLogRepaintMs = 500;

class CCallLogDlg : public CSkinDialog {
    Q_OBJECT
  public:
    // file: the profile user's call log.
    CCallLogDlg(const CUserProfile& profile, CScrambledRecordFile file, QWidget* parent = nullptr);
    ~CCallLogDlg() override;

    void OnSkinControl(int n, const QString& f2, const QString& f3, const QString& f4,
                       const QString& f6, const QString& f5, const QString& f7, const WinRect& rect,
                       const QString& f12, const QString& f13) override;
    void OnSkinButton(int id, int x, int y) override;
    int OnSkinTimer(unsigned id) override;
    void OnOK() override;
    void OnCancel() override;

    QTreeView& List() { return *list_; }
    const CCallLogList& Rows() const { return rows_; }

  private:
    void SetupColumns();
    void FitColumns();
    void LoadCallLog();
    void SaveCallLog();
    void RemoveSelectedRow();
    void CloseWindow();

    const CUserProfile& profile_;
    CScrambledRecordFile file_;
    CCallLogList rows_;
    CallLogColumns columns_{};
    CCallLogModel* model_; // owned by the list
    QTreeView* list_;      // child widget
};

// The main window's call-log button: the window for the profile's user,
// run modally.
class CCallLogWindow final : public ICallLogWindow {
  public:
    explicit CCallLogWindow(QWidget* parent) : parent_(parent) {}
    void RunCallLog(CUserProfile& profile) override;

  private:
    QWidget* parent_;
};

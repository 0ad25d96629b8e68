// CSkinDialog: the base of every window drawn from a skin. A frameless
// top-level dialog painted with the skin's background picture, shaped by its
// mask picture, carrying the skin's buttons, labels, trackbars and progress
// bars, and turning their events and a few window messages into hooks that
// the derived dialogs override.
//
// Life: construct; call the skin setters; call OnInitDialog() (it unpacks
// when packaged, loads the skin, or shows "Error to load skin" and ends with
// 0); then show() or DoModal(). Escape, Enter and the close box go to
// OnCancel(), OnOK() and OnClose(), never to QDialog's own handling.
// Window messages posted to Messages() reach the message map: WM_USER+24 to
// +34 (WM_USER+33 is the tray icon's), WM_TIMER from Timers(), WM_CLOSE and
// WM_COMMAND (32775/32776/32777 to the tray hooks, any other id to
// OnCommand). A derived dialog that registers its own
// entry for a number in its constructor replaces the base's.
//
// Loading the skin also gives the window the palette of the skin's colours
// (SkinPalette.h), which the native controls on it inherit, names every
// skin control for screen readers (a button by the language text of its
// key, a label by its text) and puts the controls in the Tab order in
// reading order (rows from the top, each from the left). A derived dialog
// names the native controls it places itself.
//
// UI thread only, except Messages().PostMessage / Messages().Target().
#pragma once

#include "platform/MessageTarget.h"
#include "platform/gui/WindowMessages.h"
#include "platform/gui/WindowTimers.h"
#include "shell/SkinControlOwner.h"
#include "shell/SkinGeometry.h"
#include "shell/SkinPackage.h"
#include "shell/WindowDragGesture.h"

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CSkinButton;
class CSkinLabel;
class CSkinProgress;
class CSkinTrackbar;
class CSkinIni;

inline constexpr unsigned WM_TRAY_NOTIFY = platform::WM_USER + 33;
inline constexpr unsigned ID_TRAY_OPEN = 32775;
inline constexpr unsigned ID_TRAY_ABOUT = 32776;
inline constexpr unsigned ID_TRAY_CLOSE = 32777;

class CSkinDialog : public QDialog, public ISkinControlOwner {
    Q_OBJECT
  public:
    explicit CSkinDialog(QWidget* parent = nullptr);
    ~CSkinDialog() override;

    // Skin settings, stored only. The folders are searched in order (the
    // per-user folder the package is unpacked into first).
    void SetSkinFile(const QString& path) { skinFile_ = path; }
    void SetSkinFolder(const QString& folder) { skinFolders_ = QStringList{folder}; }
    void SetSkinFolders(const QStringList& folders) { skinFolders_ = folders; }
    void SetSkinIni(const QString& name) { skinIni_ = name; }
    void SetPackaged(int packaged) { packaged_ = packaged; }
    // Where texts of language keys come from (tooltips, error boxes);
    // without one, the process's CLanguageLabels.
    void SetLabelLookup(std::function<QString(const QString& key)> lookup) {
        labels_ = std::move(lookup);
    }
    // Runs after the package is unpacked and before the skin is loaded;
    // without one, CLanguageLabels::LoadLanguageFile.
    void SetLanguageLoader(std::function<void()> loader) { loadLanguage_ = std::move(loader); }

    // The per-user skin folder (the package is unpacked there), then the
    // skins of the installed program files.
    static QStringList DefaultSkinFolders();

    // Loads the skin (unpacking first when packaged). False after a failure,
    // which has shown "Error to load skin" and ended the dialog with 0.
    virtual bool OnInitDialog();
    // exec() for a dialog whose OnInitDialog succeeded; else its result.
    int DoModal();
    void EndDialog(int result);
    bool HasEnded() const { return ended_; }

    platform::gui::WindowMessages& Messages() { return messages_; }
    platform::gui::WindowTimers& Timers() { return timers_; }

    void SetTrackbarPos(const QString& name, int pos);
    void ShowLabel(const QString& name, bool show);
    void SetLabelText(const QString& name, const QString& text);

    // Service strings of the skin description.
    QString url, rate_url, xml_url, balance_url, agentid, UrlID, DialerID, PrefixToAdd,
        PrefixToRemove;
    QStringList IpVector;
    QString appNames[3];
    const std::vector<shell::UnpackedFile>& UnpackedFiles() const { return unpacked_; }

    const std::vector<std::unique_ptr<CSkinButton>>& Buttons() const { return buttons_; }
    const std::vector<std::unique_ptr<CSkinLabel>>& Labels() const { return labels_list_; }
    const std::vector<std::unique_ptr<CSkinTrackbar>>& Trackbars() const { return trackbars_; }
    const std::vector<std::unique_ptr<CSkinProgress>>& ProgressBars() const { return progress_; }
    const QImage& Screen() const { return screen_; }

    // Hooks. Called by the skin controls and the message map; the base
    // behaviour is noted where it does something.
    virtual void OnSkinImageClick(const QString& name);
    virtual void DeleteUnpackedFiles(); // deletes the files this dialog's unpack created
    virtual void OnSkinButton(int id, int x, int y);
    // OnSkinButton(index + 1, left, exclusive bottom of the button).
    void OnSkinButtonUp(int index, QPoint point) override;
    // "TRACKBAR_SP" / "TRACKBAR_MIC": OnVolumeChanged(8 / 9, 255 * pos / 100).
    virtual void OnSkinTrackbar(const QString& name, int code, int pos);
    void OnSkinTrackbarIndex(int index, int code, int pos) override;
    virtual void OnSkinLabelClick(const QString& name);
    // OnSkinLabelClick(name), then OnAfterLabelClick().
    void OnSkinLabelUp(int index) override;
    void OnSkinHover(const QString& name, QPoint point) override;
    virtual std::intptr_t OnUserMessage24(std::uintptr_t wparam, std::intptr_t lparam);
    virtual std::intptr_t OnUserMessage25(std::uintptr_t wparam, std::intptr_t lparam);
    virtual std::intptr_t OnUserMessage26(std::uintptr_t wparam, std::intptr_t lparam);
    virtual int OnSkinTimer(unsigned id);
    virtual std::intptr_t OnUserMessage27(std::uintptr_t wparam, std::intptr_t lparam);
    virtual std::intptr_t OnUserMessage28(std::uintptr_t wparam, std::intptr_t lparam);
    virtual std::intptr_t OnUserMessage32(std::uintptr_t wparam, std::intptr_t lparam);
    virtual std::intptr_t OnUserMessage31(std::uintptr_t wparam, std::intptr_t lparam);
    virtual std::intptr_t OnUserMessage30(std::uintptr_t wparam, std::intptr_t lparam);
    virtual std::intptr_t OnUserMessage29(std::uintptr_t wparam, std::intptr_t lparam);
    virtual std::intptr_t OnTrayNotify(std::uintptr_t iconId, std::intptr_t mouseMessage);
    virtual void OnTrayClose();
    virtual void OnTrayOpen();
    virtual void OnAbout();
    // Every other WM_COMMAND (the window's own menus), by command id.
    virtual void OnCommand(unsigned id);
    virtual void OnSkinCheckBox(int index, const QString& f1, const QString& f2,
                                const WinRect& rect, const QString& f7);
    virtual void OnSkinText(int n, const QString& name, const QString& key);
    virtual std::intptr_t OnUserMessage34(std::uintptr_t wparam, std::intptr_t lparam);
    virtual void OnSkinPhoneNumber(int n, const QString& f2, const QString& f3, const QString& f4,
                                   const QString& f5, const QString& f6, const WinRect& rect,
                                   const QString& f11, const QString& f12);
    virtual void OnSkinControl(int n, const QString& f2, const QString& f3, const QString& f4,
                               const QString& f6, const QString& f5, const QString& f7,
                               const WinRect& rect, const QString& f12, const QString& f13);
    virtual void OnSkinMenuItem(int menu, int position, const QString& f2, const QString& f3,
                                const QString& f4);
    virtual void OnVolumeChanged(int kind, int value);
    virtual void OnAfterLabelClick();
    // Cuts the window's shape out of the mask (only pure white is outside).
    virtual void ApplyWindowShape(const QImage& mask);
    // Reads the skin description and builds the controls.
    virtual void LoadSkin();

    // A progress bar released inside itself.
    void OnSkinProgressUp(int index) override;
    // The dialog's mouse-move handling (also the notice the controls send
    // when the mouse moves over them): OnSkinHover("", point).
    void OnDialogMouseMove(QPoint point) override;

    // Keyboard and close box: Enter, Escape, the close box.
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnClose();

    void ReleaseSkinControls();
    QString GetLabel(const QString& key) const;

    // True while the window has an empty shape (an all-white mask).
    bool HasEmptyShape() const { return emptyShape_; }

    void reject() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Moves the window with the mouse, as when dragged by a title bar (the
    // window manager's move, which ends when the button is released). Called
    // once the pointer has gone the drag distance with the button held.
    virtual void StartWindowDrag();
    // The skin's own message boxes ("Error to load skin", the shape errors);
    // `logAs` names the box in the support log (platform::LogErrorBox).
    virtual void ShowSkinMessage(const QString& text, const QString& caption, unsigned flags,
                                 const char* logAs);

  private:
    void RegisterMessageMap();
    void ForEachEntry(const CSkinIni& ini, const QString& section,
                      const std::function<void(int key, QString entry)>& build);
    void ReadBrowseInfo(const CSkinIni& ini);
    void ReadAppNames(const CSkinIni& ini);
    void ReadButtonInfo(const CSkinIni& ini);
    void ReadTextInfo(const CSkinIni& ini);
    void ReadTrackbarInfo(const CSkinIni& ini);
    void ReadProgressInfo(const CSkinIni& ini);
    void ReadPhoneNumberInfo(const CSkinIni& ini);
    void ReadControlsInfo(const CSkinIni& ini);
    void ReadAgentInfo(const CSkinIni& ini);
    void ReadPrefixInfo(const CSkinIni& ini);
    void ReadIpAddressInfo(const CSkinIni& ini);
    void ReadMenuInfo(const CSkinIni& ini, int menu);
    void ReadCheckboxInfo(const CSkinIni& ini);
    // The first field and text colours an entry gives a control.
    void NoteControlColours(const QString& field, const QString& text);
    // Tab goes through the controls in reading order.
    void OrderTabStops();
    QString PictureFile(const QString& name) const;
    QString ThumbFile(const QString& name) const;

    std::vector<std::unique_ptr<CSkinButton>> buttons_;
    std::vector<std::unique_ptr<CSkinTrackbar>> trackbars_;
    std::vector<std::unique_ptr<CSkinLabel>> labels_list_;
    std::vector<std::unique_ptr<CSkinProgress>> progress_;
    int micRange_ = 255;
    int speakerRange_ = 255;
    QString skinFile_;
    QStringList skinFolders_;
    QString skinIni_;
    QString iniFolder_;
    int packaged_ = 0;
    std::vector<shell::UnpackedFile> unpacked_;
    QImage screen_, over_, down_, disabled_;
    std::optional<QColor> controlField_, controlText_;
    std::function<QString(const QString&)> labels_;
    std::function<void()> loadLanguage_;
    bool ended_ = false;
    bool emptyShape_ = false;
    CWindowDragGesture drag_;
    platform::gui::WindowMessages messages_{this};
    platform::gui::WindowTimers timers_{messages_};
};

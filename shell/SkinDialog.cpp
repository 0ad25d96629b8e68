/*
 * The base of the skinned windows: it loads the skin, paints the window picture, routes messages
 * and control events to hooks, and decides how the dialog ends. OnInitDialog comes before DoModal,
 * which does not show a dialog that has already ended. The ways of closing meet in EndDialog,
 * whose ended_ flag tells the close handlers that nothing is left to decide. Control events arrive
 * as an index into the lists of controls, are checked against the list and go on as a name or
 * number to hooks that do nothing here.
 */
#include "shell/SkinDialog.h"

#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/gui/GuiMessageBox.h"
#include "platform/gui/ScreenPlace.h"
#include "platform/gui/TextConversion.h"
#include "shell/AppFolders.h"
#include "shell/LanguageLabels.h"
#include "shell/SkinAccessible.h"
#include "shell/SkinControls.h"
#include "shell/SkinPaths.h"
#include "shell/SkinPicture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

using platform::WM_USER;

namespace {

// String-table entry 114.
const char kSkinLoadError[] = "Error to load skin";

// Only the last suffix is cut off: "a.b.exe" gives "a.b".
QString ProgramName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

} // namespace

CSkinDialog::CSkinDialog(QWidget* parent)
    : QDialog(parent), drag_(QApplication::startDragDistance()) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Without tracking, moves would arrive only while a button is held, and OnSkinHover would miss
    // the rest.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole window in both of
    // its branches.
    setAttribute(Qt::WA_OpaquePaintEvent);
    InstallSkinAccessibility();
    RegisterMessageMap();
}

// The controls point back to this dialog as their owner, so they go while it still exists.
CSkinDialog::~CSkinDialog() {
    ReleaseSkinControls();
}

void CSkinDialog::RegisterMessageMap() {
    platform::gui::MessageMap& map = messages_.Map();
    using Hook = std::intptr_t (CSkinDialog::*)(std::uintptr_t, std::intptr_t);
    // The answers of these hooks are dropped and the sender gets 0. Message 34 is registered apart
    // from them because its hook's result is passed back.
    const std::pair<unsigned, Hook> userMessages[] = {
        {WM_USER + 24, &CSkinDialog::OnUserMessage24},
        {WM_USER + 25, &CSkinDialog::OnUserMessage25},
        {WM_USER + 26, &CSkinDialog::OnUserMessage26},
        {WM_USER + 27, &CSkinDialog::OnUserMessage27},
        {WM_USER + 28, &CSkinDialog::OnUserMessage28},
        {WM_USER + 29, &CSkinDialog::OnUserMessage29},
        {WM_USER + 30, &CSkinDialog::OnUserMessage30},
        {WM_USER + 31, &CSkinDialog::OnUserMessage31},
        {WM_USER + 32, &CSkinDialog::OnUserMessage32},
    };
    for (const auto& entry : userMessages)
        map.On(entry.first,
               [this, hook = entry.second](std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                   (this->*hook)(w, l);
                   return 0;
               });
    map.On(WM_TRAY_NOTIFY, [this](std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        OnTrayNotify(w, l);
        return 0;
    });
    map.On(WM_USER + 34,
           [this](std::uintptr_t w, std::intptr_t l) { return OnUserMessage34(w, l); });
    map.On(platform::gui::WM_TIMER, [this](std::uintptr_t id, std::intptr_t) -> std::intptr_t {
        OnSkinTimer(static_cast<unsigned>(id));
        return 0;
    });
    map.On(platform::gui::WM_COMMAND, [this](std::uintptr_t id, std::intptr_t) -> std::intptr_t {
        // Only the low 16 bits are the command's number: 0x10065 is handled as 0x65. The tray
        // commands have hooks of their own, and the rest go to OnCommand.
        switch (id & 0xFFFF) {
        case ID_TRAY_OPEN:
            OnTrayOpen();
            break;
        case ID_TRAY_CLOSE:
            OnTrayClose();
            break;
        case ID_TRAY_ABOUT:
            OnAbout();
            break;
        default:
            OnCommand(static_cast<unsigned>(id & 0xFFFF));
            break;
        }
        return 0;
    });
    // A close posted by a dialog whose start failed finds it ended already
    // and must not run the dialog's close handling.
    map.On(platform::gui::WM_CLOSE, [this](std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (!ended_)
            OnClose();
        return 0;
    });
}

// The user's folder comes before the installed one. Either may be unknown and is then left out, so
// the list can be empty.
QStringList CSkinDialog::DefaultSkinFolders() {
    QStringList folders;
    QString user = UserSkinFolder();
    if (!user.isEmpty())
        folders << user;
    const std::string installed = InstalledProgramFiles();
    if (!installed.empty())
        folders << platform::NarrowToWide(platform::JoinPath(installed, "skins"));
    return folders;
}

// Returns false when the skin could not be loaded; the dialog has then shown its message and ended
// with result 0. The skin file must exist, and a packaged one (packaged_ is 1) is first unpacked
// into the first skin folder, so having no folder is a failure as well.
bool CSkinDialog::OnInitDialog() {
    ended_ = false;
    bool ok = !skinFile_.isEmpty() && QFileInfo::exists(skinFile_);
    if (ok) {
        // Emptied before unpacking, so that names from an earlier load do not stay in the list
        // that DeleteUnpackedFiles goes by.
        unpacked_.clear();
        if (packaged_ == 1) {
            ok = !skinFolders_.isEmpty() &&
                 shell::UnpackSkinPackage(platform::WideToNarrow(skinFile_),
                                          platform::WideToNarrow(skinFolders_.front()), unpacked_);
            if (ok) {
                // Runs only after a package has been unpacked, and before LoadSkin. A loader that
                // was set replaces the default one.
                if (loadLanguage_)
                    loadLanguage_();
                else
                    CLanguageLabels::LoadLanguageFile();
            }
        }
    }
    if (!ok) {
        ShowSkinMessage(QString::fromLatin1(kSkinLoadError), ProgramName(), platform::MB_OK,
                        "skin load error");
        EndDialog(0);
        return false;
    }
    LoadSkin();
    return true;
}

// A dialog that ended during its start would be shown again by exec(), so the result stored by
// EndDialog is returned at once.
int CSkinDialog::DoModal() {
    if (ended_)
        return result();
    return exec();
}

void CSkinDialog::EndDialog(int result) {
    // Set before done(), so that a close event arriving while the dialog ends is accepted by
    // closeEvent and does not start OnClose again.
    ended_ = true;
    done(result);
}

// Qt's own way to cancel is led to the same hook as Escape. OnCancel ends in done() and not in
// reject(), so the two do not call each other in a circle.
void CSkinDialog::reject() {
    OnCancel();
}

void CSkinDialog::OnOK() {
    EndDialog(QDialog::Accepted);
}
void CSkinDialog::OnCancel() {
    EndDialog(QDialog::Rejected);
}
void CSkinDialog::OnClose() {
    OnCancel();
}

void CSkinDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        OnCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        OnOK();
        return;
    default:
        // Not QDialog's: it would close on Escape and press default buttons.
        QWidget::keyPressEvent(event);
    }
}

void CSkinDialog::closeEvent(QCloseEvent* event) {
    // A close request is refused and handed to OnClose, which decides whether the dialog ends.
    // Once it has ended, the event must be let through.
    if (ended_) {
        event->accept();
        return;
    }
    event->ignore();
    OnClose();
}

void CSkinDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With no picture loaded the palette's colour fills the window. Otherwise black goes down
    // first, so that anything the picture leaves uncovered has a defined colour.
    if (screen_.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.fillRect(rect(), Qt::black);
    DrawBitmap(painter, screen_, rect());
}

void CSkinDialog::mousePressEvent(QMouseEvent* event) {
    // Only presses on the dialog's own surface arrive here: the skin
    // controls accept theirs.
    event->accept();
    if (event->button() == Qt::LeftButton)
        drag_.Press(event->globalPosition().toPoint());
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        drag_.Release();
}

void CSkinDialog::StartWindowDrag() {
    // There is no window handle until the native window has been made, and so nothing to move.
    QWindow* window = windowHandle();
    if (window == nullptr)
        return;
    // Qt tells the window manager where the pointer is from its own record
    // of the window's place, which a window manager that placed or moved
    // the window itself can leave behind (at 0,0 after a login, say): the
    // window would leap by the error at the first step. The record is put
    // right first; the window is already there, so nothing moves.
    const QPoint truePlace = platform::gui::ScreenPlace(*this);
    if (window->position() != truePlace)
        window->setPosition(truePlace);
    window->startSystemMove();
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    // Screen coordinates are used for the press and the moves alike, so the distance does not
    // depend on where the window is. The move that starts a drag is not reported as a hover.
    if (drag_.Move(event->globalPosition().toPoint(), (event->buttons() & Qt::LeftButton) != 0)) {
        StartWindowDrag();
        return;
    }
    OnDialogMouseMove(event->position().toPoint());
}

void CSkinDialog::OnDialogMouseMove(QPoint point) {
    OnSkinHover(QString(), point);
}

void CSkinDialog::ShowSkinMessage(const QString& text, const QString& caption, unsigned flags,
                                  const char* logAs) {
    platform::gui::MessageBox(this, text, caption, flags, logAs);
}

// A lookup that was set replaces the shared language table.
QString CSkinDialog::GetLabel(const QString& key) const {
    return labels_ ? labels_(key) : CLanguageLabels::GetInstance().GetLabel(key);
}

void CSkinDialog::SetTrackbarPos(const QString& name, int pos) {
    for (const auto& trackbar : trackbars_)
        if (trackbar->Name() == name) {
            // SetPos and not MoveTo: MoveTo would report the change, and it would come back
            // through OnVolumeChanged as if the user had moved the bar. Only the first trackbar of
            // that name is set.
            trackbar->SetPos(pos);
            return;
        }
}

void CSkinDialog::ShowLabel(const QString& name, bool show) {
    // Applies to each label of that name, whereas SetLabelText stops at the first.
    for (const auto& label : labels_list_)
        if (label->Name() == name)
            label->setVisible(show);
}

void CSkinDialog::SetLabelText(const QString& name, const QString& text) {
    for (const auto& label : labels_list_)
        if (label->Name() == name) {
            label->SetText(text);
            return;
        }
}

// Drops the four state pictures and the controls together. An index from before then fails the
// range checks in the handlers below.
void CSkinDialog::ReleaseSkinControls() {
    screen_ = over_ = down_ = disabled_ = QImage();
    buttons_.clear();
    trackbars_.clear();
    labels_list_.clear();
    progress_.clear();
}

void CSkinDialog::ApplyWindowShape(const QImage& mask) {
    // No region at all means that the mask could not be used: the window goes back to its full
    // rectangle and an error is shown. An empty region is a valid result and is remembered in
    // emptyShape_.
    std::optional<QRegion> region = BitmapToRegion(mask);
    if (!region) {
        clearMask();
        emptyShape_ = false;
        ShowSkinMessage(GetLabel(QStringLiteral("IDS_SKIN_ERROR_1")),
                        GetLabel(QStringLiteral("APP_NAME")),
                        platform::MB_ICONERROR | platform::MB_OK, "IDS_SKIN_ERROR_1");
        update();
        return;
    }
    emptyShape_ = region->isEmpty();
    // An empty region would read as "no mask" and show the whole window:
    // give it a region that lies outside the window instead.
    setMask(emptyShape_ ? QRegion(-2, -2, 1, 1) : *region);
    update();
}

void CSkinDialog::OnSkinButtonUp(int index, QPoint) {
    if (index < 0 || static_cast<std::size_t>(index) >= buttons_.size())
        return;
    const WinRect& r = buttons_[index]->Rect();
    // Buttons are numbered from 1 for the hook, and the point passed is the lower left corner of
    // the button's skin rectangle, not the mouse position. Index 2 with left 10 and bottom 50
    // gives OnSkinButton(3, 10, 50).
    OnSkinButton(index + 1, r.left, r.bottom);
}

void CSkinDialog::OnSkinTrackbar(const QString& name, int, int pos) {
    // The position is a percentage of the range: range 255 at position 40 gives 255 * 40 / 100 =
    // 102. Multiplying first matters, since 40 / 100 alone would be 0. The position must not be
    // negative, as the unsigned cast would make it huge. The notification code is ignored, so the
    // volume follows during a drag as well as at its end.
    const unsigned p = static_cast<unsigned>(pos);
    if (name == QLatin1String("TRACKBAR_SP"))
        OnVolumeChanged(8, static_cast<int>(static_cast<unsigned>(speakerRange_) * p / 100u));
    else if (name == QLatin1String("TRACKBAR_MIC"))
        OnVolumeChanged(9, static_cast<int>(static_cast<unsigned>(micRange_) * p / 100u));
}

void CSkinDialog::OnSkinTrackbarIndex(int index, int code, int pos) {
    if (index >= 0 && static_cast<std::size_t>(index) < trackbars_.size())
        OnSkinTrackbar(trackbars_[index]->Name(), code, pos);
}

void CSkinDialog::OnSkinLabelUp(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= labels_list_.size())
        return;
    OnSkinLabelClick(labels_list_[index]->Name());
    // Runs after the click hook has returned, whatever the label, so that hook must leave the
    // dialog alive.
    OnAfterLabelClick();
}

void CSkinDialog::OnSkinProgressUp(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < progress_.size())
        OnSkinImageClick(progress_[index]->Name());
}

// The destructor leaves the unpacked files where they are; this call removes them.
void CSkinDialog::DeleteUnpackedFiles() {
    shell::DeleteUnpackedFiles(unpacked_);
}

// Hooks whose base does nothing.
void CSkinDialog::OnSkinImageClick(const QString&) {}
void CSkinDialog::OnSkinButton(int, int, int) {}
void CSkinDialog::OnSkinLabelClick(const QString&) {}
// An empty name stands for the window's own surface, and the point is relative to whichever widget
// reported it, unless a control passed the move on through OnDialogMouseMove.
void CSkinDialog::OnSkinHover(const QString&, QPoint) {}
std::intptr_t CSkinDialog::OnUserMessage24(std::uintptr_t, std::intptr_t) {
    return 0;
}
std::intptr_t CSkinDialog::OnUserMessage25(std::uintptr_t, std::intptr_t) {
    return 0;
}
std::intptr_t CSkinDialog::OnUserMessage26(std::uintptr_t, std::intptr_t) {
    return 0;
}
// The result is not used: the message map answers a timer with 0.
int CSkinDialog::OnSkinTimer(unsigned) {
    return 0;
}
std::intptr_t CSkinDialog::OnUserMessage27(std::uintptr_t, std::intptr_t) {
    return 0;
}
std::intptr_t CSkinDialog::OnUserMessage28(std::uintptr_t, std::intptr_t) {
    return 0;
}
std::intptr_t CSkinDialog::OnUserMessage32(std::uintptr_t, std::intptr_t) {
    return 0;
}
std::intptr_t CSkinDialog::OnUserMessage31(std::uintptr_t, std::intptr_t) {
    return 0;
}
std::intptr_t CSkinDialog::OnUserMessage30(std::uintptr_t, std::intptr_t) {
    return 0;
}
std::intptr_t CSkinDialog::OnUserMessage29(std::uintptr_t, std::intptr_t) {
    return 0;
}
std::intptr_t CSkinDialog::OnTrayNotify(std::uintptr_t, std::intptr_t) {
    return 0;
}
void CSkinDialog::OnTrayClose() {}
void CSkinDialog::OnTrayOpen() {}
void CSkinDialog::OnAbout() {}
// Receives the number already cut to 16 bits, and not the three tray commands.
void CSkinDialog::OnCommand(unsigned) {}
void CSkinDialog::OnSkinCheckBox(int, const QString&, const QString&, const WinRect&,
                                 const QString&) {}
void CSkinDialog::OnSkinText(int, const QString&, const QString&) {}
// An override's result reaches the sender, unlike those of messages 24 to 32.
std::intptr_t CSkinDialog::OnUserMessage34(std::uintptr_t, std::intptr_t) {
    return 0;
}
void CSkinDialog::OnSkinPhoneNumber(int, const QString&, const QString&, const QString&,
                                    const QString&, const QString&, const WinRect&, const QString&,
                                    const QString&) {}
void CSkinDialog::OnSkinControl(int, const QString&, const QString&, const QString&, const QString&,
                                const QString&, const QString&, const WinRect&, const QString&,
                                const QString&) {}
void CSkinDialog::OnSkinMenuItem(int, int, const QString&, const QString&, const QString&) {}
// The first argument is 8 for TRACKBAR_SP and 9 for TRACKBAR_MIC; the second is already scaled to
// that bar's range.
void CSkinDialog::OnVolumeChanged(int, int) {}
void CSkinDialog::OnAfterLabelClick() {}

/*
 * Puts the main window together and carries events between Qt, the engine and the dialling logic.
 * The constructor builds the parts and gives the logic pointers to them; OnInitDialog then loads
 * the skin and must return true before the window is of use. From there on engine messages, skin
 * hooks and timers go mainly to the logic, which acts on the window through the small methods
 * further down. Menu choices and close requests are posted to the message map instead of being run
 * on the spot. The destructor takes the parts down in a set order, because the engine's threads
 * post to this window.
 */
#include "dialer/main/DialerDlg.h"

#include "dialer/calls/PerUserFiles.h"
#include "dialer/main/AboutDlg.h"
#include "dialer/main/PhoneEngineAdapter.h"
#include "dialer/popups/WebLinks.h"
#include "engine/EngineMessages.h"
#include "engine/net/UdpSocket.h"
#include "platform/MessageBox.h"
#include "platform/gui/BoxPlacement.h"
#include "platform/gui/GuiMessageBox.h"
#include "platform/gui/ScreenPlace.h"
#include "platform/gui/TextConversion.h"
#include "shell/AppFolders.h"
#include "shell/LanguageLabels.h"
#include "shell/SkinControls.h"
#include "shell/SkinLocations.h"
#include "shell/SkinLook.h"
#include "shell/UserProfile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

namespace {

// The engine's own error boxes: the label's text under APP_NAME, never
// blocking the engine thread.
PhoneEngineParts WithErrorBoxes(PhoneEngineParts parts) {
    // A handler that came with the parts is kept. The default looks the labels up only when a box
    // is due, and it holds no pointer to the window, since it can run on the engine thread.
    if (!parts.showBox)
        parts.showBox = [](const std::string& key) {
            const CLanguageLabels& labels = CLanguageLabels::GetInstance();
            platform::ShowMessageBox(
                platform::WideToNarrow(labels.GetLabel(QString::fromStdString(key))),
                platform::WideToNarrow(labels.GetLabel(QStringLiteral("APP_NAME"))),
                platform::MB_OK | platform::MB_ICONERROR, key);
        };
    return parts;
}

// The ring device could not be asked for its formats.
void ShowWaveOutError() {
    const CLanguageLabels& labels = CLanguageLabels::GetInstance();
    platform::ShowMessageBox(
        platform::WideToNarrow(labels.GetLabel(QStringLiteral("IDS_NOTIFICAITON_GIPS_WAVE_OUT"))),
        platform::WideToNarrow(labels.GetLabel(QStringLiteral("APP_NAME"))),
        platform::MB_OK | platform::MB_ICONERROR, "IDS_NOTIFICAITON_GIPS_WAVE_OUT");
}

// The web dialing control made by class id; when it cannot be, the box
// says so and the window goes on without it.
std::unique_ptr<CWebControl> CreateWebControl() {
    std::string failure;
    // Create returns null on failure and leaves its reason in the text that the box shows. Users
    // of web_ must be ready for null.
    std::unique_ptr<CWebControl> control = CWebControl::Create(failure);
    if (!control)
        platform::gui::MessageBox(nullptr, QString::fromStdString(failure),
                                  QCoreApplication::applicationName(), platform::MB_OK,
                                  "web dialing control not made");
    return control;
}

// The box for web pop-ups that cannot be shown. A provider's language file
// that predates these labels still gets a text.
void ShowPopupFailure(CDialerDlg& window, PopupFailure failure) {
    const bool root = failure == PopupFailure::AsRoot;
    const char* key = root ? "IDS_WEB_PAGES_AS_ROOT" : "IDS_WEB_PAGE_NOT_SHOWN";
    QString text = window.GetLabel(QString::fromLatin1(key));
    if (text.isEmpty())
        text = root ? QStringLiteral("Web pages cannot be shown while Halvix Brio runs as root. "
                                     "Start it as an ordinary user to see them.")
                    : QStringLiteral("The web page could not be shown.");
    window.ShowErrorBox(text, window.GetLabel(QStringLiteral("APP_NAME")), key);
}

// The window fills three roles, since it implements the timer table and the clock as well. Nothing
// may be called through these pointers here: some of the parts, such as the meter, are not
// constructed yet.
DialerParts PartsOf(IDialerEngine* engine, CDialerDlg* window, ISettingsWindow* settings,
                    ILoginWindow* login, IProvisioning* provisioning, ICallMeter* meter,
                    ISoundPlayer* sound, IWebControl* web, ITrayIcon* tray, INotifier* notifier,
                    IWebPopups* popups, ICallLogWindow* callLog) {
    DialerParts p;
    p.engine = engine;
    p.window = window;
    p.timers = window;
    p.clock = window;
    p.settings = settings;
    p.login = login;
    p.provisioning = provisioning;
    p.meter = meter;
    p.sound = sound;
    p.web = web;
    p.tray = tray;
    p.notifier = notifier;
    p.popups = popups;
    p.callLog = callLog;
    return p;
}

} // namespace

// Members are built in the order the header declares them, not the order written here. So web_ and
// audio_ exist when settings_ takes them, while logic_ gets the address of a meter_ that is built
// after it, and meter_ in turn gets the finished logic's record. The lambdas that reach logic_
// through this must not run before it is constructed.
CDialerDlg::CDialerDlg(CUserProfile* profile, QWidget* parent, PhoneEngineParts engineParts)
    : CSkinDialog(parent), profile_(profile), number_(new CDialEdit(this)),
      engine_(std::make_unique<CPhoneEngineAdapter>(Messages().Target(),
                                                    WithErrorBoxes(std::move(engineParts)))),
      inbound_(std::make_unique<CInboundCallDlg>(this, this)),
      audio_(std::make_unique<CPortAudioBackend>(PostToUiThread)), web_(CreateWebControl()),
      settings_(*audio_, web_.get(), [this] { return logic_.ReplyUserId(); }),
      provisioning_(std::make_unique<CDialerProvisioning>(
          *this, *profile, login_, meter_,
          CDialerProvisioning::EngineCalls{[this](const std::string& accounts) {
                                               // Accounts are passed on only to an engine that has
                                               // started; otherwise the call does nothing.
                                               if (logic_.EngineStarted())
                                                   engine_->Register(accounts);
                                           },
                                           [this] { return engine_->GetContentDownloadText(); }})),
      waveResources_(GetAppDir() + QStringLiteral("/res")),
      soundWindow_(std::make_unique<CSoundPlayerWnd>(*audio_, waveResources_,
                                                     profile->audioDeviceName, ShowWaveOutError)),
      sound_(std::make_unique<CSoundPlayerSeam>(*soundWindow_)),
      tray_(
          Messages(), [this](const QString& key) { return GetLabel(key); },
          QStringLiteral("Halvix")),
      notifier_(Messages(), QDir(GetAppDir()).filePath(QStringLiteral("res/141.bmp"))),
      popups_(
          *this, [this](int urlId) { return BuildWebUrl(urlId); },
          [this](PopupFailure failure) { ShowPopupFailure(*this, failure); }),
      logic_(PartsOf(engine_.get(), this, &settings_, &login_, provisioning_.get(), &meter_,
                     sound_.get(), web_.get(), &tray_, &notifier_, &popups_, &callLog_),
             *profile),
      meter_(CallMeterParts{&logic_.Record(), profile, this, this, &scrambler_, PerUserDataFolder(),
                            [this] { return logic_.ConnectTime(); },
                            [this] { return logic_.RedialList(); },
                            [this] { return logic_.ReplyUserId(); }}),
      replies_(*this, meter_, logic_.Record(), *profile, GetAppDataFolder()) {
    // The field needs its owner to ask whether a call is active and to know where to post dial
    // keys.
    number_->SetOwnerWindow(this);
    // The language has no key for the number field.
    number_->setAccessibleName(QStringLiteral("Number to call"));
    RegisterMessageMap();
    // Loading a codec's library competes with the window for the start.
    engine_->SetCodecPreparation(false);
    // Made here and not in the initialiser list: content_ is declared before scrambler_, which it
    // takes, and would be built too early.
    content_ = std::make_unique<CContentDownloads>(
        Messages(), *this, QDir(GetAppDir()).filePath(QStringLiteral("data")),
        [this] { return logic_.ReplyUserId(); }, scrambler_);
}

CDialerDlg::~CDialerDlg() {
    // The logic goes first, while all it points to still exists. The explicit resets are needed
    // because members die in reverse order of declaration: logic_ would go before engine_, whose
    // threads could still post to this window.
    logic_.OnDestroy();
    Timers().Kill(TIMER_REPAINT);
    // The engine's threads end before anything they post to goes.
    engine_.reset();
    content_.reset();
    sound_.reset();
    soundWindow_.reset();
    inbound_.reset();
    DeleteUnpackedFiles();
    // The profile is not owned and may outlive the window, so the pointer that OnInitDialog lent
    // it is taken back.
    profile_->fallbackProxyAddresses = nullptr;
}

void CDialerDlg::RegisterMessageMap() {
    platform::gui::MessageMap& map = Messages().Map();
    // Wraps a handler without a result into one that returns 0, the form the map takes.
    auto on = [&map](unsigned message, std::function<void(std::uintptr_t, std::intptr_t)> f) {
        map.On(message, [f](std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            f(w, l);
            return 0;
        });
    };
    on(WM_ENGINE_EVENT,
       [this](std::uintptr_t w, std::intptr_t) { logic_.OnEngineEvent(static_cast<int>(w)); });
    on(WM_ENGINE_DIAL_REQUEST, [this](std::uintptr_t, std::intptr_t) { logic_.OnDialRequest(); });
    on(WM_ENGINE_CALL_TIMEOUT,
       [this](std::uintptr_t, std::intptr_t) { logic_.OnEngineCallTimeout(); });
    on(WM_SHOW_LOGIN, [this](std::uintptr_t, std::intptr_t) { logic_.OnShowLogin(); });
    on(WM_BALANCE_REPLY, [this](std::uintptr_t, std::intptr_t status) {
        replies_.OnBalanceReply(static_cast<int>(status));
    });
    on(WM_RATE_REPLY, [this](std::uintptr_t, std::intptr_t status) {
        replies_.OnRateReply(static_cast<int>(status));
    });
    on(WM_SHOW_UPGRADE_INFO, [this](std::uintptr_t, std::intptr_t) { upgrade_.ShowUpgradeInfo(); });
    on(WM_DIAL_KEY,
       [this](std::uintptr_t, std::intptr_t l) { logic_.OnNumberKey(static_cast<int>(l)); });
    on(WM_ENGINE_SOCKET_FAILED,
       [this](std::uintptr_t, std::intptr_t) { logic_.OnEngineSocketFailed(); });
    on(WM_ENGINE_SOCKET_ERROR, [this](std::uintptr_t w, std::intptr_t) {
        logic_.OnEngineSocketError(static_cast<int>(w));
    });
}

bool CDialerDlg::OnInitDialog() {
    number_->SetDialFilter(true);
    // The skin's file, folders and ini name must be set before the base class's OnInitDialog,
    // which loads the skin from them.
    SetSkinFile(SkinPackagePath());
    SetSkinFolders(DefaultSkinFolders());
    SetSkinIni(QStringLiteral("skin.ini"));
    SetPackaged(1);
    if (!CSkinDialog::OnInitDialog()) {
        // The box is shown; the program ends.
        EndWindow();
        return false;
    }
    // Typing dials at once: the number field has the focus, not the first
    // control in reading order.
    number_->setFocus(Qt::OtherFocusReason);
    profile_->fallbackProxyAddresses = &IpVector;
    provisioning_->Configure({xml_url, balance_url, rate_url, DialerID, agentid});
    logic_.SetPrefixRules(PrefixToRemove, PrefixToAdd);
    // Collected after the skin has loaded, in button order. The logic reads them by id - 1, so
    // leaving out a button without a tooltip would shift all later ones.
    std::vector<QString> tooltips;
    for (const auto& button : Buttons())
        tooltips.push_back(button->TooltipText());
    logic_.SetButtonTooltips(std::move(tooltips));
    const QString skinFolder = DefaultSkinFolders().value(0);
    LoadIcons(QDir(skinFolder).filePath(QStringLiteral("appicon.ico")),
              QDir(skinFolder).filePath(QStringLiteral("mailicon.ico")));
    ApplySkinLook(palette());
    // Comes last, so that the logic starts with the prefix rules, tooltips and icons already in
    // place.
    logic_.OnInitDialog();
    return true;
}

void CDialerDlg::OnWindowUp() {
    engine_->SetCodecPreparation(true);
}

void CDialerDlg::LoadIcons(const QString& appIcon, const QString& mailIcon) {
    // A missing file gives a null icon, which the window keeps.
    appIcon_ = QFileInfo::exists(appIcon) ? QIcon(appIcon) : QIcon();
    mailIcon_ = QFileInfo::exists(mailIcon) ? QIcon(mailIcon) : QIcon();
    setWindowIcon(appIcon_);
    tray_.SetIcons(appIcon_, mailIcon_);
}

QString CDialerDlg::BuildWebUrl(int urlId) const {
    return ::BuildWebUrl(WithProviderPagesOverride(url), logic_.ReplyUserId(), logic_.ReplyPin(),
                         DialerID, urlId, scrambler_);
}

std::intptr_t CDialerDlg::OnTrayNotify(std::uintptr_t iconId, std::intptr_t mouseMessage) {
    return tray_.Icon().OnTrayNotification(static_cast<unsigned>(iconId),
                                           static_cast<int>(mouseMessage));
}

int CDialerDlg::LocalSipPort() const {
    return logic_.EngineStarted() ? engine_->LocalSipPort() : 0;
}

void CDialerDlg::OnSkinPhoneNumber(int n, const QString&, const QString&, const QString&,
                                   const QString&, const QString& f6, const WinRect& rect,
                                   const QString&, const QString& f12) {
    logic_.OnSkinPhoneNumber(n, f6, rect.left, rect.top, rect.right, rect.bottom, f12);
}

// The download queue's timer is picked out here; any other id goes to the logic.
int CDialerDlg::OnSkinTimer(unsigned id) {
    if (id == TIMER_NEXT_DOWNLOAD) {
        content_->Queue().OnNextDownloadTimer();
        return 0;
    }
    logic_.OnTimer(id);
    return 0;
}

void CDialerDlg::OnDialogMouseMove(QPoint point) {
    number_->setFocus();
    CSkinDialog::OnDialogMouseMove(point);
}

QString CDialerDlg::NumberText() const {
    return number_->text();
}

void CDialerDlg::SetNumberText(const QString& text) {
    number_->setText(text);
}

void CDialerDlg::TypeIntoNumberField(QChar ch) {
    // Through the field's own key handling, so the dial filter decides.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    // sendEvent handles the key before it returns, so the event can live on the stack. The key
    // code is 0: the field gets only the character as text.
    QCoreApplication::sendEvent(number_, &press);
}

void CDialerDlg::RepaintNumberField() {
    number_->update();
}

void CDialerDlg::OnVolumeChanged(int kind, int value) {
    // The logic gives the number field the focus, as after a drag with the
    // mouse. A volume slider takes the focus only from the keyboard (Tab):
    // one the user moves with the arrow keys keeps it.
    const QPointer<QWidget> slider = dynamic_cast<CSkinTrackbar*>(QApplication::focusWidget());
    logic_.OnVolumeChanged(kind, value);
    if (slider)
        slider->setFocus(Qt::OtherFocusReason);
}

void CDialerDlg::FocusNumberField() {
    number_->setFocus();
}

void CDialerDlg::PlaceNumberField(int left, int top, int width, int height, std::uint32_t backColor,
                                  std::uint32_t textColor) {
    // A skin whose right edge lies left of its left edge, say 90 and 100, gives a width of -10,
    // which becomes 0 here.
    number_->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    number_->SetBackColor(backColor);
    number_->SetTextColor(textColor);
    number_->raise();
    number_->show();
}

void CDialerDlg::ShowPopup(const std::vector<PopupEntry>& entries, int x, int y) {
    // popup() returns at once, so the menu lives on the heap and deletes itself when it closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const PopupEntry& entry : entries) {
        // Command 0 marks a separator, which is how OnSkinMenuItem stores an item with the key
        // "-".
        if (entry.command == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.text);
        // Copied by value, because the caller's entries may be gone by the time the user chooses.
        // The choice comes back through OnCommand.
        const unsigned command = entry.command;
        connect(action, &QAction::triggered, this,
                [this, command] { Messages().PostMessage(platform::gui::WM_COMMAND, command, 0); });
    }
    // (x, y) is in the window: the menu opens there on the screen.
    menu->popup(platform::gui::ScreenPlace(*this) + QPoint(x, y));
}

void CDialerDlg::EndWindow() {
    // finished() ends the program's event loop (main connects it).
    EndDialog(0);
}

// Posted, not run at once, so that the button's handler can finish before the window closes:
// OnSkinButton still repaints the number field after case 14.
void CDialerDlg::PostClose() {
    Messages().PostMessage(platform::gui::WM_CLOSE, 0, 0);
}

// The frame is taken off the position that is kept. With the contents at (108, 130) on the screen
// and a frame of 8 to the left and 30 above, hiddenAt_ becomes (100, 100), which is what move()
// wants.
void CDialerDlg::HideWindow() {
    // Without a tray nothing would bring the window back: minimise instead.
    if (tray_.Available()) {
        // Where the window is on the screen, its frame included as move()
        // takes it.
        hiddenAt_ = platform::gui::ScreenPlace(*this) - (geometry().topLeft() - pos());
        hide();
    } else
        showMinimized();
}

void CDialerDlg::ShowWindow() {
    // Only a window that was hidden is put back; one that is still visible, even minimised, keeps
    // the place the user gave it.
    if (hiddenAt_ && !isVisible())
        move(*hiddenAt_);
    showNormal();
    raise();
    activateWindow();
}

void CDialerDlg::ShowAbout() {
    CAboutDlg about([this](const QString& key) { return GetLabel(key); }, this);
    about.SetIconHandle(appIcon_);
    // Sized before it is centred, because the centring depends on the final size. exec() returns
    // only when the dialog is closed, so it can live on the stack.
    about.adjustSize();
    platform::gui::CentreOnOwner(about, this);
    about.exec();
}

void CDialerDlg::ShowErrorBox(const QString& text, const QString& caption, const char* logAs) {
    platform::gui::MessageBox(this, text, caption, platform::MB_OK | platform::MB_ICONERROR, logAs);
}

void CDialerDlg::RunIncomingDialog(const QString& number, const QString& name,
                                   const QString& called) {
    // The same dialog serves every incoming call, so the caller is set anew each time before it is
    // initialised.
    inbound_->SetCallerInfo(number, name, called);
    if (!inbound_->OnInitDialog()) {
        // A broken skin rejects the call, as the dialog's own close would.
        logic_.RejectIncoming();
        return;
    }
    inbound_->DoModal();
}

void CDialerDlg::PostCloseIncoming() {
    // Without a visible dialog there is nothing to close, and a close left waiting could end the
    // dialog of a later call.
    if (inbound_->isVisible())
        inbound_->Messages().PostMessage(platform::gui::WM_CLOSE, 0, 0);
}

bool CDialerDlg::IsSet(unsigned id) const {
    // The cast is needed because Timers() is not callable on a const window; IsSet only asks.
    return const_cast<CDialerDlg*>(this)->Timers().IsSet(id);
}

std::time_t CDialerDlg::Now() const {
    return std::time(nullptr);
}

/*
 * Runs the four-page settings dialog. The constructor creates all widgets hidden, the skin
 * callbacks place and caption them, InitControls fills the lists from the profile, and ShowPage
 * reveals one page's controls and labels at a time. Widgets are addressed by number through
 * Control(), which ties the page tables, the skin entries and the validation result together.
 * Sound tests are delegated to tests_, and while one runs, page changes and skin buttons are
 * blocked. The profile changes only when OnAccept has validated an edited copy.
 */
#include "dialer/settings/SettingsDlg.h"

#include "dialer/ports/DialerTimers.h"
#include "dialer/settings/SettingsStorage.h"
#include "dialer/settings/SettingsValues.h"
#include "dialer/sound/DeviceSound.h"
#include "platform/MessageBox.h"
#include "shell/DialEdit.h"
#include "shell/SkinLocations.h"
#include "shell/UserProfile.h"

#include "shell/AppFolders.h"
#include "shell/SkinAccessible.h"
#include "shell/SkinControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <array>

namespace {

// Lookup keys for Control(), shared by the page tables and the skin entry table.
constexpr int IDC_RING_LIST = 1039;
constexpr int IDC_DEVICE_LIST = 1040;
constexpr int IDC_PLAY_RECORD = 1049;
constexpr int IDC_SITE_LIST = 1050;
constexpr int IDC_VPN_BOX = 1053;
constexpr int IDC_CODEC_LIST = 1055;
constexpr int IDC_RTP_LOW = 1056;

// The labels that text entries 1 to 12 set, in entry order.
const std::array<const char*, 12> kTextLabels = {
    "RINGTOME_LABEL",     "AUDIO_CARDS_LABEL",   "VOID_SITES_LABEL",    "SIP_PORT_LABEL",
    "LOCAL_PORT_LABEL",   "VPN_PORT_LABEL",      "VPN_CHECK",           "CODEC_LABEL",
    "RTP_LOW_PORT_LABEL", "RTP_HIGN_PORT_LABEL", "RECORD_STATUS_LABEL", "SP_STATUS_LABEL"};

// What one page shows: widgets by number and skin labels by name. Both have to be listed, since a
// label is not tied to its widget.
struct PageContent {
    std::vector<int> controls;
    std::vector<const char*> labels;
};
// Index is page number minus one: sound devices, codec and RTP ports, SIP and site settings,
// ringtones.
const std::array<PageContent, 4> kPages = {{
    {{IDC_DEVICE_LIST, IDC_PLAY_SP, IDC_RECORD},
     {"AUDIO_CARDS_LABEL", "RECORD_STATUS_LABEL", "SP_STATUS_LABEL"}},
    {{IDC_CODEC_LIST, IDC_RTP_HIGH, IDC_RTP_LOW},
     {"CODEC_LABEL", "RTP_LOW_PORT_LABEL", "RTP_HIGN_PORT_LABEL"}},
    {{IDC_SIP_PROXY_PORT, IDC_LOCAL_PORT, IDC_VPN_PORT, IDC_VPN_BOX, IDC_SITE_LIST},
     {"VOID_SITES_LABEL", "SIP_PORT_LABEL", "LOCAL_PORT_LABEL", "VPN_PORT_LABEL", "VPN_CHECK"}},
    {{IDC_RING_LIST, IDC_PLAY, IDC_STOP_PLAY}, {"RINGTOME_LABEL"}},
}};
// Everything HideAllPages hides and the repaint timer updates. Each entry needs a case in
// Control(), because those loops use the result without a null check. IDC_PLAY_RECORD is listed
// here but on no page, so ShowPage never reveals it.
constexpr std::array<int, 15> kAllControls = {
    IDC_DEVICE_LIST, IDC_PLAY_SP,   IDC_RECORD,         IDC_CODEC_LIST, IDC_RTP_LOW,
    IDC_RTP_HIGH,    IDC_SITE_LIST, IDC_SIP_PROXY_PORT, IDC_LOCAL_PORT, IDC_VPN_PORT,
    IDC_VPN_BOX,     IDC_RING_LIST, IDC_PLAY,           IDC_STOP_PLAY,  IDC_PLAY_RECORD};

// Reads a decimal colour number. Text that is no number gives 0; the 64-bit parse lets values
// above the signed 32-bit range through, such as 4294967295.
std::uint32_t ColourValue(const QString& text) {
    return static_cast<std::uint32_t>(text.trimmed().toLongLong());
}

} // namespace

CSettingsDlg::CSettingsDlg(CUserProfile& profile, const QString& userId, CSettingsStorage& storage,
                           IDeviceSound* sound, IAudioBackend& audio, QWidget* parent)
    : CSkinDialog(parent), profile_(profile), userId_(userId), storage_(storage), sound_(sound),
      audio_(audio), codecList_(new QComboBox(this)), siteList_(new QComboBox(this)),
      deviceList_(new QComboBox(this)), relayBox_(new QCheckBox(this)),
      playRecord_(new QPushButton(QStringLiteral("Play Record"), this)),
      playSp_(new QPushButton(QStringLiteral("Play SP"), this)),
      record_(new QPushButton(QStringLiteral("Record"), this)),
      play_(new QPushButton(QStringLiteral("Play"), this)),
      stopPlay_(new QPushButton(QStringLiteral("Stop Play"), this)),
      ringList_(new QListWidget(this)), rtpLow_(new CDialEdit(this)), rtpHigh_(new CDialEdit(this)),
      localPort_(new CDialEdit(this)), sipPort_(new CDialEdit(this)),
      relayPort_(new CDialEdit(this)),
      recorder_(
          audio,
          [this](const std::string& text) {
              // The title is read when the error occurs, not when the dialog is built.
              platform::ShowMessageBox(text, windowTitle().toStdString(), platform::MB_OK,
                                       "sound recorder error");
          },
          0) {
    setWindowModality(Qt::ApplicationModal);
    tests_ =
        std::make_unique<CSettingsAudioTests>(*this, *this, sound_, recorder_, profile_,
                                              GetAppDir() + QStringLiteral("/skins/sptest.wav"));
    // Set only now because both callbacks dereference tests_, which in turn needs the finished
    // recorder_.
    recorder_.SetCallbacks([this] { tests_->OnWaveInData(); }, [this] { tests_->OnWaveOutDone(); });
    // Typing is limited to digits, but an empty field is allowed and there is no upper limit;
    // whether a value is acceptable is decided in OnAccept.
    for (CDialEdit* edit : {rtpLow_, rtpHigh_, localPort_, sipPort_, relayPort_})
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    connect(play_, &QPushButton::clicked, this, [this] { tests_->OnPlayRingtone(); });
    connect(stopPlay_, &QPushButton::clicked, this, [this] { tests_->OnStopRingtone(); });
    connect(playSp_, &QPushButton::clicked, this, [this] { tests_->OnSpeakerTest(); });
    connect(record_, &QPushButton::clicked, this, [this] { tests_->OnRecordTest(); });
    connect(ringList_, &QListWidget::currentRowChanged, this,
            [this](int) { tests_->OnRingtoneSelChange(); });
    // Child widgets would otherwise all appear on top of each other when the dialog is first
    // shown.
    HideAllPages();
}

CSettingsDlg::~CSettingsDlg() {
    // The recorder's streams close before the tests they report to go.
    recorder_.StopRecording();
    recorder_.StopPlayback();
}

// Returns null for an unknown number. EnableControl and OnAccept test for that; the loops over the
// fixed tables rely on their entries having a case.
QWidget* CSettingsDlg::Control(int id) const {
    switch (id) {
    case IDC_RING_LIST:
        return ringList_;
    case IDC_DEVICE_LIST:
        return deviceList_;
    case IDC_PLAY:
        return play_;
    case IDC_STOP_PLAY:
        return stopPlay_;
    case IDC_PLAY_SP:
        return playSp_;
    case IDC_RECORD:
        return record_;
    case IDC_PLAY_RECORD:
        return playRecord_;
    case IDC_SITE_LIST:
        return siteList_;
    case IDC_SIP_PROXY_PORT:
        return sipPort_;
    case IDC_LOCAL_PORT:
        return localPort_;
    case IDC_VPN_PORT:
        return relayPort_;
    case IDC_VPN_BOX:
        return relayBox_;
    case IDC_CODEC_LIST:
        return codecList_;
    case IDC_RTP_LOW:
        return rtpLow_;
    case IDC_RTP_HIGH:
        return rtpHigh_;
    default:
        return nullptr;
    }
}

bool CSettingsDlg::OnInitDialog() {
    // Skin file, folders and ini name are set before the base initialises. If that fails, no list
    // is filled and no timer is started.
    SetSkinFile(SkinPackagePath());
    SetSkinFolders(DefaultSkinFolders());
    SetSkinIni(QStringLiteral("settings_skin.ini"));
    SetPackaged(0);
    if (!CSkinDialog::OnInitDialog())
        return false;
    InitControls();
    ShowPage(currentPage_);
    // Runs until the dialog ends; OK and cancel both kill it before EndDialog.
    Timers().Set(TIMER_REPAINT, kRepaintMs);
    for (CDialEdit* edit : {rtpLow_, rtpHigh_, localPort_, sipPort_, relayPort_})
        edit->SetDialFilter(false);
    return true;
}

void CSettingsDlg::InitControls() {
    FillDeviceList();
    FillRingList();
    codecList_->addItems(CodecNames());
    // QComboBox answers an index outside the list with no selection, and currentIndex() is then
    // -1.
    codecList_->setCurrentIndex(profile_.codec);
    siteList_->addItems(BuildSiteNames());
    // A saved site that is no longer in the list falls back to the first one.
    siteList_->setCurrentIndex(profile_.siteIndex >= 0 && profile_.siteIndex < siteList_->count()
                                   ? profile_.siteIndex
                                   : 0);
}

// Lists the sound devices and selects the one the profile names. With no name saved or none
// matching, the first row is selected.
void CSettingsDlg::FillDeviceList() {
    // Each opening lists the devices present now: a headset plugged in
    // since the start appears.
    audio_.RefreshDevices();
    // Without a sound object the list is treated like that of a machine without devices.
    const int count = sound_ ? sound_->GetDeviceCount() : 0;
    int remembered = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = sound_->GetDeviceName(i);
        if (name.isEmpty())
            continue;
        deviceList_->insertItem(i, name);
        if (!profile_.audioDeviceName.isEmpty() && profile_.audioDeviceName == name)
            remembered = i;
    }
    if (deviceList_->count() == 0) {
        // The empty list says why it is empty.
        deviceList_->setPlaceholderText(GetLabel(QStringLiteral("IDS_NO_SOUND_CARD_ERR")));
        // OnSkinControl enables these two buttons for its entries 5 and 6, so the disabling lasts
        // only if it comes after the skin's entries.
        record_->setEnabled(false);
        playSp_->setEnabled(false);
    } else {
        deviceList_->setCurrentIndex(remembered);
    }
}

void CSettingsDlg::FillRingList() {
    // Filling and selecting would emit currentRowChanged, and the handler connected in the
    // constructor would take that for the user choosing a ringtone.
    const QSignalBlocker quiet(ringList_);
    ringList_->clear();
    ringList_->addItems(storage_.LoadRingtoneList(profile_, userId_));
    if (ringList_->count() == 0)
        return;
    ringList_->setCurrentRow(0);
    play_->setEnabled(true);
    stopPlay_->setEnabled(false);
    // With five ringtones, a saved 3 selects row 3, -1 selects nothing, and 7 keeps row 0 chosen
    // above.
    const int rt = profile_.ringIndex;
    if (rt >= 0 && rt < ringList_->count())
        ringList_->setCurrentRow(rt);
    else if (rt == -1)
        ringList_->setCurrentRow(-1);
}

void CSettingsDlg::HideAllPages() {
    for (int id : kAllControls)
        Control(id)->hide();
    for (const PageContent& page : kPages)
        for (const char* label : page.labels)
            ShowLabel(QString::fromLatin1(label), false);
}

// Does nothing while a sound test runs, so the page with the test's buttons stays in view.
// Otherwise hides everything and then shows the one page.
void CSettingsDlg::ShowPage(int page) {
    if (tests_->TestRunning())
        return;
    HideAllPages();
    currentPage_ = page;
    // Done before the range check: for a page outside 1 to 4 no tab is pressed and nothing is
    // shown.
    MarkOpenTab();
    if (page < 1 || page > 4)
        return;
    for (int id : kPages[page - 1].controls)
        Control(id)->show();
    for (const char* label : kPages[page - 1].labels)
        ShowLabel(QString::fromLatin1(label), true);
}

void CSettingsDlg::MarkOpenTab() {
    // Skin buttons 3 to 6 are the page tabs; the open page's is drawn pressed.
    const auto& buttons = Buttons();
    for (int page = 1; page <= 4; ++page) {
        // Buttons count from 0 here, so page 1 is index 2, the skin's button 3. A skin with fewer
        // buttons ends the loop early.
        const auto index = static_cast<std::size_t>(page + 1);
        if (index >= buttons.size())
            break;
        MarkAsPageTab(*buttons[index]);
        // Must precede setChecked, which has no effect on a button that is not checkable.
        buttons[index]->setCheckable(true);
        buttons[index]->setChecked(page == currentPage_);
    }
}

// Sets the caption for text entry n and ignores numbers outside 1 to 12. Entry 4, for example,
// fills SIP_PORT_LABEL and gives sipPort_ its accessible name.
void CSettingsDlg::OnSkinText(int n, const QString&, const QString& key) {
    if (n < 1 || n > static_cast<int>(kTextLabels.size()))
        return;
    const QString text = GetLabel(key);
    SetLabelText(QString::fromLatin1(kTextLabels[n - 1]), text);
    // The caption names the control it stands by (entries 11 and 12 are
    // status lines).
    QWidget* const captioned[] = {ringList_,  deviceList_, siteList_,  sipPort_, localPort_,
                                  relayPort_, relayBox_,   codecList_, rtpLow_,  rtpHigh_};
    if (n <= static_cast<int>(std::size(captioned)))
        captioned[n - 1]->setAccessibleName(text);
}

// Places the widget of skin entry n and loads its saved value. Because values come from the
// profile, a repeated call for an entry replaces what the user has typed there.
void CSettingsDlg::OnSkinControl(int n, const QString&, const QString&, const QString&,
                                 const QString&, const QString&, const QString& background,
                                 const WinRect& rect, const QString& caption,
                                 const QString& textColour) {
    // Position n - 1 belongs to entry n. The case numbers in the switch below depend on this
    // order, as does the cast to QPushButton for entries 3 to 6.
    static constexpr int kEntryControl[] = {
        IDC_RING_LIST, IDC_DEVICE_LIST, IDC_PLAY,           IDC_STOP_PLAY,  IDC_PLAY_SP,
        IDC_RECORD,    IDC_SITE_LIST,   IDC_SIP_PROXY_PORT, IDC_LOCAL_PORT, IDC_VPN_PORT,
        IDC_VPN_BOX,   IDC_CODEC_LIST,  IDC_RTP_LOW,        IDC_RTP_HIGH};
    if (n < 1 || n > 14)
        return;
    QWidget* control = Control(kEntryControl[n - 1]);
    // The rectangle holds edges, not a size: left 10 and right 110 make a width of 100.
    control->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    control->update();
    auto edit = [&](CDialEdit* e, std::int32_t value) {
        e->SetBackColor(ColourValue(background));
        e->SetTextColor(ColourValue(textColour));
        e->setText(QString::number(value));
        e->setEnabled(true);
    };
    switch (n) {
    case 3:
    case 4:
    case 5:
    case 6:
        static_cast<QPushButton*>(control)->setText(GetLabel(caption));
        // Speaker test and Record start enabled; Play and Stop Play start disabled, and
        // FillRingList enables Play once there are ringtones.
        control->setEnabled(n >= 5);
        break;
    case 8:
        edit(sipPort_, profile_.sipProxyPort);
        break;
    case 9:
        edit(localPort_, profile_.localSipPort);
        break;
    case 10:
        edit(relayPort_, profile_.relayPort);
        break;
    case 11:
        // Unlike the push buttons' captions, this one is used as text and not looked up as a label
        // key.
        relayBox_->setText(caption);
        relayBox_->raise();
        relayBox_->setEnabled(true);
        relayBox_->setChecked(profile_.relayMode != 0);
        break;
    case 12:
        codecList_->setEnabled(true);
        break;
    case 13:
        edit(rtpLow_, profile_.rtpPortLow);
        break;
    case 14:
        edit(rtpHigh_, profile_.rtpPortHigh);
        break;
    default:
        break;
    }
}

void CSettingsDlg::OnSkinButton(int id, int, int) {
    // A click on a tab has toggled it; the open page decides which is pressed.
    MarkOpenTab();
    // During a sound test even OK and cancel are ignored, and after EndDialog a late click has no
    // effect.
    if (tests_->TestRunning() || HasEnded())
        return;
    // 1 accepts, 2 and 7 cancel with result 2, and 3 to 6 open pages 1 to 4.
    if (id == 1) {
        OnAccept();
    } else if (id == 2 || id == 7) {
        Timers().Kill(TIMER_REPAINT);
        EndDialog(2);
    } else if (id >= 3 && id <= 6) {
        ShowPage(id - 2);
    }
}

int CSettingsDlg::OnSkinTimer(unsigned id) {
    if (id == TIMER_REPAINT) {
        for (int control : kAllControls)
            Control(control)->update();
        // On the first tick the current page is shown once more, which hides whatever became
        // visible outside it since the dialog was set up.
        if (!firstTickDone_) {
            firstTickDone_ = 1;
            ShowPage(currentPage_);
        }
    }
    // The tests and the base class see every timer, including the repaint one, and pick out their
    // own by id.
    tests_->OnTimer(id);
    return CSkinDialog::OnSkinTimer(id);
}

// Collects the raw state of the widgets. Ports stay text, and a list without a selection gives -1;
// turning this into settings is left to ReadControls.
SettingsControlValues CSettingsDlg::ControlValues() const {
    SettingsControlValues v;
    v.codec = codecList_->currentIndex();
    v.site = siteList_->currentIndex();
    v.localPort = localPort_->text();
    v.rtpPortLow = rtpLow_->text();
    v.rtpPortHigh = rtpHigh_->text();
    v.sipProxyPort = sipPort_->text();
    v.relayPort = relayPort_->text();
    v.relayOn = relayBox_->isChecked();
    v.ring = ringList_->currentRow();
    // With no devices the name is empty, so the placeholder message cannot be taken for a device.
    v.deviceName = deviceList_->count() ? deviceList_->currentText() : QString();
    return v;
}

void CSettingsDlg::OnAccept() {
    // Checked on a copy: a refused OK leaves the profile as it was.
    CUserProfile edited = profile_;
    ReadControls(ControlValues(), edited);
    // A refusal carries its message key, the control to focus and the page to open, and the dialog
    // stays open for correction.
    if (const auto refusal = ValidateSettings(edited)) {
        ShowError(refusal->key);
        if (QWidget* focus = Control(refusal->focus))
            focus->setFocus();
        ShowPage(refusal->page);
        return;
    }
    // The index is worked out again from the name at saving time; -1 stands for no sound object.
    edited.audioDeviceIndex = sound_ ? sound_->GetDeviceIndex(edited.audioDeviceName) : -1;
    // profile_ is a reference, so this changes the caller's object, and saving then writes the
    // accepted values.
    profile_ = edited;
    storage_.SaveSettings(profile_);
    Timers().Kill(TIMER_REPAINT);
    EndDialog(1);
}

void CSettingsDlg::EnableControl(int id, bool enable) {
    // A number without a widget is ignored.
    if (QWidget* control = Control(id))
        control->setEnabled(enable);
}

void CSettingsDlg::ShowStatus(const QString& label, const char* key) {
    SetLabelText(label, GetLabel(QString::fromLatin1(key)));
}

void CSettingsDlg::ShowError(const char* key) {
    platform::ShowMessageBox(GetLabel(QString::fromLatin1(key)).toStdString(),
                             GetLabel(QStringLiteral("APP_NAME")).toStdString(),
                             platform::MB_OK | platform::MB_ICONERROR, key);
}

int CSettingsDlg::SelectedDevice() const {
    // -1 when the list is empty.
    return deviceList_->currentIndex();
}

int CSettingsDlg::SelectedRing() const {
    // -1 when no ringtone is selected, the same value FillRingList understands as no selection.
    return ringList_->currentRow();
}

bool CSettingsDlg::IsSet(unsigned id) const {
    return const_cast<CSettingsDlg*>(this)->Timers().IsSet(id);
}

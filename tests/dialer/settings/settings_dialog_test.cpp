// The settings dialog over the default skin, offscreen: its pages, a
// refused OK that leaves the profile alone, an accepted OK that saves, the
// sound tests holding the dialog still, and the speaker test played by the
// web dialing control.
#include "dialer/popups/WebControl.h"
#include "dialer/ports/DialerSeams.h"
#include "dialer/settings/HostResolver.h"
#include "dialer/settings/SettingsDlg.h"
#include "dialer/settings/SettingsStorage.h"
#include "dialer/settings/SettingsValues.h"
#include "platform/MessageBox.h"
#include "platform/gui/TextConversion.h"
#include "shell/Registry.h"
#include "shell/SkinControls.h"
#include "shell/SkinLook.h"
#include "shell/SkinPackage.h"
#include "shell/SkinPalette.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/QtTestApp.h"
#include "tests/dialer/DialerTestHome.h"
#include "tests/dialer/sound/FakeAudioBackend.h"
#include "tests/webcontrol/WaveBytes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Every lookup fails at once, so the storage never depends on a name server while these tests run.
struct NoResolver final : IHostResolver {
    std::optional<std::uint32_t> LookUpIPv4(const std::string&) override { return std::nullopt; }
};

// The control's device list as given; its sounds go nowhere.
struct ListedDevices final : IDeviceSound {
    std::vector<QString> names;
    int GetDeviceCount() override { return static_cast<int>(names.size()); }
    QString GetDeviceName(int index) override {
        // An index out of range, negative ones included, gives an empty name instead of reading
        // past the list.
        return index >= 0 && index < GetDeviceCount() ? names[static_cast<std::size_t>(index)]
                                                      : QString();
    }
    // Gives the first match, so "pulse" is 1 with the rig's names. The dialog is expected to
    // select the last device of that name, 2, and so can't get its choice from this call.
    int GetDeviceIndex(const QString& name) override {
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : static_cast<int>(found - names.begin());
    }
    void PlayWavFile(const QString&, int) override {}
    void PlayWavFileLoop(const QString&, int) override {}
    void StopPlayLoop() override {}
};

// Everything a settings dialog needs, with the message boxes caught in a list. The dialogs refer
// to the rig's members, so a rig has to outlive those it opens; the tests declare it first for
// that reason.
struct DialogRig {
    DialogRig() {
        TestApp();
        dialertest::TestHome();
        // The default skin's settings description and pictures beside the
        // test skin (unpacking keeps the files already there).
        std::vector<shell::UnpackedFile> members;
        shell::UnpackSkinPackage(HB_BINARY_DIR "/share/Halvix_Brio/skins/skin.sk",
                                 platform::WideToNarrow(GetAppDir() + QStringLiteral("/skins")),
                                 members);
        // Answers every box with OK at once, so a refused setting can't stop the test run. The
        // handler captures this rig, which is why the destructor takes it out again.
        platform::SetMessageBoxHandler(
            [this](const std::string& text, const std::string&, unsigned) {
                boxes.push_back(text);
                return platform::IDOK;
            });
        // The backend and the control list the same devices in the same order. "pulse" appears
        // twice, so the tests can tell a choice of the first match from a choice of the last.
        audio.devices = {{"first", 2, 2, 44100}, {"pulse", 2, 2, 44100}, {"pulse", 2, 2, 48000}};
        sound.names = {QStringLiteral("first"), QStringLiteral("pulse"), QStringLiteral("pulse")};
        profile.sipProxyPort = 5060;
        // Outside the range 10000 to 20000 set below, so an untouched dialog is not refused for
        // its ports.
        profile.localSipPort = 6060;
        profile.rtpPortLow = 10000;
        profile.rtpPortHigh = 20000;
        profile.audioDeviceName = QStringLiteral("pulse");
        profile.codec = 2;
        profile.siteIndex = 3;
    }
    ~DialogRig() { platform::SetMessageBoxHandler({}); }
    std::unique_ptr<CSettingsDlg> Open(int page = 0) { return Open(&sound, page); }
    // Page 0 sets no page and leaves the dialog on its first one, page 1. A page has to be set
    // before OnInitDialog, which builds the dialog's contents; the window itself is not shown
    // here.
    std::unique_ptr<CSettingsDlg> Open(IDeviceSound* devices, int page = 0) {
        auto d =
            std::make_unique<CSettingsDlg>(profile, QStringLiteral("u"), storage, devices, audio);
        if (page)
            d->SetPage(page);
        EXPECT_TRUE(d->OnInitDialog());
        return d;
    }
    static void Type(CSettingsDlg& d, int id, const char* text) {
        // The cast is unchecked, so the id must be that of an edit field.
        static_cast<QLineEdit*>(d.Control(id))->setText(QString::fromLatin1(text));
    }

    dialertest::FakeAudioBackend audio;
    ListedDevices sound;
    CRegistry key{QStringLiteral("Software\\DEZO\\DEZO")};
    NoResolver resolver;
    CStringScrambler scrambler;
    // Keeps references to the three members above, so it has to be declared after them: members
    // are built in order of declaration and destroyed in reverse.
    CSettingsStorage storage{&key, resolver, scrambler, GetAppDir(), QStringLiteral(".t")};
    CUserProfile profile;
    std::vector<std::string> boxes;
};

TEST(SettingsDialog, ShowsThePresetPageAndFillsTheLists) {
    DialogRig r;
    auto d = r.Open(SETTINGS_PAGE_PROXY);
    EXPECT_EQ(d->CurrentPage(), 3);
    // The dialog isn't on screen, so isVisible would be false throughout. isVisibleTo asks whether
    // the control would show if the dialog did, which is what the page switch decides.
    EXPECT_TRUE(d->Control(IDC_LOCAL_PORT)->isVisibleTo(d.get()));
    EXPECT_FALSE(d->Control(IDC_RTP_HIGH)->isVisibleTo(d.get()));
    EXPECT_FALSE(d->Control(1049)->isVisibleTo(d.get()));
    auto* devices = static_cast<QComboBox*>(d->Control(1040));
    EXPECT_EQ(devices->count(), 3);
    EXPECT_EQ(devices->currentIndex(), 2); // the last device of the profile's name
    // The list was read again for this opening, and is at every opening.
    EXPECT_EQ(r.audio.refreshes, 1);
    r.Open();
    EXPECT_EQ(r.audio.refreshes, 2);
    EXPECT_EQ(static_cast<QComboBox*>(d->Control(1055))->currentText(), QStringLiteral("G711"));
    // The site index counts from zero: the rig's 3 selects the fourth site.
    EXPECT_EQ(static_cast<QComboBox*>(d->Control(1050))->currentText(),
              QStringLiteral("Dezo Site 4"));
    EXPECT_EQ(static_cast<QLineEdit*>(d->Control(IDC_SIP_PROXY_PORT))->text(),
              QStringLiteral("5060"));
    // The open page's tab (skin buttons 3 to 6) is the pressed one.
    auto openTabs = [&] {
        std::vector<int> pressed;
        // Button ids start at 1 and the list at 0, hence the id - 1. A page's tab has the page
        // number plus 2 as its id: page 3 is button 5, page 2 is button 4.
        for (int id = 3; id <= 6; ++id)
            if (d->Buttons()[static_cast<std::size_t>(id - 1)]->isChecked())
                pressed.push_back(id);
        return pressed;
    };
    EXPECT_EQ(openTabs(), std::vector<int>{5});
    d->OnSkinButton(4, 0, 0);
    EXPECT_EQ(d->CurrentPage(), 2);
    EXPECT_EQ(openTabs(), std::vector<int>{4});
    EXPECT_TRUE(d->Control(IDC_RTP_HIGH)->isVisibleTo(d.get()));
    // A click on the open tab leaves it pressed.
    d->Buttons()[3]->click();
    EXPECT_EQ(openTabs(), std::vector<int>{4});
    // A number that belongs to no page hides the controls of the page before and leaves no tab
    // pressed.
    d->ShowPage(9);
    EXPECT_FALSE(d->Control(IDC_RTP_HIGH)->isVisibleTo(d.get()));
    EXPECT_EQ(openTabs(), std::vector<int>{});
}

// A screen reader finds the tabs as page tabs (the open one selected) and
// each list named by its caption; a list with no sound device says why.
TEST(SettingsDialog, TabsArePageTabsAndListsAreNamedByTheirCaption) {
    DialogRig r;
    const auto label = [](const QString& key) { return QStringLiteral("<%1>").arg(key); };
    // Doesn't use the rig's Open, because the label lookup has to be in place before OnInitDialog
    // fills in the captions.
    auto open = [&](IDeviceSound* devices, int page) {
        auto d = std::make_unique<CSettingsDlg>(r.profile, QStringLiteral("u"), r.storage, devices,
                                                r.audio);
        d->SetPage(page);
        d->SetLabelLookup(label);
        EXPECT_TRUE(d->OnInitDialog());
        return d;
    };
    auto d = open(&r.sound, SETTINGS_PAGE_BANDWIDTH);
    for (int id = 3; id <= 6; ++id) {
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(
            d->Buttons()[static_cast<std::size_t>(id - 1)].get());
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab) << id;
        // The bandwidth page is page 2, so of the four tabs button 4 alone may report itself as
        // selected.
        EXPECT_EQ(tab->state().selected, id == 4) << id;
    }
    QAccessibleInterface* ok = QAccessible::queryAccessibleInterface(d->Buttons()[0].get());
    EXPECT_EQ(ok->role(), QAccessible::Button);
    struct Case {
        int id;
        const char* caption;
    } cases[] = {{1055, "CODEC_LABEL"}, {1040, "AUDIO_CARDS_LABEL"}, {1050, "VOID_SITES_LABEL"}};
    for (const Case& c : cases) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d->Control(c.id));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::ComboBox) << c.caption;
        EXPECT_EQ(list->text(QAccessible::Name), d->GetLabel(QString::fromLatin1(c.caption)))
            << c.caption;
        EXPECT_EQ(list->text(QAccessible::Value),
                  static_cast<QComboBox*>(d->Control(c.id))->currentText())
            << c.caption;
    }

    // With no names at all the list stays empty, and the reason is shown as placeholder text. A
    // placeholder is not an item, so the accessible value is checked separately to make sure a
    // screen reader gets it too.
    ListedDevices none;
    auto empty = open(&none, SETTINGS_PAGE_AUDIO);
    auto* devices = static_cast<QComboBox*>(empty->Control(1040));
    const QString why = empty->GetLabel(QStringLiteral("IDS_NO_SOUND_CARD_ERR"));
    EXPECT_EQ(devices->count(), 0);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(devices->placeholderText(), why);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(devices)->text(QAccessible::Value), why);
}

// The plain buttons of the pages wear the skin as its own buttons do: a
// face of the skin palette's button colour, rounded ends that show the
// skin behind them, whichever skin the window wears.
TEST(SettingsDialog, PlainButtonsWearTheSkin) {
    DialogRig r;
    // Kept to be put back at the end, as the application palette is shared with the other tests in
    // the process.
    const QPalette before = QApplication::palette();
    auto d = r.Open(SETTINGS_PAGE_RINGTONE);
    ApplySkinLook(d->palette());
    d->show();
    auto* play = static_cast<QPushButton*>(d->Control(IDC_PLAY));
    ASSERT_TRUE(play->isEnabled());
    // The colour is sampled 4 pixels below the top edge; in a lower button that point could fall
    // on the caption.
    ASSERT_GE(play->height(), 12);
    // A second skin with other colours, so a button that had kept the first skin's colours would
    // be noticed.
    const QPalette provider =
        SkinPalette({QColor(236, 228, 210), QColor(255, 255, 255), QColor(40, 30, 20)});
    for (const QPalette& skin : {d->palette(), provider}) {
        d->setPalette(skin);
        const QImage seen = d->grab().toImage();
        const QRect at = play->geometry();
        // Above the caption, halfway along.
        const auto colour = [&](QPoint point) { return QColor(seen.pixel(point)).name(); };
        EXPECT_EQ(colour({at.center().x(), at.top() + 4}), skin.color(QPalette::Button).name());
        // The corner is the skin's, not a frame's.
        EXPECT_EQ(colour(at.topLeft() + QPoint(1, 1)), colour(at.topLeft() + QPoint(-2, 1)));
    }
    ApplySkinLook(before);
}

TEST(SettingsDialog, RefusedOkLeavesTheProfileAndCancelKeepsIt) {
    DialogRig r;
    auto d = r.Open();
    // Two settings are wrong at once: the proxy port is empty, and 15000 lies inside the RTP range
    // 10000 to 20000. Each OK reports one of them, the proxy port first, and turns to the page
    // where it can be corrected.
    DialogRig::Type(*d, IDC_SIP_PROXY_PORT, "");
    DialogRig::Type(*d, IDC_LOCAL_PORT, "15000");
    d->OnOK();
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], d->GetLabel(QStringLiteral("IDS_SIP_PROXY_PORT_ZERO")).toStdString());
    EXPECT_EQ(d->CurrentPage(), 3);
    DialogRig::Type(*d, IDC_SIP_PROXY_PORT, "5070");
    d->OnOK();
    ASSERT_EQ(r.boxes.size(), 2u);
    EXPECT_EQ(r.boxes[1], d->GetLabel(QStringLiteral("IDS_PORTS_RANGE")).toStdString());
    EXPECT_EQ(d->CurrentPage(), 2);
    EXPECT_FALSE(d->HasEnded());
    // Still the old numbers, although 5070 had passed its own check by then: nothing goes into the
    // profile until all the settings are accepted.
    EXPECT_EQ(r.profile.sipProxyPort, 5060);
    EXPECT_EQ(r.profile.localSipPort, 6060);
    d->OnCancel();
    EXPECT_TRUE(d->HasEnded());
    EXPECT_EQ(d->result(), 2);
    EXPECT_EQ(r.profile.sipProxyPort, 5060);
}

TEST(SettingsDialog, AcceptedOkReplacesTheProfileAndSaves) {
    DialogRig r;
    auto d = r.Open();
    DialogRig::Type(*d, IDC_SIP_PROXY_PORT, "5070");
    // Ports that are too high are lowered without a box: 90000 becomes 65000, and 70000 becomes
    // 64998, which keeps the low end 2 below the high one.
    DialogRig::Type(*d, 1056, "70000");
    DialogRig::Type(*d, IDC_RTP_HIGH, "90000");
    static_cast<QComboBox*>(d->Control(1040))->setCurrentIndex(0);
    d->OnOK();
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_TRUE(d->HasEnded());
    EXPECT_EQ(d->result(), 1);
    EXPECT_EQ(r.profile.sipProxyPort, 5070);
    EXPECT_EQ(r.profile.rtpPortLow, 64998);
    EXPECT_EQ(r.profile.rtpPortHigh, 65000);
    EXPECT_EQ(r.profile.audioDeviceName, QStringLiteral("first"));
    EXPECT_EQ(r.profile.audioDeviceIndex, 0);
    std::uint32_t stored = 0;
    EXPECT_TRUE(r.key.GetDword(u"SIPProxyPort", stored));
    // Read back from the registry key itself, so this shows that OK saved the setting and didn't
    // just change the profile in memory.
    EXPECT_EQ(stored, 5070u);
}

TEST(SettingsDialog, ARunningTestHoldsButtonsKeysAndPages) {
    DialogRig r;
    auto d = r.Open();
    // Enabled by hand so that the click gets through whatever state the dialog gave the button.
    d->Control(IDC_PLAY_SP)->setEnabled(true);
    static_cast<QAbstractButton*>(d->Control(IDC_PLAY_SP))->click();
    EXPECT_TRUE(d->TestRunning());
    d->OnOK();
    d->OnCancel();
    // Button 5 would open page 3; the dialog must stay on page 1 while the test runs.
    d->OnSkinButton(5, 0, 0);
    EXPECT_FALSE(d->HasEnded());
    EXPECT_EQ(d->CurrentPage(), 1);
    EXPECT_FALSE(d->Control(IDC_PLAY_SP)->isEnabled());
    // The timer is delivered by hand, so the end of the sound test needs no waiting. After it
    // Cancel works again.
    d->OnSkinTimer(TIMER_SPEAKER_TEST);
    EXPECT_FALSE(d->TestRunning());
    d->OnCancel();
    EXPECT_TRUE(d->HasEnded());
}

// On a machine without a sound device, Play on the ringtone page says why
// nothing sounds, in the no-sound-device box, and leaves the dialog free.
TEST(SettingsDialog, PlayWithoutASoundDeviceSaysWhy) {
    DialogRig r;
    ListedDevices none;
    auto d = r.Open(&none, SETTINGS_PAGE_RINGTONE);
    auto* play = static_cast<QAbstractButton*>(d->Control(IDC_PLAY));
    ASSERT_TRUE(play->isEnabled());
    play->click();
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], d->GetLabel(QStringLiteral("IDS_NO_SOUND_CARD_ERR")).toStdString());
    EXPECT_FALSE(d->TestRunning());
    EXPECT_TRUE(play->isEnabled());
    d->OnCancel();
    EXPECT_TRUE(d->HasEnded());
}

TEST(SettingsDialog, TheSpeakerTestPlaysOnceThroughTheWebControl) {
    DialogRig r;
    std::string failure;
    // Declared before the dialog, which gets a bare pointer to it, so the dialog is destroyed
    // first.
    const std::unique_ptr<CWebControl> control = CWebControl::Create(failure);
    ASSERT_NE(control, nullptr) << failure;
    // The dialog's test sound, and a file device in place of the card.
    const QString sound = GetAppDir() + QStringLiteral("/skins/sptest.wav");
    const std::string kept = hbtest::ReadBytes(sound.toStdString());
    const std::string samples = wavetest::Ramp(400);
    hbtest::WriteBytes(sound.toStdString(), wavetest::Pcm16(samples));
    hbtest::TempFolder folder;
    const std::string played = folder.File("speaker.wav");
    ::setenv("HB_AUDIO_DEVICE", ("file:|" + played).c_str(), 1);

    auto d = r.Open(control.get());
    d->Control(IDC_PLAY_SP)->setEnabled(true); // a machine without sound devices
    static_cast<QAbstractButton*>(d->Control(IDC_PLAY_SP))->click();
    EXPECT_TRUE(d->TestRunning());
    // Twice the sound's length: a single play writes it once and no more.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * 400 / 8));
    // 44 is the size of the WAV header, so this waits until the header and at least one full play
    // are in the file. The pause before it, 2 * 400 / 8 = 100 milliseconds, leaves time for a
    // second play to show up.
    hbtest::WaitUntil([&] { return hbtest::ReadBytes(played).size() >= 44 + samples.size(); });
    d->OnSkinTimer(TIMER_SPEAKER_TEST);
    EXPECT_FALSE(d->TestRunning());
    ::unsetenv("HB_AUDIO_DEVICE");
    if (kept.empty())
        std::remove(sound.toStdString().c_str());
    else
        hbtest::WriteBytes(sound.toStdString(), kept);
    const std::string file = hbtest::ReadBytes(played);
    ASSERT_GE(file.size(), 44u);
    // Compares everything after the header, so a second play would fail as surely as a missing
    // sample.
    EXPECT_EQ(file.substr(44), samples);
}

} // namespace

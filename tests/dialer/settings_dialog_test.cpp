// The settings dialog over the default skin, offscreen: its pages, a
// refused OK that leaves the profile alone, an accepted OK that saves, and
// the sound tests holding the dialog still.
#include "dialer/DeviceSound.h"
#include "dialer/DialerSeams.h"
#include "dialer/HostResolver.h"
#include "dialer/SettingsDlg.h"
#include "dialer/SettingsStorage.h"
#include "dialer/SettingsValues.h"
#include "platform/MessageBox.h"
#include "platform/gui/TextConversion.h"
#include "shell/Registry.h"
#include "shell/SkinPackage.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/QtTestApp.h"
#include "tests/dialer/DialerTestHome.h"
#include "tests/dialer/FakeAudioBackend.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

namespace {

// These tests drive a real CSettingsDlg by setting its controls and calling its handlers directly,
// without an event loop of their own. DialogRig supplies what the dialog works on: a profile, the
// storage with its key, a fake sound system and a list that collects message box texts. This
// resolver fails each look-up, so no test depends on the network. OK has to pass the checks before
// the profile or the store changes, and a running sound test blocks OK, Cancel and page changes
// until its timer ends it.
struct NoResolver final : IHostResolver {
    std::optional<std::uint32_t> LookUpIPv4(const std::string&) override { return std::nullopt; }
};

// Members are built in the order they are declared, and sound and storage take the ones above
// them, so moving a member can break construction. The rig has to outlive the dialog it opens,
// which works on its profile, storage and audio.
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
        // Answers each box at once with OK and keeps its text, so a refused OK does not wait for a
        // user. The handler captures this rig.
        platform::SetMessageBoxHandler(
            [this](const std::string& text, const std::string&, unsigned) {
                boxes.push_back(text);
                return platform::IDOK;
            });
        // Two devices share the name "pulse", so a test can tell which of them a search by name
        // picks.
        audio.devices = {{"first", 2, 2, 44100}, {"pulse", 2, 2, 44100}, {"pulse", 2, 2, 48000}};
        profile.sipProxyPort = 5060;
        profile.localSipPort = 6060;
        profile.rtpPortLow = 10000;
        profile.rtpPortHigh = 20000;
        profile.audioDeviceName = QStringLiteral("pulse");
        profile.codec = 2;
        profile.siteIndex = 3;
    }
    // Removes the handler, which would otherwise point to a destroyed rig in the next test.
    ~DialogRig() { platform::SetMessageBoxHandler({}); }
    // The page is chosen before OnInitDialog, as the start page is part of what is tested. With 0
    // the dialog keeps its own default, which is page 1.
    std::unique_ptr<CSettingsDlg> Open(int page = 0) {
        auto d =
            std::make_unique<CSettingsDlg>(profile, QStringLiteral("u"), storage, &sound, audio);
        if (page)
            d->SetPage(page);
        EXPECT_TRUE(d->OnInitDialog());
        return d;
    }
    // The cast is not checked, so the id has to belong to a line edit.
    static void Type(CSettingsDlg& d, int id, const char* text) {
        static_cast<QLineEdit*>(d.Control(id))->setText(QString::fromLatin1(text));
    }

    dialertest::FakeAudioBackend audio;
    CLocalWavPlayer sound{audio};
    CRegistry key{QStringLiteral("Software\\DEZO\\DEZO")};
    NoResolver resolver;
    CStringScrambler scrambler;
    CSettingsStorage storage{&key, resolver, scrambler, GetAppDir(), QStringLiteral(".t")};
    CUserProfile profile;
    std::vector<std::string> boxes;
};

// Covers the first fill of the lists and the visibility of controls per page. The profile's codec
// 2 and site 3 select "G711" and "Dezo Site 4", since both are positions counted from 0.
TEST(SettingsDialog, ShowsThePresetPageAndFillsTheLists) {
    DialogRig r;
    auto d = r.Open(SETTINGS_PAGE_PROXY);
    EXPECT_EQ(d->CurrentPage(), 3);
    // isVisibleTo asks whether the control would show if the dialog did, so it works on a dialog
    // that has not been shown.
    EXPECT_TRUE(d->Control(IDC_LOCAL_PORT)->isVisibleTo(d.get()));
    EXPECT_FALSE(d->Control(IDC_RTP_HIGH)->isVisibleTo(d.get()));
    EXPECT_FALSE(d->Control(1049)->isVisibleTo(d.get()));
    auto* devices = static_cast<QComboBox*>(d->Control(1040));
    EXPECT_EQ(devices->count(), 3);
    EXPECT_EQ(devices->currentIndex(), 2); // the last device of the profile's name
    EXPECT_EQ(static_cast<QComboBox*>(d->Control(1055))->currentText(), QStringLiteral("G711"));
    EXPECT_EQ(static_cast<QComboBox*>(d->Control(1050))->currentText(),
              QStringLiteral("Dezo Site 4"));
    EXPECT_EQ(static_cast<QLineEdit*>(d->Control(IDC_SIP_PROXY_PORT))->text(),
              QStringLiteral("5060"));
    d->OnSkinButton(4, 0, 0);
    EXPECT_EQ(d->CurrentPage(), 2);
    EXPECT_TRUE(d->Control(IDC_RTP_HIGH)->isVisibleTo(d.get()));
    // No page has the number 9, so the controls of the previous page must be hidden without others
    // taking their place.
    d->ShowPage(9);
    EXPECT_FALSE(d->Control(IDC_RTP_HIGH)->isVisibleTo(d.get()));
}

// Checks that OK works on a copy of the settings until they are accepted: after two refusals the
// profile still holds 5060 and 6060.
TEST(SettingsDialog, RefusedOkLeavesTheProfileAndCancelKeepsIt) {
    DialogRig r;
    auto d = r.Open();
    // An empty port reads as 0 and is refused first, although local port 15000 also lies inside
    // the RTP range of 10000 to 20000. Once the proxy port is valid, the second OK reports the
    // range.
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
    // The refusal itself switches the page, here from 3 to 2.
    EXPECT_EQ(d->CurrentPage(), 2);
    EXPECT_FALSE(d->HasEnded());
    EXPECT_EQ(r.profile.sipProxyPort, 5060);
    EXPECT_EQ(r.profile.localSipPort, 6060);
    d->OnCancel();
    EXPECT_TRUE(d->HasEnded());
    EXPECT_EQ(d->result(), 2);
    EXPECT_EQ(r.profile.sipProxyPort, 5060);
}

// Follows an accepted OK into both the profile and the store. The typed RTP ports 70000 and 90000
// are clamped to 64998 and 65000, which still form a valid range, so no message box appears.
TEST(SettingsDialog, AcceptedOkReplacesTheProfileAndSaves) {
    DialogRig r;
    auto d = r.Open();
    DialogRig::Type(*d, IDC_SIP_PROXY_PORT, "5070");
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
    // Read back through the same key that the storage was given, to show that OK saved the port
    // and did not just change the profile.
    EXPECT_TRUE(r.key.GetDword(u"SIPProxyPort", stored));
    EXPECT_EQ(stored, 5070u);
}

// While the speaker test runs, OK, Cancel and the page button must have no effect, and the play
// button is disabled so that a second test cannot start.
TEST(SettingsDialog, ARunningTestHoldsButtonsKeysAndPages) {
    DialogRig r;
    auto d = r.Open();
    // click() does nothing on a disabled button, so it is enabled first.
    d->Control(IDC_PLAY_SP)->setEnabled(true);
    static_cast<QAbstractButton*>(d->Control(IDC_PLAY_SP))->click();
    EXPECT_TRUE(d->TestRunning());
    d->OnOK();
    d->OnCancel();
    d->OnSkinButton(5, 0, 0);
    EXPECT_FALSE(d->HasEnded());
    EXPECT_EQ(d->CurrentPage(), 1);
    EXPECT_FALSE(d->Control(IDC_PLAY_SP)->isEnabled());
    // Calls the timer handler directly instead of waiting. Cancel works again afterwards, which
    // shows that the hold is released.
    d->OnSkinTimer(TIMER_SPEAKER_TEST);
    EXPECT_FALSE(d->TestRunning());
    d->OnCancel();
    EXPECT_TRUE(d->HasEnded());
}

} // namespace

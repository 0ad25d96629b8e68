// CSettingsDlg: the skinned settings dialog (settings_skin.ini) with its
// four pages (audio, bandwidth, proxy, ringtone), switched by skin buttons
// 3 to 6. OK (button 1, Enter) reads the controls into a copy of the
// profile, checks the copy, and only a copy that passes replaces the
// profile and is saved: result 1. Cancel (buttons 2 and 7, Escape, close):
// result 2, the profile as it was. While a sound test runs every button,
// key, close and page switch is ignored. The open page's tab is drawn
// pressed.
//
// The opener builds it on the profile, sets the page (0 keeps the audio
// page) and runs DoModal. UI thread only.
#pragma once

#include "dialer/ports/DialerPorts.h"
#include "dialer/sound/SettingsAudioTests.h"
#include "dialer/sound/WaveRecorder.h"
#include "shell/SkinDialog.h"

#include <memory>

class CDialEdit;
class CSettingsStorage;
class IDeviceSound;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
struct CUserProfile;
struct SettingsControlValues;

class CSettingsDlg : public CSkinDialog, public ISettingsTestPanel, public ITimerTable {
    Q_OBJECT
  public:
    // sound may be null: no devices, no preview or speaker sound.
    CSettingsDlg(CUserProfile& profile, const QString& userId, CSettingsStorage& storage,
                 IDeviceSound* sound, IAudioBackend& audio, QWidget* parent = nullptr);
    ~CSettingsDlg() override;

    void SetPage(int page) { currentPage_ = page; }
    int CurrentPage() const { return currentPage_; }
    bool TestRunning() const { return tests_->TestRunning(); }

    bool OnInitDialog() override;
    void OnSkinText(int n, const QString& name, const QString& key) override;
    void OnSkinControl(int n, const QString& f2, const QString& f3, const QString& f4,
                       const QString& f6, const QString& f5, const QString& f7, const WinRect& rect,
                       const QString& f12, const QString& f13) override;
    void OnSkinButton(int id, int x, int y) override;
    int OnSkinTimer(unsigned id) override;
    void OnOK() override { OnSkinButton(1, 0, 0); }
    void OnCancel() override { OnSkinButton(2, 0, 0); }
    void OnClose() override { OnCancel(); }
    void ShowPage(int page);

    // ISettingsTestPanel
    void EnableControl(int id, bool enable) override;
    void ShowStatus(const QString& label, const char* key) override;
    void ShowError(const char* key) override;
    int SelectedDevice() const override;
    int SelectedRing() const override;
    // ITimerTable over the window's timers.
    void Set(unsigned id, int periodMs) override { Timers().Set(id, periodMs); }
    void Kill(unsigned id) override { Timers().Kill(id); }
    bool IsSet(unsigned id) const override;

    // The controls, for the tests of this window.
    QWidget* Control(int id) const;

  private:
    void InitControls();
    void FillDeviceList();
    void FillRingList();
    void HideAllPages();
    void MarkOpenTab();
    SettingsControlValues ControlValues() const;
    void OnAccept();

    CUserProfile& profile_;
    QString userId_;
    CSettingsStorage& storage_;
    IDeviceSound* sound_;
    IAudioBackend& audio_;
    QComboBox *codecList_, *siteList_, *deviceList_;
    QCheckBox* relayBox_;
    QPushButton *playRecord_, *playSp_, *record_, *play_, *stopPlay_;
    QListWidget* ringList_;
    CDialEdit *rtpLow_, *rtpHigh_, *localPort_, *sipPort_, *relayPort_;
    int firstTickDone_ = 0;
    int currentPage_ = 1;
    CWaveRecorder recorder_;
    std::unique_ptr<CSettingsAudioTests> tests_;
};

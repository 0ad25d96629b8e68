// Two figures of the sound and settings windows, printed as median and
// range over several rounds:
//  - key tone start: from PlayTone to the first tone samples handed to the
//    output device (the new stream's play cursor moving), keys 200 ms apart
//    so that each cuts the one before, on the default device
//    (run it on the PulseAudio null sink of bench/settings_sound.sh); goal
//    under 30 ms;
//  - settings dialog open: construction, skin load, lists filled (the
//    device list from the web dialing control, as in the program) and
//    shown, on the default skin; goal under 100 ms.
// usage: bench_settings_sound [ROUNDS]   (QT_QPA_PLATFORM=offscreen or X;
// the control registered with hb-regsvr)
#include "bench/BenchGoal.h"
#include "dialer/settings/HostResolver.h"
#include "dialer/sound/PortAudioBackend.h"
#include "dialer/settings/SettingsDlg.h"
#include "dialer/settings/SettingsStorage.h"
#include "dialer/sound/SoundPlayerWnd.h"
#include "dialer/popups/WebControl.h"
#include "platform/gui/TextConversion.h"
#include "shell/AppFolders.h"
#include "shell/Registry.h"
#include "shell/SkinPackage.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Forwards to the real backend and keeps the last output stream in view,
// so the bench sees when its cursor first moves.
class WatchedBackend final : public IAudioBackend {
  public:
    explicit WatchedBackend(IAudioBackend& real) : real_(real) {}
    std::vector<platform::AudioDeviceInfo> Devices() override { return real_.Devices(); }
    void RefreshDevices() override { real_.RefreshDevices(); }
    bool QueryOutputFormat(int d, const PcmFormat& f, bool& s) override {
        return real_.QueryOutputFormat(d, f, s);
    }
    bool HasInput(int d) override { return real_.HasInput(d); }
    bool QueryInputCaps(int d, std::uint32_t& c) override { return real_.QueryInputCaps(d, c); }
    int OpenOutput(int d, const PcmFormat& f, std::span<const std::uint8_t> samples, bool loop,
                   std::function<void()> done, std::unique_ptr<IAudioStream>& stream) override {
        const int rc = real_.OpenOutput(d, f, samples, loop, std::move(done), stream);
        last = rc == kAudioOk ? stream.get() : nullptr;
        return rc;
    }
    int OpenInput(int d, const PcmFormat& f, std::function<void()> full,
                  std::unique_ptr<IAudioStream>& stream) override {
        return real_.OpenInput(d, f, std::move(full), stream);
    }
    IAudioStream* last = nullptr;

  private:
    IAudioBackend& real_;
};

void Print(const char* what, std::vector<double> ms, double goal) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-26s median %7.2f ms  range %7.2f .. %7.2f ms  (%zu rounds)\n", what,
                ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
    bench::ReportGoal(std::string("settings_sound ") + what + ", median", ms[ms.size() / 2],
                      bench::Goal::Below, goal, " ms");
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QApplication app(argc, argv);

    CPortAudioBackend real(PostToUiThread);
    WatchedBackend audio(real);
    CWaveResources resources(GetAppDir() + QStringLiteral("/res"));
    CSoundPlayerWnd sound(audio, resources, QStringLiteral("default"), [] {});
    std::vector<double> tone;
    // A key pressed while the last tone still drains cuts it: the new tone
    // starts from the cut tone's completion, so the events are run while
    // waiting, as the UI thread would.
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        audio.last = nullptr;
        sound.PlayTone(143 + i % 10);
        while (!(audio.last && audio.last->BytesDone() > 0) && clock.elapsed() < 1000)
            app.processEvents(QEventLoop::AllEvents);
        if (!audio.last) {
            std::fprintf(stderr, "the key tone of round %d did not start\n", i);
            return 1;
        }
        tone.push_back(clock.nsecsElapsed() / 1e6);
        QElapsedTimer gap; // keys 200 ms apart
        gap.start();
        while (gap.elapsed() < 200)
            app.processEvents(QEventLoop::AllEvents, 10);
    }

    // The default skin's settings window, unpacked where the dialog reads it.
    std::vector<shell::UnpackedFile> members;
    shell::UnpackSkinPackage(platform::WideToNarrow(GetAppDir() + QStringLiteral("/skins/skin.sk")),
                             platform::WideToNarrow(GetAppDir() + QStringLiteral("/skins")),
                             members);
    std::string failure;
    const std::unique_ptr<CWebControl> devices = CWebControl::Create(failure);
    if (!devices) {
        std::fprintf(stderr, "%s (register libzemo.so with hb-regsvr)\n", failure.c_str());
        return 1;
    }
    CRegistry key(QStringLiteral("Software\\DEZO\\DEZO"));
    CSystemResolver resolver;
    CStringScrambler scrambler;
    CSettingsStorage storage(&key, resolver, scrambler, GetAppDir(), QStringLiteral(".invalid"));
    CUserProfile profile;
    std::vector<double> open;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        CSettingsDlg dialog(profile, QStringLiteral("bench"), storage, devices.get(), real);
        if (!dialog.OnInitDialog()) {
            std::fprintf(stderr, "the settings skin did not load\n");
            return 1;
        }
        dialog.show();
        app.processEvents();
        open.push_back(clock.nsecsElapsed() / 1e6);
        dialog.EndDialog(2);
    }
    Print("key tone start", tone, 30);
    Print("settings dialog open", open, 100);
    return 0;
}

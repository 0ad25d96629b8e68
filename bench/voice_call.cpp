// Voice engine figures on loopback, with file devices:
// - CPU time per minute of a two-way call for each codec, from the
//   process's own CPU clock while two channels (both ends of the call) run
//   for a fixed time; the figure per end is half of it. Goal: G.711 below
//   0.2 % of one core, G.729 and G.723.1 below 2 %.
// - The delay the engine adds from a frame entering one end's microphone
//   to its samples leaving the other end's speaker, both ways, found from
//   tone bursts in the recordings and the two channels' start times. Goal:
//   at most one packet time (60 ms) plus 40 ms with the default jitter
//   buffer.
// Beside them: the wake-ups per second of each end and what they cost at
// the machine's measured price of one wake-up.
// Usage: bench_voice_call [seconds per codec, default 10]
#include "mediaengine/MediaEngine.h"
#include "mediaengine/Wav.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 8000;
constexpr int kBurstEveryMs = 1000;
constexpr int kBurstMs = 40;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

uint16_t FreePortPair() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t length = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        close(fd);
        const uint16_t port = static_cast<uint16_t>(ntohs(a.sin_port) & ~1u);
        if (port > 1024 && port < 65534) {
            return port;
        }
    }
    return 40000;
}

// Speech-like load for the coders (a vowel-ish tone mix with a syllable
// rhythm), with a clean tone burst at the start of every second for the
// delay measure.
std::vector<int16_t> MakeMicSignal(int seconds) {
    std::vector<int16_t> s(size_t(seconds) * kRate);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const double inSecond = std::fmod(t * 1000, kBurstEveryMs);
        double v = 0;
        if (inSecond < kBurstMs) {
            v = 12000 * std::sin(2 * M_PI * 1000 * t);
        } else if (inSecond > 300) {
            const double syllable = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
            v = syllable *
                (3000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 660 * t) +
                 1000 * std::sin(2 * M_PI * 1500 * t));
        }
        s[i] = static_cast<int16_t>(v);
    }
    return s;
}

// Onsets (in samples) of the bursts: the first sample of each second's
// window whose 5 ms energy rises above a quarter of the burst's.
std::vector<double> BurstOnsets(const std::vector<int16_t>& s) {
    std::vector<double> onsets;
    const size_t window = kRate / 200;
    bool inBurst = false;
    for (size_t i = 0; i + window < s.size(); i += window / 2) {
        double e = 0;
        for (size_t j = i; j < i + window; ++j)
            e += double(s[j]) * s[j];
        const double rms = std::sqrt(e / double(window));
        if (!inBurst && rms > 3000) {
            onsets.push_back(double(i));
            inBurst = true;
        } else if (inBurst && rms < 500) {
            inBurst = false;
        }
    }
    return onsets;
}

// Context switches of the whole process so far (each wake-up of a
// sleeping thread is one).
long ContextSwitches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// What one wake-up of a sleeping thread costs on this machine, in
// microseconds of CPU: a thread that only sleeps 20 ms at a time.
double WakeupCostMicros(int seconds) {
    const double cpu0 = CpuSeconds();
    const long switches0 = ContextSwitches();
    const auto wall0 = Clock::now();
    std::thread sleeper([&] {
        while (Clock::now() - wall0 < std::chrono::seconds(seconds)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    sleeper.join();
    const long wakeups = std::max(1L, ContextSwitches() - switches0);
    return 1e6 * (CpuSeconds() - cpu0) / double(wakeups);
}

struct Result {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0; // both ends
    double meanDelayMs = 0;
    double maxDelayMs = 0;
    size_t bursts = 0; // found, both ways
};

bool RunCall(const char* codec, int seconds, const std::string& dir, Result& result) {
    const std::string mic = dir + "/mic.wav";
    const std::string heardByB = dir + "/b.wav";
    const std::string heardByA = dir + "/a.wav";
    const uint16_t portA = FreePortPair();
    uint16_t portB = FreePortPair();
    if (portB == portA)
        portB = static_cast<uint16_t>(portA + 2);
    TSCodecFormat block{};
    block.mask = TS_ENCODER_CODEC_MASK;
    block.name = codec;
    int a = 0, b = 0;
    const std::string deviceA = "file:" + mic + "|" + heardByA;
    const std::string deviceB = "file:" + mic + "|" + heardByB;

    TSVoice_SetInputDevice(deviceA.c_str());
    TSVoice_SetOutputDevice(deviceA.c_str());
    TSVoice_CreateChannel(&a);
    TSVoice_SetEncoderParams(a, &block);
    TSVoiceTransportBlock t{};
    t.transport = TS_TRANSPORT_UDP;
    t.remoteAddress = "127.0.0.1";
    t.remotePort = portB;
    t.localPort = portA;
    t.rtcpIntervalSeconds = TS_RTCP_INTERVAL_DEFAULT;
    const TSDecodeSettings decode = TS_DECODE_DEFAULTS;

    // A codec whose library loads on first use is loaded first, as the
    // phone engine does when its settings choose that codec.
    TS_PrepareCodec(codec);
    const double cpu0 = CpuSeconds();
    const long switches0 = ContextSwitches();
    const auto wall0 = Clock::now();
    const auto startA = Clock::now();
    if (TSVoice_StartChannel(a, &t) != TS_OK)
        return false;
    TSVoice_SetDecodeSettings(a, &decode);

    TSVoice_SetInputDevice(deviceB.c_str());
    TSVoice_SetOutputDevice(deviceB.c_str());
    TSVoice_CreateChannel(&b);
    TSVoice_SetEncoderParams(b, &block);
    t.remotePort = portA;
    t.localPort = portB;
    const auto startB = Clock::now();
    if (TSVoice_StartChannel(b, &t) != TS_OK)
        return false;
    TSVoice_SetDecodeSettings(b, &decode);

    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    TSVoice_DeleteChannel(a);
    TSVoice_DeleteChannel(b);
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    result.cpuPercent = 100.0 * cpu / wall;
    result.wakeupsPerSecond = double(ContextSwitches() - switches0) / wall;

    const auto sent = mediaengine::ReadWav(mic);
    const auto heardB = mediaengine::ReadWav(heardByB);
    const auto heardA = mediaengine::ReadWav(heardByA);
    if (!sent || !heardB || !heardA)
        return false;
    const std::vector<double> in = BurstOnsets(sent->samples);
    const double offsetMs = std::chrono::duration<double, std::milli>(startB - startA).count();
    double sum = 0;
    result.maxDelayMs = 0;
    result.bursts = 0;
    // A burst enters one end's microphone at in[k] (that end's time) and
    // leaves the other's speaker at the first onset of its recording (its
    // own time, `offsetMs` later) that follows within half a second. The
    // file devices move a packet's frames at once, so in the files' time a
    // burst may leave up to one 20 ms frame before it entered.
    const auto measure = [&](const std::vector<int16_t>& heard, double receiverLaterMs) {
        const std::vector<double> out = BurstOnsets(heard);
        for (const double enter : in) {
            const double enterMs = enter * 1000 / kRate;
            for (const double leave : out) {
                const double delay = leave * 1000 / kRate + receiverLaterMs - enterMs;
                if (delay >= -20 && delay < 500) {
                    sum += delay;
                    result.maxDelayMs = std::max(result.maxDelayMs, delay);
                    ++result.bursts;
                    break;
                }
            }
        }
    };
    measure(heardB->samples, offsetMs);
    measure(heardA->samples, -offsetMs);
    result.meanDelayMs = result.bursts > 0 ? sum / double(result.bursts) : 0;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
    char pattern[] = "/tmp/hb-voice-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = pattern;
    mediaengine::WavWriter writer;
    writer.Open(dir + "/mic.wav", kRate);
    const std::vector<int16_t> mic = MakeMicSignal(seconds + 2);
    writer.Write(mic.data(), mic.size());
    writer.Close();

    // The library's media clock wakes once per packet (60 ms) for both ends.
    const double wakeupMicros = WakeupCostMicros(std::min(seconds, 5));
    std::printf("one wake-up of a sleeping thread costs %.1f us of CPU on this machine\n",
                wakeupMicros);
    TS_Init();
    std::printf("%-12s %14s %14s %14s %16s %12s %12s %8s\n", "codec", "CPU both ends",
                "CPU per end", "wake-ups/s/end", "of it wake-ups", "delay mean", "delay max",
                "bursts");
    int failures = 0;
    for (const char* codec : {"G.711 uLaw", "ALaw", "G.729", "G.723"}) {
        Result r;
        if (!RunCall(codec, seconds, dir, r)) {
            std::printf("%-12s failed to run\n", codec);
            ++failures;
            continue;
        }
        // CPU share of one core = CPU seconds per minute of call / 60 s.
        const double perEndWakeups = r.wakeupsPerSecond / 2;
        std::printf("%-12s %13.3f%% %13.3f%% %14.1f %15.3f%% %10.1fms %10.1fms %8zu\n", codec,
                    r.cpuPercent, r.cpuPercent / 2, perEndWakeups,
                    perEndWakeups * wakeupMicros / 1e4, r.meanDelayMs, r.maxDelayMs, r.bursts);
    }
    std::printf(
        "goals: CPU per end G.711 <= 0.2 %%, G.729/G.723.1 < 2 %%; wake-ups per end <= one per "
        "packet (16.7/s); delay <= 60 ms packet + 40 ms = 100 ms\n");
    TS_Exit();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failures == 0 ? 0 : 1;
}

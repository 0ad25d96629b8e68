#include "tools/skin-maker/Sounds.h"

#include "tools/skin-maker/WaveFile.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <numbers>

namespace skinmaker {

namespace {

// The keypad tones are the keys' DTMF pairs, 801 samples (1602 bytes) at
// 8000 Hz, the length the sound window's tone buffers were made for.
constexpr int kToneRate = 8000;
constexpr size_t kToneSamples = 801;
// The ring: 94966 samples (189932 bytes) at 11025 Hz, two bars of 4.3 s.
constexpr int kRingRate = 11025;
constexpr size_t kRingSamples = 94966;
constexpr int kFileRate = 22050;

struct Tone {
    int resource;
    double low, high;
};
constexpr Tone kTones[] = {
    {143, 697, 1209}, {144, 697, 1336}, {145, 697, 1477}, {146, 770, 1209},
    {147, 770, 1336}, {148, 770, 1477}, {149, 852, 1209}, {150, 852, 1336},
    {151, 852, 1477}, {152, 941, 1477}, {155, 941, 1336}, {167, 941, 1209},
};

double Note(int semitonesFromA4) {
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

// A phrase of bell notes: semitones from A4 and start times in seconds.
struct Step {
    int note;
    double at;
};

Samples Phrases(int rate, double seconds, std::initializer_list<Step> steps, double repeat,
                double gain, double decay) {
    Samples s(static_cast<size_t>(seconds * rate));
    for (double bar = 0; bar + 0.5 < seconds; bar += repeat)
        for (const Step& step : steps)
            AddBell(s, rate, bar + step.at, Note(step.note), gain, decay);
    return s;
}

Samples Ring() {
    // A rising four-note chime, answered a step higher, then rest.
    Samples s(kRingSamples);
    const double bar = double(kRingSamples) / kRingRate / 2;
    for (int b = 0; b < 2; ++b) {
        const double t0 = b * bar;
        const int phrase[] = {7, 11, 14, 19}; // E5 G#5 B5 E6
        for (int i = 0; i < 4; ++i)
            AddBell(s, kRingRate, t0 + 0.15 * i, Note(phrase[i]), 0.22, 0.35);
        const int answer[] = {9, 12, 16, 21}; // F#5 A5 C#6 F#6
        for (int i = 0; i < 4; ++i)
            AddBell(s, kRingRate, t0 + 1.0 + 0.15 * i, Note(answer[i]), 0.22, 0.35);
    }
    return s;
}

Samples ClassicRing() {
    // Two bursts of a fast-warbling pair of tones, like an old desk phone.
    Samples s(static_cast<size_t>(4.0 * kFileRate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kFileRate;
        const bool on = (t < 0.4) || (t >= 0.6 && t < 1.0);
        if (!on)
            continue;
        const double f = std::fmod(t * 20, 1.0) < 0.5 ? 1020 : 1250;
        const double local = t < 0.4 ? t : t - 0.6;
        const double edge = std::min({1.0, local / 0.01, (0.4 - local) / 0.01});
        s[i] = static_cast<float>(0.3 * edge * std::sin(2 * std::numbers::pi * f * t));
    }
    return s;
}

bool WriteIn(const QDir& dir, const QString& name, const Samples& s, int rate) {
    return WriteWave(dir.filePath(name), s, rate);
}

} // namespace

bool WriteSounds(const QString& programFolder) {
    QDir root(programFolder);
    if (!root.mkpath(QStringLiteral("res")) || !root.mkpath(QStringLiteral("skins")))
        return false;
    const QDir res(root.filePath(QStringLiteral("res")));
    const QDir skins(root.filePath(QStringLiteral("skins")));
    for (const Tone& t : kTones) {
        Samples s(kToneSamples);
        AddDualTone(s, kToneRate, t.low, t.high, 0.3);
        if (!WriteIn(res, QStringLiteral("%1.wav").arg(t.resource), s, kToneRate))
            return false;
    }
    if (!WriteIn(res, QStringLiteral("195.wav"), Ring(), kRingRate))
        return false;
    // The speaker test: a short, clearly audible rising chord.
    if (!WriteIn(
            skins, QStringLiteral("sptest.wav"),
            Phrases(kFileRate, 2.5, {{3, 0.0}, {7, 0.18}, {10, 0.36}, {15, 0.54}}, 10, 0.25, 0.5),
            kFileRate))
        return false;
    const struct {
        const char* name;
        Samples samples;
        int rate;
    } rings[] = {
        {"Classic.wav", ClassicRing(), kFileRate},
        {"Marimba.wav",
         Phrases(kFileRate, 4.0, {{0, 0.0}, {4, 0.16}, {7, 0.32}, {4, 0.48}, {12, 0.8}}, 2.0, 0.25,
                 0.25),
         kFileRate},
        {"Chime.wav", Ring(), kRingRate},
    };
    QByteArray list;
    for (const auto& ring : rings) {
        if (!WriteIn(skins, QString::fromLatin1(ring.name), ring.samples, ring.rate))
            return false;
        list += QByteArray(ring.name) + "\r\n"; // every line ends with CR LF
    }
    QFile file(skins.filePath(QStringLiteral("ringtones.txt")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(list) == list.size();
}

} // namespace skinmaker

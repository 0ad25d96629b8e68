/*
 * Synthesises notes into float buffers and saves them as sound files. AddBell and AddDualTone add
 * to what the buffer holds and never resize it, so the caller sizes it first and may layer notes.
 * WriteWave then clips the sum and writes it.
 */
#include "tools/skin-maker/WaveFile.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace skinmaker {

namespace {

void Put16(QByteArray& b, std::uint16_t v) {
    b.append(char(v & 0xFF)).append(char(v >> 8));
}
void Put32(QByteArray& b, std::uint32_t v) {
    Put16(b, std::uint16_t(v & 0xFFFF));
    Put16(b, std::uint16_t(v >> 16));
}

} // namespace

bool WriteWave(const QString& path, const Samples& samples, int rate) {
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray b;
    b.append("RIFF");
    // Counts everything after this field: 4 bytes of form type, 24 of format chunk, 8 of data
    // header, then the samples. For 801 samples that is 36 + 1602 = 1638.
    Put32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    Put32(b, 16);
    Put16(b, 1); // PCM
    Put16(b, 1); // mono
    Put32(b, static_cast<std::uint32_t>(rate));
    Put32(b, static_cast<std::uint32_t>(rate * 2));
    Put16(b, 2);
    Put16(b, 16);
    b.append("data");
    Put32(b, dataBytes);
    for (float s : samples) {
        // Clamping comes first because layered notes may exceed 1, which would not fit 16 bits.
        const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
        Put16(b, static_cast<std::uint16_t>(v));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
}

void AddBell(Samples& out, int rate, double at, double frequency, double gain, double decay) {
    // Partials of a soft mallet: the fundamental, an octave and a twelfth,
    // the upper ones dying faster.
    struct Partial {
        double ratio, gain, decay;
    };
    const Partial partials[] = {{1.0, 1.0, 1.0}, {2.0, 0.35, 1.8}, {3.0, 0.12, 3.0}};
    const auto start = static_cast<size_t>(at * rate);
    // After five decay times the fundamental is below one percent, so stopping there is hardly
    // audible.
    const auto length = static_cast<size_t>(decay * 5 * rate);
    const double attack = 0.004 * rate;
    // A note running past the end of the buffer is cut off there.
    for (size_t i = 0; i < length && start + i < out.size(); ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (const Partial& p : partials)
            v += p.gain * std::exp(-t * p.decay / decay) *
                 std::sin(2 * std::numbers::pi * frequency * p.ratio * t);
        const double envelope = std::min(1.0, double(i) / attack);
        out[start + i] += static_cast<float>(gain * envelope * v);
    }
}

void AddDualTone(Samples& out, int rate, double f1, double f2, double gain) {
    const double fade = 0.005 * rate;
    const auto n = out.size();
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // Both the first and the last sample come out as zero; at 8000 Hz each fade takes 40
        // samples.
        const double edge = std::min({1.0, double(i) / fade, double(n - 1 - i) / fade});
        out[i] += static_cast<float>(
            gain * edge *
            (std::sin(2 * std::numbers::pi * f1 * t) + std::sin(2 * std::numbers::pi * f2 * t)));
    }
}

} // namespace skinmaker

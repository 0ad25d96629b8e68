// 16-bit mono PCM WAVE files and the synthesis the skin's sounds are made of.
#pragma once

#include <QString>

#include <vector>

namespace skinmaker {

using Samples = std::vector<float>; // -1 .. 1

// Writes RIFF WAVE with a "fmt " and a "data" chunk; samples are clipped.
bool WriteWave(const QString& path, const Samples& samples, int rate);

// A bell-like note: a few decaying partials of the frequency, added into
// out from sample `at` on.
void AddBell(Samples& out, int rate, double at, double frequency, double gain, double decay);

// A steady sum of two sines (a keypad tone) over the whole buffer, with
// short fades so that it starts and ends without a click.
void AddDualTone(Samples& out, int rate, double f1, double f2, double gain);

} // namespace skinmaker

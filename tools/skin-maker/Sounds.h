// The program's sounds: the twelve keypad tones and the ring (the WAVE
// resources, res/<id>.wav), the speaker-test sound and the ring files that
// skins/ringtones.txt lists.
#pragma once

#include <QString>

namespace skinmaker {

// Writes every sound below programFolder; false on the first failure.
bool WriteSounds(const QString& programFolder);

} // namespace skinmaker

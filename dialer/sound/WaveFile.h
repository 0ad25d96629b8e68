// RIFF WAVE files: the "fmt " and "data" chunks located with bounds checks
// (other chunks skipped). Files of any origin may be read: a damaged or
// truncated file gives nothing, never a read past its bytes.
#pragma once

#include "dialer/sound/AudioBackend.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct WaveData {
    PcmFormat format;                  // from "fmt "; PCM only
    bool hasFormat = false;            // a PCM "fmt " chunk was found
    std::vector<std::uint8_t> samples; // the "data" chunk (cut to the file's end)
};

// Nothing unless bytes are RIFF WAVE with a "data" chunk.
std::optional<WaveData> ParseWave(std::span<const std::uint8_t> bytes);
std::optional<WaveData> ReadWaveFile(const QString& path);

#pragma once

#include <QString>
#include <array>

#include "link/telemetry_state.h"

namespace telsoren::platform {
class IniFile;
}

namespace telsoren::views {

inline constexpr int kSpectrumTraces = 6;
inline constexpr int kSpectrumShortestWindow = 256;
inline constexpr int kSpectrumLongestWindow = 16384;
inline constexpr int kSpectrumShortestSegment = 64;

// What the spectrum window keeps in SPECSET.INI. Channels are numbered 1..kWaveChannels, 0 for none; a
// rate of 0 is not set.
struct SpectrumSettings {
    int windowLength = 4096;   ///< newest samples per channel, a power of two in 256..16384
    int segmentLength = 1024;  ///< Welch segment, a power of two in 64..16384 (clipped to the window)
    std::array<int, kSpectrumTraces> channels{4, 5, 6, 0, 0, 0};  ///< the gyroscope's three axes
    std::array<double, link::kWaveChannels> typedRates{};         ///< the user's rate, over the measured one
    std::array<double, link::kWaveChannels> measuredRates{};      ///< the last measured, for a chart read later
    int spectrogramChannel = 4;
    int spectrogramSeconds = 10;

    bool operator==(const SpectrumSettings&) const = default;
};

QString SpectrumSettingsFileName();
// Values out of range fall back to the defaults (a length is rounded down to a power of two).
SpectrumSettings ReadSpectrumSettings(const platform::IniFile& ini);
void WriteSpectrumSettings(const SpectrumSettings& settings, platform::IniFile& ini);

}  // namespace telsoren::views

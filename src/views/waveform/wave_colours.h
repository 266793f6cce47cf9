#pragma once

#include <cstdint>

namespace telsoren::views {

// Colours as stored in WAVESET.INI and the chart file: 0x00BBGGRR, red in the low byte.
constexpr uint32_t BgrColour(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

inline constexpr uint32_t kDefaultWaveBackground = BgrColour(38, 38, 38);

}  // namespace telsoren::views

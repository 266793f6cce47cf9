#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>

#include "link/telemetry_state.h"
#include "views/waveform/wave_colours.h"
#include "views/waveform/wave_viewport.h"

namespace telsoren::platform {
class IniFile;
}

namespace telsoren::views {

using link::kWaveChannels;

inline QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
inline uint32_t ToBgr(const QColor& c) { return BgrColour(c.red(), c.green(), c.blue()); }

const std::array<uint32_t, kWaveChannels>& DefaultWaveColours();

// Everything WAVESET.INI holds; element k belongs to channel k + 1.
struct WaveSettings {
    std::array<bool, kWaveChannels> visible{};
    std::array<uint32_t, kWaveChannels> colour = DefaultWaveColours();
    std::array<float, kWaveChannels> zoom = UnitZoom();
    bool legendVisible = true;
    uint32_t background = kDefaultWaveBackground;
    bool drawAllPoints = false;
    int pageSize = kDefaultWavePageSize;
    int lineWidth = 1;

    static std::array<float, kWaveChannels> UnitZoom();
};

// A zoom factor of 0 or less (or not a number) is never kept.
float SaneZoom(double zoom);
// Line widths are 1 to 3 pixels.
int SaneLineWidth(int width);

WaveSettings ReadWaveSettings(const platform::IniFile& ini);
void WriteWaveSettings(const WaveSettings& settings, platform::IniFile& ini);

QString WaveSettingsFileName();

}  // namespace telsoren::views

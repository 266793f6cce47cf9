#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>

namespace telsoren::platform {
class IniFile;
}

namespace telsoren::views {

inline constexpr int kWaveChannelCount = 20;
inline constexpr uint32_t kDefaultWaveBackground = 2500134;  // RGB(38, 38, 38) as 0x00BBGGRR
inline constexpr int kDefaultWavePageSize = 1500;
inline constexpr int kMaxWavePageSize = 999999;

// Colours as stored in WAVESET.INI: 0x00BBGGRR, red in the low byte.
constexpr uint32_t BgrColour(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

inline QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
inline uint32_t ToBgr(const QColor& c) { return BgrColour(c.red(), c.green(), c.blue()); }

const std::array<uint32_t, kWaveChannelCount>& DefaultWaveColours();

// Everything WAVESET.INI holds; element k belongs to channel k + 1.
struct WaveSettings {
    std::array<bool, kWaveChannelCount> visible{};
    std::array<uint32_t, kWaveChannelCount> colour = DefaultWaveColours();
    std::array<float, kWaveChannelCount> zoom = UnitZoom();
    bool legendVisible = true;
    uint32_t background = kDefaultWaveBackground;
    bool drawAllPoints = false;
    int pageSize = kDefaultWavePageSize;
    int lineWidth = 1;

    static std::array<float, kWaveChannelCount> UnitZoom();
};

// A zoom factor of 0 or less (or not a number) is never kept.
float SaneZoom(double zoom);
// Line widths are 1 to 3 pixels; page sizes 1 to 999999.
int SaneLineWidth(int width);
int SanePageSize(int pageSize);

WaveSettings ReadWaveSettings(const platform::IniFile& ini);
void WriteWaveSettings(const WaveSettings& settings, platform::IniFile& ini);

QString WaveSettingsFileName();

}  // namespace telsoren::views

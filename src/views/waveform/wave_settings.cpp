/*
 * Loads and stores the waveform window's settings in an INI file, with one section per channel
 * index holding visibility, colour and zoom, and one common section for line width, the draw-all
 * flag, background, legend and page size. Reading passes every value through SaneZoom,
 * SaneLineWidth, SanePageSize or a 24-bit mask, and falls back to the defaults for missing keys.
 * Writing stores the fields as they stand, so the clamps take effect on the next read.
 */
#include "views/waveform/wave_settings.h"

#include <algorithm>
#include <cmath>

#include "platform/ini_file.h"

namespace telsoren::views {

namespace {

const QString kCommonSection = QStringLiteral("波形设置");

// Element k of WaveSettings, which is channel k + 1, uses the common section name with k appended,
// so channel 1's section ends in "0".
QString ChannelSection(int index) { return kCommonSection + QString::number(index); }

}  // namespace

const std::array<uint32_t, kWaveChannels>& DefaultWaveColours()
{
    // A function-local static is built once, on first use. WaveSettings copies it as its default
    // colours, one entry per channel index.
    static const std::array<uint32_t, kWaveChannels> colours = {
        BgrColour(0, 146, 152),  BgrColour(162, 0, 124),   BgrColour(241, 175, 0),   BgrColour(27, 79, 147),
        BgrColour(229, 70, 70),  BgrColour(0, 140, 94),    BgrColour(178, 0, 31),    BgrColour(91, 189, 43),
        BgrColour(0, 219, 219),  BgrColour(172, 172, 172), BgrColour(0, 178, 191),   BgrColour(197, 124, 172),
        BgrColour(243, 194, 70), BgrColour(115, 136, 193), BgrColour(245, 168, 154), BgrColour(152, 208, 185),
        BgrColour(223, 70, 41),  BgrColour(175, 215, 136), BgrColour(157, 255, 255), BgrColour(255, 255, 255),
    };
    return colours;
}

std::array<float, kWaveChannels> WaveSettings::UnitZoom()
{
    std::array<float, kWaveChannels> zoom{};
    zoom.fill(1.0f);
    return zoom;
}

float SaneZoom(double zoom)
{
    // The value is narrowed to float before it is checked, so a double too large for float becomes
    // infinity and is rejected. For example, 1e300, NaN, 0 and -2 all give 1.0.
    const auto single = static_cast<float>(zoom);
    return (std::isfinite(single) && single > 0) ? single : 1.0f;
}

// For example, 0 gives 1 and 5 gives 3.
int SaneLineWidth(int width) { return std::clamp(width, 1, 3); }

WaveSettings ReadWaveSettings(const platform::IniFile& ini)
{
    WaveSettings s;
    const auto& colours = DefaultWaveColours();
    for (int k = 0; k < kWaveChannels; ++k) {
        const QString section = ChannelSection(k);
        // A missing key gives false, so channels start hidden.
        s.visible[k] = ini.ReadBool(section, QStringLiteral("Visable"), false);
        // The colour is a 24-bit BGR value; anything above that is not a colour this file can hold.
        const int colour = ini.ReadInteger(section, QStringLiteral("color"), static_cast<int>(colours[k]));
        // A stored -1, for example, becomes 0x00FFFFFF.
        s.colour[k] = static_cast<uint32_t>(colour) & 0x00FFFFFF;
        s.zoom[k] = SaneZoom(ini.ReadFloat(section, QStringLiteral("Zoom"), 1.0));
    }
    s.lineWidth = SaneLineWidth(ini.ReadInteger(kCommonSection, QStringLiteral("LINE_WITH"), 1));
    s.drawAllPoints = ini.ReadBool(kCommonSection, QStringLiteral("DrawAllPoints"), false);
    s.background = static_cast<uint32_t>(ini.ReadInteger(kCommonSection, QStringLiteral("backwall_color"),
                                                         static_cast<int>(kDefaultWaveBackground))) &
                   0x00FFFFFF;
    s.legendVisible = ini.ReadBool(kCommonSection, QStringLiteral("图例显示"), true);
    // The value is clamped to 1..999999.
    s.pageSize = SanePageSize(ini.ReadInteger(kCommonSection, QStringLiteral("WAVE_PAGENUM"), kDefaultWavePageSize));
    return s;
}

void WriteWaveSettings(const WaveSettings& s, platform::IniFile& ini)
{
    for (int k = 0; k < kWaveChannels; ++k) {
        const QString section = ChannelSection(k);
        ini.WriteBool(section, QStringLiteral("Visable"), s.visible[k]);
        ini.WriteInteger(section, QStringLiteral("color"), static_cast<int>(s.colour[k]));
        ini.WriteFloat(section, QStringLiteral("Zoom"), static_cast<double>(s.zoom[k]));
    }
    ini.WriteBool(kCommonSection, QStringLiteral("图例显示"), s.legendVisible);
    ini.WriteInteger(kCommonSection, QStringLiteral("backwall_color"), static_cast<int>(s.background));
    ini.WriteBool(kCommonSection, QStringLiteral("DrawAllPoints"), s.drawAllPoints);
    ini.WriteInteger(kCommonSection, QStringLiteral("WAVE_PAGENUM"), s.pageSize);
    ini.WriteInteger(kCommonSection, QStringLiteral("LINE_WITH"), s.lineWidth);
}

// Only the bare name is returned; the caller picks the folder.
QString WaveSettingsFileName() { return QStringLiteral("WAVESET.INI"); }

}  // namespace telsoren::views

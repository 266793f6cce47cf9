/*
 * Reads and writes the spectrum window's settings in the Spectrum section of an INI file. Each
 * value read is checked against its range: a missing key reads as its default, and a value out of
 * range falls back to the default too, except rates, which fall back to 0, meaning unset. Writing
 * stores the values as they are, without checks.
 */
#include "views/psd/psd_settings.h"

#include <bit>
#include <cmath>

#include "platform/ini_file.h"

namespace telsoren::views {

namespace {

const QString kSection = QStringLiteral("Spectrum");

// In range, bit_floor rounds down to a power of two: a window length of 3000 gives 2048, while
// 20000 lies outside 256..16384 and gives the fallback.
int PowerOfTwoIn(int value, int lowest, int highest, int fallback)
{
    if (value < lowest || value > highest) {
        return fallback;
    }
    return static_cast<int>(std::bit_floor(static_cast<unsigned>(value)));
}

// 0 passes the check, since it means no channel.
int ChannelOrNone(int value, int fallback) { return value >= 0 && value <= link::kWaveChannels ? value : fallback; }

// A negative, zero, NaN or infinite rate, or one above 1e6, becomes 0, the unset rate.
double RateOrUnset(double value) { return std::isfinite(value) && value > 0 && value <= 1e6 ? value : 0; }

}  // namespace

QString SpectrumSettingsFileName() { return QStringLiteral("SPECSET.INI"); }

SpectrumSettings ReadSpectrumSettings(const platform::IniFile& ini)
{
    const SpectrumSettings defaults;
    SpectrumSettings s;
    s.windowLength = PowerOfTwoIn(ini.ReadInteger(kSection, QStringLiteral("WindowLength"), defaults.windowLength),
                                  kSpectrumShortestWindow, kSpectrumLongestWindow, defaults.windowLength);
    // The upper bound is the longest window, not the window length just read, so a segment longer
    // than the window is kept here.
    s.segmentLength = PowerOfTwoIn(ini.ReadInteger(kSection, QStringLiteral("SegmentLength"), defaults.segmentLength),
                                   kSpectrumShortestSegment, kSpectrumLongestWindow, defaults.segmentLength);
    for (int i = 0; i < kSpectrumTraces; ++i) {
        const auto k = static_cast<size_t>(i);
        s.channels[k] =
            ChannelOrNone(ini.ReadInteger(kSection, QStringLiteral("Channel%1").arg(i + 1), defaults.channels[k]),
                          defaults.channels[k]);
    }
    for (int c = 0; c < link::kWaveChannels; ++c) {
        const auto k = static_cast<size_t>(c);
        s.typedRates[k] = RateOrUnset(ini.ReadFloat(kSection, QStringLiteral("Rate%1").arg(c + 1), 0));
        s.measuredRates[k] = RateOrUnset(ini.ReadFloat(kSection, QStringLiteral("MeasuredRate%1").arg(c + 1), 0));
    }
    const int sg = ini.ReadInteger(kSection, QStringLiteral("SpectrogramChannel"), defaults.spectrogramChannel);
    // Unlike a trace, the spectrogram has no "none": 0 falls back to the default channel.
    s.spectrogramChannel = sg >= 1 && sg <= link::kWaveChannels ? sg : defaults.spectrogramChannel;
    const int seconds = ini.ReadInteger(kSection, QStringLiteral("SpectrogramSeconds"), defaults.spectrogramSeconds);
    // The spectrogram span is kept only within 2..120 seconds; 1 or 200 gives the default 10.
    s.spectrogramSeconds = seconds >= 2 && seconds <= 120 ? seconds : defaults.spectrogramSeconds;
    return s;
}

void WriteSpectrumSettings(const SpectrumSettings& s, platform::IniFile& ini)
{
    ini.WriteInteger(kSection, QStringLiteral("WindowLength"), s.windowLength);
    ini.WriteInteger(kSection, QStringLiteral("SegmentLength"), s.segmentLength);
    for (int i = 0; i < kSpectrumTraces; ++i) {
        ini.WriteInteger(kSection, QStringLiteral("Channel%1").arg(i + 1), s.channels[static_cast<size_t>(i)]);
    }
    for (int c = 0; c < link::kWaveChannels; ++c) {
        const auto k = static_cast<size_t>(c);
        ini.WriteFloat(kSection, QStringLiteral("Rate%1").arg(c + 1), s.typedRates[k]);
        ini.WriteFloat(kSection, QStringLiteral("MeasuredRate%1").arg(c + 1), s.measuredRates[k]);
    }
    ini.WriteInteger(kSection, QStringLiteral("SpectrogramChannel"), s.spectrogramChannel);
    ini.WriteInteger(kSection, QStringLiteral("SpectrogramSeconds"), s.spectrogramSeconds);
}

}  // namespace telsoren::views

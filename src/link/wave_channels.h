#pragma once

#include <array>

#include "link/telemetry_state.h"
#include "link/uplink_codes.h"

// Which waveform channels (numbered 1 to kWaveChannels) each standard message fills while the flight
// waveform is on, and the titles those channels carry.
namespace telsoren::link {

struct WaveChannelRange {
    UplinkCode message;
    int first;  ///< first channel
    int count;
};

inline constexpr std::array<WaveChannelRange, 4> kFlightWaveChannels = {{
    {UplinkCode::Sensors, 1, 9},  // accelerometer, gyroscope, compass, x y z each
    {UplinkCode::Status, 10, 5},  // roll, pitch, yaw, both altitudes
    {UplinkCode::Gps, 15, 2},     // latitude, longitude
    {UplinkCode::Motors, 17, 4},  // the first four motors
}};

// The first channel of a message's range; 0 for a message that draws none.
constexpr int FirstWaveChannel(UplinkCode message)
{
    for (const WaveChannelRange& range : kFlightWaveChannels) {
        if (range.message == message) {
            return range.first;
        }
    }
    return 0;
}

inline constexpr std::array<const char*, kWaveChannels> kFlightWaveTitles = {
    "ACC_X", "ACC_Y", "ACC_Z",   "GYRO_X",  "GYRO_Y", "GYRO_Z", "MAG_X", "MAG_Y", "MAG_Z", "ROL",
    "PIT",   "YAW",   "ALT_CSB", "ALT_PRS", "LAT",    "LNG",    "MOTO1", "MOTO2", "MOTO3", "MOTO4",
};

// The ranges follow each other without a gap and fill every channel.
constexpr bool RangesFillChannels()
{
    int next = 1;
    for (const WaveChannelRange& range : kFlightWaveChannels) {
        if (range.first != next || range.count < 1) {
            return false;
        }
        next += range.count;
    }
    return next == kWaveChannels + 1;
}
static_assert(RangesFillChannels());

}  // namespace telsoren::link

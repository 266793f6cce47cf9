#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/manual_reset_event.h"

namespace telsoren::link {

inline constexpr int kWaveChannels = 20;
inline constexpr int kUserValues = 20;  ///< USER_DATA slots, fed from the user frames' items

// Field names follow the flight controller's own, so the CSV columns and views speak the same names.
struct T_Gps_Data {
    double Latitude = 0;   ///< degrees, wire int32 / 1e7
    double Longitude = 0;  ///< degrees, wire int32 / 1e7
    double Alt = 0;        ///< wire IEEE-754 single, widened
    double Spd = 0;        ///< wire IEEE-754 single, widened
    int32_t Svn = 0;       ///< satellites
    int32_t Sta = 0;       ///< fix status
    double Hac = 0;        ///< horizontal accuracy, wire int16 / 100
    double Vac = 0;        ///< vertical accuracy, wire int16 / 100
};

// The latest decoded flight data. Nothing resets it: a value stays until the next frame of its kind.
struct TelemetryState {
    int32_t APP_MODEL = 0;  ///< 0 public edition, 1 developer edition
    float ANGLE_X = 0;      ///< roll, degrees
    float ANGLE_Y = 0;      ///< pitch, degrees
    float ANGLE_Z = 0;      ///< yaw, degrees
    bool FLY_ARMED = false;
    int32_t ACC_X = 0;
    int32_t ACC_Y = 0;
    int32_t ACC_Z = 0;
    int32_t GYRO_X = 0;
    int32_t GYRO_Y = 0;
    int32_t GYRO_Z = 0;
    int32_t MAG_X = 0;
    int32_t MAG_Y = 0;
    int32_t MAG_Z = 0;
    float ALT_PRS = 0;  ///< barometric altitude
    float ALT_GPS = 0;  ///< declared by the FC's record but never sent: stays 0
    float ALT_CSB = 0;  ///< ultrasonic altitude
    int32_t RC_THROT = 0;
    int32_t RC_YAW = 0;
    int32_t RC_ROLL = 0;
    int32_t RC_PITCH = 0;
    int32_t RC_AUX1 = 0;
    int32_t RC_AUX2 = 0;
    int32_t RC_AUX3 = 0;
    int32_t RC_AUX4 = 0;
    int32_t RC_AUX5 = 0;
    int32_t RC_AUX6 = 0;
    float VOTAGE1 = 0;
    float VOTAGE2 = 0;
    float VOTAGE3 = 0;
    float VOTAGE1_MIN = 0;  ///< left end of the battery gauge, volts
    float VOTAGE1_MAX = 0;  ///< right end of the battery gauge, volts
    int32_t MOTO_PWM_1 = 0;
    int32_t MOTO_PWM_2 = 0;
    int32_t MOTO_PWM_3 = 0;
    int32_t MOTO_PWM_4 = 0;
    int32_t MOTO_PWM_5 = 0;
    int32_t MOTO_PWM_6 = 0;
    int32_t MOTO_PWM_7 = 0;
    int32_t MOTO_PWM_8 = 0;
    T_Gps_Data Gps_Data;
    std::array<float, kUserValues> USER_DATA{};  ///< element 0 is "User_Data1"
    bool CSV_WRITE_ENABLE = false;
};

// Byte counters of the status bar. Atomic because the serial port's thread adds to TxCount as writes go
// out, and workers may add their own.
struct LinkCounters {
    std::atomic<int32_t> RxCount{0};
    std::atomic<int32_t> TxCount{0};
    std::atomic<int32_t> PrCount{0};
};

// 8-bit texts (code page 936 bytes as received) waiting for the next tick to move them into their boxes.
struct PendingTexts {
    std::string Rx1Text;
    std::string Rx2Text;
    std::string DataShowText;
};

// The waveform sample index is also the x of every recorded point, which the recorder and its chart files
// keep as 32-bit integers. At the design rate it reaches their end after some 40 days; there it stops
// instead of wrapping, and points staged at the end are not recorded until the waveform is cleared.
inline constexpr int32_t kWaveSampleIndexEnd = std::numeric_limits<int32_t>::max();
// The largest x a recording can hold.
inline constexpr int32_t kWaveLargestX = kWaveSampleIndexEnd - 1;

// An index in [0, kWaveSampleIndexEnd] that cannot overflow: ++ stops at the end, and assigned values are
// held in the range. Reads as a plain int32_t.
class WaveIndex {
public:
    WaveIndex() = default;
    explicit WaveIndex(int32_t value) { *this = value; }

    WaveIndex& operator=(int32_t value)
    {
        m_value = std::clamp(value, int32_t{0}, kWaveSampleIndexEnd);
        return *this;
    }
    operator int32_t() const { return m_value; }
    WaveIndex& operator++()
    {
        if (m_value < kWaveSampleIndexEnd) {
            ++m_value;
        }
        return *this;
    }
    WaveIndex operator++(int)
    {
        const WaveIndex before = *this;
        ++*this;
        return before;
    }
    bool AtEnd() const { return m_value == kWaveSampleIndexEnd; }

private:
    int32_t m_value = 0;
};

enum class BootLink : int32_t { Idle = 0, Calling = 1, Answered = 2 };

// Everything the link shares with the rest of the program. One instance, owned by whoever owns the
// main window, passed by reference. Other threads touch only the atomic members and the event: the serial
// port's thread and the transfer workers add to the counters, the workers wait on AckEvent, read
// AckChecksum and both set and read BootLinkState. Everything else,
// CSV_WRITE_ENABLE included, belongs to the user-interface thread.
struct LinkState {
    TelemetryState telemetry;
    LinkCounters counters;
    PendingTexts pending;

    platform::ManualResetEvent AckEvent;
    std::atomic<uint16_t> AckChecksum{0};
    std::atomic<int32_t> BootLinkState{static_cast<int32_t>(BootLink::Idle)};

    // Waveform points staged by the decoders for the current frame, element k for channel k + 1.
    // An x of 0 marks an empty slot, which is why the first sample after a clear is never drawn.
    std::array<int32_t, kWaveChannels> WavePendingX{};
    std::array<float, kWaveChannels> WavePendingY{};
    // Set with any staged point, so that the flush after each frame skips the 20 slots when none is.
    bool WavePending = false;

    // Owned by the waveform recorder; the decoders read the zoom and advance the index once per frame.
    WaveIndex WaveSampleIndex;
    std::array<float, kWaveChannels> WaveZoom = MakeUnitZoom();

    // A new, unsignalled event for each opening of the port.
    void RenewAckEvent() { AckEvent.Reset(); }

private:
    static constexpr std::array<float, kWaveChannels> MakeUnitZoom()
    {
        std::array<float, kWaveChannels> zoom{};
        zoom.fill(1.0f);
        return zoom;
    }
};

}  // namespace telsoren::link

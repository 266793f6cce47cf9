/*
 * Derives every telemetry sample from the clock value t alone, so equal t always gives equal
 * output. AttitudeAt is the shared source: status angles, sensor readings, receiver sticks and
 * motor mixing are all computed from it, and ArmedAt gates throttle, altitude and motors. Each
 * value is scaled to its wire unit and passed through Wire.
 */
#include "fcsim/telemetry_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace telsoren::fcsim {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kMaxMotorOutput = 1000.0;

// Rounds to nearest first, then clamps to T's range, so an oversized value saturates instead of
// wrapping. For example, Wire<int16_t>(40000.0) gives 32767, and 1234.5 rounds to 1235.
template <typename T>
T Wire(double v)
{
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(std::round(v), lo, hi));
}

// A sine of the given amplitude and period with its derivative, so rates match angles.
double Wave(double t, double amplitude, double period, double phase = 0)
{
    return amplitude * std::sin(kTwoPi * t / period + phase);
}

// The time derivative of Wave with the same arguments. For roll (amplitude 20, period 4) the peak
// rate is 20 * 2π / 4 ≈ 31.4 degrees/second.
double WaveRate(double t, double amplitude, double period, double phase = 0)
{
    return amplitude * kTwoPi / period * std::cos(kTwoPi * t / period + phase);
}

}  // namespace

TelemetryModel::Attitude TelemetryModel::AttitudeAt(double t)
{
    Attitude a;
    a.roll = Wave(t, 20.0, 4.0);
    a.rollRate = WaveRate(t, 20.0, 4.0);
    a.pitch = Wave(t, 12.0, 6.0, 1.0);
    a.pitchRate = WaveRate(t, 12.0, 6.0, 1.0);
    a.yaw = Wave(t, 150.0, 60.0);
    a.yawRate = WaveRate(t, 150.0, 60.0);
    return a;
}

// The craft is disarmed for the first 8 s of each 30 s cycle. At t = 37, fmod gives 7, so the
// result is disarmed; at t = 38 it is armed.
bool TelemetryModel::ArmedAt(double t) { return std::fmod(t, kArmedCycle) >= 8.0; }

StatusSample TelemetryModel::Status(double t)
{
    const Attitude a = AttitudeAt(t);
    StatusSample s;
    s.angleX = Wire<int16_t>(a.roll * 100);
    s.angleY = Wire<int16_t>(a.pitch * 100);
    s.angleZ = Wire<int16_t>(a.yaw * 100);
    // An armed craft reads between 1.2 and 1.8 m, which becomes 1200..1800 mm on the wire; a
    // disarmed one reads 50 mm. Barometric altitude swings between 115 and 125 m, giving
    // 11500..12500 cm.
    const double ultrasonic = ArmedAt(t) ? 1.5 + Wave(t, 0.3, 7.0) : 0.05;
    s.altCsb = Wire<int16_t>(ultrasonic * 1000);
    s.altPrs = Wire<int32_t>((120.0 + Wave(t, 5.0, 30.0)) * 100);
    s.armed = ArmedAt(t) ? kArmed : kDisarmed;
    return s;
}

SensorSample TelemetryModel::Sensors(double t) { return SensorsFor(AttitudeAt(t)); }

SensorSample TelemetryModel::SensorsFor(const Attitude& a)
{
    const double roll = a.roll * kDeg;
    const double pitch = a.pitch * kDeg;
    const double yaw = a.yaw * kDeg;
    SensorSample s;
    // Gravity seen by a level-mounted accelerometer at this attitude.
    s.values[0] = Wire<int16_t>(-kOneG * std::sin(pitch));
    // At level attitude, roll = pitch = 0, the accelerometer reads (0, 0, 4096). A gyro rate of
    // 31.4 degrees/second becomes about 515 counts.
    s.values[1] = Wire<int16_t>(kOneG * std::sin(roll) * std::cos(pitch));
    s.values[2] = Wire<int16_t>(kOneG * std::cos(roll) * std::cos(pitch));
    s.values[3] = Wire<int16_t>(a.rollRate * kGyroScale);
    s.values[4] = Wire<int16_t>(a.pitchRate * kGyroScale);
    s.values[5] = Wire<int16_t>(a.yawRate * kGyroScale);
    // The earth's field turns with the heading.
    s.values[6] = Wire<int16_t>(300.0 * std::cos(yaw));
    s.values[7] = Wire<int16_t>(-300.0 * std::sin(yaw));
    s.values[8] = Wire<int16_t>(420.0);
    return s;
}

ReceiverSample TelemetryModel::Receiver(double t)
{
    const Attitude a = AttitudeAt(t);
    const bool armed = ArmedAt(t);
    ReceiverSample s;
    // Armed throttle sits between 1400 and 1500. The peak yaw rate is 150 * 2π / 60 ≈ 15.7
    // degrees/second, which moves channel 1 by about ±31. Roll and pitch move their channels by 10
    // per degree. Channel 4 follows the armed flag.
    s.channels[0] = Wire<uint16_t>(armed ? 1450 + Wave(t, 50, 9.0) : 1000);
    s.channels[1] = Wire<uint16_t>(1500 + a.yawRate * 2);
    s.channels[2] = Wire<uint16_t>(1500 + a.roll * 10);
    s.channels[3] = Wire<uint16_t>(1500 + a.pitch * 10);
    s.channels[4] = armed ? 2000 : 1000;
    s.channels[5] = 1500;
    s.channels[6] = 1000;
    s.channels[7] = 1000;
    s.channels[8] = 2000;
    s.channels[9] = 1500;
    return s;
}

GpsSample TelemetryModel::Gps(double t)
{
    constexpr double kMetresPerDegree = 111320.0;
    // Metres north and east are converted to degrees. The east offset is also divided by
    // cos(latitude), since a degree of longitude is shorter away from the equator. The 30 m radius
    // is about 0.00027 degrees of latitude before the ×1e7 scaling. Speed is the constant lap
    // speed 2π * 30 / 120 ≈ 1.57 m/s.
    const double angle = kTwoPi * t / kCirclePeriod;
    const double north = kCircleRadius * std::sin(angle);
    const double east = kCircleRadius * std::cos(angle);
    GpsSample s;
    s.latitude = Wire<int32_t>((kHomeLatitude + north / kMetresPerDegree) * 1e7);
    s.longitude = Wire<int32_t>((kHomeLongitude + east / (kMetresPerDegree * std::cos(kHomeLatitude * kDeg))) * 1e7);
    s.alt = static_cast<float>(35.0 + Wave(t, 2.0, 30.0));
    s.spd = static_cast<float>(kTwoPi * kCircleRadius / kCirclePeriod);
    s.hac = Wire<int16_t>((1.2 + Wave(t, 0.3, 17.0)) * 100);
    s.vac = Wire<int16_t>((1.9 + Wave(t, 0.4, 23.0)) * 100);
    s.sta = 3;
    s.svn = static_cast<uint8_t>(12 + std::lround(Wave(t, 2.0, 45.0)));
    return s;
}

VoltageSample TelemetryModel::Voltages(double t)
{
    // 12.6 V down to 10.5 V over half an hour, then a fresh battery.
    constexpr double kDrainSeconds = 1800.0;
    // At t = 900 the battery reads 12.6 − 2.1 × 0.5 = 11.55 V, sent as 1155. It jumps back to 12.6
    // V at every multiple of 1800 s.
    const double battery = 12.6 - 2.1 * std::fmod(t, kDrainSeconds) / kDrainSeconds;
    VoltageSample s;
    s.values[0] = Wire<uint16_t>(battery * 100);
    s.values[1] = Wire<uint16_t>((5.02 + Wave(t, 0.02, 3.0)) * 100);
    s.values[2] = Wire<uint16_t>(3.30 * 100);
    return s;
}

MotorSample TelemetryModel::Motors(double t)
{
    MotorSample s;
    // Outputs are throttle shares 0 to 1000, the range of the ground station's motor bars; a disarmed
    // craft keeps its motors stopped.
    s.values.fill(0);
    if (!ArmedAt(t)) {
        return s;
    }
    // Only the first four of the eight outputs are mixed; the others keep the zeros from fill. For
    // example, with base 450, roll 10 degrees, pitch 0 and no yaw rate, r = 40 gives motors 410,
    // 490, 490, 410. Each output is clamped to 0..1000 before rounding.
    const Attitude a = AttitudeAt(t);
    // Quad X mix: motors push against the attitude error.
    const double base = 450 + Wave(t, 50, 9.0);
    const double r = a.roll * 4;
    const double p = a.pitch * 4;
    const double y = a.yawRate * 0.5;
    s.values[0] = Wire<int16_t>(std::clamp(base - r + p - y, 0.0, kMaxMotorOutput));
    s.values[1] = Wire<int16_t>(std::clamp(base + r + p + y, 0.0, kMaxMotorOutput));
    s.values[2] = Wire<int16_t>(std::clamp(base + r - p - y, 0.0, kMaxMotorOutput));
    s.values[3] = Wire<int16_t>(std::clamp(base - r - p + y, 0.0, kMaxMotorOutput));
    return s;
}

}  // namespace telsoren::fcsim

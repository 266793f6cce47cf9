#include "fcsim/flight_loop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace telsoren::fcsim {

namespace {

constexpr double kDt = FlightLoop::kStepSeconds;
constexpr double kMotorLag = 0.02;      ///< seconds, first order
constexpr double kDrag = 0.5;           ///< 1/second
constexpr double kGustTime = 0.5;       ///< seconds, correlation time of the disturbance
constexpr double kGustStrength = 30;    ///< degrees/second squared, standard deviation
constexpr double kGyroNoise = 0.8;      ///< degrees/second, standard deviation
constexpr double kDFilter = 0.004;      ///< seconds, low-pass on the D term
constexpr double kIntegralLimit = 0.3;  ///< of motor authority
constexpr double kStepsShare = 14;      ///< seconds of each cycle with stick steps
constexpr double kSweepSeconds = 4;     ///< then a sweep, then the sticks rest
constexpr double kSweepFrom = 0.3;      ///< Hz
constexpr double kSweepTo = 5;          ///< Hz
constexpr double kSweepStick = 0.35;
// Degrees/second squared at full command: yaw turns by drag of the props, much weaker than thrust.
constexpr std::array<double, 3> kAuthority = {8000, 8000, 2400};
constexpr std::array<double, 4> kThrottleLevels = {0.35, 0.5, 0.65, 0.5};
constexpr double kThrottleHold = 10;  ///< seconds per level

// Row starts in the PID table: ROLL, PITCH, YAW, then PID1 and PID2.
constexpr std::array<size_t, 3> kRateRow = {0, 3, 6};
constexpr std::array<size_t, 2> kAngleRow = {15, 18};

double StickFromChannel(uint16_t value) { return std::clamp((static_cast<double>(value) - 1500) / 500, -1.0, 1.0); }

}  // namespace

FlightLoop::FlightLoop(uint32_t seed) : m_noise(seed)
{
    for (size_t i = 0; i < m_axes.size(); ++i) {
        m_axes[i].random.seed(seed * 31 + static_cast<uint32_t>(i) + 1);
    }
    std::array<uint16_t, 51> gains{};
    ApplyDefaultGains(gains);
    SetGains(gains);
}

void FlightLoop::ApplyDefaultGains(std::span<uint16_t> g)
{
    const uint16_t rates[] = {150, 20, 100, 150, 20, 100, 300, 20, 0};
    std::copy(std::begin(rates), std::end(rates), g.begin());
    g[kAngleRow[0]] = 60;
    g[kAngleRow[1]] = 60;
}

void FlightLoop::SetGains(std::span<const uint16_t> g)
{
    for (size_t i = 0; i < m_axes.size(); ++i) {
        Gains& k = m_axes[i].gains;
        k.rateP = g[kRateRow[i]] / 40000.0;
        k.rateI = g[kRateRow[i] + 1] / 8000.0;
        k.rateD = g[kRateRow[i] + 2] / 4e6;
        k.angleP = i < kAngleRow.size() ? g[kAngleRow[i]] / 10.0 : 0;
    }
}

void FlightLoop::SetSticks(const std::array<uint16_t, 10>& channels, double t)
{
    m_rc = channels;
    m_rcTime = t;
}

void FlightLoop::AdvanceTo(double t)
{
    while (m_time + kDt <= t + 1e-12) {
        Step();
    }
}

double FlightLoop::PatternThrottle(double t) const
{
    const auto level = static_cast<size_t>(t / kThrottleHold) % kThrottleLevels.size();
    return kThrottleLevels[level];
}

double FlightLoop::PatternStick(Body& body, double t)
{
    const double phase = std::fmod(t, kCycleSeconds);
    if (phase >= kStepsShare && phase < kStepsShare + kSweepSeconds) {
        // A linear chirp: the frequency rises from kSweepFrom to kSweepTo over the sweep.
        const double s = phase - kStepsShare;
        const double cycles = kSweepFrom * s + (kSweepTo - kSweepFrom) * s * s / (2 * kSweepSeconds);
        return kSweepStick * std::sin(2 * std::numbers::pi * cycles);
    }
    if (phase >= kStepsShare) {
        return 0;
    }
    if (t >= body.nextStep) {
        std::uniform_real_distribution<double> level(-1.0, 1.0);
        std::uniform_real_distribution<double> hold(0.25, 0.7);
        body.stepLevel = level(body.random);
        body.nextStep = t + hold(body.random);
    }
    return body.stepLevel;
}

void FlightLoop::Step()
{
    m_time += kDt;
    const bool steered = m_rc && m_time - m_rcTime <= kStickHold;
    m_throttle = steered ? std::clamp(((*m_rc)[0] - 1000.0) / 1000.0, 0.0, 1.0) : PatternThrottle(m_time);
    // Frame order: throttle, yaw, roll, pitch.
    constexpr std::array<size_t, 3> kChannel = {2, 3, 1};
    for (size_t i = 0; i < m_axes.size(); ++i) {
        Body& b = m_axes[i];
        AxisState& s = b.state;
        const double stick = steered ? StickFromChannel((*m_rc)[kChannel[i]]) : PatternStick(b, m_time);
        m_sticks[i] = stick;
        if (i == static_cast<size_t>(LoopAxis::Yaw)) {
            s.rateSetpoint = stick * kMaxYawRate;
        } else {
            s.angleSetpoint = stick * kMaxAngle;
            s.rateSetpoint = std::clamp(b.gains.angleP * (s.angleSetpoint - s.angle), -kMaxRate, kMaxRate);
        }

        s.gyro = s.rate + kGyroNoise * m_gauss(m_noise);
        const double error = s.rateSetpoint - s.gyro;
        if (b.gains.rateI > 0) {
            const double limit = kIntegralLimit / b.gains.rateI;
            b.integral = std::clamp(b.integral + error * kDt, -limit, limit);
        }
        // D on the measurement, low-passed: a setpoint step would otherwise kick the motors.
        const double gyroRate = (s.gyro - b.lastGyro) / kDt;
        b.lastGyro = s.gyro;
        b.dTerm += (gyroRate - b.dTerm) * kDt / kDFilter;
        const double command =
            std::clamp(b.gains.rateP * error + b.gains.rateI * b.integral - b.gains.rateD * b.dTerm, -1.0, 1.0);
        b.delay[b.delayAt] = command;
        b.delayAt = (b.delayAt + 1) % b.delay.size();
        s.command = b.delay[b.delayAt];

        b.motor += (s.command - b.motor) * kDt / kMotorLag;
        b.disturbance +=
            -b.disturbance / kGustTime * kDt + kGustStrength * std::sqrt(2 * kDt / kGustTime) * m_gauss(m_noise);
        const double accel = kAuthority[i] * b.motor - kDrag * s.rate + b.disturbance;
        s.rate += accel * kDt;
        s.angle += s.rate * kDt;
        if (i == static_cast<size_t>(LoopAxis::Yaw)) {
            s.angle = std::remainder(s.angle, 360.0);
        }
    }
}

}  // namespace telsoren::fcsim

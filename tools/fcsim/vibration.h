#pragma once

#include <cstdint>
#include <random>

// Motor vibration as the IMU sees it: a peak at the motors' rotation frequency, which follows the throttle,
// plus broadband noise. The sensor samples it at its message's own rate with no anti-alias filter (as a
// flight controller's gyro loop seen through a slower telemetry stream does), so a peak above half that
// rate folds back: f is seen at |f - k * rate| for the k that brings it into 0 .. rate / 2.
namespace telsoren::fcsim {

inline constexpr double kVibrationLowHz = 80;    ///< at zero throttle
inline constexpr double kVibrationHighHz = 250;  ///< at full throttle

// The motors' frequency at throttle 0 to 1 (held to that range).
double MotorVibrationHz(double throttle);
// Where a sine of `hz` lands when sampled `sampleRate` times a second: 0 to sampleRate / 2.
double AliasedHz(double hz, double sampleRate);

struct VibrationSample {
    double gyro[3] = {};   ///< degrees/second
    double accel[3] = {};  ///< g
};

class Vibration {
public:
    static constexpr double kGyroPeak = 12;     ///< degrees/second at scale 1
    static constexpr double kGyroNoise = 1.5;   ///< degrees/second, standard deviation
    static constexpr double kAccelPeak = 0.25;  ///< g
    static constexpr double kAccelNoise = 0.03;

    Vibration(uint32_t seed, double scale) : m_random(seed), m_scale(scale) {}

    // The disturbance at t (seconds, ascending); throttle below 0 means the motors stand still, which
    // leaves the noise alone. The phase runs on between calls, so a throttle change bends no sample.
    VibrationSample At(double t, double throttle);

private:
    std::mt19937 m_random;
    std::normal_distribution<double> m_gauss{0.0, 1.0};
    double m_scale;
    double m_phase = 0;
    double m_lastT = 0;
};

}  // namespace telsoren::fcsim

/*
 * Simulates the IMU's motor vibration. The motor frequency follows the throttle linearly from 80
 * to 250 Hz, AliasedHz folds a frequency into the band 0 to rate / 2, and Vibration::At advances a
 * running phase by frequency times elapsed time, adding Gaussian noise on each axis. Each call
 * updates m_lastT and m_phase and draws six variates from the seeded generator.
 */
#include "fcsim/vibration.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace telsoren::fcsim {

double MotorVibrationHz(double throttle)
{
    // A throttle of 0.5 gives 80 + 170 * 0.5 = 165 Hz.
    return kVibrationLowHz + (kVibrationHighHz - kVibrationLowHz) * std::clamp(throttle, 0.0, 1.0);
}

double AliasedHz(double hz, double sampleRate)
{
    // 165 Hz sampled 100 times a second folds to 65, which is above 50 and so becomes 100 - 65 =
    // 35.
    const double folded = std::fmod(std::abs(hz), sampleRate);
    return folded <= sampleRate / 2 ? folded : sampleRate - folded;
}

VibrationSample Vibration::At(double t, double throttle)
{
    VibrationSample v;
    // Returns zeros without advancing the phase or the generator.
    if (m_scale <= 0) {
        return v;
    }
    const double dt = std::max(0.0, t - m_lastT);
    m_lastT = t;
    double peak = 0;
    double twist = 0;
    if (throttle >= 0) {
        m_phase = std::fmod(m_phase + 2 * std::numbers::pi * MotorVibrationHz(throttle) * dt, 2 * std::numbers::pi);
        peak = std::sin(m_phase);
        twist = std::cos(m_phase);
    }
    // Frame arms flex differently on each axis: x and y a quarter turn apart, z weaker.
    const double shape[3] = {peak, twist, 0.5 * peak};
    for (int k = 0; k < 3; ++k) {
        v.gyro[k] = m_scale * (kGyroPeak * shape[k] + kGyroNoise * m_gauss(m_random));
        v.accel[k] = m_scale * (kAccelPeak * shape[k] + kAccelNoise * m_gauss(m_random));
    }
    return v;
}

}  // namespace telsoren::fcsim

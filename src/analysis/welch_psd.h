#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "analysis/real_fft.h"

namespace telsoren::analysis {

// A one-sided power spectral density: power per hertz, in the samples' unit squared, from DC to Nyquist.
// Integrating it over frequency gives the signal's power (its mean square without the mean), so a sine of
// amplitude A integrates to A²/2 over its peak, and the peak bin holds that power divided by
// noiseBandwidthHz.
struct PowerSpectrum {
    double sampleRate = 0;
    double binHz = 0;             ///< spacing of the bins
    double noiseBandwidthHz = 0;  ///< the window's equivalent noise bandwidth at this rate and length
    std::size_t segments = 0;     ///< segments averaged
    std::size_t skipped = 0;      ///< segments left out because they held a sample that is not a number
    std::vector<double> density;  ///< bin k is at k * binHz; empty when no segment could be used

    double Frequency(std::size_t bin) const { return static_cast<double>(bin) * binHz; }
};

// The smallest density shown in decibels: an exact zero (the DC bin once the mean is gone) would be -inf.
inline constexpr double kFloorDensity = 1e-30;
// 10·log10 of a density, never below that of kFloorDensity.
double ToDecibels(double density);

// Welch's method: Hann-windowed segments overlapping by half, each with its own mean removed (a sensor's
// offset would otherwise leak into the low bins and hide them), their periodograms averaged. The segments
// are laid from the newest sample backwards, so the newest data always counts. A segment holding a NaN or
// an infinity is left out whole rather than bridged, which would invent a step. Keeps its transform and
// window between calls; one object serves one thread.
class WelchPsd {
public:
    // `segmentLength` is clipped to the samples given; below 2 samples, or at a rate that is not positive,
    // the result has no bins and false is returned, as when every segment was left out.
    bool Compute(std::span<const float> samples, double sampleRate, std::size_t segmentLength, PowerSpectrum& out);

private:
    void Prepare(std::size_t length);

    std::unique_ptr<RealFft> m_fft;
    std::vector<double> m_window;
    std::vector<double> m_segment;
    std::vector<std::complex<double>> m_bins;
    double m_windowPower = 0;  ///< sum of the squared window
    double m_windowSum = 0;
};

}  // namespace telsoren::analysis

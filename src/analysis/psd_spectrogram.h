#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/welch_psd.h"

namespace telsoren::analysis {

// Short-segment spectra of one channel side by side: column c, bin k is at
// firstColumnSeconds + c * columnStepSeconds (seconds before the newest sample, so negative) and k * binHz.
struct Spectrogram {
    std::size_t columns = 0;
    std::size_t bins = 0;
    double binHz = 0;
    double firstColumnSeconds = 0;  ///< the oldest column's centre, relative to the newest sample
    double columnStepSeconds = 0;
    std::vector<float> decibels;  ///< column-major: [c * bins + k]; NaN for a segment that held a NaN

    float At(std::size_t column, std::size_t bin) const { return decibels[column * bins + bin]; }
};

// Builds a spectrogram of the samples given: Hann segments of `segmentLength`, each scaled as a
// WelchPsd density in decibels, laid from the newest sample backwards at least half a segment apart and
// spread further when more than `maxColumns` would fit, so that a long span costs a bounded time.
class SpectrogramBuilder {
public:
    bool Compute(std::span<const float> samples, double sampleRate, std::size_t segmentLength, std::size_t maxColumns,
                 Spectrogram& out);

private:
    WelchPsd m_psd;
    PowerSpectrum m_column;
};

}  // namespace telsoren::analysis

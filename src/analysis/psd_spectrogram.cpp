/*
 * Builds the spectrogram by laying equal segments back from the newest sample and taking a
 * WelchPsd density of each as one column. The hop between segments starts at half a segment and
 * grows so that at most maxColumns columns are made. Column times are given relative to the newest
 * sample. On any refused input the output is left empty and false is returned.
 */
#include "analysis/psd_spectrogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace telsoren::analysis {

bool SpectrogramBuilder::Compute(std::span<const float> samples, double sampleRate, std::size_t segmentLength,
                                 std::size_t maxColumns, Spectrogram& out)
{
    out.columns = 0;
    out.bins = 0;
    out.decibels.clear();
    const std::size_t n = samples.size();
    if (segmentLength < 2 || n < segmentLength || maxColumns == 0 || !(sampleRate > 0)) {
        return false;
    }
    // For example, n = 1000, segmentLength 100 and maxColumns 10 give spare 900 and hop max(50,
    // (900 + 8) / 9) = 100. That makes 10 columns, with the first starting at 0.
    const std::size_t spare = n - segmentLength;
    std::size_t hop = std::max<std::size_t>(1, segmentLength / 2);
    if (maxColumns > 1) {
        hop = std::max(hop, (spare + maxColumns - 2) / (maxColumns - 1));
    }
    const std::size_t columns = maxColumns == 1 ? 1 : spare / hop + 1;
    out.columns = columns;
    out.bins = segmentLength / 2 + 1;
    out.binHz = sampleRate / static_cast<double>(segmentLength);
    out.columnStepSeconds = static_cast<double>(hop) / sampleRate;
    // Chosen so that the last segment ends exactly at the newest sample. Any samples left over
    // fall at the old end.
    const std::size_t firstStart = n - segmentLength - (columns - 1) * hop;
    const double firstCentre = static_cast<double>(firstStart) + static_cast<double>(segmentLength) / 2;
    // This is negative, because every centre lies before the newest sample.
    out.firstColumnSeconds = (firstCentre - static_cast<double>(n)) / sampleRate;
    // A column whose density computation is refused is left as NaN.
    out.decibels.assign(columns * out.bins, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t start = firstStart + c * hop;
        if (!m_psd.Compute(samples.subspan(start, segmentLength), sampleRate, segmentLength, m_column)) {
            continue;
        }
        float* column = out.decibels.data() + c * out.bins;
        for (std::size_t k = 0; k < out.bins; ++k) {
            column[k] = static_cast<float>(ToDecibels(m_column.density[k]));
        }
    }
    return true;
}

}  // namespace telsoren::analysis

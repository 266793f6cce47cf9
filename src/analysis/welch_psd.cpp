/*
 * Computes a Welch power spectral density. Prepare builds the transform and the periodic Hann
 * window for a segment length and keeps them while that length stays the same. Compute walks
 * half-overlapping segments back from the newest sample, removes each segment's mean, windows and
 * transforms it, sums |X|², and then scales the sum into a one-sided density per hertz.
 */
#include "analysis/welch_psd.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace telsoren::analysis {

double ToDecibels(double density) { return 10 * std::log10(std::max(density, kFloorDensity)); }

void WelchPsd::Prepare(std::size_t length)
{
    // Repeated calls with the same length reuse the plan and the window.
    if (m_fft && m_fft->Length() == length) {
        return;
    }
    m_fft = std::make_unique<RealFft>(length);
    m_window.resize(length);
    m_segment.resize(length);
    m_bins.resize(m_fft->BinCount());
    // The periodic Hann window: its overlapped halves sum to a constant, and it is what spectral
    // estimators use (the symmetric one is for filter design).
    m_windowPower = 0;
    m_windowSum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Dividing by length rather than length - 1 makes the window periodic: w[0] is 0 and
        // w[length/2] is 1.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / length);
        m_window[i] = w;
        m_windowPower += w * w;
        m_windowSum += w;
    }
}

bool WelchPsd::Compute(std::span<const float> samples, double sampleRate, std::size_t segmentLength, PowerSpectrum& out)
{
    const std::size_t n = samples.size();
    const std::size_t length = std::min(segmentLength, n);
    out.sampleRate = sampleRate;
    out.segments = 0;
    out.skipped = 0;
    out.density.clear();
    if (length < 2 || !(sampleRate > 0) || !std::isfinite(sampleRate)) {
        out.binHz = 0;
        out.noiseBandwidthHz = 0;
        return false;
    }
    Prepare(length);
    out.binHz = sampleRate / static_cast<double>(length);
    // The equivalent noise bandwidth is fs·Σw²/(Σw)², about 1.5 bins for Hann. Example: 1024
    // samples at 250 Hz give binHz 0.244 and about 0.366 Hz.
    out.noiseBandwidthHz = sampleRate * m_windowPower / (m_windowSum * m_windowSum);
    out.density.assign(m_bins.size(), 0.0);

    // length is at least 2, so hop is at least 1. Example: n = 2500 and length 1024 give segments
    // ending at 2500, 1988 and 1476; the oldest 452 samples go unused.
    const std::size_t hop = length / 2;
    for (std::size_t end = n; end >= length; end -= hop) {
        const std::span<const float> segment = samples.subspan(end - length, length);
        double mean = 0;
        bool finite = true;
        for (const float v : segment) {
            finite = finite && std::isfinite(v);
            mean += v;
        }
        if (!finite) {
            ++out.skipped;
        } else {
            mean /= static_cast<double>(length);
            for (std::size_t i = 0; i < length; ++i) {
                m_segment[i] = (segment[i] - mean) * m_window[i];
            }
            m_fft->Forward(m_segment, m_bins);
            for (std::size_t k = 0; k < m_bins.size(); ++k) {
                out.density[k] += std::norm(m_bins[k]);
            }
            ++out.segments;
        }
        // Stops once another hop would leave fewer than length samples before the end.
        if (end < length + hop) {
            break;
        }
    }
    if (out.segments == 0) {
        out.density.clear();
        return false;
    }
    // One-sided: every bin but DC and (for an even length) Nyquist also holds its negative frequency.
    const double scale = 1.0 / (sampleRate * m_windowPower * static_cast<double>(out.segments));
    const std::size_t last = out.density.size() - 1;
    for (std::size_t k = 0; k < out.density.size(); ++k) {
        const bool unpaired = k == 0 || (k == last && length % 2 == 0);
        out.density[k] *= unpaired ? scale : 2 * scale;
    }
    return true;
}

}  // namespace telsoren::analysis

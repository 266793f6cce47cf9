/*
 * Estimates step responses by Wiener deconvolution. Estimator owns one FFT covering a window plus
 * the kept response, zero-padded to a power of two. For each span it slides half-overlapping
 * windows, differencing and tapering both channels, and sums the cross spectrum and the input
 * power. Step then divides once, inverse-transforms the quotient into an impulse response and sums
 * that into a step, which MeasureStep reduces to figures. EstimateStepResponses reuses one
 * Estimator for every span, so its buffers and plans are built once per call.
 */
#include "analysis/step_response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>

#include "analysis/real_fft.h"

namespace telsoren::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTukeyAlpha = 0.2;

// Tapers a tenth of the length at each end along a half cosine. Example: n = 500 gives edge 49.9,
// so about 50 samples ramp at each end and the middle stays 1. For n = 1 the edge is 0 and nothing
// is tapered.
std::vector<double> TukeyWindow(std::size_t n)
{
    std::vector<double> w(n, 1.0);
    const double edge = kTukeyAlpha * static_cast<double>(n - 1) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = std::min<double>(static_cast<double>(i), static_cast<double>(n - 1 - i));
        if (k < edge) {
            w[i] = 0.5 * (1 - std::cos(std::numbers::pi * k / edge));
        }
    }
    return w;
}

std::size_t NextPowerOfTwo(std::size_t n)
{
    std::size_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

// Time at which the normalised curve first reaches `level`, interpolated between samples.
double FirstCrossing(const std::vector<double>& s, double level, double sampleRate)
{
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] >= level) {
            // A curve already at the level on its first sample crosses at time zero.
            if (k == 0) {
                return 0;
            }
            // Example: s[k-1] = 0.4, s[k] = 0.6 and level 0.5 give part 0.5, so the crossing is
            // half a sample before k.
            const double part = (level - s[k - 1]) / (s[k] - s[k - 1]);
            return (static_cast<double>(k - 1) + part) / sampleRate;
        }
    }
    return kNaN;
}

// Deconvolves and sums the windows of one span; each window adds its step to `sum`.
class Estimator {
public:
    explicit Estimator(const StepOptions& o)
        : m_options(o),
          m_window(static_cast<std::size_t>(std::lround(o.segmentSeconds * o.sampleRate))),
          m_response(std::min(m_window, static_cast<std::size_t>(std::lround(o.responseSeconds * o.sampleRate)))),
          m_fft(NextPowerOfTwo(std::max<std::size_t>(2, m_window + m_response))),
          m_taper(TukeyWindow(std::max<std::size_t>(1, m_window))),
          m_x(m_fft.Length()),
          m_y(m_fft.Length()),
          m_h(m_fft.Length()),
          m_bx(m_fft.BinCount()),
          m_by(m_fft.BinCount()),
          m_sxy(m_fft.BinCount()),
          m_sxx(m_fft.BinCount())
    {
    }

    // When these sizes fail, every span comes back NotEnoughInput with no segments.
    bool Usable() const { return m_window >= 4 && m_response >= 2; }

    StepCurve Run(std::span<const double> input, std::span<const double> output, std::size_t first, std::size_t last)
    {
        StepCurve curve;
        curve.first = first;
        curve.last = last;
        if (!Usable()) {
            return curve;
        }
        // The sums restart for each span because one Estimator serves several spans.
        std::fill(m_sxy.begin(), m_sxy.end(), 0.0);
        std::fill(m_sxx.begin(), m_sxx.end(), 0.0);
        const std::size_t hop = std::max<std::size_t>(1, m_window / 2);
        // Only whole windows inside [first, last) are used. Example: a 500-sample window with a
        // hop of 250 over [0, 1200) gives windows at 0, 250 and 500.
        for (std::size_t start = first; start + m_window <= last; start += hop) {
            if (AddWindow(input.subspan(start, m_window), output.subspan(start, m_window))) {
                ++curve.segments;
            }
        }
        if (curve.segments == 0) {
            return curve;
        }
        curve.step = Step();
        // An empty step means the summed input power was not positive; the curve then reports no
        // segments.
        if (curve.step.empty()) {
            curve.segments = 0;
            return curve;
        }
        curve.figures = MeasureStep(curve.step, m_options.sampleRate, m_options.settleBand);
        curve.status = StepStatus::Ok;
        return curve;
    }

private:
    bool AddWindow(std::span<const double> in, std::span<const double> out)
    {
        const auto [lo, hi] = std::minmax_element(in.begin(), in.end());
        // The negated comparison also rejects a NaN span. A window whose input barely moves is
        // skipped.
        if (!(*hi - *lo >= m_options.minInputSpan) || !std::isfinite(*hi - *lo)) {
            return false;
        }
        // Differences, not values: a receiver channel sits at 1500 while the gyro it drives sits at 0, and
        // only the movements relate (the system is the same for both). A step becomes an impulse, so the input
        // carries power at every frequency and the division is well conditioned.
        std::fill(m_x.begin(), m_x.end(), 0.0);
        std::fill(m_y.begin(), m_y.end(), 0.0);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // The first difference is zero, and every element past the window stays zero as
            // padding.
            m_x[i] = (i > 0 ? in[i] - in[i - 1] : 0.0) * m_taper[i];
            m_y[i] = (i > 0 ? out[i] - out[i - 1] : 0.0) * m_taper[i];
        }
        if (!std::all_of(m_y.begin(), m_y.end(), [](double v) { return std::isfinite(v); })) {
            return false;
        }
        m_fft.Forward(m_x, m_bx);
        m_fft.Forward(m_y, m_by);
        for (std::size_t k = 0; k < m_bx.size(); ++k) {
            // Sums of Y·X* and |X|² are kept rather than quotients per window, so a window with
            // larger input moves weighs more.
            m_sxy[k] += m_by[k] * std::conj(m_bx[k]);
            m_sxx[k] += std::norm(m_bx[k]);
        }
        return true;
    }

    // Wiener deconvolution of the windows' summed spectra: H = Sum Y X* / (Sum |X|^2 + 1/SNR), whose inverse
    // transform is the impulse response and its running sum the step.
    std::vector<double> Step()
    {
        double power = 0;
        for (double p : m_sxx) {
            power += p;
        }
        if (!(power > 0)) {
            return {};
        }
        // Example: 513 bins holding a total power of 5130 and noiseRatio 1e-4 give a floor of 1e-3
        // added to every bin, so bins where the input has almost no power tend to zero instead of
        // growing.
        const double floor = m_options.noiseRatio * power / static_cast<double>(m_sxx.size());
        for (std::size_t k = 0; k < m_bx.size(); ++k) {
            // m_bx is reused to hold H; the window spectra are no longer needed.
            m_bx[k] = m_sxy[k] / (m_sxx[k] + floor);
        }
        m_fft.Inverse(m_bx, m_h);
        // Inverse is unnormalised, so scaling by 1/Length restores the amplitude.
        const double scale = 1.0 / static_cast<double>(m_fft.Length());
        std::vector<double> step(m_response);
        double acc = 0;
        // Only the first m_response samples of the impulse response are kept; their running sum is
        // the step.
        for (std::size_t i = 0; i < m_response; ++i) {
            acc += m_h[i] * scale;
            step[i] = acc;
        }
        return step;
    }

    StepOptions m_options;
    std::size_t m_window;
    std::size_t m_response;
    RealFft m_fft;
    std::vector<double> m_taper;
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::vector<double> m_h;
    std::vector<std::complex<double>> m_bx;
    std::vector<std::complex<double>> m_by;
    std::vector<std::complex<double>> m_sxy;
    std::vector<double> m_sxx;
};

}  // namespace

StepFigures MeasureStep(std::span<const double> step, double sampleRate, double settleBand)
{
    StepFigures f{kNaN, kNaN, kNaN, kNaN, kNaN};
    if (step.size() < 5 || !(sampleRate > 0)) {
        return f;
    }
    // Example: a 125-sample step gives a tail of 25, so the final value is the mean of the last 25
    // samples.
    const std::size_t tail = std::max<std::size_t>(1, step.size() / 5);
    f.finalValue =
        std::accumulate(step.end() - static_cast<std::ptrdiff_t>(tail), step.end(), 0.0) / static_cast<double>(tail);
    // With a final value near zero or NaN, only finalValue is filled and every other figure stays
    // NaN.
    if (!(std::abs(f.finalValue) > 1e-12)) {
        return f;
    }
    std::vector<double> s(step.begin(), step.end());
    for (double& v : s) {
        v /= f.finalValue;
    }
    const double t10 = FirstCrossing(s, 0.1, sampleRate);
    const double t90 = FirstCrossing(s, 0.9, sampleRate);
    // If either crossing never happens, the rise time is NaN.
    f.riseTime = t90 - t10;
    f.delay = FirstCrossing(s, 0.5, sampleRate);
    f.overshoot = std::max(0.0, (*std::max_element(s.begin(), s.end()) - 1) * 100);
    f.settlingTime = 0;
    // Scans backward for the last sample outside the band; settling is the time just after it.
    // Example: band 0.05 with that sample at k = 30 at 250 Hz gives 0.124 s. If no sample leaves
    // the band, settling stays 0.
    for (std::size_t k = s.size(); k-- > 0;) {
        if (std::abs(s[k] - 1) > settleBand) {
            f.settlingTime = static_cast<double>(k + 1) / sampleRate;
            break;
        }
    }
    return f;
}

StepCurve EstimateStepResponse(std::span<const double> input, std::span<const double> output,
                               const StepOptions& options)
{
    // The samples beyond the shorter channel are ignored.
    const std::size_t n = std::min(input.size(), output.size());
    Estimator estimator(options);
    return estimator.Run(input, output, 0, n);
}

std::vector<StepCurve> EstimateStepResponses(std::span<const double> input, std::span<const double> output,
                                             const std::vector<StepBreak>& breaks, const StepOptions& options,
                                             const std::string& firstLabel)
{
    const std::size_t n = std::min(input.size(), output.size());
    Estimator estimator(options);
    std::vector<StepCurve> curves;
    std::size_t first = 0;
    std::string label = firstLabel;
    for (const StepBreak& b : breaks) {
        // A break at or before the current start, or at or past the end, makes no span. A break
        // exactly at the start relabels the span without leaving an empty curve.
        if (b.index <= first || b.index >= n) {
            if (b.index == first) {
                label = b.label;
            }
            continue;
        }
        curves.push_back(estimator.Run(input, output, first, b.index));
        curves.back().label = label;
        first = b.index;
        label = b.label;
    }
    // The last span runs to the end of the data, so the result holds at least one curve even when
    // there are no breaks.
    curves.push_back(estimator.Run(input, output, first, n));
    curves.back().label = label;
    return curves;
}

}  // namespace telsoren::analysis

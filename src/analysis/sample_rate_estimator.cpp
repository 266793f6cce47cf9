/*
 * Keeps a deque of (sample number, seconds) pairs and fits a least-squares line through them
 * whenever a rate is asked for. Add trims the deque to a time span and empties it on a long gap or
 * on a backward sample number. Rate only reads the pairs.
 */
#include "analysis/sample_rate_estimator.h"

namespace telsoren::analysis {

void SampleRateEstimator::Add(double sample, double seconds)
{
    if (!m_pairs.empty()) {
        const Pair& last = m_pairs.back();
        // The negated comparison also drops a NaN time.
        if (!(seconds > last.seconds)) {
            return;
        }
        // The new pair is still stored after a clear, so it becomes the first point of the fresh
        // run.
        if (sample < last.sample || seconds - last.seconds > m_options.gapSeconds) {
            m_pairs.clear();
        }
    }
    m_pairs.push_back({sample, seconds});
    // At least two pairs always stay. Example: with a 10 s span and the newest pair at 25 s, pairs
    // at 14.9 s and earlier are dropped.
    while (m_pairs.size() > 2 && seconds - m_pairs.front().seconds > m_options.spanSeconds) {
        m_pairs.pop_front();
    }
}

std::optional<double> SampleRateEstimator::Rate() const
{
    if (m_pairs.size() < m_options.minimumPairs ||
        m_pairs.back().seconds - m_pairs.front().seconds < m_options.minimumSeconds) {
        return std::nullopt;
    }
    // Centred on the first pair, so that hours of seconds and samples lose no precision in the squares.
    const Pair origin = m_pairs.front();
    double st = 0;
    double ss = 0;
    for (const Pair& p : m_pairs) {
        st += p.seconds - origin.seconds;
        ss += p.sample - origin.sample;
    }
    const auto count = static_cast<double>(m_pairs.size());
    const double meanT = st / count;
    const double meanS = ss / count;
    double covariance = 0;
    double variance = 0;
    for (const Pair& p : m_pairs) {
        const double dt = p.seconds - origin.seconds - meanT;
        covariance += dt * (p.sample - origin.sample - meanS);
        variance += dt * dt;
    }
    // Zero or NaN variance gives no slope.
    if (!(variance > 0)) {
        return std::nullopt;
    }
    const double rate = covariance / variance;
    // A flat or falling fit gives no rate.
    if (!(rate > 0)) {
        return std::nullopt;
    }
    return rate;
}

}  // namespace telsoren::analysis

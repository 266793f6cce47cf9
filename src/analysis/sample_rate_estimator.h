#pragma once

#include <cstddef>
#include <deque>
#include <optional>

namespace telsoren::analysis {

// A channel's sample rate from (sample number, seconds) pairs: the least-squares slope of sample number
// over time in the newest span of seconds. A slope rather than a median of intervals, because a serial
// link hands samples over in bursts, so most intervals are near zero and a few are long; over seconds the
// bursts average out. A pause longer than `gapSeconds` (the link lost, a replay paused) or a sample number
// running backwards (the store cleared) starts afresh, so the pause never drags the rate down.
class SampleRateEstimator {
public:
    struct Options {
        double spanSeconds = 10;    ///< pairs older than this behind the newest are forgotten
        double gapSeconds = 2;      ///< a longer pause starts afresh
        double minimumSeconds = 1;  ///< no rate until the pairs cover this long
        std::size_t minimumPairs = 3;
    };

    SampleRateEstimator() = default;
    explicit SampleRateEstimator(Options options) : m_options(options) {}

    // Pairs come in time order; one whose time is not after the previous one is ignored.
    void Add(double sample, double seconds);
    void Reset() { m_pairs.clear(); }

    // Samples per second, or nothing while too little is known.
    std::optional<double> Rate() const;

private:
    struct Pair {
        double sample;
        double seconds;
    };
    Options m_options;
    std::deque<Pair> m_pairs;
};

}  // namespace telsoren::analysis

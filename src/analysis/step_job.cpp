/*
 * Turns a job of two index-stamped series into the position-based arrays the step estimator needs.
 * The output series sets the sample points, the input is held at its latest value, and each
 * break's sample index is mapped onto a position in those arrays.
 */
#include "analysis/step_job.h"

#include <algorithm>

namespace telsoren::analysis {

AlignedPair AlignOnOutput(const IndexedSamples& input, const IndexedSamples& output)
{
    AlignedPair pair;
    const std::size_t n = std::min(output.x.size(), output.y.size());
    const std::size_t m = std::min(input.x.size(), input.y.size());
    pair.x.reserve(n);
    pair.input.reserve(n);
    pair.output.reserve(n);
    // Both x arrays ascend and `at` only moves forward, so alignment is one pass. Example: input x
    // {10, 20} and output x {5, 10, 15, 25}: 5 is dropped, 10 and 15 take the input at 10, and 25
    // takes the input at 20.
    std::size_t at = 0;  // first input point after the output's index
    for (std::size_t i = 0; i < n; ++i) {
        while (at < m && input.x[at] <= output.x[i]) {
            ++at;
        }
        if (at == 0) {
            continue;
        }
        pair.x.push_back(output.x[i]);
        pair.input.push_back(input.y[at - 1]);
        pair.output.push_back(output.y[i]);
    }
    return pair;
}

std::vector<StepCurve> RunStepJob(const StepJob& job)
{
    const AlignedPair pair = AlignOnOutput(job.input, job.output);
    std::vector<StepBreak> breaks;
    breaks.reserve(job.breaks.size());
    for (const StepBreak& b : job.breaks) {
        // Gives the first aligned point whose index is at least the break's. A break that falls
        // between two points starts at the later one; a break past the data maps to the size,
        // which EstimateStepResponses ignores.
        const auto at = std::lower_bound(pair.x.begin(), pair.x.end(), static_cast<int64_t>(b.index),
                                         [](int32_t x, int64_t index) { return x < index; });
        breaks.push_back({static_cast<std::size_t>(at - pair.x.begin()), b.label});
    }
    return EstimateStepResponses(pair.input, pair.output, breaks, job.options, job.firstLabel);
}

}  // namespace telsoren::analysis

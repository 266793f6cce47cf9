#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/step_response.h"

// A step response over two channels of the waveform store, whose points carry the shared sample index
// rather than a time: the worker's whole task, copied off the store so the store stays free.
namespace telsoren::analysis {

struct IndexedSamples {
    std::vector<int32_t> x;  ///< sample index, ascending
    std::vector<double> y;
};

struct StepJob {
    IndexedSamples input;
    IndexedSamples output;
    std::vector<StepBreak> breaks;  ///< index: a sample index (x), not a position
    StepOptions options;
    std::string firstLabel;
};

// The output's points with the input's value as it stood at each (the last input point at or before it);
// output points before the first input point are left out. Positions, not indexes, from here on.
struct AlignedPair {
    std::vector<int32_t> x;
    std::vector<double> input;
    std::vector<double> output;
};
AlignedPair AlignOnOutput(const IndexedSamples& input, const IndexedSamples& output);

// Aligns, moves the breaks to positions and estimates one curve per span.
std::vector<StepCurve> RunStepJob(const StepJob& job);

}  // namespace telsoren::analysis

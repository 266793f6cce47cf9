#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The step response of a loop estimated from flight data, as the offline tuning tools estimate it from logs:
// the output (e.g. a gyro) is deconvolved by the input (the setpoint) over overlapping tapered windows (their
// sample-to-sample differences, so offsets between the channels do not matter), the impulse response summed
// into a step. Only windows with enough stick activity count; their spectra are
// summed before the division, which averages them with each window weighted by its input power.
namespace telsoren::analysis {

struct StepOptions {
    double sampleRate = 250;       ///< samples per second of both channels
    double segmentSeconds = 2.0;   ///< window length; windows overlap by half
    double responseSeconds = 0.5;  ///< length of the step kept from each window
    double minInputSpan = 20;      ///< a window counts when its input moves at least this much (peak to peak)
    double noiseRatio = 1e-4;      ///< 1/SNR of the Wiener filter, relative to the mean input power
    double settleBand = 0.05;      ///< settled once within this share of the final value for good
};

// Where data was cut (a write of new gains): the span from `index` on belongs to `label`.
struct StepBreak {
    std::size_t index = 0;
    std::string label;
};

enum class StepStatus { Ok, NotEnoughInput };

// Times in seconds, NaN when the curve never gets there.
struct StepFigures {
    double riseTime = 0;   ///< from 10 % to 90 % of the final value
    double overshoot = 0;  ///< percent above the final value at the peak; 0 when none
    double settlingTime = 0;
    double delay = 0;  ///< to 50 % of the final value
    double finalValue = 0;
};

struct StepCurve {
    StepStatus status = StepStatus::NotEnoughInput;
    std::string label;
    std::size_t first = 0;  ///< sample span [first, last) the curve was estimated from
    std::size_t last = 0;
    int segments = 0;  ///< windows averaged
    std::vector<double> step;
    StepFigures figures;
};

// Figures of a step sampled at `sampleRate`; the final value is the mean of its last fifth.
StepFigures MeasureStep(std::span<const double> step, double sampleRate, double settleBand = 0.05);

// One curve over the whole of input and output (equal lengths, same sample instants).
StepCurve EstimateStepResponse(std::span<const double> input, std::span<const double> output,
                               const StepOptions& options);

// One curve per span between breaks (and before the first); breaks outside the data or out of order are
// ignored. The span before the first break is labelled `firstLabel`.
std::vector<StepCurve> EstimateStepResponses(std::span<const double> input, std::span<const double> output,
                                             const std::vector<StepBreak>& breaks, const StepOptions& options,
                                             const std::string& firstLabel = {});

}  // namespace telsoren::analysis

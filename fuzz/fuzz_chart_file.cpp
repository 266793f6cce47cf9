// The chart-file reader on arbitrary bytes: it must never crash, read out of bounds or allocate beyond
// the input, whatever it accepts must write back to the very same bytes, and its x values must lie where
// a recording can reach.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "views/waveform/chart_file.h"

using namespace telsoren::views;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto doc = std::make_unique<ChartDocument>();
    if (ParseChartFile(std::span<const uint8_t>(data, size), *doc) != ChartReadError::None) {
        return 0;
    }
    std::array<const WaveSeries*, kWaveChannels> series{};
    for (int k = 0; k < kWaveChannels; ++k) {
        series[k] = &doc->series[k];
        // What is accepted must leave the recorder's sample index room to go on.
        if (!doc->series[k].Empty() && (doc->series[k].FirstX() < 0 || doc->series[k].LastX() > kWaveLargestX)) {
            std::abort();
        }
    }
    std::string written;
    WriteChartFile(doc->looks, doc->channels, series, [&written](const char* bytes, size_t n) {
        written.append(bytes, n);
        return true;
    });
    if (written.size() != size || std::memcmp(written.data(), data, size) != 0) {
        std::abort();
    }
    return 0;
}

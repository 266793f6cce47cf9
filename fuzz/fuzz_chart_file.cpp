// The chart-file reader on arbitrary bytes: it must never crash, read out of bounds or allocate beyond
// the input, and whatever it accepts must write back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "views/chart_file.h"

using namespace telsoren::views;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto doc = std::make_unique<ChartDocument>();
    if (ParseChartFile(std::span<const uint8_t>(data, size), *doc) != ChartReadError::None) {
        return 0;
    }
    std::array<const WaveSeries*, kChartChannels> series{};
    for (int k = 0; k < kChartChannels; ++k) {
        series[k] = &doc->series[k];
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

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "link/telemetry_state.h"
#include "views/waveform/wave_colours.h"
#include "views/waveform/wave_series.h"

// The waveform recorder's chart file (".tee"): our own little-endian binary layout, versioned and
// closed by a CRC-32 so that damage and truncation are caught before anything is replaced. It keeps the
// ".tee" extension because that is what users, their saved charts and the file dialogs expect; a file of
// another layout under that name fails the magic check and is refused.
//
//   0   8  magic "TSRWAVE" 0x1A
//   8   2  format version (1)
//   10  2  channel count (20)
//   12  4  background colour 0x00BBGGRR
//   16  1  legend shown (0/1)
//   17  1  line width in pixels (1 to 3)
//   18  1  DrawAllPoints (0/1)
//   19  1  reserved, 0
//   20     per channel: colour (4), visible (1), reserved 0 (1), title length (2), title (UTF-8),
//          point count (8), points: x int32 + y IEEE-754 single, x ascending, 0 <= x <= kWaveLargestX
//   end 4  CRC-32 (IEEE) of every byte before it
namespace telsoren::views {

using link::kWaveChannels;
inline constexpr uint16_t kChartFileVersion = 1;
using link::kWaveLargestX;

struct ChartLooks {
    uint32_t background = kDefaultWaveBackground;
    bool legendVisible = true;
    int lineWidth = 1;
    bool drawAllPoints = false;
};

struct ChartChannelInfo {
    std::string title;    ///< UTF-8, at most 255 bytes
    uint32_t colour = 0;  ///< 0x00BBGGRR
    bool visible = false;
};

enum class ChartReadError {
    None,
    NotAChartFile,  ///< wrong magic: some other kind of file
    NewerVersion,
    Truncated,
    Damaged,  ///< checksum or a field out of its range
    Cancelled,
};

struct ChartDocument {
    ChartLooks looks;
    std::array<ChartChannelInfo, kWaveChannels> channels;
    std::array<WaveSeries, kWaveChannels> series;
};

// Chinese text for the message box.
std::string ChartReadErrorText(ChartReadError error);

// Told how far a long read or write has come; returning false cancels it.
using ChartProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Places up to `size` bytes of the file at dest and returns how many: fewer only where the file ends.
using ChartChunkReader = std::function<size_t(uint8_t* dest, size_t size)>;

// Reads a file of `fileSize` bytes (its size when the read began) through `read`, a chunk at a time, so a
// file of any size needs only a chunk's memory beside the chart. A file that ends before `fileSize` (cut
// off, or shrinking while it is read) is truncated. Otherwise as ParseChartFile.
ChartReadError ReadChartFile(uint64_t fileSize, const ChartChunkReader& read, ChartDocument& doc,
                             const ChartProgress& progress = {});

// Parses a whole file's bytes into doc. On failure doc is left in an unspecified state; callers parse
// into a scratch document and only take it over on success. Points whose x a recording could never reach
// (below 0, beyond kWaveLargestX) make the file damaged.
ChartReadError ParseChartFile(std::span<const uint8_t> bytes, ChartDocument& doc, const ChartProgress& progress = {});

// The size of the file WriteChartFile writes for these channels.
uint64_t ChartFileSize(const std::array<ChartChannelInfo, kWaveChannels>& channels,
                       const std::array<const WaveSeries*, kWaveChannels>& series);

// Streams the file to sink in pieces; false as soon as sink fails.
bool WriteChartFile(const ChartLooks& looks, const std::array<ChartChannelInfo, kWaveChannels>& channels,
                    const std::array<const WaveSeries*, kWaveChannels>& series,
                    const std::function<bool(const char* data, size_t size)>& sink);

}  // namespace telsoren::views

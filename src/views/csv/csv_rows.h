#pragma once

#include <array>
#include <bitset>
#include <string>
#include <string_view>

#include "link/telemetry_state.h"

// The text of a CSV log: which columns exist, in file order, and how the fixed lines and the rows read.
// Lines are UTF-8 here and carry no line end; the writer adds "\r\n" and the code page.
namespace telsoren::views {

inline constexpr int kCsvColumnCount = 32;

struct CsvColumn {
    std::string_view boxName;  ///< object name of the column's check box
    std::string_view header;   ///< the box's caption and the column's header text
};

// In file order: the 20 user values, accelerometer, gyroscope, magnetometer, the three angles.
extern const std::array<CsvColumn, kCsvColumnCount> kCsvColumns;

// Bit k set: column k of kCsvColumns is logged.
using CsvColumnSet = std::bitset<kCsvColumnCount>;

// The first line of every log.
inline constexpr std::string_view kCsvFirstLine = ",";

// The second line, naming the maker's web site and forum.
std::string CsvBannerLine(std::string_view site, std::string_view forum);

// Each checked header followed by a comma.
std::string CsvHeaderLine(CsvColumnSet columns);

// Appends each checked column's current value followed by a comma: user values and angles as
// GeneralFloatText, sensors as decimal integers.
void AppendCsvRow(const link::TelemetryState& telemetry, CsvColumnSet columns, std::string& out);

}  // namespace telsoren::views

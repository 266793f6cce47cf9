#pragma once

#include <string>

namespace telsoren::link {

// The text of a real value as the terminal and the CSV files show it: the single-precision value
// widened exactly and rounded to 15 significant digits, without trailing zeros; fixed notation for
// 0.0001 <= |v| < 1e15, else scientific ("1E-5"); "0", "INF", "-INF", "NAN".
std::string GeneralFloatText(float value);

// The same text form for a value that is already double precision.
std::string GeneralRealText(double value);

// The same texts appended to out, without a string of their own (for rows built thousands a second).
void AppendGeneralFloatText(float value, std::string& out);
void AppendGeneralRealText(double value, std::string& out);

}  // namespace telsoren::link

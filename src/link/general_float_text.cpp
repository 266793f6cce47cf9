/*
 * Formats a real value as at most 15 significant digits without trailing zeros. The decimal
 * exponent chooses between fixed and scientific notation. The float entry points widen to double
 * and share AppendGeneralRealText, which takes the digits and the exponent from the scientific
 * output of to_chars and lays them out itself.
 */
#include "general_float_text.h"

#include <charconv>
#include <cmath>

namespace telsoren::link {

std::string GeneralFloatText(float value) { return GeneralRealText(static_cast<double>(value)); }

std::string GeneralRealText(double value)
{
    std::string out;
    AppendGeneralRealText(value, out);
    return out;
}

void AppendGeneralFloatText(float value, std::string& out) { AppendGeneralRealText(static_cast<double>(value), out); }

void AppendGeneralRealText(double v, std::string& out)
{
    if (std::isnan(v)) {
        out += "NAN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-INF" : "INF";
        return;
    }
    // Zero, negative zero included, is printed as a bare 0 because it has no exponent to place.
    if (v == 0) {
        out += '0';
        return;
    }

    // Scientific with 14 decimals rounds to exactly 15 significant digits and tells the exponent after
    // rounding, so 9.999999999999999 becomes 1.00000000000000e+01 and lands in the right notation.
    // to_chars rounds as printf does, at a fraction of its cost (CSV rows format thousands a second).
    char sci[40];
    const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14).ptr;
    const char* p = sci;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    // At most fifteen digits arrive: one before the point and 14 after it.
    char digits[16];
    int count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits[count++] = *p;
        }
    }
    int exponent = 0;
    const char* e = p + 1;
    if (*e == '+') {
        ++e;
    }
    std::from_chars(e, end, exponent);
    // Trailing zeros are dropped but one digit always stays, so 1.00000000000000e+01 keeps only
    // the digit 1 with exponent 1.
    while (count > 1 && digits[count - 1] == '0') {
        --count;
    }

    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            out += "0.";
            // For 0.00125 the digits are 125 and the exponent is -3. The output is "0.", then two
            // zeros, then 125.
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out.append(digits, static_cast<size_t>(count));
        } else {
            // With digits 125 and exponent 4, the integer part is padded to 12500. With exponent 1
            // it is 12, and .5 follows.
            const int intDigits = exponent + 1;
            for (int i = 0; i < intDigits; ++i) {
                out += i < count ? digits[i] : '0';
            }
            if (count > intDigits) {
                out += '.';
                out.append(digits + intDigits, static_cast<size_t>(count - intDigits));
            }
        }
        return;
    }

    // Outside the fixed range the exponent follows E with no plus sign and no padding: 1E-5,
    // 1.5E15.
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits + 1, static_cast<size_t>(count - 1));
    }
    out += 'E';
    char exponentText[8];
    out.append(exponentText, std::to_chars(exponentText, exponentText + sizeof exponentText, exponent).ptr);
}

}  // namespace telsoren::link

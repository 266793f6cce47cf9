#include "general_float_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace telsoren::link {

std::string GeneralFloatText(float value) { return GeneralRealText(static_cast<double>(value)); }

std::string GeneralRealText(double v)
{
    if (std::isnan(v)) {
        return "NAN";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-INF" : "INF";
    }
    if (v == 0) {
        return "0";
    }

    // "%.14e" rounds to exactly 15 significant digits and tells the exponent after rounding,
    // so 9.999999999999999 becomes 1.00000000000000e+01 and lands in the right notation.
    char sci[40];
    std::snprintf(sci, sizeof sci, "%.14e", v);
    const char* p = sci;
    std::string out;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[16];
    int count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits[count++] = *p;
        }
    }
    const int exponent = std::atoi(p + 1);
    while (count > 1 && digits[count - 1] == '0') {
        --count;
    }

    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out.append(digits, static_cast<size_t>(count));
        } else {
            const int intDigits = exponent + 1;
            for (int i = 0; i < intDigits; ++i) {
                out += i < count ? digits[i] : '0';
            }
            if (count > intDigits) {
                out += '.';
                out.append(digits + intDigits, static_cast<size_t>(count - intDigits));
            }
        }
        return out;
    }

    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits + 1, static_cast<size_t>(count - 1));
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
}

}  // namespace telsoren::link

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace telsoren::link {

// Bytes as upper-case hex digits, two per byte, by table: the receive pass writes them for every byte
// shown in hex (terminal, frame dumps, error bytes).
inline constexpr auto kHexDigitPairs = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (size_t b = 0; b < pairs.size(); ++b) {
        pairs[b] = {kDigits[b >> 4], kDigits[b & 0x0F]};
    }
    return pairs;
}();

// Writes the digits at out, which has room for two per byte; returns the end.
inline char* PutHexDigits(char* out, std::span<const uint8_t> bytes)
{
    for (const uint8_t b : bytes) {
        *out++ = kHexDigitPairs[b][0];
        *out++ = kHexDigitPairs[b][1];
    }
    return out;
}

inline void AppendHexDigits(std::string& out, std::span<const uint8_t> bytes)
{
    const size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    PutHexDigits(out.data() + at, bytes);
}

}  // namespace telsoren::link

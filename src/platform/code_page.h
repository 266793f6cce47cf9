#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace telsoren::platform {

// Code page 936 (GBK), the ANSI code page of the systems the flight controllers' users run: INI files,
// terminal text and CSV files are 8-bit text in it. The tables are built once from glibc's iconv on first
// use; after that conversion is plain table look-up.

// UTF-8 text to code page 936 bytes. Characters the code page lacks, and malformed UTF-8, become '?'.
std::string EncodeCp936(std::string_view utf8);

// Code page 936 bytes to UTF-8. Bytes that form no character become U+FFFD, including a lead byte left
// over at the end.
std::string DecodeCp936(std::span<const uint8_t> bytes);
std::string DecodeCp936(std::string_view bytes);

// Decodes a byte stream that arrives in pieces (one serial read after another): a lead byte at the end of
// one piece is kept and joined with the first byte of the next, so a double-byte character split between
// two reads comes out whole.
class Cp936Decoder {
public:
    Cp936Decoder();

    std::string Decode(std::span<const uint8_t> bytes);
    // Appends to out instead of returning a new string, for callers that collect text.
    void DecodeAppend(std::span<const uint8_t> bytes, std::string& out);
    // Ends the stream: a kept lead byte becomes U+FFFD.
    std::string Finish();
    // Forgets a kept lead byte, e.g. when the port is closed.
    void Reset() { m_lead = 0; }
    bool HasPendingLead() const { return m_lead != 0; }

private:
    uint8_t m_lead = 0;  // 0 when no lead byte is waiting (0 is never a lead byte)
};

}  // namespace telsoren::platform

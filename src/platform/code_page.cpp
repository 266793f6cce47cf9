/*
 * Converts between UTF-8 and code page 936 by table look-up. BuildTables asks the platform
 * converter (MultiByteToWideChar on Windows, iconv elsewhere) once for the character of every
 * single byte and every lead/trail pair, filling decode tables and a reverse encode table.
 * GetTables keeps that result for the life of the process. EncodeCp936 walks UTF-8 with ReadUtf8
 * and looks each character up in the encode table. DecodeInto walks code page bytes and hands a
 * lone lead byte at the end of a piece back through its lead argument, which Cp936Decoder stores
 * between calls and Finish turns into U+FFFD.
 */
#include "code_page.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace telsoren::platform {

namespace {

// Lead bytes run 0x81..0xFE and trail bytes 0x40..0xFE, which gives Tables::pair 126 rows of 191
// columns.
constexpr uint8_t kFirstLead = 0x81;
constexpr uint8_t kLastLead = 0xFE;
constexpr uint8_t kFirstTrail = 0x40;
constexpr uint8_t kLastTrail = 0xFE;
constexpr int kLeadCount = kLastLead - kFirstLead + 1;
constexpr int kTrailCount = kLastTrail - kFirstTrail + 1;
constexpr char32_t kReplacement = 0xFFFD;

// Only a lead byte can start a double-byte code; 0x80 and 0xFF stand alone and are looked up in
// Tables::single.
bool IsLead(uint8_t b) { return b >= kFirstLead && b <= kLastLead; }

// Zero means "no character" in every table. ASCII needs no entries: encode is looked up only for
// characters of 0x80 and above, and a decoded 0 is turned into U+FFFD by the callers.
struct Tables {
    // Characters of the single bytes 0x80..0xFF that stand alone (0 where none does).
    std::array<char32_t, 128> single{};
    // Characters of the double-byte codes, [lead - 0x81][trail - 0x40]; 0 where the code is unassigned.
    std::array<std::array<char32_t, kTrailCount>, kLeadCount> pair{};
    // Code page code for every BMP character (one byte below 0x100), 0 where the code page has none.
    std::vector<uint16_t> encode = std::vector<uint16_t>(0x10000, 0);
};

#ifdef _WIN32
// The system's own code page 936 converter.
class Converter {
public:
    bool Ready() const { return IsValidCodePage(936) != 0; }
    // 0 unless the code is exactly one character.
    char32_t One(const uint8_t* code, size_t length) const
    {
        wchar_t out[4];
        // MB_ERR_INVALID_CHARS makes the call fail with n of 0 on bytes that form no valid code,
        // instead of substituting a character.
        const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(code),
                                          static_cast<int>(length), out, 4);
        // Two UTF-16 units would mean a character outside the BMP, which the tables cannot hold,
        // so only a single unit counts.
        return n == 1 && out[0] != kReplacement ? static_cast<char32_t>(out[0]) : 0;
    }
};
#else
class Converter {
public:
    // If neither name opens, m_cd stays (iconv_t)-1 and Ready is false, so the destructor closes
    // nothing.
    Converter()
    {
        // glibc names Microsoft's variant CP936 (it has the euro sign at 0x80, which plain GBK lacks).
        m_cd = iconv_open("UTF-32LE", "CP936");
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            m_cd = iconv_open("UTF-32LE", "GBK");
        }
    }
    ~Converter()
    {
        if (Ready()) {
            iconv_close(m_cd);
        }
    }
    // Copying is deleted so that two objects never close the same descriptor.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Ready() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // 0 unless the code is exactly one character.
    char32_t One(const uint8_t* code, size_t length) const
    {
        // Every call site passes a length of 1 or 2, so the two-byte buffer always holds the code.
        char in[2];
        std::memcpy(in, code, length);
        unsigned char out[8];
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t inLeft = length;
        size_t outLeft = sizeof(out);
        const size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Resets the conversion state, so a partial code left by a failed call cannot carry into
        // the next look-up.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // Exactly four output bytes means exactly one UTF-32LE character. An error, unused input
        // or more output counts as no character.
        if (result == static_cast<size_t>(-1) || inLeft != 0 || sizeof(out) - outLeft != 4) {
            return 0;
        }
        // UTF-32LE puts the lowest byte first: U+4E2D arrives as 2D 4E 00 00.
        const char32_t c = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                           static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
        return c == kReplacement ? 0 : c;
    }

private:
    iconv_t m_cd;
};
#endif

// Single bytes are entered before any pair, and an encode entry is never overwritten. When a
// character has several codes, the first one found wins: a single byte over a pair, and otherwise
// the lowest lead, then the lowest trail.
std::unique_ptr<Tables> BuildTables()
{
    auto tables = std::make_unique<Tables>();
    const Converter converter;
    if (!converter.Ready()) {
        return tables;  // without the converter only ASCII passes; everything else becomes '?' or U+FFFD
    }
    // Lead bytes are skipped because alone they are not a character, so their slots in single stay
    // 0.
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (IsLead(static_cast<uint8_t>(b))) {
            continue;
        }
        const uint8_t code[1] = {static_cast<uint8_t>(b)};
        const char32_t c = converter.One(code, 1);
        tables->single[b - 0x80] = c;
        // ASCII results are not entered because EncodeCp936 copies ASCII through unchanged, and
        // characters beyond the BMP do not fit the 0x10000-entry table.
        if (c >= 0x80 && c < 0x10000 && tables->encode[c] == 0) {
            tables->encode[c] = static_cast<uint16_t>(b);
        }
    }
    for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            // 0x7F is never a trail byte, so that column stays 0 and decodes to U+FFFD.
            if (trail == 0x7F) {
                continue;
            }
            const uint8_t code[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
            const char32_t c = converter.One(code, 2);
            tables->pair[lead - kFirstLead][trail - kFirstTrail] = c;
            if (c >= 0x80 && c < 0x10000 && tables->encode[c] == 0) {
                tables->encode[c] = static_cast<uint16_t>(lead << 8 | trail);
            }
        }
    }
    return tables;
}

const Tables& GetTables()
{
    // The function-local static is built on the first call only, and the language makes its
    // initialisation thread-safe.
    static const std::unique_ptr<Tables> tables = BuildTables();
    return *tables;
}

// Uses the standard UTF-8 lengths by range. U+00E9 becomes C3 A9, and U+4E2D becomes E4 B8 AD.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A second byte outside 0x40..0xFE cannot complete a pair, so it gives 0 without indexing the
// table. lead must already be a lead byte.
char32_t PairChar(const Tables& tables, uint8_t lead, uint8_t trail)
{
    if (trail < kFirstTrail || trail > kLastTrail) {
        return 0;
    }
    return tables.pair[lead - kFirstLead][trail - kFirstTrail];
}

// Appends the character of lead + trail; returns how many of the two bytes it used. An unassigned code
// whose second byte is ASCII uses only the lead byte, so the ASCII character is not swallowed.
size_t AppendPair(const Tables& tables, uint8_t lead, uint8_t trail, std::string& out)
{
    const char32_t c = PairChar(tables, lead, trail);
    if (c != 0) {
        AppendUtf8(out, c);
        return 2;
    }
    AppendUtf8(out, kReplacement);
    // For example, an unassigned pair ending in 0x41 emits U+FFFD and returns 1, which leaves 'A'
    // to be read on its own. A pair ending in 0xFF returns 2, and both bytes become that one
    // U+FFFD.
    return trail < 0x80 ? 1 : 2;
}

// Decodes bytes after any kept lead byte; a lead byte at the very end is handed back in lead.
void DecodeInto(const Tables& tables, const uint8_t* p, size_t n, uint8_t& lead, std::string& out)
{
    // Sized for double-byte text, where two bytes become at most three UTF-8 bytes; other input
    // may still make the string grow.
    out.reserve(out.size() + n + n / 2);
    size_t i = 0;
    if (lead != 0 && n > 0) {
        // The kept lead is paired with this piece's first byte. The count minus one is how many
        // bytes of this piece were used: 1 when the pair was taken, 0 when p[0] must still be read
        // alone. An empty piece leaves the lead waiting.
        i = AppendPair(tables, lead, p[0], out) - 1;
        lead = 0;
    }
    while (i < n) {
        const size_t start = i;
        // Runs of ASCII are copied with one append rather than byte by byte.
        while (i < n && p[i] < 0x80) {
            ++i;
        }
        out.append(reinterpret_cast<const char*>(p + start), i - start);
        if (i == n) {
            break;
        }
        const uint8_t b = p[i];
        if (IsLead(b)) {
            // A lead byte that ends the piece is kept for the next call rather than judged now,
            // since its trail may arrive with the next read.
            if (i + 1 == n) {
                lead = b;
                break;
            }
            i += AppendPair(tables, b, p[i + 1], out);
        } else {
            // 0x80, 0xFF and other non-lead bytes land here; a byte with no character of its own
            // becomes U+FFFD.
            const char32_t c = tables.single[b - 0x80];
            AppendUtf8(out, c != 0 ? c : kReplacement);
            ++i;
        }
    }
}

// Reads one UTF-8 character at p[i]; returns its length, or 0 when the bytes there are malformed.
size_t ReadUtf8(std::string_view s, size_t i, char32_t& c)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = byte(i);
    size_t length = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only start an overlong form of ASCII, and 0xF4 is the highest first byte
    // that can reach U+10FFFF. Anything else, including a bare continuation byte, is malformed.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        // For E4 B8 AD, c goes 0x4, then 0x138, then 0x4E2D.
        c = c << 6 | (b & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below the 0x800 minimum), values past U+10FFFF and
    // UTF-16 surrogates.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string EncodeCp936(std::string_view utf8)
{
    const Tables& tables = GetTables();
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t start = i;
        while (i < utf8.size() && static_cast<uint8_t>(utf8[i]) < 0x80) {
            ++i;
        }
        out.append(utf8.substr(start, i - start));
        if (i == utf8.size()) {
            break;
        }
        char32_t c = 0;
        const size_t length = ReadUtf8(utf8, i, c);
        if (length == 0) {
            out.push_back('?');
            ++i;
            continue;
        }
        i += length;
        // Characters beyond the BMP have no entry and become '?'. A code below 0x100 is one of the
        // single bytes 0x80..0xFF.
        const uint16_t code = c < 0x10000 ? tables.encode[c] : 0;
        if (code == 0) {
            out.push_back('?');
        } else if (code < 0x100) {
            out.push_back(static_cast<char>(code));
        } else {
            // The lead byte goes first, then the trail, matching how BuildTables stored the code
            // as lead << 8 | trail.
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
    }
    return out;
}

std::string DecodeCp936(std::span<const uint8_t> bytes)
{
    // A fresh decoder for each call, so a lead byte at the end becomes U+FFFD through Finish
    // instead of being kept.
    Cp936Decoder decoder;
    std::string out;
    decoder.DecodeAppend(bytes, out);
    out += decoder.Finish();
    return out;
}

std::string DecodeCp936(std::string_view bytes)
{
    return DecodeCp936(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Builds the tables when the decoder is made rather than on its first Decode call.
Cp936Decoder::Cp936Decoder() { GetTables(); }

std::string Cp936Decoder::Decode(std::span<const uint8_t> bytes)
{
    std::string out;
    DecodeAppend(bytes, out);
    return out;
}

void Cp936Decoder::DecodeAppend(std::span<const uint8_t> bytes, std::string& out)
{
    // m_lead carries a lead byte cut off at the end of one piece into the next call.
    DecodeInto(GetTables(), bytes.data(), bytes.size(), m_lead, out);
}

std::string Cp936Decoder::Finish()
{
    std::string out;
    if (m_lead != 0) {
        AppendUtf8(out, kReplacement);
        m_lead = 0;
    }
    return out;
}

}  // namespace telsoren::platform

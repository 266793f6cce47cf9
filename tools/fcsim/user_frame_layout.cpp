/*
 * Turns user-frame specs of the form CODE[@RATE]:TYPE=SOURCE,... into UserFrameLayout values,
 * writes them back as text, and produces each frame's payload bytes. The kTypes table supplies
 * each item type's size, wire range and default swing, and Info looks it up by the enum's numeric
 * value. ParseUserFrameLayout splits the header from the item list and hands each comma-separated
 * item to ParseItem. When a frame is sent, AppendUserPayload asks ItemValue for every item in
 * order and writes it through PayloadWriter. The default and control-loop frame mixes are built by
 * parsing fixed spec strings.
 */
#include "fcsim/user_frame_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "fcsim/uplink_encoder.h"

namespace telsoren::fcsim {

namespace {

// Checked only after every item has parsed, and the error text spells the limit out as 30, so the
// two must change together.
constexpr int kMaxItems = 30;

// lo and hi are the range ItemValue clamps to. Float's infinite bounds are never used, because
// floats return before the clamp.
struct TypeInfo {
    ItemType type;
    const char* name;
    int size;
    double lo;
    double hi;
    double amplitude;  ///< default swing, chosen to look sensible on a plot of that type
};

// Info indexes this array by static_cast<int>(ItemType), so the rows must stay in the enum's order
// 0 to 4.
constexpr TypeInfo kTypes[] = {
    {ItemType::Uint8, "Uint8", 1, 0, 255, 127},
    {ItemType::Int16, "Int16", 2, -32768, 32767, 1000},
    {ItemType::Uint16, "Uint16", 2, 0, 65535, 30000},
    {ItemType::Int32, "Int32", 4, -2147483648.0, 2147483647.0, 100000},
    {ItemType::Float, "Float", 4, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
     100},
};

// Entry i names LoopSignal i. ParseItem turns a name into an index and LoopSignalName turns it
// back, so the order must follow the enum.
constexpr const char* kLoopSignalNames[kLoopSignalCount] = {
    "roll.set",   "roll.rate.set", "roll.rate",    "roll",     "pitch.set", "pitch.rate.set",
    "pitch.rate", "pitch",         "yaw.rate.set", "yaw.rate", "yaw",       "throttle",
};

// There is no bounds check, so only the five declared ItemType values are valid here.
const TypeInfo& Info(ItemType type) { return kTypes[static_cast<int>(type)]; }

// ItemValue centres sine and cosine on the amplitude for these types, so a swing of 127 spans 0 to
// 254 instead of going negative.
bool IsUnsigned(ItemType type) { return type == ItemType::Uint8 || type == ItemType::Uint16; }

// Strips only spaces and tabs, so other whitespace stays part of the token.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // The size test runs first, so std::equal never reads past b. The unsigned char cast keeps
    // tolower defined for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole trimmed text must be consumed, so "12abc" fails. from_chars reads "inf" and "nan", and
// the isfinite test rejects them.
std::optional<double> ParseNumber(std::string_view s)
{
    s = Trim(s);
    if (s.empty()) {
        return std::nullopt;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Hexadecimal, so "F1" and "0xf1" both give 0xF1. The size > 2 test leaves a bare "0x" in place,
// and it then fails to parse.
std::optional<uint8_t> ParseCode(std::string_view s)
{
    s = Trim(s);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
    }
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || end != s.data() + s.size() || v < kFirstUserCode || v > kLastUserCode) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(v);
}

// Returns false so callers can write return Fail(...). A null error pointer just drops the
// message.
bool Fail(std::string* error, std::string message)
{
    if (error) {
        *error = std::move(message);
    }
    return false;
}

// Reads "TYPE[=SOURCE]". A number is tried before any source name, so "Int32=-7" becomes a
// constant -7 and its value is stored in amplitude.
bool ParseItem(std::string_view text, UserItem& item, std::string* error)
{
    const size_t eq = text.find('=');
    const std::string_view typeName = Trim(text.substr(0, eq));
    bool known = false;
    // There is no break, but the type names are distinct, so at most one entry can match.
    for (const TypeInfo& info : kTypes) {
        if (EqualsNoCase(typeName, info.name)) {
            item.type = info.type;
            known = true;
        }
    }
    if (!known) {
        return Fail(error, "unknown item type '" + std::string(typeName) + "' (Uint8, Int16, Uint16, Int32, Float)");
    }
    // With no '=' the item defaults to a sine, e.g. "Uint8" alone.
    std::string_view source = eq == std::string_view::npos ? std::string_view("sine") : Trim(text.substr(eq + 1));
    if (auto constant = ParseNumber(source)) {
        item.source = ValueSource::Constant;
        item.amplitude = *constant;
        return true;
    }
    // "ramp:100:5" gives the name "ramp" and the params "100:5"; a source with no colon gives
    // empty params.
    std::string_view name = source.substr(0, source.find(':'));
    std::string_view params = name.size() < source.size() ? source.substr(name.size() + 1) : std::string_view();
    if (EqualsNoCase(name, "sine") || EqualsNoCase(name, "sin")) {
        item.source = ValueSource::Sine;
        item.period = 4;
    } else if (EqualsNoCase(name, "cos") || EqualsNoCase(name, "cosine")) {
        item.source = ValueSource::Cosine;
        item.period = 4;
    } else if (EqualsNoCase(name, "ramp")) {
        item.source = ValueSource::Ramp;
        item.period = 10;
    } else if (EqualsNoCase(name, "counter")) {
        item.source = ValueSource::Counter;
    } else if (const auto* it = std::find_if(std::begin(kLoopSignalNames), std::end(kLoopSignalNames),
                                             [source](const char* n) { return EqualsNoCase(source, n); });
               it != std::end(kLoopSignalNames)) {
        // Signal names are compared with the whole source, including any ":..." part, and this
        // branch returns early, so amplitude and period keep their zero defaults, which ItemValue
        // never reads for Loop.
        item.source = ValueSource::Loop;
        item.signal = static_cast<LoopSignal>(it - std::begin(kLoopSignalNames));
        return true;
    } else {
        return Fail(error, "unknown value source '" + std::string(source) +
                               "' (sine, cos, ramp, counter, a number, a loop signal such as roll.rate)");
    }
    // An integer ramp gets twice the table swing, capped at the type's top: Uint8 gives min(255,
    // 254) = 254, Int16 gives 2000 and Uint16 gives min(65535, 60000) = 60000. Every other case
    // takes the table amplitude.
    item.amplitude = item.source == ValueSource::Ramp && item.type != ItemType::Float
                         ? std::min(Info(item.type).hi, 2.0 * Info(item.type).amplitude)
                         : Info(item.type).amplitude;
    // Params are "amplitude[:period]". "100" alone keeps the period set above: 4 for sine and
    // cosine, 10 for ramp, 0 for counter.
    if (!params.empty()) {
        const std::string_view ampText = params.substr(0, params.find(':'));
        const auto amp = ParseNumber(ampText);
        if (!amp) {
            return Fail(error, "bad amplitude in '" + std::string(source) + "'");
        }
        item.amplitude = *amp;
        if (ampText.size() < params.size()) {
            const auto period = ParseNumber(params.substr(ampText.size() + 1));
            // The period must be positive because ItemValue divides by it. The amplitude may be
            // zero or negative.
            if (!period || *period <= 0) {
                return Fail(error, "bad period in '" + std::string(source) + "'");
            }
            item.period = *period;
        }
    }
    return true;
}

}  // namespace

const char* LoopSignalName(LoopSignal signal) { return kLoopSignalNames[static_cast<int>(signal)]; }

int ItemSize(ItemType type) { return Info(type).size; }

const char* ItemTypeName(ItemType type) { return Info(type).name; }

// Sums the wire sizes of all items, e.g. Int16, Uint8 and Float give 2 + 1 + 4 = 7.
int PayloadSize(const UserFrameLayout& layout)
{
    int size = 0;
    for (const UserItem& item : layout.items) {
        size += ItemSize(item.type);
    }
    return size;
}

// The head ends at the first colon. Item sources can contain colons of their own, but the head
// never does.
std::optional<UserFrameLayout> ParseUserFrameLayout(std::string_view text, std::string* error)
{
    UserFrameLayout layout;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        Fail(error, "user frame '" + std::string(text) + "' needs CODE[@RATE]:ITEMS");
        return std::nullopt;
    }
    std::string_view head = text.substr(0, colon);
    const size_t at = head.find('@');
    const auto code = ParseCode(head.substr(0, at));
    if (!code) {
        Fail(error, "user frame code must be F1 to FA, got '" + std::string(head.substr(0, at)) + "'");
        return std::nullopt;
    }
    layout.code = *code;
    // Without "@RATE" the rate keeps the struct default. A rate of 0 is accepted.
    if (at != std::string_view::npos) {
        const auto rate = ParseNumber(head.substr(at + 1));
        if (!rate || *rate < 0) {
            Fail(error, "bad rate in '" + std::string(head) + "'");
            return std::nullopt;
        }
        layout.rateHz = *rate;
    }
    std::string_view rest = text.substr(colon + 1);
    // An empty item, as in ",,", fails as an unknown type. A single trailing comma leaves rest
    // empty and ends the loop.
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        UserItem item;
        if (!ParseItem(rest.substr(0, comma), item, error)) {
            return std::nullopt;
        }
        layout.items.push_back(item);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (layout.items.empty() || static_cast<int>(layout.items.size()) > kMaxItems) {
        Fail(error, "a user frame holds 1 to 30 items");
        return std::nullopt;
    }
    // Checked after the count, so a frame with too many bytes but few enough items fails here.
    if (PayloadSize(layout) > kMaxUplinkPayload) {
        Fail(error, "user frame payload of " + std::to_string(PayloadSize(layout)) + " bytes exceeds 51");
        return std::nullopt;
    }
    return layout;
}

// Always writes "@rate", and writes sine, cosine and ramp items with both amplitude and period,
// e.g. code 0xF1 at 165 Hz starts "F1@165:". %g keeps six significant digits, so 1234567 is
// written as 1.23457e+06.
std::string FormatUserFrameLayout(const UserFrameLayout& layout)
{
    char head[32];
    std::snprintf(head, sizeof head, "%02X@%g:", layout.code, layout.rateHz);
    std::string text = head;
    for (size_t i = 0; i < layout.items.size(); ++i) {
        const UserItem& item = layout.items[i];
        char buf[96];
        switch (item.source) {
            case ValueSource::Constant:
                std::snprintf(buf, sizeof buf, "%s=%g", ItemTypeName(item.type), item.amplitude);
                break;
            case ValueSource::Counter:
                std::snprintf(buf, sizeof buf, "%s=counter", ItemTypeName(item.type));
                break;
            case ValueSource::Loop:
                std::snprintf(buf, sizeof buf, "%s=%s", ItemTypeName(item.type), LoopSignalName(item.signal));
                break;
            default:
                std::snprintf(buf, sizeof buf, "%s=%s:%g:%g", ItemTypeName(item.type),
                              item.source == ValueSource::Sine     ? "sine"
                              : item.source == ValueSource::Cosine ? "cos"
                                                                   : "ramp",
                              item.amplitude, item.period);
                break;
        }
        // Puts a comma before every item except the first.
        text += (i ? "," : "");
        text += buf;
    }
    return text;
}

// Sine is center + amplitude * sin(2 pi t / period). For an Int16 item with amplitude 1000 and
// period 2 at t = 0.5, the phase is pi/2 and the value is 1000.
double ItemValue(const UserItem& item, double t, uint64_t n, std::span<const double> loop)
{
    const TypeInfo& info = Info(item.type);
    const double center = IsUnsigned(item.type) ? item.amplitude : 0.0;
    // Counter, constant and loop items have period 0. Here they get phase 0 instead of a division
    // by zero.
    const double phase = item.period > 0 ? 2 * std::numbers::pi * t / item.period : 0.0;
    double v = 0;
    switch (item.source) {
        case ValueSource::Sine:
            v = center + item.amplitude * std::sin(phase);
            break;
        case ValueSource::Cosine:
            v = center + item.amplitude * std::cos(phase);
            break;
        case ValueSource::Ramp:
            // The ramp is a sawtooth from 0 up to just under the amplitude. For a Uint16 ramp of
            // 60000 over 5 s at t = 7.5, fmod gives 2.5 and the value is 30000.
            v = item.period > 0 ? item.amplitude * std::fmod(t, item.period) / item.period : 0.0;
            break;
        case ValueSource::Counter:
            // Counters wrap like the integer they are sent as.
            switch (item.type) {
                case ItemType::Uint8:
                    // The counter returns before the clamp, so n wraps instead of sticking: Uint8
                    // with n = 300 gives 44, and Int16 with n = 40000 gives -25536.
                    return static_cast<double>(n & 0xFF);
                case ItemType::Int16:
                    return static_cast<int16_t>(static_cast<uint16_t>(n));
                case ItemType::Uint16:
                    return static_cast<double>(n & 0xFFFF);
                case ItemType::Int32:
                    return static_cast<int32_t>(static_cast<uint32_t>(n));
                case ItemType::Float:
                    // Going through float keeps n exact only up to 2^24.
                    return static_cast<float>(n);
            }
            // Reached only for a type outside the five enum values.
            return 0;
        case ValueSource::Constant:
            v = item.amplitude;
            break;
        case ValueSource::Loop: {
            const auto at = static_cast<size_t>(item.signal);
            // An index past the end of the span reads 0, so an empty span makes every loop signal
            // 0.
            v = at < loop.size() ? loop[at] : 0.0;
            break;
        }
    }
    if (item.type == ItemType::Float) {
        return static_cast<float>(v);
    }
    // std::round sends halves away from zero, so -1.5 becomes -2. The value is then held to the
    // type's range, e.g. a Uint8 constant of 300 is sent as 255.
    return std::clamp(std::round(v), info.lo, info.hi);
}

// ItemValue has already rounded and range-limited each value, so the casts below keep it
// unchanged. The bytes follow the layout's item order, ItemSize bytes each.
void AppendUserPayload(std::vector<uint8_t>& out, const UserFrameLayout& layout, double t, uint64_t n,
                       std::span<const double> loop)
{
    PayloadWriter w(out);
    for (const UserItem& item : layout.items) {
        const double v = ItemValue(item, t, n, loop);
        switch (item.type) {
            case ItemType::Uint8:
                w.U8(static_cast<uint8_t>(v));
                break;
            case ItemType::Int16:
                w.I16(static_cast<int16_t>(v));
                break;
            case ItemType::Uint16:
                w.U16(static_cast<uint16_t>(v));
                break;
            case ItemType::Int32:
                w.I32(static_cast<int32_t>(v));
                break;
            case ItemType::Float:
                w.F32(static_cast<float>(v));
                break;
        }
    }
}

std::vector<UserFrameLayout> DefaultUserFrames()
{
    // 51 and 48 payload bytes at 165 Hz each bring the standard mix (670 frames, ~14 kB/s) to the
    // design rate of about 1000 frames and 32 kB a second.
    static constexpr const char* kDefaults[] = {
        "F1@165:Float=sine:100:4,Float=cos:100:4,Float=ramp:100:10,Int32=counter,Int16=sine:1000:2,"
        "Int16=cos:1000:2,Uint16=ramp:60000:5,Uint8=counter,Float=sine:1:1,Float=sine:10:8,Float=cos:10:8,"
        "Int32=sine:100000:20,Int32=ramp:1000000:30,Int16=ramp:2000:3,Uint8=sine:100:1,Int16=sine:500:6,"
        "Uint16=sine:30000:7,Uint8=ramp:255:2",
        "F2@165:Float=sine:50:3,Float=cos:50:3,Float=sine:5:0.5,Float=ramp:360:12,Float=sine:20:9,"
        "Float=cos:20:9,Float=sine:2:1.5,Float=cos:2:1.5,Float=ramp:1:1,Float=sine:1000:40,Float=cos:1000:40,"
        "Float=-1.5",
    };
    std::vector<UserFrameLayout> frames;
    for (const char* text : kDefaults) {
        // Dereferenced without a check, so every default string must parse.
        frames.push_back(*ParseUserFrameLayout(text, nullptr));
    }
    return frames;
}

std::vector<UserFrameLayout> LoopUserFrames()
{
    std::vector<UserFrameLayout> frames = DefaultUserFrames();
    // frames[0] is F1 because of the order of kDefaults. The replacement keeps the default F1's
    // item types in the same order, and F2 is left as it is.
    frames[0] = *ParseUserFrameLayout(
        "F1@250:Float=roll.rate.set,Float=roll.rate,Float=roll,Int32=counter,Int16=pitch.rate.set,"
        "Int16=pitch.rate,Uint16=throttle,Uint8=counter,Float=yaw.rate.set,Float=yaw.rate,Float=cos:10:8,"
        "Int32=sine:100000:20,Int32=ramp:1000000:30,Int16=ramp:2000:3,Uint8=sine:100:1,Int16=sine:500:6,"
        "Uint16=sine:30000:7,Uint8=ramp:255:2",
        nullptr);
    return frames;
}

}  // namespace telsoren::fcsim

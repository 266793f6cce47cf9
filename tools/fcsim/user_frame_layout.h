#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telsoren::fcsim {

// Item types of the user frames, numbered as the ground station's type boxes number them.
enum class ItemType { Uint8 = 0, Int16 = 1, Uint16 = 2, Int32 = 3, Float = 4 };

enum class ValueSource { Sine, Cosine, Ramp, Counter, Constant };

struct UserItem {
    ItemType type = ItemType::Int16;
    ValueSource source = ValueSource::Sine;
    double amplitude = 0;  ///< sine/cosine swing, ramp top; the constant's value
    double period = 0;     ///< seconds
};

// One user frame 0xF1..0xFA: its items in payload order and how often it is sent.
struct UserFrameLayout {
    uint8_t code = 0xF1;
    double rateHz = 50;
    std::vector<UserItem> items;
};

int ItemSize(ItemType type);
const char* ItemTypeName(ItemType type);
int PayloadSize(const UserFrameLayout& layout);

// Parses "F1@100:Int16=sine,Uint8=counter,Float=ramp:100:5,Int32=-7". A source is sine, cos, ramp
// or counter with an optional ":amplitude[:period]", or a number. At most 30 items and 51 bytes.
std::optional<UserFrameLayout> ParseUserFrameLayout(std::string_view text, std::string* error);
std::string FormatUserFrameLayout(const UserFrameLayout& layout);

// The item's value at time t (seconds) for the n-th frame of its kind, already held to the type's range
// and rounded as it goes on the wire.
double ItemValue(const UserItem& item, double t, uint64_t n);

// Appends the payload of the n-th frame at time t.
void AppendUserPayload(std::vector<uint8_t>& out, const UserFrameLayout& layout, double t, uint64_t n);

// The mix of user frames sent when none is given: with the standard kinds, about 1000 frames a second
// of about 32 bytes.
std::vector<UserFrameLayout> DefaultUserFrames();

}  // namespace telsoren::fcsim

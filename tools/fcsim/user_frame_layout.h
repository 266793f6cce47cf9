#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telsoren::fcsim {

// Item types of the user frames, numbered as the ground station's type boxes number them.
enum class ItemType { Uint8 = 0, Int16 = 1, Uint16 = 2, Int32 = 3, Float = 4 };

enum class ValueSource { Sine, Cosine, Ramp, Counter, Constant, Loop };

// What the control-loop mode can put into a user item (degrees, degrees/second; throttle 0 to 1000). The rates
// are the flight controller's own gyro (noise, no motor vibration: its filters took that out).
enum class LoopSignal {
    RollSetpoint,
    RollRateSetpoint,
    RollRate,
    Roll,
    PitchSetpoint,
    PitchRateSetpoint,
    PitchRate,
    Pitch,
    YawRateSetpoint,
    YawRate,
    Yaw,
    Throttle,
};
inline constexpr int kLoopSignalCount = 12;
// "roll.set", "roll.rate.set", "roll.rate", "roll", the same for pitch, "yaw.rate.set", "yaw.rate", "yaw",
// "throttle".
const char* LoopSignalName(LoopSignal signal);

struct UserItem {
    ItemType type = ItemType::Int16;
    ValueSource source = ValueSource::Sine;
    double amplitude = 0;                      ///< sine/cosine swing, ramp top; the constant's value
    double period = 0;                         ///< seconds
    LoopSignal signal = LoopSignal::RollRate;  ///< for ValueSource::Loop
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
// or counter with an optional ":amplitude[:period]", a number, or a loop signal's name (which reads 0 unless
// the simulator flies its control loop). At most 30 items and 51 bytes.
std::optional<UserFrameLayout> ParseUserFrameLayout(std::string_view text, std::string* error);
std::string FormatUserFrameLayout(const UserFrameLayout& layout);

// The item's value at time t (seconds) for the n-th frame of its kind, already held to the type's range
// and rounded as it goes on the wire. `loop` holds the loop signals by LoopSignal (empty: all 0).
double ItemValue(const UserItem& item, double t, uint64_t n, std::span<const double> loop = {});

// Appends the payload of the n-th frame at time t.
void AppendUserPayload(std::vector<uint8_t>& out, const UserFrameLayout& layout, double t, uint64_t n,
                       std::span<const double> loop = {});

// The mix of user frames sent when none is given: with the standard kinds, about 1000 frames a second
// of about 32 bytes.
std::vector<UserFrameLayout> DefaultUserFrames();
// The same in the control-loop mode, with F1 at 250 Hz leading with the loop's signals in items of the same
// types (roll rate setpoint and roll rate first), so the ground station's user settings for the default
// frames fit both.
std::vector<UserFrameLayout> LoopUserFrames();

}  // namespace telsoren::fcsim

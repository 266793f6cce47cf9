#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/telemetry_state.h"
#include "link/uplink_codes.h"

// The user-declared frames 0xF1..0xFA and the twenty user data slots fed from their items.
namespace telsoren::link {

inline constexpr int kUserFrameCount = 10;
inline constexpr int kUserItemCount = 30;
inline constexpr uint8_t kFirstUserCode = CodeByte(UplinkCode::FirstUser);
inline constexpr uint8_t kLastUserCode = CodeByte(UplinkCode::LastUser);
static_assert(kLastUserCode - kFirstUserCode + 1 == kUserFrameCount);

// Item types as the type boxes list them. Any other code (a box whose text matches no entry stores -1)
// is an item of no bytes that gives no value.
enum class ItemType : int { Uint8 = 0, Int16 = 1, Uint16 = 2, Int32 = 3, Float = 4 };
inline constexpr int kItemTypeCount = 5;
inline constexpr std::array<const char*, kItemTypeCount> kItemTypeNames = {"Uint8", "Int16", "Uint16", "Int32",
                                                                           "Float"};

// Bytes an item of the given type code takes; 0 for codes that are no type.
constexpr int ItemSize(int type)
{
    constexpr int kSizes[kItemTypeCount] = {1, 2, 2, 4, 4};
    return type >= 0 && type < kItemTypeCount ? kSizes[type] : 0;
}

struct UserFrameDefinition {
    bool enable = false;                                             ///< "开关": the frame is decoded
    bool display = true;                                             ///< "显示": the frame is dumped as hex text
    std::string headerText = "88";                                   ///< stored only
    std::string functionWord;                                        ///< stored only
    std::array<int, kUserItemCount> itemTypes = MakeDefaultTypes();  ///< payload order

private:
    static constexpr std::array<int, kUserItemCount> MakeDefaultTypes()
    {
        std::array<int, kUserItemCount> types{};
        types.fill(static_cast<int>(ItemType::Int16));
        return types;
    }
};

// Definition f describes function code 0xF1 + f.
using UserFrameConfig = std::array<UserFrameDefinition, kUserFrameCount>;

// Slot k takes item `sourceItem` of frame `sourceFrame` into USER_DATA[k]. Values outside 0..9 and
// 0..29 never match, so such a slot never updates.
struct UserDataSlot {
    int sourceFrame = 0;
    int sourceItem = 0;
};

using UserDataSource = std::array<UserDataSlot, kUserValues>;

}  // namespace telsoren::link

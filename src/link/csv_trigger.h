#pragma once

#include <array>
#include <string_view>

// Positions in the CSV logger's trigger list ("写入触发源"). The window hands the receive pass the
// selected position as a value (`ReceiveOptions::csvTrigger`), so no decoder reads the combo box.
namespace telsoren::link {

inline constexpr int kCsvTriggerNone = -1;  ///< typed text that matches no entry: no rows
inline constexpr int kCsvTriggerTimer = 0;
inline constexpr int kCsvTriggerFirstUser = 1;     ///< "User_Data1" .. "User_Data20": user slot + 1
inline constexpr int kCsvTriggerFirstSensor = 21;  ///< "ACC-X" .. "MAG-Z": any sensors message
inline constexpr int kCsvTriggerLastSensor = 29;
inline constexpr int kCsvTriggerFirstAngle = 30;  ///< "Angle-ROL" .. "Angle-YAW": any status message
inline constexpr int kCsvTriggerLastAngle = 32;
inline constexpr int kCsvTriggerCount = 33;

// The entries in list order; the window shows them and maps typed text back to a position.
inline constexpr std::array<std::string_view, kCsvTriggerCount> kCsvTriggerItems = {
    "Timer",       "User_Data1",  "User_Data2",  "User_Data3",  "User_Data4",  "User_Data5",  "User_Data6",
    "User_Data7",  "User_Data8",  "User_Data9",  "User_Data10", "User_Data11", "User_Data12", "User_Data13",
    "User_Data14", "User_Data15", "User_Data16", "User_Data17", "User_Data18", "User_Data19", "User_Data20",
    "ACC-X",       "ACC-Y",       "ACC-Z",       "GYR-X",       "GYR-Y",       "GYR-Z",       "MAG-X",
    "MAG-Y",       "MAG-Z",       "Angle-ROL",   "Angle-PIT",   "Angle-YAW"};

// Position of a trigger text, kCsvTriggerNone when it matches no entry.
constexpr int CsvTriggerPosition(std::string_view text)
{
    for (int k = 0; k < kCsvTriggerCount; ++k) {
        if (kCsvTriggerItems[static_cast<size_t>(k)] == text) {
            return k;
        }
    }
    return kCsvTriggerNone;
}

// The trigger position that makes a row when user data slot `slot` (0-based) receives a value.
constexpr int CsvTriggerForUserSlot(int slot) { return kCsvTriggerFirstUser + slot; }

}  // namespace telsoren::link

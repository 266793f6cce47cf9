#pragma once

#include <QString>
#include <array>

#include "control/control_mapping.h"

namespace telsoren::platform {
class IniFile;
}

namespace telsoren::control {

inline constexpr int kPresetCount = 4;

// One preset file: the button combo boxes (item index, 0 = "Null", -1 = no item), the value entries
// (already truncated) and the four channels' sensitivity and reverse box. The flip function's combo box
// is not stored.
struct ControlPreset {
    std::array<int, kButtonFunctionCount> buttons{};
    std::array<int, kButtonFunctionCount> values{};
    Tuning tuning;
};

// CTRLSETSAVE1.INI to CTRLSETSAVE4.INI for the items of the "设置" group, 0 to 3.
QString PresetFileName(int setNumber);

// Reads every key with its default; a missing file gives all defaults (the yaw values 1600 and 1400).
ControlPreset ReadControlPreset(const platform::IniFile& ini);
// Writes every key, in the file's fixed order. The caller saves the file.
void WriteControlPreset(platform::IniFile& ini, const ControlPreset& preset);

// Whether a function has a value entry.
bool HasValueEntry(ButtonFunction function);

}  // namespace telsoren::control

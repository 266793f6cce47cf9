/*
 * Holds the 51 gains, maps spin-edit names to indexes by a linear search of a fixed name table,
 * and stores values clamped to 0..65500, calling the observer only when the stored value actually
 * changes.
 */
#include "pid_table.h"

#include <algorithm>

namespace telsoren::link {

const std::array<std::string_view, PidTable::kCount>& PidTable::Names()
{
    // A function-local static, built once on the first call; its order is the index order that
    // Value and SetValue use.
    static const std::array<std::string_view, kCount> names = {
        "spe_roll_p",  "spe_roll_i",  "spe_roll_d",  "spe_pitch_p", "spe_pitch_i", "spe_pitch_d", "spe_yaw_p",
        "spe_yaw_i",   "spe_yaw_d",   "spe_alt_p",   "spe_alt_i",   "spe_alt_d",   "spe_pos_p",   "spe_pos_i",
        "spe_pos_d",   "spe_pid1_p",  "spe_pid1_i",  "spe_pid1_d",  "spe_pid2_p",  "spe_pid2_i",  "spe_pid2_d",
        "spe_pid3_p",  "spe_pid3_i",  "spe_pid3_d",  "spe_pid4_p",  "spe_pid4_i",  "spe_pid4_d",  "spe_pid5_p",
        "spe_pid5_i",  "spe_pid5_d",  "spe_pid6_p",  "spe_pid6_i",  "spe_pid6_d",  "spe_pid7_p",  "spe_pid7_i",
        "spe_pid7_d",  "spe_pid8_p",  "spe_pid8_i",  "spe_pid8_d",  "spe_pid9_p",  "spe_pid9_i",  "spe_pid9_d",
        "spe_pid10_p", "spe_pid10_i", "spe_pid10_d", "spe_pid11_p", "spe_pid11_i", "spe_pid11_d", "spe_pid12_p",
        "spe_pid12_i", "spe_pid12_d",
    };
    return names;
}

int PidTable::IndexOf(std::string_view name)
{
    const auto& names = Names();
    const auto it = std::find(names.begin(), names.end(), name);
    // An unknown name gives -1, which SetValue ignores as out of range.
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

void PidTable::SetValue(int index, int value)
{
    if (index < 0 || index >= kCount) {
        return;
    }
    // Example: 70000 is stored as 65500, and -5 as 0.
    const int held = std::clamp(value, kMin, kMax);
    int& slot = m_values[static_cast<size_t>(index)];
    // A value that clamps to what is already held returns here without notifying, so setting the
    // same value twice notifies only once.
    if (slot == held) {
        return;
    }
    slot = held;
    if (m_observer) {
        m_observer(index);
    }
}

}  // namespace telsoren::link

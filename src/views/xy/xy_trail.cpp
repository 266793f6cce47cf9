#include "views/xy/xy_trail.h"

#include <cmath>

#include "link/csv_trigger.h"

namespace telsoren::views {

std::span<const std::string_view> XyChoiceItems()
{
    // The same entries as the CSV logger's trigger list after its "Timer".
    return std::span<const std::string_view>(link::kCsvTriggerItems).subspan(1);
}

int XyChoicePosition(std::string_view text)
{
    const auto items = XyChoiceItems();
    for (size_t k = 0; k < items.size(); ++k) {
        if (items[k] == text) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

double XyChoiceValue(const link::TelemetryState& t, int choice)
{
    if (choice < 0 || choice >= kXyChoiceCount) {
        return std::nan("");
    }
    if (choice < link::kUserValues) {
        return t.USER_DATA[static_cast<size_t>(choice)];
    }
    switch (choice - link::kUserValues) {
        case 0:
            return t.ACC_X;
        case 1:
            return t.ACC_Y;
        case 2:
            return t.ACC_Z;
        case 3:
            return t.GYRO_X;
        case 4:
            return t.GYRO_Y;
        case 5:
            return t.GYRO_Z;
        case 6:
            return t.MAG_X;
        case 7:
            return t.MAG_Y;
        case 8:
            return t.MAG_Z;
        case 9:
            return t.ANGLE_X;
        case 10:
            return t.ANGLE_Y;
        default:
            return t.ANGLE_Z;
    }
}

bool XyTrail::Add(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    m_x.Widen(x);
    m_y.Widen(y);
    m_current = XyPair{x, y};
    const auto n = static_cast<long long>(m_trail.size());
    if (n > m_limit + 1LL) {
        m_trail.clear();
    } else if (n > m_limit) {
        m_trail.pop_front();
    }
    m_trail.push_back({x, y});
    return true;
}

}  // namespace telsoren::views

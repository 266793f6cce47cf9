/*
 * Supplies the X-Y plot's chooser entries and their values from the telemetry state, and keeps the
 * trail of sampled pairs together with the clock that says how many pairs are due. Add is the path
 * for a single sample; AddRepeated replays it only as often as can still matter, and Settled, fed
 * by m_sameRun, tells when more copies of one pair change nothing. XySampleClock counts whole
 * intervals since its start, so a caller can take several overdue pairs at once.
 */
#include "views/xy/xy_trail.h"

#include <algorithm>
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
    // An out-of-range choice gives NaN, which Add then drops, so it never reaches the axis ranges.
    if (choice < 0 || choice >= kXyChoiceCount) {
        return std::nan("");
    }
    if (choice < link::kUserValues) {
        return t.USER_DATA[static_cast<size_t>(choice)];
    }
    // Entries after the user values follow the sensor order; the default case returns ANGLE_Z for
    // the last entry.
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
    // A trail above Limit() + 1 pairs means the limit was lowered. At exactly Limit() + 1,
    // dropping the oldest keeps the size there after the push: with limit 500, 501 becomes 500,
    // then 501 again.
    if (n > m_limit + 1LL) {
        m_trail.clear();
    } else if (n > m_limit) {
        m_trail.pop_front();
    }
    const XyPair pair{x, y};
    // The run is capped by the trail's size before the push, so a pop or clear cannot leave it
    // longer than the trail. With 501 equal pairs and a run of 501, the pop leaves 500, and
    // min(501, 500) + 1 gives 501.
    m_sameRun = !m_trail.empty() && m_trail.back() == pair ? std::min(m_sameRun, m_trail.size()) + 1 : 1;
    m_trail.push_back(pair);
    return true;
}

bool XyTrail::Settled() const
{
    return !m_trail.empty() && m_trail.size() == static_cast<size_t>(m_limit) + 1 && m_sameRun >= m_trail.size();
}

bool XyTrail::AddRepeated(double x, double y, int64_t count)
{
    if (count <= 0 || !std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    const XyAxisRange xBefore = m_x;
    const XyAxisRange yBefore = m_y;
    // Measured before adding: a settled trail ending in this same pair cannot be changed by more
    // copies.
    const bool unchanged = Settled() && m_trail.back() == XyPair{x, y};
    // Past Limit() + 2 copies the trail holds only this pair, and further copies leave it so.
    const int64_t effective = std::min<int64_t>(count, static_cast<int64_t>(m_limit) + 2);
    for (int64_t k = 0; k < effective; ++k) {
        Add(x, y);
    }
    return !unchanged || !(m_x == xBefore) || !(m_y == yBefore);
}

std::vector<XyPair> XyDrawnTrail(const std::deque<XyPair>& trail)
{
    std::vector<XyPair> drawn;
    for (const XyPair& pair : trail) {
        if (drawn.empty() || !(drawn.back() == pair)) {
            drawn.push_back(pair);
        }
    }
    return drawn;
}

void XySampleClock::Start(int64_t nowMs, int intervalMs)
{
    m_running = true;
    // The interval is kept at least 1 ms, since Due divides by it.
    m_intervalMs = std::max(intervalMs, 1);
    m_originMs = nowMs;
    m_taken = 0;
}

int64_t XySampleClock::Due(int64_t nowMs)
{
    if (!m_running || nowMs <= m_originMs) {
        return 0;
    }
    // Whole intervals since the origin. With interval 10 and origin 0, a call at 35 gives total 3
    // and due 3; a call at 41 gives total 4 and due 1.
    const int64_t total = (nowMs - m_originMs) / m_intervalMs;
    const int64_t due = total - m_taken;
    m_taken = total;
    return std::max<int64_t>(due, 0);
}

}  // namespace telsoren::views

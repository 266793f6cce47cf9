#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace telsoren::app {

// When readouts that change with nearly every receive pass (the byte counters) show new values: at once
// after a quiet spell, then at most once per kGap, so a counter running with the line repaints ten times
// a second instead of fifty and still looks live. Values already shown are never shown again. A forced
// show (the tick stopping, the counters cleared) brings the last values whatever the pace.
template <size_t N>
class ReadoutPace {
public:
    using Clock = std::chrono::steady_clock;
    using Values = std::array<int64_t, N>;
    static constexpr std::chrono::milliseconds kGap{100};

    // True when values are to be shown now; they then count as shown.
    bool Due(const Values& values, Clock::time_point now, bool force = false)
    {
        if (m_any && values == m_shown) {
            return false;
        }
        if (m_any && !force && now - m_shownAt < kGap) {
            return false;
        }
        m_any = true;
        m_shown = values;
        m_shownAt = now;
        return true;
    }

private:
    bool m_any = false;
    Values m_shown{};
    Clock::time_point m_shownAt;
};

}  // namespace telsoren::app

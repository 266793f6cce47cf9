#pragma once

#include <algorithm>
#include <cstdint>

namespace telsoren::views {

// Spaces the redraws of a chart that follows live data. 25 frames a second (every other tick of the main
// window) look smooth while the view creeps along a few pixels a frame; a view that jumps many pixels a
// frame looks jerky at that rate, so it may go up to 50 frames a second (every tick) while it moves fast.
class RedrawPacer {
public:
    static constexpr int64_t kFrameMs = 40;
    static constexpr int64_t kFastFrameMs = 20;
    static constexpr double kFastPixels = 24;

    // A draw was made at nowMs (any draw: one the user caused counts as well).
    void Drawn(int64_t nowMs)
    {
        m_lastDraw = nowMs;
        m_drawn = true;
    }

    // Milliseconds until the next draw of live data may be made, 0 for now; pixelsMoved is how far the view
    // has moved since the last draw.
    int64_t Wait(int64_t nowMs, double pixelsMoved) const
    {
        if (!m_drawn) {
            return 0;
        }
        const int64_t frame = pixelsMoved > kFastPixels ? kFastFrameMs : kFrameMs;
        return std::max<int64_t>(0, m_lastDraw + frame - nowMs);
    }

private:
    int64_t m_lastDraw = 0;
    bool m_drawn = false;
};

}  // namespace telsoren::views

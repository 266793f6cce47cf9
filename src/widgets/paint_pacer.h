#pragma once

#include <cstdint>

namespace telsoren::widgets {

// When a view that takes new content in passes (every 20 ms or so) paints it. Content that comes at least
// minGapMs after the last paint is painted at once; sooner, it waits, for a later pass or at the latest
// until latestMs after the last paint, so the last content always reaches the screen. With passes every
// 20 ms, a minimum gap of 30 ms paints every other pass (25 a second) and the late paint is never needed.
class PaintPacer {
public:
    PaintPacer(int64_t minGapMs, int64_t latestMs) : m_minGap(minGapMs), m_latest(latestMs) {}

    // New content at nowMs: 0 to paint it now, else how long to wait before painting it.
    int64_t WaitFor(int64_t nowMs) const
    {
        const int64_t since = nowMs - m_lastPaint;
        // A clock that went back (or the first paint) gives no reason to wait.
        if (!m_painted || since < 0 || since >= m_minGap) {
            return 0;
        }
        return m_latest - since;
    }
    void Painted(int64_t nowMs)
    {
        m_lastPaint = nowMs;
        m_painted = true;
    }

private:
    int64_t m_minGap;
    int64_t m_latest;
    int64_t m_lastPaint = 0;
    bool m_painted = false;
};

}  // namespace telsoren::widgets

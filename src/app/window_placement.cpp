#include "app/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace telsoren::app {
namespace {

// The frame's top strip (its title bar) stays on the screen so the window can still be dragged.
constexpr int64_t kReachableStrip = 32;

int64_t Overlap(int64_t from1, int64_t length1, int64_t from2, int64_t length2)
{
    return std::max<int64_t>(0, std::min(from1 + length1, from2 + length2) - std::max(from1, from2));
}

}  // namespace

QPoint PlaceOnScreen(QPoint frameTopLeft, QSize frameSize, const QList<QRect>& screens)
{
    if (screens.isEmpty()) {
        return frameTopLeft;
    }
    const int64_t left = frameTopLeft.x();
    const int64_t top = frameTopLeft.y();
    const int64_t width = std::max(1, frameSize.width());
    const int64_t height = std::max(1, frameSize.height());

    QRect screen = screens.front();
    int64_t best = 0;
    for (const QRect& candidate : screens) {
        const int64_t area = Overlap(left, width, candidate.x(), candidate.width()) *
                             Overlap(top, height, candidate.y(), candidate.height());
        if (area > best) {
            best = area;
            screen = candidate;
        }
    }

    const int64_t minLeft = screen.x();
    const int64_t maxLeft = std::max(minLeft, int64_t{screen.x()} + screen.width() - width);
    const int64_t minTop = int64_t{screen.y()} + 1 - height;
    const int64_t maxTop = std::max(int64_t{screen.y()}, int64_t{screen.y()} + screen.height() - kReachableStrip);
    return {static_cast<int>(std::clamp(left, minLeft, maxLeft)), static_cast<int>(std::clamp(top, minTop, maxTop))};
}

}  // namespace telsoren::app

/*
 * Computes where a window frame's top-left corner goes: a saved corner is clamped onto the screen
 * the frame overlaps most, and a first opening tries spots right of, below and left of the main
 * frame and each shown frame, keeping the one that covers least of the main frame, then least of
 * the others. Sizes and sums are held in int64_t.
 */
#include "app/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace telsoren::app {
namespace {

// The frame's top strip (its title bar) stays on the screen so the window can still be dragged.
constexpr int64_t kReachableStrip = 32;
// Between a window opened beside another and that window, so that their frames' borders do not touch.
constexpr int kBesideGap = 2;

// Length shared by [from1, from1+length1) and [from2, from2+length2), 0 when apart: 0..100 and
// 80..200 give 20.
int64_t Overlap(int64_t from1, int64_t length1, int64_t from2, int64_t length2)
{
    return std::max<int64_t>(0, std::min(from1 + length1, from2 + length2) - std::max(from1, from2));
}

// The screen the frame overlaps most, the first when it overlaps none.
QRect BestScreen(int64_t left, int64_t top, int64_t width, int64_t height, const QList<QRect>& screens)
{
    QRect screen = screens.front();
    int64_t best = 0;
    for (const QRect& candidate : screens) {
        const int64_t area = Overlap(left, width, candidate.x(), candidate.width()) *
                             Overlap(top, height, candidate.y(), candidate.height());
        // Strictly greater keeps the earlier screen on a tie, and the first screen when every area
        // is 0.
        if (area > best) {
            best = area;
            screen = candidate;
        }
    }
    return screen;
}

QPoint Place(QPoint frameTopLeft, QSize frameSize, const QList<QRect>& screens, bool mayHideAtTop)
{
    if (screens.isEmpty()) {
        return frameTopLeft;
    }
    const int64_t left = frameTopLeft.x();
    const int64_t top = frameTopLeft.y();
    const int64_t width = std::max(1, frameSize.width());
    const int64_t height = std::max(1, frameSize.height());

    const QRect screen = BestScreen(left, top, width, height, screens);
    const int64_t minLeft = screen.x();
    // A frame wider than the screen would put maxLeft below minLeft; the max pins it to the
    // screen's left, as std::clamp needs lo <= hi.
    const int64_t maxLeft = std::max(minLeft, int64_t{screen.x()} + screen.width() - width);
    // Hiding at the top lets the frame rise until one row is left: screen top 0 and height 400
    // give minTop -399; the bottom keeps the 32-row strip on screen (height 1080 gives 1048).
    const int64_t minTop = mayHideAtTop ? int64_t{screen.y()} + 1 - height : int64_t{screen.y()};
    const int64_t maxTop = std::max(int64_t{screen.y()},
                                    int64_t{screen.y()} + screen.height() - (mayHideAtTop ? kReachableStrip : height));
    return {static_cast<int>(std::clamp(left, minLeft, maxLeft)), static_cast<int>(std::clamp(top, minTop, maxTop))};
}

int64_t OverlapArea(const QRect& a, const QRect& b)
{
    return Overlap(a.x(), a.width(), b.x(), b.width()) * Overlap(a.y(), a.height(), b.y(), b.height());
}

}  // namespace

QPoint PlaceOnScreen(QPoint frameTopLeft, QSize frameSize, const QList<QRect>& screens)
{
    return Place(frameTopLeft, frameSize, screens, true);
}

QPoint PlaceWholeOnScreen(QPoint frameTopLeft, QSize frameSize, const QList<QRect>& screens)
{
    return Place(frameTopLeft, frameSize, screens, false);
}

QPoint PlaceBeside(QSize frameSize, const QRect& mainFrame, const QList<QRect>& shownFrames, const QRect& area)
{
    const int width = std::max(1, frameSize.width());
    const int height = std::max(1, frameSize.height());
    // right() and bottom() are the last pixel, hence the +1; a frame larger than the area sticks
    // to its top-left.
    auto inside = [&](QPoint at) {
        return QPoint(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width)),
                      std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height)));
    };
    QList<QRect> anchors = {mainFrame};
    anchors += shownFrames;
    QPoint best = inside({mainFrame.right() + 1 + kBesideGap, mainFrame.top()});
    // Starting at -1 makes the first candidate replace the fallback.
    int64_t bestOnMain = -1;
    int64_t bestOnOthers = 0;
    for (const QRect& anchor : anchors) {
        // On equal overlaps the earlier candidate stays, so right of the main frame wins ties.
        for (const QPoint at : {QPoint(anchor.right() + 1 + kBesideGap, anchor.top()),
                                QPoint(anchor.left(), anchor.bottom() + 1 + kBesideGap),
                                QPoint(anchor.left() - kBesideGap - width, anchor.top())}) {
            const QRect frame(inside(at), QSize(width, height));
            const int64_t onMain = OverlapArea(frame, mainFrame);
            int64_t onOthers = 0;
            for (const QRect& shown : shownFrames) {
                onOthers += OverlapArea(frame, shown);
            }
            // The main window's buttons and log matter most; then the other windows shown.
            if (bestOnMain < 0 || onMain < bestOnMain || (onMain == bestOnMain && onOthers < bestOnOthers)) {
                best = frame.topLeft();
                bestOnMain = onMain;
                bestOnOthers = onOthers;
            }
        }
    }
    return best;
}

}  // namespace telsoren::app

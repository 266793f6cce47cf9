#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace telsoren::app {

// Where a window whose frame has this size and a saved top-left corner may go so that it can be seen and
// reached: on the screen it overlaps most (the first screen when it overlaps none), whole across, and
// between "hidden at the top edge" (one row left on the screen) and its title bar just above the screen's
// bottom. Any int corner is taken, however far off; the arithmetic never leaves the int range.
QPoint PlaceOnScreen(QPoint frameTopLeft, QSize frameSize, const QList<QRect>& screens);

// The same for a window that never hides at the top edge: wholly on the screen when it fits, else with
// its title bar at the screen's top.
QPoint PlaceWholeOnScreen(QPoint frameTopLeft, QSize frameSize, const QList<QRect>& screens);

// Where a window's frame goes when the window opens for the first time: beside the main window's frame
// (right of it, else below, else left of it) and, as far as the area allows, clear of the other windows
// shown, so that it covers neither the main window's buttons nor its log. Inside `area` whenever it fits.
QPoint PlaceBeside(QSize frameSize, const QRect& mainFrame, const QList<QRect>& shownFrames, const QRect& area);

}  // namespace telsoren::app

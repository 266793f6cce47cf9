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

}  // namespace telsoren::app

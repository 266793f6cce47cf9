/*
 * Turns clicks and arrow keys into single steps of an integer position. A press goes first to
 * DirectionAt, which picks an arrow from the offset to the centre, then to Step, which moves the
 * position by that axis's step through SetPosition. SetPosition emits PositionChanged only when
 * the position really changes, while Step emits Stepped for each arrow taken, even when the step
 * is zero. paintEvent sizes its hub and arrows from the same one-sixth-of-the-shorter-side value
 * that DirectionAt tests against.
 */
#include "widgets/four_way_pad.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace telsoren::widgets {

// Strong focus lets a click as well as Tab give the pad focus, so arrow keys reach keyPressEvent.
FourWayPad::FourWayPad(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

void FourWayPad::SetPosition(int x, int y)
{
    // Returning early on an unchanged position keeps PositionChanged from firing when a step is
    // zero or a caller repeats the current position.
    if (x == m_x && y == m_y) {
        return;
    }
    m_x = x;
    m_y = y;
    emit PositionChanged(m_x, m_y);
}

void FourWayPad::SetSteps(int xStep, int yStep)
{
    m_xStep = xStep;
    m_yStep = yStep;
}

void FourWayPad::SetArrowKeysEnabled(bool enabled) { m_arrowKeys = enabled; }

FourWayPad::Direction FourWayPad::DirectionAt(const QPointF& point) const
{
    const double dx = point.x() - width() / 2.0;
    const double dy = point.y() - height() / 2.0;
    // The hub is a square with a half-side of one sixth of the shorter side. On a 64×64 pad the
    // hub is about 10.7, so a click at (40, 30) gives dx 8 and dy -2, which lies inside the hub
    // and returns None.
    const double hub = std::min(width(), height()) / 6.0;
    if (std::abs(dx) <= hub && std::abs(dy) <= hub) {
        return Direction::None;
    }
    // Exact diagonals go to the horizontal arrows. On a 64×64 pad, a click at (60, 10) gives dx 28
    // and dy -22, so it returns Right.
    if (std::abs(dx) >= std::abs(dy)) {
        return dx > 0 ? Direction::Right : Direction::Left;
    }
    return dy > 0 ? Direction::Down : Direction::Up;
}

void FourWayPad::Step(Direction direction)
{
    switch (direction) {
        case Direction::Up:
            // Up adds to y, the opposite of widget coordinates, where a positive dy is picked as
            // Down.
            SetPosition(m_x, m_y + m_yStep);
            break;
        case Direction::Down:
            SetPosition(m_x, m_y - m_yStep);
            break;
        case Direction::Left:
            SetPosition(m_x - m_xStep, m_y);
            break;
        case Direction::Right:
            SetPosition(m_x + m_xStep, m_y);
            break;
        case Direction::None:
            // None returns before the emit, so a click on the hub emits neither signal.
            return;
    }
    emit Stepped(direction);
}

void FourWayPad::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        Step(DirectionAt(event->position()));
    }
}

void FourWayPad::keyPressEvent(QKeyEvent* event)
{
    // While arrow keys are off, every key goes to the base class and can reach the parent.
    if (!m_arrowKeys) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Up:
            Step(Direction::Up);
            break;
        case Qt::Key_Down:
            Step(Direction::Down);
            break;
        case Qt::Key_Left:
            Step(Direction::Left);
            break;
        case Qt::Key_Right:
            Step(Direction::Right);
            break;
        // Keys other than the arrows pass on to QWidget instead of being swallowed.
        default:
            QWidget::keyPressEvent(event);
    }
}

void FourWayPad::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The arrow tips stop 2 px short of half the shorter side, so they stay inside the widget.
    const double reach = std::min(width(), height()) / 2.0 - 2;
    const double hub = std::min(width(), height()) / 6.0;
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawEllipse(centre, hub * 0.8, hub * 0.8);
    painter.setBrush(palette().color(QPalette::ButtonText));
    // Each pass rotates one upward arrow about the centre by a further 90° (clockwise on screen),
    // drawing up, right, down and left in turn.
    for (int quarter = 0; quarter < 4; ++quarter) {
        painter.save();
        painter.translate(centre);
        painter.rotate(90.0 * quarter);
        QPainterPath arrow;
        arrow.moveTo(0, -reach);
        // The arrow base sits at 1.2 hub, just outside the clickable hub and the 0.8-hub disc.
        arrow.lineTo(-reach * 0.35, -hub * 1.2);
        arrow.lineTo(reach * 0.35, -hub * 1.2);
        arrow.closeSubpath();
        painter.drawPath(arrow);
        painter.restore();
    }
}

}  // namespace telsoren::widgets

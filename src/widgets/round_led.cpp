/*
 * Paints a lamp as a shaded disc in the colour ShownColor picks from the active flag. SetActive
 * repaints only on a real change; SetActiveColor always repaints.
 */
#include "widgets/round_led.h"

#include <QPainter>
#include <QRadialGradient>

namespace telsoren::widgets {

RoundLed::RoundLed(QWidget* parent) : QWidget(parent) {}

void RoundLed::SetActive(bool active)
{
    if (active != m_active) {
        m_active = active;
        update();
    }
}

void RoundLed::SetActiveColor(const QColor& color)
{
    m_color = color;
    update();
}

QColor RoundLed::ShownColor() const { return m_active ? m_color : m_color.darker(350); }

void RoundLed::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Two pixels less than the smaller side leave room for the 1-pixel outline, and the disc is
    // centred in the widget.
    const int side = qMin(width(), height()) - 2;
    const QRectF disc((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // The highlight centre is shifted up and left by a fifth of the diameter, with radius side /
    // 1.5, so the lighter colour at 0 reads as a shine.
    QRadialGradient shine(disc.center() - QPointF(side / 5.0, side / 5.0), side / 1.5);
    shine.setColorAt(0, ShownColor().lighter(170));
    shine.setColorAt(1, ShownColor());
    painter.setBrush(shine);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.drawEllipse(disc);
}

}  // namespace telsoren::widgets

/*
 * Keeps a position clamped into the range, plus optional lowest and highest marks. SetPosition
 * widens the marks, and ResetMarks clears them; SetRange also clears them. paintEvent maps values
 * to x through XOf between margins that leave room for the end labels. It then draws the bar, its
 * sections, the ticks with labels, the two marks and the pointer.
 */
#include "widgets/linear_gauge.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace telsoren::widgets {

LinearGauge::LinearGauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void LinearGauge::SetRange(double minimum, double maximum)
{
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    // Clamps the position directly rather than through SetPosition, so the old value does not set
    // marks just before ResetMarks clears them.
    m_position = std::clamp(m_position, m_minimum, m_maximum);
    ResetMarks();
}

void LinearGauge::SetPosition(double position)
{
    const double held = std::clamp(position, m_minimum, m_maximum);
    // Empty marks, or a value beyond them, force a repaint even when the position is unchanged.
    // For example, after ResetMarks the same position must set both marks again.
    const bool marksMove = !m_lowest || held < *m_lowest || held > *m_highest;
    if (held == m_position && !marksMove) {
        return;
    }
    m_position = held;
    // The first position after a reset sets both marks to itself.
    m_lowest = m_lowest ? std::min(*m_lowest, held) : held;
    m_highest = m_highest ? std::max(*m_highest, held) : held;
    update();
}

void LinearGauge::ResetMarks()
{
    m_lowest.reset();
    m_highest.reset();
    update();
}

void LinearGauge::SetSections(std::vector<Section> sections)
{
    m_sections = std::move(sections);
    update();
}

void LinearGauge::SetMajorTicks(int count)
{
    // At least two ticks are needed, because the tick loop divides by the count minus one.
    m_majorTicks = std::max(2, count);
    update();
}

void LinearGauge::SetColors(const QColor& background, const QColor& tickFont)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Base, background);
    colors.setColor(QPalette::Text, tickFont);
    setPalette(colors);
}

double LinearGauge::XOf(double value, double left, double right) const
{
    const double span = m_maximum - m_minimum;
    // With a zero span, every value maps to the left edge.
    return span > 0 ? left + (value - m_minimum) / span * (right - left) : left;
}

void LinearGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BackgroundColor());
    painter.setRenderHint(QPainter::Antialiasing);

    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
    painter.setFont(small);
    const QFontMetrics metrics(small);
    // The left margin allows for half the width of "0", and the right margin for half the width of
    // the maximum's label, so the end labels are not cut off.
    const double left = 2 + metrics.horizontalAdvance(QStringLiteral("0")) / 2.0 + 2;
    const double right = width() - 2 - metrics.horizontalAdvance(QString::number(m_maximum)) / 2.0 - 2;
    const double barTop = 9;
    const double barHeight = std::max(6.0, height() * 0.22);

    painter.fillRect(QRectF(left, barTop, right - left, barHeight), QColor(200, 200, 200));
    for (const Section& section : m_sections) {
        // Sections are clamped into the range, so a section reaching past either end is drawn only
        // up to the bar's end.
        const double from = XOf(std::clamp(section.from, m_minimum, m_maximum), left, right);
        const double to = XOf(std::clamp(section.to, m_minimum, m_maximum), left, right);
        painter.fillRect(QRectF(from, barTop, to - from, barHeight), section.color);
    }
    painter.setPen(QColor(90, 90, 90));
    painter.drawRect(QRectF(left, barTop, right - left, barHeight));

    const double tickTop = barTop + barHeight;
    painter.setPen(FontColor());
    for (int i = 0; i < m_majorTicks; ++i) {
        // With range 0..100 and 6 ticks, the values are 0, 20, 40, 60, 80 and 100. Labels are
        // rounded to whole numbers.
        const double value = m_minimum + (m_maximum - m_minimum) * i / (m_majorTicks - 1);
        const double x = XOf(value, left, right);
        painter.drawLine(QPointF(x, tickTop), QPointF(x, tickTop + 4));
        const QString label = QString::number(value, 'f', 0);
        const double w = metrics.horizontalAdvance(label);
        painter.drawText(QPointF(x - w / 2, tickTop + 5 + metrics.ascent()), label);
    }

    auto triangle = [&painter](double x, double tipY, double size, const QColor& color) {
        QPainterPath path;
        path.moveTo(x, tipY);
        path.lineTo(x - size, tipY - size * 1.3);
        path.lineTo(x + size, tipY - size * 1.3);
        path.closeSubpath();
        painter.fillPath(path, color);
        painter.setPen(QColor(40, 40, 40));
        painter.drawPath(path);
    };
    if (m_lowest) {
        // The low mark is blue and the high mark red. Both tips point down onto the bar's top
        // edge.
        triangle(XOf(*m_lowest, left, right), barTop, 3, QColor(0, 120, 255));
    }
    if (m_highest) {
        triangle(XOf(*m_highest, left, right), barTop, 3, QColor(255, 60, 60));
    }
    const double x = XOf(m_position, left, right);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPointF(x, barTop - 2), QPointF(x, barTop + barHeight + 2));
    // The pointer's triangle is larger, and its tip sits at the bar's middle.
    triangle(x, barTop + barHeight * 0.5, 5, QColor(30, 30, 30));
}

}  // namespace telsoren::widgets

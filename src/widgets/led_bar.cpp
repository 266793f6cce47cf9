/*
 * Paints a segmented meter for a position that is clamped into the range. The setters store the
 * range, position, segment count, colours and sections and ask for a repaint. paintEvent splits
 * the long side into SegmentCount slots, lights the first LitSegments slots from the minimum end,
 * colours each slot through SegmentColor and darkens the unlit ones. A vertical bar fills from the
 * bottom.
 */
#include "widgets/led_bar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace telsoren::widgets {

LedBar::LedBar(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), m_orientation(orientation)
{
    // paintEvent fills the whole rect, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LedBar::SetRange(double minimum, double maximum)
{
    // Bounds given in either order are accepted.
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    // Re-clamps the old position into the new range. A repaint is asked for in any case, because
    // segment colours depend on the range.
    SetPosition(m_position);
    update();
}

void LedBar::SetPosition(double position)
{
    const double held = std::clamp(position, m_minimum, m_maximum);
    if (held == m_position) {
        return;
    }
    const int litBefore = LitSegments();
    m_position = held;
    // A repaint happens only when the lit count changes, so a move inside one segment costs no
    // paint.
    if (LitSegments() != litBefore) {
        update();
    }
}

void LedBar::SetSegmentCount(int count)
{
    m_segments = std::max(1, count);
    update();
}

int LedBar::LitSegments() const
{
    const double span = m_maximum - m_minimum;
    // A zero span lights nothing and keeps the division below from dividing by zero.
    if (span <= 0) {
        return 0;
    }
    // Rounds to the nearest segment. With range 0..100 and 20 segments, position 52 gives 10.4, so
    // 10 segments are lit, while 53 gives 10.6, so 11 are lit.
    return static_cast<int>(std::lround((m_position - m_minimum) / span * m_segments));
}

void LedBar::SetBarColor(const QColor& color)
{
    m_barColor = color;
    update();
}

void LedBar::SetSections(std::vector<Section> sections)
{
    m_sections = std::move(sections);
    update();
}

QColor LedBar::SegmentColor(int index) const
{
    // With range 0..100 and 20 segments, index 3 has the middle value 17.5.
    const double middle = m_minimum + (index + 0.5) * (m_maximum - m_minimum) / m_segments;
    for (const Section& section : m_sections) {
        // Sections are half-open and are tried in list order, so where sections overlap the first
        // match wins.
        if (middle >= section.from && middle < section.to) {
            return section.color;
        }
    }
    return m_barColor;
}

void LedBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    const bool horizontal = m_orientation == Qt::Horizontal;
    // The length leaves a 1 px border at each end.
    const double length = (horizontal ? width() : height()) - 2;
    const double step = length / m_segments;
    const int lit = LitSegments();
    const int thickness = (horizontal ? height() : width()) - 2;
    for (int i = 0; i < m_segments; ++i) {
        const int start = 1 + static_cast<int>(std::floor(i * step));
        // Trimming one pixel from the end leaves a dark gap between segments. With a length of 98
        // and 20 segments the step is 4.9, so segment 0 covers pixels 1 to 3 and segment 1 starts
        // at 5.
        const int end = 1 + static_cast<int>(std::floor((i + 1) * step)) - 1;
        // Keeps each segment at least 1 px wide when the step is under 2 px.
        const int size = std::max(1, end - start);
        QColor color = SegmentColor(i);
        if (i >= lit) {
            color = color.darker(400);
        }
        const QRect segment =
            horizontal ? QRect(start, 1, size, thickness) : QRect(1, height() - 1 - start - size, thickness, size);
        painter.fillRect(segment, color);
    }
}

}  // namespace telsoren::widgets

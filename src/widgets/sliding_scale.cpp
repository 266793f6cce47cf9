/*
 * Draws a vertical tape of ticks for the values around m_position, with labelled major ticks and a
 * fixed red pointer at mid-height. Labels go through a QuickText in a font one point smaller than
 * the widget's, and changeEvent keeps it following font changes. Each setter checks its input and
 * schedules a repaint.
 */
#include "widgets/sliding_scale.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace telsoren::widgets {

namespace {

QFont LabelFont(QFont font)
{
    // One point smaller, but never below 6 points.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1));
    return font;
}

}  // namespace

SlidingScale::SlidingScale(QWidget* parent) : QWidget(parent), m_labelText(LabelFont(font()))
{
    // paintEvent fills the whole rectangle itself, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SlidingScale::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_labelText.SetFont(LabelFont(font()));
        update();
    }
}

void SlidingScale::SetPosition(double position)
{
    // NaN and infinities are ignored, since they would spread through every tick position. An
    // unchanged value skips the repaint.
    if (position != m_position && std::isfinite(position)) {
        m_position = position;
        update();
    }
}

void SlidingScale::SetSpan(double span)
{
    // A zero or negative span is ignored, which keeps pixelsPerUnit finite and positive.
    if (span > 0) {
        m_span = span;
        update();
    }
}

void SlidingScale::SetMajorTicks(int count)
{
    // At least one major tick, so MajorStep never divides by zero.
    m_majorTicks = std::max(1, count);
    update();
}

void SlidingScale::SetMinorTicks(int count)
{
    m_minorTicks = std::max(0, count);
    update();
}

void SlidingScale::SetLabelPrecision(int decimals)
{
    m_labelPrecision = std::max(0, decimals);
    update();
}

void SlidingScale::SetColors(const QColor& background, const QColor& font)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Base, background);
    colors.setColor(QPalette::Text, font);
    setPalette(colors);
}

void SlidingScale::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BackgroundColor());
    const double top = 6;
    const double bottom = height() - 6;
    const double middle = (top + bottom) / 2;
    // With a height of 106, top 6 and bottom 100, a span of 10 gives 9.4 pixels per unit.
    const double pixelsPerUnit = (bottom - top) / m_span;
    const double axisX = width() - 14;

    painter.setPen(QColor(120, 120, 120));
    painter.drawLine(QPointF(axisX, top), QPointF(axisX, bottom));

    const QFont& small = m_labelText.Font();
    painter.setFont(small);
    const QFontMetrics metrics(small);

    const double step = MajorStep();
    const double minorStep = step / (m_minorTicks + 1);
    const double low = m_position - m_span / 2;
    const double high = m_position + m_span / 2;
    // Ticks are the integer multiples of minorStep. With span 10, 5 major ticks and 4 minor ticks,
    // step is 2 and minorStep 0.4; at position 3, low is -2 and high is 8, so i runs from -5 to
    // 20.
    const long long first = static_cast<long long>(std::floor(low / minorStep));
    const long long last = static_cast<long long>(std::ceil(high / minorStep));
    // The clip stops ticks and labels one pixel past the 6-pixel margins.
    painter.setClipRect(QRectF(0, top - 1, width(), bottom - top + 2));
    // The 2000 cap bounds the loop when a large minor count makes the ticks dense.
    for (long long i = first; i <= last && i - first < 2000; ++i) {
        const double value = i * minorStep;
        // Larger values are drawn higher, and the value equal to position lands on the middle.
        const double y = middle - (value - m_position) * pixelsPerUnit;
        // Every (m_minorTicks + 1)-th index is major; i = -5 gives -5 % 5 == 0, so -2.0 is
        // labelled.
        const bool major = i % (m_minorTicks + 1) == 0;
        painter.setPen(FontColor());
        painter.drawLine(QPointF(axisX - (major ? 9 : 4), y), QPointF(axisX, y));
        if (major) {
            const QString label = QString::number(value, 'f', m_labelPrecision);
            // The width is rounded so each label ends on a whole pixel 11 pixels left of the axis.
            // Adding half the ascent to the baseline centres the digits on their tick.
            const double w = std::round(m_labelText.Width(label));
            m_labelText.DrawAt(painter, QPointF(axisX - 11 - w, y + metrics.ascent() / 2.0 - 1), label);
        }
    }
    painter.setClipping(false);

    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pointer;
    // The pointer is a 12-pixel-high triangle from the axis to the right edge, with a red line
    // across the scale at the middle.
    pointer.moveTo(axisX + 1, middle);
    pointer.lineTo(width() - 1, middle - 6);
    pointer.lineTo(width() - 1, middle + 6);
    pointer.closeSubpath();
    painter.fillPath(pointer, QColor(230, 40, 40));
    painter.setPen(QPen(QColor(230, 40, 40), 1));
    painter.drawLine(QPointF(2, middle), QPointF(axisX, middle));
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace telsoren::widgets

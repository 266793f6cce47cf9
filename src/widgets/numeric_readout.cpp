/*
 * Shows a number as cached text, which Reformat rebuilds from the value, precision and unit after
 * each change. SetValue repaints only when the text changes. paintEvent draws a sunken frame and
 * hands the text to QuickText, whose font must follow the widget's font.
 */
#include "widgets/numeric_readout.h"

#include <QEvent>
#include <QPainter>

namespace telsoren::widgets {

NumericReadout::NumericReadout(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // QuickText needs the font before the first paint, and changeEvent keeps it in step
    // afterwards.
    m_quickText.SetFont(font());
    Reformat();
}

void NumericReadout::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_quickText.SetFont(font());
        update();
    }
}

void NumericReadout::SetValue(double value)
{
    m_value = value;
    const QString old = m_text;
    Reformat();
    // With precision 2, a change from 1.234 to 1.236 still shows "1.23", so no repaint happens.
    if (m_text != old) {
        update();
    }
}

void NumericReadout::SetPrecision(int decimals)
{
    m_precision = qMax(0, decimals);
    Reformat();
    update();
}

void NumericReadout::SetUnit(const QString& unit)
{
    m_unit = unit;
    Reformat();
    update();
}

void NumericReadout::SetColors(const QColor& background, const QColor& font)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Base, background);
    colors.setColor(QPalette::Text, font);
    setPalette(colors);
}

void NumericReadout::Reformat()
{
    m_text = QString::number(m_value, 'f', m_precision);
    if (!m_unit.isEmpty()) {
        m_text += QLatin1Char(' ') + m_unit;
    }
}

QSize NumericReadout::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text) + 8, fontMetrics().height() + 6};
}

void NumericReadout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect box = rect();
    painter.fillRect(box, BackgroundColor());
    // Mid on the top and left edges with Light on the bottom and right gives the sunken look.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
    painter.setPen(FontColor());
    // The text is inset 3 px on the left and 4 px on the right so it stays clear of the frame.
    m_quickText.Draw(painter, box.adjusted(3, 0, -4, 0), Qt::AlignRight, m_text);
}

}  // namespace telsoren::widgets

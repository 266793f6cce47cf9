#include "widgets/steady_scroll_bar.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace telsoren::widgets {

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

SteadyScrollBar::Look SteadyScrollBar::CurrentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The arrows are drawn dimmed at either end of the range.
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() <= minimum(), value() >= maximum()};
}

void SteadyScrollBar::sliderChange(SliderChange /*change*/)
{
    // Owners set the range and then the value: judged in between, a bar that stays at the end would seem
    // to move. The look is compared once the event loop is back.
    if (m_checkPending) {
        return;
    }
    m_checkPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkPending = false;
            if (CurrentLook() != m_shown) {
                update();
            }
        },
        Qt::QueuedConnection);
}

void SteadyScrollBar::paintEvent(QPaintEvent* event)
{
    ++m_paints;
    m_shown = CurrentLook();
    // The hovered or pressed look comes from the stock paint's own state.
    if (underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        QScrollBar::paintEvent(event);
        return;
    }
    // The same drawing under a clip of the painter's own: with only the widget's clip, the style's
    // translucent edge lines go through span blending, which Qt hands to its thread pool for a long bar
    // (a dozen pool tasks per paint); under a rectangle clip they are set pixel by pixel, to the same values.
    QPainter painter(this);
    painter.setClipRect(event->rect());
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
}

}  // namespace telsoren::widgets

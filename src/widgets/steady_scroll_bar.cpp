#include "widgets/steady_scroll_bar.h"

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
    QScrollBar::paintEvent(event);
}

}  // namespace telsoren::widgets

#pragma once

#include <QRect>
#include <QScrollBar>

namespace telsoren::widgets {

// A scroll bar that repaints only when what it shows changed. A bar that follows growing data gets a
// new range with every few points, yet its slider moves by a pixel only now and then; the style's
// painting of a long bar costs more than the chart or text beside it, so it is also kept on this thread.
class SteadyScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Paint events so far; tests count them.
    int Paints() const { return m_paints; }

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;

    Look m_shown;
    bool m_checkPending = false;
    int m_paints = 0;
};

}  // namespace telsoren::widgets

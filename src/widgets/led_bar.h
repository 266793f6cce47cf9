#pragma once

#include <QColor>
#include <QWidget>
#include <vector>

namespace telsoren::widgets {

// A bar of LED segments between a minimum and a maximum. Segments up to the position are lit; each
// segment takes the colour of the section that holds its middle value, or the bar colour outside all
// sections. The position is held inside the range.
class LedBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double position READ Position WRITE SetPosition)

public:
    struct Section {
        double from;
        double to;
        QColor color;
    };

    explicit LedBar(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    void SetRange(double minimum, double maximum);
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    void SetPosition(double position);
    double Position() const { return m_position; }
    void SetSegmentCount(int count);
    int SegmentCount() const { return m_segments; }
    int LitSegments() const;
    void SetBarColor(const QColor& color);
    void SetSections(std::vector<Section> sections);
    // Colour of the segment at index 0 (the minimum end) to SegmentCount() - 1.
    QColor SegmentColor(int index) const;
    Qt::Orientation Orientation() const { return m_orientation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_position = 0;
    int m_segments = 20;
    QColor m_barColor{0, 255, 0};
    std::vector<Section> m_sections;
};

}  // namespace telsoren::widgets

#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

namespace telsoren::widgets {

// A horizontal scale with coloured sections, a pointer at the position and two marks at the lowest and
// highest positions shown since the last ResetMarks. The position is held inside the range.
class LinearGauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double position READ Position WRITE SetPosition)

public:
    struct Section {
        double from;
        double to;
        QColor color;
    };

    explicit LinearGauge(QWidget* parent = nullptr);

    void SetRange(double minimum, double maximum);
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    void SetPosition(double position);
    double Position() const { return m_position; }
    std::optional<double> LowestMark() const { return m_lowest; }
    std::optional<double> HighestMark() const { return m_highest; }
    void ResetMarks();
    void SetSections(std::vector<Section> sections);
    const std::vector<Section>& Sections() const { return m_sections; }
    void SetMajorTicks(int count);
    void SetColors(const QColor& background, const QColor& tickFont);
    // Background and labels are the palette's Base and Text colours.
    QColor BackgroundColor() const { return palette().color(QPalette::Base); }
    QColor FontColor() const { return palette().color(QPalette::Text); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double XOf(double value, double left, double right) const;

    double m_minimum = 0;
    double m_maximum = 100;
    double m_position = 0;
    std::optional<double> m_lowest;
    std::optional<double> m_highest;
    std::vector<Section> m_sections;
    int m_majorTicks = 6;
};

}  // namespace telsoren::widgets

#pragma once

#include <QColor>
#include <QWidget>

#include "widgets/quick_text.h"

namespace telsoren::widgets {

// A vertical tape that slides under a fixed pointer in its middle: the scale shows Span() units around
// the position, with MajorTicks() labelled ticks per span and MinorTicks() ticks between two labels.
class SlidingScale : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double position READ Position WRITE SetPosition)

public:
    explicit SlidingScale(QWidget* parent = nullptr);

    void SetPosition(double position);
    double Position() const { return m_position; }
    void SetSpan(double span);
    double Span() const { return m_span; }
    void SetMajorTicks(int count);
    int MajorTicks() const { return m_majorTicks; }
    void SetMinorTicks(int count);
    int MinorTicks() const { return m_minorTicks; }
    void SetLabelPrecision(int decimals);
    int LabelPrecision() const { return m_labelPrecision; }
    // Distance between two labelled ticks.
    double MajorStep() const { return m_span / m_majorTicks; }
    void SetColors(const QColor& background, const QColor& font);
    // Background and labels are the palette's Base and Text colours.
    QColor BackgroundColor() const { return palette().color(QPalette::Base); }
    QColor FontColor() const { return palette().color(QPalette::Text); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double m_position = 0;
    double m_span = 10;
    int m_majorTicks = 5;
    int m_minorTicks = 4;
    int m_labelPrecision = 0;
    // The labels change with every position: drawn from glyphs looked up once.
    QuickText m_labelText;
};

}  // namespace telsoren::widgets

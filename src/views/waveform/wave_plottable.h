#pragma once

#include <qcustomplot.h>

#include <vector>

#include "views/waveform/wave_series.h"

namespace telsoren::views {

// Draws one channel straight from its WaveSeries: only the points of the visible x range, decimated per
// pixel column, so a redraw costs about the axis width in pixels whatever the recording's length.
class WavePlottable : public QCPAbstractPlottable {
    Q_OBJECT
public:
    WavePlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, const WaveSeries& series);

    void SetDrawAllPoints(bool on) { m_drawAll = on; }
    bool DrawAllPoints() const { return m_drawAll; }
    // Value labels at the points, each on a 30-pixel leader line.
    void SetShowMarks(bool on) { m_showMarks = on; }
    bool ShowMarks() const { return m_showMarks; }

    double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    void DrawMarks(QCPPainter* painter) const;
    // Draws the lines into the chart's image itself where that gives the same pixels; false when the
    // painter must (wide, dashed or translucent pens, another device, a transform).
    bool DrawThinLines(QCPPainter* painter, const QPen& pen) const;

    const WaveSeries& m_series;
    bool m_drawAll = false;
    bool m_showMarks = false;
    std::vector<DecimatedPoint> m_points;
    std::vector<QPolygonF> m_lines;  // pixel polylines of the last draw, for hit tests and labels
};

// Legend entry with a check box (ticked while the channel is shown) and the title in the channel's colour.
class WaveLegendItem : public QCPPlottableLegendItem {
    Q_OBJECT
public:
    WaveLegendItem(QCPLegend* legend, WavePlottable* plottable);

    // The check box's square inside the entry, for hit tests.
    QRect CheckBoxRect() const;
    QSize minimumOuterSizeHint() const override;

protected:
    void draw(QCPPainter* painter) override;

private:
    struct Looks {
        QString name;
        QColor colour;
        bool ticked = false;
        QSize size;
        QFont font;
        QColor ground;
        double ratio = 1;
        bool operator==(const Looks&) const = default;
    };

    QRect CheckBoxIn(const QRect& entry) const;
    void DrawEntry(QCPPainter& painter, const QRect& entry) const;

    // Check box and title without margins. The layout asks on every draw, and measuring the title each
    // time costs more than drawing it, so it is measured again only when the title or the font changes.
    QSize ContentSize() const;

    mutable QString m_measuredName;
    mutable QFont m_measuredFont;
    mutable QSize m_measuredSize;
    QPixmap m_picture;
    Looks m_pictured;
};

// The waveform chart: a QCustomPlot drawn into one opaque buffer on its ground colour, so a draw clears
// the buffer once and copies it to the screen as it is, where the stock buffers are cleared to transparent
// and blended over the widget's background on every draw. All layers must stay logical (one buffer).
class WaveChart : public QCustomPlot {
public:
    explicit WaveChart(QWidget* parent);

    void SetGround(const QColor& ground);
    QColor Ground() const;

private:
    class GroundBuffer;
    QSharedPointer<GroundBuffer> m_buffer;
};

}  // namespace telsoren::views

#pragma once

#include <qcustomplot.h>

#include <optional>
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

// The dotted grid of the chart's two axes, in place of their stock grids (which it hides), with their pens.
// Qt strokes a dotted line dot by dot, each through its span blending; on the chart's own image the dots
// are set directly where that gives the same pixels. Neither zero lines nor sub grids are drawn.
class WaveGrid : public QCPLayerable {
    Q_OBJECT
public:
    explicit WaveGrid(QCustomPlot* plot);

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    // Sets the dots of the lines on the painter's image; false when the painter must draw them.
    bool DrawDots(QCPPainter* painter, const QPen& pen, const QVector<QLine>& lines) const;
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
//
// While the chart follows live data mostly the axes move: a draw that leaves the layout and the legend as
// the last one had them clears, draws and copies to the screen only the part above the legend (only the
// plot and the x axis strip below it while the y axis stays), and the rest of the buffer keeps its pixels.
class WaveChart : public QCustomPlot {
public:
    explicit WaveChart(QWidget* parent);

    void SetGround(const QColor& ground);
    QColor Ground() const;

    // The part of the chart the last draw cleared and drew again; the whole viewport after a full draw.
    QRegion LastDrawnRegion() const { return m_drawn; }
    // The plot's axis rectangle; QCustomPlot::axisRect() walks the whole layout to find it.
    QCPAxisRect* PlotRect() const { return m_plotRect; }

protected:
    void updateLayout() override;
    void paintEvent(QPaintEvent* event) override;

private:
    class GroundBuffer;

    // Everything that paints outside the plot and the x axis strip, and what the layout depends on.
    struct Kept {
        QSize viewport;
        double ratio = 1;
        QColor ground;
        QRect plot;
        QRect axisOuter;
        QRect legend;
        bool legendShown = false;
        QBrush legendBrush;
        QPen legendBorder;
        QFont legendFont;
        struct Entry {
            QRect rect;
            QString name;
            QColor colour;
            bool shown = false;
            QFont font;
            bool operator==(const Entry&) const = default;
        };
        QVector<Entry> entries;
        // The y axis, which may change with the layout left as it was.
        struct Vertical {
            bool shown = false;
            double lower = 0;
            double upper = 0;
            const void* ticker = nullptr;
            bool operator==(const Vertical&) const = default;
        } vertical;
        QString yLabel;
        QFont yLabelFont;
        QFont yTickFont;
        QColor yLabelColour;
        QColor yTickColour;
        QPen yBase;
        QPen yTick;
        QPen ySubTick;
        int elements = 0;
        int legendWrap = 0;
        QString xLabel;
        QFont xLabelFont;
        QFont xTickFont;
        bool selecting = false;
        bool operator==(const Kept&) const = default;
    };
    Kept Current() const;
    // What a draw clears and paints again when the last one had the looks of `last`.
    QRegion Changing(const Kept& last, const Kept& now) const;
    void Flush();

    QSharedPointer<GroundBuffer> m_buffer;
    QCPAxisRect* m_plotRect = nullptr;
    std::optional<Kept> m_kept;
    QRegion m_drawn;
    bool m_replotting = false;
    bool m_heldUpdates = false;
};

}  // namespace telsoren::views

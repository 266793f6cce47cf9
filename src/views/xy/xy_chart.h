#pragma once

#include <qcustomplot.h>

#include <QImage>

namespace telsoren::views {

// The X-Y plot's chart: a QCustomPlot whose background (a brush over the whole chart, SetGround), grid and
// the axes outside the axis rect are one opaque picture, composed at a full replot. A repaint copies that
// picture, draws the plottables ("main" layer) straight onto the widget and blends over them the axes' few
// parts inside the axis rect, as a full replot layers them. A new trail alone repaints only where the old
// and the new data can be. The stock chart would clear its buffers to transparent and blend them all over
// the background on every draw.
class XyChart : public QCustomPlot {
public:
    explicit XyChart(QWidget* parent);

    // The chart's background (in place of setBackground, which would be painted on every draw).
    void SetGround(const QBrush& brush);
    // Shows the plottables' new data alone; the ranges and the layout must be as at the last full replot.
    void ReplotData();
    // Full replots and data-only replots so far.
    int FullReplots() const { return m_fullReplots; }
    int DataReplots() const { return m_dataReplots; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Buffer;
    QRect DataRect() const;
    // Where the plottables can draw, from their data's ranges.
    QRect DataBox() const;
    void ComposeStill();

    QCPLayer* m_dataLayer;
    QCPAxisRect* m_axisRect;
    QSharedPointer<Buffer> m_under;  ///< background and grid: opaque, the still picture once composed
    QSharedPointer<Buffer> m_data;   ///< holds nothing: the plottables are drawn at each repaint
    QSharedPointer<Buffer> m_over;   ///< axes, legend, overlay
    QRect m_dataBox;                 ///< where the plottables can draw, as the screen shows them
    QRegion m_overInside;            ///< where the layers over the data draw inside the axis rect
    bool m_stillStale = true;
    int m_fullReplots = 0;
    int m_dataReplots = 0;
};

}  // namespace telsoren::views

#pragma once

#include <qcustomplot.h>

#include <QImage>

namespace telsoren::views {

// The X-Y plot's chart: a QCustomPlot whose plottables ("main" layer) have a buffer of their own, so a new
// trail redraws only that buffer. The background (a brush over the whole chart, SetGround), grid and the
// axes outside the axis rect are one opaque picture, composed at a full replot and copied by a repaint;
// only the data and the axes' parts inside the axis rect are blended over it, the axes last as in a full
// replot. The stock buffers would be cleared to transparent and all blended over the background on every
// draw.
class XyChart : public QCustomPlot {
public:
    explicit XyChart(QWidget* parent);

    // The chart's background (in place of setBackground, which would be painted on every draw).
    void SetGround(const QBrush& brush);
    // Redraws the plottables alone; the ranges and the layout must be as at the last full replot.
    void ReplotData();
    // Full replots and data-only replots so far.
    int FullReplots() const { return m_fullReplots; }
    int DataReplots() const { return m_dataReplots; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Buffer;
    QRect DataRect() const;
    // Where the plottables can have drawn, from their data's ranges.
    QRect DataBox() const;
    void DataDrawn();
    void ComposeStill();

    QSharedPointer<Buffer> m_under;  ///< background and grid: opaque, the still picture once composed
    QSharedPointer<Buffer> m_data;
    QSharedPointer<Buffer> m_over;  ///< axes, legend, overlay
    QRect m_dataBox;                ///< where the data buffer holds anything
    QRegion m_overInside;           ///< where the layers over the data draw inside the axis rect
    bool m_stillStale = true;
    int m_fullReplots = 0;
    int m_dataReplots = 0;
};

}  // namespace telsoren::views

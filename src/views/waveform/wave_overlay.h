#pragma once

#include <qcustomplot.h>

#include <array>
#include <optional>

#include "views/waveform/wave_markers.h"

namespace telsoren::views {

// The markers and the two cursors over the curves: thin vertical lines at their sample index with a
// short label, drawn with the chart (only those in view), on the chart's top layer.
class WaveOverlay : public QCPLayerable {
    Q_OBJECT
public:
    WaveOverlay(QCustomPlot* plot, const WaveMarkers& markers);

    void SetCursors(std::optional<int32_t> a, std::optional<int32_t> b)
    {
        m_a = a;
        m_b = b;
    }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

private:
    void DrawCursor(QCPPainter* painter, int32_t x, const QString& name, const QColor& colour) const;

    // Label widths by marker kind (-1 until measured) in m_labelFont: the chart draws up to 50 times a
    // second, and measuring a label shapes it anew each time.
    int LabelWidth(WaveMarkerKind kind, const QFontMetrics& metrics, const QString& label);

    const WaveMarkers& m_markers;
    std::array<int, 256> m_labelWidths{};
    QFont m_labelFont;
    std::optional<int32_t> m_a;
    std::optional<int32_t> m_b;
};

}  // namespace telsoren::views

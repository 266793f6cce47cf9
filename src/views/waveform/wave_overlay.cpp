/*
 * Draws the chart's markers as dotted vertical lines with kind labels, and the A and B cursors as
 * dashed lines named at the bottom, on a layer of its own over the plot. draw asks WaveMarkers::In
 * only for the markers in the x range. It caches label widths per kind until the painter's font
 * changes, and staggers labels over rows so that markers close together don't overlap.
 */
#include "views/waveform/wave_overlay.h"

#include <vector>

namespace telsoren::views {

namespace {

// Labels drop at most this many rows; past that the last row is reused and may overlap.
constexpr int kLabelRows = 4;
// Pixels kept clear after a label before the next label may share its row.
constexpr int kLabelGap = 4;

// Kinds without a colour of their own share grey.
QColor MarkerColour(WaveMarkerKind kind)
{
    switch (kind) {
        case WaveMarkerKind::PidWrite:
            return QColor(255, 200, 0);
        case WaveMarkerKind::Calibration:
            return QColor(0, 200, 255);
        case WaveMarkerKind::Armed:
            return QColor(255, 80, 80);
        case WaveMarkerKind::Disarmed:
            return QColor(80, 220, 80);
        case WaveMarkerKind::BadSums:
            return QColor(255, 0, 255);
        case WaveMarkerKind::User:
            return QColor(255, 255, 255);
        default:
            return QColor(170, 170, 170);
    }
}

}  // namespace

WaveOverlay::WaveOverlay(QCustomPlot* plot, const WaveMarkers& markers)
    : QCPLayerable(plot, QStringLiteral("overlay")), m_markers(markers)
{
    // -1 marks every kind as not yet measured; the 256 slots cover any uint8_t kind value.
    m_labelWidths.fill(-1);
}

int WaveOverlay::LabelWidth(WaveMarkerKind kind, const QFontMetrics& metrics, const QString& label)
{
    // A reference into the cache, so the first measurement is stored for later draws.
    int& width = m_labelWidths[static_cast<size_t>(kind)];
    if (width < 0) {
        width = metrics.horizontalAdvance(label);
    }
    return width;
}

// Antialiasing stays off so that one-pixel lines stay crisp.
void WaveOverlay::applyDefaultAntialiasingHint(QCPPainter* painter) const { painter->setAntialiasing(false); }

// Clips to the axis rectangle so that lines and labels do not spill over the axes.
QRect WaveOverlay::clipRect() const { return mParentPlot->xAxis->axisRect()->rect(); }

void WaveOverlay::draw(QCPPainter* painter)
{
    QCPAxis* key = mParentPlot->xAxis;
    const QRect area = mParentPlot->xAxis->axisRect()->rect();
    const std::span<const WaveMarker> shown = m_markers.In(key->range().lower, key->range().upper);
    if (!shown.empty()) {
        // A different font makes every cached width stale.
        if (painter->font() != m_labelFont) {
            m_labelFont = painter->font();
            m_labelWidths.fill(-1);
        }
        const QFontMetrics metrics(m_labelFont);
        const int rowHeight = metrics.height();
        // Labels that would overlap the one before go a row lower, so markers close together stay readable.
        std::array<int, kLabelRows> rowEnd;
        // rowEnd holds the pixel where each row's last label ends; INT_MIN leaves every row free.
        rowEnd.fill(INT_MIN);
        for (const WaveMarker& m : shown) {
            const int px = static_cast<int>(std::lround(key->coordToPixel(m.x)));
            const QColor colour = MarkerColour(m.kind);
            painter->setPen(QPen(colour, 1, Qt::DotLine));
            painter->drawLine(QLine(px, area.top(), px, area.bottom()));
            const QString label = QString::fromUtf8(WaveMarkerLabel(m.kind).data(),
                                                    static_cast<qsizetype>(WaveMarkerLabel(m.kind).size()));
            const int width = LabelWidth(m.kind, metrics, label);
            size_t row = 0;
            // Takes the first row whose last label ends at or before px. For example, a label at
            // px 100 with width 30 sets row 0's end to 136; a marker at 120 then goes to row 1,
            // and one at 140 goes back to row 0.
            while (row + 1 < rowEnd.size() && rowEnd[row] > px) {
                ++row;
            }
            rowEnd[row] = px + 2 + width + kLabelGap;
            painter->setPen(colour);
            painter->drawText(QPoint(px + 2, area.top() + metrics.ascent() + static_cast<int>(row) * rowHeight), label);
        }
    }
    if (m_a) {
        DrawCursor(painter, *m_a, QStringLiteral("A"), QColor(0, 255, 255));
    }
    if (m_b) {
        DrawCursor(painter, *m_b, QStringLiteral("B"), QColor(255, 128, 255));
    }
}

void WaveOverlay::DrawCursor(QCPPainter* painter, int32_t x, const QString& name, const QColor& colour) const
{
    QCPAxis* key = mParentPlot->xAxis;
    // A cursor outside the x range is not drawn at all.
    if (x < key->range().lower || x > key->range().upper) {
        return;
    }
    const QRect area = mParentPlot->xAxis->axisRect()->rect();
    const int px = static_cast<int>(std::lround(key->coordToPixel(x)));
    painter->setPen(QPen(colour, 1, Qt::DashLine));
    painter->drawLine(QLine(px, area.top(), px, area.bottom()));
    painter->setPen(colour);
    // Cursor names sit at the bottom, clear of the marker labels along the top.
    painter->drawText(QPoint(px + 2, area.bottom() - 2), name);
}

}  // namespace telsoren::views

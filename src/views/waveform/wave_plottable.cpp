#include "views/waveform/wave_plottable.h"

#include <cmath>
#include <limits>

namespace telsoren::views {

namespace {

constexpr double kLeaderLength = 30;

double DistanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    double t = lengthSquared > 0 ? QPointF::dotProduct(p - a, ab) / lengthSquared : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

}  // namespace

WavePlottable::WavePlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, const WaveSeries& series)
    : QCPAbstractPlottable(keyAxis, valueAxis), m_series(series)
{
    setAntialiased(false);
    setSelectable(QCP::stNone);
}

void WavePlottable::draw(QCPPainter* painter)
{
    m_lines.clear();
    QCPAxis* key = mKeyAxis.data();
    QCPAxis* value = mValueAxis.data();
    if (key == nullptr || value == nullptr || m_series.Empty()) {
        return;
    }
    const int columns = std::max(1, key->axisRect()->width());
    m_series.Decimate(key->range().lower, key->range().upper, columns, m_drawAll, m_points);

    // A value that is not finite breaks the line instead of throwing it off the chart.
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(m_points.size()));
    for (const DecimatedPoint& p : m_points) {
        if (!std::isfinite(p.y)) {
            if (!line.isEmpty()) {
                m_lines.push_back(std::move(line));
                line = QPolygonF();
            }
            continue;
        }
        line.append(QPointF(key->coordToPixel(p.x), value->coordToPixel(p.y)));
    }
    if (!line.isEmpty()) {
        m_lines.push_back(std::move(line));
    }
    applyDefaultAntialiasingHint(painter);
    // A one-pixel line as a cosmetic pen takes the raster engine's fast line path.
    QPen pen = mPen;
    if (pen.widthF() <= 1) {
        pen.setWidth(0);
    }
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    for (const QPolygonF& l : m_lines) {
        if (l.size() == 1) {
            painter->drawPoint(l.front());
        } else {
            painter->drawPolyline(l);
        }
    }
    if (m_showMarks) {
        DrawMarks(painter);
    }
}

void WavePlottable::DrawMarks(QCPPainter* painter) const
{
    // Labels go up a 30-pixel leader line; one that would overlap the label before it is left out,
    // so dense stretches stay readable.
    const QFontMetrics metrics(painter->font());
    const QRectF area = mKeyAxis->axisRect()->rect();
    QRectF previous;
    size_t index = 0;
    for (const QPolygonF& l : m_lines) {
        for (const QPointF& at : l) {
            while (index < m_points.size() && !std::isfinite(m_points[index].y)) {
                ++index;
            }
            const float y = index < m_points.size() ? m_points[index].y : 0.0f;
            ++index;
            if (!area.contains(at)) {
                continue;
            }
            const QString text = QString::number(y, 'g', 6);
            const double up = at.y() - kLeaderLength > area.top() + metrics.height() ? -1 : 1;
            const QPointF end(at.x(), at.y() + up * kLeaderLength);
            QRectF box(0, 0, metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
            box.moveCenter(QPointF(end.x(), end.y() + up * box.height() / 2));
            if (previous.isValid() && box.intersects(previous)) {
                continue;
            }
            previous = box;
            painter->setPen(mPen);
            painter->drawLine(at, end);
            painter->setBrush(QColor(255, 255, 225));
            painter->setPen(QColor(80, 80, 80));
            painter->drawRect(box);
            painter->setPen(Qt::black);
            painter->drawText(box, Qt::AlignCenter, text);
        }
    }
    painter->setBrush(Qt::NoBrush);
}

void WavePlottable::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

double WavePlottable::selectTest(const QPointF& pos, bool onlySelectable, QVariant*) const
{
    if ((onlySelectable && mSelectable == QCP::stNone) || !realVisibility()) {
        return -1;
    }
    double best = std::numeric_limits<double>::max();
    for (const QPolygonF& l : m_lines) {
        if (l.size() == 1) {
            best = std::min(best, std::hypot(pos.x() - l.front().x(), pos.y() - l.front().y()));
        }
        for (qsizetype i = 1; i < l.size(); ++i) {
            best = std::min(best, DistanceToSegment(pos, l[i - 1], l[i]));
        }
    }
    return best == std::numeric_limits<double>::max() ? -1 : best;
}

QCPRange WavePlottable::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    foundRange = !m_series.Empty();
    return foundRange ? QCPRange(m_series.FirstX(), m_series.LastX()) : QCPRange();
}

QCPRange WavePlottable::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange& inKeyRange) const
{
    const bool wholeRange = inKeyRange.lower == 0 && inKeyRange.upper == 0;
    const ValueSpan span =
        wholeRange ? m_series.Span(0, m_series.Size()) : m_series.SpanInX(inKeyRange.lower, inKeyRange.upper);
    foundRange = !span.empty;
    return foundRange ? QCPRange(span.min, span.max) : QCPRange();
}

WaveLegendItem::WaveLegendItem(QCPLegend* legend, WavePlottable* plottable) : QCPPlottableLegendItem(legend, plottable)
{
}

QRect WaveLegendItem::CheckBoxRect() const
{
    const int side = ContentSize().height() - 7;
    return QRect(mRect.left(), mRect.top() + (mRect.height() - side) / 2, side, side);
}

void WaveLegendItem::draw(QCPPainter* painter)
{
    if (mPlottable == nullptr) {
        return;
    }
    painter->setFont(getFont());
    painter->setAntialiasing(false);
    const QRect box = CheckBoxRect();
    painter->setPen(QColor(190, 190, 190));
    painter->setBrush(QColor(20, 20, 20));
    painter->drawRect(box);
    if (mPlottable->visible()) {
        painter->setPen(QPen(QColor(230, 230, 230), 2));
        painter->drawLine(QPointF(box.left() + 2, box.center().y()), QPointF(box.center().x(), box.bottom() - 2));
        painter->drawLine(QPointF(box.center().x(), box.bottom() - 2), QPointF(box.right() - 2, box.top() + 2));
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(mPlottable->pen().color());
    const QRect text(box.right() + 5, mRect.top(), mRect.right() - box.right() - 5, mRect.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, mPlottable->name());
}

QSize WaveLegendItem::ContentSize() const
{
    const QString name = mPlottable ? mPlottable->name() : QString();
    const QFont font = getFont();
    if (!m_measuredSize.isValid() || name != m_measuredName || font != m_measuredFont) {
        const QFontMetrics metrics(font);
        const int side = metrics.height() - 4;
        m_measuredSize = QSize(side + 5 + metrics.horizontalAdvance(name),
                               metrics.height() + 3);  // room for underscores below the baseline
        m_measuredName = name;
        m_measuredFont = font;
    }
    return m_measuredSize;
}

QSize WaveLegendItem::minimumOuterSizeHint() const
{
    return ContentSize() + QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
}

}  // namespace telsoren::views

#include "views/waveform/wave_plottable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

    // Both axes are linear, so a coordinate is one multiply-add from the axis's own ends.
    struct Linear {
        double lower, from, scale;
        double operator()(double v) const { return from + (v - lower) * scale; }
    };
    auto linear = [](const QCPAxis* axis) {
        const QCPRange range = axis->range();
        const double from = axis->coordToPixel(range.lower);
        return Linear{range.lower, from,
                      range.size() > 0 ? (axis->coordToPixel(range.upper) - from) / range.size() : 0};
    };
    const Linear toX = linear(key);
    const Linear toY = linear(value);
    // A point on the same pixel as the one before adds nothing to a thin line (labels want every point).
    const bool merge = !m_showMarks && mPen.widthF() <= 1;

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
        const QPointF at(toX(p.x), toY(p.y));
        if (merge && !line.isEmpty() && std::abs(at.x() - line.back().x()) < 0.5 &&
            std::abs(at.y() - line.back().y()) < 0.5) {
            continue;
        }
        line.append(at);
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
    if (!DrawThinLines(painter, pen)) {
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        for (const QPolygonF& l : m_lines) {
            if (l.size() == 1) {
                painter->drawPoint(l.front());
            } else {
                painter->drawPolyline(l);
            }
        }
    }
    if (m_showMarks) {
        DrawMarks(painter);
    }
}

bool WavePlottable::DrawThinLines(QCPPainter* painter, const QPen& pen) const
{
    // Twenty channels of a thousand points each, fifty times a second: the general stroker spends far
    // more per segment than setting the few pixels of a one-pixel line, so an opaque thin solid line on
    // the chart's own image is set pixel by pixel.
    auto* image = dynamic_cast<QImage*>(painter->device());
    if (image == nullptr || image->format() != QImage::Format_RGB32 || !painter->transform().isIdentity() ||
        pen.widthF() > 1 || pen.style() != Qt::SolidLine || pen.color().alpha() != 255 || painter->antialiasing() ||
        painter->clipRegion().rectCount() > 1) {
        return false;
    }
    const QRect area =
        (painter->hasClipping() ? painter->clipBoundingRect().toAlignedRect() : image->rect()) & image->rect();
    if (area.isEmpty()) {
        return true;
    }
    const QRgb colour = pen.color().rgb() | 0xff000000u;
    const auto stride = static_cast<size_t>(image->bytesPerLine() / 4);
    QRgb* const bits = reinterpret_cast<QRgb*>(image->bits());
    // Pixel (i, j) covers [i, i + 1) x [j, j + 1); segments are cut to the area before they are walked.
    const double left = area.left();
    const double top = area.top();
    const double right = area.right() + 0.999;
    const double bottom = area.bottom() + 0.999;
    auto plot = [&](int x, int y) { bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] = colour; };
    auto inside = [&](const QPointF& p) { return p.x() >= left && p.x() <= right && p.y() >= top && p.y() <= bottom; };
    auto segment = [&](QPointF a, QPointF b) {
        if (!inside(a) || !inside(b)) {
            // Liang-Barsky
            double t0 = 0;
            double t1 = 1;
            const double dx = b.x() - a.x();
            const double dy = b.y() - a.y();
            const std::array<std::pair<double, double>, 4> edges{
                {{-dx, a.x() - left}, {dx, right - a.x()}, {-dy, a.y() - top}, {dy, bottom - a.y()}}};
            for (const auto& [p, q] : edges) {
                if (p == 0) {
                    if (q < 0) {
                        return;
                    }
                } else if (const double t = q / p; p < 0) {
                    t0 = std::max(t0, t);
                } else {
                    t1 = std::min(t1, t);
                }
            }
            if (t0 > t1) {
                return;
            }
            b = QPointF(a.x() + t1 * dx, a.y() + t1 * dy);
            a = QPointF(a.x() + t0 * dx, a.y() + t0 * dy);
        }
        // Inside the area every coordinate is at least 0, so truncation is the floor.
        auto column = [&](double v) { return std::clamp(static_cast<int>(v), area.left(), area.right()); };
        auto row = [&](double v) { return std::clamp(static_cast<int>(v), area.top(), area.bottom()); };
        int x0 = column(a.x());
        int y0 = row(a.y());
        const int x1 = column(b.x());
        const int y1 = row(b.y());
        const int stepX = x1 > x0 ? 1 : -1;
        const int stepY = y1 > y0 ? 1 : -1;
        const int spanX = std::abs(x1 - x0);
        const int spanY = std::abs(y1 - y0);
        int error = spanX - spanY;
        for (int n = spanX + spanY + 1; n > 0; --n) {
            plot(x0, y0);
            if (x0 == x1 && y0 == y1) {
                break;
            }
            const int twice = 2 * error;
            if (twice > -spanY) {
                error -= spanY;
                x0 += stepX;
            }
            if (twice < spanX) {
                error += spanX;
                y0 += stepY;
            }
        }
    };
    for (const QPolygonF& l : m_lines) {
        if (l.size() == 1) {
            segment(l.front(), l.front());
        }
        for (qsizetype i = 1; i < l.size(); ++i) {
            segment(l[i - 1], l[i]);
        }
    }
    return true;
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

QRect WaveLegendItem::CheckBoxRect() const { return CheckBoxIn(mRect); }

QRect WaveLegendItem::CheckBoxIn(const QRect& entry) const
{
    const int side = ContentSize().height() - 7;
    return QRect(entry.left(), entry.top() + (entry.height() - side) / 2, side, side);
}

void WaveLegendItem::draw(QCPPainter* painter)
{
    if (mPlottable == nullptr) {
        return;
    }
    // Shaping and drawing the title is most of what an entry costs, and the chart is drawn up to 50 times
    // a second with the entries unchanged, so each entry is kept as a picture until its looks change.
    const double ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    const Looks looks{mPlottable->name(),
                      mPlottable->pen().color(),
                      mPlottable->visible(),
                      mRect.size(),
                      getFont(),
                      mParentLegend->brush().color(),
                      ratio};
    if (m_picture.isNull() || !(looks == m_pictured)) {
        m_picture = QPixmap(mRect.size() * ratio);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(looks.ground);
        QCPPainter entry(&m_picture);
        DrawEntry(entry, QRect(QPoint(0, 0), mRect.size()));
        m_pictured = looks;
    }
    painter->drawPixmap(mRect.topLeft(), m_picture);
}

void WaveLegendItem::DrawEntry(QCPPainter& painter, const QRect& entry) const
{
    painter.setFont(getFont());
    painter.setAntialiasing(false);
    const QRect box = CheckBoxIn(entry);
    painter.setPen(QColor(190, 190, 190));
    painter.setBrush(QColor(20, 20, 20));
    painter.drawRect(box);
    if (mPlottable->visible()) {
        painter.setPen(QPen(QColor(230, 230, 230), 2));
        painter.drawLine(QPointF(box.left() + 2, box.center().y()), QPointF(box.center().x(), box.bottom() - 2));
        painter.drawLine(QPointF(box.center().x(), box.bottom() - 2), QPointF(box.right() - 2, box.top() + 2));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(mPlottable->pen().color());
    const QRect text(box.right() + 5, entry.top(), entry.right() - box.right() - 5, entry.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, mPlottable->name());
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

WaveGrid::WaveGrid(QCustomPlot* plot) : QCPLayerable(plot, QStringLiteral("grid"))
{
    plot->xAxis->grid()->setVisible(false);
    plot->yAxis->grid()->setVisible(false);
}

void WaveGrid::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, mParentPlot->xAxis->grid()->antialiased(), QCP::aeGrid);
}

void WaveGrid::draw(QCPPainter* painter)
{
    for (QCPAxis* axis : {mParentPlot->xAxis, mParentPlot->yAxis}) {
        if (!axis->realVisibility()) {
            continue;
        }
        const QCPAxisRect* rect = axis->axisRect();
        // The ends and their order are the stock grid's: a dotted line's dots count from its first end.
        QVector<QLine> lines;
        for (const double tick : axis->tickVector()) {
            const double t = axis->coordToPixel(tick);
            lines.push_back(axis->orientation() == Qt::Horizontal ? QLineF(t, rect->bottom(), t, rect->top()).toLine()
                                                                  : QLineF(rect->left(), t, rect->right(), t).toLine());
        }
        const QPen pen = axis->grid()->pen();
        if (!DrawDots(painter, pen, lines)) {
            painter->setPen(pen);
            for (const QLine& line : lines) {
                painter->drawLine(QLineF(line));
            }
        }
    }
}

bool WaveGrid::DrawDots(QCPPainter* painter, const QPen& pen, const QVector<QLine>& lines) const
{
    auto* image = dynamic_cast<QImage*>(painter->device());
    if (image == nullptr || image->format() != QImage::Format_RGB32 || image->devicePixelRatio() != 1.0 ||
        !painter->transform().isIdentity() || painter->antialiasing() || pen.style() != Qt::DotLine ||
        pen.widthF() != 0 || pen.color().alpha() != 255 || painter->clipRegion().rectCount() > 1 ||
        std::any_of(lines.begin(), lines.end(), [](const QLine& l) { return l.x1() != l.x2() && l.y1() != l.y2(); })) {
        return false;
    }
    QRect clip = image->rect();
    if (painter->hasClipping()) {
        clip &= painter->clipBoundingRect().toAlignedRect();
    }
    const QRegion system = painter->paintEngine()->systemClip();
    const QRegion allowed = system.isEmpty() ? QRegion(clip) : system.intersected(clip);
    const QRgb colour = pen.color().rgb() | 0xff000000u;
    const auto stride = static_cast<size_t>(image->bytesPerLine() / 4);
    QRgb* const bits = reinterpret_cast<QRgb*>(image->bits());
    // A cosmetic dotted line is one pixel on, two off, from its first end: the dots along [from, to] that
    // fall inside [lo, hi].
    auto dots = [](int from, int to, int lo, int hi, auto&& set) {
        lo = std::max(lo, std::min(from, to));
        hi = std::min(hi, std::max(from, to));
        if (lo > hi) {
            return;
        }
        int first = lo + ((from - lo) % 3 + 3) % 3;
        for (int p = first; p <= hi; p += 3) {
            set(p);
        }
    };
    for (const QLine& line : lines) {
        for (const QRect& r : allowed) {
            if (line.x1() == line.x2() && line.x1() >= r.left() && line.x1() <= r.right()) {
                const size_t x = static_cast<size_t>(line.x1());
                dots(line.y1(), line.y2(), r.top(), r.bottom(),
                     [&](int y) { bits[static_cast<size_t>(y) * stride + x] = colour; });
            } else if (line.y1() == line.y2() && line.y1() >= r.top() && line.y1() <= r.bottom()) {
                QRgb* const row = bits + static_cast<size_t>(line.y1()) * stride;
                dots(line.x1(), line.x2(), r.left(), r.right(), [&](int x) { row[x] = colour; });
            }
        }
    }
    return true;
}

class WaveChart::GroundBuffer : public QCPAbstractPaintBuffer {
public:
    GroundBuffer(const QSize& size, double ratio) : QCPAbstractPaintBuffer(size, ratio)
    {
        GroundBuffer::reallocateBuffer();
    }

    QCPPainter* startPainting() override
    {
        // Layers set clip rectangles of their own, which replace a painter's clip but not the device's.
        m_image.paintEngine()->setSystemClip(Device(only));
        return new QCPPainter(&m_image);
    }
    void donePainting() override { m_image.paintEngine()->setSystemClip(QRegion()); }
    void draw(QCPPainter* painter) const override { painter->drawImage(QPointF(0, 0), m_image); }

    // Qt's raster engine hands a copy of more than about 96 rows to its thread pool, which costs more in
    // waking threads than the copy itself; bands of at most 64 rows stay on this thread.
    void DrawBands(QPainter& painter, const QRegion& logical) const
    {
        constexpr int kBandRows = 64;
        const QRect image(QPoint(0, 0), m_image.deviceIndependentSize().toSize());
        for (const QRect& r : logical) {
            const QRect rect = r & image;
            for (int top = rect.top(); top <= rect.bottom(); top += kBandRows) {
                const QRect band(rect.left(), top, rect.width(), std::min(kBandRows, rect.bottom() - top + 1));
                const QRectF source(QPointF(band.topLeft()) * mDevicePixelRatio,
                                    QSizeF(band.size()) * mDevicePixelRatio);
                painter.drawImage(QRectF(band), m_image, source);
            }
        }
    }
    // QCustomPlot asks for transparent; an opaque image is copied, not blended, onto the widget.
    void clear(const QColor&) override
    {
        if (only.isEmpty()) {
            m_image.fill(ground);
            return;
        }
        for (const QRect& r : Device(only)) {
            const QRect rect = r & m_image.rect();
            if (rect.isEmpty()) {
                continue;
            }
            // One row is filled pixel by pixel; the others are copied from it, which goes many at a time.
            auto* first = reinterpret_cast<QRgb*>(m_image.scanLine(rect.top())) + rect.left();
            std::fill(first, first + rect.width(), ground.rgb());
            const size_t bytes = size_t(rect.width()) * sizeof(QRgb);
            for (int y = rect.top() + 1; y <= rect.bottom(); ++y) {
                std::memcpy(reinterpret_cast<QRgb*>(m_image.scanLine(y)) + rect.left(), first, bytes);
            }
        }
    }

    QColor ground = Qt::black;
    // When not empty, the draw clears and paints only this part and the rest keeps its pixels.
    QRegion only;

protected:
    void reallocateBuffer() override
    {
        setInvalidated();
        m_image = QImage(mSize * mDevicePixelRatio, QImage::Format_RGB32);
        m_image.setDevicePixelRatio(mDevicePixelRatio);
        m_image.fill(ground);
    }

private:
    QRegion Device(const QRegion& logical) const
    {
        return mDevicePixelRatio == 1.0 ? logical
                                        : QTransform::fromScale(mDevicePixelRatio, mDevicePixelRatio).map(logical);
    }

    QImage m_image;
};

WaveChart::WaveChart(QWidget* parent) : QCustomPlot(parent)
{
    m_buffer = QSharedPointer<GroundBuffer>::create(viewport().size(), bufferDevicePixelRatio());
    // QCustomPlot only creates a buffer when it has none, so this one is used from the first draw on.
    mPaintBuffers.clear();
    mPaintBuffers.append(m_buffer);
    m_plotRect = axisRect();
    setBackground(Qt::NoBrush);
    axisRect()->setBackground(Qt::NoBrush);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The screen is brought up to date with the widget's other updates, not at once on every draw.
    setPlottingHint(QCP::phImmediateRefresh, false);
    connect(this, &QCustomPlot::beforeReplot, this, [this] { m_replotting = true; });
    connect(this, &QCustomPlot::afterReplot, this, &WaveChart::Flush);
}

void WaveChart::SetGround(const QColor& ground)
{
    m_buffer->ground = ground;
    replot(rpQueuedReplot);
}

QColor WaveChart::Ground() const { return m_buffer->ground; }

void WaveChart::updateLayout()
{
    // A chart image drawn for a file lays the chart out as well, but not into this buffer.
    if (!m_replotting) {
        QCustomPlot::updateLayout();
        return;
    }
    // Laying out measures every tick label and legend entry again; with the same inputs as the last draw
    // it comes to the same rectangles, and only the ticks of the moving x axis need working out.
    if (m_kept && *m_kept == Current()) {
        m_plotRect->update(QCPLayoutElement::upPreparation);
    } else {
        QCustomPlot::updateLayout();
    }
    Kept now = Current();
    m_buffer->only = m_kept ? Changing(*m_kept, now) : QRegion();
    m_drawn = m_buffer->only.isEmpty() ? QRegion(viewport()) : m_buffer->only;
    m_kept = std::move(now);
    // QCustomPlot asks for the whole widget to be painted again; only the part drawn has to be.
    if (!testAttribute(Qt::WA_UpdatesDisabled)) {
        setAttribute(Qt::WA_UpdatesDisabled, true);
        m_heldUpdates = true;
    }
}

void WaveChart::paintEvent(QPaintEvent* event)
{
    if (mPaintBuffers.size() != 1 || mBackgroundBrush.style() != Qt::NoBrush || !mBackgroundPixmap.isNull()) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QPainter painter(this);
    m_buffer->DrawBands(painter, event->region());
}

void WaveChart::Flush()
{
    m_replotting = false;
    m_buffer->only = QRegion();
    if (m_heldUpdates) {
        setAttribute(Qt::WA_UpdatesDisabled, false);
        m_heldUpdates = false;
        update(m_drawn);
    }
}

QRegion WaveChart::Changing(const Kept& last, const Kept& now) const
{
    // A zoom rectangle being dragged may reach over the axes and the legend.
    if (now.selecting) {
        return {};
    }
    Kept same = now;
    same.vertical = last.vertical;
    if (!(same == last)) {
        return {};
    }
    const QRect viewport = this->viewport();
    const QRect outer = m_plotRect->outerRect();
    if (!(now.vertical == last.vertical)) {
        // The y axis with its labels, which may stand out above the plot: all above the legend.
        return QRect(viewport.left(), viewport.top(), viewport.width(), outer.bottom() - viewport.top() + 1);
    }
    // Lines at the ends of the x range fall on the pixel just outside the plot.
    const QRect plot = m_plotRect->rect().adjusted(-1, -1, 1, 0);
    const QRect below(viewport.left(), plot.bottom() + 1, viewport.width(), outer.bottom() - plot.bottom());
    return QRegion(plot).united(below);
}

WaveChart::Kept WaveChart::Current() const
{
    Kept k;
    k.viewport = viewport().size();
    k.ratio = bufferDevicePixelRatio();
    k.ground = m_buffer->ground;
    k.plot = m_plotRect->rect();
    k.axisOuter = m_plotRect->outerRect();
    k.legendShown = legend->realVisibility() && legend->layout() != nullptr;
    k.legend = legend->outerRect();
    k.legendBrush = legend->brush();
    k.legendBorder = legend->borderPen();
    k.legendFont = legend->font();
    for (int i = 0; i < legend->itemCount(); ++i) {
        QCPAbstractLegendItem* item = legend->item(i);
        if (item == nullptr) {
            continue;  // an empty cell of a wrapped legend
        }
        Kept::Entry e{item->outerRect(), {}, {}, false, item->font()};
        if (auto* p = qobject_cast<QCPPlottableLegendItem*>(item); p != nullptr && p->plottable() != nullptr) {
            e.name = p->plottable()->name();
            e.colour = p->plottable()->pen().color();
            e.shown = p->plottable()->visible();
        }
        k.entries.push_back(std::move(e));
    }
    const QCPAxis* y = yAxis;
    k.vertical.shown = y->visible();
    k.vertical.lower = y->range().lower;
    k.vertical.upper = y->range().upper;
    k.vertical.ticker = y->ticker().data();
    k.yLabel = y->label();
    k.yLabelFont = y->labelFont();
    k.yTickFont = y->tickLabelFont();
    k.yLabelColour = y->labelColor();
    k.yTickColour = y->tickLabelColor();
    k.yBase = y->basePen();
    k.yTick = y->tickPen();
    k.ySubTick = y->subTickPen();
    k.elements = plotLayout()->elementCount();
    k.legendWrap = legend->wrap();
    k.xLabel = xAxis->label();
    k.xLabelFont = xAxis->labelFont();
    k.xTickFont = xAxis->tickLabelFont();
    k.selecting = selectionRect() != nullptr && selectionRect()->isActive();
    return k;
}

}  // namespace telsoren::views

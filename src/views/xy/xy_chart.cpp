#include "views/xy/xy_chart.h"

#include <QPaintEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace telsoren::views {

namespace {

// Qt's raster engine hands copies and blends of about 96 rows or more to its thread pool, which costs
// more in wake-ups than it saves on a picture this size.
constexpr int kBandRows = 64;

}  // namespace

// A raster buffer. An opaque one is cleared to its ground picture rather than to transparent, so the
// layers drawn on it need no blending afterwards.
class XyChart::Buffer : public QCPAbstractPaintBuffer {
public:
    Buffer(const QSize& size, double ratio, bool opaque) : QCPAbstractPaintBuffer(size, ratio), m_opaque(opaque)
    {
        Buffer::reallocateBuffer();
    }

    QCPPainter* startPainting() override { return new QCPPainter(&m_image); }
    void draw(QCPPainter* painter) const override { painter->drawImage(QPointF(0, 0), m_image); }
    void clear(const QColor& colour) override
    {
        if (!m_opaque && colour.alpha() == 0 && m_used.isValid()) {
            // Only what the last draw can have touched; no painter, whose tall fills go to Qt's pool.
            const QRect rows = m_used & m_image.rect();
            for (int y = rows.top(); y <= rows.bottom(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
                std::fill(line + rows.left(), line + rows.right() + 1, QRgb(0));
            }
        } else if (!m_opaque) {
            m_image.fill(colour);
        } else if (m_ground.size() == m_image.size()) {
            std::memcpy(m_image.bits(), m_ground.constBits(), static_cast<size_t>(m_image.sizeInBytes()));
        }
    }

    void SetGround(const QBrush& brush)
    {
        m_brush = brush;
        PaintGround();
    }
    // Draws the band `rect` (in the chart's pixels) of the buffer at the same place.
    void DrawPart(QPainter& painter, const QRect& rect) const
    {
        const double r = mDevicePixelRatio;
        painter.drawImage(QRectF(rect), m_image,
                          QRectF(rect.x() * r, rect.y() * r, rect.width() * r, rect.height() * r));
    }
    QImage& Image() { return m_image; }
    // The part (in the chart's pixels) the layers drew on at the last draw; unknown means all of it. A
    // clear then needs to wipe only that part.
    void SetUsed(const QRect& rect)
    {
        const double r = mDevicePixelRatio;
        m_used = rect.isValid()
                     ? QRectF(rect.x() * r, rect.y() * r, rect.width() * r, rect.height() * r).toAlignedRect()
                     : QRect();
    }

protected:
    void reallocateBuffer() override
    {
        setInvalidated();
        m_used = QRect();
        m_image =
            QImage(mSize * mDevicePixelRatio, m_opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(mDevicePixelRatio);
        if (m_opaque) {
            PaintGround();
            clear(Qt::transparent);
        } else {
            m_image.fill(Qt::transparent);
        }
    }

private:
    void PaintGround()
    {
        m_ground = QImage(m_image.size(), QImage::Format_RGB32);
        m_ground.setDevicePixelRatio(mDevicePixelRatio);
        m_ground.fill(Qt::white);
        QPainter painter(&m_ground);
        painter.fillRect(QRect(QPoint(0, 0), mSize), m_brush);
    }

    bool m_opaque;
    QImage m_image;
    QRect m_used;  ///< device pixels, invalid when not known
    QImage m_ground;
    QBrush m_brush = Qt::white;
};

XyChart::XyChart(QWidget* parent) : QCustomPlot(parent)
{
    const QSize size = viewport().size();
    const double ratio = bufferDevicePixelRatio();
    m_under = QSharedPointer<Buffer>::create(size, ratio, true);
    m_data = QSharedPointer<Buffer>::create(size, ratio, false);
    m_over = QSharedPointer<Buffer>::create(size, ratio, false);
    // QCustomPlot gives the first buffer to the layers up to the first buffered one, that one its own, the
    // layers after it the next; it makes new buffers only when it has too few.
    layer(QStringLiteral("main"))->setMode(QCPLayer::lmBuffered);
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    mPaintBuffers.clear();
    mPaintBuffers << m_under << m_data << m_over;
    setBackground(Qt::NoBrush);
    // Every pixel comes from the opaque picture, so nothing needs to be painted under the chart.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        ++m_fullReplots;
        m_stillStale = true;
        DataDrawn();
    });
}

void XyChart::SetGround(const QBrush& brush)
{
    m_under->SetGround(brush);
    replot(rpQueuedReplot);
}

void XyChart::ReplotData()
{
    if (hasInvalidatedPaintBuffers()) {
        replot();
        return;
    }
    ++m_dataReplots;
    layer(QStringLiteral("main"))->replot();
    DataDrawn();
}

void XyChart::DataDrawn()
{
    m_dataBox = DataBox();
    m_data->SetUsed(m_dataBox);
}

QRect XyChart::DataBox() const
{
    QRectF box;
    for (QCPLayerable* child : layer(QStringLiteral("main"))->children()) {
        auto* plottable = qobject_cast<QCPAbstractPlottable*>(child);
        if (plottable == nullptr) {
            // Something else draws there too: take the whole axis rect.
            return DataRect();
        }
        bool keys = false;
        bool values = false;
        const QCPRange key = plottable->getKeyRange(keys);
        const QCPRange value = plottable->getValueRange(values);
        if (!keys || !values) {
            continue;
        }
        // Room for the line's width and caps and for the scatter symbols, with some to spare.
        double reach = plottable->pen().widthF() + 3;
        if (const auto* curve = qobject_cast<QCPCurve*>(plottable)) {
            reach += curve->scatterStyle().size();
        }
        const QPointF a = plottable->coordsToPixels(key.lower, value.lower);
        const QPointF b = plottable->coordsToPixels(key.upper, value.upper);
        box |= QRectF(a, b).normalized().adjusted(-reach, -reach, reach, reach);
    }
    return box.toAlignedRect() & DataRect();
}

QRect XyChart::DataRect() const
{
    // A layer clips its plottables to the axis rect moved up by a pixel.
    return axisRect()->rect().adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), viewport().size());
}

void XyChart::ComposeStill()
{
    // The layers over the data go onto the picture where no data can be; inside the axis rect they are
    // blended at each repaint, after the data.
    QPainter painter(&m_under->Image());
    const QRect whole(QPoint(0, 0), viewport().size());
    const QRegion outside = QRegion(whole) - DataRect();
    for (int top = 0; top < whole.height(); top += kBandRows) {
        for (const QRect& part : outside.intersected(QRect(0, top, whole.width(), kBandRows))) {
            m_over->DrawPart(painter, part);
        }
    }
    // Inside the axis rect only the tick marks along the axes draw: a few thin strips to blend.
    m_overInside = QRegion();
    const QImage& over = m_over->Image();
    const double r = over.devicePixelRatio();
    const QRect inside = DataRect();
    const QRect pixels =
        QRect(QPoint(int(std::floor(inside.left() * r)), int(std::floor(inside.top() * r))),
              QPoint(int(std::ceil((inside.right() + 1) * r)) - 1, int(std::ceil((inside.bottom() + 1) * r)) - 1)) &
        over.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(over.constScanLine(y));
        int first = -1;
        int last = -1;
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (qAlpha(line[x]) != 0) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        if (first >= 0) {
            const QPoint from(int(std::floor(first / r)), int(std::floor(y / r)));
            const QPoint to(int(std::ceil((last + 1) / r)) - 1, int(std::ceil((y + 1) / r)) - 1);
            m_overInside += QRect(from, to);
        }
    }
    m_stillStale = false;
}

void XyChart::paintEvent(QPaintEvent* event)
{
    if (mPaintBuffers.size() != 3 || mPaintBuffers.at(0) != m_under || mPaintBuffers.at(1) != m_data) {
        // Layers were set up otherwise: the stock drawing stays right.
        QCustomPlot::paintEvent(event);
        return;
    }
    if (m_stillStale) {
        ComposeStill();
    }
    QPainter painter(this);
    const QRect dirty = event->rect();
    const QRect data = DataRect() & dirty;
    const QRect drawn = m_dataBox & data;
    for (int top = dirty.top(); top <= dirty.bottom(); top += kBandRows) {
        const QRect band(dirty.left(), top, dirty.width(), std::min(kBandRows, dirty.bottom() + 1 - top));
        m_under->DrawPart(painter, band);
        const QRect over = band & data;
        if (!over.isEmpty()) {
            const QRect trail = band & drawn;
            if (!trail.isEmpty()) {
                m_data->DrawPart(painter, trail);
            }
            for (const QRect& strip : m_overInside.intersected(over)) {
                m_over->DrawPart(painter, strip);
            }
        }
    }
}

}  // namespace telsoren::views

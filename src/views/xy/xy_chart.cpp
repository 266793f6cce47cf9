#include "views/xy/xy_chart.h"

#include <QPaintEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace telsoren::views {

namespace {

// Qt's raster engine hands copies and blends of about 96 rows or more to its thread pool, which costs
// more in wake-ups than it saves on a picture this size.
constexpr int kBandRows = 64;

// QCustomPlot draws a layer only into its paint buffer; this reaches the same drawing for the widget's own
// painter (a pointer to a protected member, formed in a class derived from the layer).
struct LayerDrawing : QCPLayer {
    static void Draw(QCPLayer& layer, QCPPainter& painter) { (layer.*&LayerDrawing::draw)(&painter); }
};

}  // namespace

// A raster buffer. An opaque one is cleared to its ground picture rather than to transparent, so the
// layers drawn on it need no blending afterwards; a void one takes what its layers draw and keeps nothing.
class XyChart::Buffer : public QCPAbstractPaintBuffer {
public:
    enum class Kind { Ground, Clear, Void };

    Buffer(const QSize& size, double ratio, Kind kind) : QCPAbstractPaintBuffer(size, ratio), m_kind(kind)
    {
        Buffer::reallocateBuffer();
    }

    QCPPainter* startPainting() override { return new QCPPainter(&m_image); }
    void draw(QCPPainter* painter) const override
    {
        if (m_kind != Kind::Void) {
            painter->drawImage(QPointF(0, 0), m_image);
        }
    }
    void clear(const QColor& colour) override
    {
        if (m_kind == Kind::Clear) {
            m_image.fill(colour);
        } else if (m_kind == Kind::Ground && m_ground.size() == m_image.size()) {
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

protected:
    void reallocateBuffer() override
    {
        setInvalidated();
        if (m_kind == Kind::Void) {
            // A painter needs a device; one pixel outside every clip takes the drawing.
            m_image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            return;
        }
        m_image = QImage(mSize * mDevicePixelRatio,
                         m_kind == Kind::Ground ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(mDevicePixelRatio);
        if (m_kind == Kind::Ground) {
            PaintGround();
        }
        clear(Qt::transparent);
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

    Kind m_kind;
    QImage m_image;
    QImage m_ground;
    QBrush m_brush = Qt::white;
};

XyChart::XyChart(QWidget* parent)
    : QCustomPlot(parent), m_dataLayer(layer(QStringLiteral("main"))), m_axisRect(axisRect())
{
    const QSize size = viewport().size();
    const double ratio = bufferDevicePixelRatio();
    m_under = QSharedPointer<Buffer>::create(size, ratio, Buffer::Kind::Ground);
    m_data = QSharedPointer<Buffer>::create(size, ratio, Buffer::Kind::Void);
    m_over = QSharedPointer<Buffer>::create(size, ratio, Buffer::Kind::Clear);
    // QCustomPlot gives the first buffer to the layers up to the first buffered one, that one its own, the
    // layers after it the next; it makes new buffers only when it has too few.
    m_dataLayer->setMode(QCPLayer::lmBuffered);
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    mPaintBuffers.clear();
    mPaintBuffers << m_under << m_data << m_over;
    setBackground(Qt::NoBrush);
    // Every pixel comes from the opaque picture, so nothing needs to be painted under the chart.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A full replot paints at once, from the buffers it has just drawn: the still picture is composed anew
    // by that paint.
    connect(this, &QCustomPlot::beforeReplot, this, [this] { m_stillStale = true; });
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        ++m_fullReplots;
        m_dataBox = DataBox();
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
    // The old data goes where it was, the new one comes where it can be; elsewhere the chart stays.
    const QRect box = DataBox();
    update(m_dataBox | box);
    m_dataBox = box;
}

QRect XyChart::DataBox() const
{
    QRectF box;
    for (QCPLayerable* child : m_dataLayer->children()) {
        if (qobject_cast<QCPLayout*>(child) != nullptr) {
            // The plot's layout sits on this layer but draws nothing itself.
            continue;
        }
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
    return m_axisRect->rect().adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), viewport().size());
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
    const auto width = static_cast<size_t>(std::max(pixels.width(), 0));
    const std::vector<QRgb> clear(width, 0);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(over.constScanLine(y)) + pixels.left();
        // Most rows are clear, which a plain comparison finds fastest.
        if (std::memcmp(line, clear.data(), width * sizeof(QRgb)) == 0) {
            continue;
        }
        auto drawn = [](QRgb pixel) { return qAlpha(pixel) != 0; };
        const QRgb* first = std::find_if(line, line + width, drawn);
        if (first == line + width) {
            continue;
        }
        const QRgb* end = line + width;
        while (!drawn(*(end - 1))) {
            --end;
        }
        const int left = pixels.left() + static_cast<int>(first - line);
        const int right = pixels.left() + static_cast<int>(end - line) - 1;
        const QPoint from(int(std::floor(left / r)), int(std::floor(y / r)));
        const QPoint to(int(std::ceil((right + 1) / r)) - 1, int(std::ceil((y + 1) / r)) - 1);
        m_overInside += QRect(from, to);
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
    QCPPainter painter(this);
    const QRect dirty = event->rect();
    for (int top = dirty.top(); top <= dirty.bottom(); top += kBandRows) {
        m_under->DrawPart(painter,
                          QRect(dirty.left(), top, dirty.width(), std::min(kBandRows, dirty.bottom() + 1 - top)));
    }
    const QRect data = DataRect() & dirty;
    if (data.isEmpty()) {
        return;
    }
    painter.save();
    LayerDrawing::Draw(*m_dataLayer, painter);
    painter.restore();
    for (const QRect& strip : m_overInside.intersected(data)) {
        m_over->DrawPart(painter, strip);
    }
}

}  // namespace telsoren::views

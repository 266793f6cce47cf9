#include "widgets/attitude_indicator.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace telsoren::widgets {

namespace {

constexpr double kVisiblePitch = 40.0;  // degrees from the centre to the rim of the disc
constexpr int kOverlayBand = 64;        // device pixel rows

bool Update(double& field, double value)
{
    if (field == value || !std::isfinite(value)) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

AttitudeIndicator::AttitudeIndicator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_layout = MakeLayout();
}

AttitudeIndicator::Layout AttitudeIndicator::MakeLayout() const
{
    Layout l;
    const double side = std::min(width(), height());
    const double readoutHeight = std::max(28.0, side * 0.1);
    const double tapeHeight = std::max(22.0, side * 0.08);
    l.radius = std::max(10.0, (side - 2 * readoutHeight - tapeHeight) / 2 - 4);
    l.centre = QPointF(width() / 2.0, readoutHeight + 4 + l.radius);
    // The bezel's pen reaches 1.5 px past the rim.
    const double outer = l.radius + 3;
    l.disc = QRectF(QRectF(l.centre.x() - outer, l.centre.y() - outer, 2 * outer, 2 * outer).toAlignedRect());
    l.tape = QRectF(width() * 0.2, l.centre.y() + l.radius + 6, width() * 0.6, tapeHeight);
    const double readoutWidth = width() * 0.3;
    const double bottom = height() - 2 - readoutHeight;
    l.readouts = {QRectF(4, 2, readoutWidth, readoutHeight),
                  QRectF(width() - 4 - readoutWidth, 2, readoutWidth, readoutHeight),
                  QRectF(4, bottom, readoutWidth, readoutHeight),
                  QRectF(width() - 4 - readoutWidth, bottom, readoutWidth, readoutHeight)};
    return l;
}

void AttitudeIndicator::UpdatePart(const QRectF& part, int readout)
{
    // Only what a value moves is painted again; the rest of the instrument stays as it is.
    if (!part.isEmpty()) {
        update(part.toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    update(m_layout.readouts[static_cast<size_t>(readout)].toAlignedRect().adjusted(-1, -1, 1, 1));
}

void AttitudeIndicator::SetRoll(double degrees)
{
    if (Update(m_roll, degrees)) {
        UpdatePart(m_layout.disc, 0);
    }
}

void AttitudeIndicator::SetPitch(double degrees)
{
    if (Update(m_pitch, degrees)) {
        UpdatePart(m_layout.disc, 1);
    }
}

void AttitudeIndicator::SetCourse(double degrees)
{
    if (Update(m_course, degrees)) {
        UpdatePart(m_layout.tape, 2);
    }
}

void AttitudeIndicator::SetDeviation(double value)
{
    if (Update(m_deviation, value)) {
        UpdatePart(QRectF(), 3);
    }
}

void AttitudeIndicator::SetSkyColor(const QColor& color)
{
    if (color != m_sky) {
        m_sky = color;
        update();
    }
}

void AttitudeIndicator::SetGroundColor(const QColor& color)
{
    m_ground = color;
    update();
}

void AttitudeIndicator::SetBackgroundColor(const QColor& color)
{
    m_background = color;
    update();
}

void AttitudeIndicator::SetCaptions(const QString& roll, const QString& pitch, const QString& course,
                                    const QString& deviation)
{
    m_rollCaption = roll;
    m_pitchCaption = pitch;
    m_courseCaption = course;
    m_deviationCaption = deviation;
    update();
}

QString AttitudeIndicator::FormatValue(double value) { return QString::number(value, 'f', 2); }

QString AttitudeIndicator::RollText() const { return m_rollCaption + QLatin1Char(' ') + FormatValue(m_roll); }
QString AttitudeIndicator::PitchText() const { return m_pitchCaption + QLatin1Char(' ') + FormatValue(m_pitch); }
QString AttitudeIndicator::CourseText() const { return m_courseCaption + QLatin1Char(' ') + FormatValue(m_course); }
QString AttitudeIndicator::DeviationText() const
{
    return m_deviationCaption + QLatin1Char(' ') + FormatValue(m_deviation);
}

void AttitudeIndicator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_layout = MakeLayout();
    m_overlay = QPixmap();
}

void AttitudeIndicator::paintEvent(QPaintEvent* event)
{
    ++m_paints;
    m_lastPaint = event->region();
    const QRegion& dirty = event->region();
    QPainter painter(this);
    painter.fillRect(event->rect(), m_background);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout& l = m_layout;
    if (dirty.intersects(l.disc.toAlignedRect())) {
        DrawHorizon(painter, l.centre, l.radius);
        DrawRollPointer(painter, l.centre, l.radius);
        // In bands: Qt blends a picture of more than about 95 lines on its thread pool, whose wake-ups
        // cost more than the blend itself.
        const QPixmap& overlay = Overlay();
        const qreal ratio = overlay.devicePixelRatio();
        for (int top = 0; top < overlay.height(); top += kOverlayBand) {
            const QRectF source(0, top, overlay.width(), std::min(kOverlayBand, overlay.height() - top));
            const QRectF target(l.disc.left(), l.disc.top() + top / ratio, source.width() / ratio,
                                source.height() / ratio);
            if (dirty.intersects(target.toAlignedRect())) {
                painter.drawPixmap(target, overlay, source);
            }
        }
    }
    if (dirty.intersects(l.tape.toAlignedRect())) {
        DrawCourseTape(painter, l.tape);
    }
    const std::array<std::pair<const QString*, double>, 4> readouts = {{{&m_rollCaption, m_roll},
                                                                        {&m_pitchCaption, m_pitch},
                                                                        {&m_courseCaption, m_course},
                                                                        {&m_deviationCaption, m_deviation}}};
    for (size_t i = 0; i < readouts.size(); ++i) {
        if (dirty.intersects(l.readouts[i].toAlignedRect())) {
            DrawReadout(painter, l.readouts[i], *readouts[i].first, readouts[i].second);
        }
    }
}

void AttitudeIndicator::DrawHorizon(QPainter& painter, const QPointF& centre, double radius)
{
    const double pixelsPerDegree = radius / kVisiblePitch;
    // A region clip is far cheaper than an antialiased path clip; the bezel drawn over it hides its steps.
    const QRect box = QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius).toAlignedRect();

    if (radius != m_labelRadius) {
        m_labelRadius = radius;
        QFont small = font();
        small.setPointSizeF(std::max(6.0, radius / 14));
        const QFontMetrics metrics(small);
        for (size_t i = 0; i < m_pitchLabels.size(); ++i) {
            const QString label = QString::number(10 * (static_cast<int>(i) + 1));
            QImage image(metrics.horizontalAdvance(label) + 2, metrics.height(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter text(&image);
            text.setFont(small);
            text.setPen(Qt::white);
            text.drawText(QPointF(1, metrics.ascent()), label);
            m_pitchLabels[i] = image;
        }
    }

    painter.save();
    painter.setClipRegion(QRegion(box, QRegion::Ellipse), Qt::IntersectClip);
    painter.translate(centre);
    painter.rotate(-m_roll);
    const double pitch = std::clamp(m_pitch, -90.0, 90.0);
    painter.translate(0, pitch * pixelsPerDegree);
    // Just enough to cover the disc wherever the pitch moves the line: large fills cost time though clipped.
    const double big = radius + std::abs(pitch * pixelsPerDegree) + 2;
    painter.fillRect(QRectF(-big, -big, 2 * big, big), m_sky);
    painter.fillRect(QRectF(-big, 0, 2 * big, big), m_ground);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPointF(-big, 0), QPointF(big, 0));

    painter.setPen(QPen(Qt::white, 1));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int mark = -80; mark <= 80; mark += 5) {
        if (mark == 0 || std::abs(mark - pitch) > kVisiblePitch + 5) {
            continue;  // outside the disc
        }
        const double y = -mark * pixelsPerDegree;
        const double half = (mark % 10 == 0 ? 0.28 : 0.12) * radius;
        painter.drawLine(QPointF(-half, y), QPointF(half, y));
        if (mark % 10 == 0) {
            const QImage& label = m_pitchLabels[static_cast<size_t>(std::abs(mark) / 10 - 1)];
            const double top = y - label.height() / 2.0;
            painter.drawImage(QPointF(half + 3, top), label);
            painter.drawImage(QPointF(-half - 3 - label.width(), top), label);
        }
    }
    painter.restore();
}

void AttitudeIndicator::DrawRollPointer(QPainter& painter, const QPointF& centre, double radius) const
{
    // The roll pointer turns with the horizon.
    painter.save();
    painter.translate(centre);
    painter.rotate(-m_roll);
    QPainterPath pointer;
    pointer.moveTo(0, -radius + 13);
    pointer.lineTo(-7, -radius + 25);
    pointer.lineTo(7, -radius + 25);
    pointer.closeSubpath();
    painter.fillPath(pointer, QColor(255, 200, 0));
    painter.restore();
}

const QPixmap& AttitudeIndicator::Overlay()
{
    const Layout& l = m_layout;
    const qreal ratio = devicePixelRatioF();
    if (!m_overlay.isNull() && m_overlay.devicePixelRatio() == ratio) {
        return m_overlay;
    }
    m_overlay = QPixmap((l.disc.size() * ratio).toSize());
    m_overlay.setDevicePixelRatio(ratio);
    m_overlay.fill(Qt::transparent);
    QPainter painter(&m_overlay);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = l.centre - l.disc.topLeft();
    const double radius = l.radius;

    painter.setPen(QPen(QColor(20, 20, 20), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);

    // The aircraft symbol stays level in the middle.
    const QColor symbol(255, 200, 0);
    painter.setPen(QPen(symbol, 4, Qt::SolidLine, Qt::RoundCap));
    const double wing = radius * 0.45;
    painter.drawLine(centre + QPointF(-wing, 0), centre + QPointF(-wing * 0.35, 0));
    painter.drawLine(centre + QPointF(wing * 0.35, 0), centre + QPointF(wing, 0));
    painter.drawLine(centre + QPointF(-wing * 0.35, 0), centre + QPointF(-wing * 0.2, radius * 0.08));
    painter.drawLine(centre + QPointF(wing * 0.35, 0), centre + QPointF(wing * 0.2, radius * 0.08));
    painter.setBrush(symbol);
    painter.drawEllipse(centre, 3, 3);

    painter.translate(centre);
    painter.setPen(QPen(Qt::white, 2));
    for (int mark : {-60, -45, -30, -20, -10, 0, 10, 20, 30, 45, 60}) {
        painter.save();
        painter.rotate(mark);
        const double length = (mark % 30 == 0) ? 12 : 7;
        painter.drawLine(QPointF(0, -radius), QPointF(0, -radius + length));
        painter.restore();
    }
    return m_overlay;
}

void AttitudeIndicator::DrawCourseTape(QPainter& painter, const QRectF& area) const
{
    painter.save();
    painter.fillRect(area, QColor(20, 20, 24));
    painter.setClipRect(area);
    const double pixelsPerDegree = area.width() / 90.0;
    const double course = std::fmod(std::fmod(m_course, 360.0) + 360.0, 360.0);
    QFont small = font();
    small.setPointSizeF(std::max(6.0, area.height() / 3));
    painter.setFont(small);
    const QFontMetrics metrics(small);
    painter.setPen(Qt::white);
    const int first = static_cast<int>(std::floor((course - 50) / 10)) * 10;
    for (int mark = first; mark <= course + 50; mark += 10) {
        const double x = area.center().x() + (mark - course) * pixelsPerDegree;
        const bool major = mark % 30 == 0;
        painter.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() - (major ? 8 : 4)));
        if (major) {
            const int heading = ((mark % 360) + 360) % 360;
            QString label;
            switch (heading) {
                case 0:
                    label = QStringLiteral("N");
                    break;
                case 90:
                    label = QStringLiteral("E");
                    break;
                case 180:
                    label = QStringLiteral("S");
                    break;
                case 270:
                    label = QStringLiteral("W");
                    break;
                default:
                    label = QString::number(heading / 10);
            }
            painter.drawText(QPointF(x - metrics.horizontalAdvance(label) / 2.0, area.top() + metrics.ascent() + 1),
                             label);
        }
    }
    painter.setPen(QPen(QColor(255, 200, 0), 2));
    painter.drawLine(QPointF(area.center().x(), area.top()), QPointF(area.center().x(), area.bottom()));
    painter.restore();
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
}

void AttitudeIndicator::DrawReadout(QPainter& painter, const QRectF& area, const QString& caption, double value) const
{
    painter.save();
    QFont captionFont = font();
    captionFont.setPointSizeF(std::max(6.0, area.height() / 4));
    painter.setFont(captionFont);
    painter.setPen(QColor(190, 190, 190));
    const QRectF captionArea(area.left(), area.top(), area.width(), area.height() * 0.42);
    painter.drawText(captionArea, Qt::AlignLeft | Qt::AlignVCenter, caption);
    const QRectF valueArea(area.left(), area.top() + area.height() * 0.42, area.width(), area.height() * 0.58);
    painter.fillRect(valueArea, QColor(10, 10, 12));
    QFont valueFont = captionFont;
    valueFont.setPointSizeF(std::max(7.0, area.height() / 3.2));
    valueFont.setBold(true);
    painter.setFont(valueFont);
    painter.setPen(QColor(80, 255, 120));
    painter.drawText(valueArea.adjusted(3, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, FormatValue(value));
    painter.restore();
}

}  // namespace telsoren::widgets

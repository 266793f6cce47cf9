/*
 * Draws an artificial horizon and repaints only the parts a new value actually moves. Each setter
 * stores its value and then chooses what to repaint: the disc only when it would shift by a whole
 * device pixel, the tape only when its whole-pixel position changes, and a readout only when its
 * two-decimal text changes. It then asks Qt to repaint just those rectangles. paintEvent redraws
 * only the parts the dirty region touches. The parts that never move (bezel, roll scale, aircraft
 * symbol, tape frame and course strip) are drawn once into images cached by layout and device
 * pixel ratio. m_discRoll and m_discPitch hold the angles the disc is drawn at, which can lag the
 * latest values by less than a pixel.
 */
#include "widgets/attitude_indicator.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace telsoren::widgets {

namespace {

// Sets the ladder scale: pixelsPerDegree = radius / 40, so a radius of 100 gives 2.5 px per
// degree.
constexpr double kVisiblePitch = 40.0;  // degrees from the centre to the rim of the disc
constexpr int kOverlayBand = 16;        // device pixel rows
constexpr int kOverlayGap = 16;         // device pixel columns of clear picture worth skipping
// The course strip runs far enough past both ends of a turn that any course finds its 100 degrees in one piece.
constexpr int kTapeFrom = -60;
constexpr int kTapeTo = 420;
const QColor kTapeBackground(20, 20, 24);

// Returns false, so the caller repaints nothing, when the value is unchanged or is NaN or
// infinite; a non-finite value never reaches a field.
bool Update(double& field, double value)
{
    if (field == value || !std::isfinite(value)) {
        return false;
    }
    field = value;
    return true;
}

// The parts of a mostly clear picture that hold something, in bands of rows: blending only these skips the
// clear middle, and Qt blends a picture of more than about 95 lines on its thread pool, whose wake-ups cost
// more than the blend itself.
std::vector<QRect> UsedPieces(const QImage& image)
{
    // Reads each pixel as a QRgb, so the image must be 32 bits per pixel; both callers pass
    // ARGB32_Premultiplied images.
    std::vector<QRect> pieces;
    for (int top = 0; top < image.height(); top += kOverlayBand) {
        // The last band may be shorter: a height of 50 gives bands of 16, 16, 16 and 2 rows.
        const int rows = std::min(kOverlayBand, image.height() - top);
        // A column counts as used if any pixel of it in this band has non-zero alpha.
        auto used = [&](int x) {
            for (int y = top; y < top + rows; ++y) {
                if (qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]) != 0) {
                    return true;
                }
            }
            return false;
        };
        int start = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (!used(x)) {
                continue;
            }
            // A clear run longer than kOverlayGap closes the piece. For example, with used columns
            // 10–20 and 40–50, x=40 gives x-last=20>16, so [10,20] becomes a piece 11 wide and 40
            // starts the next.
            if (start >= 0 && x - last > kOverlayGap) {
                pieces.emplace_back(start, top, last - start + 1, rows);
                start = -1;
            }
            if (start < 0) {
                start = x;
            }
            last = x;
        }
        // Closes the piece still open at the band's right edge.
        if (start >= 0) {
            pieces.emplace_back(start, top, last - start + 1, rows);
        }
    }
    return pieces;
}

// Pieces are in device pixels and are turned into logical coordinates by dividing by the ratio.
// With ratio 2, piece (32,0,20,16) lands at origin+(16,0) with size 10×8. Pieces outside the dirty
// region are skipped.
void DrawPieces(QPainter& painter, const QRegion& dirty, const QPointF& origin, const QImage& image,
                const std::vector<QRect>& pieces)
{
    const qreal ratio = image.devicePixelRatio();
    for (const QRect& piece : pieces) {
        const QRectF target(origin.x() + piece.left() / ratio, origin.y() + piece.top() / ratio, piece.width() / ratio,
                            piece.height() / ratio);
        if (dirty.intersects(target.toAlignedRect())) {
            painter.drawImage(target, image, QRectF(piece));
        }
    }
}

}  // namespace

AttitudeIndicator::AttitudeIndicator(QWidget* parent) : QWidget(parent)
{
    // Qt does not clear the widget before painting, so paintEvent must fill every dirty pixel
    // itself, which it does first with m_background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Built for the construction-time size; resizeEvent rebuilds it.
    m_layout = MakeLayout();
    MakeTexts();
}

AttitudeIndicator::Layout AttitudeIndicator::MakeLayout() const
{
    Layout l;
    // For a 300×300 widget: readoutHeight=max(28,30)=30, tapeHeight=max(22,24)=24,
    // radius=(300-60-24)/2-4=104, and centre.y=30+4+104=138. The radius never falls below 10.
    const double side = std::min(width(), height());
    const double readoutHeight = std::max(28.0, side * 0.1);
    const double tapeHeight = std::max(22.0, side * 0.08);
    l.radius = std::max(10.0, (side - 2 * readoutHeight - tapeHeight) / 2 - 4);
    l.centre = QPointF(width() / 2.0, readoutHeight + 4 + l.radius);
    // The bezel's pen reaches 1.5 px past the rim.
    const double outer = l.radius + 3;
    // Aligned to whole pixels, so the overlay image has an integer size and sits on whole pixels.
    l.disc = QRectF(QRectF(l.centre.x() - outer, l.centre.y() - outer, 2 * outer, 2 * outer).toAlignedRect());
    l.tape = QRectF(width() * 0.2, l.centre.y() + l.radius + 6, width() * 0.6, tapeHeight);
    const double readoutWidth = width() * 0.3;
    const double bottom = height() - 2 - readoutHeight;
    l.readouts = {QRectF(4, 2, readoutWidth, readoutHeight),
                  QRectF(width() - 4 - readoutWidth, 2, readoutWidth, readoutHeight),
                  QRectF(4, bottom, readoutWidth, readoutHeight),
                  QRectF(width() - 4 - readoutWidth, bottom, readoutWidth, readoutHeight)};
    // A region clip is far cheaper than an antialiased path clip; the bezel drawn over it hides its steps.
    const QRect box =
        QRectF(l.centre.x() - l.radius, l.centre.y() - l.radius, 2 * l.radius, 2 * l.radius).toAlignedRect();
    // Computed once per size; DrawHorizon clips the sky and ground to it.
    l.discClip = QRegion(box, QRegion::Ellipse);
    return l;
}

void AttitudeIndicator::MakeTexts()
{
    // Reads m_layout, so it must run after MakeLayout. A readout height of 30 gives a 7.5 pt
    // caption and a 9.375 pt bold value.
    const double readoutHeight = m_layout.readouts[0].height();
    m_captionFont = font();
    m_captionFont.setPointSizeF(std::max(6.0, readoutHeight / 4));
    m_captionHeight = QFontMetricsF(m_captionFont).ascent() + QFontMetricsF(m_captionFont).descent();
    QFont valueFont = m_captionFont;
    valueFont.setPointSizeF(std::max(7.0, readoutHeight / 3.2));
    valueFont.setBold(true);
    m_valueText.SetFont(valueFont);
    const std::array<const QString*, 4> captions = {&m_rollCaption, &m_pitchCaption, &m_courseCaption,
                                                    &m_deviationCaption};
    for (size_t i = 0; i < captions.size(); ++i) {
        // Prepared with the caption font so that each paint only draws the already laid-out text.
        m_captions[i] = QStaticText(*captions[i]);
        m_captions[i].setTextFormat(Qt::PlainText);
        m_captions[i].prepare(QTransform(), m_captionFont);
    }
    m_tapeFont = font();
    m_tapeFont.setPointSizeF(std::max(6.0, m_layout.tape.height() / 3));
    // Cleared because both depend on the layout and the tape font; TapeStrip and TapeFrame rebuild
    // them at their next call.
    m_tapeStrip = QPixmap();
    m_tapeFrame = QImage();
}

QRectF AttitudeIndicator::ValueArea(const QRectF& readout)
{
    // Rounded to a whole row: top 2 and height 30 give 2+12.6=14.6, so the value area spans rows
    // 15 to 32.
    const double split = std::round(readout.top() + readout.height() * 0.42);
    return {readout.left(), split, readout.width(), readout.bottom() - split};
}

QRectF AttitudeIndicator::CaptionArea(const QRectF& readout)
{
    return {readout.left(), readout.top(), readout.width(), ValueArea(readout).top() - readout.top()};
}

void AttitudeIndicator::UpdatePart(const QRectF& part, int readout)
{
    // Only what a value moves is painted again; the rest of the instrument stays as it is.
    if (!part.isEmpty()) {
        // Grown by a pixel on each side to cover antialiased edges that spill past the part's
        // rectangle.
        update(part.toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    // While held, m_shown keeps the old numbers, so the readouts neither change nor repaint.
    if (m_readoutsHeld) {
        return;
    }
    const std::array<double, 4> values = {m_roll, m_pitch, m_course, m_deviation};
    const auto i = static_cast<size_t>(readout);
    // Compares text, not raw values: 1.231 to 1.234 both read "1.23", so no repaint, yet m_shown
    // still takes 1.234.
    if (FormatValue(values[i]) != FormatValue(m_shown[i])) {
        update(ValueArea(m_layout.readouts[i]).toAlignedRect());
    }
    m_shown[i] = values[i];
}

void AttitudeIndicator::SetRoll(double degrees)
{
    if (Update(m_roll, degrees)) {
        // The disc rectangle is repainted only when MoveDisc has taken the new angles; the roll
        // readout is checked either way.
        UpdatePart(MoveDisc() ? m_layout.disc : QRectF(), 0);
    }
}

void AttitudeIndicator::SetPitch(double degrees)
{
    if (Update(m_pitch, degrees)) {
        UpdatePart(MoveDisc() ? m_layout.disc : QRectF(), 1);
    }
}

void AttitudeIndicator::SetCourse(double degrees)
{
    // Kept before Update overwrites m_course, so TapeStays compares the old position with the new
    // one.
    const double was = m_course;
    if (Update(m_course, degrees)) {
        UpdatePart(TapeStays(was) ? QRectF() : m_layout.tape, 2);
    }
}

void AttitudeIndicator::SetDeviation(double value)
{
    if (Update(m_deviation, value)) {
        UpdatePart(QRectF(), 3);
    }
}

bool AttitudeIndicator::DiscWithinAPixel(double roll, double pitch) const
{
    // remainder maps the difference into [-180,180], so 359 against 1 counts as 2 degrees. For
    // radius 100 and ratio 1, half a degree of roll moves the rim 0.87 px, which is under a pixel,
    // so the disc stays.
    const double turn = std::abs(std::remainder(roll - m_discRoll, 360.0)) * std::numbers::pi / 180.0;
    const double pixelsPerDegree = m_layout.radius / kVisiblePitch;
    // Both pitches are clamped to ±90 as DrawHorizon clamps them, so pitch beyond that moves
    // nothing.
    const double shift =
        std::abs(std::clamp(pitch, -90.0, 90.0) - std::clamp(m_discPitch, -90.0, 90.0)) * pixelsPerDegree;
    // A point of the disc moves by at most the rim's arc plus the shift.
    return (turn * m_layout.radius + shift) * devicePixelRatioF() < 1;
}

bool AttitudeIndicator::TouchesDisc(const QRegion& dirty) const
{
    // The readouts reach into the corners of the disc's square, where nothing but the background is drawn.
    const QPointF& c = m_layout.centre;
    const double reach = m_layout.disc.width() / 2 + 1;
    for (const QRect& r : dirty) {
        // The distance from the centre to the nearest point of the rectangle on each axis; it is
        // zero when the centre lies within the rectangle's span.
        const double dx = std::max({r.left() - c.x(), 0.0, c.x() - (r.right() + 1)});
        const double dy = std::max({r.top() - c.y(), 0.0, c.y() - (r.bottom() + 1)});
        if (dx * dx + dy * dy < reach * reach) {
            return true;
        }
    }
    return false;
}

bool AttitudeIndicator::MoveDisc()
{
    // Compares against the drawn angles, not the previous value, so slow drift builds up until it
    // reaches a pixel and the disc then moves.
    if (DiscWithinAPixel(m_roll, m_pitch)) {
        return false;
    }
    m_discRoll = m_roll;
    m_discPitch = m_pitch;
    return true;
}

bool AttitudeIndicator::TapeStays(double course) const
{
    const qreal ratio = devicePixelRatioF();
    // TapeLeft rounds to device pixels, so courses that land on the same pixel compare equal.
    return TapeLeft(course, ratio) == TapeLeft(m_course, ratio);
}

void AttitudeIndicator::HoldReadouts(bool hold)
{
    m_readoutsHeld = hold;
    if (!hold) {
        for (int i = 0; i < 4; ++i) {
            // With an empty part only the readout is considered, so releasing repaints just the
            // numbers whose text differs from what is shown.
            UpdatePart(QRectF(), i);
        }
    }
}

void AttitudeIndicator::SetSkyColor(const QColor& color)
{
    // Only the sky colour is compared; the ground and background setters always repaint.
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
    // Rebuilds the prepared captions, since their text has changed.
    MakeTexts();
    update();
}

// Fixed notation with two decimals: 3.14159 becomes "3.14".
QString AttitudeIndicator::FormatValue(double value) { return QString::number(value, 'f', 2); }

QString AttitudeIndicator::RollText() const { return m_rollCaption + QLatin1Char(' ') + FormatValue(m_shown[0]); }
QString AttitudeIndicator::PitchText() const { return m_pitchCaption + QLatin1Char(' ') + FormatValue(m_shown[1]); }
QString AttitudeIndicator::CourseText() const { return m_courseCaption + QLatin1Char(' ') + FormatValue(m_shown[2]); }
QString AttitudeIndicator::DeviationText() const
{
    return m_deviationCaption + QLatin1Char(' ') + FormatValue(m_shown[3]);
}

void AttitudeIndicator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Text sizes, the overlay and the disc angles all follow the new layout; the disc takes the
    // current angles so it is redrawn where they now point.
    m_layout = MakeLayout();
    MakeTexts();
    m_overlay = QImage();
    m_discRoll = m_roll;
    m_discPitch = m_pitch;
}

void AttitudeIndicator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        MakeTexts();
        // -1 matches no radius, so DrawHorizon renders the ladder numbers again with the new font.
        m_labelRadius = -1;
        update();
    }
}

void AttitudeIndicator::paintEvent(QPaintEvent* event)
{
    ++m_paints;
    m_lastPaint = event->region();
    const QRegion& dirty = event->region();
    QPainter painter(this);
    // event->rect() is the bounding rectangle of the dirty region, so the fill covers every pixel
    // this paint may touch.
    painter.fillRect(event->rect(), m_background);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout& l = m_layout;
    // Order matters: the horizon first, then the pointer, then the overlay blended on top of both.
    if (TouchesDisc(dirty)) {
        DrawHorizon(painter, l.centre, l.radius);
        DrawRollPointer(painter, l.centre, l.radius);
        DrawPieces(painter, dirty, l.disc.topLeft(), Overlay(), m_overlayPieces);
    }
    // Uses the same 1 px margin UpdatePart adds, so a tape repaint always counts as touching the
    // tape.
    if (dirty.intersects(l.tape.toAlignedRect().adjusted(-1, -1, 1, 1))) {
        DrawCourseTape(painter, l.tape);
        DrawPieces(painter, dirty, m_tapeFrameAt, TapeFrame(), m_tapeFramePieces);
    }
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (dirty.intersects(l.readouts[i].toAlignedRect())) {
            DrawReadout(painter, dirty, l.readouts[i], m_captions[i], m_shown[i]);
        }
    }
}

void AttitudeIndicator::DrawHorizon(QPainter& painter, const QPointF& centre, double radius)
{
    const double pixelsPerDegree = radius / kVisiblePitch;

    // Label pictures are rebuilt only when the radius differs; entry i holds the number 10*(i+1),
    // so 10 to 80.
    if (radius != m_labelRadius) {
        m_labelRadius = radius;
        QFont small = font();
        small.setPointSizeF(std::max(6.0, radius / 14));
        const QFontMetrics metrics(small);
        for (size_t i = 0; i < m_pitchLabels.size(); ++i) {
            const QString label = QString::number(10 * (static_cast<int>(i) + 1));
            // Two extra columns leave a one-pixel clear margin beside the text.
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
    // IntersectClip keeps the paint event's own clip as well.
    painter.setClipRegion(m_layout.discClip, Qt::IntersectClip);
    // Sky everywhere, then the ground turned over it: an upright fill costs far less than a turned one, and
    // the horizon line covers the ground's edge.
    painter.fillRect(m_layout.discClip.boundingRect(), m_sky);
    painter.translate(centre);
    painter.rotate(-m_discRoll);
    const double pitch = std::clamp(m_discPitch, -90.0, 90.0);
    // A positive pitch moves the horizon down by pitch*pixelsPerDegree, showing more sky.
    painter.translate(0, pitch * pixelsPerDegree);
    // Just enough to cover the disc wherever the pitch moves the line: large fills cost time though clipped.
    const double big = radius + std::abs(pitch * pixelsPerDegree) + 2;
    painter.fillRect(QRectF(-big, 0, 2 * big, big), m_ground);

    // The lines are cut to the disc by hand rather than by the round clip, which costs more than drawing:
    // the disc's centre sits at (0, -shift) here, and the bezel hides where a cut falls within a pixel.
    const double shift = pitch * pixelsPerDegree;
    // Half the disc's chord at ladder height y, or -1 outside it. With radius 100 and shift 25,
    // y=-25 passes through the centre and gives 100.
    auto across = [&](double y) {
        const double dy = y + shift;
        return std::abs(dy) < radius ? std::sqrt(radius * radius - dy * dy) : -1.0;
    };
    // Turned off for the lines, which are already cut to the chord.
    painter.setClipping(false);
    if (across(0) > 0) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(QPointF(-across(0), 0), QPointF(across(0), 0));
    }
    // Marks within 45 degrees of the pitch are drawn; mark 0 is left out because the horizon line
    // stands for it.
    auto shown = [pitch](int mark) { return mark != 0 && std::abs(mark - pitch) <= kVisiblePitch + 5; };
    // Ten-degree marks reach 0.28 radius each side, five-degree marks 0.12.
    auto half = [radius](int mark) { return (mark % 10 == 0 ? 0.28 : 0.12) * radius; };
    painter.setPen(QPen(Qt::white, 1));
    for (int mark = -80; mark <= 80; mark += 5) {
        const double y = -mark * pixelsPerDegree;
        // A mark is drawn only where its chord is positive, trimmed to that chord.
        const double reach = std::min(half(mark), across(y));
        if (shown(mark) && reach > 0) {
            painter.drawLine(QPointF(-reach, y), QPointF(reach, y));
        }
    }
    // The numbers' pictures have clear edges, so antialiasing them adds nothing but edge spans, and enough
    // of those make Qt hand each small blend to its thread pool. Only a number the rim cuts is clipped.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    auto drawLabel = [&](const QImage& label, const QPointF& at) {
        // A number lies wholly on one side of the middle.
        const double nearX = std::min(std::abs(at.x()), std::abs(at.x() + label.width()));
        const double farX = std::max(std::abs(at.x()), std::abs(at.x() + label.width()));
        const double top = at.y() + shift;
        const double bottom = top + label.height();
        const double nearY = top > 0 ? top : (bottom < 0 ? -bottom : 0);
        const double farY = std::max(std::abs(top), std::abs(bottom));
        // A label wholly outside the rim is skipped.
        if (std::hypot(nearX, nearY) >= radius) {
            return;
        }
        const bool cut = std::hypot(farX, farY) > radius - 1;
        // Turning clipping back on restores the round region set above; only a label reaching
        // within a pixel of the rim pays for it.
        painter.setClipping(cut);
        painter.drawImage(at, label);
    };
    for (int mark = -80; mark <= 80; mark += 10) {
        if (shown(mark)) {
            // Mark 0 is never shown, so the index runs from 0 to 7, inside the eight pictures.
            const QImage& label = m_pitchLabels[static_cast<size_t>(std::abs(mark) / 10 - 1)];
            const double top = -mark * pixelsPerDegree - label.height() / 2.0;
            drawLabel(label, QPointF(half(mark) + 3, top));
            drawLabel(label, QPointF(-half(mark) - 3 - label.width(), top));
        }
    }
    painter.restore();
}

void AttitudeIndicator::DrawRollPointer(QPainter& painter, const QPointF& centre, double radius) const
{
    // The roll pointer turns with the horizon.
    painter.save();
    painter.translate(centre);
    painter.rotate(-m_discRoll);
    QPainterPath pointer;
    // A triangle from 13 to 25 px inside the rim.
    pointer.moveTo(0, -radius + 13);
    pointer.lineTo(-7, -radius + 25);
    pointer.lineTo(7, -radius + 25);
    pointer.closeSubpath();
    painter.fillPath(pointer, QColor(255, 200, 0));
    painter.restore();
}

const QImage& AttitudeIndicator::Overlay()
{
    const Layout& l = m_layout;
    const qreal ratio = devicePixelRatioF();
    // Valid while non-null and drawn at the current ratio; resizeEvent clears it for a new size.
    if (!m_overlay.isNull() && m_overlay.devicePixelRatio() == ratio) {
        return m_overlay;
    }
    // Sized in device pixels so it blends one to one.
    m_overlay = QImage((l.disc.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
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
    // Ticks that are multiples of 30, including 0, are 12 px long; the rest are 7.
    for (int mark : {-60, -45, -30, -20, -10, 0, 10, 20, 30, 45, 60}) {
        painter.save();
        painter.rotate(mark);
        const double length = (mark % 30 == 0) ? 12 : 7;
        painter.drawLine(QPointF(0, -radius), QPointF(0, -radius + length));
        painter.restore();
    }
    painter.end();
    // Computed after end() so the scan sees the finished picture.
    m_overlayPieces = UsedPieces(m_overlay);
    return m_overlay;
}

const QPixmap& AttitudeIndicator::TapeStrip()
{
    const qreal ratio = devicePixelRatioF();
    if (!m_tapeStrip.isNull() && m_tapeStrip.devicePixelRatio() == ratio) {
        return m_tapeStrip;
    }
    const QRectF& area = m_layout.tape;
    // The tape shows 90 degrees across its width: a width of 180 gives 2 px per degree, and the
    // 480-degree strip is then 960 px long.
    const double pixelsPerDegree = area.width() / 90.0;
    const QSizeF size((kTapeTo - kTapeFrom) * pixelsPerDegree, area.height());
    m_tapeStrip = QPixmap((size * ratio).toSize());
    m_tapeStrip.setDevicePixelRatio(ratio);
    m_tapeStrip.fill(kTapeBackground);
    QPainter painter(&m_tapeStrip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(m_tapeFont);
    const QFontMetrics metrics(m_tapeFont);
    painter.setPen(Qt::white);
    for (int mark = kTapeFrom; mark <= kTapeTo; mark += 10) {
        const double x = (mark - kTapeFrom) * pixelsPerDegree;
        const bool major = mark % 30 == 0;
        painter.drawLine(QPointF(x, size.height()), QPointF(x, size.height() - (major ? 8 : 4)));
        if (major) {
            // Wraps a mark into 0–359: -60 gives 300 and 390 gives 30. Other labels are tens of
            // degrees, so 300 reads "30".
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
            painter.drawText(QPointF(x - metrics.horizontalAdvance(label) / 2.0, metrics.ascent() + 1), label);
        }
    }
    return m_tapeStrip;
}

void AttitudeIndicator::DrawCourseTape(QPainter& painter, const QRectF& area)
{
    const QPixmap& strip = TapeStrip();
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    const qreal ratio = strip.devicePixelRatio();
    // The top is also rounded to a device pixel, so the strip is copied without filtering.
    painter.drawPixmap(QPointF(TapeLeft(m_course, ratio), std::round(area.top() * ratio) / ratio), strip);
    painter.restore();
}

double AttitudeIndicator::TapeLeft(double course, qreal ratio) const
{
    const QRectF& area = m_layout.tape;
    const double pixelsPerDegree = area.width() / 90.0;
    // Normalised into [0,360): -30 gives 330. With centre x 150 and 2 px per degree, heading 0
    // gives left = 150-60*2 = 30, which puts mark 0 at 30+120 = 150, the tape's middle.
    const double heading = std::fmod(std::fmod(course, 360.0) + 360.0, 360.0);
    // On whole device pixels: a copy, where a fractional place would filter the strip.
    return std::round((area.center().x() - (heading - kTapeFrom) * pixelsPerDegree) * ratio) / ratio;
}

const QImage& AttitudeIndicator::TapeFrame()
{
    const qreal ratio = devicePixelRatioF();
    if (!m_tapeFrame.isNull() && m_tapeFrame.devicePixelRatio() == ratio) {
        return m_tapeFrame;
    }
    const QRectF& area = m_layout.tape;
    // One pixel of padding around the tape holds the half of the border pen that lies outside the
    // rectangle.
    const QRect around = area.toAlignedRect().adjusted(-1, -1, 1, 1);
    m_tapeFrameAt = around.topLeft();
    m_tapeFrame = QImage(around.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    m_tapeFrame.setDevicePixelRatio(ratio);
    m_tapeFrame.fill(Qt::transparent);
    QPainter painter(&m_tapeFrame);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shifted so the code draws in widget coordinates; paintEvent places the image back at
    // m_tapeFrameAt.
    painter.translate(-m_tapeFrameAt);
    painter.save();
    painter.setClipRect(area);
    painter.setPen(QPen(QColor(255, 200, 0), 2));
    painter.drawLine(QPointF(area.center().x(), area.top()), QPointF(area.center().x(), area.bottom()));
    painter.restore();
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    painter.end();
    m_tapeFramePieces = UsedPieces(m_tapeFrame);
    return m_tapeFrame;
}

void AttitudeIndicator::DrawReadout(QPainter& painter, const QRegion& dirty, const QRectF& area,
                                    const QStaticText& caption, double value)
{
    painter.save();
    const QRectF captionArea = CaptionArea(area);
    // The caption is drawn only when the dirty region reaches it; a new number repaints only the
    // value area below the split.
    if (dirty.intersects(captionArea.toAlignedRect())) {
        painter.setFont(m_captionFont);
        painter.setPen(QColor(190, 190, 190));
        painter.drawStaticText(
            QPointF(captionArea.left(), captionArea.top() + (captionArea.height() - m_captionHeight) / 2), caption);
    }
    const QRectF valueArea = ValueArea(area);
    // The dark box is filled before the number so the previous digits are covered.
    painter.fillRect(valueArea, QColor(10, 10, 12));
    painter.setPen(QColor(80, 255, 120));
    m_valueText.Draw(painter, valueArea.adjusted(3, 0, -4, 0), Qt::AlignRight, FormatValue(value));
    painter.restore();
}

}  // namespace telsoren::widgets

/*
 * Draws square tile icons for named buttons: a rounded tile in the given colour, with a white line
 * sign on top when the name has one. Each sign draws on a 100 x 100 canvas. TilePicture scales the
 * painter to the pixmap, then sets a round-capped pen of width 6 and no brush before calling the
 * sign, so signs draw outlines only. Names with no sign get a plain tile.
 */
#include "widgets/tile_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace telsoren::app {
namespace {

// Signs are drawn on a 100 x 100 canvas, scaled to the tile.
using Sign = std::function<void(QPainter&)>;

void Terminal(QPainter& p)
{
    p.drawRoundedRect(QRectF(18, 22, 64, 50), 6, 6);
    p.drawLine(QPointF(40, 82), QPointF(60, 82));
    p.drawPolyline(QPolygonF({QPointF(30, 38), QPointF(40, 47), QPointF(30, 56)}));
    p.drawLine(QPointF(46, 58), QPointF(64, 58));
}

void Frames(QPainter& p)
{
    p.drawPolyline(QPolygonF({QPointF(32, 24), QPointF(20, 24), QPointF(20, 76), QPointF(32, 76)}));
    p.drawPolyline(QPolygonF({QPointF(68, 24), QPointF(80, 24), QPointF(80, 76), QPointF(68, 76)}));
    for (int row = 0; row < 3; ++row) {
        // Gives three bracketed rows at y 36, 50 and 64, with a gap between x 46 and 54.
        const qreal y = 36 + row * 14;
        p.drawLine(QPointF(32, y), QPointF(46, y));
        p.drawLine(QPointF(54, y), QPointF(68, y));
    }
}

void Waveform(QPainter& p)
{
    p.drawLine(QPointF(16, 50), QPointF(84, 50));
    QPainterPath wave;
    for (int x = 0; x <= 68; ++x) {
        // x runs 0 to 68, so the wave spans one full sine period across 16 to 84. At x = 17 the
        // sine is 1 and y = 28; y grows downward, so the wave rises first.
        const QPointF point(16 + x, 50 - 22 * std::sin(x / 68.0 * 2 * std::numbers::pi));
        x == 0 ? wave.moveTo(point) : wave.lineTo(point);
    }
    p.drawPath(wave);
}

void XyPlot(QPainter& p)
{
    p.drawPolyline(QPolygonF({QPointF(20, 18), QPointF(20, 80), QPointF(84, 80)}));
    QPainterPath loop;
    for (int i = 0; i <= 72; ++i) {
        const double t = i / 72.0 * 2 * std::numbers::pi;
        // Sine of t against sine of 2t over one period traces a figure eight centred at (52, 48).
        // It spans x 28 to 76 and y 26 to 70.
        const QPointF point(52 + 24 * std::sin(t), 48 + 22 * std::sin(2 * t));
        i == 0 ? loop.moveTo(point) : loop.lineTo(point);
    }
    p.drawPath(loop);
}

void Horizon(QPainter& p)
{
    p.drawEllipse(QPointF(50, 50), 32, 32);
    p.drawLine(QPointF(22, 60), QPointF(78, 40));
    p.drawLine(QPointF(36, 52), QPointF(46, 52));
    p.drawLine(QPointF(54, 52), QPointF(64, 52));
}

void Gear(QPainter& p)
{
    for (int i = 0; i < 8; ++i) {
        // Eight spokes 45 degrees apart run from the ring at radius 24 out to 34 and form the
        // teeth.
        const double a = i * std::numbers::pi / 4;
        p.drawLine(QPointF(50 + 24 * std::cos(a), 50 + 24 * std::sin(a)),
                   QPointF(50 + 34 * std::cos(a), 50 + 34 * std::sin(a)));
    }
    p.drawEllipse(QPointF(50, 50), 24, 24);
    p.drawEllipse(QPointF(50, 50), 9, 9);
}

void MapPin(QPainter& p)
{
    QPainterPath pin;
    pin.moveTo(50, 84);
    pin.cubicTo(30, 58, 26, 48, 26, 40);
    // Starting at 180 degrees, the left point (26, 40), a sweep of -180 goes over the top to the
    // right point (74, 40), giving the pin its round head.
    pin.arcTo(QRectF(26, 16, 48, 48), 180, -180);
    pin.cubicTo(74, 48, 70, 58, 50, 84);
    p.drawPath(pin);
    p.drawEllipse(QPointF(50, 40), 8, 8);
}

void Joystick(QPainter& p)
{
    p.drawRoundedRect(QRectF(22, 64, 56, 18), 6, 6);
    p.drawLine(QPointF(50, 64), QPointF(50, 36));
    p.drawEllipse(QPointF(50, 28), 10, 10);
}

void Tablet(QPainter& p)
{
    p.drawRoundedRect(QRectF(26, 16, 48, 68), 6, 6);
    p.drawLine(QPointF(44, 76), QPointF(56, 76));
    p.drawEllipse(QPointF(42, 44), 6, 6);
    p.drawEllipse(QPointF(58, 44), 6, 6);
}

void Table(QPainter& p)
{
    p.drawRect(QRectF(18, 22, 64, 56));
    for (int row = 1; row < 4; ++row) {
        // Rows 1 to 3 fall at y 36, 50 and 64, splitting the 56-high box into four rows of 14.
        p.drawLine(QPointF(18, 22 + row * 14), QPointF(82, 22 + row * 14));
    }
    p.drawLine(QPointF(40, 22), QPointF(40, 78));
    p.drawLine(QPointF(61, 22), QPointF(61, 78));
}

void ChipUpdate(QPainter& p)
{
    p.drawRect(QRectF(30, 46, 40, 32));
    for (int i = 0; i < 3; ++i) {
        const qreal x = 38 + i * 12;
        p.drawLine(QPointF(x, 78), QPointF(x, 86));
    }
    p.drawLine(QPointF(50, 40), QPointF(50, 12));
    p.drawPolyline(QPolygonF({QPointF(40, 22), QPointF(50, 12), QPointF(60, 22)}));
}

void Meter(QPainter& p)
{
    p.drawRoundedRect(QRectF(24, 14, 52, 72), 6, 6);
    // Qt takes arc angles in sixteenths of a degree, so this draws the dial from 30 to 150
    // degrees, the upper part of the circle.
    p.drawArc(QRectF(32, 26, 36, 36), 30 * 16, 120 * 16);
    p.drawLine(QPointF(50, 44), QPointF(60, 32));
    p.drawEllipse(QPointF(40, 72), 4, 4);
    p.drawEllipse(QPointF(60, 72), 4, 4);
}

void News(QPainter& p)
{
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        // Points 36 degrees apart, starting straight up, alternate between radius 34 and 14 and
        // outline a five-pointed star.
        const double r = (i % 2 == 0) ? 34 : 14;
        star << QPointF(50 + r * std::cos(a), 52 + r * std::sin(a));
    }
    p.drawPolygon(star);
}

void Help(QPainter& p)
{
    p.drawEllipse(QPointF(50, 50), 34, 34);
    QPainterPath mark;
    mark.moveTo(38, 40);
    // The sweep of -200 runs over the top and 20 degrees past the right side, so the hook curls
    // back before the line drops to the stem.
    mark.arcTo(QRectF(38, 26, 24, 24), 180, -200);
    mark.lineTo(50, 58);
    p.drawPath(mark);
    p.drawPoint(QPointF(50, 70));
}

void Sliders(QPainter& p)
{
    for (int i = 0; i < 3; ++i) {
        const qreal y = 28 + i * 22;
        // The modulo staggers the knobs: i = 0, 1 and 2 give x 34, 53 and 36.
        const qreal knob = 34 + ((i * 19) % 36);
        p.drawLine(QPointF(18, y), QPointF(82, y));
        p.drawEllipse(QPointF(knob, y), 6, 6);
    }
}

// Bars of a spectrum with one resonance standing out.
void Spectrum(QPainter& p)
{
    p.drawLine(QPointF(16, 82), QPointF(84, 82));
    constexpr qreal kHeights[] = {30, 24, 20, 52, 18, 14, 12};
    for (int i = 0; i < 7; ++i) {
        // Seven bars at x 22 to 79 in steps of 9.5; they rise from y 76, leaving a gap above the
        // baseline at 82.
        const qreal x = 22 + i * 9.5;
        p.drawLine(QPointF(x, 76), QPointF(x, 76 - kHeights[i]));
    }
}

const std::map<QString, Sign>& Signs()
{
    // Keys are button object names. The function-local static is built once, on the first call.
    static const std::map<QString, Sign> signs = {
        {QStringLiteral("btn_form_rx1"), Terminal},         {QStringLiteral("btn_form_rx2"), Frames},
        {QStringLiteral("btn_form_wave"), Waveform},        {QStringLiteral("btn_form_wave2"), XyPlot},
        {QStringLiteral("btn_form_state"), Horizon},        {QStringLiteral("btn_form_set"), Gear},
        {QStringLiteral("btn_form_dmz"), MapPin},           {QStringLiteral("btn_form_control"), Joystick},
        {QStringLiteral("sSpeedButton1"), Tablet},          {QStringLiteral("btn_form_csv"), Table},
        {QStringLiteral("btn_form_binupdata"), ChipUpdate}, {QStringLiteral("btn_form_test"), Meter},
        {QStringLiteral("btn_form_whatnew"), News},         {QStringLiteral("btn_form_help"), Help},
        {QStringLiteral("btn_mainset"), Sliders},           {QStringLiteral("btn_form_spectrum"), Spectrum},
    };
    return signs;
}

}  // namespace

QIcon TilePicture(const QString& buttonName, const QColor& tile, int size)
{
    QString name = buttonName;
    // A name ending in "_dz" uses the sign of its base name; for example "btn_form_help_dz" looks
    // up "btn_form_help".
    if (name.endsWith(QLatin1String("_dz"))) {
        name.chop(3);
    }
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    // The 1-pixel inset keeps the antialiased edge inside the pixmap. The corner radius is 18% of
    // size, so a 64-pixel tile gets 11.52.
    painter.drawRoundedRect(QRectF(pixmap.rect()).adjusted(1, 1, -1, -1), size * 0.18, size * 0.18);

    const auto sign = Signs().find(name);
    if (sign != Signs().end()) {
        // The pen width is set after scaling, so it is in canvas units as well: at size 50 the
        // strokes are 3 pixels wide.
        painter.scale(size / 100.0, size / 100.0);
        QPen pen(Qt::white, 6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        sign->second(painter);
    }
    // The painter is ended before the pixmap goes into the icon, so painting on the pixmap is
    // finished first.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace telsoren::app

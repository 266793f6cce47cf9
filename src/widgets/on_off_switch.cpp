/*
 * A checkable button that paints itself as a rounded track with a knob. A click goes through
 * nextCheckState into SetOn, so a change made by the user and one made in code both emit
 * aboutToChange before setChecked flips the state.
 */
#include "widgets/on_off_switch.h"

#include <QPainter>
#include <QPainterPath>

namespace telsoren::app {

OnOffSwitch::OnOffSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void OnOffSwitch::SetOn(bool on)
{
    // Returning early here stops aboutToChange from firing when nothing would change.
    if (on == isChecked()) {
        return;
    }
    emit aboutToChange(on);
    setChecked(on);
}

// Routing the click through SetOn rather than the base toggle is what makes clicks emit
// aboutToChange.
void OnOffSwitch::nextCheckState() { SetOn(!isChecked()); }

QSize OnOffSwitch::sizeHint() const { return {64, 24}; }

void OnOffSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const QColor on(0x1e, 0x90, 0x3c);
    const QColor off(0xb4, 0xb4, 0xb4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on : off);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobSize = track.height() - 4;
    // The knob sits 2 px inside the right end when the switch is on and the left end when it is
    // off.
    const qreal knobX = isChecked() ? track.right() - 2 - knobSize : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + 2, knobSize, knobSize));

    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(qMax(9, static_cast<int>(track.height() * 0.45)));
    font.setBold(true);
    painter.setFont(font);
    // The label is centred in the part of the track that the knob does not cover.
    const QRectF textArea =
        isChecked() ? QRectF(track.left() + 4, track.top(), track.width() - knobSize - 8, track.height())
                    : QRectF(knobX + knobSize + 2, track.top(), track.right() - knobX - knobSize - 4, track.height());
    painter.drawText(textArea, Qt::AlignCenter, isChecked() ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

}  // namespace telsoren::app

#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QRegion>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

#include "widgets/quick_text.h"

class QPainter;

namespace telsoren::widgets {

// An artificial horizon: a sky and ground disc turned by the roll and shifted by the pitch, a roll scale,
// a course tape and four readouts (roll, pitch, course and a deviation that the owner may feed).
// Angles in degrees; positive roll banks right, positive pitch raises the nose.
class AttitudeIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double roll READ Roll WRITE SetRoll)
    Q_PROPERTY(double pitch READ Pitch WRITE SetPitch)
    Q_PROPERTY(double course READ Course WRITE SetCourse)
    Q_PROPERTY(double deviation READ Deviation WRITE SetDeviation)

public:
    explicit AttitudeIndicator(QWidget* parent = nullptr);

    void SetRoll(double degrees);
    void SetPitch(double degrees);
    void SetCourse(double degrees);
    void SetDeviation(double value);
    double Roll() const { return m_roll; }
    double Pitch() const { return m_pitch; }
    double Course() const { return m_course; }
    double Deviation() const { return m_deviation; }

    void SetSkyColor(const QColor& color);
    QColor SkyColor() const { return m_sky; }
    void SetGroundColor(const QColor& color);
    void SetBackgroundColor(const QColor& color);

    void SetCaptions(const QString& roll, const QString& pitch, const QString& course, const QString& deviation);
    // While held, new values move the disc and the tape at once, but the readouts keep their numbers until
    // released: numbers that change fifty times a second cannot be read, and they cost more to draw than
    // the disc. Releasing shows the current values.
    void HoldReadouts(bool hold);
    // The disc follows the angles to within a pixel: a new roll or pitch that moves no point of it by a
    // whole pixel leaves it as it is drawn (the readouts show every value). These are its angles.
    double DiscRoll() const { return m_discRoll; }
    double DiscPitch() const { return m_discPitch; }
    // Whether these angles would leave the disc as it is drawn now, to within a pixel.
    bool DiscWithinAPixel(double roll, double pitch) const;
    // Whether the course tape would stand where it stands.
    bool TapeStays(double course) const;
    // Readouts as shown: caption, then the value with two decimals.
    QString RollText() const;
    QString PitchText() const;
    QString CourseText() const;
    QString DeviationText() const;
    static QString FormatValue(double value);

    // Paint events so far and what the last one covered; tests look at them.
    int Paints() const { return m_paints; }
    QRegion LastPaint() const { return m_lastPaint; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where each part goes at the widget's size.
    struct Layout {
        QPointF centre;
        double radius = 0;
        QRectF disc;  // the disc with its bezel
        QRectF tape;
        std::array<QRectF, 4> readouts;  // roll, pitch, course, deviation
        QRegion discClip;                // the round window the horizon shows through
    };
    Layout MakeLayout() const;
    // Fonts and captions follow the size and the widget's font.
    void MakeTexts();
    void UpdatePart(const QRectF& part, int readout);
    // Takes the current angles into the disc when they move it by a pixel or more.
    bool MoveDisc();
    bool TouchesDisc(const QRegion& dirty) const;
    // The readout's number and its box, below the caption; the split falls on a whole row, so a new number
    // repaints no pixel of the caption.
    static QRectF ValueArea(const QRectF& readout);
    static QRectF CaptionArea(const QRectF& readout);
    void DrawHorizon(QPainter& painter, const QPointF& centre, double radius);
    void DrawRollPointer(QPainter& painter, const QPointF& centre, double radius) const;
    // The bezel, the roll scale and the aircraft symbol, which never move: drawn once per size.
    const QImage& Overlay();
    // The course scale from end to end, drawn once per size; a new course only shows another part of it.
    const QPixmap& TapeStrip();
    void DrawCourseTape(QPainter& painter, const QRectF& area);
    // Where the strip's left end goes for a course: whole device pixels.
    double TapeLeft(double course, qreal ratio) const;
    // The tape's border and middle mark, which never move: drawn once per size.
    const QImage& TapeFrame();
    void DrawReadout(QPainter& painter, const QRegion& dirty, const QRectF& area, const QStaticText& caption,
                     double value);

    double m_roll = 0;
    double m_pitch = 0;
    double m_course = 0;
    double m_deviation = 0;
    double m_discRoll = 0;
    double m_discPitch = 0;
    std::array<double, 4> m_shown{};  ///< the readouts' numbers: roll, pitch, course, deviation
    bool m_readoutsHeld = false;
    QString m_rollCaption = QStringLiteral("Roll");
    QString m_pitchCaption = QStringLiteral("Pitch");
    QString m_courseCaption = QStringLiteral("Yaw");
    QString m_deviationCaption = QStringLiteral("Dev.");
    QColor m_sky{180, 128, 255};
    QColor m_ground{150, 95, 45};
    QColor m_background{40, 40, 44};

    Layout m_layout;
    QImage m_overlay;
    std::vector<QRect> m_overlayPieces;  ///< device pixels of the overlay that are not clear
    QPixmap m_tapeStrip;
    QImage m_tapeFrame;
    QPointF m_tapeFrameAt;
    std::vector<QRect> m_tapeFramePieces;
    QFont m_tapeFont;
    QFont m_captionFont;
    qreal m_captionHeight = 0;
    QuickText m_valueText;
    std::array<QStaticText, 4> m_captions;
    // The pitch ladder's numbers as pictures: text drawn under a new rotation makes the font engine
    // render its glyphs again, for every roll the horizon shows.
    std::array<QImage, 8> m_pitchLabels;
    double m_labelRadius = -1;
    int m_paints = 0;
    QRegion m_lastPaint;
};

}  // namespace telsoren::widgets

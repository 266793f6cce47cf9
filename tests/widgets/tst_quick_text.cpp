/*
 * Tests QuickText against QPainter::drawText. Each row paints the text both ways onto black images
 * with the same size, font and pen, and the images must match pixel for pixel. The box form takes
 * a horizontal alignment and is compared with drawText, which is also given vertical centring. The
 * point form draws on a baseline, and its Width must round to QFontMetrics::horizontalAdvance.
 */
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "widgets/quick_text.h"

using telsoren::widgets::QuickText;

class tst_QuickText : public QObject {
    Q_OBJECT

private slots:
    void drawsWhereDrawTextDraws_data();
    void drawsWhereDrawTextDraws();
    void drawsAtAPointWhereDrawTextDraws_data();
    void drawsAtAPointWhereDrawTextDraws();
};

void tst_QuickText::drawsWhereDrawTextDraws_data()
{
    QTest::addColumn<QString>("text");
    // Alignment is kept as an int in the data and cast back to flags below.
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<QRectF>("area");
    const int right = Qt::AlignRight;
    // Fractional box edges and point sizes check placement below a pixel.
    QTest::addRow("angle, right") << "-33.25" << right << true << 10.9 << QRectF(3, 20.3, 98, 20.3);
    QTest::addRow("integer, right") << "1500" << right << false << 9.0 << QRectF(3, 0, 45, 15);
    QTest::addRow("unit after the number") << "12.59 V" << right << false << 9.0 << QRectF(3, 0, 45, 20);
    // The text is wider than its 40 px box and must spill or cut exactly as drawText does.
    QTest::addRow("longer than its box") << "121.4739790000" << right << false << 9.0 << QRectF(3, 0, 40, 18);
    QTest::addRow("left") << "0.00" << int(Qt::AlignLeft) << false << 12.0 << QRectF(2.5, 1.5, 80, 30);
    QTest::addRow("centred") << "359.99" << int(Qt::AlignHCenter) << true << 8.0 << QRectF(0, 0, 70, 21);
    // A character missing from the font must fall back as drawText does.
    QTest::addRow("a character the font lacks") << "12.5\u2603" << right << false << 9.0 << QRectF(3, 0, 60, 18);
    // Empty text draws nothing, so both images stay black.
    QTest::addRow("empty") << "" << right << false << 9.0 << QRectF(3, 0, 60, 18);
}

// Readouts swapped drawText for it: what they show must not move by a pixel.
void tst_QuickText::drawsWhereDrawTextDraws()
{
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(bool, bold);
    QFETCH(qreal, points);
    QFETCH(QRectF, area);
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    const auto align = static_cast<Qt::Alignment>(alignment);

    // Each image starts black, so any stray or missing pixel shows in the compare.
    auto paint = [&](auto draw) {
        QImage image(120, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor(80, 255, 120));
        draw(painter);
        return image;
    };
    const QImage expected =
        paint([&](QPainter& p) { p.drawText(area, static_cast<int>(align | Qt::AlignVCenter), text); });
    QuickText quick(font);
    const QImage shown = paint([&](QPainter& p) { quick.Draw(p, area, align, text); });
    QCOMPARE(shown, expected);
    // Again from the glyphs it has looked up.
    QCOMPARE(paint([&](QPainter& p) { quick.Draw(p, area, align, text); }), expected);
}

void tst_QuickText::drawsAtAPointWhereDrawTextDraws_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPointF>("baseline");
    QTest::addRow("tape label") << "120" << QPointF(20.4, 30.7);
    QTest::addRow("negative, decimals") << "-1.5" << QPointF(3, 12.5);
    QTest::addRow("whole point") << "0" << QPointF(30, 20);
    // Text with letters goes through drawText inside DrawAt, and the result must still match.
    QTest::addRow("letters go through drawText") << "N 30" << QPointF(5.5, 25.2);
}

// The altitude tapes place their labels at a point, and size them by the width QFontMetrics gives.
void tst_QuickText::drawsAtAPointWhereDrawTextDraws()
{
    QFETCH(QString, text);
    QFETCH(QPointF, baseline);
    QFont font = QApplication::font();
    font.setPointSizeF(8);
    auto paint = [&](auto draw) {
        QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        draw(painter);
        return image;
    };
    QuickText quick(font);
    QCOMPARE(paint([&](QPainter& p) { quick.DrawAt(p, baseline, text); }),
             paint([&](QPainter& p) { p.drawText(baseline, text); }));
    // Width is fractional, so it is rounded before comparing with the integer advance.
    QCOMPARE(qRound(quick.Width(text)), QFontMetrics(font).horizontalAdvance(text));
}

QTEST_MAIN(tst_QuickText)
#include "tst_quick_text.moc"

#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace telsoren::widgets {

// A number drawn from glyphs looked up once per character, for readouts whose text changes on every
// refresh: QPainter::drawText shapes and lays out the string each time, which costs more than drawing it.
// Placed pixel for pixel as drawText places it in a rectangle. Other text (letters, blanks, characters the
// font lacks) and a number wider than its box go through drawText.
class QuickText {
public:
    explicit QuickText(const QFont& font = QFont());

    void SetFont(const QFont& font);
    const QFont& Font() const { return m_font; }
    // Horizontal alignment left, right or centre; vertically centred.
    void Draw(QPainter& painter, const QRectF& area, Qt::Alignment alignment, const QString& text);
    // With its baseline starting at a point, as drawText(point, text) draws it.
    void DrawAt(QPainter& painter, const QPointF& baseline, const QString& text);
    double Width(const QString& text);

private:
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
    };
    // False when some character has no glyph in the font.
    bool Lookup(const QString& text);

    QFont m_font;
    QRawFont m_raw;
    qreal m_ascent = 0;
    qreal m_height = 0;
    qreal m_width = 0;  ///< of the text last looked up
    QHash<char16_t, Glyph> m_glyphs;
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
};

}  // namespace telsoren::widgets

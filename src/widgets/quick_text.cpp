/*
 * Draws short numeric strings by placing cached glyphs from a raw font, and falls back to ordinary
 * painter text otherwise. Lookup fills the glyph indexes, positions and width for one string,
 * caching each character's glyph index and advance. Draw, DrawAt and Width each call Lookup first
 * and use its results at once. SetFont empties the cache, so it must be called whenever the font
 * changes.
 */
#include "widgets/quick_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

namespace telsoren::widgets {

QuickText::QuickText(const QFont& font) { SetFont(font); }

void QuickText::SetFont(const QFont& font)
{
    m_font = font;
    m_raw = QRawFont::fromFont(font);
    const QFontMetricsF metrics(font);
    m_ascent = metrics.ascent();
    m_height = metrics.ascent() + metrics.descent();
    // The cached glyphs belong to the old font.
    m_glyphs.clear();
}

bool QuickText::Lookup(const QString& text)
{
    m_indexes.clear();
    m_positions.clear();
    // With an invalid raw font, every call takes the fallback path.
    if (!m_raw.isValid()) {
        return false;
    }
    qreal x = 0;
    for (const QChar c : text) {
        // Numbers only: the layout spaces letters and blanks by rules of its own (kerning, space width).
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('.') && c != QLatin1Char('-') &&
            c != QLatin1Char('+')) {
            return false;
        }
        auto found = m_glyphs.constFind(c.unicode());
        if (found == m_glyphs.constEnd()) {
            const QList<quint32> index = m_raw.glyphIndexesForString(QString(c));
            // A character that maps to no glyph, to several glyphs, or to glyph 0 (the
            // missing-glyph index) sends the string to the fallback.
            if (index.size() != 1 || index.front() == 0) {
                return false;
            }
            const QList<QPointF> advance = m_raw.advancesForGlyphIndexes(index);
            found = m_glyphs.insert(c.unicode(), {index.front(), advance.isEmpty() ? 0 : advance.front().x()});
        }
        m_indexes.append(found->index);
        m_positions.append(QPointF(x, 0));
        // Advances accumulate along one baseline. Advances of 6, 6 and 3 give x positions 0, 6 and
        // 12 and a width of 15.
        x += found->advance;
    }
    m_width = x;
    return true;
}

double QuickText::Width(const QString& text)
{
    // For strings that Lookup rejects, the width comes from the font's own metrics.
    return Lookup(text) ? m_width : QFontMetricsF(m_font).horizontalAdvance(text);
}

void QuickText::Draw(QPainter& painter, const QRectF& area, Qt::Alignment alignment, const QString& text)
{
    // A text wider than its box is placed by rules of the layout's own.
    if (!Lookup(text) || m_width > area.width()) {
        painter.save();
        painter.setFont(m_font);
        painter.drawText(area, static_cast<int>((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), text);
        painter.restore();
        return;
    }
    const qreal width = m_width;
    qreal left = area.left();
    if (alignment & Qt::AlignRight) {
        left = area.right() - width;
    } else if (alignment & Qt::AlignHCenter) {
        left = area.left() + (area.width() - width) / 2;
    }
    // Centres the text height in the area. With a height of 20, ascent 10 and descent 3, the
    // baseline is top + 3.5 + 10 = 13.5.
    const qreal baseline = area.top() + (area.height() - m_height) / 2 + m_ascent;
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setGlyphIndexes(m_indexes);
    run.setPositions(m_positions);
    painter.drawGlyphRun(QPointF(left, baseline), run);
}

// The caller gives the baseline point directly, so no alignment is applied.
void QuickText::DrawAt(QPainter& painter, const QPointF& baseline, const QString& text)
{
    if (!Lookup(text)) {
        painter.save();
        painter.setFont(m_font);
        painter.drawText(baseline, text);
        painter.restore();
        return;
    }
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setGlyphIndexes(m_indexes);
    run.setPositions(m_positions);
    painter.drawGlyphRun(baseline, run);
}

}  // namespace telsoren::widgets

#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "widgets/paint_pacer.h"
#include "widgets/text_store.h"

class QMenu;

namespace telsoren::widgets {

// A read-only text box for serial text that arrives at up to 64 000 characters a second and grows until
// cleared. Text is kept in a compact store (about one byte per character for hex and ASCII); the wrap
// index holds a start and a row count per line, and only the rows on screen are laid out and painted.
// Lines wrap at the widget width by character, in cells of a fixed-pitch font (East Asian wide
// characters count two cells, though they are drawn at their own advance). CR, LF and CR LF each end a line.
// Appended text is stored and counted at once; its rows reach the screen at most about 33 times a second
// (each receive pass would otherwise cost a paint), and never later than kLatestPaintMs after the last paint.
class TextView : public QAbstractScrollArea {
    Q_OBJECT
    // Tests and scripts read the box's text by name, like any Qt text box.
    Q_PROPERTY(QString plainText READ ToPlainText)
public:
    static constexpr int kPaintGapMs = 30;
    static constexpr int kLatestPaintMs = 45;

    explicit TextView(QWidget* parent = nullptr);

    // Appends at the end; the view follows the end when it showed the end before. While paused the text
    // is kept aside, unseen, and shown when the pause ends.
    void AppendText(QStringView text);
    // Appends the line as a line of its own and scrolls to it.
    void AppendLogLine(QStringView line);
    // Empties the view, text kept aside by a pause included, and gives its memory back.
    void Clear();

    // A paused view stands still for reading; ending the pause shows what arrived meanwhile and
    // follows the end again.
    void SetPaused(bool paused);
    bool IsPaused() const { return m_paused; }
    qint64 PausedCharacterCount() const { return m_pausedText.Size(); }

    enum class FindResult { Found, Wrapped, NotFound };
    // Selects the next (or previous) place of needle, ignoring case, after (before) the selection or,
    // without one, the rows on screen, going round the text once, and scrolls to it. Searches the text
    // shown; a match never runs across a line break.
    FindResult Find(QStringView needle, bool backward);

    QString ToPlainText() const;
    QString SelectedText() const;
    bool HasSelection() const { return m_anchor != m_cursor; }
    // Where the selection starts, counted in the plain text (a line break counts one).
    qint64 SelectionStart() const { return std::min(m_anchor, m_cursor); }
    void SelectAll();
    // Copies the selection to the clipboard; nothing happens without a selection.
    void Copy() const;
    // The menu of the right mouse button: "复制" and "全选". The caller owns it.
    QMenu* CreateContextMenu();

    void ScrollToEnd();
    bool IsAtEnd() const;

    // Characters stored, line breaks not counted.
    qint64 CharacterCount() const { return m_text.Size(); }
    qint64 LineCount() const { return static_cast<qint64>(m_lineStart.size()); }
    qint64 RowCount() const { return m_rowsBeforeLastLine + m_lineRows.back(); }
    int Columns() const { return m_columns; }
    // The face the text is drawn in: the widget's font when it is fixed-pitch, else a fixed-pitch one.
    QFont DisplayFont() const { return m_displayFont; }
    // Memory held for the text and its index.
    qint64 HeldBytes() const;
    // The clock, in milliseconds, that paces the painting of appended text; tests stop it.
    void SetPaintClock(std::function<qint64()> now) { m_paintClock = std::move(now); }

signals:
    // The count of characters kept aside by a pause changed.
    void pausedTextChanged(qint64 characters);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct RowPlace {
        qint64 line = 0;
        qint64 row = 0;  ///< row within the line
    };

    void ResetIndex();
    void AppendToLastLine(QStringView run);
    void StartNewLine();
    void UpdateMetrics();
    void Rewrap();
    void UpdateScrollBar();
    // Repaints from the given row to the bottom of the view: appended text changes nothing above it.
    void UpdateRowsFrom(qint64 row);
    // Brings the pixels up to the scroll bar: moves them by the rows scrolled since the last paint and
    // repaints the rows appended meanwhile.
    void ShowChanges();

    qint64 LineEnd(qint64 line) const;
    qint64 DocStart(qint64 line) const { return m_lineStart[static_cast<size_t>(line)] + line; }
    qint64 LineOfDoc(qint64 doc) const;
    RowPlace PlaceOfRow(qint64 row) const;
    qint64 RowOfDoc(qint64 doc) const;
    qint64 RowStart(qint64 line, qint64 row) const;
    // Start of the row after the one starting at pos (the line's end for its last row).
    qint64 NextRowStart(qint64 line, qint64 pos) const;
    qint64 DocAt(QPoint point) const;
    void DrawRow(QPainter& painter, qreal y, qint64 line, qint64 from, qint64 to, bool lastRowOfLine);
    void DrawCells(QPainter& painter, qreal y, const QString& text, bool wideLine);
    // Where the character at index of a row holding wide characters starts, as DrawCells lays it.
    qreal XOf(const QString& text, qsizetype index) const;
    QString TextBetween(qint64 fromDoc, qint64 toDoc) const;
    // The line holding store position pos of a character.
    qint64 LineOfStore(qint64 pos) const;
    // The first (last) match at or after (before) from that lies within one line, or -1.
    qint64 FindInLines(QStringView needle, qint64 from, bool backward) const;
    void ShowRow(qint64 row);

    TextStore m_text;
    TextStore m_pausedText;
    bool m_paused = false;
    std::vector<qint64> m_lineStart;  ///< store position of each line's first character
    std::vector<quint32> m_lineRows;  ///< rows of each line at the current width
    std::vector<bool> m_lineWide;     ///< the line holds a character that is not one cell wide
    std::vector<qint64> m_groupRow;   ///< first row of every kGroupLines-th line, for row look-up
    qint64 m_rowsBeforeLastLine = 0;
    int m_lastRowCells = 0;  ///< cells used in the last row of the last line
    bool m_pendingCr = false;

    QFont m_displayFont;
    QRawFont m_rawFont;  // the face's own glyphs, for rows laid without shaping
    QList<quint32> m_glyphs;
    QList<QPointF> m_glyphPlaces;
    int m_columns = 80;
    qreal m_cellWidth = 8;
    int m_lineHeight = 16;
    int m_ascent = 12;

    qint64 m_anchor = 0;  ///< selection ends, as document positions (line breaks count one)
    qint64 m_cursor = 0;
    bool m_selecting = false;

    struct WrapCache {
        qint64 line = -1;
        qint64 row = 0;
        qint64 pos = 0;
    };
    mutable WrapCache m_wrapCache;  ///< last row found by scanning a wide line, to resume from

    qint64 m_shownTop = 0;      ///< the top row of the pixels on screen; the scroll bar runs ahead while appending
    qint64 m_changedFrom = -1;  ///< the first row appended to since the last paint, -1 when none
    bool m_appending = false;   ///< scrolls made by appending wait for the paced paint
    PaintPacer m_pacer{kPaintGapMs, kLatestPaintMs};
    QTimer m_paintTimer;
    std::function<qint64()> m_paintClock;
};

}  // namespace telsoren::widgets

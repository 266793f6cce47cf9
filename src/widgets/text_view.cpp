/*
 * Shows appended text as rows wrapped to as many fixed cells as fit the viewport. Characters go
 * into a TextStore without their line breaks. m_lineStart holds each line's first store position,
 * m_lineRows its row count and m_lineWide whether it holds a character not one cell wide;
 * m_groupRow holds the first row of every 64th line, so row lookups scan at most one group.
 * Document positions count one extra per earlier line break, so doc = store position + line index.
 * AppendText updates the index in place, and m_pacer with a single-shot timer batches repaints
 * into ShowChanges.
 */
#include "widgets/text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "widgets/steady_scroll_bar.h"

namespace telsoren::widgets {

namespace {

constexpr qint64 kGroupLines = 64;
constexpr int kMargin = 3;

// Judged by the advances themselves: fontconfig marks some monospaced faces (Noto Sans Mono) as
// proportional, and a face it calls fixed may still be a fallback that is not.
bool HasEqualAdvances(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(QLatin1Char('i'));
    // The advances of 'i', 'W' and '0' must match exactly; a zero advance, as from a face without
    // glyphs, fails.
    return narrow > 0 && narrow == metrics.horizontalAdvance(QLatin1Char('W')) &&
           narrow == metrics.horizontalAdvance(QLatin1Char('0'));
}

// The first fixed-pitch face this system has, in the size of `font`.
QFont FixedPitchLike(const QFont& font)
{
    // The first candidate that passes wins, the system's fixed font before the named families; if
    // none passes, the system family is used anyway.
    const QString candidates[] = {QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                                  QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                  QStringLiteral("Nimbus Mono PS"), QStringLiteral("Courier New")};
    QFont fixed = font;
    // The Monospace hint steers the font matcher toward a fixed face when a family is missing.
    fixed.setStyleHint(QFont::Monospace);
    for (const QString& family : candidates) {
        fixed.setFamily(family);
        if (HasEqualAdvances(fixed)) {
            return fixed;
        }
    }
    fixed.setFamily(candidates[0]);
    return fixed;
}

// Cells a UTF-16 unit takes: two for East Asian wide and full-width forms and for a surrogate pair
// (counted on its first half), one for everything else.
int CellWidth(char16_t c)
{
    // Everything below U+1100 is one cell; AllNarrow and the fast paths rely on the same bound.
    if (c < 0x1100) {
        return 1;
    }
    if (c <= 0x115F || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0xD800 && c <= 0xDBFF)) {
        return 2;
    }
    // A low surrogate takes no cell, since its high half already counted two; a pair costs 2 + 0.
    if (c >= 0xDC00 && c <= 0xDFFF) {
        return 0;
    }
    return 1;
}

bool AllNarrow(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x1100; });
}

// Calls visit(start, length, wide) for each run of one-cell characters and each run of wider ones, in order.
template <typename Visit>
void ForEachRun(QStringView text, Visit&& visit)
{
    qsizetype start = 0;
    while (start < text.size()) {
        // Any width other than one counts as wide, so a low surrogate stays in the run of its high
        // half.
        const bool wide = CellWidth(text[start].unicode()) != 1;
        qsizetype end = start + 1;
        while (end < text.size() && (CellWidth(text[end].unicode()) != 1) == wide) {
            ++end;
        }
        visit(start, end - start, wide);
        start = end;
    }
}

// Control characters have no glyph; they keep their cell as a space.
void BlankControls(QString& text)
{
    for (QChar& c : text) {
        // C0 controls and DEL.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = QLatin1Char(' ');
        }
    }
}

}  // namespace

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The clock is held through a pointer so a non-mutable lambda can start it on first use.
    m_paintClock = [clock = std::make_shared<QElapsedTimer>()] {
        if (!clock->isValid()) {
            clock->start();
        }
        return clock->elapsed();
    };
    // The index always holds at least the open last line; back() and LineCount() - 1 throughout
    // depend on it.
    ResetIndex();
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // SteadyScrollBar takes a new range on every append without repainting each time.
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    // Single-shot, and started only when not already running, so a burst of appends shares one
    // repaint.
    m_paintTimer.setSingleShot(true);
    connect(&m_paintTimer, &QTimer::timeout, this, &TextView::ShowChanges);
    // m_columns, m_lineHeight and the display font are all set here, before any text is laid out.
    UpdateMetrics();
}

void TextView::ResetIndex()
{
    std::vector<qint64>{0}.swap(m_lineStart);
    std::vector<quint32>{1}.swap(m_lineRows);
    std::vector<bool>{false}.swap(m_lineWide);
    std::vector<qint64>{0}.swap(m_groupRow);
    m_rowsBeforeLastLine = 0;
    m_lastRowCells = 0;
    // A pending CR is forgotten so that a LF at the start of new text is not swallowed.
    m_pendingCr = false;
    m_anchor = m_cursor = 0;
    // The wrap cache names a line of the old index.
    m_wrapCache = {};
}

void TextView::AppendText(QStringView text)
{
    if (text.isEmpty()) {
        return;
    }
    // While paused, text only collects in m_pausedText, and the signal reports how much is held.
    if (m_paused) {
        m_pausedText.Append(text);
        emit pausedTextChanged(m_pausedText.Size());
        return;
    }
    // Decided before the rows grow: the view follows only if it was at the end and no drag is
    // selecting.
    const bool follow = IsAtEnd() && !m_selecting;
    // New text first extends the current last row, so repainting starts there.
    const qint64 firstChanged = RowCount() - 1;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // CR LF makes one break, even when split as "a\r" then "\nb". A lone CR or LF each makes a
        // break, so "\r\r" makes two.
        if (c == QLatin1Char('\n') && m_pendingCr) {
            // The LF of a CR LF pair, possibly split between two appends.
            m_pendingCr = false;
            runStart = i + 1;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // Characters before the break go to the open line; the break itself is never stored.
            AppendToLastLine(text.sliced(runStart, i - runStart));
            StartNewLine();
            m_pendingCr = c == QLatin1Char('\r');
            runStart = i + 1;
        } else {
            m_pendingCr = false;
        }
    }
    AppendToLastLine(text.sliced(runStart));
    // Makes scrollContentsBy leave this scroll to the pacer instead of painting at once.
    m_appending = true;
    UpdateScrollBar();
    if (follow) {
        ScrollToEnd();
    }
    m_appending = false;
    // Keeps the smallest changed row across appends that are waiting for one repaint.
    m_changedFrom = m_changedFrom < 0 ? firstChanged : std::min(m_changedFrom, firstChanged);
    // A wait of zero or less paints now; otherwise the timer waits that many milliseconds, unless
    // it is already running.
    const qint64 wait = m_pacer.WaitFor(m_paintClock());
    if (wait <= 0) {
        ShowChanges();
    } else if (!m_paintTimer.isActive()) {
        m_paintTimer.start(static_cast<int>(wait));
    }
}

void TextView::ShowChanges()
{
    m_paintTimer.stop();
    m_pacer.Painted(m_paintClock());
    const qint64 top = verticalScrollBar()->value();
    // With 16-pixel rows, moving the top down 3 rows gives a shift of -48, so the pixels move up
    // 48 and only the uncovered strip repaints. A shift of the whole height or more repaints
    // everything.
    const qint64 shift = (m_shownTop - top) * m_lineHeight;
    m_shownTop = top;
    if (shift != 0) {
        if (std::abs(shift) < viewport()->height()) {
            viewport()->scroll(0, static_cast<int>(shift));
        } else {
            viewport()->update();
        }
    }
    // After the pixel scroll, rows from the first changed one downward are repainted.
    if (m_changedFrom >= 0) {
        UpdateRowsFrom(m_changedFrom);
        m_changedFrom = -1;
    }
}

void TextView::UpdateRowsFrom(qint64 row)
{
    // Rows below the viewport need nothing, and a row above it repaints from the top edge.
    const qint64 y = (row - m_shownTop) * m_lineHeight;
    if (y < viewport()->height()) {
        const int from = static_cast<int>(std::max<qint64>(0, y));
        viewport()->update(0, from, viewport()->width(), viewport()->height() - from);
    }
}

void TextView::AppendLogLine(QStringView line)
{
    // A log line starts on a fresh line unless the last line is still empty.
    if (LineEnd(LineCount() - 1) > m_lineStart.back()) {
        StartNewLine();
    }
    // A leading LF in the log line then counts as its own break rather than the end of an earlier
    // CR.
    m_pendingCr = false;
    AppendText(line);
    UpdateScrollBar();
    // Log lines always scroll to the end, wherever the view was.
    ScrollToEnd();
    viewport()->update();
}

void TextView::AppendToLastLine(QStringView run)
{
    if (run.isEmpty()) {
        return;
    }
    m_text.Append(run);
    quint32& rows = m_lineRows.back();
    // With 80 columns, 70 cells already in the last row and a 100-character run, total is 170 and
    // (170 - 1) / 80 = 2 rows are added, leaving 10 cells. At exactly 160 only one row is added
    // and it is full, so a new row opens only with the next character.
    if (AllNarrow(run)) {
        // One cell each: the rows follow from the count alone.
        const qint64 total = m_lastRowCells + run.size();
        const qint64 added = (total - 1) / m_columns;
        rows += static_cast<quint32>(added);
        m_lastRowCells = static_cast<int>(total - added * m_columns);
        return;
    }
    // The line stays marked wide for good, and its rows then come from summing cell widths.
    m_lineWide.back() = true;
    for (const QChar c : run) {
        const int width = CellWidth(c.unicode());
        // A character that does not fit moves to the next row unless the row is empty; with at
        // least 2 columns a wide character always fits a fresh row.
        if (m_lastRowCells + width > m_columns && m_lastRowCells > 0) {
            ++rows;
            m_lastRowCells = width;
        } else {
            m_lastRowCells += width;
        }
    }
}

void TextView::StartNewLine()
{
    // The finished line's rows are added first, and the new line starts at the current store size
    // since breaks are not stored.
    m_rowsBeforeLastLine += m_lineRows.back();
    m_lineStart.push_back(m_text.Size());
    m_lineRows.push_back(1);
    m_lineWide.push_back(false);
    m_lastRowCells = 0;
    if ((LineCount() - 1) % kGroupLines == 0) {
        m_groupRow.push_back(m_rowsBeforeLastLine);
    }
}

void TextView::Clear()
{
    // Text held while paused is dropped as well, and the signal reports zero.
    if (m_pausedText.Size() > 0) {
        m_pausedText.Clear();
        emit pausedTextChanged(0);
    }
    m_text.Clear();
    ResetIndex();
    UpdateScrollBar();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void TextView::SetPaused(bool paused)
{
    if (paused == m_paused) {
        return;
    }
    m_paused = paused;
    if (paused) {
        return;
    }
    // The held text is moved out first, so AppendText, now unpaused, lays it out instead of
    // holding it again. It is fed in block-sized pieces, and m_pendingCr joins a CR LF split
    // between two pieces.
    TextStore held;
    std::swap(held, m_pausedText);
    for (qint64 pos = 0; pos < held.Size(); pos += TextStore::kBlockChars) {
        AppendText(held.Mid(pos, TextStore::kBlockChars));
    }
    ScrollToEnd();
    if (held.Size() > 0) {
        emit pausedTextChanged(0);
    }
}

qint64 TextView::LineOfStore(qint64 pos) const
{
    return static_cast<qint64>(std::upper_bound(m_lineStart.begin(), m_lineStart.end(), pos) - m_lineStart.begin()) - 1;
}

qint64 TextView::FindInLines(QStringView needle, qint64 from, bool backward) const
{
    const qint64 n = needle.size();
    while (true) {
        const qint64 at = m_text.Find(needle, from, backward, Qt::CaseInsensitive);
        if (at < 0) {
            return -1;
        }
        // Lines sit end to end in the store: a match that reaches into the next line is no match.
        const qint64 line = LineOfStore(at);
        if (line + 1 >= LineCount() || m_lineStart[static_cast<size_t>(line + 1)] >= at + n) {
            return at;
        }
        // The search retries one position on; a backward search that passes position 0 ends.
        from = backward ? at - 1 : at + 1;
        if (from < 0) {
            return -1;
        }
    }
}

TextView::FindResult TextView::Find(QStringView needle, bool backward)
{
    if (needle.isEmpty() || m_text.Size() == 0) {
        return FindResult::NotFound;
    }
    // Searches start from the selection, or from the rows on screen when nothing is selected.
    qint64 from = 0;
    if (HasSelection()) {
        const qint64 doc = backward ? std::min(m_anchor, m_cursor) : std::max(m_anchor, m_cursor);
        // Doc positions convert to store positions by subtracting their line. Forward search
        // starts at the selection's end and backward search one before its start, so the current
        // match is skipped.
        from = doc - LineOfDoc(doc) - (backward ? 1 : 0);
    } else {
        const int visible = std::max(1, viewport()->height() / m_lineHeight);
        // Without a selection, a backward search starts at the end of the last visible row and a
        // forward search at the start of the top row.
        const qint64 row = backward ? std::min<qint64>(verticalScrollBar()->value() + visible, RowCount()) - 1
                                    : verticalScrollBar()->value();
        const RowPlace place = PlaceOfRow(std::clamp<qint64>(row, 0, RowCount() - 1));
        const qint64 start = RowStart(place.line, place.row);
        const qint64 end = place.row + 1 == m_lineRows[static_cast<size_t>(place.line)]
                               ? LineEnd(place.line)
                               : NextRowStart(place.line, start);
        from = backward ? end - 1 : start;
    }

    FindResult result = FindResult::Found;
    // A negative start, as when a backward search begins at store position 0, goes straight to the
    // wrapped search.
    qint64 at = from < 0 ? -1 : FindInLines(needle, from, backward);
    if (at < 0) {
        // The wrapped search runs again from the far end; Find clamps a start at the text's size.
        at = FindInLines(needle, backward ? m_text.Size() : 0, backward);
        result = FindResult::Wrapped;
    }
    if (at < 0) {
        return FindResult::NotFound;
    }
    // The match becomes the selection in doc positions.
    m_anchor = at + LineOfStore(at);
    m_cursor = m_anchor + needle.size();
    ShowRow(RowOfDoc(m_anchor));
    viewport()->update();
    return result;
}

void TextView::ShowRow(qint64 row)
{
    const int visible = std::max(1, viewport()->height() / m_lineHeight);
    const qint64 top = verticalScrollBar()->value();
    if (row < top || row >= top + visible) {
        // An off-screen row is centred: with 30 rows visible, row 500 puts the top at 485.
        verticalScrollBar()->setValue(static_cast<int>(std::clamp<qint64>(row - visible / 2, 0, INT_MAX)));
    }
}

qint64 TextView::LineEnd(qint64 line) const
{
    // The last line runs to the end of the store.
    return line + 1 < LineCount() ? m_lineStart[static_cast<size_t>(line + 1)] : m_text.Size();
}

qint64 TextView::LineOfDoc(qint64 doc) const
{
    qint64 low = 0;
    qint64 high = LineCount() - 1;
    while (low < high) {
        // The midpoint rounds up so that low = mid always moves forward; this finds the greatest
        // line whose DocStart is at or below doc.
        const qint64 mid = (low + high + 1) / 2;
        if (DocStart(mid) <= doc) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

TextView::RowPlace TextView::PlaceOfRow(qint64 row) const
{
    // The group is the last one starting at or before row, so at most 64 lines are walked. A row
    // past the end stops at the last line, and its in-line row is clamped.
    const auto group = std::upper_bound(m_groupRow.begin(), m_groupRow.end(), row) - m_groupRow.begin() - 1;
    qint64 line = std::max<qint64>(group, 0) * kGroupLines;
    qint64 first = m_groupRow[static_cast<size_t>(std::max<qint64>(group, 0))];
    while (line + 1 < LineCount() && first + m_lineRows[static_cast<size_t>(line)] <= row) {
        first += m_lineRows[static_cast<size_t>(line)];
        ++line;
    }
    return {line, std::min<qint64>(row - first, m_lineRows[static_cast<size_t>(line)] - 1)};
}

qint64 TextView::RowOfDoc(qint64 doc) const
{
    const qint64 line = LineOfDoc(doc);
    const auto group = static_cast<size_t>(line / kGroupLines);
    // The line's first row is its group's row plus the rows of the earlier lines in that group.
    qint64 row = m_groupRow[group];
    for (qint64 l = static_cast<qint64>(group) * kGroupLines; l < line; ++l) {
        row += m_lineRows[static_cast<size_t>(l)];
    }
    const qint64 pos = doc - line;
    const qint64 start = m_lineStart[static_cast<size_t>(line)];
    if (!m_lineWide[static_cast<size_t>(line)]) {
        // With 80 columns, 170 characters in gives row 2. A 160-character line has 2 rows, so its
        // end position, 160 / 80 = 2, is clamped to row 1.
        return row + std::min<qint64>((pos - start) / m_columns, m_lineRows[static_cast<size_t>(line)] - 1);
    }
    qint64 inLine = 0;
    // In a wide line, row starts are walked until one passes pos.
    for (qint64 at = start; inLine + 1 < m_lineRows[static_cast<size_t>(line)]; ++inLine) {
        at = NextRowStart(line, at);
        if (at > pos) {
            break;
        }
    }
    return row + inLine;
}

qint64 TextView::RowStart(qint64 line, qint64 row) const
{
    const qint64 start = m_lineStart[static_cast<size_t>(line)];
    if (!m_lineWide[static_cast<size_t>(line)]) {
        return std::min(start + row * m_columns, LineEnd(line));
    }
    qint64 at = start;
    qint64 atRow = 0;
    // Asking again for the same or a later row of the same wide line resumes from the cached row
    // instead of walking from the line's start.
    if (m_wrapCache.line == line && m_wrapCache.row <= row) {
        at = m_wrapCache.pos;
        atRow = m_wrapCache.row;
    }
    while (atRow < row) {
        at = NextRowStart(line, at);
        ++atRow;
    }
    m_wrapCache = {line, atRow, at};
    return at;
}

qint64 TextView::NextRowStart(qint64 line, qint64 pos) const
{
    const qint64 end = LineEnd(line);
    // In a narrow line, or a stretch that is all Latin-1, each character takes one cell, so the
    // next row starts columns further on, capped at the line's end.
    if (!m_lineWide[static_cast<size_t>(line)] || m_text.IsLatin1(pos, std::min(end, pos + m_columns))) {
        return std::min(pos + m_columns, end);
    }
    int cells = 0;
    for (; pos < end; ++pos) {
        const int width = CellWidth(m_text.At(pos).unicode());
        // This is the same break rule as in AppendToLastLine and Rewrap, so row starts agree with
        // the stored row counts.
        if (cells + width > m_columns && cells > 0) {
            break;
        }
        cells += width;
    }
    return pos;
}

void TextView::UpdateMetrics()
{
    // Rows are laid out in cells, so the text needs a fixed-pitch face; a proportional choice (or a
    // family this system lacks, such as the log's 新宋体 off Windows) keeps its size and gets one.
    m_displayFont = font();
    if (!HasEqualAdvances(m_displayFont)) {
        m_displayFont = FixedPitchLike(m_displayFont);
    }
    m_rawFont = QRawFont::fromFont(m_displayFont);
    const QFontMetricsF metrics(m_displayFont);
    // At least 1 pixel per cell, since widths are divided by it; the line height is rounded up.
    m_cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('0')));
    m_lineHeight = std::max(1, qCeil(metrics.height()));
    m_ascent = qCeil(metrics.ascent());
    // A 806-pixel viewport with 8-pixel cells gives (806 - 6) / 8 = 100 columns. The minimum of 2
    // lets a two-cell character fit a row.
    const int columns = std::max(2, static_cast<int>((viewport()->width() - 2 * kMargin) / m_cellWidth));
    if (columns != m_columns) {
        m_columns = columns;
        // Rows are rebuilt only when the column count changes.
        Rewrap();
    }
    UpdateScrollBar();
}

void TextView::Rewrap()
{
    // Taken before the rows change: whether the view was at the end, and where the top line starts
    // in the document.
    const bool atEnd = IsAtEnd();
    const qint64 topDoc = [&] {
        const RowPlace top = PlaceOfRow(verticalScrollBar()->value());
        return top.line < LineCount() ? DocStart(top.line) : 0;
    }();
    m_wrapCache = {};
    // Groups and per-line row counts are rebuilt from the store, by arithmetic for narrow lines
    // and a cell walk for wide ones; an empty line still takes one row.
    m_groupRow.clear();
    qint64 rows = 0;
    for (qint64 line = 0; line < LineCount(); ++line) {
        if (line % kGroupLines == 0) {
            m_groupRow.push_back(rows);
        }
        const qint64 start = m_lineStart[static_cast<size_t>(line)];
        const qint64 length = LineEnd(line) - start;
        qint64 lineRows = 0;
        qint64 lastCells = 0;
        if (!m_lineWide[static_cast<size_t>(line)]) {
            lineRows = length == 0 ? 1 : (length + m_columns - 1) / m_columns;
            // 170 characters in 80 columns give 3 rows with 10 cells in the last; 160 give 2 rows
            // with 80 cells, as the incremental path leaves them.
            lastCells = length - (lineRows - 1) * m_columns;
        } else {
            lineRows = 1;
            for (qint64 pos = start; pos < start + length; ++pos) {
                const int width = CellWidth(m_text.At(pos).unicode());
                if (lastCells + width > m_columns && lastCells > 0) {
                    ++lineRows;
                    lastCells = width;
                } else {
                    lastCells += width;
                }
            }
        }
        m_lineRows[static_cast<size_t>(line)] = static_cast<quint32>(lineRows);
        // The last line's counters are reseeded so later appends continue from the new wrap.
        if (line + 1 == LineCount()) {
            m_rowsBeforeLastLine = rows;
            m_lastRowCells = static_cast<int>(lastCells);
        }
        rows += lineRows;
    }
    UpdateScrollBar();
    if (atEnd) {
        ScrollToEnd();
    } else {
        // The top row becomes the row holding the start of the line that was on top before.
        verticalScrollBar()->setValue(static_cast<int>(std::min<qint64>(RowOfDoc(topDoc), INT_MAX)));
    }
}

void TextView::UpdateScrollBar()
{
    const int visible = std::max(1, viewport()->height() / m_lineHeight);
    // The maximum is total rows less one page, clamped to int because scroll bar values are int.
    const qint64 maximum = std::max<qint64>(0, RowCount() - visible);
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(maximum, INT_MAX)));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
}

void TextView::ScrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

bool TextView::IsAtEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum(); }

qint64 TextView::HeldBytes() const
{
    // A vector<bool> stores bits, so its capacity counts as one eighth of a byte per entry.
    return m_text.HeldBytes() +
           static_cast<qint64>(m_lineStart.capacity() * sizeof(qint64) + m_lineRows.capacity() * sizeof(quint32) +
                               m_lineWide.capacity() / 8 + m_groupRow.capacity() * sizeof(qint64));
}

QString TextView::TextBetween(qint64 fromDoc, qint64 toDoc) const
{
    QString out;
    if (fromDoc >= toDoc) {
        return out;
    }
    for (qint64 line = LineOfDoc(fromDoc); line < LineCount() && DocStart(line) < toDoc; ++line) {
        const qint64 docStart = DocStart(line);
        const qint64 docEnd = docStart + (LineEnd(line) - m_lineStart[static_cast<size_t>(line)]);
        const qint64 from = std::max(fromDoc, docStart);
        const qint64 to = std::min(toDoc, docEnd);
        if (to > from) {
            out += m_text.Mid(from - line, to - from);
        }
        if (toDoc > docEnd && line + 1 < LineCount()) {
            out += QLatin1Char('\n');
        }
    }
    return out;
}

QString TextView::ToPlainText() const { return TextBetween(0, DocStart(LineCount() - 1) + LineEnd(LineCount() - 1)); }

QString TextView::SelectedText() const
{
    return TextBetween(std::min(m_anchor, m_cursor), std::max(m_anchor, m_cursor));
}

void TextView::SelectAll()
{
    m_anchor = 0;
    // The cursor goes to the document end of the last line.
    m_cursor = DocStart(LineCount() - 1) + (LineEnd(LineCount() - 1) - m_lineStart.back());
    viewport()->update();
}

void TextView::Copy() const
{
    if (HasSelection()) {
        QApplication::clipboard()->setText(SelectedText());
    }
}

QMenu* TextView::CreateContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("复制"), this, &TextView::Copy);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcuts only show as hints here; keyPressEvent handles the keys.
    copy->setEnabled(HasSelection());
    QAction* all = menu->addAction(QStringLiteral("全选"), this, &TextView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    return menu;
}

qint64 TextView::DocAt(QPoint point) const
{
    // Rows are counted from m_shownTop, the top actually painted, and clamped to existing rows.
    const qint64 row = std::clamp<qint64>(m_shownTop + point.y() / m_lineHeight, 0, RowCount() - 1);
    const RowPlace place = PlaceOfRow(row);
    const qint64 from = RowStart(place.line, place.row);
    const qint64 to = place.row + 1 == m_lineRows[static_cast<size_t>(place.line)] ? LineEnd(place.line)
                                                                                   : NextRowStart(place.line, from);
    // For a Latin-1 row the nearest cell boundary is used: a point 2.6 cells past the margin
    // rounds to 3.
    const qint64 cell = std::max<qint64>(0, qRound((point.x() - kMargin) / m_cellWidth));
    qint64 pos = from;
    if (m_text.IsLatin1(from, to)) {
        pos = std::min(from + cell, to);
    } else {
        const QString text = m_text.Mid(from, to - from);
        const QFontMetricsF metrics(m_displayFont);
        qreal x = kMargin;
        qsizetype i = 0;
        while (i < text.size()) {
            // A surrogate pair is measured and stepped over as one character.
            const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const qreal advance =
                CellWidth(text[i].unicode()) == 1 ? m_cellWidth : metrics.horizontalAdvance(text.mid(i, length));
            // The position stops before the first character whose middle lies right of the point.
            if (x + advance / 2 >= point.x()) {
                break;
            }
            x += advance;
            i += length;
        }
        pos = from + i;
    }
    if (pos == to && to < LineEnd(place.line)) {
        // The end of a wrapped row is the start of the next one; stay on the row that was hit.
        pos = std::max(from, to - 1);
    }
    // Converts the store position to a doc position.
    return pos + place.line;
}

void TextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, palette().base());
    painter.setFont(m_displayFont);
    // Only the rows the event asks for, following text moves the rest by scrolling the pixels; and a row
    // either side, whose descenders or accents may reach into the area.
    const qint64 value = m_shownTop;
    // first is the row, relative to m_shownTop, one above the area's top, and never above row 0 of
    // the text. An area starting at y 40 with 16-pixel rows gives 40 / 16 - 1 = 1.
    const int first = static_cast<int>(std::max<qint64>(-value, std::max(0, area.top()) / m_lineHeight - 1));
    const qint64 top = value + first;
    // Rows run through the area's bottom plus one more, counted from first.
    const int visible = std::min(viewport()->height(), area.bottom() + 1) / m_lineHeight + 2 - first;
    RowPlace place = PlaceOfRow(std::min(top, RowCount() - 1));
    qint64 pos = RowStart(place.line, place.row);
    // Rows are stepped through one at a time from a single PlaceOfRow, instead of looking up each
    // row anew.
    for (int k = 0; k < visible && top + k < RowCount(); ++k) {
        const bool last = place.row + 1 == m_lineRows[static_cast<size_t>(place.line)];
        const qint64 end = last ? LineEnd(place.line) : NextRowStart(place.line, pos);
        DrawRow(painter, (first + k) * m_lineHeight, place.line, pos, end, last);
        if (last) {
            if (place.line + 1 >= LineCount()) {
                break;
            }
            ++place.line;
            place.row = 0;
            pos = m_lineStart[static_cast<size_t>(place.line)];
        } else {
            ++place.row;
            pos = end;
        }
    }
}

void TextView::DrawRow(QPainter& painter, qreal y, qint64 line, qint64 from, qint64 to, bool lastRowOfLine)
{
    QString text = m_text.Mid(from, to - from);
    BlankControls(text);
    // Wide drawing is used only when this row itself holds a character outside Latin-1.
    const bool wide = m_lineWide[static_cast<size_t>(line)] && !m_text.IsLatin1(from, to);
    painter.setPen(palette().color(QPalette::Text));
    DrawCells(painter, y, text, wide);

    // Subtracting the line turns the doc selection into store positions comparable with from and
    // to.
    const qint64 selFrom = std::min(m_anchor, m_cursor) - line;
    const qint64 selTo = std::max(m_anchor, m_cursor) - line;
    // A selection starting exactly at the row's end still passes, so a selected line break shows.
    if (selFrom >= selTo || selTo <= from || selFrom > to) {
        return;
    }
    const auto xAt = [&](qint64 pos) { return wide ? XOf(text, pos - from) : kMargin + (pos - from) * m_cellWidth; };
    const qreal left = xAt(std::max(selFrom, from));
    // A selection that runs on past the line's end includes its line break: show it as one more cell.
    const qreal right = xAt(std::min(selTo, to)) + (lastRowOfLine && selTo > to ? m_cellWidth : 0);
    if (right <= left) {
        return;
    }
    const QRectF band(left, y, right - left, m_lineHeight);
    painter.fillRect(band, palette().highlight());
    // The text is drawn again clipped to the band, so the selected glyphs take the HighlightedText
    // colour.
    painter.save();
    painter.setClipRect(band);
    painter.setPen(palette().color(QPalette::HighlightedText));
    DrawCells(painter, y, text, wide);
    painter.restore();
}

void TextView::DrawCells(QPainter& painter, qreal y, const QString& text, bool wideLine)
{
    const qreal baseline = y + m_ascent;
    if (!wideLine) {
        // One glyph a cell needs no shaping, which was most of a busy terminal's time; a character the
        // face lacks goes through the text engine, which finds it in another face.
        if (m_rawFont.isValid() && !text.isEmpty()) {
            m_glyphs = m_rawFont.glyphIndexesForString(text);
            // One glyph per UTF-16 unit with no index 0 means no surrogate pairs and no missing
            // glyphs.
            if (m_glyphs.size() == text.size() && !m_glyphs.contains(0u)) {
                m_glyphPlaces.resize(m_glyphs.size());
                for (qsizetype i = 0; i < m_glyphPlaces.size(); ++i) {
                    // Glyph i sits i cells from the run's origin.
                    m_glyphPlaces[i] = QPointF(i * m_cellWidth, 0);
                }
                QGlyphRun run;
                run.setRawFont(m_rawFont);
                run.setGlyphIndexes(m_glyphs);
                run.setPositions(m_glyphPlaces);
                painter.drawGlyphRun(QPointF(kMargin, baseline), run);
                return;
            }
        }
        painter.drawText(QPointF(kMargin, baseline), text);
        return;
    }
    // A run of wide characters is laid as the face lays it: cells of two would set CJK text apart.
    const QFontMetricsF metrics(m_displayFont);
    qreal x = kMargin;
    ForEachRun(text, [&](qsizetype start, qsizetype length, bool wide) {
        const QString run = text.mid(start, length);
        painter.drawText(QPointF(x, baseline), run);
        // Narrow runs move by whole cells, and wide runs by the face's own advance.
        x += wide ? metrics.horizontalAdvance(run) : length * m_cellWidth;
    });
}

// Gives the x of a character index in a wide row, laid out the same way DrawCells lays it.
qreal TextView::XOf(const QString& text, qsizetype index) const
{
    const QFontMetricsF metrics(m_displayFont);
    qreal x = kMargin;
    ForEachRun(text, [&](qsizetype start, qsizetype length, bool wide) {
        // Runs starting at or after index add nothing, and the run containing index counts only up
        // to it.
        if (start >= index) {
            return;
        }
        const qsizetype n = std::min(length, index - start);
        x += wide ? metrics.horizontalAdvance(text.mid(start, n)) : n * m_cellWidth;
    });
    return x;
}

void TextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width may change the column count and so the wrap.
    UpdateMetrics();
}

void TextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
        viewport()->update();
    }
}

void TextView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    // A user's scroll shows at once, with whatever was appended before it.
    if (!m_appending) {
        // This covers scrolls by the user or by ShowRow. The one made inside AppendText is
        // blocked, so it goes through the pacer.
        ShowChanges();
    }
}

void TextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Shift keeps the anchor, so the click extends the existing selection.
    m_cursor = DocAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        m_anchor = m_cursor;
    }
    m_selecting = true;
    viewport()->update();
}

void TextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting) {
        return;
    }
    const QPoint point = event->position().toPoint();
    if (point.y() < 0) {
        // Dragging above or below the viewport scrolls one row per move event.
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (point.y() >= viewport()->height()) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    m_cursor = DocAt(point);
    viewport()->update();
}

void TextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) {
        return;
    }
    m_selecting = false;
    QClipboard* clipboard = QApplication::clipboard();
    // Where the platform has a primary selection, releasing the mouse fills it.
    if (HasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(SelectedText(), QClipboard::Selection);
    }
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        Copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        ScrollToEnd();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = CreateContextMenu();
    menu->exec(event->globalPos());
    // The menu is deleted once exec returns.
    delete menu;
}

}  // namespace telsoren::widgets

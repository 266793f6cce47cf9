/*
 * Qt Test cases for TextView. They cover how appended chunks become lines, with CR, LF and CR LF
 * each one break even when split across appends. They cover how lines wrap to the width in cells,
 * with a wide character taking two and never split, and how the scroll position follows the end.
 * They also check that mouse selection, Ctrl+C and the context menu copy text, and how storage
 * behaves for large, mixed and cleared text. The last cases check that what reaches the screen
 * matches a whole repaint. init builds and shows a fresh view before every test and cleanup
 * deletes it, so no test sees another's text. Resize and CellCentre turn columns and rows into
 * pixels from the view's display font, so tests can speak in cells.
 */
#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "widgets/text_view.h"

using telsoren::widgets::TextView;

class tst_TextView : public QObject {
    Q_OBJECT

private slots:
    // Waits until the window is exposed, so painting, grabbing and the backing store work from the
    // first step of each test.
    void init();
    void cleanup();

    void lineBreaks_data();
    void lineBreaks();
    void logLinesStandOnTheirOwn();
    void wrapsAtTheWidth_data();
    void wrapsAtTheWidth();
    void rewrapsWhenResized();
    void followsTheEndOnlyFromTheEnd();
    void dragSelectsAndCopies();
    void selectionAcrossLinesKeepsBreaks();
    void contextMenuCopiesAndSelectsAll();
    void mixedBlocksKeepEveryCharacter();
    void clearEmptiesAndGivesMemoryBack();
    void hexCostsAboutOneBytePerCharacter();
    void proportionalFontIsReplaced();
    void wideTextTakesItsNaturalAdvance();
    void followingShowsWhatAWholePaintShows_data();
    void followingShowsWhatAWholePaintShows();
    void appendsReachTheScreenPacedAndWhole_data();
    void appendsReachTheScreenPacedAndWhole();

private:
    void Resize(int columns, int rows);
    QPoint CellCentre(int column, int row) const;

    // Owned by the fixture; rebuilt for every test function by init and deleted by cleanup.
    TextView* m_view = nullptr;
};

void tst_TextView::init()
{
    m_view = new TextView;
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void tst_TextView::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

// Sizes the view so that exactly `columns` cells and `rows` rows fit.
void tst_TextView::Resize(int columns, int rows)
{
    const QFontMetricsF metrics(m_view->DisplayFont());
    // One cell is the advance of '0'; with the fixed-pitch display face every narrow character has
    // this width.
    const qreal cell = metrics.horizontalAdvance(QLatin1Char('0'));
    // The frame is everything outside the viewport horizontally, such as borders and a vertical
    // scroll bar, so it is added back unchanged.
    const int frame = m_view->width() - m_view->viewport()->width();
    // Rows are the font height rounded up, so a height of rows times that value plus the outer
    // frame fits exactly `rows` whole rows.
    const int height = qCeil(metrics.height()) * rows + (m_view->height() - m_view->viewport()->height());
    // Adds 6 pixels of inset (CellCentre puts text 3 pixels in from the left) and half a pixel of
    // slack against rounding. Example: cell 8.4 and 10 columns give 84.5, rounded up to 85, plus 6
    // plus the frame; that is too little for an eleventh cell.
    m_view->resize(frame + 6 + qCeil(cell * columns + 0.5), height);
    // Fails the test at once if the view does not report the requested column count, so later row
    // counts are not compared at a wrong width.
    QCOMPARE(m_view->Columns(), columns);
}

QPoint tst_TextView::CellCentre(int column, int row) const
{
    const QFontMetricsF metrics(m_view->DisplayFont());
    // Viewport coordinates of a cell's middle. Example: cell 8, column 2 gives x = 3 + 2.5 × 8 =
    // 23. Tests offset this by 4 pixels to land before or past the middle.
    return QPoint(qRound(3 + (column + 0.5) * metrics.horizontalAdvance(QLatin1Char('0'))),
                  qRound((row + 0.5) * qCeil(metrics.height())));
}

void tst_TextView::lineBreaks_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    // Hex arriving in pieces with no break joins into one line.
    QTest::addRow("hex, no breaks") << QStringList{"AAAA05", "0601F4"} << "AAAA050601F4" << 1;
    // A trailing break leaves an empty third line, so the line count is breaks plus one.
    QTest::addRow("CR LF") << QStringList{"one\r\ntwo\r\n"} << "one\ntwo\n" << 3;
    // A CR ending one append and an LF starting the next still count as a single break.
    QTest::addRow("CR LF split between appends") << QStringList{"one\r", "\ntwo"} << "one\ntwo" << 2;
    QTest::addRow("lone CR and lone LF") << QStringList{"a\rb\nc"} << "a\nb\nc" << 3;
    // LF followed by CR is not a pair, so it gives two breaks and an empty line between.
    QTest::addRow("LF CR is two breaks") << QStringList{"a\n\rb"} << "a\n\nb" << 3;
    QTest::addRow("empty lines") << QStringList{"\r\n\r\n"} << "\n\n" << 3;
    QTest::addRow("chinese") << QStringList{"姿态角:", "12.5度\r\n"} << "姿态角:12.5度\n" << 2;
}

void tst_TextView::lineBreaks()
{
    QFETCH(QStringList, chunks);
    QFETCH(QString, text);
    QFETCH(int, lines);
    // Each chunk is appended separately, so any state held between appends (such as a pending CR)
    // is exercised.
    for (const QString& chunk : chunks) {
        m_view->AppendText(chunk);
    }
    QCOMPARE(m_view->ToPlainText(), text);
    QCOMPARE(m_view->LineCount(), lines);
}

void tst_TextView::logLinesStandOnTheirOwn()
{
    // A log line starts a new line only when the current line has text, and leaves its own line
    // open: "tail" continues the second log line. The last log line follows a break, so no empty
    // line is added.
    m_view->AppendLogLine(u"欢迎使用Telsoren地面站！！");
    m_view->AppendLogLine(u"串口打开失败...");
    m_view->AppendText(u"tail\r\n");
    m_view->AppendLogLine(u"after a break");
    QCOMPARE(m_view->ToPlainText(), QStringLiteral("欢迎使用Telsoren地面站！！\n串口打开失败...tail\nafter a break"));
}

void tst_TextView::wrapsAtTheWidth_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::addRow("exactly one row") << 10 << QString(10, 'A') << 1;
    QTest::addRow("one over") << 10 << QString(11, 'A') << 2;
    // 1000 characters at 16 per row make 62.5 rows, rounded up to 63.
    QTest::addRow("long hex") << 16 << QString(1000, 'F') << 63;
    // The break leaves an empty second line, and an empty line still takes a row.
    QTest::addRow("empty line still a row") << 10 << QString("A\r\n") << 2;
    // Five wide characters need ten cells; with nine columns the fifth moves down whole.
    QTest::addRow("wide never split") << 9 << QString("中文中文中") << 2;
    QTest::addRow("wide fits exactly") << 10 << QString("中文中文中") << 1;
    // The five wide characters fill all ten cells, so the narrow 'A' starts a second row.
    QTest::addRow("narrow after wide") << 10 << QString("中文中文中A") << 2;
    // "中文" takes one row, 13 digits at ten per row take two, and the empty line after the final
    // break takes one: 4.
    QTest::addRow("mixed lines") << 10 << QString("中文\r\n0123456789012\r\n") << 4;
}

void tst_TextView::wrapsAtTheWidth()
{
    QFETCH(int, columns);
    QFETCH(QString, text);
    QFETCH(int, rows);
    // Only five rows are visible, but RowCount counts wrapped rows of all text, not just those on
    // screen.
    Resize(columns, 5);
    m_view->AppendText(text);
    QCOMPARE(m_view->RowCount(), rows);
}

void tst_TextView::rewrapsWhenResized()
{
    Resize(20, 5);
    m_view->AppendText(QString(100, 'A') + "\r\n中文中文中文\r\n" + QString(45, 'B'));
    // At 20 columns: 100 A's make 5 rows, six wide characters (12 cells) make 1, and 45 B's make
    // 3.
    QCOMPARE(m_view->RowCount(), 5 + 1 + 3);
    QVERIFY(m_view->IsAtEnd());

    Resize(9, 5);
    // 100 / 9 -> 12 rows; six wide characters at four per row -> 2; 45 / 9 -> 5.
    QCOMPARE(m_view->RowCount(), 12 + 2 + 5);
    // Rewrapping keeps the view pinned to the end when it was there before.
    QVERIFY(m_view->IsAtEnd());
    m_view->AppendText(QString(9, 'C'));
    // The nine C's join the last line: 54 characters at 9 per row make 6 rows.
    QCOMPARE(m_view->RowCount(), 12 + 2 + 6);
    // Rewrapping leaves the text unchanged; CR LF reads back as LF.
    QCOMPARE(m_view->ToPlainText(), QString(100, 'A') + "\n中文中文中文\n" + QString(45, 'B') + QString(9, 'C'));
}

void tst_TextView::followsTheEndOnlyFromTheEnd()
{
    Resize(10, 4);
    QScrollBar* bar = m_view->verticalScrollBar();
    // 200 characters at 10 per row make 20 rows; with 4 visible the scroll maximum is 16 and the
    // view sits on it.
    m_view->AppendText(QString(200, 'A'));
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(bar->maximum(), 20 - 4);

    // Scrolling away from the end stops following: the value stays at 3 while the maximum grows to
    // 30 − 4.
    bar->setValue(3);
    m_view->AppendText(QString(100, 'B'));
    QCOMPARE(bar->value(), 3);
    QCOMPARE(bar->maximum(), 30 - 4);

    // The log always shows its newest line.
    m_view->AppendLogLine(u"line");
    // After the log line has moved the view back to the end, plain appends follow again.
    QCOMPARE(bar->value(), bar->maximum());
    m_view->AppendText(QString(100, 'C'));
    QCOMPARE(bar->value(), bar->maximum());
}

void tst_TextView::dragSelectsAndCopies()
{
    Resize(10, 4);
    m_view->AppendText(u"0123456789ABCDEFGHIJ");
    QWidget* viewport = m_view->viewport();
    // Pressing just before the middle of cell 2 starts the selection before '2'. Releasing just
    // past the middle of cell 4 on the wrapped second row includes 'E'. A wrap adds no break to
    // the copied text.
    QTest::mousePress(viewport, Qt::LeftButton, {}, CellCentre(2, 0) - QPoint(4, 0));
    QTest::mouseMove(viewport, CellCentre(4, 1) + QPoint(4, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, CellCentre(4, 1) + QPoint(4, 0));
    QCOMPARE(m_view->SelectedText(), QStringLiteral("23456789ABCDE"));

    QApplication::clipboard()->clear();
    // Ctrl+C is sent to the view itself and copies the selection to the system clipboard.
    QTest::keyClick(m_view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("23456789ABCDE"));
}

void tst_TextView::selectionAcrossLinesKeepsBreaks()
{
    Resize(10, 6);
    m_view->AppendText(u"first\r\n中文行\r\nthird");
    QWidget* viewport = m_view->viewport();
    // Pressing just before the middle of cell 3 of "first" starts the selection at 's'.
    QTest::mousePress(viewport, Qt::LeftButton, {}, CellCentre(3, 0) - QPoint(4, 0));
    // Row 1 holds three wide characters; cell 3 is the second half of the second one.
    QTest::mouseMove(viewport, CellCentre(3, 1) + QPoint(4, 0));
    // The line break between "first" and the wide line is copied as a single LF.
    QCOMPARE(m_view->SelectedText(), QStringLiteral("st\n中文"));
    // Moving before the middle of cell 2 of "third" ends the selection after "th".
    QTest::mouseMove(viewport, CellCentre(2, 2) - QPoint(4, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, CellCentre(2, 2) - QPoint(4, 0));
    QCOMPARE(m_view->SelectedText(), QStringLiteral("st\n中文行\nth"));
}

void tst_TextView::contextMenuCopiesAndSelectsAll()
{
    m_view->AppendText(u"AA AF 01\r\nline two");
    // The returned menu is owned by the caller here and deleted by unique_ptr.
    std::unique_ptr<QMenu> empty(m_view->CreateContextMenu());
    // With nothing selected the menu has two actions, and the first (copy) is disabled.
    QCOMPARE(empty->actions().size(), 2);
    QCOMPARE(empty->actions().at(0)->text(), QStringLiteral("复制"));
    QVERIFY(!empty->actions().at(0)->isEnabled());

    // The second action selects all text; a new menu is then built, since enabled state is read
    // when a menu is created.
    empty->actions().at(1)->trigger();
    QVERIFY(m_view->HasSelection());
    std::unique_ptr<QMenu> menu(m_view->CreateContextMenu());
    QVERIFY(menu->actions().at(0)->isEnabled());
    QApplication::clipboard()->clear();
    menu->actions().at(0)->trigger();
    // Copy joins lines with LF, not the CR LF that was appended.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("AA AF 01\nline two"));
}

void tst_TextView::mixedBlocksKeepEveryCharacter()
{
    // More than one storage block of hex, then wide text that turns the open block into UTF-16.
    QString hex;
    // 70000 characters, cycling through the 16 hex digits.
    for (int i = 0; i < 70000; ++i) {
        hex += QLatin1Char("0123456789ABCDEF"[i % 16]);
    }
    m_view->AppendText(hex);
    m_view->AppendText(u"\r\n中文 text ü\r\n");
    m_view->AppendText(hex.left(100));
    QCOMPARE(m_view->ToPlainText(), hex + "\n中文 text ü\n" + hex.left(100));
    // The 9 counts 中, 文, two spaces, "text" and ü; the two line breaks are not counted as
    // characters.
    QCOMPARE(m_view->CharacterCount(), 70000 + 9 + 100);
}

void tst_TextView::clearEmptiesAndGivesMemoryBack()
{
    // 300000 narrow characters, a break and 1000 wide characters, then everything is selected, so
    // Clear also has a selection to drop.
    m_view->AppendText(QString(300000, 'A') + "\r\n" + QString(1000, QChar(0x4E2D)));
    m_view->SelectAll();
    QVERIFY(m_view->HeldBytes() > 300000);
    m_view->Clear();
    QCOMPARE(m_view->ToPlainText(), QString());
    // An empty view still has one empty line, which takes one row.
    QCOMPARE(m_view->LineCount(), 1);
    QCOMPARE(m_view->RowCount(), 1);
    QVERIFY(!m_view->HasSelection());
    // After Clear the storage falls to under 1 KiB, not just to empty text.
    QVERIFY(m_view->HeldBytes() < 1024);
    // The view takes text normally after Clear.
    m_view->AppendText(u"again");
    QCOMPARE(m_view->ToPlainText(), QStringLiteral("again"));
}

void tst_TextView::hexCostsAboutOneBytePerCharacter()
{
    // 500 appends of 1280 characters give 640000 characters; held bytes must stay under 1.1 per
    // character, and the failure message prints the measured value.
    const QString tick = QString(1280, 'E');
    for (int i = 0; i < 500; ++i) {
        m_view->AppendText(tick);
    }
    const double perCharacter = double(m_view->HeldBytes()) / double(m_view->CharacterCount());
    QVERIFY2(perCharacter < 1.1, qPrintable(QString::number(perCharacter)));
}

void tst_TextView::proportionalFontIsReplaced()
{
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(15);
    // If the requested face resolves to a fixed-pitch one, the test has nothing to show and is
    // skipped.
    if (QFontInfo(proportional).fixedPitch()) {
        QSKIP("no proportional font on this system");
    }
    m_view->setFont(proportional);
    const QFontMetricsF metrics(m_view->DisplayFont());
    // The display face is fixed pitch whatever face was set: 'i' and 'W' advance the same.
    QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
    // The replacement face keeps the pixel size that was set.
    QCOMPARE(m_view->DisplayFont().pixelSize(), 15);
    // Cells follow the face that is drawn, so wrapping still counts characters.
    Resize(12, 3);
    // 25 characters at 12 per row make 3 rows.
    m_view->AppendText(QString(25, 'A'));
    QCOMPARE(m_view->RowCount(), 3);
}

// Chinese in the log must read as words: laid at the advance the face gives it, as one string is drawn,
// not in pairs of fixed-pitch cells that set every character apart ("欢 迎 使 用").
void tst_TextView::wideTextTakesItsNaturalAdvance()
{
    QFont face(QStringLiteral("DejaVu Sans Mono"), 11);
    // Skips unless the requested face is really present and some family covers Simplified Chinese.
    if (QFontInfo(face).family() != face.family() ||
        QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) {
        QSKIP("needs DejaVu Sans Mono and a Chinese face");
    }
    m_view->setFont(face);
    Resize(60, 2);
    const QString text = QStringLiteral("欢迎使用Telsoren地面站!");
    m_view->AppendText(text);
    // Grabbing the viewport paints it anew and gives what the view draws for this text.
    const QImage drawn = m_view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QFontMetricsF metrics(m_view->DisplayFont());
    // The reference draws the same text as one string on the Base colour, 3 pixels in and on a
    // baseline of the ascent rounded up.
    QImage reference(drawn.size(), QImage::Format_RGB32);
    reference.fill(m_view->palette().color(QPalette::Base));
    {
        QPainter painter(&reference);
        painter.setFont(m_view->DisplayFont());
        painter.setPen(m_view->palette().color(QPalette::Text));
        painter.drawText(QPointF(3, qCeil(metrics.ascent())), text);
    }
    // The columns that carry ink in the first row, leftmost and rightmost.
    const auto inkSpan = [&](const QImage& image) {
        const QRgb base = m_view->palette().color(QPalette::Base).rgb();
        int left = image.width();
        int right = -1;
        // Only the first row's height is scanned; any pixel that differs from Base counts as ink.
        for (int y = 0; y < qCeil(metrics.height()); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != base) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        return std::pair{left, right};
    };
    const auto [left, right] = inkSpan(drawn);
    const auto [expectedLeft, expectedRight] = inkSpan(reference);
    // Something was drawn, so an empty grab cannot pass.
    QVERIFY(right > left);
    // Both ends of the ink must lie within 1 pixel of the one-string drawing; the message shows
    // both spans.
    QVERIFY2(std::abs(left - expectedLeft) <= 1 && std::abs(right - expectedRight) <= 1,
             qPrintable(QStringLiteral("ink %1..%2, as one string %3..%4")
                            .arg(left)
                            .arg(right)
                            .arg(expectedLeft)
                            .arg(expectedRight)));
}

void tst_TextView::followingShowsWhatAWholePaintShows_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addRow("whole lines") << QStringList{"one\n", "two\nthree\n", "four\nfive\nsix\nseven\n", "eight\n"};
    QTest::addRow("a line that grows and wraps")
        << QStringList{"0123456789", "abcdefghij", "ABCDEFGHIJKLMNOPQRST", "xy", "z\n", "next"};
    // Eleven lines already overflow the five visible rows, so later appends scroll.
    QTest::addRow("more lines than the view holds") << QStringList{"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n", "l", "m\nn"};
    // Hex with CR LF breaks, some arriving mid-line.
    QTest::addRow("hex in pieces") << QStringList{"0A 1B 2C ", "3D 4E 5F 60 71 82 93 ", "A4\r\nB5 C6 ", "D7 E8\r\n"};
}

// The view follows new text by scrolling its pixels and painting the rows that changed; what reaches the
// screen must be what painting the whole view shows. A view whose last row is cut off by its height.
void tst_TextView::followingShowsWhatAWholePaintShows()
{
    QFETCH(QStringList, chunks);
    Resize(20, 5);
    // Adds half a row of height, so the last visible row is cut off and partial rows are
    // exercised.
    m_view->resize(m_view->width(), m_view->height() + qCeil(QFontMetricsF(m_view->DisplayFont()).height()) / 2);
    QWidget* viewport = m_view->viewport();
    const auto shown = [this, viewport] {
        // Reads the pixels in the window's backing store, which hold what the view's own, possibly
        // partial, paints produced.
        auto* store = static_cast<QImage*>(m_view->backingStore()->paintDevice());
        return store->copy(QRect(viewport->mapTo(m_view, QPoint(0, 0)), viewport->size()))
            .convertToFormat(QImage::Format_RGB32);
    };
    // grab paints the whole viewport afresh and is the reference for what the screen should show.
    const auto whole = [viewport] { return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // Three rounds, so the text keeps scrolling well past the first screenful.
    for (int round = 0; round < 3; ++round) {
        for (const QString& chunk : chunks) {
            m_view->AppendText(chunk);
            // QTRY_COMPARE retries until the images match or it times out, because painting
            // happens later from the event loop.
            QTRY_COMPARE(shown(), whole());
        }
    }
}

void tst_TextView::appendsReachTheScreenPacedAndWhole_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addRow("hex pouring in") << QStringList{"AAAF0102", "0304050607080910", "AAAF0103" + QString(70, 'E'),
                                                   "0A0B0C0D", QString(33, '7'),   "FF"};
    QTest::addRow("lines") << QStringList{"one\r\n", "two\r\nthree\r\n", "four\r", "\nfive\r\nsix\r\n", "seven"};
}

// Receive passes come faster than the screen needs: text appended soon after a paint waits for a later pass
// or a late paint, and what the screen finally shows is the whole text, in order, as a view given it at once.
void tst_TextView::appendsReachTheScreenPacedAndWhole()
{
    QFETCH(QStringList, chunks);
    Resize(20, 5);
    // A fake paint clock lets the test decide whether enough time has passed since the last paint.
    qint64 now = 1000;
    m_view->SetPaintClock([&now] { return now; });
    const auto shown = [this] {
        auto* store = static_cast<QImage*>(m_view->backingStore()->paintDevice());
        QWidget* viewport = m_view->viewport();
        return store->copy(QRect(viewport->mapTo(m_view, QPoint(0, 0)), viewport->size()))
            .convertToFormat(QImage::Format_RGB32);
    };
    TextView reference;
    // Each reading is 1000 later than the last, so the reference paints without being held back.
    reference.SetPaintClock([t = qint64{0}]() mutable { return t += 1000; });
    reference.resize(m_view->size());
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    // Rebuilds the reference from the whole text in one append and grabs it.
    const auto asAWhole = [&reference](const QString& text) {
        reference.Clear();
        reference.AppendText(text);
        return reference.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };

    m_view->AppendText(u"start\r\n");
    // Delivers the posted update, so the first append is painted at time 1000.
    QCoreApplication::sendPostedEvents();
    const QImage first = shown();
    QCOMPARE(first, asAWhole("start\r\n"));

    QString all = "start\r\n";
    for (const QString& chunk : chunks) {
        m_view->AppendText(chunk);
        all += chunk;
        QCoreApplication::sendPostedEvents();
        // The clock has not moved, so each append comes too soon after the paint and the screen
        // still shows only "start".
        QCOMPARE(shown(), first);
    }
    // Moving the clock by exactly the gap lets the next append paint. The screen then shows every
    // held chunk as well, as one append of all the text would.
    now += TextView::kPaintGapMs;
    m_view->AppendText(u"00");
    all += "00";
    QCoreApplication::sendPostedEvents();
    QCOMPARE(shown(), asAWhole(all));

    // The last pass of a burst, soon after a paint, still reaches the screen.
    m_view->AppendText(u"12\r\n34");
    all += "12\r\n34";
    const QImage whole = asAWhole(all);
    // The clock does not move this time, so the text reaches the screen only by a later paint;
    // QTRY_COMPARE waits for it.
    QTRY_COMPARE(shown(), whole);
    // CR LF is replaced before lone CR; the other order would turn each CR LF into two breaks.
    QCOMPARE(m_view->ToPlainText(), QString(all).replace("\r\n", "\n").replace('\r', '\n'));
}

QTEST_MAIN(tst_TextView)
#include "tst_text_view.moc"

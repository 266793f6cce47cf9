#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QTest>
#include <QThreadPool>

#include "widgets/steady_scroll_bar.h"

using telsoren::widgets::SteadyScrollBar;

class tst_SteadyScrollBar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // First: it needs a process whose pool has not run yet.
    void paintsWithoutThePool();
    void followingLongDataPaintsOnlyWhenTheSliderMoves();
    void looksAsTheStockBar_data();
    void looksAsTheStockBar();
};

namespace {

void SetUp(QScrollBar& bar, QSize size, int maximum, int value, bool dark)
{
    bar.resize(size);
    bar.setPageStep(1000);
    bar.setRange(0, maximum);
    bar.setValue(value);
    if (dark) {
        QPalette palette = bar.palette();
        palette.setColor(QPalette::Button, QColor(53, 53, 53));
        palette.setColor(QPalette::Window, QColor(40, 40, 40));
        palette.setColor(QPalette::WindowText, Qt::white);
        bar.setPalette(palette);
    }
}

// Threads Qt's pool has started in this process (they stay a while after their last task).
int PoolThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)")) {
            ++count;
        }
    }
    return count;
}

}  // namespace

void tst_SteadyScrollBar::initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

// A bar at the end of data that keeps growing: the owner sets the range, then the value, with every few
// points. Long data holds the slider at its least length at the right end, so nothing on the bar changes.
void tst_SteadyScrollBar::followingLongDataPaintsOnlyWhenTheSliderMoves()
{
    SteadyScrollBar bar(Qt::Horizontal);
    bar.resize(600, 18);
    bar.setPageStep(1000);
    bar.setRange(0, 1'000'000);
    bar.setValue(1'000'000);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTRY_VERIFY(bar.Paints() > 0);
    // Settled: a repaint of its own would have come by the time a marker event has gone round twice.
    auto settle = [&bar] {
        int before = -1;
        while (before != bar.Paints()) {
            before = bar.Paints();
            bool done = false;
            QMetaObject::invokeMethod(
                &bar, [&done] { done = true; }, Qt::QueuedConnection);
            QTRY_VERIFY(done);
            QCoreApplication::processEvents();
        }
    };
    settle();
    const int settled = bar.Paints();

    for (int maximum = 1'000'010; maximum <= 1'000'500; maximum += 10) {
        bar.setRange(0, maximum);
        bar.setValue(maximum);
        QCoreApplication::processEvents();
    }
    settle();
    QCOMPARE(bar.Paints(), settled);

    // The slider leaves the end: that shows.
    bar.setValue(0);
    QTRY_VERIFY(bar.Paints() > settled);
    settle();
    const int moved = bar.Paints();
    bar.setRange(0, 100);
    bar.setValue(100);
    QTRY_VERIFY(bar.Paints() > moved);
}

void tst_SteadyScrollBar::looksAsTheStockBar_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("dark");
    QTest::newRow("following the end") << int(Qt::Horizontal) << QSize(600, 18) << 1'000'000 << 1'000'000 << true
                                       << false;
    QTest::newRow("in the middle") << int(Qt::Horizontal) << QSize(480, 20) << 50'000 << 20'000 << true << false;
    QTest::newRow("at the start, dark") << int(Qt::Horizontal) << QSize(480, 20) << 50'000 << 0 << true << true;
    QTest::newRow("short data") << int(Qt::Horizontal) << QSize(300, 20) << 200 << 100 << true << false;
    QTest::newRow("vertical, dark") << int(Qt::Vertical) << QSize(16, 400) << 9'000 << 4'000 << true << true;
    QTest::newRow("disabled") << int(Qt::Horizontal) << QSize(480, 20) << 50'000 << 25'000 << false << false;
}

// Its own paint draws what the stock bar draws, pixel for pixel.
void tst_SteadyScrollBar::looksAsTheStockBar()
{
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(bool, enabled);
    QFETCH(bool, dark);
    SteadyScrollBar steady(static_cast<Qt::Orientation>(orientation));
    QScrollBar stock(static_cast<Qt::Orientation>(orientation));
    SetUp(steady, size, maximum, value, dark);
    SetUp(stock, size, maximum, value, dark);
    steady.setEnabled(enabled);
    stock.setEnabled(enabled);
    const QImage drawn = steady.grab().toImage();
    const QImage expected = stock.grab().toImage();
    QCOMPARE(drawn.size(), expected.size());
    QVERIFY(drawn == expected);
}

// A shown bar's paints stay on the user-interface thread; the stock paint of the same bar is the control
// that this Qt hands long translucent lines to its pool at all.
void tst_SteadyScrollBar::paintsWithoutThePool()
{
#ifndef Q_OS_LINUX
    QSKIP("counts threads through /proc");
#endif
    if (PoolThreads() != 0) {
        QSKIP("the pool was used before");
    }
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    QWidget window;
    window.resize(700, 80);
    // Away from the pointer, which an offscreen screen keeps at its corner: a hovered bar paints as stock.
    auto* steady = new SteadyScrollBar(Qt::Horizontal, &window);
    steady->setGeometry(60, 10, 600, 18);
    auto* stock = new QScrollBar(Qt::Horizontal, &window);
    stock->setGeometry(60, 40, 600, 18);
    for (QScrollBar* bar : {static_cast<QScrollBar*>(steady), stock}) {
        SetUp(*bar, bar->size(), 1'000'000, 500'000, false);
    }
    stock->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(steady->Paints() > 0);
    for (int i = 0; i < 5; ++i) {
        steady->repaint();
    }
    QCOMPARE(PoolThreads(), 0);

    stock->show();
    stock->repaint();
    if (PoolThreads() == 0) {
        QSKIP("this Qt paints the stock bar without its pool");
    }
}

QTEST_MAIN(tst_SteadyScrollBar)
#include "tst_steady_scroll_bar.moc"

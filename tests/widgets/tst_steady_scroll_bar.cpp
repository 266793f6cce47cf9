#include <QApplication>
#include <QStyleFactory>
#include <QTest>

#include "widgets/steady_scroll_bar.h"

using telsoren::widgets::SteadyScrollBar;

class tst_SteadyScrollBar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void followingLongDataPaintsOnlyWhenTheSliderMoves();
};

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

QTEST_MAIN(tst_SteadyScrollBar)
#include "tst_steady_scroll_bar.moc"

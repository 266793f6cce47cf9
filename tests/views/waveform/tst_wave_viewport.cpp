/*
 * Tests WaveViewport, which holds the horizontal view range, the scroll bar range, the page size
 * and the vertical axis over a set of channel series, and also tests RedrawPacer's timing of
 * redraws. Recording stands in for a live source: it appends one point per channel per message and
 * can hand the running index to FollowNewest. Each test builds a fresh Recording. As the tests
 * observe, a fresh viewport has a page of 1500, a Y range of 0..5 and no visible channel. The
 * tests cover following new data, page size, zoom and undo, show all, fitting the vertical axis,
 * clearing, read charts and redraw pacing.
 */
#include <QTest>

#include "views/waveform/redraw_pacer.h"
#include "views/waveform/wave_viewport.h"

using telsoren::views::AxisRange;
using telsoren::views::WaveViewport;

// Lets AxisRange be the type of a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(AxisRange)

namespace telsoren::views {
// Placed in AxisRange's namespace so argument-dependent lookup finds it and a failed QCOMPARE
// prints the range as "lower .. upper".
char* toString(const AxisRange& r) { return QTest::toString(QStringLiteral("%1 .. %2").arg(r.lower).arg(r.upper)); }
}  // namespace telsoren::views

namespace {

// The recording and its viewport, without any window: Feed does what the decoders do, one point per
// channel per message at the running index (x = 0 is never handed on).
struct Recording {
    // Declared before view, so the series exist when view is constructed from them.
    WaveViewport::Channels series;
    WaveViewport view{series};
    // After Feed(n) on a fresh Recording, index is n and the largest stored x is n - 1.
    int index = 0;

    void Feed(int messages, int channels = 3)
    {
        for (int m = 0; m < messages; ++m) {
            // Channel c gets c * 10 + index % 50, so channel 1 spans 10..59 once 50 messages have
            // passed.
            if (index > 0) {
                for (int c = 1; c <= channels; ++c) {
                    series[static_cast<size_t>(c - 1)].Append(index, float(c * 10 + (index % 50)));
                }
            }
            ++index;
        }
    }
    // Empties only the series; the viewport keeps its own state until its own Clear is called.
    void Clear()
    {
        for (auto& s : series) {
            s.Clear();
        }
    }
    void FeedAndFollow(int messages, int channels = 3)
    {
        Feed(messages, channels);
        view.FollowNewest(index);
    }
};

}  // namespace

class tst_WaveViewport : public QObject {
    Q_OBJECT

private slots:
    void followNewest_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("viewMin");
        QTest::addColumn<int>("scrollMax");
        // When the index passes the page, the view starts at index - page, and the scroll maximum
        // and position equal that start; 10000 - 1500 gives 8500.
        QTest::addRow("index inside the first page") << 500 << 499 << 0.0 << 0;
        QTest::addRow("index at the first page's end") << 500 << 500 << 0.0 << 0;
        QTest::addRow("one past the page") << 500 << 501 << 1.0 << 1;
        QTest::addRow("long recording, default page") << 1500 << 10000 << 8500.0 << 8500;
    }

    void followNewest()
    {
        QFETCH(int, page);
        QFETCH(int, index);
        QFETCH(double, viewMin);
        QFETCH(int, scrollMax);
        Recording r;
        QVERIFY(r.view.SetPageSize(page, 0));
        // Feeds in batches of at most 7 messages and follows after each one, as a live stream
        // would.
        for (int done = 0; done < index; done += 7) {
            r.FeedAndFollow(std::min(7, index - done));
        }
        QCOMPARE(r.view.ScrollMaximum(), scrollMax);
        QCOMPARE(r.view.ScrollPosition(), scrollMax);
        QCOMPARE(r.view.X(), (AxisRange{viewMin, viewMin + page}));
    }

    void followNewestAsksForADrawOnlyWhenSomethingArrived()
    {
        Recording r;
        r.Feed(3000);
        // The first call returns true because data has arrived since the view was created.
        QVERIFY(r.view.FollowNewest(r.index));
        QVERIFY(!r.view.FollowNewest(r.index));  // nothing new: the view is as it was drawn
        r.view.ScrollTo(100);
        QVERIFY(!r.view.FollowNewest(r.index));
        QCOMPARE(r.view.X(), (AxisRange{100, 1600}));  // the user's page stays
        r.Feed(10);
        // New data brings the newest page back despite the earlier scroll: 3010 - 1500 = 1510.
        QVERIFY(r.view.FollowNewest(r.index));
        QCOMPARE(r.view.X(), (AxisRange{1510, 3010}));
    }

    void pageSize_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("page");
        QTest::addColumn<AxisRange>("view");
        QTest::addColumn<int>("scrollMax");
        // With the index at 1000, a page of 200 shows 800..1000.
        QTest::addRow("smaller page: the newest one") << 200 << 1000 << true << 200 << AxisRange{800, 1000} << 800;
        QTest::addRow("page above the index") << 1500 << 1000 << true << 1500 << AxisRange{0, 1500} << 0;
        QTest::addRow("page equal to the index") << 1000 << 1000 << true << 1000 << AxisRange{0, 1000} << 0;
        // A request above 999999 is clamped to 999999.
        QTest::addRow("largest page") << 5000000 << 1000 << true << 999999 << AxisRange{0, 999999} << 0;
        // Refused sizes return false and leave the earlier page of 1500.
        QTest::addRow("zero refused") << 0 << 1000 << false << 1500 << AxisRange{0, 1500} << 0;
        QTest::addRow("negative refused") << -5 << 1000 << false << 1500 << AxisRange{0, 1500} << 0;
    }

    void pageSize()
    {
        QFETCH(int, requested);
        QFETCH(int, index);
        QFETCH(bool, taken);
        QFETCH(int, page);
        QFETCH(AxisRange, view);
        QFETCH(int, scrollMax);
        Recording r;
        // The page is set at index 0 first, so each row starts from 1500.
        QVERIFY(r.view.SetPageSize(1500, 0));
        r.Feed(index);
        QCOMPARE(r.view.SetPageSize(requested, r.index), taken);
        QCOMPARE(r.view.PageSize(), page);
        QCOMPARE(r.view.X(), view);
        QCOMPARE(r.view.ScrollMaximum(), scrollMax);
        QCOMPARE(r.view.ScrollPosition(), scrollMax);
    }

    void zoomAndUndo_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("xmin");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("scrollMax");
        QTest::addColumn<int>("scrollPos");
        // Page = width rounded (120.4 to 120, 100.5 to the even 100, 0.2 up to at least 1). The
        // scroll maximum is the largest x minus the page (999 - 120 = 879), or 0 when the page is
        // wider than the data. The position is the zoom's start, 300 for 300.3.
        QTest::addRow("120.4 wide inside 1000 samples") << 1000 << 300.3 << 120.4 << 120 << 879 << 300;
        QTest::addRow("half rounds to even") << 1000 << 10.0 << 100.5 << 100 << 899 << 10;
        QTest::addRow("wider than the data") << 500 << 0.0 << 800.0 << 800 << 0 << 0;
        QTest::addRow("narrower than a sample") << 1000 << 50.0 << 0.2 << 1 << 998 << 50;
    }

    void zoomAndUndo()
    {
        QFETCH(int, index);
        QFETCH(double, xmin);
        QFETCH(double, width);
        QFETCH(int, page);
        QFETCH(int, scrollMax);
        QFETCH(int, scrollPos);
        Recording r;
        // A visible channel gives Fit data to work on after the undo.
        r.view.SetChannelVisible(1, true);
        r.FeedAndFollow(index);
        const AxisRange before = r.view.X();
        r.view.ZoomTo(xmin, xmin + width, 0, 5);
        QVERIFY(r.view.Zoomed());
        QCOMPARE(r.view.PageSize(), page);
        QCOMPARE(r.view.ScrollMaximum(), scrollMax);
        QCOMPARE(r.view.ScrollPosition(), scrollPos);
        QCOMPARE(r.view.Y(), (AxisRange{0, 5}));
        // While zoomed, Fit keeps the zoom's 0..5.
        r.view.Fit(300);
        QCOMPARE(r.view.Y(), (AxisRange{0, 5}));  // a zoomed vertical axis is not fitted

        // The undo brings back the view of before the zoom, and the page follows it.
        r.view.UndoZoom();
        QVERIFY(!r.view.Zoomed());
        QCOMPARE(r.view.X(), before);
        QCOMPARE(r.view.PageSize(), 1500);
        QCOMPARE(r.view.ScrollPosition(), int(before.lower));
        // The vertical axis follows the data again: channel 1 runs from 10 to 59 over 280 pixels.
        r.view.Fit(300);
        // 300 pixels less 10 at each edge leaves 280 for 49 units (10..59), so 10 pixels are 490 /
        // 280 = 49 / 28 units.
        QCOMPARE(r.view.Y().lower, 10 - 49.0 / 28);
        QCOMPARE(r.view.Y().upper, 59 + 49.0 / 28);
    }

    void emptyOrInvertedZoomChangesNothing_data()
    {
        QTest::addColumn<double>("xmin");
        QTest::addColumn<double>("xmax");
        QTest::addColumn<double>("ymin");
        QTest::addColumn<double>("ymax");
        QTest::addRow("no width") << 100.0 << 100.0 << 0.0 << 5.0;
        QTest::addRow("inverted x") << 200.0 << 100.0 << 0.0 << 5.0;
        QTest::addRow("no height") << 100.0 << 200.0 << 3.0 << 3.0;
        // A NaN bound is refused like an empty range.
        QTest::addRow("not a number") << qQNaN() << 200.0 << 0.0 << 5.0;
    }

    void emptyOrInvertedZoomChangesNothing()
    {
        QFETCH(double, xmin);
        QFETCH(double, xmax);
        QFETCH(double, ymin);
        QFETCH(double, ymax);
        Recording r;
        r.FeedAndFollow(5000);
        const AxisRange x = r.view.X();
        // A refused zoom returns false and leaves the view, page and zoom state untouched.
        QVERIFY(!r.view.ZoomTo(xmin, xmax, ymin, ymax));
        QVERIFY(!r.view.Zoomed());
        QCOMPARE(r.view.X(), x);
        QCOMPARE(r.view.PageSize(), 1500);
    }

    void secondZoomUndoesToTheFirstView()
    {
        Recording r;
        r.FeedAndFollow(5000);
        r.view.ZoomTo(4000, 4500, 0, 10);
        r.view.ZoomTo(4100, 4200, 1, 2);
        // One undo after two zooms returns to the followed page from before both, not to the first
        // zoom's 4000..4500.
        r.view.UndoZoom();
        // The scroll range ends at the largest recorded x (4999), one below the running index.
        QCOMPARE(r.view.X(), (AxisRange{3499, 4999}));
    }

    void undoWithoutZoomKeepsTheScrolledPage()
    {
        Recording r;
        r.FeedAndFollow(5000);
        r.view.ScrollTo(1234);
        // Without a zoom the undo keeps the scrolled page and its size.
        r.view.UndoZoom();
        QCOMPARE(r.view.X(), (AxisRange{1234, 2734}));
        QCOMPARE(r.view.PageSize(), 1500);
    }

    void zoomPastTheEndIsPulledBackToTheLastPage()
    {
        // Scrolled to the end, then a zoom reaching past the data: the shorter scroll range moves the
        // position, and the view follows the position as a scroll bar's signal would make it.
        Recording r;
        r.FeedAndFollow(5000);
        // Following at index 5000 puts the position at 5000 - 1500.
        QCOMPARE(r.view.ScrollPosition(), 3500);
        r.view.ZoomTo(3200, 5200, 0, 1);
        // A 2000-wide zoom gives a 2000 page, and a maximum of 2999 that pulls the requested start
        // 3200 back.
        QCOMPARE(r.view.PageSize(), 2000);
        QCOMPARE(r.view.ScrollMaximum(), 4999 - 2000);
        QCOMPARE(r.view.ScrollPosition(), 2999);
        QCOMPARE(r.view.X(), (AxisRange{2999, 4999}));
        QCOMPARE(r.view.Y(), (AxisRange{0, 1}));
    }

    void showAllFitsTheVisibleChannelsOnly()
    {
        Recording r;
        r.view.SetChannelVisible(1, true);
        r.FeedAndFollow(5000, 1);
        // series[1] is channel 2, which stays hidden.
        r.series[1].Append(9000, 1000.0f);  // hidden channel 2, far out: ignored by the fit
        r.view.ToggleShowAll(200);
        QVERIFY(r.view.ShowAll());
        // Show all spans the first to the last x of the visible channels, 1..4999.
        QCOMPARE(r.view.X(), (AxisRange{1, 4999}));
        // Channel 1 runs from 10 to 59 over 180 pixels: 10 pixels' worth of margin each side.
        QCOMPARE(r.view.Y().lower, 10 - 49.0 / 18);
        QCOMPARE(r.view.Y().upper, 59 + 49.0 / 18);

        // A new page of data puts the page view back; the flag stays until toggled again.
        r.Feed(1, 1);
        QVERIFY(r.view.FollowNewest(r.index));
        QCOMPARE(r.view.X(), (AxisRange{3501, 5001}));
        QVERIFY(r.view.ShowAll());
        r.view.ToggleShowAll(200);
        QVERIFY(!r.view.ShowAll());
        QCOMPARE(r.view.X(), (AxisRange{3501, 5001}));
    }

    void leavingShowAllShowsTheNewestPage_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("viewMin");
        // Leaving show all ends the page at the largest x: 0..1500 when the data fits, 3499..4999
        // at index 5000, not 3500..5000 as following gives.
        QTest::addRow("all data on one page") << 300 << 0.0;
        QTest::addRow("long recording") << 5000 << 3499.0;
    }

    void leavingShowAllShowsTheNewestPage()
    {
        QFETCH(int, index);
        QFETCH(double, viewMin);
        Recording r;
        r.view.SetChannelVisible(2, true);
        r.Feed(index);
        r.view.ToggleShowAll(200);
        r.view.ToggleShowAll(200);
        QCOMPARE(r.view.X(), (AxisRange{viewMin, viewMin + 1500}));
    }

    void undoLeavesShowAll()
    {
        Recording r;
        r.view.SetChannelVisible(1, true);
        r.Feed(5000);
        r.view.ToggleShowAll(200);
        // The undo clears show all and returns to the last page ending at the largest x, 4999.
        r.view.UndoZoom();
        QVERIFY(!r.view.ShowAll());
        QCOMPARE(r.view.ScrollMaximum(), 4999 - 1500);
        QCOMPARE(r.view.X(), (AxisRange{3499, 4999}));
        r.view.Fit(200);
        QCOMPARE(r.view.X(), (AxisRange{3499, 4999}));  // the horizontal axis no longer follows the data
    }

    void fitTheVerticalAxis_data()
    {
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("high");
        QTest::addColumn<int>("height");
        QTest::addColumn<AxisRange>("y");
        // 0..80 on 80 usable pixels is one unit per pixel, so 10 pixels of margin are 10 units. A
        // flat 7 is widened to 6..8, 2 units on 100 pixels, whose 10-pixel margin is 0.2. A
        // 4-pixel plot is expected to get 10 units on each side.
        QTest::addRow("10 pixels each side") << 0.0f << 80.0f << 100 << AxisRange{-10, 90};
        QTest::addRow("flat line gets one unit each side") << 7.0f << 7.0f << 120 << AxisRange{5.8, 8.2};
        QTest::addRow("plot too small for its margins") << 0.0f << 1.0f << 4 << AxisRange{-10, 11};
    }

    void fitTheVerticalAxis()
    {
        QFETCH(float, low);
        QFETCH(float, high);
        QFETCH(int, height);
        QFETCH(AxisRange, y);
        Recording r;
        // Channel 4 is series[3].
        r.view.SetChannelVisible(4, true);
        r.series[3].Append(10, low);
        r.series[3].Append(20, high);
        // The default page shows 0..1500, so x = 3000 falls outside it.
        r.series[3].Append(3000, 1.0e6f);  // beyond the page: not fitted
        r.series[4].Append(15, -1.0e6f);   // hidden channel 5: not fitted
        r.view.Fit(height);
        QCOMPARE(r.view.Y().lower, y.lower);
        QCOMPARE(r.view.Y().upper, y.upper);
    }

    void verticalRangeStandsWhileFollowing_data()
    {
        // A page of 100 alternating 0 and 80 is fitted to -10 .. 90 on a plot 100 pixels high; then points
        // alternating 0 and `high` arrive and the view follows them before the next fit.
        QTest::addColumn<int>("points");
        QTest::addColumn<float>("high");
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("height");
        QTest::addColumn<AxisRange>("y");
        // 88 stays inside the margin of -10..90, so the range stands.
        QTest::addRow("new data inside the margin") << 2 << 88.0f << 0 << 100 << AxisRange{-10, 90};
        // 95 lies above 90, so the range refits to 0..95: 95 / 80 × 10 = 11.875.
        QTest::addRow("new data above the range") << 2 << 95.0f << 0 << 100 << AxisRange{-11.875, 106.875};
        // A fit to 0..68 would give -8.5..76.5, a span of 85 against 100, a shrink of 15 %, so the
        // range stands.
        QTest::addRow("fit would shrink by less than a fifth") << 100 << 68.0f << 0 << 100 << AxisRange{-10, 90};
        // 0..60 gives a span of 75 against 100, a shrink of 25 %, so the range refits.
        QTest::addRow("fit would shrink by more than a fifth") << 100 << 60.0f << 0 << 100 << AxisRange{-7.5, 67.5};
        // A new height refits even inside the margin: 100 usable pixels give 88 / 100 × 10 = 8.8.
        QTest::addRow("plot height changed") << 2 << 88.0f << 0 << 120 << AxisRange{-8.8, 96.8};
        // Each user action in these rows refits to 0..88 on 80 pixels: 88 / 80 × 10 = 11.
        QTest::addRow("channel shown and hidden") << 2 << 88.0f << 1 << 100 << AxisRange{-11, 99};
        QTest::addRow("scroll bar moved") << 2 << 88.0f << 2 << 100 << AxisRange{-11, 99};
        QTest::addRow("page size typed") << 2 << 88.0f << 3 << 100 << AxisRange{-11, 99};
        QTest::addRow("show all") << 2 << 88.0f << 4 << 100 << AxisRange{-11, 99};
        QTest::addRow("zoom undone") << 2 << 88.0f << 5 << 100 << AxisRange{-11, 99};
    }

    void verticalRangeStandsWhileFollowing()
    {
        QFETCH(int, points);
        QFETCH(float, high);
        QFETCH(int, change);
        QFETCH(int, height);
        QFETCH(AxisRange, y);
        Recording r;
        r.view.SetChannelVisible(1, true);
        auto append = [&r](int count, float top) {
            for (int i = 0; i < count; ++i, ++r.index) {
                r.series[0].Append(r.index, r.index % 2 != 0 ? top : 0.0f);
            }
        };
        // Starting at 1 keeps x = 0 unused; append advances r.index, and odd indexes get `top`.
        r.index = 1;
        append(100, 80);
        // The page of 100 holds exactly the 100 points x = 1..100.
        QVERIFY(r.view.SetPageSize(100, r.index));
        r.view.Fit(100);
        QCOMPARE(r.view.Y(), (AxisRange{-10, 90}));

        append(points, high);
        QVERIFY(r.view.FollowNewest(r.index));
        switch (change) {
            case 1:
                r.view.SetChannelVisible(2, true);
                r.view.SetChannelVisible(2, false);
                break;
            case 2:
                // Scrolling to the same position still counts as a user change that allows a
                // refit.
                r.view.ScrollTo(r.view.ScrollPosition());
                break;
            case 3:
                QVERIFY(r.view.SetPageSize(100, r.index));
                break;
            case 4:
                // Passes the same height so only the show all toggle differs.
                r.view.ToggleShowAll(height);
                break;
            case 5:
                r.view.UndoZoom();
                break;
            default:
                break;
        }
        r.view.Fit(height);
        QCOMPARE(r.view.Y().lower, y.lower);
        QCOMPARE(r.view.Y().upper, y.upper);
    }

    // With no channel visible, show all changes neither axis.
    void nothingVisibleLeavesTheAxesAlone()
    {
        Recording r;
        r.Feed(100);
        r.view.ToggleShowAll(200);
        QCOMPARE(r.view.X(), (AxisRange{0, 1500}));
        QCOMPARE(r.view.Y(), (AxisRange{0, 5}));
    }

    void clearReturnsToTheFirstPage()
    {
        Recording r;
        r.FeedAndFollow(5000);
        r.view.ZoomTo(4000, 4500, 0, 10);
        // The series and the viewport are cleared separately, and both are needed to reset.
        r.Clear();
        r.view.Clear();
        QVERIFY(!r.view.Zoomed());
        QCOMPARE(r.view.ScrollMaximum(), 0);
        QCOMPARE(r.view.ScrollPosition(), 0);
        QCOMPARE(r.view.X(), (AxisRange{0, double(r.view.PageSize())}));
    }

    void readChartShowsItsNewestPage()
    {
        Recording r;
        r.view.SetChannelVisible(1, true);
        r.FeedAndFollow(5000);
        r.view.ZoomTo(100, 200, 0, 1);
        r.view.ToggleShowAll(200);
        r.Clear();
        r.series[0].Append(1, 1.0f);
        r.series[0].Append(2500, 2.0f);
        // The page of 100 left by the zoom stays, so the view is the last 100 before x = 2500.
        r.view.ShowReadChart();
        QVERIFY(!r.view.Zoomed());
        QVERIFY(!r.view.ShowAll());
        QCOMPARE(r.view.ScrollMaximum(), 2500 - 100);
        QCOMPARE(r.view.ScrollPosition(), 2400);
        QCOMPARE(r.view.X(), (AxisRange{2400, 2500}));
    }

    void redrawPacing_data()
    {
        // A draw at 1000 ms (unless none yet), then live data at `now` with the view moved `pixels`.
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<int>("now");
        QTest::addColumn<double>("pixels");
        QTest::addColumn<int>("wait");
        // Without a draw the wait is 0. After a draw at 1000 the rows expect a 40 ms gap,
        // shortened to 20 ms when the view moved 30 pixels. A 24-pixel move still waits the full
        // 40.
        QTest::addRow("first draw at once") << false << 5 << 0.0 << 0;
        QTest::addRow("right after a draw") << true << 1000 << 3.0 << 40;
        QTest::addRow("one tick later") << true << 1020 << 10.0 << 20;
        QTest::addRow("just before a frame later") << true << 1039 << 10.0 << 1;
        QTest::addRow("a frame later") << true << 1040 << 10.0 << 0;
        QTest::addRow("long after") << true << 5000 << 0.0 << 0;
        QTest::addRow("fast view, one tick later") << true << 1020 << 30.0 << 0;
        QTest::addRow("fast view, half a tick later") << true << 1010 << 30.0 << 10;
        QTest::addRow("just under fast") << true << 1020 << 24.0 << 20;
    }

    void redrawPacing()
    {
        QFETCH(bool, drawn);
        QFETCH(int, now);
        QFETCH(double, pixels);
        QFETCH(int, wait);
        telsoren::views::RedrawPacer pacer;
        if (drawn) {
            pacer.Drawn(1000);
        }
        // Wait returns milliseconds as int64_t; 0 means draw now.
        QCOMPARE(pacer.Wait(now, pixels), int64_t{wait});
    }
};

// Runs the test slots without creating a Qt application object.
QTEST_APPLESS_MAIN(tst_WaveViewport)
#include "tst_wave_viewport.moc"

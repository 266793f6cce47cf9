/*
 * Unit checks, run without a GUI, for the arrival-time store, the marker list, the bad-sum burst
 * detector and the sidecar text that carries markers and times beside a chart. Filled records a
 * list of times at consecutive indices. The tests read those times back by index and through
 * ForEach, measure memory per frame over a million frames, and write a sidecar then parse it to
 * compare what comes back.
 */
#include <QtTest>
#include <vector>

#include "views/waveform/arrival_times.h"
#include "views/waveform/wave_markers.h"

using namespace telsoren::views;

namespace {

using Times = std::vector<qint64>;

// Records times[k] at index firstX + k, one call per frame in index order.
ArrivalTimes Filled(int32_t firstX, const Times& times)
{
    ArrivalTimes a;
    for (size_t k = 0; k < times.size(); ++k) {
        a.Record(firstX + int32_t(k), times[k]);
    }
    return a;
}

}  // namespace

class tst_WaveMarkers : public QObject {
    Q_OBJECT
private slots:
    void arrivalTimesKeepEachFrame_data();
    void arrivalTimesKeepEachFrame();
    void skippedIndicesTakeTheNextTime();
    void arrivalTimesCostUnderTwoAndAHalfBytesAFrame();
    void markersStayInIndexOrder();
    void badSumBursts_data();
    void badSumBursts();
    void sidecarRoundTrip();
    void sidecarRefusesOtherText_data();
    void sidecarRefusesOtherText();
};

// Times come back to the 10 µs unit, whatever the steps, across block ends and beyond a 16-bit step.
void tst_WaveMarkers::arrivalTimesKeepEachFrame_data()
{
    QTest::addColumn<Times>("times");
    Times regular;
    for (int k = 0; k < 1000; ++k) {
        regular.push_back(5'000'000 + k * 2'000);
    }
    QTest::addRow("2 ms apart over several blocks") << regular;
    Times jitter;
    for (int k = 0; k < 600; ++k) {
        // Steps are 3,340 µs, or 3,270 µs when k % 7 wraps to 0, all whole 10 µs units.
        jitter.push_back(1'000 + k * 3'330 + (k % 7) * 10);
    }
    QTest::addRow("uneven steps") << jitter;
    QTest::addRow("a quiet port: 10 s gap") << Times{0, 10, 20, 10'000'020, 10'000'030};
    // In 10 µs units the steps are 65,534, 1 and 65,534.
    QTest::addRow("step just under the largest") << Times{0, 655'340, 655'350, 1'310'690};
    // Here the first step is 65,535 units.
    QTest::addRow("the first step too large for 16 bits") << Times{0, 655'350, 655'360};
    QTest::addRow("time going back (a replay starts)") << Times{9'000'000, 9'001'000, 1'000, 2'000};
    QTest::addRow("several frames at one time (one pass)") << Times{500, 500, 500, 20'500, 20'500};
}

void tst_WaveMarkers::arrivalTimesKeepEachFrame()
{
    QFETCH(Times, times);
    // Starting at 7 checks that the first index need not be 0.
    const ArrivalTimes a = Filled(7, times);
    QCOMPARE(a.FirstX(), 7);
    // EndX is one past the last recorded index.
    QCOMPARE(a.EndX(), 7 + int32_t(times.size()));
    for (size_t k = 0; k < times.size(); ++k) {
        QCOMPARE(a.TimeUs(7 + int32_t(k)), times[k]);
    }
    size_t k = 0;
    a.ForEach([&](int32_t x, int64_t t) {
        QCOMPARE(x, 7 + int32_t(k));
        QCOMPARE(t, times[k]);
        ++k;
    });
    QCOMPARE(k, times.size());
    // Indices before FirstX, and EndX itself, have no time.
    QCOMPARE(a.TimeUs(6), ArrivalTimes::kNone);
    QCOMPARE(a.TimeUs(a.EndX()), ArrivalTimes::kNone);
}

void tst_WaveMarkers::skippedIndicesTakeTheNextTime()
{
    ArrivalTimes a;
    a.Record(0, 100);
    // Indices 1 and 2 are never recorded, so they take 400, the time of the next recorded frame.
    a.Record(3, 400);
    a.Record(2, 999);  // already has its time
    // The late record at index 2 leaves EndX at 4 and does not change that index's time.
    QCOMPARE(a.EndX(), 4);
    QCOMPARE(a.TimeUs(1), 400);
    QCOMPARE(a.TimeUs(2), 400);
    QCOMPARE(a.TimeUs(3), 400);
}

// The store's budget: one frame carries about six points at the design mix.
void tst_WaveMarkers::arrivalTimesCostUnderTwoAndAHalfBytesAFrame()
{
    ArrivalTimes a;
    // At under 2.5 bytes a frame, the budget is 2,500,000 bytes.
    constexpr int kFrames = 1'000'000;
    // Twelve frames a pass, a microsecond apart, a pass every 20 ms: finer than the unit, never a step back.
    const auto timeOf = [](int k) { return int64_t(k / 12) * 20'000 + (k % 12) + 3; };
    for (int k = 0; k < kFrames; ++k) {
        a.Record(k, timeOf(k));
    }
    QVERIFY2(double(a.MemoryBytes()) / kFrames < 2.5, qPrintable(QString::number(a.MemoryBytes())));
    // Every 997th frame is checked. Times finer than the unit need only land within half a unit of
    // what was recorded.
    for (int k = 0; k < kFrames; k += 997) {
        QVERIFY2(std::abs(a.TimeUs(k) - timeOf(k)) <= ArrivalTimes::kUnitUs / 2,
                 qPrintable(QString::number(a.TimeUs(k) - timeOf(k))));
    }
}

void tst_WaveMarkers::markersStayInIndexOrder()
{
    WaveMarkers m;
    // The markers are added out of index order, yet All must return them sorted by index.
    m.Add({50, WaveMarkerKind::User, "b"});
    m.Add({10, WaveMarkerKind::PortOpened, ""});
    m.Add({50, WaveMarkerKind::PidWrite, "c"});
    m.Add({30, WaveMarkerKind::Armed, ""});
    QCOMPARE(int(m.Size()), 4);
    QCOMPARE(m.All()[0].x, 10);
    QCOMPARE(m.All()[1].x, 30);
    QCOMPARE(m.All()[2].text, std::string("b"));  // same index: in the order they came
    QCOMPARE(m.All()[3].text, std::string("c"));
    // In includes both ends, so 10 and 30 count while the two markers at 50 do not.
    QCOMPARE(int(m.In(10, 30).size()), 2);
    // With fractional bounds, only the marker at 30 lies between 10.5 and 49.9.
    QCOMPARE(int(m.In(10.5, 49.9).size()), 1);
    QCOMPARE(int(m.In(51, 100).size()), 0);
    // Returns the nearest marker at or below the index, or null when there is none.
    QCOMPARE(m.LastAtOrBefore(49)->x, 30);
    QVERIFY(m.LastAtOrBefore(9) == nullptr);
    // Long texts are cut at a character's start.
    m.Add({60, WaveMarkerKind::User, std::string(199, 'a') + "标记"});
    const std::string& cut = m.All().back().text;
    QCOMPARE(cut, std::string(199, 'a'));
}

void tst_WaveMarkers::badSumBursts_data()
{
    QTest::addColumn<QList<qint64>>("totals");  // bad sums counted so far, one a 500 ms pass
    QTest::addColumn<QList<int>>("marks");      // the count marked at each pass, -1 for none
    // A rise of 2 a pass, 4 a second, is never marked.
    QTest::addRow("quiet link") << QList<qint64>{0, 2, 4, 6, 8} << QList<int>{-1, -1, -1, -1, -1};
    // A rise of 10 over one second is still not marked.
    QTest::addRow("at the threshold is not a burst")
        << QList<qint64>{0, 5, 10, 15, 20} << QList<int>{-1, -1, -1, -1, -1};
    // The mark comes at the second pass and holds the rise over that second, 40 − 0. The burst is
    // not marked again while it goes on.
    QTest::addRow("a burst marked once") << QList<qint64>{0, 20, 40, 60, 80, 81, 82}
                                         << QList<int>{-1, -1, 40, -1, -1, -1, -1};
    // After 31, 31, 32, the jump to 100 is marked as 100 − 31 = 69, the rise over the last second.
    QTest::addRow("a second burst after a quiet second")
        << QList<qint64>{0, 0, 30, 31, 31, 32, 100} << QList<int>{-1, -1, 30, -1, -1, -1, 69};
    // The drop to 0 counts as cleared counters, not as a rise. The final mark is 100 − 0, measured
    // from two passes before.
    QTest::addRow("counters cleared") << QList<qint64>{500, 600, 0, 5, 100} << QList<int>{-1, -1, -1, -1, 100};
}

void tst_WaveMarkers::badSumBursts()
{
    QFETCH(QList<qint64>, totals);
    QFETCH(QList<int>, marks);
    BadSumBurst burst;
    for (int k = 0; k < totals.size(); ++k) {
        // Pass k happens at k × 500 ms. Update returns the count to mark, or nothing.
        const auto mark = burst.Update(uint64_t(totals[k]), int64_t(k) * 500);
        QCOMPARE(mark ? int(*mark) : -1, marks[k]);
    }
}

void tst_WaveMarkers::sidecarRoundTrip()
{
    WaveMarkers markers;
    markers.Add({0, WaveMarkerKind::PortOpened, ""});
    markers.Add({12, WaveMarkerKind::PidWrite, "组1 成功 10/20/30 40/50/60"});
    // A newline and a backslash, like the non-ASCII text above, must come back unchanged.
    markers.Add({99, WaveMarkerKind::User, "two\nlines \\ and a back slash"});
    Times times;
    for (int k = 0; k < 300; ++k) {
        // Frame 150 jumps to 90 s, and later frames run 90 s ahead of their step. All steps are
        // whole 10 µs units, so the times return exactly.
        times.push_back(k == 150 ? 90'000'000 : 1'000 + k * 2'010 + (k > 150 ? 90'000'000 : 0));
    }
    const ArrivalTimes arrivals = Filled(5, times);
    const std::string text = WriteWaveSidecar(markers, arrivals);
    WaveMarkers markersBack;
    ArrivalTimes arrivalsBack;
    QVERIFY(ParseWaveSidecar(text, markersBack, arrivalsBack));
    QVERIFY(markersBack.All() == markers.All());
    QCOMPARE(arrivalsBack.FirstX(), 5);
    QCOMPARE(arrivalsBack.EndX(), arrivals.EndX());
    for (int32_t x = 5; x < arrivals.EndX(); ++x) {
        QCOMPARE(arrivalsBack.TimeUs(x), arrivals.TimeUs(x));
    }
    // Lines of a later kind, or unreadable, are passed over.
    std::string extended = text + "Z something new\nM 7 250 unknown kind\nM x 1 bad index\n";
    QVERIFY(ParseWaveSidecar(extended, markersBack, arrivalsBack));
    // The second parse into the same objects gives the same count, so parsing replaces what was
    // there and the three bad lines add nothing.
    QCOMPARE(markersBack.Size(), markers.Size());
}

void tst_WaveMarkers::sidecarRefusesOtherText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("another file") << QByteArray("[Markers]\nM 1 1 x\n");
    // A version 2 header is refused, just like text with no header.
    QTest::addRow("a later version") << QByteArray("TelsorenWaveMarkers 2\nM 1 1 x\n");
}

void tst_WaveMarkers::sidecarRefusesOtherText()
{
    QFETCH(QByteArray, text);
    WaveMarkers markers;
    markers.Add({1, WaveMarkerKind::User, ""});
    ArrivalTimes arrivals;
    QVERIFY(!ParseWaveSidecar(std::string_view(text.constData(), size_t(text.size())), markers, arrivals));
    // Even a refused parse leaves the markers empty.
    QCOMPARE(markers.Size(), size_t(0));
}

// No QApplication is built, because nothing here needs widgets.
QTEST_APPLESS_MAIN(tst_WaveMarkers)
#include "tst_wave_markers.moc"

/*
 * Drives one waveform window over a known data set and checks its two cursors, its markers and its
 * arrival times. For every test, init builds a fresh state, window and temporary directory. It
 * also fakes the arrival clock so that frame k arrives at 1 s + k × 2 ms, shows only channels 1
 * and 2, and fills 1000 frames. cleanup tears all of it down before the next test. Each test reads
 * its results back through the cursor table, the marker list, a saved chart and its sidecar, or
 * the signals the window emits.
 */
#include <qcustomplot.h>

#include <QAbstractButton>
#include <QInputDialog>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "link/telemetry_state.h"
#include "views/waveform/waveform_window.h"

using namespace telsoren;
using views::TForm_wave;
using Cursor = TForm_wave::Cursor;

namespace {

// Fill appends frames at indices 0 to 999.
constexpr int32_t kPoints = 1000;
// The fake clock hands this out first, and each later call adds kStepUs. Index 999 therefore
// arrives at 1,000,000 + 999 × 2,000 = 2,998,000 µs.
constexpr int64_t kFirstUs = 1'000'000;
constexpr int64_t kStepUs = 2'000;  // 500 frames a second

// Drops every line, so the window can log without any output.
struct Sink : link::LogSink {
    void AppendLogLine(std::string_view) override {}
};

}  // namespace

// The two cursors on a chart whose values and arrival times are known: channel 1 is x / 2 at every index,
// channel 2 is 100 - x at even indices only, each frame 2 ms after the one before.
class tst_WaveCursors : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void tableShowsValuesAndDifferences_data();
    void tableShowsValuesAndDifferences();
    void clicksPlaceTheCursorsAndTheyStayOnTheirIndex();
    void timesSurviveASavedChart();
    void armingIsMarkedOnItsFrame();
    void markerButtonAsksForTheText();

private:
    // Column 0 holds the row name, and columns 1 to 3 hold A, B and B−A.
    QString Cell(int row, int column) { return Table()->item(row, column)->text(); }
    QTableWidget* Table() { return m_wave->findChild<QTableWidget*>(QStringLiteral("tbl_wave_cursor")); }
    void Fill();

    // Holds the saved charts and their sidecars; the directory and its contents are removed in
    // cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<link::LinkState> m_state;
    Sink m_log;
    std::unique_ptr<TForm_wave> m_wave;
    // The next time the fake clock returns. init resets it, so every test starts again at
    // kFirstUs.
    int64_t m_nextUs = kFirstUs;
};

void tst_WaveCursors::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_state = std::make_unique<link::LinkState>();
    m_wave = std::make_unique<TForm_wave>(*m_state, m_dir->path(), &m_log);
    m_nextUs = kFirstUs;
    // Each call returns the current time and moves it on by 2 ms, so the frames Fill appends
    // arrive 2 ms apart.
    m_wave->SetArrivalClock([this] {
        const int64_t t = m_nextUs;
        m_nextUs += kStepUs;
        return t;
    });
    // Showing only two channels gives the cursor table exactly two series rows.
    for (int c = 1; c <= link::kWaveChannels; ++c) {
        m_wave->SetChannelVisible(c, c <= 2);
    }
    // Filling after the clock is set gives every frame an arrival time.
    Fill();
}

void tst_WaveCursors::cleanup()
{
    // Teardown runs in the reverse of construction order: the window goes first because it was
    // built from the state and the directory.
    m_wave.reset();
    m_state.reset();
    m_dir.reset();
}

void tst_WaveCursors::Fill()
{
    for (int32_t x = 0; x < kPoints; ++x) {
        // At odd indices channel 2 gets no point, so its last even value is held.
        m_wave->AppendWavePoint(1, x, float(x) / 2);
        if (x % 2 == 0) {
            m_wave->AppendWavePoint(2, x, float(100 - x));
        }
        // After the loop the sample index is 1000, one past the newest frame.
        m_state->WaveSampleIndex = x + 1;
    }
}

void tst_WaveCursors::tableShowsValuesAndDifferences_data()
{
    QTest::addColumn<int>("a");  // -1: not placed
    QTest::addColumn<int>("b");
    QTest::addColumn<QStringList>("channel1");  // A, B, B−A
    QTest::addColumn<QStringList>("channel2");
    QTest::addColumn<QStringList>("dx");
    QTest::addColumn<QStringList>("dt");
    // Δt is in seconds from the first frame: index 100 gives 100 × 2 ms = 0.2000, index 300 gives
    // 0.6000, and B−A is 0.4000.
    QTest::addRow("A before B") << 100 << 300 << QStringList{"50", "150", "100"} << QStringList{"0", "-200", "-200"}
                                << QStringList{"100", "300", "200"} << QStringList{"0.2000", "0.6000", "0.4000"};
    QTest::addRow("B before A: negative")
        << 300 << 100 << QStringList{"150", "50", "-100"} << QStringList{"-200", "0", "200"}
        << QStringList{"300", "100", "-200"} << QStringList{"0.6000", "0.2000", "-0.4000"};
    // Channel 2 has no point at 101, so it shows the 0 from index 100. At 102 it shows 100 − 102 =
    // −2.
    QTest::addRow("odd index: the value that held")
        << 101 << 102 << QStringList{"50.5", "51", "0.5"} << QStringList{"0", "-2", "-2"}
        << QStringList{"101", "102", "1"} << QStringList{"0.2020", "0.2040", "0.0020"};
    QTest::addRow("only A") << 10 << -1 << QStringList{"5", "—", "—"} << QStringList{"90", "—", "—"}
                            << QStringList{"10", "—", "—"} << QStringList{"0.0200", "—", "—"};
    // B at 5000 lies past frame 999, so the value columns hold 499.5 and 100 − 998 = −898, and Δx
    // is still 5000. Index 5000 has no arrival time, so Δt shows a dash for B and for B−A.
    QTest::addRow("beyond the newest point")
        << 0 << 5000 << QStringList{"0", "499.5", "499.5"} << QStringList{"100", "-898", "-998"}
        << QStringList{"0", "5000", "5000"} << QStringList{"0.0000", "—", "—"};
}

void tst_WaveCursors::tableShowsValuesAndDifferences()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QStringList, channel1);
    QFETCH(QStringList, channel2);
    QFETCH(QStringList, dx);
    QFETCH(QStringList, dt);
    // A negative row value leaves the cursor unset.
    m_wave->SetCursor(Cursor::A, a < 0 ? std::nullopt : std::optional<int32_t>(a));
    m_wave->SetCursor(Cursor::B, b < 0 ? std::nullopt : std::optional<int32_t>(b));
    QCOMPARE(Table()->rowCount(), 4);  // two visible channels, Δx, Δt
    QCOMPARE(Cell(0, 0), QStringLiteral("Series1"));
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(Cell(0, column + 1), channel1[column]);
        QCOMPARE(Cell(1, column + 1), channel2[column]);
        QCOMPARE(Cell(2, column + 1), dx[column]);
        QCOMPARE(Cell(3, column + 1), dt[column]);
    }
}

void tst_WaveCursors::clicksPlaceTheCursorsAndTheyStayOnTheirIndex()
{
    m_wave->resize(900, 500);
    m_wave->show();
    // The window must be exposed so the axis rect has a real size for the pixel positions used
    // below.
    QVERIFY(QTest::qWaitForWindowExposed(m_wave.get()));
    m_wave->SetPageField(500);
    m_wave->Pagenum_change();
    m_wave->Redraw();
    QCustomPlot* plot = m_wave->Plot();
    QVERIFY(!plot->toolTip().isEmpty());
    // Hidden, the curves cannot take the click for their value labels.
    m_wave->SetChannelVisible(1, false);
    m_wave->SetChannelVisible(2, false);
    m_wave->Redraw();
    const QRect area = plot->axisRect()->rect();
    // The click points sit a quarter and three quarters across the axis rect, at mid height.
    const QPoint atA(area.left() + area.width() / 4, area.center().y());
    const QPoint atB(area.left() + 3 * area.width() / 4, area.center().y());
    // Ctrl with a left click places A; Shift with a left click places B.
    QTest::mouseClick(plot, Qt::LeftButton, Qt::ControlModifier, atA);
    QTest::mouseClick(plot, Qt::LeftButton, Qt::ShiftModifier, atB);
    // The expected indices are the x coordinates under the click pixels, rounded to the nearest
    // index.
    const int32_t a = int32_t(std::lround(plot->xAxis->pixelToCoord(atA.x())));
    const int32_t b = int32_t(std::lround(plot->xAxis->pixelToCoord(atB.x())));
    QCOMPARE(m_wave->CursorX(Cursor::A), std::optional<int32_t>(a));
    QCOMPARE(m_wave->CursorX(Cursor::B), std::optional<int32_t>(b));
    QVERIFY(m_wave->CursorWindow()->isVisible());
    // A plain click places nothing.
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, atB + QPoint(30, 0));
    QCOMPARE(m_wave->CursorX(Cursor::B), std::optional<int32_t>(b));

    // The page moves; the cursors keep their indices.
    auto* scroll = m_wave->findChild<QScrollBar*>(QStringLiteral("scr_wave_b"));
    scroll->setValue(scroll->value() + 200);
    m_wave->Redraw();
    QCOMPARE(m_wave->CursorX(Cursor::A), std::optional<int32_t>(a));
    QCOMPARE(m_wave->CursorX(Cursor::B), std::optional<int32_t>(b));
    // With both channels hidden, row 0 is the Δx row, so its B−A cell is b − a.
    QCOMPARE(Cell(0, 3), QString::number(b - a));

    // Clearing unsets both cursors and hides the cursor window.
    m_wave->findChild<QAbstractButton*>(QStringLiteral("btn_cursor_clear"))->click();
    QVERIFY(!m_wave->CursorX(Cursor::A) && !m_wave->CursorX(Cursor::B));
    QVERIFY(!m_wave->CursorWindow()->isVisible());
}

void tst_WaveCursors::timesSurviveASavedChart()
{
    // The non-ASCII text checks that marker text survives the sidecar.
    m_wave->AddMarkerAt(250, views::WaveMarkerKind::User, QStringLiteral("起飞"));
    const QString chart = m_dir->filePath(QStringLiteral("known.tee"));
    // Saving and reading finish later. chartFinished reports each one with a success flag as its
    // first argument, and QTRY waits for it.
    QSignalSpy finished(m_wave.get(), &TForm_wave::chartFinished);
    QVERIFY(m_wave->SaveChart(chart, true));
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(finished.at(0).at(0).toBool());
    // Clearing drops the arrival times as well as the points.
    m_wave->ClearWaveform();
    QCOMPARE(m_wave->ArrivalUs(100), views::ArrivalTimes::kNone);
    QVERIFY(m_wave->ReadChart(chart, true));
    QTRY_COMPARE(finished.size(), 2);
    QVERIFY(finished.at(1).at(0).toBool());
    QCOMPARE(m_wave->ArrivalUs(0), kFirstUs);
    QCOMPARE(m_wave->ArrivalUs(kPoints - 1), kFirstUs + (kPoints - 1) * kStepUs);
    QCOMPARE(m_wave->Markers().Size(), size_t(1));
    QCOMPARE(m_wave->Markers().All()[0].text, std::string("起飞"));
    m_wave->SetCursor(Cursor::A, 100);
    m_wave->SetCursor(Cursor::B, 350);
    // Row 3 is Δt, so its B−A cell is (350 − 100) × 2 ms = 0.5000 s.
    QCOMPARE(Cell(3, 3), QStringLiteral("0.5000"));

    // A chart without a sidecar still reads, without markers or times.
    QVERIFY(QFile::remove(TForm_wave::SidecarFileName(chart)));
    QVERIFY(m_wave->ReadChart(chart, true));
    QTRY_COMPARE(finished.size(), 3);
    QVERIFY(finished.at(2).at(0).toBool());
    QCOMPARE(m_wave->Markers().Size(), size_t(0));
    QCOMPARE(m_wave->ArrivalUs(100), views::ArrivalTimes::kNone);
    // Without arrival times, Δt falls back to a dash.
    QCOMPARE(Cell(3, 3), QStringLiteral("—"));
}

void tst_WaveCursors::armingIsMarkedOnItsFrame()
{
    // Clearing also empties the markers, so only the five frames below count.
    m_wave->ClearWaveform();
    QSignalSpy added(m_wave.get(), &TForm_wave::markerAdded);
    // Each frame sets the armed flag and then appends two points at one index. The count of two
    // checks for one marker per change, not one per point.
    const auto frame = [this](int32_t x, bool armed) {
        m_state->telemetry.FLY_ARMED = armed;
        m_wave->AppendWavePoint(10, x, 1.0f);
        m_wave->AppendWavePoint(11, x, 2.0f);
    };
    // Disarmed frames before any arming add no marker. The changes at 2 and 4 give Armed and
    // Disarmed.
    frame(0, false);
    frame(1, false);
    frame(2, true);
    frame(3, true);
    frame(4, false);
    QCOMPARE(added.size(), 2);
    QCOMPARE(m_wave->Markers().All()[0].x, 2);
    QCOMPARE(m_wave->Markers().All()[0].kind, views::WaveMarkerKind::Armed);
    QCOMPARE(m_wave->Markers().All()[1].x, 4);
    QCOMPARE(m_wave->Markers().All()[1].kind, views::WaveMarkerKind::Disarmed);
}

void tst_WaveCursors::markerButtonAsksForTheText()
{
    QSignalSpy user(m_wave.get(), &TForm_wave::userMarkerAdded);
    // After Fill this is 1000: the marker must take the index current at the click.
    const int32_t at = m_state->WaveSampleIndex;
    m_wave->findChild<QAbstractButton*>(QStringLiteral("btn_chart_marker"))->click();
    // The click returns with this dialog still open, so the test can fill it in and accept it.
    auto* ask = m_wave->findChild<QInputDialog*>(QStringLiteral("dlg_wave_marker"));
    QVERIFY(ask != nullptr);
    // Frames that come while the text is typed do not move the marker.
    m_state->WaveSampleIndex = at + 50;
    ask->setTextValue(QStringLiteral("换桨"));
    ask->accept();
    QCOMPARE(user.size(), 1);
    QCOMPARE(m_wave->Markers().Size(), size_t(1));
    QCOMPARE(m_wave->Markers().All()[0].x, at);
    QCOMPARE(m_wave->Markers().All()[0].kind, views::WaveMarkerKind::User);
    QCOMPARE(QString::fromStdString(m_wave->Markers().All()[0].text), QStringLiteral("换桨"));
}

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(tst_WaveCursors)
#include "tst_wave_cursors.moc"

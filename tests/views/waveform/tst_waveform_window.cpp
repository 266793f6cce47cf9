/*
 * Qt Test cases for the waveform window TForm_wave and its settings dialog TForm_waveset, driven
 * the way incoming link messages and the main window drive them. For each case, init makes a
 * temporary folder, a LinkState and a window, and cleanup tears them down in the reverse order.
 * Feed plays the decoders by adding points and raising LinkState::WaveSampleIndex, and
 * FollowNewestPage is then called to move the view. Chart save and read jobs end on a later pass
 * of the event loop with chartFinished, which RunChartJob waits for. FakeSwitches plays the main
 * window's two mode switches, LogLines catches what the window logs, and PoolSwitches reads /proc
 * to tell whether drawing woke Qt's pool threads.
 */
#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../../blocking_pipe.h"
#include "../../file_faults.h"
#include "link/link_sinks.h"
#include "link/telemetry_state.h"
#include "platform/ini_file.h"
#include "views/file_name_date.h"
#include "views/waveform/chart_file.h"
#include "views/waveform/redraw_pacer.h"
#include "views/waveform/wave_plottable.h"
#include "views/waveform/waveform_window.h"
#include "views/waveform/waveset_window.h"

using telsoren::link::LinkState;
using telsoren::platform::IniFile;
using telsoren::views::TForm_wave;
using telsoren::views::TForm_waveset;
using telsoren::views::WaveSwitches;

namespace {

// Stands in for the main window's two switches: setting one from the program runs the change handler
// first, and only when the value really changes.
struct FakeSwitches {
    // fly and user are the switch values the window reads back; wave must point at the live window
    // before either setter runs, because the setters call into it.
    bool fly = false;
    bool user = false;
    TForm_wave* wave = nullptr;

    // Returns getters and setters that capture this, so the object must keep its address while the
    // window holds them. Create assigns a fresh FakeSwitches into the same member rather than
    // moving it, so the captured pointer stays good.
    WaveSwitches Make()
    {
        return {[this] { return fly; }, [this] { return user; },
                [this](bool on) {
                    // Setting the value it already has calls no handler, so two calls with true
                    // run flywaveshowChanging once. The handler runs while the getter still
                    // returns the old value.
                    if (on != fly) {
                        wave->flywaveshowChanging();
                        fly = on;
                    }
                },
                [this](bool on) {
                    if (on != user) {
                        wave->waveshowChanging();
                        user = on;
                    }
                }};
    }
};

// Closes the next modal box whenever it comes up (a chart job reports a failure when it ends, on a later
// pass of the event loop); *closed tells that one was.
void CloseModalWhenShown(QObject* owner, bool* closed)
{
    // Parented to owner, so a timer whose box never comes up is destroyed with owner at the
    // latest; once a box is closed it stops and deletes itself.
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [timer, closed] {
        // Polls every 5 ms from whatever event loop is running. activeModalWidget is null until
        // the box's own modal loop runs, so the box is closed from inside that loop and the call
        // that opened it can return.
        if (QWidget* w = QApplication::activeModalWidget()) {
            w->close();
            *closed = true;
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

// Runs one chart job to its end: false when it could not start or failed.
bool RunChartJob(TForm_wave& wave, const std::function<bool()>& start)
{
    // The spy exists before start runs, so a chartFinished emitted during start itself is still
    // recorded and not missed.
    QSignalSpy finished(&wave, &TForm_wave::chartFinished);
    if (!start()) {
        return false;
    }
    // When the signal has already come there is no wait; otherwise the event loop runs for up to
    // 120 s so the job's finish can be delivered. A timeout counts as failure.
    if (finished.isEmpty() && !finished.wait(120000)) {
        return false;
    }
    // The first argument of the first emission is the job's success flag; later emissions are
    // ignored.
    return finished.first().first().toBool();
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, the same as a file with no bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps every line the window logs, in order. Cases clear lines before a step and then count them,
// so each expected failure must log exactly once.
struct LogLines : telsoren::link::LogSink {
    std::vector<std::string> lines;
    void AppendLogLine(std::string_view line) override { lines.emplace_back(line); }
};

}  // namespace

namespace {

// Context switches of each thread of Qt's pools (they idle a while after their last task, then end).
std::map<QString, long long> PoolSwitches()
{
    // Keyed by the kernel task id, so a thread that ended and a new one that started are told
    // apart.
    std::map<QString, long long> switches;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // Only threads whose comm starts with Qt's pooled thread name count; every other thread of
        // the process is skipped.
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("Thread (pooled)")) {
            continue;
        }
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        long long sum = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // Both voluntary_ctxt_switches and nonvoluntary_ctxt_switches lines match, so sum is
            // the total; 12 voluntary and 3 nonvoluntary give 15.
            if (line.contains("ctxt_switches:")) {
                sum += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
        switches[task] = sum;
    }
    return switches;
}

// Pool threads that ran since `before` (a thread started since counts as well).
int PoolThreadsWoken(const std::map<QString, long long>& before)
{
    int woken = 0;
    for (const auto& [task, count] : PoolSwitches()) {
        const auto was = before.find(task);
        // A task missing from before started since and counts; a task whose total rose ran at
        // least once. A thread that ended meanwhile is absent from the new map and is not counted.
        woken += (was == before.end() || count > was->second) ? 1 : 0;
    }
    return woken;
}

}  // namespace

// QTest runs each private slot in turn, with init before and cleanup after each, so every case
// starts from the fresh members below.
class tst_TForm_wave : public QObject {
    Q_OBJECT

private:
    // Holds WAVESET.INI and the chart files of one case; removed in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LinkState> m_state;
    std::unique_ptr<TForm_wave> m_wave;
    FakeSwitches m_switches;
    // The window keeps &m_log, so init resets its contents in place instead of replacing the
    // object the window points to.
    LogLines m_log;

    // The settings file lives in the same folder the window is given, so writing here before
    // Create changes what the new window loads.
    QString IniPath() const { return m_dir->filePath(QStringLiteral("WAVESET.INI")); }

    // Builds a new window over the same state and folder, so it loads whatever WAVESET.INI the
    // case wrote. The new window is made before the old one is destroyed by the unique_ptr
    // assignment.
    void Create()
    {
        m_wave = std::make_unique<TForm_wave>(*m_state, m_dir->path(), &m_log);
        // Switches go back to off and are bound to the new window before anything can call them.
        m_switches = FakeSwitches{};
        m_switches.wave = m_wave.get();
        m_wave->SetSwitches(m_switches.Make());
    }

    // What the decoders and FlushWavePoints do: one point per channel per message at the running index,
    // the index going up once per message; x = 0 is never handed on.
    void Feed(int messages, int channels = 3)
    {
        // From index 0, Feed(3) runs x 0, 1, 2: channels 1..3 get points at x 1 and 2 only, and
        // the index ends at 3. Channel c gets c*10 + x%50, so channel 1 stays within 10..59 and
        // channel 3 within 30..79.
        for (int m = 0; m < messages; ++m) {
            const int x = m_state->WaveSampleIndex;
            if (x > 0) {
                for (int c = 1; c <= channels; ++c) {
                    m_wave->AppendWavePoint(c, x, float(c * 10 + (x % 50)));
                }
            }
            ++m_state->WaveSampleIndex;
        }
    }

    // Looked up by object name on each call, so these helpers break if the window's widgets are
    // renamed.
    QScrollBar* Scroll() const { return m_wave->findChild<QScrollBar*>(QStringLiteral("scr_wave_b")); }
    QLineEdit* PageField() const { return m_wave->findChild<QLineEdit*>(QStringLiteral("iio_wave_pagenum")); }
    QCPRange View() const { return m_wave->Plot()->xAxis->range(); }

    // Sets the text and calls the handler directly, the same path pressing Return in the field
    // takes.
    void SetPage(int page)
    {
        PageField()->setText(QString::number(page));
        m_wave->Pagenum_change();
    }

    // Waits until the window is exposed, so sizes and axis pixel mappings are real, then draws
    // once before the case measures anything.
    void ShowAndLayOut()
    {
        m_wave->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_wave.get()));
        m_wave->Redraw();
    }

private slots:
    // Fresh folder, state and log for every case; Create then makes the window over them.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_state = std::make_unique<LinkState>();
        m_log = LogLines{};
        Create();
    }

    void cleanup()
    {
        // The window holds a reference to m_state and the path of m_dir, so it goes first;
        // resetting the state first would leave the window pointing at freed memory.
        m_wave.reset();
        m_state.reset();
        m_dir.reset();
    }

    // With no WAVESET.INI the window starts with a 1500-sample page over 0..1500 and an empty
    // scroll range, since no data lies beyond the first page.
    void startsAsDocumented()
    {
        QCOMPARE(m_wave->objectName(), QStringLiteral("TForm_wave"));
        QCOMPARE(m_wave->windowTitle(), QStringLiteral("Telsoren地面站--波形显示"));
        QCOMPARE(m_wave->WavePageSize(), 1500);
        QCOMPARE(View().lower, 0.0);
        QCOMPARE(View().upper, 1500.0);
        QCOMPARE(Scroll()->maximum(), 0);
        for (const char* name : {"iaout_y", "iaout_x", "btn_chart_save", "btn_chart_read", "btn_chart_showall",
                                 "btn_chart_fullscreen", "btn_chart_set"}) {
            QVERIFY2(m_wave->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr, name);
        }
        for (int c = 1; c <= 20; ++c) {
            QVERIFY(!m_wave->ChannelVisible(c));  // no settings yet: every channel starts hidden
            QCOMPARE(m_wave->ChannelTitle(c), QStringLiteral("Series%1").arg(c));
        }
        QVERIFY(m_wave->LegendVisible());
    }

    void appendDoesNotRedrawAndDropsBadPoints()
    {
        ShowAndLayOut();
        // Made after the first draw so only draws caused by the appends are counted.
        QSignalSpy replots(m_wave->Plot(), &QCustomPlot::afterReplot);
        m_wave->AppendWavePoint(1, 5, 1.0f);
        // Only the first append is kept: channels 0 and 21 lie outside 1..20, and x 4 after x 5
        // does not move forward, leaving one point on channel 1.
        m_wave->AppendWavePoint(0, 5, 1.0f);
        m_wave->AppendWavePoint(21, 5, 1.0f);
        m_wave->AppendWavePoint(1, 4, 1.0f);
        QCoreApplication::processEvents();
        QCOMPARE(replots.count(), 0);
        QCOMPARE(m_wave->Series(1).Size(), size_t(1));
    }

    void followNewestPage()
    {
        // Which page is the viewport's rule; the window moves its scroll bar and chart with it.
        for (int done = 0; done < 10000; done += 7) {
            // Steps of 7 with a follow after each, 10000 messages in all: the index ends at 10000,
            // the newest page is 8500..10000 and the scroll maximum is 10000 - 1500 = 8500.
            Feed(std::min(7, 10000 - done));
            m_wave->FollowNewestPage();
        }
        QCOMPARE(Scroll()->maximum(), 8500);
        QCOMPARE(Scroll()->value(), 8500);
        QCOMPARE(View().lower, 8500.0);
        QCOMPARE(View().upper, 10000.0);
    }

    void newDataBringsAScrolledBackViewToTheNewestPage()
    {
        Feed(3000);
        m_wave->FollowNewestPage();
        // Scroll value 100 gives the view 100..1600 with the 1500 page.
        Scroll()->setValue(100);
        QCOMPARE(View().lower, 100.0);
        QCOMPARE(View().upper, 1600.0);
        m_wave->FollowNewestPage();  // no new data: the user's page stays
        QCOMPARE(View().lower, 100.0);
        // Ten new messages raise the index to 3010, so the next follow moves the view to 3010 -
        // 1500 = 1510 up to 3010.
        Feed(10);
        m_wave->FollowNewestPage();
        QCOMPARE(View().lower, 1510.0);
        QCOMPARE(View().upper, 3010.0);
    }

    void pagenumChangeOnReturn()
    {
        Feed(1000);
        // 1000 messages leave the index at 1000; a page of 200 ends there, giving 800..1000 and a
        // scroll maximum of 800 with a page step of 200.
        PageField()->setText(QStringLiteral("200"));
        QTest::keyClick(PageField(), Qt::Key_Return);
        QCOMPARE(m_wave->WavePageSize(), 200);
        QCOMPARE(PageField()->property("value").toInt(), 200);
        QCOMPARE(View().lower, 800.0);
        QCOMPARE(View().upper, 1000.0);
        QCOMPARE(Scroll()->maximum(), 800);
        QCOMPARE(Scroll()->value(), 800);
        QCOMPARE(Scroll()->pageStep(), 200);
    }

    void pageFieldThatIsNotANumberKeepsThePage()
    {
        Feed(1000);
        // An empty field does not parse, so the page stays 1500 and the field is written back with
        // it.
        PageField()->setText(QString());
        m_wave->Pagenum_change();
        QCOMPARE(m_wave->WavePageSize(), 1500);
        QCOMPARE(PageField()->text(), QStringLiteral("1500"));
    }

    void zoomShowsOnTheChartFieldAndScrollBar()
    {
        // The rules are the viewport's; here the window shows what it says, and the page field follows.
        Feed(1000);
        m_wave->FollowNewestPage();
        // The x range is cut to whole samples, 300..420, a page of 120. The scroll maximum 879 is
        // the largest fed x, 999, less 120; the y range is taken as given.
        m_wave->ZoomTo(300.3, 420.7, 0, 5);
        QVERIFY(m_wave->IsZoomed());
        QCOMPARE(PageField()->text(), QStringLiteral("120"));
        QCOMPARE(Scroll()->maximum(), 879);
        QCOMPARE(Scroll()->value(), 300);
        QCOMPARE(Scroll()->pageStep(), 120);
        QCOMPARE(View().lower, 300.0);
        QCOMPARE(View().upper, 420.0);
        QCOMPARE(m_wave->Plot()->yAxis->range().upper, 5.0);
        // Undo brings back the 1500 page and the first page, 0..1500, since only 1000 samples
        // exist.
        m_wave->UndoZoom();
        QVERIFY(!m_wave->IsZoomed());
        QCOMPARE(PageField()->text(), QStringLiteral("1500"));
        QCOMPARE(View().lower, 0.0);
        QCOMPARE(View().upper, 1500.0);
        QCOMPARE(Scroll()->pageStep(), 1500);
    }

    void dragDirectionChoosesZoomOrUndo()
    {
        Feed(5000);
        m_wave->FollowNewestPage();
        m_wave->SetChannelVisible(1, true);
        ShowAndLayOut();
        const QRect area = m_wave->Plot()->axisRect()->rect();
        const QPoint a = area.topLeft() + QPoint(100, 40);
        // The drag ends 200 pixels right of and 100 below its start, inside the axis rect; the
        // move in between makes it a drag rather than a click.
        const QPoint b = a + QPoint(200, 100);
        QTest::mousePress(m_wave->Plot(), Qt::LeftButton, {}, a);
        QTest::mouseMove(m_wave->Plot(), a + QPoint(50, 30));
        QTest::mouseRelease(m_wave->Plot(), Qt::LeftButton, {}, b);
        QVERIFY(m_wave->IsZoomed());
        QVERIFY(m_wave->WavePageSize() < 1500);
        // Dragging up and to the left undoes.
        QTest::mousePress(m_wave->Plot(), Qt::LeftButton, {}, b);
        QTest::mouseMove(m_wave->Plot(), b - QPoint(50, 30));
        QTest::mouseRelease(m_wave->Plot(), Qt::LeftButton, {}, a);
        QVERIFY(!m_wave->IsZoomed());
        QCOMPARE(m_wave->WavePageSize(), 1500);
        // After undo the page ends at the largest x, 4999, so it starts at 3499, one below the
        // 3500 that following the index 5000 had set.
        QCOMPARE(View().lower, 3499.0);
    }

    void showAll()
    {
        m_wave->SetChannelVisible(1, true);
        Feed(5000);
        m_wave->FollowNewestPage();
        // Show all spans the recorded x, 1..4999, not up to the index 5000.
        m_wave->ShowAllToggle();
        QVERIFY(m_wave->WaveShowAll());
        QCOMPARE(View().lower, 1.0);
        QCOMPARE(View().upper, 4999.0);
        // A new page of data puts the page view back; the flag stays until pressed again.
        Feed(1);
        // One message raises the index to 5001, so following puts the view at 3501..5001.
        m_wave->FollowNewestPage();
        QCOMPARE(View().lower, 3501.0);
        QCOMPARE(View().upper, 5001.0);
        QVERIFY(m_wave->WaveShowAll());
        // Turning the flag off leaves the view where following put it.
        m_wave->ShowAllToggle();
        QVERIFY(!m_wave->WaveShowAll());
        QCOMPARE(View().lower, 3501.0);
        QCOMPARE(View().upper, 5001.0);
    }

    void verticalAxisFitsTheVisibleData()
    {
        ShowAndLayOut();
        m_wave->SetChannelVisible(1, true);
        Feed(400);
        m_wave->FollowNewestPage();
        m_wave->Redraw();
        const QCPRange y = m_wave->Plot()->yAxis->range();
        // Channel 1 runs from 10 to 59; 10 pixels of margin each side.
        QVERIFY(y.lower < 10 && y.lower > 5);
        QVERIFY(y.upper > 59 && y.upper < 64);
        // Pixels between the data's bottom, 10, and the axis bottom; the sign depends on which way
        // the axis runs, so only the size is compared with 10.
        const double margin = m_wave->Plot()->yAxis->coordToPixel(10) - m_wave->Plot()->yAxis->coordToPixel(y.lower);
        QVERIFY(std::abs(std::abs(margin) - 10) < 1.5);
    }

    void clearWaveform()
    {
        Feed(5000);
        m_wave->FollowNewestPage();
        m_wave->ZoomTo(4000, 4500, 0, 10);
        // Clearing also drops the zoom and returns the index to 0, so the view is the first page
        // at the current page size.
        m_wave->ClearWaveform();
        for (int c = 1; c <= 20; ++c) {
            QVERIFY(m_wave->Series(c).Empty());
        }
        QCOMPARE(m_state->WaveSampleIndex, 0);
        QVERIFY(!m_wave->IsZoomed());
        QCOMPARE(Scroll()->maximum(), 0);
        QCOMPARE(Scroll()->value(), 0);
        QCOMPARE(View().lower, 0.0);
        QCOMPARE(View().upper, double(m_wave->WavePageSize()));
    }

    // Each row sets both switches, flips one through its handler, then names the title channel 1
    // should have. Where the other switch was on, the handler turns it off through its setter, so
    // flyAfter and userAfter are never both true.
    void modeSwitches_data()
    {
        QTest::addColumn<bool>("flyBefore");
        QTest::addColumn<bool>("userBefore");
        QTest::addColumn<QString>("flip");
        QTest::addColumn<bool>("flyAfter");
        QTest::addColumn<bool>("userAfter");
        QTest::addColumn<QString>("title1");
        QTest::addRow("flight on") << false << false << "fly" << true << false << "ACC_X";
        QTest::addRow("flight on while user is on") << false << true << "fly" << true << false << "ACC_X";
        QTest::addRow("flight off") << true << false << "fly" << false << false << "Series1";
        QTest::addRow("user on while flight is on") << true << false << "user" << false << true << "Series1";
    }

    void modeSwitches()
    {
        QFETCH(bool, flyBefore);
        QFETCH(bool, userBefore);
        QFETCH(QString, flip);
        QFETCH(bool, flyAfter);
        QFETCH(bool, userAfter);
        QFETCH(QString, title1);
        m_switches.fly = flyBefore;
        m_switches.user = userBefore;
        // Rebound after the values are set so the window's first reads see the row's starting
        // state.
        m_wave->SetSwitches(m_switches.Make());
        if (flyBefore) {
            for (int c = 1; c <= 20; ++c) {
                QVERIFY(m_wave->ChannelTitle(c) == QStringLiteral("Series%1").arg(c));
            }
        }
        // 100 messages give 99 points on channels 1..3 before the flip.
        Feed(100);
        // What the main window does on a click: the handler first, then the switch.
        if (flip == "fly") {
            m_wave->flywaveshowChanging();
            m_switches.fly = !m_switches.fly;
        } else {
            m_wave->waveshowChanging();
            m_switches.user = !m_switches.user;
        }
        QCOMPARE(m_switches.fly, flyAfter);
        QCOMPARE(m_switches.user, userAfter);
        QCOMPARE(m_wave->ChannelTitle(1), title1);
        // Flight titles run from ACC_X on channel 1 to MOTO4 on channel 20; any other result
        // leaves the Series titles.
        QCOMPARE(m_wave->ChannelTitle(20), title1 == "ACC_X" ? QStringLiteral("MOTO4") : QStringLiteral("Series20"));
        QCOMPARE(m_wave->Series(1).Size(), size_t(99));  // recorded points stay
        QCOMPARE(m_state->WaveSampleIndex, 100);
    }

    void chartRoundTripThroughTheWindow()
    {
        // A shown channel with a set colour, so reading back shows that looks travel in the chart
        // file.
        m_wave->SetChannelVisible(2, true);
        m_wave->SetChannelColour(2, QColor(1, 2, 3));
        m_switches.fly = false;
        // fly is off, so this handler turns flight titles on.
        m_wave->flywaveshowChanging();  // flight titles
        // 2346 messages give points at x 1..2345 on channels 1..3.
        Feed(2346);
        QVERIFY(
            RunChartJob(*m_wave, [&] { return m_wave->SaveChart(m_dir->filePath(QStringLiteral("run1.dat")), true); }));
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("run1.tee"))));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("run1.dat"))));

        // Read it into a fresh window: index from the largest x, the view on the last page.
        LinkState other;
        // A second window over its own LinkState, so the read cannot lean on anything the writer
        // holds.
        TForm_wave reader(other, m_dir->path());
        SetPage(1000);
        reader.findChild<QLineEdit*>(QStringLiteral("iio_wave_pagenum"))->setText(QStringLiteral("1000"));
        reader.Pagenum_change();
        // Given the name with no extension, the reader opens run1.tee, the only file there.
        QVERIFY(RunChartJob(reader, [&] { return reader.ReadChart(m_dir->filePath(QStringLiteral("run1")), true); }));
        // The index becomes the largest x, 2345, and the 1000 page ends there: 2345 - 1000 = 1345
        // for the scroll maximum, value and view start.
        QCOMPARE(other.WaveSampleIndex, 2345);
        auto* scroll = reader.findChild<QScrollBar*>(QStringLiteral("scr_wave_b"));
        QCOMPARE(scroll->maximum(), 1345);
        QCOMPARE(scroll->value(), 1345);
        QCOMPARE(reader.Plot()->xAxis->range().lower, 1345.0);
        QCOMPARE(reader.ChannelTitle(2), QStringLiteral("ACC_Y"));
        QVERIFY(reader.ChannelVisible(2));
        QVERIFY(!reader.ChannelVisible(1));
        QCOMPARE(reader.ChannelColour(2), QColor(1, 2, 3));
        for (int c = 1; c <= 20; ++c) {
            QCOMPARE(reader.Series(c).Size(), m_wave->Series(c).Size());
        }
        // Y takes a position in the series, so Y(500) is the point at x 501 on both sides.
        QCOMPARE(reader.Series(3).Y(500), m_wave->Series(3).Y(500));
    }

    // A null array writes no file at all; the empty row writes a zero-length file; the text row
    // writes settings text; the last writes a 12-byte chart cut short.
    void badChartChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("missing file") << QByteArray();
        QTest::addRow("empty file") << QByteArray("");
        QTest::addRow("text file") << QByteArray("[波形设置]\r\nVisable=1\r\n");
        QTest::addRow("truncated chart") << QByteArray("TSRWAVE\x1a\x01\x00\x14\x00", 12);
    }

    void badChartChangesNothing()
    {
        QFETCH(QByteArray, content);
        const QString path = m_dir->filePath(QStringLiteral("bad.tee"));
        // isNull tells the missing-file row, QByteArray(), from the empty-file row, whose literal
        // gives a non-null empty array.
        if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        m_wave->SetChannelVisible(1, true);
        Feed(3000);
        m_wave->FollowNewestPage();
        // Index 3000 and the 1500 page give a scroll maximum of 1500; value 700 is a view the user
        // chose, which a refused read must leave.
        Scroll()->setValue(700);
        const QCPRange view = View();
        bool boxShown = false;
        // A failed read shows a box once it ends; the poller closes it so the case is not held in
        // the box's modal loop.
        CloseModalWhenShown(this, &boxShown);
        QVERIFY(!RunChartJob(*m_wave, [&] { return m_wave->ReadChart(path); }));
        QVERIFY(boxShown);
        QCOMPARE(m_state->WaveSampleIndex, 3000);
        QCOMPARE(Scroll()->maximum(), 1500);
        QCOMPARE(Scroll()->value(), 700);
        QCOMPARE(View(), view);
        // 3000 messages give 2999 points; none of the bad file's content reaches the series.
        QCOMPARE(m_wave->Series(1).Size(), size_t(2999));
        QVERIFY(m_wave->ChannelVisible(1));
        QCOMPARE(m_wave->ChannelTitle(1), QStringLiteral("Series1"));
    }

    void failedSaveKeepsTheOldFile()
    {
        const QString path = m_dir->filePath(QStringLiteral("keep.tee"));
        Feed(100);
        QVERIFY(RunChartJob(*m_wave, [&] { return m_wave->SaveChart(path, true); }));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // A folder that does not exist makes the save fail once started.
        QVERIFY(!RunChartJob(
            *m_wave, [&] { return m_wave->SaveChart(m_dir->filePath(QStringLiteral("no/such/folder/x.tee")), true); }));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The failed save aimed at another path; keep.tee is still byte for byte what the first
        // save wrote.
        QCOMPARE(f.readAll(), before);
    }

    void faultySaveKeepsTheOldChartAndLogsWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        // The full-disk reason is the system's own text for EFBIG in the local encoding, so the
        // log line must carry the OS message.
        QTest::addRow("full disk") << "full disk" << QString::fromLocal8Bit(std::strerror(EFBIG));
        QTest::addRow("link to a file elsewhere") << "link" << QStringLiteral("符号链接");
    }

    // A small chart saved over an older one on a full disk, or through a planted link: the old file
    // stays byte for byte and the main log says why.
    void faultySaveKeepsTheOldChartAndLogsWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QTemporaryDir elsewhere;
        const QString path = m_dir->filePath(QStringLiteral("keep.tee"));
        // For the link row the real file lives in another folder and path is made a symbolic link
        // to it, so old names the file whose bytes must survive.
        const QString old = fault == "link" ? elsewhere.filePath(QStringLiteral("other.tee")) : path;
        Feed(100);
        QVERIFY(RunChartJob(*m_wave, [&] { return m_wave->SaveChart(old, true); }));
        const QByteArray before = ReadBytes(old);
        // The old chart must be larger than the 256 handed to FullDisk below.
        QVERIFY(before.size() > 256);
        if (fault == "link") {
            QVERIFY(QFile::link(old, path));
        }
        // 50 more messages make the new chart differ from the old one, so an overwrite would show.
        Feed(50);
        m_log.lines.clear();
        {
            // The FullDisk object lives only inside this block and has ended before the files are
            // compared.
            std::optional<telsoren::testing::FullDisk> full;
            if (fault == "full disk") {
                full.emplace(256);
                QVERIFY(full->Ok());
            }
            QVERIFY(!RunChartJob(*m_wave, [&] { return m_wave->SaveChart(path, true); }));
        }
        QCOMPARE(ReadBytes(old), before);
        // Exactly one log line, starting with the save-failure text and holding the reason.
        QCOMPARE(m_log.lines.size(), size_t(1));
        const QString line = QString::fromStdString(m_log.lines[0]);
        QVERIFY2(line.startsWith(QStringLiteral("波形图保存失败：")) && line.contains(reason), qPrintable(line));
    }

    // An hour at 200 frames a second on all 20 channels (a 115 MB file): saved and read back while a timer
    // keeps ticking, recording goes on during the save, and the progress bar moves.
    void hourChartSavedAndReadWhileTheEventLoopTicks()
    {
        // 720000 frames on 20 channels, 14.4 million points; x*c stays below 14.4 million and each
        // y within 0..499.5.
        constexpr int kFrames = 3600 * 200;
        for (int x = 1; x <= kFrames; ++x) {
            for (int c = 1; c <= 20; ++c) {
                m_wave->AppendWavePoint(c, x, float((x * c) % 1000) * 0.5f);
            }
        }
        // The index set just past the last x, as Feed would leave it.
        m_state->WaveSampleIndex = kFrames + 1;
        auto* progress = m_wave->findChild<QProgressBar*>(QStringLiteral("prg_chart"));
        QVERIFY(progress != nullptr);

        // busy counts timer ticks seen while a job ran; midway notes a progress value strictly
        // between 0 and 1000.
        struct Ticks {
            int busy = 0;
            bool midway = false;
        };
        // A 1 ms timer on the window that acts only while a job runs. Ticks coming at all show the
        // GUI thread stayed free during the job.
        auto watch = [](TForm_wave& wave, Ticks& ticks, const std::function<void()>& onTick) {
            auto* timer = new QTimer(&wave);
            QObject::connect(timer, &QTimer::timeout, [&wave, &ticks, onTick] {
                if (wave.ChartBusy()) {
                    ++ticks.busy;
                    const int value = wave.findChild<QProgressBar*>(QStringLiteral("prg_chart"))->value();
                    ticks.midway = ticks.midway || (value > 0 && value < 1000);
                    onTick();
                }
            });
            timer->start(1);
            return timer;
        };

        Ticks saving;
        int recordedDuringSave = 0;
        // Each busy tick records a point on channel 1 at the next index, as live recording would
        // during a save.
        QTimer* saveTimer = watch(*m_wave, saving, [&] {
            const int x = m_state->WaveSampleIndex;
            m_wave->AppendWavePoint(1, x, -1.0f);
            ++m_state->WaveSampleIndex;
            ++recordedDuringSave;
        });
        const QString path = m_dir->filePath(QStringLiteral("hour.tee"));
        bool writtenAtOnce = true;
        QVERIFY(RunChartJob(*m_wave, [&] {
            const bool started = m_wave->SaveChart(path, true);
            // The file appears only when the worker has written all of it.
            writtenAtOnce = QFile::exists(path);
            return started;
        }));
        delete saveTimer;
        QVERIFY(!writtenAtOnce);
        QVERIFY(saving.busy > 0);
        QVERIFY(saving.midway);
        QVERIFY(!progress->isVisible());
        // Every point recorded during the save is kept after it: 720000 plus one per busy tick,
        // the last at index - 1.
        QCOMPARE(m_wave->Series(1).Size(), size_t(kFrames + recordedDuringSave));
        QCOMPARE(m_wave->Series(1).LastX(), m_state->WaveSampleIndex - 1);

        LinkState other;
        TForm_wave reader(other, m_dir->path());
        Ticks reading;
        QTimer* readTimer = watch(reader, reading, [] {});
        QVERIFY(RunChartJob(reader, [&] { return reader.ReadChart(path, true); }));
        delete readTimer;
        QVERIFY(reading.busy > 0);
        QVERIFY(reading.midway);
        // The reader's index is the largest x saved, 720000; the file holds the series as they
        // were when the save began, without the later points.
        QCOMPARE(int(other.WaveSampleIndex), kFrames);
        QCOMPARE(reader.Series(1).Size(), size_t(kFrames));
        for (int c = 1; c <= 20; ++c) {
            QCOMPARE(reader.Series(c).Size(), size_t(kFrames));
            QCOMPARE(reader.Series(c).Y(kFrames / 3), m_wave->Series(c).Y(kFrames / 3));
        }
    }

#ifdef Q_OS_UNIX
    // A pipe chosen as a chart is refused at once: waiting for a writer would hold the read, and with it
    // the window's close and the program's exit.
    void pipeChosenAsAChartIsRefusedAtOnce()
    {
        telsoren::testing::BlockingPipe pipe(m_dir->filePath(QStringLiteral("pipe.tee")));
        QVERIFY(pipe.IsValid());
        Feed(100);
        QSignalSpy finished(m_wave.get(), &TForm_wave::chartFinished);
        // ReadChart starts, but the job must finish as a failure within 10 s, leave no job running
        // and keep the 99 fed points.
        QVERIFY(m_wave->ReadChart(pipe.Path(), true));
        QVERIFY(finished.wait(10000));
        QVERIFY(!finished.first().first().toBool());
        QVERIFY(!m_wave->ChartBusy());
        QCOMPARE(m_wave->Series(1).Size(), size_t(99));
    }
#endif

    // A save reads the series on its own thread, so they stay as they were until it ends: new points and
    // a clear wait, then follow in order.
    void pointsAndClearDuringASaveWaitForItsEnd_data()
    {
        // One row only adds points during the save; the other clears first, then adds.
        QTest::addColumn<bool>("clear");
        QTest::addRow("points only") << false;
        QTest::addRow("clear, then points") << true;
    }

    void pointsAndClearDuringASaveWaitForItsEnd()
    {
        QFETCH(bool, clear);
        Feed(100);
        const QString path = m_dir->filePath(QStringLiteral("held.tee"));
        QSignalSpy finished(m_wave.get(), &TForm_wave::chartFinished);
        // While the save runs, a read of the same file is refused and the save button is disabled.
        QVERIFY(m_wave->SaveChart(path, true));
        QVERIFY(m_wave->ChartBusy());
        QVERIFY(!m_wave->ReadChart(path, true));  // one chart job at a time
        QVERIFY(!m_wave->findChild<QPushButton*>(QStringLiteral("btn_chart_save"))->isEnabled());
        if (clear) {
            m_wave->ClearWaveform();
        }
        Feed(5);
        // The five new points are held back while the save reads the series: still 99.
        QCOMPARE(m_wave->Series(1).Size(), size_t(99));
        QVERIFY(finished.wait(60000));
        QVERIFY(finished.first().first().toBool());
        QVERIFY(!m_wave->ChartBusy());
        QVERIFY(m_wave->findChild<QPushButton*>(QStringLiteral("btn_chart_save"))->isEnabled());
        // A clear leaves index 0, whose point is never handed on.
        QCOMPARE(m_wave->Series(1).Size(), clear ? size_t(4) : size_t(104));
        // Without a clear, points at x 100..104 join the 99 to make 104, ending at x 104.
        QCOMPARE(m_wave->Series(1).LastX(), clear ? 4 : 104);

        LinkState other;
        TForm_wave reader(other, m_dir->path());
        QVERIFY(RunChartJob(reader, [&] { return reader.ReadChart(path, true); }));
        // The file holds the 99 points the series had when the save began.
        QCOMPARE(reader.Series(1).Size(), size_t(99));
    }

    // The sample index goes on from a chart's largest x: a chart a recording could not have made is
    // refused, and one that ends where recording must stop stops it with one log line until a clear.
    void chartAtTheEndOfTheIndex_data()
    {
        QTest::addColumn<int>("largestX");
        QTest::addColumn<bool>("accepted");
        // kWaveLargestX is the largest x a recording can reach; int's largest value lies beyond it
        // and must be refused.
        QTest::addRow("largest x a recording reaches") << int(telsoren::link::kWaveLargestX) << true;
        QTest::addRow("largest int") << std::numeric_limits<int>::max() << false;
    }

    void chartAtTheEndOfTheIndex()
    {
        QFETCH(int, largestX);
        QFETCH(bool, accepted);
        using namespace telsoren::views;
        // Channel 1 gets points at x 1 and largestX, the other channels stay empty, and default
        // looks and channel infos are written through WriteChartFile.
        std::array<WaveSeries, kWaveChannels> series;
        QVERIFY(series[0].Append(1, 1.0f));
        QVERIFY(series[0].Append(largestX, 2.0f));
        std::array<ChartChannelInfo, kWaveChannels> infos;
        std::array<const WaveSeries*, kWaveChannels> pointers{};
        pointers[0] = &series[0];
        QFile file(m_dir->filePath(QStringLiteral("end.tee")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The sink reports failure on a short write, which fails the whole write.
        QVERIFY(WriteChartFile(ChartLooks{}, infos, pointers, [&file](const char* data, size_t size) {
            return file.write(data, qint64(size)) == qint64(size);
        }));
        file.close();

        Feed(50);
        // Feed(50) first gives an index of 50 and 49 points that a refused read must leave.
        QCOMPARE(RunChartJob(*m_wave, [&] { return m_wave->ReadChart(file.fileName(), true); }), accepted);
        if (!accepted) {
            QCOMPARE(int(m_state->WaveSampleIndex), 50);
            QCOMPARE(m_wave->Series(1).Size(), size_t(49));
            return;
        }
        // An accepted chart sets the index to its largest x.
        QCOMPARE(int(m_state->WaveSampleIndex), largestX);
        // Further feeds cannot take the index past kWaveSampleIndexEnd, and stopping logs one
        // line, not one per message.
        for (int tick = 0; tick < 3; ++tick) {
            Feed(3);
            m_wave->FollowNewestPage();
        }
        QCOMPARE(int(m_state->WaveSampleIndex), telsoren::link::kWaveSampleIndexEnd);
        QCOMPARE(m_wave->Series(1).LastX(), largestX);
        QCOMPARE(m_wave->Series(1).Size(), size_t(3));  // the point at the largest x, then nothing
        QCOMPARE(m_log.lines.size(), size_t(1));
        QVERIFY(QString::fromStdString(m_log.lines[0]).contains(QStringLiteral("停止记录")));

        // A clear starts the index again from 0: Feed(10) gives 9 points and no new log line.
        m_wave->ClearWaveform();
        Feed(10);
        m_wave->FollowNewestPage();
        QCOMPARE(m_wave->Series(1).Size(), size_t(9));
        QCOMPARE(m_log.lines.size(), size_t(1));
    }

    void failedSettingsSaveIsLogged()
    {
        // The settings folder does not exist, so the close cannot save WAVESET.INI and logs once.
        m_wave = std::make_unique<TForm_wave>(*m_state, m_dir->filePath(QStringLiteral("gone/deeper")), &m_log);
        m_wave->show();
        m_wave->close();
        QCOMPARE(m_log.lines.size(), size_t(1));
        QVERIFY(QString::fromStdString(m_log.lines[0]).startsWith(QStringLiteral("WAVESET.INI保存失败")));
    }

    // A settings file far larger than any the program writes is refused with one line and left alone.
    void oversizedSettingsFileIsRefusedOnce()
    {
        QFile big(IniPath());
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Twice kMaxFileBytes bytes, since each repeat is two bytes.
        const QByteArray bytes = QByteArray("\r\n").repeated(int(IniFile::kMaxFileBytes));
        QVERIFY(big.write(bytes) == bytes.size());
        big.close();
        m_log.lines.clear();
        Create();
        // The refused file leaves the defaults, such as the 1500 page.
        QCOMPARE(m_wave->WavePageSize(), 1500);
        m_wave->show();
        m_wave->close();
        QCOMPARE(m_log.lines.size(), size_t(1));
        // The line names the size limit, and the close that follows leaves the refused file's
        // bytes as they were.
        QVERIFY(QString::fromStdString(m_log.lines[0]).contains(QStringLiteral("1 MB")));
        QVERIFY(big.open(QIODevice::ReadOnly));
        QCOMPARE(big.readAll(), bytes);
    }

    // Only the last suffix of the file name is replaced, whatever its case, by lower-case .tee; a
    // dot in a folder name is not a suffix, and a.b.c keeps a.b.
    void teeFileName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addRow("no extension") << "/d/run1"
                                      << "/d/run1.tee";
        QTest::addRow("other extension") << "/d/run1.dat"
                                         << "/d/run1.tee";
        QTest::addRow("tee") << "/d/run1.tee"
                             << "/d/run1.tee";
        QTest::addRow("upper-case TEE") << "/d/run1.TEE"
                                        << "/d/run1.tee";
        QTest::addRow("dot in the folder") << "/d.x/run1"
                                           << "/d.x/run1.tee";
        QTest::addRow("two dots") << "/d/a.b.c"
                                  << "/d/a.b.tee";
    }

    void teeFileName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        // Static, so no window is involved.
        QCOMPARE(TForm_wave::TeeFileName(chosen), written);
    }

    void proposedName()
    {
        // A fixed date and time give a name whose date part comes from FileNameDate with the
        // system locale and whose time ends 13.05.22.
        const QString name = TForm_wave::ProposedChartName(QDateTime(QDate(2015, 3, 8), QTime(13, 5, 22)));
        QVERIFY(name.startsWith(QStringLiteral("WAVE(")));
        QVERIFY(name.endsWith(QStringLiteral("-13.05.22).tee")));
        QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char(':')));
        // The date in digits, like the CSV logger's, never a month's name ("8 Mar 2015").
        QCOMPARE(name.section(QLatin1Char('-'), 0, 0),
                 QStringLiteral("WAVE(") + telsoren::views::FileNameDate(QDate(2015, 3, 8), QLocale::system()));
        QVERIFY(!name.contains(QStringLiteral("Mar")));
    }

    // Each entry is written to WAVESET.INI as section|key|value before the window is made. Channel
    // sections count from 0, so 波形设置3 belongs to channel 4; visibleChannel 0 means none is shown.
    void settingsLoad_data()
    {
        QTest::addColumn<QStringList>("entries");  // "section|key|value"
        QTest::addColumn<int>("visibleChannel");
        QTest::addColumn<float>("zoom4");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("legend");
        QTest::addRow("only channel 4 shown") << QStringList{"波形设置3|Visable|1"} << 4 << 1.0f << 1500 << true;
        // Zoom 0 and -2 both load as 1, as the next row shows too.
        QTest::addRow("zoom 0 loads as 1") << QStringList{"波形设置3|Zoom|0"} << 0 << 1.0f << 1500 << true;
        QTest::addRow("zoom -2 loads as 1") << QStringList{"波形设置3|Zoom|-2"} << 0 << 1.0f << 1500 << true;
        QTest::addRow("zoom, page and legend kept")
            << QStringList{"波形设置3|Zoom|2.5", "波形设置|WAVE_PAGENUM|300", "波形设置|图例显示|0"} << 0 << 2.5f << 300
            << false;
        // A page of 0 loads as 1.
        QTest::addRow("page 0 held at 1") << QStringList{"波形设置|WAVE_PAGENUM|0"} << 0 << 1.0f << 1 << true;
    }

    void settingsLoad()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, visibleChannel);
        QFETCH(float, zoom4);
        QFETCH(int, page);
        QFETCH(bool, legend);
        IniFile file(IniPath());
        for (const QString& entry : entries) {
            const QStringList parts = entry.split(QLatin1Char('|'));
            QVERIFY(file.WriteString(parts[0], parts[1], parts[2]));
        }
        QVERIFY(file.Save());
        Create();
        for (int c = 1; c <= 20; ++c) {
            QCOMPARE(m_wave->ChannelVisible(c), c == visibleChannel);
            // Only channel 4 can take a zoom from the file; every other channel keeps 1.
            QCOMPARE(m_wave->WaveZoom(c), c == 4 ? zoom4 : 1.0f);
        }
        // Colours and looks absent from the file take the defaults asserted here.
        QCOMPARE(m_wave->ChannelColour(1), QColor(0, 146, 152));
        QCOMPARE(m_wave->ChannelColour(20), QColor(255, 255, 255));
        QCOMPARE(m_wave->BackgroundColour(), QColor(38, 38, 38));
        QCOMPARE(m_wave->WavePageSize(), page);
        QCOMPARE(PageField()->text(), QString::number(page));
        QCOMPARE(m_wave->LegendVisible(), legend);
        QCOMPARE(m_wave->LineWidth(), 1);
        QVERIFY(!m_wave->DrawAllPoints());
        // The zoom also reaches the shared LinkState, whose WaveZoom array counts channels from 0.
        QCOMPARE(m_state->WaveZoom[3], zoom4);
    }

    void settingsSavedOnClose()
    {
        m_wave->SetChannelVisible(5, true);
        m_wave->SetChannelColour(5, QColor(0x11, 0x22, 0x33));
        // 0.1 kept as a float is saved as the double it widens to, printed to 15 digits:
        // 0.100000001490116.
        m_wave->SetWaveZoom(5, 0.1);
        m_wave->SetBackgroundColour(QColor(1, 2, 3));
        m_wave->show();
        m_wave->ZoomTo(0, 300, 0, 1);  // the close undoes it before saving
        m_wave->close();
        QVERIFY(!m_wave->isVisible());
        IniFile ini(IniPath());
        QCOMPARE(ini.ReadBool(QStringLiteral("波形设置4"), QStringLiteral("Visable"), false), true);
        // Colours are saved with red in the low byte: (0x11, 0x22, 0x33) becomes 0x332211, and the
        // ground (1, 2, 3) 0x030201.
        QCOMPARE(ini.ReadInteger(QStringLiteral("波形设置4"), QStringLiteral("color"), 0), 0x332211);
        QCOMPARE(ini.ReadString(QStringLiteral("波形设置4"), QStringLiteral("Zoom"), {}),
                 QStringLiteral("0.100000001490116"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("波形设置"), QStringLiteral("backwall_color"), 0), 0x030201);
        QCOMPARE(ini.ReadInteger(QStringLiteral("波形设置"), QStringLiteral("WAVE_PAGENUM"), 0), 1500);
        QCOMPARE(ini.ReadInteger(QStringLiteral("波形设置"), QStringLiteral("LINE_WITH"), 0), 1);
        QCOMPARE(ini.ReadBool(QStringLiteral("波形设置"), QStringLiteral("图例显示"), false), true);
        // Every channel's section is written, down to 波形设置19 for channel 20, though only channel 5
        // is shown.
        QVERIFY(ini.HasKey(QStringLiteral("波形设置19"), QStringLiteral("Visable")));

        // And a new window reads the same back.
        Create();
        QVERIFY(m_wave->ChannelVisible(5));
        QCOMPARE(m_wave->ChannelColour(5), QColor(0x11, 0x22, 0x33));
        QCOMPARE(m_wave->WaveZoom(5), 0.1f);
        QCOMPARE(m_wave->BackgroundColour(), QColor(1, 2, 3));
    }

    // F9 opens the settings as a modal dialog: "确定" applies them and ends the modal loop; the dialog's
    // ending hides it rather than closing it away.
    void modalSettingsEndWithOk()
    {
        // Queued before OpenSettings(true), so it runs inside the dialog's modal loop; QTRY_VERIFY
        // spins events until the dialog shows, then OK is clicked.
        TForm_waveset* dialog = m_wave->SettingsDialog();
        QSignalSpy applied(dialog, &TForm_waveset::settingsApplied);
        QSignalSpy finished(dialog, &QDialog::finished);
        QTimer::singleShot(0, dialog, [dialog] {
            QTRY_VERIFY(dialog->isVisible());
            dialog->findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        });
        m_wave->OpenSettings(true);
        // OpenSettings(true) returns only when the modal loop has ended.
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(applied.count(), 1);
        QCOMPARE(finished.count(), 1);
    }

    void dialogDefaultsThenOk()
    {
        // Red and zoom 4 set on the window appear in the dialog when it opens.
        m_wave->SetChannelColour(3, Qt::red);
        m_wave->SetWaveZoom(3, 4);
        m_wave->OpenSettings(false);
        TForm_waveset* dialog = m_wave->SettingsDialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->ButtonColour(3), QColor(Qt::red));
        QCOMPARE(dialog->findChild<QDoubleSpinBox*>(QStringLiteral("iang_wavezoom3"))->value(), 4.0);
        // btn_renew resets only the dialog's fields to their defaults; the window keeps red.
        dialog->findChild<QPushButton*>(QStringLiteral("btn_renew"))->click();
        QCOMPARE(m_wave->ChannelColour(3), QColor(Qt::red));  // nothing applied before OK
        dialog->findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        QVERIFY(!dialog->isVisible());
        // OK applies the defaults: page 1000, all points drawn, line width 1, channel 3 in (241,
        // 175, 0) at zoom 1.
        QCOMPARE(m_wave->WavePageSize(), 1000);
        QVERIFY(m_wave->DrawAllPoints());
        QCOMPARE(m_wave->LineWidth(), 1);
        QCOMPARE(m_wave->ChannelColour(3), QColor(241, 175, 0));
        QCOMPARE(m_wave->WaveZoom(3), 1.0f);
        QVERIFY(!QFile::exists(IniPath()));  // OK does not write the file
        m_wave->close();
        // The close saves what OK applied.
        IniFile ini(IniPath());
        QCOMPARE(ini.ReadInteger(QStringLiteral("波形设置"), QStringLiteral("WAVE_PAGENUM"), 0), 1000);
        QCOMPARE(ini.ReadInteger(QStringLiteral("波形设置"), QStringLiteral("DrawAllPoints"), 0), 1);
    }

    void dialogKeepsWhatChangedWhileItWasOpen()
    {
        // The dialog edits colours, zooms and looks; a channel shown or the legend hidden meanwhile stays.
        m_wave->OpenSettings(false);
        TForm_waveset* dialog = m_wave->SettingsDialog();
        // Changes made on the window while the dialog is open; only channel 6's colour is edited
        // in the dialog.
        m_wave->SetChannelVisible(6, true);
        m_wave->SetLegendVisible(false);
        dialog->SetButtonColour(6, QColor(9, 8, 7));
        dialog->findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        QVERIFY(m_wave->ChannelVisible(6));
        QVERIFY(!m_wave->LegendVisible());
        QCOMPARE(m_wave->ChannelColour(6), QColor(9, 8, 7));
    }

    void dialogLeavesAPageLargerThanItsFieldAlone()
    {
        // The page box takes up to 999999, the dialog's field 100000: OK must not cut a page it did not edit.
        SetPage(500000);
        m_wave->OpenSettings(false);
        TForm_waveset* dialog = m_wave->SettingsDialog();
        // The field's maximum holds the 500000 page at 100000 when the dialog opens; OK keeps
        // 500000 because the field was not edited.
        auto* field = dialog->findChild<QSpinBox*>(QStringLiteral("iint_axes_b_x"));
        QCOMPARE(field->value(), 100000);
        dialog->findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        QCOMPARE(m_wave->WavePageSize(), 500000);
        m_wave->OpenSettings(false);
        // Once the field is edited, its value is applied.
        field->setValue(2000);
        dialog->findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        QCOMPARE(m_wave->WavePageSize(), 2000);
    }

    void dialogLineWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("width");
        QTest::addRow("3") << "3" << true << 3;
        // Spaces around the digits are accepted, giving 2.
        QTest::addRow("typed 2") << " 2 " << true << 2;
        QTest::addRow("not a whole number") << "2.5" << false << 1;
        QTest::addRow("letters") << "abc" << false << 1;
    }

    void dialogLineWidth()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, width);
        m_wave->OpenSettings(false);
        TForm_waveset* dialog = m_wave->SettingsDialog();
        // Zoom -3 and a green channel 7 go in with the width, so a rejected width must keep both
        // from applying.
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("iang_wavezoom1"))->setValue(-3);
        dialog->SetButtonColour(7, Qt::green);
        dialog->findChild<QComboBox*>(QStringLiteral("cbb_linewith"))->setCurrentText(text);
        QString message;
        if (!accepted) {
            // Queued before the click, so it runs inside the message box's modal loop, copies the
            // text and closes it.
            QTimer::singleShot(0, [&message] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    message = box->text();
                    box->close();
                }
            });
        }
        dialog->findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        // A rejected width keeps the dialog open.
        QCOMPARE(dialog->isVisible(), !accepted);
        if (!accepted) {
            QCOMPARE(message, QStringLiteral("“%1”不是有效的整数。").arg(text));
        }
        QCOMPARE(m_wave->LineWidth(), width);
        for (int c = 1; c <= 20; ++c) {
            // Plottable c - 1 is channel c; each pen takes the line width.
            QCOMPARE(m_wave->Plot()->plottable(c - 1)->pen().width(), width);
        }
        // (178, 0, 31) is the colour channel 7 had before the dialog opened.
        QCOMPARE(m_wave->ChannelColour(7), accepted ? QColor(Qt::green) : QColor(178, 0, 31));
        // The -3 typed ends as 1 in both rows.
        QCOMPARE(m_wave->WaveZoom(1), 1.0f);
        if (accepted) {
            m_wave->close();
            IniFile ini(IniPath());
            QCOMPARE(ini.ReadInteger(QStringLiteral("波形设置"), QStringLiteral("LINE_WITH"), 0), width);
        }
    }

    // The dialog keeps its size with everything in it and no empty band at the bottom, and a white
    // swatch still shows on its button.
    void dialogFitsItsSizeAndShowsEverySwatch()
    {
        m_wave->OpenSettings(false);
        TForm_waveset* dialog = m_wave->SettingsDialog();
        // The dialog opens at 362x535, and its layout's minimum must fit inside that.
        QCOMPARE(dialog->size(), QSize(362, 535));
        QVERIFY(dialog->layout()->minimumSize().width() <= 362);
        QVERIFY(dialog->layout()->minimumSize().height() <= 535);
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("btn_ok"));
        // Pixels from the OK button's bottom edge down to the dialog's bottom edge.
        const int below = dialog->height() - ok->mapTo(dialog, QPoint(0, ok->height())).y();
        QVERIFY2(below < 50, qPrintable(QString::number(below)));  // margins and a gap, no band
        // Nor above the first channel row.
        auto* first = dialog->findChild<QPushButton*>(QStringLiteral("tbtnc_1"));
        // Pixels from the dialog's top down to the first channel button.
        const int above = first->mapTo(dialog, QPoint(0, 0)).y();
        QVERIFY2(above < 80, qPrintable(QString::number(above)));
        for (const char* name : {"tbtnc_1", "tbtnc_20", "tbtnc_back"}) {
            auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
            // Each swatch button ends inside its parent, so none is cut at the right edge.
            QVERIFY(button->geometry().right() < button->parentWidget()->width());
        }

        dialog->SetButtonColour(20, Qt::white);
        const QImage swatch =
            dialog->findChild<QPushButton*>(QStringLiteral("tbtnc_20"))->icon().pixmap(14, 14).toImage();
        // The swatch is white in the middle and not at its corners, so a white colour still shows
        // against the button.
        QCOMPARE(QColor(swatch.pixel(swatch.width() / 2, swatch.height() / 2)), QColor(Qt::white));
        QVERIFY(QColor(swatch.pixel(0, 0)) != QColor(Qt::white));
        QVERIFY(QColor(swatch.pixel(swatch.width() - 1, swatch.height() - 1)) != QColor(Qt::white));
        dialog->close();
    }

    void f9OpensTheDialogModally()
    {
        ShowAndLayOut();
        bool sawModal = false;
        // Queued before the key press, so it runs inside the dialog's modal loop, checks that the
        // dialog is the active modal widget and ends it.
        QTimer::singleShot(0, [&] {
            sawModal = QApplication::activeModalWidget() == m_wave->SettingsDialog();
            m_wave->SettingsDialog()->close();
        });
        QTest::keyClick(m_wave->Plot(), Qt::Key_F9);
        QVERIFY(sawModal);
    }

    void legendAndClickGestures()
    {
        m_wave->SetChannelVisible(1, true);
        // Only channel 1 gets points; channel 2 stays hidden and empty.
        Feed(400, 1);
        m_wave->FollowNewestPage();
        ShowAndLayOut();
        QCPLegend* legend = m_wave->Plot()->legend;
        // Legend item 1 is channel 2; items count channels from 0.
        auto* item2 = qobject_cast<telsoren::views::WaveLegendItem*>(legend->item(1));
        QVERIFY(item2 != nullptr);
        QTest::mouseClick(m_wave->Plot(), Qt::LeftButton, {}, item2->rect().center());
        QVERIFY(m_wave->ChannelVisible(2));
        QTest::mouseClick(m_wave->Plot(), Qt::LeftButton, {}, item2->rect().center());
        QVERIFY(!m_wave->ChannelVisible(2));

        // Ctrl + click on the line of channel 1 shows its value labels, again hides them.
        m_wave->Redraw();
        QCPAxis* x = m_wave->Plot()->xAxis;
        QCPAxis* y = m_wave->Plot()->yAxis;
        // Series position 199 is x 200, since the first point is at x 1.
        const QPoint onLine(int(x->coordToPixel(200)), int(y->coordToPixel(m_wave->Series(1).Y(199))));
        QTest::mouseClick(m_wave->Plot(), Qt::LeftButton, Qt::ControlModifier, onLine);
        QVERIFY(m_wave->ChannelMarks(1));
        QTest::mouseClick(m_wave->Plot(), Qt::LeftButton, Qt::ControlModifier, onLine);
        QVERIFY(!m_wave->ChannelMarks(1));
        QTest::mouseClick(m_wave->Plot(), Qt::LeftButton, {}, onLine);  // without Ctrl nothing
        QVERIFY(!m_wave->ChannelMarks(1));

        // A double click in the middle of the plot hides the legend, and a second shows it again.
        QTest::mouseDClick(m_wave->Plot(), Qt::LeftButton, {}, m_wave->Plot()->axisRect()->rect().center());
        QVERIFY(!m_wave->LegendVisible());
        QTest::mouseDClick(m_wave->Plot(), Qt::LeftButton, {}, m_wave->Plot()->axisRect()->rect().center());
        QVERIFY(m_wave->LegendVisible());
    }

    // Two widths and both title sets; one row also runs a save so the progress bar sits in the
    // bottom strip during layout.
    void narrowWindowWrapsLegendAndKeepsScrollBar_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("flightTitles");
        QTest::addColumn<bool>("chartJob");
        QTest::addRow("600, user titles") << 600 << false << false;
        QTest::addRow("600, flight titles, saving") << 600 << true << true;
        QTest::addRow("992, flight titles") << 992 << true << false;
    }

    void narrowWindowWrapsLegendAndKeepsScrollBar()
    {
        QFETCH(int, width);
        QFETCH(bool, flightTitles);
        QFETCH(bool, chartJob);
        if (flightTitles) {
            m_wave->flywaveshowChanging();
        }
        // All 20 channels get 2999 points, so every legend entry has a series.
        Feed(3000, 20);
        m_wave->FollowNewestPage();
        m_wave->resize(width, 400);
        ShowAndLayOut();

        QSignalSpy finished(m_wave.get(), &TForm_wave::chartFinished);
        if (chartJob) {
            // The job ends on a later pass of the event loop, so its progress bar is in the strip until then.
            QVERIFY(m_wave->SaveChart(m_dir->filePath(QStringLiteral("narrow.tee")), true));
            // The save ends on a later pass of the event loop, so the bar is still shown when the
            // layout below is measured.
            QVERIFY(m_wave->findChild<QProgressBar*>(QStringLiteral("prg_chart"))->isVisibleTo(m_wave.get()));
        }
        m_wave->Redraw();

        QCustomPlot* plot = m_wave->Plot();
        QCPLegend* legend = plot->legend;
        QVERIFY(legend->visible());
        // More than one row means the legend wrapped.
        QVERIFY(legend->rowCount() > 1);
        QVector<QRect> entries;
        for (int i = 0; i < legend->itemCount(); ++i) {
            QCPAbstractLegendItem* item = legend->item(i);
            // Empty cells of the last row come back as null and are skipped.
            if (item == nullptr) {
                continue;  // the cells after the last entry
            }
            const QRect r = item->outerRect();
            // Each entry lies inside the plot, gets at least its minimum width and overlaps no
            // earlier entry.
            QVERIFY2(r.left() >= 0 && r.right() < plot->width(), qPrintable(QStringLiteral("entry %1").arg(i + 1)));
            QVERIFY2(r.width() >= item->minimumOuterSizeHint().width(),
                     qPrintable(QStringLiteral("entry %1 clipped").arg(i + 1)));
            QVERIFY(r.bottom() < plot->height());
            for (const QRect& other : entries) {
                QVERIFY(!r.intersects(other));
            }
            entries.push_back(r);
        }
        QCOMPARE(entries.size(), 20);
        // The wrapped legend still leaves over 100 pixels of height for the plot.
        QVERIFY(plot->axisRect()->height() > 100);

        auto* scroll = Scroll();
        QVERIFY(scroll->isVisible());
        QVERIFY(scroll->width() >= 100);
        const QRect bar = scroll->geometry();
        // Each widget shown in the bottom strip keeps clear of the scroll bar and inside the
        // window width; hidden ones are skipped.
        for (const char* name :
             {"iaout_y", "iaout_x", "iio_wave_pagenum", "btn_chart_save", "btn_chart_set", "prg_chart"}) {
            auto* w = m_wave->findChild<QWidget*>(QString::fromLatin1(name));
            if (!w->isVisibleTo(m_wave.get())) {
                continue;
            }
            QVERIFY2(!w->geometry().intersects(bar), name);
            QVERIFY2(w->geometry().left() >= 0 && w->geometry().right() < width, name);
            QVERIFY2(w->width() > 0, name);
        }
        if (chartJob) {
            // The save is waited out so its job does not run on into cleanup.
            QVERIFY(finished.count() == 1 || finished.wait(120000));
        }
    }

    // The 30 page of the third row shows x 1..30, so the line toward 1e7 at x 31 leaves the plot;
    // NaN values break the line, leaving the point at x 12 alone.
    void thinLinesMatchThePainter_data()
    {
        // Points (x, y); the chart shows x 1..40 and fits y to the points in view.
        QTest::addColumn<QVector<QPointF>>("points");
        QTest::addColumn<int>("page");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addRow("gentle slope") << QVector<QPointF>{{1, 0}, {20, 3}, {40, 5}} << 40;
        QTest::addRow("steep zigzag") << QVector<QPointF>{{1, 0}, {2, 100}, {3, -50}, {4, 80}, {40, 0}} << 40;
        QTest::addRow("neighbour far outside") << QVector<QPointF>{{1, 0}, {30, 10}, {31, 1e7}, {60, 5}} << 30;
        QTest::addRow("gap and lone point")
            << QVector<QPointF>{{1, 0}, {10, 5}, {11, nan}, {12, 3}, {13, nan}, {40, 1}} << 40;
    }

    void thinLinesMatchThePainter()
    {
        QFETCH(QVector<QPointF>, points);
        QFETCH(int, page);
        const QColor colour(255, 0, 255);
        m_wave->SetLegendVisible(false);
        m_wave->SetChannelVisible(1, true);
        m_wave->SetChannelColour(1, colour);
        // x is cut to int, since the series takes whole sample positions.
        for (const QPointF& p : points) {
            m_wave->AppendWavePoint(1, int(p.x()), float(p.y()));
        }
        SetPage(page);
        m_wave->resize(500, 300);
        ShowAndLayOut();
        QCustomPlot* plot = m_wave->Plot();
        // On screen the chart sets the pixels of thin lines itself; drawn onto a pixmap it leaves them to
        // QPainter. The two may differ where a line passes between pixels, never by more than a pixel.
        const QImage own = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage painter =
            plot->toPixmap(plot->width(), plot->height()).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect area = plot->axisRect()->rect();
        // A pixel counts only when it is exactly magenta and inside the image.
        auto lit = [&](const QImage& image, int x, int y) {
            return image.rect().contains(x, y) && QColor(image.pixel(x, y)) == colour;
        };
        // True when any of the 3x3 pixels around (x, y) is lit, the one-pixel tolerance between
        // the two drawings.
        auto near = [&](const QImage& image, int x, int y) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (lit(image, x + dx, y + dy)) {
                        return true;
                    }
                }
            }
            return false;
        };
        int count = 0;
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x) {
                const QString at = QStringLiteral("(%1, %2)").arg(x).arg(y);
                if (lit(own, x, y)) {
                    ++count;
                    // Each own lit pixel must lie in the axis rect and near a painter one; painter
                    // pixels count only inside the rect, since QPainter may draw past it.
                    QVERIFY2(area.contains(x, y), qPrintable(QStringLiteral("outside the plot at ") + at));
                    QVERIFY2(near(painter, x, y), qPrintable(QStringLiteral("not drawn by QPainter near ") + at));
                }
                if (lit(painter, x, y) && area.contains(x, y)) {
                    QVERIFY2(near(own, x, y), qPrintable(QStringLiteral("missing near ") + at));
                }
            }
        }
        // Something must have been drawn, or the loop above checks nothing.
        QVERIFY(count > 0);
    }

    void gridDotsMatchThePainter_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("high");
        // Sizes and y ranges give grid lines at uneven pixel positions; -0.02 puts the second
        // point below the first.
        QTest::addRow("small, even") << QSize(500, 300) << 50.0f;
        QTest::addRow("odd sizes") << QSize(733, 417) << 7.3f;
        QTest::addRow("large, negative range") << QSize(990, 541) << -0.02f;
    }

    void gridDotsMatchThePainter()
    {
        QFETCH(QSize, size);
        QFETCH(float, high);
        m_wave->SetLegendVisible(false);
        m_wave->SetChannelVisible(1, true);
        m_wave->AppendWavePoint(1, 1, 0.0f);
        m_wave->AppendWavePoint(1, 2, high);
        m_wave->SetChannelVisible(1, false);  // the fitted range stays; no line over the grid
        m_wave->resize(size);
        ShowAndLayOut();
        QCustomPlot* plot = m_wave->Plot();
        // On screen the chart sets the grid's dots itself; drawn onto a pixmap it leaves them to QPainter.
        const QImage own = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage painter =
            plot->toPixmap(plot->width(), plot->height()).toImage().convertToFormat(QImage::Format_RGB32);
        const QColor grid = plot->xAxis->grid()->pen().color();
        const QRect area = plot->axisRect()->rect().adjusted(1, 1, -1, -1);  // inside the axis lines
        int dots = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const bool mine = QColor(own.pixel(x, y)) == grid;
                dots += mine ? 1 : 0;
                // The grid must match exactly, with no one-pixel tolerance as for lines.
                QVERIFY2(mine == (QColor(painter.pixel(x, y)) == grid),
                         qPrintable(QStringLiteral("grid differs at (%1, %2)").arg(x).arg(y)));
            }
        }
        // More than 100 grid dots, so an empty grid cannot pass.
        QVERIFY(dots > 100);
    }

    void liveDrawsOnlyForNewPoints_data()
    {
        QTest::addColumn<int>("messages");
        // 500 messages leave the view on the first page; 3000 make it follow the newest.
        QTest::addRow("first page not full") << 500;
        QTest::addRow("following the newest page") << 3000;
    }

    void liveDrawsOnlyForNewPoints()
    {
        QFETCH(int, messages);
        ShowAndLayOut();
        QSignalSpy replots(m_wave->Plot(), &QCustomPlot::afterReplot);
        Feed(messages);
        m_wave->FollowNewestPage();
        // The follow after feeding draws once within 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!replots.isEmpty(), 10000);
        // Past the shortest spacing of two draws, so a draw asked for now would come on the next pass.
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY(clock.elapsed() > 2 * telsoren::views::RedrawPacer::kFrameMs);
        replots.clear();
        // Following with no new data asks for no draw.
        for (int tick = 0; tick < 3; ++tick) {
            m_wave->FollowNewestPage();
            QCoreApplication::processEvents();
        }
        QCOMPARE(replots.count(), 0);

        Feed(1);
        m_wave->FollowNewestPage();
        QTRY_COMPARE_WITH_TIMEOUT(replots.count(), 1, 10000);
        // One message draws once; the view ends at the index, but not below the 1500 of the first
        // page: 1500 after 501 messages, 3001 after 3001.
        QCOMPARE(View().upper, std::max(1500.0, double(m_state->WaveSampleIndex)));
    }

    void pointerReadouts()
    {
        ShowAndLayOut();
        const QPoint at = m_wave->Plot()->axisRect()->rect().center();
        // A move with no button sets the readouts to the plot coordinates under the pointer.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), m_wave->Plot()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_wave->Plot(), &move);
        auto* rx = m_wave->findChild<QWidget*>(QStringLiteral("iaout_x"));
        auto* ry = m_wave->findChild<QWidget*>(QStringLiteral("iaout_y"));
        QCOMPARE(rx->property("value").toDouble(), m_wave->Plot()->xAxis->pixelToCoord(at.x()));
        QCOMPARE(ry->property("value").toDouble(), m_wave->Plot()->yAxis->pixelToCoord(at.y()));
        QVERIFY(rx->property("value").toDouble() != 0);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_wave->Plot(), &leave);
        // Leaving the plot sets both readouts to 0.
        QCOMPARE(rx->property("value").toDouble(), 0.0);
        QCOMPARE(ry->property("value").toDouble(), 0.0);
    }

    void liveDrawShowsWhatAFullDrawShows_data()
    {
        // What changes besides the view moving on with new points; only a moving view leaves the legend be.
        QTest::addColumn<int>("change");
        // Rows 0 and 6 take the default branch with no change beyond the view; partial adds the
        // check that neither drawn regions nor painted areas touch the legend.
        QTest::addColumn<bool>("partial");
        QTest::addRow("only the view moves") << 0 << true;
        QTest::addRow("vertical range, wider labels") << 1 << false;
        QTest::addRow("vertical range, same layout") << 6 << false;
        QTest::addRow("channel hidden") << 2 << false;
        QTest::addRow("channel colour") << 3 << false;
        QTest::addRow("chart ground") << 4 << false;
        QTest::addRow("legend hidden") << 5 << false;
    }

    void liveDrawShowsWhatAFullDrawShows()
    {
        QFETCH(int, change);
        QFETCH(bool, partial);
        // The window's plot is a WaveChart, which records the region each draw changed.
        auto* chart = static_cast<telsoren::views::WaveChart*>(m_wave->Plot());
        m_wave->resize(700, 420);
        ShowAndLayOut();
        Feed(3000);
        m_wave->FollowNewestPage();
        // Waits until the view follows the index on screen.
        QTRY_COMPARE_WITH_TIMEOUT(View().upper, double(m_state->WaveSampleIndex), 10000);

        // Collects the regions of every paint event the chart gets; it never stops an event.
        struct PaintSpy : QObject {
            QRegion painted;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint) {
                    painted += static_cast<QPaintEvent*>(event)->region();
                }
                return false;
            }
        } spy;
        chart->installEventFilter(&spy);
        // A full draw first, whose paint is then forgotten, so spy holds only what comes after.
        m_wave->Redraw();
        QTRY_VERIFY_WITH_TIMEOUT(!spy.painted.isEmpty(), 10000);
        spy.painted = QRegion();
        // The legend's place before the change, checked against what later draws touched.
        const QRect legend = chart->legend->outerRect();
        std::vector<QRegion> drawn;
        // Records each replot's drawn region; spy is the context, so the connection ends with it.
        connect(chart, &QCustomPlot::afterReplot, &spy, [&] { drawn.push_back(chart->LastDrawnRegion()); });

        Feed(100);
        switch (change) {
            case 1:
                // A point at 5000 widens the vertical range and with it the axis labels; the index
                // moves on past it.
                m_wave->AppendWavePoint(1, m_state->WaveSampleIndex++, 5000.0f);
                break;
            case 2:
                m_wave->SetChannelVisible(2, false);
                break;
            case 3:
                m_wave->SetChannelColour(1, QColor(255, 255, 0));
                break;
            case 4:
                m_wave->SetBackgroundColour(QColor(0, 0, 96));
                break;
            case 5:
                m_wave->SetLegendVisible(false);
                break;
            default:
                break;
        }
        m_wave->FollowNewestPage();
        QTRY_COMPARE_WITH_TIMEOUT(View().upper, double(m_state->WaveSampleIndex), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!drawn.empty() && !spy.painted.isEmpty(), 10000);
        if (partial) {
            QVERIFY(std::all_of(drawn.begin(), drawn.end(), [&](const QRegion& r) { return !r.intersects(legend); }));
            QVERIFY2(!spy.painted.intersects(legend), "the unchanged legend was copied to the screen again");
        }
        const QImage live = chart->grab().toImage();

        // A change of ground always makes the next draw a full one.
        const QColor ground = m_wave->BackgroundColour();
        // The ground goes to another colour and back, so the last draw is full yet shows the same
        // ground as the live one.
        m_wave->SetBackgroundColour(QColor(1, 2, 3));
        m_wave->Redraw();
        m_wave->SetBackgroundColour(ground);
        m_wave->Redraw();
        // A full draw covers the whole viewport.
        QCOMPARE(chart->LastDrawnRegion(), QRegion(chart->viewport()));
        const QImage full = chart->grab().toImage();
        QCOMPARE(live.size(), full.size());
        int differing = 0;
        QRect where;
        for (int y = 0; y < full.height(); ++y) {
            for (int x = 0; x < full.width(); ++x) {
                if (live.pixel(x, y) != full.pixel(x, y)) {
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
            }
        }
        // On failure the message gives the count and the bounding box of the differing pixels
        // beside the plot rect.
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ in %2,%3 %4x%5, plot %6,%7 %8x%9")
                                                .arg(differing)
                                                .arg(where.x())
                                                .arg(where.y())
                                                .arg(where.width())
                                                .arg(where.height())
                                                .arg(chart->axisRect()->rect().x())
                                                .arg(chart->axisRect()->rect().y())
                                                .arg(chart->axisRect()->rect().width())
                                                .arg(chart->axisRect()->rect().height())));
    }

    void chartReachesTheScreenWithoutThePool()
    {
#ifndef Q_OS_LINUX
        QSKIP("counts threads through /proc");
#endif
        // A plot far taller than the ~96 rows from which Qt's raster engine would split a copy over its pool.
        auto* chart = static_cast<telsoren::views::WaveChart*>(m_wave->Plot());
        m_wave->resize(990, 540);
        ShowAndLayOut();
        // Tall enough that a copy of the plot would be split over the pool if it used it.
        QVERIFY(chart->PlotRect()->height() > 300);
        for (int c = 1; c <= 3; ++c) {
            m_wave->SetChannelVisible(c, true);
        }
        Feed(3000);
        m_wave->FollowNewestPage();
        m_wave->Redraw();
        // repaint paints at once rather than queueing, so any pool work starts before the counts
        // are taken.
        chart->repaint();
        QCoreApplication::processEvents();

        // Earlier tests leave work and idle threads in the pools, and an idle thread wakes once to end: a
        // chart that used the pool would wake it in every round of frames, so one quiet round of three is
        // asked for.
        QThreadPool::globalInstance()->waitForDone();
        // Up to three rounds of ten live frames and a full repaint; the first round in which no
        // pool thread woke ends the loop.
        int woken = 0;
        for (int round = 0; round < 3; ++round) {
            const auto before = PoolSwitches();
            for (int frame = 0; frame < 10; ++frame) {
                Feed(20);
                m_wave->FollowNewestPage();
                m_wave->Redraw();  // a live draw: the plot and the x axis strip
                // Only the region the last draw changed is painted.
                chart->repaint(chart->LastDrawnRegion());
            }
            chart->repaint();  // the whole chart
            woken = PoolThreadsWoken(before);
            if (woken == 0) {
                break;
            }
        }
        QCOMPARE(woken, 0);

        // The copy in bands gives what the stock paint gives, which it takes over a background brush.
        const QImage banded = chart->grab().toImage();
        chart->setBackground(QBrush(Qt::red));
        const QImage stock = chart->grab().toImage();
        // NoBrush puts the chart back to its own banded copy after the stock image is grabbed.
        chart->setBackground(Qt::NoBrush);
        QCOMPARE(banded.size(), stock.size());
        QVERIFY(banded == stock);
    }

    void fullScreenLeftWithEscape()
    {
        ShowAndLayOut();
        // The plot moves to a window of its own.
        m_wave->findChild<QPushButton*>(QStringLiteral("btn_chart_fullscreen"))->click();
        QVERIFY(m_wave->IsFullScreenChart());
        QVERIFY(m_wave->Plot()->window() != m_wave.get());
        QTest::keyClick(m_wave->Plot(), Qt::Key_Escape);
        QVERIFY(!m_wave->IsFullScreenChart());
        QCOMPARE(m_wave->Plot()->window(), m_wave.get());
        // Escape brings the plot back into the window at the window's full width.
        QCOMPARE(m_wave->Plot()->width(), m_wave->width());
    }
};

// QTEST_MAIN makes the QApplication the widgets need and runs every private slot of the class.
QTEST_MAIN(tst_TForm_wave)
#include "tst_waveform_window.moc"

#include <qcustomplot.h>

#include <QBackingStore>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <limits>

#include "../../find_control.h"
#include "views/tick_rate.h"
#include "views/xy/xy_chart.h"
#include "views/xy/xy_window.h"

using namespace telsoren;
using views::TForm_wave2;
using views::XyAxisRange;
using views::XyPair;

class tst_TFormWave2 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultsAndChoices_data();
    void defaultsAndChoices();
    void axesWidenFromTheInvertedRange_data();
    void axesWidenFromTheInvertedRange();
    void trailHoldsLimitPlusOne();
    void loweringLimitRestartsTrail();
    void countFieldsTakeZeroAsOne_data();
    void countFieldsTakeZeroAsOne();
    void chooserChangeResetsOnlyItsAxis();
    void unknownChooserTextSkipsTicks();
    void nonFinitePairsSkipped_data();
    void nonFinitePairsSkipped();
    void showingAgainResetsLimitAndAxes();
    void rateInterval_data();
    void rateInterval();
    void pauseByF1AndButton();
    void repaintsAtPaintPaceNotTickPace();
    void chartTakesHeightLessSettings();
    void repeatedPairsEqualSingleAdds_data();
    void repeatedPairsEqualSingleAdds();
    void trailMatchesTheRateRule_data();
    void trailMatchesTheRateRule();
    void noFastTimerAndNoRepaintWhenSettled();
    void replotsOnlyTheDataWhileTheRangesHold();
    void dataReplotShowsWhatAFullReplotShows_data();
    void dataReplotShowsWhatAFullReplotShows();
    void drawnTrailDropsOnlyRepeats_data();
    void drawnTrailDropsOnlyRepeats();
    void repeatsAddNothingToTheDrawnLine();
    void screenShowsWhatAFullReplotShows_data();
    void screenShowsWhatAFullReplotShows();
    void passRepaintsEveryOtherPassAndTimerOnlyTheRest();

private:
    template <typename T>
    T* Control(const char* name)
    {
        return telsoren::testing::FindControl<T>(*m_window, QLatin1String(name));
    }
    // Types text into a count field and presses Enter.
    void Enter(const char* field, const QString& text);
    void Ticks(int count);
    // Takes the pair (x, y) by hand: x as ACC-X, y as Angle-ROL.
    void Take(double x, double y);
    views::XyChart* Chart() { return Control<views::XyChart>("Chart1"); }

    // The window's clock stands still unless a test moves it or gives the window a real one.
    void RealClock();

    link::TelemetryState m_telemetry;
    int64_t m_now = 0;
    std::unique_ptr<TForm_wave2> m_window;
};

void tst_TFormWave2::init()
{
    m_telemetry = {};
    m_now = 0;
    m_window = std::make_unique<TForm_wave2>(m_telemetry);
    m_window->SetClock([this] { return m_now; });
    m_window->show();
    // Ticks are driven by hand here; the window's own timer would add pairs of its own.
    m_window->TogglePause();
    QVERIFY(!m_window->PlotRunning());
}

void tst_TFormWave2::cleanup() { m_window.reset(); }

void tst_TFormWave2::RealClock()
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_window->SetClock([clock] { return static_cast<int64_t>(clock->elapsed()); });
}

void tst_TFormWave2::Enter(const char* field, const QString& text)
{
    auto* edit = Control<QLineEdit>(field);
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void tst_TFormWave2::Ticks(int count)
{
    for (int k = 0; k < count; ++k) {
        m_window->XyPlotTick();
    }
}

void tst_TFormWave2::Take(double x, double y)
{
    m_telemetry.ACC_X = static_cast<int32_t>(x);
    m_telemetry.ANGLE_X = static_cast<float>(y);
    m_window->XyPlotTick();
}

void tst_TFormWave2::defaultsAndChoices_data()
{
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<double>("expectedX");
    QTest::addColumn<double>("expectedY");
    QTest::addRow("defaults: ACC-X against Angle-ROL") << ""
                                                       << "" << 11.0 << 1.5;
    QTest::addRow("User_Data1 and User_Data3: elements 0 and 2") << "User_Data1"
                                                                 << "User_Data3" << 0.25 << -3.0;
    QTest::addRow("MAG-Z and Angle-YAW") << "MAG-Z"
                                         << "Angle-YAW" << -99.0 << 270.0;
    QTest::addRow("GYR-Y and ACC-Z") << "GYR-Y"
                                     << "ACC-Z" << 7.0 << 4096.0;
}

void tst_TFormWave2::defaultsAndChoices()
{
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(double, expectedX);
    QFETCH(double, expectedY);
    QCOMPARE(Control<QComboBox>("cbb_datax")->currentText(), QStringLiteral("ACC-X"));
    QCOMPARE(Control<QComboBox>("cbb_datay")->currentText(), QStringLiteral("Angle-ROL"));
    QCOMPARE(Control<QComboBox>("cbb_datax")->count(), views::kXyChoiceCount);
    m_telemetry.ACC_X = 11;
    m_telemetry.ANGLE_X = 1.5f;
    m_telemetry.USER_DATA[0] = 0.25f;
    m_telemetry.USER_DATA[1] = 99;
    m_telemetry.USER_DATA[2] = -3;
    m_telemetry.MAG_Z = -99;
    m_telemetry.ANGLE_Z = 270;
    m_telemetry.GYRO_Y = 7;
    m_telemetry.ACC_Z = 4096;
    if (!x.isEmpty()) {
        Control<QComboBox>("cbb_datax")->setCurrentText(x);
        Control<QComboBox>("cbb_datay")->setCurrentText(y);
    }
    Ticks(1);
    QCOMPARE(m_window->Trail().Current(), (XyPair{expectedX, expectedY}));
}

void tst_TFormWave2::axesWidenFromTheInvertedRange_data()
{
    QTest::addColumn<QList<int>>("xs");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addRow("first 0 gives 0 to 0") << QList<int>{0} << 0.0 << 0.0;
    QTest::addRow("first 5 gives 1 to 5") << QList<int>{5} << 1.0 << 5.0;
    QTest::addRow("first -5 gives -5 to -1") << QList<int>{-5} << -5.0 << -1.0;
    QTest::addRow("only widens") << QList<int>{3, -2, 1, 0} << -2.0 << 3.0;
}

void tst_TFormWave2::axesWidenFromTheInvertedRange()
{
    QFETCH(QList<int>, xs);
    QFETCH(double, min);
    QFETCH(double, max);
    for (int x : xs) {
        m_telemetry.ACC_X = x;
        Ticks(1);
    }
    QCOMPARE(m_window->Trail().XRange(), (XyAxisRange{min, max}));
}

void tst_TFormWave2::trailHoldsLimitPlusOne()
{
    for (int k = 1; k <= 600; ++k) {
        m_telemetry.ACC_X = k;
        m_telemetry.ANGLE_X = static_cast<float>(-k);
        Ticks(1);
    }
    const auto& trail = m_window->Trail().Trail();
    QCOMPARE(trail.size(), size_t(501));
    QCOMPARE(trail.front(), (XyPair{100, -100}));
    QCOMPARE(trail.back(), (XyPair{600, -600}));
    // A value that stays put still adds a pair per tick.
    Ticks(700);
    QCOMPARE(trail.size(), size_t(501));
    QCOMPARE(trail.front(), (XyPair{600, -600}));
}

void tst_TFormWave2::loweringLimitRestartsTrail()
{
    Ticks(600);
    Enter("num_pointnum", QStringLiteral("10"));
    QCOMPARE(m_window->XyPointLimit(), 10);
    QCOMPARE(m_window->Trail().Trail().size(), size_t(501));  // only the next pair changes the trail
    Ticks(1);
    QCOMPARE(m_window->Trail().Trail().size(), size_t(1));
    Ticks(30);
    QCOMPARE(m_window->Trail().Trail().size(), size_t(11));
}

void tst_TFormWave2::countFieldsTakeZeroAsOne_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("limit");
    QTest::addRow("0") << "0"
                       << "1" << 1;
    QTest::addRow("emptied") << ""
                             << "1" << 1;
    QTest::addRow("50") << "50"
                        << "50" << 50;
    QTest::addRow("above the range") << "5000"
                                     << "1000" << 1000;
}

void tst_TFormWave2::countFieldsTakeZeroAsOne()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, limit);
    Enter("num_pointnum", typed);
    QCOMPARE(Control<QLineEdit>("num_pointnum")->text(), shown);
    QCOMPARE(m_window->XyPointLimit(), limit);
}

void tst_TFormWave2::chooserChangeResetsOnlyItsAxis()
{
    m_telemetry.ACC_X = 40;
    m_telemetry.ANGLE_X = -20;
    Ticks(3);
    Control<QComboBox>("cbb_datax")->setCurrentText(QStringLiteral("ACC-Y"));
    QCOMPARE(m_window->Trail().XRange(), XyAxisRange{});
    QCOMPARE(m_window->Trail().YRange(), (XyAxisRange{-20, -1}));
    QCOMPARE(m_window->Trail().Trail().size(), size_t(3));  // old pairs age out, they are not cleared
    Control<QComboBox>("cbb_datay")->setCurrentText(QStringLiteral("Angle-PIT"));
    QCOMPARE(m_window->Trail().YRange(), XyAxisRange{});
    QCOMPARE(m_window->Trail().Trail().size(), size_t(3));
}

void tst_TFormWave2::unknownChooserTextSkipsTicks()
{
    Control<QComboBox>("cbb_datay")->setEditText(QStringLiteral("Angle"));
    Ticks(5);
    QVERIFY(m_window->Trail().Trail().empty());
    QVERIFY(!m_window->Trail().Current().has_value());
    Control<QComboBox>("cbb_datay")->setEditText(QStringLiteral("Angle-YAW"));
    Ticks(5);
    QCOMPARE(m_window->Trail().Trail().size(), size_t(5));
}

void tst_TFormWave2::nonFinitePairsSkipped_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::addRow("NaN x") << nan << 1.0f;
    QTest::addRow("NaN y") << 1.0f << nan;
    QTest::addRow("infinite x") << inf << 1.0f;
    QTest::addRow("minus infinite y") << 1.0f << -inf;
}

void tst_TFormWave2::nonFinitePairsSkipped()
{
    QFETCH(float, x);
    QFETCH(float, y);
    Control<QComboBox>("cbb_datax")->setCurrentText(QStringLiteral("User_Data1"));
    Control<QComboBox>("cbb_datay")->setCurrentText(QStringLiteral("User_Data2"));
    m_telemetry.USER_DATA[0] = 2;
    m_telemetry.USER_DATA[1] = 3;
    Ticks(1);
    m_telemetry.USER_DATA[0] = x;
    m_telemetry.USER_DATA[1] = y;
    Ticks(3);
    QCOMPARE(m_window->Trail().Trail().size(), size_t(1));
    QCOMPARE(m_window->Trail().Current(), (XyPair{2, 3}));
    QCOMPARE(m_window->Trail().XRange(), (XyAxisRange{1, 2}));
    QCOMPARE(m_window->Trail().YRange(), (XyAxisRange{1, 3}));
    QTRY_VERIFY(m_window->Repaints() > 0);
    auto* chart = Control<QCustomPlot>("Chart1");
    QVERIFY(std::isfinite(chart->xAxis->range().lower) && std::isfinite(chart->xAxis->range().upper));
    QVERIFY(std::isfinite(chart->yAxis->range().lower) && std::isfinite(chart->yAxis->range().upper));
}

void tst_TFormWave2::showingAgainResetsLimitAndAxes()
{
    Enter("num_pointnum", QStringLiteral("50"));
    QCOMPARE(m_window->XyPointLimit(), 50);
    m_telemetry.ACC_X = 9;
    Ticks(60);
    m_window->close();
    QVERIFY(!m_window->PlotRunning());
    m_window->show();
    QVERIFY(m_window->PlotRunning());
    m_window->TogglePause();
    QCOMPARE(m_window->XyPointLimit(), 500);
    QCOMPARE(Control<QLineEdit>("num_pointnum")->text(), QStringLiteral("500"));
    QCOMPARE(m_window->Trail().XRange(), XyAxisRange{});
    QCOMPARE(m_window->Trail().Trail().size(), size_t(51));  // the trail stays from the last showing
}

void tst_TFormWave2::rateInterval_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("shown");
    QTest::addRow("500") << "500" << 1 << "500";
    QTest::addRow("100") << "100" << 9 << "100";
    QTest::addRow("10") << "10" << 99 << "10";
    QTest::addRow("1") << "1" << 999 << "1";
    QTest::addRow("0 becomes 1") << "0" << 999 << "1";
    QTest::addRow("emptied becomes 1") << "" << 999 << "1";
}

void tst_TFormWave2::rateInterval()
{
    QFETCH(QString, rate);
    QFETCH(int, interval);
    QFETCH(QString, shown);
    // On Enter, without changing whether the plot runs...
    Enter("num_redrawtime", rate);
    QCOMPARE(m_window->PlotIntervalMs(), interval);
    QCOMPARE(Control<QLineEdit>("num_redrawtime")->text(), shown);
    QVERIFY(!m_window->PlotRunning());
    // ...and on showing.
    Enter("num_redrawtime", QStringLiteral("250"));
    QCOMPARE(m_window->PlotIntervalMs(), 3);
    m_window->hide();
    Control<QLineEdit>("num_redrawtime")->setText(rate);
    m_window->show();
    QCOMPARE(m_window->PlotIntervalMs(), interval);
    QCOMPARE(Control<QLineEdit>("num_redrawtime")->text(), shown);
}

void tst_TFormWave2::pauseByF1AndButton()
{
    RealClock();
    QVERIFY(!m_window->PlotRunning());
    QTest::keyClick(Control<QComboBox>("cbb_datax"), Qt::Key_F1);
    QVERIFY(m_window->PlotRunning());
    QTest::keyClick(Control<QLineEdit>("num_pointnum"), Qt::Key_F1);
    QVERIFY(!m_window->PlotRunning());
    QTest::mouseClick(Control<QPushButton>("btn_begin"), Qt::LeftButton);
    QVERIFY(m_window->PlotRunning());
    // The running plot takes pairs by itself.
    QTRY_VERIFY(m_window->Trail().Trail().size() >= 3);
    QTest::mouseClick(Control<QPushButton>("btn_begin"), Qt::LeftButton);
    QVERIFY(!m_window->PlotRunning());
}

void tst_TFormWave2::repaintsAtPaintPaceNotTickPace()
{
    RealClock();
    Enter("num_pointnum", QStringLiteral("1000"));
    const int before = m_window->Repaints();
    QElapsedTimer clock;
    clock.start();
    m_window->TogglePause();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Trail().Trail().size() >= 200, 10000);
    m_window->TogglePause();
    const qint64 elapsed = clock.elapsed();
    const int repaints = m_window->Repaints() - before;
    QVERIFY2(repaints >= 1, "the chart was never repainted");
    QVERIFY2(repaints <= elapsed / TForm_wave2::kPaintIntervalMs + 2,
             qPrintable(QStringLiteral("%1 repaints in %2 ms").arg(repaints).arg(elapsed)));
    // The last pairs reach the chart even though no tick follows them.
    QTRY_COMPARE(Control<QCustomPlot>("Chart1")->findChild<QCPCurve*>(QStringLiteral("Series2"))->dataCount(),
                 static_cast<int>(views::XyDrawnTrail(m_window->Trail().Trail()).size()));
}

void tst_TFormWave2::chartTakesHeightLessSettings()
{
    m_window->resize(1000, 700);
    QTRY_COMPARE(Control<QCustomPlot>("Chart1")->height(), m_window->height() - TForm_wave2::kSettingsHeight);
    QCOMPARE(Control<QCustomPlot>("Chart1")->width(), m_window->width());
    QCOMPARE(Control<QGroupBox>("grp_set")->height(), TForm_wave2::kSettingsHeight);
}

void tst_TFormWave2::repeatedPairsEqualSingleAdds_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("count");
    QTest::addRow("none") << 5 << 10 << 0;
    QTest::addRow("one") << 5 << 10 << 1;
    QTest::addRow("fills up to the limit") << 5 << 10 << 6;
    QTest::addRow("just over the limit") << 5 << 10 << 12;
    QTest::addRow("far over the limit") << 5 << 10 << 100000;
    QTest::addRow("limit lowered under the trail") << 40 << 10 << 3;
    QTest::addRow("limit lowered, many") << 40 << 10 << 500;
}

// Many copies of one pair in one call leave the trail exactly as as many single samples would.
void tst_TFormWave2::repeatedPairsEqualSingleAdds()
{
    QFETCH(int, before);
    QFETCH(int, limit);
    QFETCH(int, count);
    views::XyTrail one;
    views::XyTrail many;
    one.SetLimit(50);
    many.SetLimit(50);
    for (int k = 0; k < before; ++k) {
        one.Add(k, -k);
        many.Add(k, -k);
    }
    one.SetLimit(limit);
    many.SetLimit(limit);
    for (int k = 0; k < count; ++k) {
        one.Add(7, 8);
    }
    const bool changed = many.AddRepeated(7, 8, count);
    QCOMPARE(many.Trail(), one.Trail());
    QCOMPARE(many.Current(), one.Current());
    QCOMPARE(many.XRange(), one.XRange());
    QCOMPARE(many.YRange(), one.YRange());
    QCOMPARE(changed, count > 0);
    // Once the trail holds nothing but the pair, more of it changes nothing.
    QCOMPARE(many.Settled(), count > limit + 1);
    if (many.Settled()) {
        QVERIFY(!many.AddRepeated(7, 8, 3));
        QVERIFY(many.AddRepeated(7, 9, 1));
    }
}

void tst_TFormWave2::trailMatchesTheRateRule_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("limit");
    QTest::addRow("500 a second, default length") << 500 << 500;
    QTest::addRow("500 a second, short trail") << 500 << 40;
    QTest::addRow("250 a second") << 250 << 100;
    QTest::addRow("100 a second") << 100 << 500;
    QTest::addRow("33 a second") << 33 << 20;
    QTest::addRow("10 a second") << 10 << 15;
    QTest::addRow("1 a second") << 1 << 500;
}

// The trail built from receive passes and repaints equals the trail of a timer that took a pair at every
// tick of the rate: the values change only in a pass, so a tick between passes saw the last pass's values.
void tst_TFormWave2::trailMatchesTheRateRule()
{
    QFETCH(int, rate);
    QFETCH(int, limit);
    constexpr int kPassMs = 20;
    constexpr int kRunMs = 4000;
    const int interval = views::RateIntervalMs(rate);

    // Values of the pass at time p: plateaus of three passes, so that repeated pairs occur too.
    auto valuesAt = [](int pass) { return XyPair{double(pass / 3), -0.5 * (pass / 3) + (pass % 7 == 0 ? 100 : 0)}; };

    int64_t now = 0;
    m_window.reset();
    m_telemetry = {};
    TForm_wave2 window(m_telemetry);
    window.SetClock([&now] { return now; });
    window.show();
    auto* rateField = telsoren::testing::FindControl<QLineEdit>(window, QStringLiteral("num_redrawtime"));
    auto* limitField = telsoren::testing::FindControl<QLineEdit>(window, QStringLiteral("num_pointnum"));
    rateField->setText(QString::number(rate));
    QTest::keyClick(rateField, Qt::Key_Return);
    limitField->setText(QString::number(limit));
    QTest::keyClick(limitField, Qt::Key_Return);
    QCOMPARE(window.PlotIntervalMs(), interval);
    QVERIFY(window.PlotRunning());

    // What a timer ticking every interval from time 0 would have taken (a tick at the very instant of a
    // pass comes just before it).
    views::XyTrail expected;
    expected.SetLimit(limit);
    int pass = -1;
    for (int t = interval; t <= kRunMs; t += interval) {
        const int lastPass = (t - 1 - 7) >= 0 ? (t - 1 - 7) / kPassMs : -1;
        const XyPair v = lastPass >= 0 ? valuesAt(lastPass) : XyPair{0, 0};
        expected.Add(v.x, v.y);
    }

    for (now = 0; now <= kRunMs; ++now) {
        if (now >= 7 && (now - 7) % kPassMs == 0) {
            ++pass;
            const XyPair v = valuesAt(pass);
            m_telemetry.ACC_X = static_cast<int32_t>(v.x);
            m_telemetry.ANGLE_X = static_cast<float>(v.y);
            window.ReceivePassed();
        } else if (now % 33 == 0) {
            window.Repaint();
        }
    }
    now = kRunMs;
    window.Repaint();
    QCOMPARE(window.Trail().Trail().size(), expected.Trail().size());
    QCOMPARE(window.Trail().Trail(), expected.Trail());
    QCOMPARE(window.Trail().XRange(), expected.XRange());
    QCOMPARE(window.Trail().YRange(), expected.YRange());
    QCOMPARE(window.Samples(), static_cast<long long>(kRunMs / interval));
}

namespace {

int ThreadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:")) {
            return line.mid(8).trimmed().toInt();
        }
    }
    return -1;
}

// The shortest interval of any timer the window runs, 0 when it runs none.
int ShortestTimer(QObject& window)
{
    int shortest = 0;
    for (const QTimer* timer : window.findChildren<QTimer*>()) {
        if (timer->isActive()) {
            shortest = shortest == 0 ? timer->interval() : std::min(shortest, timer->interval());
        }
    }
    return shortest;
}

}  // namespace

// At the fastest rate the plot runs no fast timer and no thread of its own; once the trail holds only
// the current pair, it runs no timer at all and a pass that brings nothing new repaints nothing.
void tst_TFormWave2::noFastTimerAndNoRepaintWhenSettled()
{
    m_window.reset();
    const int threads = ThreadCount();
    QVERIFY(threads > 0);
    int64_t now = 0;
    TForm_wave2 window(m_telemetry);
    window.SetClock([&now] { return now; });
    window.show();
    QCOMPARE(window.PlotIntervalMs(), 1);
    QVERIFY(window.PlotRunning());
    QCOMPARE(ThreadCount(), threads);
    m_telemetry.ACC_X = 3;
    for (int pass = 0; pass < 5; ++pass) {
        now += 20;
        window.ReceivePassed();
        const int shortest = ShortestTimer(window);
        QVERIFY2(shortest == 0 || shortest >= TForm_wave2::kPaintIntervalMs, qPrintable(QString::number(shortest)));
    }
    QVERIFY(window.RepaintPending());
    // The constant pair fills the trail by the time 501 ticks of the rate have passed.
    now += 600;
    window.Repaint();
    QVERIFY(window.Trail().Settled());
    QVERIFY(!window.RepaintPending());
    QCOMPARE(ShortestTimer(window), 0);
    const int repaints = window.Repaints();
    now += 20;
    window.ReceivePassed();
    QVERIFY(!window.RepaintPending());
    window.Repaint();
    QCOMPARE(window.Repaints(), repaints);
    // A new value brings the repaints back.
    m_telemetry.ACC_X = 4;
    now += 20;
    window.ReceivePassed();
    QVERIFY(window.RepaintPending());
    now += 20;
    window.Repaint();
    QCOMPARE(window.Repaints(), repaints + 1);
    QCOMPARE(window.Trail().Trail().back(), (XyPair{4, 0}));

    // A value that is not a number is never taken, so it keeps no timer running either.
    telsoren::testing::FindControl<QComboBox>(window, QStringLiteral("cbb_datax"))
        ->setCurrentText(QStringLiteral("User_Data1"));
    m_telemetry.USER_DATA[0] = std::numeric_limits<float>::quiet_NaN();
    now += 20;
    window.ReceivePassed();
    now += 40;
    window.Repaint();
    QVERIFY(!window.RepaintPending());
    QCOMPARE(ShortestTimer(window), 0);
}

// Axes, grid and tick labels are drawn again only when a range changes; a new trail alone redraws the data.
void tst_TFormWave2::replotsOnlyTheDataWhileTheRangesHold()
{
    views::XyChart* chart = Chart();
    Take(-10, -10);
    Take(10, 10);
    m_window->Repaint();
    const int full = chart->FullReplots();
    const int data = chart->DataReplots();
    Take(3, 4);
    m_window->Repaint();
    QCOMPARE(chart->FullReplots(), full);
    QCOMPARE(chart->DataReplots(), data + 1);
    // Nothing new, nothing drawn.
    m_window->Repaint();
    QCOMPARE(chart->DataReplots(), data + 1);
    Take(11, 4);
    m_window->Repaint();
    QCOMPARE(chart->FullReplots(), full + 1);
    QCOMPARE(chart->DataReplots(), data + 1);
    Control<QComboBox>("cbb_datay")->setCurrentText(QStringLiteral("Angle-PIT"));
    Take(2, 0);
    m_window->Repaint();
    QCOMPARE(chart->FullReplots(), full + 2);
    QCOMPARE(chart->DataReplots(), data + 1);
}

void tst_TFormWave2::dataReplotShowsWhatAFullReplotShows_data()
{
    QTest::addColumn<QList<QPointF>>("pairs");
    QTest::addColumn<bool>("resize");
    QTest::addColumn<bool>("restart");
    const QList<QPointF> inside = {{-5, 2}, {4, -7}, {6, 6}, {-8, 1}, {0, 0}};
    // On the range's minimum the trail lies under the axis lines and their tick marks.
    const QList<QPointF> onAxes = {{-10, 9}, {-10, -10}, {9, -10}, {-10, 5}};
    // On its maximum it touches the top and right edges, where the plottables' clip ends.
    const QList<QPointF> onEdges = {{-9, 10}, {10, 10}, {10, -9}};
    QTest::addRow("inside") << inside << false << false;
    QTest::addRow("on the axes") << onAxes << false << false;
    QTest::addRow("on the far edges") << onEdges << false << false;
    QTest::addRow("after a resize") << onAxes << true << false;
    // The trail starts afresh far from the old one, which must leave nothing behind.
    QTest::addRow("old trail gone") << QList<QPointF>{{8, 8}, {9, 7}} << false << true;
}

// A repaint that redraws only the data shows, pixel for pixel, what QCustomPlot shows when it draws every
// layer in order into one buffer: the axes stay over the trail and nothing of the old trail remains.
void tst_TFormWave2::dataReplotShowsWhatAFullReplotShows()
{
    QFETCH(QList<QPointF>, pairs);
    QFETCH(bool, resize);
    QFETCH(bool, restart);
    views::XyChart* chart = Chart();
    Take(-10, -10);
    Take(10, 10);
    for (int k = 0; k < 20; ++k) {
        Take(k % 2 == 0 ? -3 : 7, k - 9);
    }
    m_window->Repaint();
    if (resize) {
        const QSize before = chart->size();
        m_window->resize(m_window->width() - 90, m_window->height() + 40);
        QTRY_VERIFY(chart->size() != before);
    }
    const QImage old = chart->grab().toImage();
    const int full = chart->FullReplots();
    if (restart) {
        Enter("num_pointnum", QStringLiteral("4"));
    }
    for (const QPointF& pair : pairs) {
        Take(pair.x(), pair.y());
    }
    m_window->Repaint();
    QCOMPARE(chart->FullReplots(), full);
    const QImage shown = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(shown != old.convertToFormat(QImage::Format_RGB32));

    chart->layer(QStringLiteral("main"))->setMode(QCPLayer::lmLogical);
    chart->replot();
    const QImage stock = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), stock.size());
    int differ = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            differ += shown.pixel(x, y) != stock.pixel(x, y) ? 1 : 0;
        }
    }
    QCOMPARE(differ, 0);
}

void tst_TFormWave2::drawnTrailDropsOnlyRepeats_data()
{
    QTest::addColumn<QList<QPointF>>("trail");
    QTest::addColumn<QList<QPointF>>("drawn");
    QTest::addRow("empty") << QList<QPointF>{} << QList<QPointF>{};
    QTest::addRow("one") << QList<QPointF>{{1, 2}} << QList<QPointF>{{1, 2}};
    QTest::addRow("no repeats") << QList<QPointF>{{1, 2}, {2, 1}, {1, 1}} << QList<QPointF>{{1, 2}, {2, 1}, {1, 1}};
    QTest::addRow("runs") << QList<QPointF>{{1, 2}, {1, 2}, {1, 2}, {3, 3}, {3, 3}, {1, 2}}
                          << QList<QPointF>{{1, 2}, {3, 3}, {1, 2}};
    QTest::addRow("same x, other y") << QList<QPointF>{{1, 2}, {1, 3}, {1, 3}} << QList<QPointF>{{1, 2}, {1, 3}};
    QTest::addRow("same y, other x") << QList<QPointF>{{1, 2}, {4, 2}, {4, 2}} << QList<QPointF>{{1, 2}, {4, 2}};
}

void tst_TFormWave2::drawnTrailDropsOnlyRepeats()
{
    QFETCH(QList<QPointF>, trail);
    QFETCH(QList<QPointF>, drawn);
    std::deque<XyPair> pairs;
    for (const QPointF& p : trail) {
        pairs.push_back({p.x(), p.y()});
    }
    std::vector<XyPair> expected;
    for (const QPointF& p : drawn) {
        expected.push_back({p.x(), p.y()});
    }
    QCOMPARE(views::XyDrawnTrail(pairs), expected);
}

// The chart draws the trail without its repeats; a line through every repeat looks the same.
void tst_TFormWave2::repeatsAddNothingToTheDrawnLine()
{
    views::XyChart* chart = Chart();
    Take(-10, -10);
    Take(10, 10);
    const QList<QPointF> corners = {{-6, -6}, {7, -2}, {3, 8}, {-9, 4}, {-9, -9}, {0, 2}, {5, 5}, {6, 5}};
    for (int k = 0; k < 40; ++k) {
        const QPointF at = corners.at(k % corners.size());
        for (int repeat = 0; repeat < 1 + k % 9; ++repeat) {
            Take(at.x() + k / 8, at.y());
        }
    }
    m_window->Repaint();
    auto* series = chart->findChild<QCPCurve*>(QStringLiteral("Series2"));
    QVERIFY(series->dataCount() < static_cast<int>(m_window->Trail().Trail().size()));
    const QImage drawn = chart->grab().toImage();

    QVector<QCPCurveData> every;
    double t = 0;
    for (const XyPair& pair : m_window->Trail().Trail()) {
        every.append(QCPCurveData(t++, pair.x, pair.y));
    }
    series->data()->set(every, true);
    chart->replot();
    QCOMPARE(chart->grab().toImage(), drawn);
}

namespace {

// Notes the paints a widget receives.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget& widget) { widget.installEventFilter(this); }
    int Count() const { return m_count; }
    QRect Last() const { return m_last; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++m_count;
            m_last = static_cast<QPaintEvent*>(event)->rect();
        }
        return false;
    }

private:
    int m_count = 0;
    QRect m_last;
};

// What the screen holds for a widget: its part of its window's backing store.
QImage OnScreen(QWidget& widget)
{
    QWidget* window = widget.window();
    auto* image = dynamic_cast<QImage*>(window->backingStore()->paintDevice());
    if (image == nullptr) {
        return {};
    }
    const double ratio = image->devicePixelRatio();
    const QPoint at = widget.mapTo(window, QPoint(0, 0));
    const QRect part(QPointF(at.x() * ratio, at.y() * ratio).toPoint(),
                     QSizeF(widget.width() * ratio, widget.height() * ratio).toSize());
    return image->copy(part).convertToFormat(QImage::Format_RGB32);
}

int PixelsThatDiffer(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return -1;
    }
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differ += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return differ;
}

}  // namespace

void tst_TFormWave2::screenShowsWhatAFullReplotShows_data()
{
    QTest::addColumn<QList<QPointF>>("pairs");
    QTest::addColumn<bool>("restart");
    QTest::addRow("a trail over the old one") << QList<QPointF>{{-5, 2}, {4, -7}, {6, 6}, {-8, 1}} << false;
    QTest::addRow("on the axes and edges") << QList<QPointF>{{-10, 9}, {-10, -10}, {10, -10}, {10, 10}} << false;
    // The trail starts afresh far from the old one, which must leave nothing behind.
    QTest::addRow("old trail gone") << QList<QPointF>{{8, 8}, {9, 7}, {7, 9}} << true;
    // A wider range redraws axes and labels at once; the repaints after it only the data.
    QTest::addRow("a range widens") << QList<QPointF>{{2, 3}, {14, 3}, {4, 4}, {-2, -6}} << false;
    QTest::addRow("both ranges widen") << QList<QPointF>{{-30, 12}, {1, 1}, {0, -25}, {3, 2}} << false;
}

// After repaints of the data alone, which paint only where the old and the new data can be, the screen
// shows pixel for pixel what the stock chart draws from scratch.
void tst_TFormWave2::screenShowsWhatAFullReplotShows()
{
    QFETCH(QList<QPointF>, pairs);
    QFETCH(bool, restart);
    views::XyChart* chart = Chart();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    PaintWatch watch(*chart);
    Take(-10, -10);
    Take(10, 10);
    for (int k = 0; k < 20; ++k) {
        Take(k % 2 == 0 ? -3 : 7, k - 9);
    }
    m_window->Repaint();
    QTRY_VERIFY(watch.Count() > 0);
    if (restart) {
        Enter("num_pointnum", QStringLiteral("4"));
    }
    int partial = 0;
    for (const QPointF& pair : pairs) {
        const int full = chart->FullReplots();
        const int paints = watch.Count();
        Take(pair.x(), pair.y());
        m_window->Repaint();
        QTRY_VERIFY(watch.Count() > paints);
        if (chart->FullReplots() == full) {
            QVERIFY2(chart->rect().contains(watch.Last()) && watch.Last() != chart->rect(),
                     "a repaint of the data alone paints the whole chart");
            ++partial;
        }
    }
    QVERIFY(partial > 0);
    if (restart) {
        // The last repaint had only the new short trail to cover: a corner of the axis rect.
        const QRect corner = chart->axisRect()->rect();
        QVERIFY2(watch.Last().width() * 4 < corner.width() && watch.Last().height() * 4 < corner.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(watch.Last().width()).arg(watch.Last().height())));
    }
    const QImage shown = OnScreen(*chart);
    QVERIFY(!shown.isNull());

    chart->layer(QStringLiteral("main"))->setMode(QCPLayer::lmLogical);
    chart->replot();
    QCOMPARE(PixelsThatDiffer(shown, chart->grab().toImage().convertToFormat(QImage::Format_RGB32)), 0);
}

// A receive pass repaints the chart in its own wake-up when the last repaint is kPaintIntervalMs old, so
// with passes every 20 ms every other pass repaints and the repaint timer never needs to fire; it only
// brings the trail up to date when no pass comes.
void tst_TFormWave2::passRepaintsEveryOtherPassAndTimerOnlyTheRest()
{
    static_assert(TForm_wave2::kPaintLateMs > 2 * 20 && TForm_wave2::kPaintIntervalMs > 20 &&
                  TForm_wave2::kPaintIntervalMs <= 2 * 20);
    m_window->TogglePause();
    QVERIFY(m_window->PlotRunning());
    int expected = m_window->Repaints();
    for (int pass = 1; pass <= 12; ++pass) {
        m_now += 20;
        m_telemetry.ACC_X = pass % 5;
        m_telemetry.ANGLE_X = static_cast<float>(pass % 3);
        m_window->ReceivePassed();
        // Straight from the pass, without the event loop.
        expected += pass % 2 == 1 ? 1 : 0;
        QCOMPARE(m_window->Repaints(), expected);
        QCOMPARE(m_window->RepaintPending(), true);
    }
    // The last pass left its pairs undrawn: the timer draws them.
    m_now += 20;
    QTRY_COMPARE(m_window->Repaints(), expected + 1);
}

QTEST_MAIN(tst_TFormWave2)
#include "tst_xy_window.moc"

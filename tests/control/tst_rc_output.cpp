#include <QAbstractButton>
#include <QComboBox>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <thread>

#include "app/app.h"
#include "control/control_window.h"
#include "fcsim/sim_runner.h"
#include "widgets/on_off_switch.h"

using namespace telsoren;

// RC output of the whole program against the simulated flight controller over a pty: the main window's
// switch, the flight-control window's timer and the serial port service together.
class tst_RcOutput : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void framesAtThePeriod_data();
    void framesAtThePeriod();
    void periodChangeWhileRunning();
    void switchOnWithThePortClosedThenOpen();
    void closingThePortWithItsButtonSwitchesOff();
    void lostPortSwitchesOff();
    void devicesPolledOnlyWhileNeeded();

private:
    void StartSimulator();
    // Stops the simulator and returns the gaps between the RC frames it received, in microseconds.
    std::vector<int64_t> StopSimulator();
    void Build(bool openPort);
    app::OnOffSwitch* KeyControl();
    control::TForm_control* Control();
    int TxFrames() const { return m_app->State().counters.TxCount.load() / link::kRcFrameSize; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_linkPath;
    std::unique_ptr<fcsim::SimRunner> m_runner;
    fcsim::RunControl m_control;
    std::thread m_thread;
    std::unique_ptr<app::App> m_app;
};

void tst_RcOutput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_linkPath = m_dir->filePath("fc").toStdString();
    m_control.stop = false;
}

void tst_RcOutput::cleanup()
{
    if (m_app) {
        m_app->Port().ClosePort();
    }
    StopSimulator();
    m_app.reset();
    m_runner.reset();
}

void tst_RcOutput::StartSimulator()
{
    fcsim::SimConfig config;
    config.rates.factor = 0.1;  // a quiet link: this is about the other direction
    m_runner = std::make_unique<fcsim::SimRunner>(config, fcsim::RunOptions{});
    std::string error;
    QVERIFY2(m_runner->Open(m_linkPath, &error), error.c_str());
    m_runner->Simulator().SetRecordRcTimes(true);
    m_thread = std::thread([this] { m_runner->Run(m_control, [](const std::string&) {}); });
}

std::vector<int64_t> tst_RcOutput::StopSimulator()
{
    m_control.stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::vector<int64_t> gaps;
    if (m_runner) {
        const auto& times = m_runner->Simulator().RcFrameTimes();
        for (size_t i = 1; i < times.size(); ++i) {
            gaps.push_back(times[i] - times[i - 1]);
        }
    }
    return gaps;
}

void tst_RcOutput::Build(bool openPort)
{
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    options.portName = QString::fromStdString(m_linkPath);
    options.baudText = QStringLiteral("500000");
    options.openPort = openPort;
    m_app = std::make_unique<app::App>(options);
    m_app->MainWindow().SetMessageBox([](const QString&) {});
    m_app->Start();
}

app::OnOffSwitch* tst_RcOutput::KeyControl()
{
    return m_app->MainWindow().findChild<app::OnOffSwitch*>(QStringLiteral("swc_keycontrol"));
}

control::TForm_control* tst_RcOutput::Control()
{
    for (QWidget* w : m_app->Windows().All()) {
        if (auto* c = qobject_cast<control::TForm_control*>(w)) {
            return c;
        }
    }
    return nullptr;
}

void tst_RcOutput::framesAtThePeriod_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("periodMs");
    QTest::addRow("20 ms, the default") << -1 << 20;
    QTest::addRow("100 ms") << 3 << 100;
}

void tst_RcOutput::framesAtThePeriod()
{
    QFETCH(int, item);
    QFETCH(int, periodMs);
    StartSimulator();
    Build(true);
    QTRY_VERIFY(m_app->Port().IsOpen());
    if (item >= 0) {
        Control()->findChild<QComboBox*>(QStringLiteral("scbb_controltime"))->setCurrentIndex(item);
    }
    QVERIFY(!KeyControl()->IsOn());
    KeyControl()->click();
    QVERIFY(Control()->RcOutputRunning());
    constexpr int kFrames = 12;
    QTRY_VERIFY_WITH_TIMEOUT(TxFrames() >= kFrames, 30 * periodMs * kFrames);
    KeyControl()->click();
    QVERIFY(!Control()->RcOutputRunning());
    const int sent = TxFrames();
    QCOMPARE(m_app->State().counters.TxCount.load(), sent * link::kRcFrameSize);
    // Everything sent arrives (the simulator reads what is left when it stops), well formed, with the
    // displays' first values.
    std::vector<int64_t> gaps = StopSimulator();
    const auto& stats = m_runner->Simulator().Stats();
    QCOMPARE(stats.rcFrames, uint64_t(sent));
    QCOMPARE(stats.badFramesReceived, uint64_t(0));
    const auto& rc = m_runner->Simulator().LastRcCommand().channels;
    QCOMPARE(rc[0], uint16_t(1000));
    QVERIFY(std::all_of(rc.begin() + 1, rc.end(), [](uint16_t v) { return v == 1500; }));
    // The median gap is the period (the timer sleeps its interval after each tick, so a little more).
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2] / 1000.0;
    QVERIFY2(median >= periodMs * 0.8 && median <= periodMs * 1.5, qPrintable(QString::number(median)));
}

void tst_RcOutput::periodChangeWhileRunning()
{
    StartSimulator();
    Build(true);
    QTRY_VERIFY(m_app->Port().IsOpen());
    control::TForm_control* control = Control();
    // The frames as the program sends them; the simulator's reading adds its own scheduling delays.
    std::vector<int64_t> sent;
    control->Timers().SetHandler(control::TForm_control::kRcOutputChannel, [&] {
        sent.push_back(fcsim::SimRunner::NowMicros());
        control->SendRcFrame();
    });
    KeyControl()->click();
    QTRY_VERIFY(sent.size() >= 10);
    const int64_t change = fcsim::SimRunner::NowMicros();
    control->findChild<QComboBox*>(QStringLiteral("scbb_controltime"))->setCurrentIndex(3);
    QVERIFY(control->RcOutputRunning());
    const size_t before = sent.size();
    QTRY_VERIFY_WITH_TIMEOUT(sent.size() >= before + 6, 5000);
    KeyControl()->click();
    std::vector<int64_t> after;
    for (size_t i = 1; i < sent.size(); ++i) {
        if (sent[i] > change) {
            after.push_back(sent[i] - sent[i - 1]);
        }
    }
    // The wait restarts at the change, so the gap across it is the new period plus what had passed of the
    // old one; later gaps are the new period. A late tick is caught up by a shorter gap after it, so the
    // later gaps are judged by their median, as the period is in framesAtThePeriod.
    QCOMPARE(control->Timers().Interval(control::TForm_control::kRcOutputChannel), 100);
    QVERIFY(after.size() >= 6);
    QVERIFY2(after[0] <= (100 + 20) * 1000 + 30000, qPrintable(QString::number(after[0])));
    std::vector<int64_t> later(after.begin() + 1, after.end());
    std::sort(later.begin(), later.end());
    const double median = later[later.size() / 2] / 1000.0;
    QVERIFY2(median >= 100 * 0.95 && median <= 100 * 1.3, qPrintable(QString::number(median)));
    QCOMPARE(m_app->State().counters.TxCount.load(), int(sent.size()) * link::kRcFrameSize);
}

void tst_RcOutput::switchOnWithThePortClosedThenOpen()
{
    StartSimulator();
    Build(false);
    KeyControl()->click();
    QVERIFY(KeyControl()->IsOn());
    QTRY_VERIFY(Control()->RcTicks() >= 3);
    QCOMPARE(m_app->State().counters.TxCount.load(), 0);
    m_app->MainWindow().findChild<QAbstractButton*>(QStringLiteral("btn_comopen"))->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    QVERIFY(KeyControl()->IsOn());
    QTRY_VERIFY(TxFrames() >= 3);
}

void tst_RcOutput::closingThePortWithItsButtonSwitchesOff()
{
    StartSimulator();
    Build(true);
    QTRY_VERIFY(m_app->Port().IsOpen());
    KeyControl()->click();
    QTRY_VERIFY(TxFrames() >= 2);
    auto* open = m_app->MainWindow().findChild<QAbstractButton*>(QStringLiteral("btn_comopen"));
    open->click();
    QTRY_VERIFY(!m_app->Port().IsOpen());
    QVERIFY(!KeyControl()->IsOn());
    QVERIFY(!Control()->RcOutputRunning());
    // Reopening does not start the frames again.
    open->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    QVERIFY(!KeyControl()->IsOn());
    const int ticks = Control()->RcTicks();
    QVERIFY(!Control()->RcOutputRunning());
    QCOMPARE(Control()->RcTicks(), ticks);
}

void tst_RcOutput::lostPortSwitchesOff()
{
    StartSimulator();
    Build(true);
    QTRY_VERIFY(m_app->Port().IsOpen());
    KeyControl()->click();
    QTRY_VERIFY(TxFrames() >= 2);
    // The adapter goes away: the simulator's end of the pty closes.
    StopSimulator();
    m_runner.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!KeyControl()->IsOn(), 10000);
    QVERIFY(!Control()->RcOutputRunning());
}

// An idle program does not wake for the flight sticks: they are read while the flight-control window is
// shown or RC output runs.
void tst_RcOutput::devicesPolledOnlyWhileNeeded()
{
    Build(false);
    control::TForm_control* control = Control();
    QVERIFY(!control->DevicesPolled());
    KeyControl()->click();
    QVERIFY(control->DevicesPolled());
    KeyControl()->click();
    QVERIFY(!control->DevicesPolled());
    m_app->MainWindow().findChild<QAbstractButton*>(QStringLiteral("btn_form_control"))->click();
    QVERIFY(control->isVisible());
    QVERIFY(control->DevicesPolled());
    control->close();
    QVERIFY(!control->DevicesPolled());
}

QTEST_MAIN(tst_RcOutput)
#include "tst_rc_output.moc"

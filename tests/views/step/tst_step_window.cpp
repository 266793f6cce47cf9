/*
 * Exercises TForm_step, which estimates step responses from an input channel and an output channel
 * of the recorded waveform store. Make gives the window lookups into twenty test WaveSeries, a
 * name for each channel, the settings folder and a log sink. Fly fills channels 1 and 2 with a
 * simulated setpoint and a second-order loop's answer. Refresh runs the estimate in the
 * background: Busy is true at once, and the estimated signal marks when Curves, the chart and the
 * labels are filled. Curves split at MarkGainsWritten marks or at a provider's breaks, which
 * replace them; settings live in STEPSET.INI.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "qcustomplot.h"
#include "views/step/step_window.h"
#include "views/waveform/wave_series.h"

using namespace telsoren;
using views::TForm_step;
using views::WaveSeries;

namespace {

// Samples per second of the simulated recording; 20 s is 5000 samples.
constexpr double kRate = 250;

// A second-order loop (natural frequency in Hz, damping) two samples late.
struct Loop {
    // Natural frequency in Hz; zeta is the damping ratio, and lower values overshoot more.
    double hz;
    double zeta;
};

}  // namespace

class tst_StepWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneCurveOverTheWholeRecording();
    void eachGainWriteStartsACurve();
    void providerReplacesOwnBreaks();
    void tooLittleInputSaysSo();
    void settingsComeBack();
    void failedSaveIsLogged();

private:
    // Appends `seconds` of random setpoint steps on channel 1 and the loop's answer on channel 2.
    void Fly(const Loop& loop, double seconds);
    std::unique_ptr<TForm_step> Make(const QString& folder);
    template <typename T>
    T* Find(const char* name)
    {
        return m_window->findChild<T*>(QLatin1String(name));
    }

    // Channel c maps to index c - 1; the window gets nullptr for channels outside 1 to 20.
    std::array<WaveSeries, 20> m_series;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TForm_step> m_window;
    QStringList m_log;
    // A fixed seed, so every run sees the same steps.
    std::mt19937 m_random{5};
    // The recording's next x and the loop's state persist between Fly calls, so a second call
    // continues the same recording; init resets them because one test object runs every test.
    int32_t m_x = 0;
    double m_pos = 0;
    double m_vel = 0;
    double m_level = 0;
    int m_hold = 0;
    // Delay line the setpoint passes through before it drives the loop.
    std::array<double, 3> m_late{};
};

void tst_StepWindow::init()
{
    for (WaveSeries& s : m_series) {
        s.Clear();
    }
    m_x = 0;
    m_pos = m_vel = m_level = 0;
    m_hold = 0;
    m_late = {};
    m_log.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    m_window = Make(m_dir->path());
}

void tst_StepWindow::cleanup() { m_window.reset(); }

std::unique_ptr<TForm_step> tst_StepWindow::Make(const QString& folder)
{
    // The lambdas capture this, so a window made here must not outlive the test object.
    auto window = std::make_unique<TForm_step>(
        TForm_step::Deps{[this](int c) { return c >= 1 && c <= 20 ? &m_series[static_cast<size_t>(c - 1)] : nullptr; },
                         [](int c) { return QStringLiteral("Series%1").arg(c); }, folder,
                         [this](const QString& line) { m_log << line; }});
    return window;
}

void tst_StepWindow::Fly(const Loop& loop, double seconds)
{
    // Natural frequency in rad/s.
    const double w = 2 * std::numbers::pi * loop.hz;
    constexpr int kSub = 20;
    // Twenty Euler steps per sample, so dt is 1/5000 s.
    const double dt = 1 / kRate / kSub;
    std::uniform_real_distribution<double> level(-200, 200);
    // Each level is held for 25 to 150 samples, 0.1 to 0.6 s.
    std::uniform_int_distribution<int> hold(25, 150);
    for (int n = 0; n < static_cast<int>(seconds * kRate); ++n) {
        // A new random level starts when the hold counter runs out.
        if (--m_hold <= 0) {
            m_level = level(m_random);
            m_hold = hold(m_random);
        }
        // Channel 1 at x, channel 2 at the same x (as one user frame carries both).
        m_series[0].Append(m_x, static_cast<float>(m_level));
        m_series[1].Append(m_x, static_cast<float>(m_pos));
        ++m_x;
        const double in = m_late[0];
        // A level recorded at sample n becomes the input during the integration after sample n +
        // 3.
        m_late = {m_late[1], m_late[2], m_level};
        for (int k = 0; k < kSub; ++k) {
            // x'' = w²(in − x) − 2ζw·x'; velocity is updated first, and position then uses the new
            // velocity.
            m_vel += (w * w * (in - m_pos) - 2 * loop.zeta * w * m_vel) * dt;
            m_pos += m_vel * dt;
        }
    }
}

void tst_StepWindow::oneCurveOverTheWholeRecording()
{
    Fly({6, 0.6}, 30);
    m_window->SetChannels(1, 2);
    QSignalSpy done(m_window.get(), &TForm_step::estimated);
    m_window->Refresh();
    // Refresh returns at once while the estimate runs.
    QVERIFY(m_window->Busy());
    // Waits up to 10 s for the single estimated signal.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QCOMPARE(m_window->Curves().size(), size_t(1));
    QCOMPARE(m_window->Curves()[0].status, analysis::StepStatus::Ok);
    QCOMPARE(Find<QCustomPlot>("chart_step")->graphCount(), 1);
    QVERIFY(Find<QLabel>("lbl_step_figures")->text().contains(QStringLiteral("超调")));
}

// The window's own breaks: a write recorded at the store's next index splits the curves there, the newest
// drawn bold, each labelled with the gains written.
void tst_StepWindow::eachGainWriteStartsACurve()
{
    m_window->SetChannels(1, 2);
    Fly({5, 0.8}, 20);
    // The mark falls at the next index the store will give: 20 s × 250 = 5000.
    m_window->MarkGainsWritten(QStringLiteral("ROLL 300/20/100"));
    Fly({8, 0.3}, 20);
    QSignalSpy done(m_window.get(), &TForm_step::estimated);
    m_window->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    const auto& curves = m_window->Curves();
    QCOMPARE(curves.size(), size_t(2));
    QCOMPARE(curves[1].label, std::string("ROLL 300/20/100"));
    QCOMPARE(curves[1].first, size_t(20 * kRate));
    // Damping 0.3 against 0.8: the usual second-order overshoot, exp(−ζπ/√(1−ζ²)), is about 37%
    // against about 1.5%.
    QVERIFY2(curves[1].figures.overshoot > curves[0].figures.overshoot + 20,
             qPrintable(QStringLiteral("%1 vs %2").arg(curves[1].figures.overshoot).arg(curves[0].figures.overshoot)));
    auto* plot = Find<QCustomPlot>("chart_step");
    QCOMPARE(plot->graphCount(), 2);
    // Drawn oldest first: the last graph is the newest, and the only bold one.
    QVERIFY(plot->graph(1)->pen().widthF() > plot->graph(0)->pen().widthF());
    QVERIFY(plot->graph(1)->name().startsWith(QStringLiteral("ROLL 300/20/100")));
}

void tst_StepWindow::providerReplacesOwnBreaks()
{
    m_window->SetChannels(1, 2);
    Fly({5, 0.8}, 30);
    m_window->MarkGainsWritten(QStringLiteral("own"));
    // Provider breaks at samples 2500 and 5000 split the recording into three curves; the window's
    // own mark is not used.
    m_window->SetBreakProvider([] {
        return std::vector<analysis::StepBreak>{{static_cast<size_t>(10 * kRate), "marker A"},
                                                {static_cast<size_t>(20 * kRate), "marker B"}};
    });
    QSignalSpy done(m_window.get(), &TForm_step::estimated);
    m_window->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QCOMPARE(m_window->Curves().size(), size_t(3));
    QCOMPARE(m_window->Curves()[2].label, std::string("marker B"));
}

void tst_StepWindow::tooLittleInputSaysSo()
{
    m_window->SetChannels(1, 2);
    for (int32_t x = 0; x < 30 * kRate; ++x) {
        // The setpoint stays at 1500 and never steps, while the output moves.
        m_series[0].Append(x, 1500);
        m_series[1].Append(x, static_cast<float>(std::sin(x * 0.1)));
    }
    QSignalSpy done(m_window.get(), &TForm_step::estimated);
    m_window->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QCOMPARE(m_window->Curves()[0].status, analysis::StepStatus::NotEnoughInput);
    QCOMPARE(Find<QCustomPlot>("chart_step")->graphCount(), 0);
    QVERIFY(Find<QLabel>("lbl_step_status")->text().contains(QStringLiteral("输入不足")));
}

void tst_StepWindow::settingsComeBack()
{
    // Channels 4 and 7 appear as combo indexes 3 and 6.
    m_window->SetChannels(4, 7);
    Find<QCheckBox>("chk_step_auto")->setChecked(false);
    QVERIFY(m_window->SaveSettings());
    // A successful save logs nothing.
    QVERIFY(m_log.isEmpty());
    auto again = Make(m_dir->path());
    QCOMPARE(again->findChild<QComboBox*>(QStringLiteral("cb_step_input"))->currentIndex(), 3);
    QCOMPARE(again->findChild<QComboBox*>(QStringLiteral("cb_step_output"))->currentIndex(), 6);
    QVERIFY(!again->findChild<QCheckBox*>(QStringLiteral("chk_step_auto"))->isChecked());
}

void tst_StepWindow::failedSaveIsLogged()
{
    // A directory where the file should be: the save cannot replace it.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("STEPSET.INI")));
    QVERIFY(!m_window->SaveSettings());
    QCOMPARE(m_log.size(), 1);
    QVERIFY(m_log[0].startsWith(QStringLiteral("STEPSET.INI保存失败")));
}

QTEST_MAIN(tst_StepWindow)
#include "tst_step_window.moc"

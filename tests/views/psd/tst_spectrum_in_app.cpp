// The spectrum window inside the whole program: opened from the main window, fed by the waveform store,
// frozen, compared against a kept reference, and its settings kept.
#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/app.h"
#include "platform/ini_file.h"
#include "views/psd/psd_window.h"
#include "views/waveform/wave_series.h"
#include "views/waveform/waveform_window.h"

using namespace telsoren;
using views::TForm_spectrum;

namespace {

// Samples per second that Feed pretends to produce, and the rate typed into the spectrum window.
constexpr double kRate = 250;

}  // namespace

class tst_SpectrumInApp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pickedChannelsShowTheirPeaksFrozenAndReferenced();
    void rateIsMeasuredAndTypedRateWins();
    void failedSettingsSaveIsLogged();

private:
    // Ends the whole run with qFatal on a missing name, so callers never see null.
    template <typename T>
    T* Control(const char* name)
    {
        T* c = Spectrum()->findChild<T*>(QLatin1String(name));
        if (c == nullptr) {
            qFatal("no control %s", name);
        }
        return c;
    }
    QWidget* Window(const char* name)
    {
        for (QWidget* w : m_app->Windows().All()) {
            if (w->objectName() == QLatin1String(name)) {
                return w;
            }
        }
        qFatal("no window %s", name);
    }
    // Both windows are looked up by object name among the app's windows on every call, not cached.
    TForm_spectrum* Spectrum() { return static_cast<TForm_spectrum*>(Window("TForm_spectrum")); }
    views::TForm_wave* Wave() { return static_cast<views::TForm_wave*>(Window("TForm_wave")); }
    // Appends samples of cosines to channels 1 (at hz1) and 4 (at hz4), continuing the shared index.
    void Feed(int count, double hz1, double hz4)
    {
        for (int i = 0; i < count; ++i, ++m_x) {
            // The index doubles as the sample timestamp, so time is index / 250 s; channel 4 is
            // one tenth the size of channel 1.
            const double t = m_x / kRate;
            Wave()->AppendWavePoint(1, m_x, static_cast<float>(std::cos(2 * std::numbers::pi * hz1 * t)));
            Wave()->AppendWavePoint(4, m_x, static_cast<float>(0.1 * std::cos(2 * std::numbers::pi * hz4 * t)));
        }
    }
    // The frequency of the highest point of the spectrum plot's graph that shows a channel.
    double PeakHz(int graph)
    {
        QCPGraph* g = Spectrum()->SpectrumPlot()->graph(graph);
        // Any value beats the starting floor; a graph with no points gives -1 Hz.
        double best = -1e300;
        double hz = -1;
        for (const QCPGraphData& p : *g->data()) {
            if (p.value > best) {
                best = p.value;
                hz = p.key;
            }
        }
        return hz;
    }
    void TypeRate(int row, const QString& text)
    {
        // Typed like a user and confirmed with Return, so the window reacts as to real input
        // rather than to setValue.
        auto* box = Control<QDoubleSpinBox>(qPrintable(QStringLiteral("spe_spec_rate%1").arg(row)));
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<app::App> m_app;
    // Starts at 1 and always points one past the last fed sample, which the real-time feeder
    // relies on.
    int m_x = 1;
};

void tst_SpectrumInApp::init()
{
    // Each test gets an empty settings folder, so saved settings cannot leak from one test into
    // the next.
    m_dir = std::make_unique<QTemporaryDir>();
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    m_app = std::make_unique<app::App>(options);
    m_app->Start();
    m_x = 1;
}

void tst_SpectrumInApp::cleanup()
{
    // The app goes first, so it is gone before its settings folder is deleted.
    m_app.reset();
    m_dir.reset();
}

void tst_SpectrumInApp::pickedChannelsShowTheirPeaksFrozenAndReferenced()
{
    m_app->MainWindow().findChild<QAbstractButton*>(QStringLiteral("btn_form_spectrum"))->click();
    QTRY_VERIFY(Spectrum()->isVisible());
    QCOMPARE(Spectrum()->windowTitle(), QStringLiteral("Telsoren地面站--频谱分析"));

    // Index 1 picks channel 1, index 4 channel 4 and index 0 nothing, which is why two graphs are
    // expected.
    Control<QComboBox>("cbb_spec_ch1")->setCurrentIndex(1);
    Control<QComboBox>("cbb_spec_ch2")->setCurrentIndex(4);
    Control<QComboBox>("cbb_spec_ch3")->setCurrentIndex(0);
    Control<QComboBox>("cbb_spec_window")->setCurrentText(QStringLiteral("4096"));
    Control<QComboBox>("cbb_spec_segment")->setCurrentText(QStringLiteral("1024"));
    TypeRate(1, QStringLiteral("250"));
    TypeRate(2, QStringLiteral("250"));
    QVERIFY(!Control<QCheckBox>("chk_spec_auto1")->isChecked());
    QCOMPARE(Spectrum()->SampleRate(1), kRate);

    // The width of one frequency bin of a 1024-point segment, 250 / 1024 ≈ 0.244 Hz, used as the
    // tolerance for every peak.
    const double bin = kRate / 1024;
    Feed(4096, 50, 20);
    QTRY_VERIFY_WITH_TIMEOUT(Spectrum()->SpectrumPlot()->graphCount() == 2 && std::abs(PeakHz(0) - 50) <= bin &&
                                 std::abs(PeakHz(1) - 20) <= bin,
                             60000);
    QCOMPARE(Spectrum()->SpectrumPlot()->graph(0)->name(), QStringLiteral("1 ") + Wave()->ChannelTitle(1));
    auto* map = static_cast<QCPColorMap*>(Spectrum()->SpectrogramPlot()->plottable(0));
    // With 2500 samples, 256-point segments stepping by 128 give (2500 − 256) / 128 + 1 = 18 whole
    // segments.
    QTRY_COMPARE_WITH_TIMEOUT(map->data()->keySize(), 18,
                              60000);  // ten seconds of 250 Hz in 256-point segments half apart
    // A 256-point segment yields 256 / 2 + 1 = 129 frequency rows.
    QCOMPARE(map->data()->valueSize(), 129);

    // Frozen: new samples are neither asked for nor drawn.
    Control<QPushButton>("btn_spec_freeze")->click();
    QVERIFY(Spectrum()->Frozen());
    const int sent = Spectrum()->RequestsSent();
    Feed(4096, 80, 30);
    // Refresh is called directly, so the check does not wait on a timer.
    Spectrum()->Refresh();
    Spectrum()->Refresh();
    QCOMPARE(Spectrum()->RequestsSent(), sent);
    QVERIFY(std::abs(PeakHz(0) - 50) <= bin);

    // The reference keeps the 50 Hz curves, dimmed, while the live ones move on to 80 Hz once thawed.
    Control<QPushButton>("btn_spec_reference")->click();
    QCOMPARE(Spectrum()->ReferenceCount(), 2);
    Control<QPushButton>("btn_spec_freeze")->click();
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(PeakHz(0) - 80) <= bin && std::abs(PeakHz(1) - 30) <= bin, 60000);
    // Two live curves plus the two kept references; the references come after, so graph 2 is
    // channel 1's reference.
    QCOMPARE(Spectrum()->SpectrumPlot()->graphCount(), 4);
    const double referencePeak = PeakHz(2);
    QVERIFY2(std::abs(referencePeak - 50) <= bin, qPrintable(QString::number(referencePeak)));
    // Dimmed means drawn with a translucent pen.
    QVERIFY(Spectrum()->SpectrumPlot()->graph(2)->pen().color().alpha() < 255);
    Control<QPushButton>("btn_spec_clearref")->click();
    QCOMPARE(Spectrum()->SpectrumPlot()->graphCount(), 2);

    // Settings are kept when the window closes.
    Spectrum()->close();
    const platform::IniFile ini(m_dir->filePath(views::SpectrumSettingsFileName()));
    // Index 0, meaning no channel, is stored like any other pick.
    QCOMPARE(ini.ReadInteger(QStringLiteral("Spectrum"), QStringLiteral("Channel2"), -1), 4);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Spectrum"), QStringLiteral("Channel3"), -1), 0);
    QCOMPARE(ini.ReadFloat(QStringLiteral("Spectrum"), QStringLiteral("Rate1"), 0), kRate);
}

// Samples arriving at 250 a second in real time are measured so (within 10 %: the machine is shared); a
// typed rate then wins, and "自动" gives the measured one back.
void tst_SpectrumInApp::rateIsMeasuredAndTypedRateWins()
{
    // Opened directly rather than through the main window's button; the rate box has never been
    // typed into here.
    Spectrum()->show();
    Control<QComboBox>("cbb_spec_ch1")->setCurrentIndex(1);
    QElapsedTimer clock;
    clock.start();
    QTimer feeder;
    connect(&feeder, &QTimer::timeout, this, [&] {
        // Samples due by now minus those already fed: after 0.1 s with m_x at 1, 0.1 × 250 + 1 − 1
        // = 25 samples.
        const int due = static_cast<int>(clock.nsecsElapsed() * 1e-9 * kRate) + 1 - m_x;
        Feed(due, 50, 20);
    });
    feeder.start(20);

    auto* rate = Control<QDoubleSpinBox>("spe_spec_rate1");
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(rate->value() - kRate) < kRate / 10, 60000);
    QVERIFY(Control<QCheckBox>("chk_spec_auto1")->isChecked());
    TypeRate(1, QStringLiteral("1000"));
    QCOMPARE(Spectrum()->SampleRate(1), 1000.0);
    QVERIFY(!Control<QCheckBox>("chk_spec_auto1")->isChecked());
    Control<QCheckBox>("chk_spec_auto1")->click();
    // Clicking the box turns automatic mode back on, and the measured rate replaces the typed 1000
    // at once.
    QVERIFY(std::abs(Spectrum()->SampleRate(1) - kRate) < kRate / 10);
    QVERIFY(std::abs(rate->value() - kRate) < kRate / 10);
}

void tst_SpectrumInApp::failedSettingsSaveIsLogged()
{
    // A standalone window over empty series, with no app, so only its own settings save is
    // exercised.
    std::array<views::WaveSeries, link::kWaveChannels> series;
    QStringList lines;
    TForm_spectrum window({[&series](int c) -> const views::WaveSeries& { return series[c - 1]; },
                           [](int) { return QString(); },
                           [](int) { return QColor(Qt::red); },
                           [&lines](const QString& line) { lines << line; },
                           m_dir->filePath("gone/deeper"),
                           {}});
    window.show();
    window.findChild<QComboBox*>(QStringLiteral("cbb_spec_ch1"))->setCurrentIndex(7);
    window.close();
    // Exactly one line: the failure is logged once, with the prefix checked below.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("SPECSET.INI保存失败：")), qPrintable(lines[0]));
}

QTEST_MAIN(tst_SpectrumInApp)
#include "tst_spectrum_in_app.moc"

#include <QtTest>
#include <cmath>
#include <optional>

#include "analysis/sample_rate_estimator.h"

using telsoren::analysis::SampleRateEstimator;

class TstSampleRateEstimator : public QObject {
    Q_OBJECT

private slots:
    void rate_data();
    void rate();
};

void TstSampleRateEstimator::rate_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("deliverySeconds");  ///< samples reach the store in bursts this far apart
    QTest::addColumn<double>("feedSeconds");      ///< the estimator is told the count this often
    QTest::addColumn<double>("jitterSeconds");    ///< each feed comes up to this late
    QTest::addColumn<double>("pauseAt");          ///< seconds; 0 for none
    QTest::addColumn<double>("pauseSeconds");
    QTest::addColumn<double>("clearAt");  ///< the count starts again from 0; 0 for never
    QTest::addColumn<double>("runSeconds");
    QTest::addColumn<double>("expected");  ///< 0: no rate yet

    QTest::addRow("each sample with its own time")
        << 1000.0 << 0.001 << 0.001 << 0.0 << 0.0 << 0.0 << 0.0 << 3.0 << 1000.0;
    QTest::addRow("bursts every 20 ms, counted every 100 ms with jitter")
        << 250.0 << 0.02 << 0.1 << 0.015 << 0.0 << 0.0 << 0.0 << 12.0 << 250.0;
    QTest::addRow("a slow message") << 10.0 << 0.1 << 0.1 << 0.01 << 0.0 << 0.0 << 0.0 << 8.0 << 10.0;
    QTest::addRow("a pause in the link does not drag the rate down")
        << 250.0 << 0.02 << 0.1 << 0.0 << 5.0 << 4.0 << 0.0 << 12.0 << 250.0;
    QTest::addRow("a cleared store starts afresh") << 500.0 << 0.02 << 0.1 << 0.0 << 0.0 << 0.0 << 6.0 << 9.0 << 500.0;
    QTest::addRow("under a second is too little to say")
        << 250.0 << 0.02 << 0.1 << 0.0 << 0.0 << 0.0 << 0.0 << 0.8 << 0.0;
    QTest::addRow("just cleared is too little to say")
        << 250.0 << 0.02 << 0.1 << 0.0 << 0.0 << 0.0 << 5.5 << 6.0 << 0.0;
}

// Within 1 % of the true rate, or nothing while the pairs cover too little.
void TstSampleRateEstimator::rate()
{
    QFETCH(double, rate);
    QFETCH(double, deliverySeconds);
    QFETCH(double, feedSeconds);
    QFETCH(double, jitterSeconds);
    QFETCH(double, pauseAt);
    QFETCH(double, pauseSeconds);
    QFETCH(double, clearAt);
    QFETCH(double, runSeconds);
    QFETCH(double, expected);

    SampleRateEstimator estimator;
    double cleared = 0;  // samples before the clear
    int feeds = 0;
    for (double t = feedSeconds; t <= runSeconds + 1e-9; t += feedSeconds) {
        if (pauseAt > 0 && t > pauseAt && t <= pauseAt + pauseSeconds) {
            continue;  // no sample arrives, so nothing is fed
        }
        // Samples delivered so far: whole bursts only, none during the pause.
        double sampleTime = std::floor(t / deliverySeconds + 1e-9) * deliverySeconds;
        if (pauseAt > 0 && t > pauseAt + pauseSeconds) {
            sampleTime -= pauseSeconds;
        }
        double count = std::floor(sampleTime * rate + 1e-6);
        if (clearAt > 0 && t >= clearAt) {
            if (cleared == 0) {
                cleared = count;
            }
            count -= cleared;
        }
        // A deterministic spread of lateness, the same on every run.
        const double late = jitterSeconds * ((feeds * 7919) % 13) / 12.0;
        ++feeds;
        estimator.Add(count, t + late);
    }
    const std::optional<double> measured = estimator.Rate();
    if (expected == 0) {
        QVERIFY(!measured.has_value());
        return;
    }
    QVERIFY(measured.has_value());
    QVERIFY2(std::abs(*measured / expected - 1) < 0.01, qPrintable(QString::number(*measured)));
}

QTEST_APPLESS_MAIN(TstSampleRateEstimator)
#include "tst_sample_rate_estimator.moc"

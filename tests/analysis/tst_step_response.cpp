/*
 * Tests MeasureStep's figures on analytic curves, and the estimate of a step response from input
 * and output records. A simulated linear plant with a pure delay turns random held input levels
 * into an output. TrueFigures measures that plant's own unit step, so an estimate can be compared
 * with it. Further cases cover noisy output and input too small or too short to use. They also
 * cover cutting the record at labelled breaks, one curve per span.
 */
#include <QtTest>
#include <cmath>
#include <deque>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/step_response.h"

using namespace telsoren::analysis;

namespace {

// At 250 Hz one sample is 4 ms, the absolute tolerance used for times below.
constexpr double kRate = 250;

// A linear plant with a pure delay in samples: first order (tau) when zeta is 0, else second order.
struct Plant {
    // Time constant in seconds, used only when zeta is 0, so it must then be nonzero.
    double tau = 0;
    // Natural frequency in rad/s, used only when zeta is above 0.
    double omega = 0;
    double zeta = 0;
    // Whole samples of input delay.
    int delay = 0;
};

// Runs the plant over u, holding each input for one sample and integrating finely in between.
std::vector<double> Simulate(const Plant& p, const std::vector<double>& u)
{
    // 20 Euler substeps per sample give dt = 0.2 ms, well under the fastest 20 ms time constant
    // used.
    constexpr int kSub = 20;
    const double dt = 1.0 / kRate / kSub;
    std::vector<double> y(u.size());
    double pos = 0;
    double vel = 0;
    // Holds delay + 1 values, so after each push the front is u[n − delay − 1], zero before the
    // start. With delay 0 that is the previous sample.
    std::deque<double> line(static_cast<size_t>(p.delay) + 1, 0.0);
    for (size_t n = 0; n < u.size(); ++n) {
        // Taken before this sample's integration, so y[n] reflects only inputs already in the
        // plant.
        y[n] = pos;
        line.push_back(u[n]);
        const double in = line.front();
        line.pop_front();
        for (int k = 0; k < kSub; ++k) {
            if (p.zeta > 0) {
                // The second-order plant is pos'' = ω²(in − pos) − 2ζω·pos'. Velocity is updated
                // first and the new velocity moves the position.
                const double acc = p.omega * p.omega * (in - pos) - 2 * p.zeta * p.omega * vel;
                vel += acc * dt;
                pos += vel * dt;
            } else {
                // First-order lag toward the held input with time constant tau.
                pos += (in - pos) / p.tau * dt;
            }
        }
    }
    return y;
}

// Levels held for 0.1 to 0.6 s each, as a pilot's flicks of the stick.
std::vector<double> RandomSteps(size_t n, double amplitude, std::mt19937& random)
{
    std::uniform_real_distribution<double> level(-amplitude, amplitude);
    // Holds of 25 to 150 samples inclusive at 250 Hz.
    std::uniform_int_distribution<int> hold(static_cast<int>(0.1 * kRate), static_cast<int>(0.6 * kRate));
    std::vector<double> u;
    while (u.size() < n) {
        // The last block may overrun n; resize trims it.
        u.insert(u.end(), static_cast<size_t>(hold(random)), level(random));
    }
    u.resize(n);
    return u;
}

StepFigures TrueFigures(const Plant& p)
{
    // The unit step is as long as the default response span, so the true figures cover the same
    // time as an estimate's.
    std::vector<double> unit(static_cast<size_t>(StepOptions{}.responseSeconds * kRate), 1.0);
    return MeasureStep(Simulate(p, unit), kRate);
}

bool Near(double estimate, double truth, double share, double absolute)
{
    // Passes within the larger of a share of |truth| and an absolute amount. For truth 0.02 s,
    // share 0.1 and absolute 0.004, the allowance is 0.004.
    return std::abs(estimate - truth) <= std::max(share * std::abs(truth), absolute);
}

}  // namespace

// Lets Plant be a QTest column type in estimateMatchesPlant_data.
Q_DECLARE_METATYPE(Plant)

class TstStepResponse : public QObject {
    Q_OBJECT

private slots:
    void figuresOfKnownCurves_data();
    void figuresOfKnownCurves();
    void estimateMatchesPlant_data();
    void estimateMatchesPlant();
    void tooLittleInput_data();
    void tooLittleInput();
    void breaksGiveOneCurveEach();
};

void TstStepResponse::figuresOfKnownCurves_data()
{
    QTest::addColumn<double>("zeta");
    QTest::addColumn<double>("rise");
    QTest::addColumn<double>("overshoot");
    QTest::addColumn<double>("delay");
    // First order, tau 0.1 s: 10-90 % in tau ln 9, half way at tau ln 2, no overshoot.
    QTest::newRow("first order") << 0.0 << 0.1 * std::log(9.0) << 0.0 << 0.1 * std::log(2.0);
    // Second order overshoot: exp(-pi zeta / sqrt(1 - zeta^2)).
    QTest::newRow("zeta 0.3") << 0.3 << -1.0 << 100 * std::exp(-std::numbers::pi * 0.3 / std::sqrt(1 - 0.09)) << -1.0;
    // Rise and delay of −1 mean not checked, so only final value and overshoot are compared for
    // second order. Zeta 0.3 gives about 37.2 % and zeta 0.6 about 9.5 %.
    QTest::newRow("zeta 0.6") << 0.6 << -1.0 << 100 * std::exp(-std::numbers::pi * 0.6 / std::sqrt(1 - 0.36)) << -1.0;
}

// Analytic curves sampled at 10 kHz: the figures are the textbook ones.
void TstStepResponse::figuresOfKnownCurves()
{
    QFETCH(double, zeta);
    QFETCH(double, rise);
    QFETCH(double, overshoot);
    QFETCH(double, delay);
    // 3 s at 10 kHz is 30000 samples.
    constexpr double kFine = 10000;
    std::vector<double> s(static_cast<size_t>(3 * kFine));
    // 3 Hz natural frequency. At zeta 0.3 the envelope decays by e^(−ζωt) ≈ e^−17 by 3 s, so the
    // curve settles well inside the record.
    const double omega = 2 * std::numbers::pi * 3;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kFine;
        if (zeta == 0) {
            s[i] = 1 - std::exp(-t / 0.1);
        } else {
            const double wd = omega * std::sqrt(1 - zeta * zeta);
            // The underdamped unit-step response, starting at 0 with zero slope.
            s[i] = 1 - std::exp(-zeta * omega * t) *
                           (std::cos(wd * t) + zeta / std::sqrt(1 - zeta * zeta) * std::sin(wd * t));
        }
    }
    const StepFigures f = MeasureStep(s, kFine);
    QVERIFY2(Near(f.finalValue, 1, 0.001, 0), qPrintable(QString::number(f.finalValue)));
    if (rise >= 0) {
        QVERIFY2(Near(f.riseTime, rise, 0.001, 0), qPrintable(QString::number(f.riseTime)));
        QVERIFY2(Near(f.delay, delay, 0.001, 0), qPrintable(QString::number(f.delay)));
    }
    // Overshoot is in percent. The 0.01-point absolute allowance covers the first order's truth of
    // zero.
    QVERIFY2(Near(f.overshoot, overshoot, 0.01, 0.01), qPrintable(QString::number(f.overshoot)));
    QVERIFY(f.settlingTime > 0 && f.settlingTime < 3);
}

void TstStepResponse::estimateMatchesPlant_data()
{
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<double>("noise");
    // Field order is tau, omega, zeta, delay. First-order plants leave zeta 0, which is what
    // Simulate branches on.
    const Plant fast{0.02, 0, 0, 2};
    const Plant slow{0.06, 0, 0, 6};
    const Plant bouncy{0, 2 * std::numbers::pi * 8, 0.3, 3};
    const Plant damped{0, 2 * std::numbers::pi * 5, 0.7, 4};
    QTest::newRow("first order 20 ms, 2 samples late") << fast << 0.0;
    QTest::newRow("first order 60 ms, 6 samples late") << slow << 0.0;
    QTest::newRow("second order 8 Hz zeta 0.3") << bouncy << 0.0;
    QTest::newRow("second order 5 Hz zeta 0.7") << damped << 0.0;
    // A noise deviation of 10 against input levels of up to ±200.
    QTest::newRow("first order 20 ms, noisy") << fast << 10.0;
    QTest::newRow("second order 8 Hz zeta 0.3, noisy") << bouncy << 10.0;
    QTest::newRow("second order 5 Hz zeta 0.7, noisy") << damped << 10.0;
}

// A minute of random steps through a known plant: the estimate's figures are the plant's own, within
// 10 % or one sample, also with gyro-like noise on the output.
void TstStepResponse::estimateMatchesPlant()
{
    QFETCH(Plant, plant);
    QFETCH(double, noise);
    // A fixed seed makes the input and noise the same on every run.
    std::mt19937 random(7);
    // 60 s is 15000 samples of levels within ±200.
    const std::vector<double> u = RandomSteps(static_cast<size_t>(60 * kRate), 200, random);
    std::vector<double> y = Simulate(plant, u);
    std::normal_distribution<double> jitter(0, noise);
    for (double& v : y) {
        v += noise > 0 ? jitter(random) : 0;
    }
    const StepCurve curve = EstimateStepResponse(u, y, StepOptions{});
    QCOMPARE(curve.status, StepStatus::Ok);
    // A minute of data must yield more than 50 segments.
    QVERIFY(curve.segments > 50);
    const StepFigures truth = TrueFigures(plant);
    const StepFigures& f = curve.figures;
    const QString why = QStringLiteral("rise %1/%2 delay %3/%4 overshoot %5/%6 final %7")
                            .arg(f.riseTime)
                            .arg(truth.riseTime)
                            .arg(f.delay)
                            .arg(truth.delay)
                            .arg(f.overshoot)
                            .arg(truth.overshoot)
                            .arg(f.finalValue);
    // Every plant here has unit static gain, so the estimate must end within 10 % of 1.
    QVERIFY2(Near(f.finalValue, 1, 0.1, 0), qPrintable(why));
    // Times are allowed 10 % or one sample (4 ms), whichever is larger.
    QVERIFY2(Near(f.riseTime, truth.riseTime, 0.1, 1 / kRate), qPrintable(why));
    QVERIFY2(Near(f.delay, truth.delay, 0.1, 1 / kRate), qPrintable(why));
    // Noise leaves wiggles of a percent or two on the flat part, which the peak picks up.
    QVERIFY2(Near(f.overshoot, truth.overshoot, 0.1, noise > 0 ? 2.0 : 1.0), qPrintable(why));
}

void TstStepResponse::tooLittleInput_data()
{
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("threshold");
    // Levels within ±5 span at most 10, under the threshold of 20.
    QTest::newRow("sticks barely moved") << 5.0 << 60.0 << 20.0;
    QTest::newRow("sticks still") << 0.0 << 60.0 << 20.0;
    // Even with no threshold, an input that never moves is expected to be refused.
    QTest::newRow("sticks still, no threshold") << 0.0 << 60.0 << 0.0;
    // At full amplitude, 1.5 s (375 samples) is expected to be too short.
    QTest::newRow("shorter than a window") << 200.0 << 1.5 << 20.0;
}

void TstStepResponse::tooLittleInput()
{
    QFETCH(double, amplitude);
    QFETCH(double, seconds);
    QFETCH(double, threshold);
    std::mt19937 random(3);
    const std::vector<double> u = RandomSteps(static_cast<size_t>(seconds * kRate), amplitude, random);
    StepOptions options;
    options.minInputSpan = threshold;
    const StepCurve curve = EstimateStepResponse(u, Simulate(Plant{0.02, 0, 0, 2}, u), options);
    // A refusal carries no segments and an empty step curve.
    QCOMPARE(curve.status, StepStatus::NotEnoughInput);
    QCOMPARE(curve.segments, 0);
    QVERIFY(curve.step.empty());
}

// Gains written at 30 s: the spans before and after get a curve each, of their own plant, labelled.
void TstStepResponse::breaksGiveOneCurveEach()
{
    std::mt19937 random(11);
    // 7500 samples per half.
    const size_t half = static_cast<size_t>(30 * kRate);
    const std::vector<double> u = RandomSteps(2 * half, 200, random);
    const Plant before{0, 2 * std::numbers::pi * 5, 0.7, 3};
    const Plant after{0, 2 * std::numbers::pi * 8, 0.3, 3};
    // Each half is simulated on its own, so the second plant starts from rest at the break.
    std::vector<double> y = Simulate(before, {u.begin(), u.begin() + static_cast<std::ptrdiff_t>(half)});
    const std::vector<double> y2 = Simulate(after, {u.begin() + static_cast<std::ptrdiff_t>(half), u.end()});
    y.insert(y.end(), y2.begin(), y2.end());
    // A break past the end of the data is expected to add no curve.
    const std::vector<StepBreak> breaks = {{half, "ROLL P 200"}, {10 * half, "beyond the data"}};
    // "start" labels the span before the first break.
    const auto curves = EstimateStepResponses(u, y, breaks, StepOptions{}, "start");
    QCOMPARE(curves.size(), size_t(2));
    QCOMPARE(curves[0].label, std::string("start"));
    QCOMPARE(curves[1].label, std::string("ROLL P 200"));
    // The break index is both where the first span ends and where the second begins.
    QCOMPARE(curves[0].last, half);
    QCOMPARE(curves[1].first, half);
    QVERIFY(Near(curves[0].figures.overshoot, TrueFigures(before).overshoot, 0.1, 1.0));
    QVERIFY(Near(curves[1].figures.overshoot, TrueFigures(after).overshoot, 0.1, 1.0));
    // Zeta 0.3 overshoots about 37 % against about 4.6 % for zeta 0.7, so a 20-point gap separates
    // the two spans.
    QVERIFY(curves[1].figures.overshoot > curves[0].figures.overshoot + 20);
}

QTEST_APPLESS_MAIN(TstStepResponse)
#include "tst_step_response.moc"

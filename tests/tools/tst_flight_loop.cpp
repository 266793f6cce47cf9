#include <QtTest>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "analysis/step_response.h"
#include "analysis/welch_psd.h"
#include "fcsim/fc_simulator.h"
#include "fcsim/vibration.h"
#include "uplink_reader.h"

using namespace telsoren::fcsim;
using namespace fcsim_test;
namespace analysis = telsoren::analysis;

namespace {

constexpr int64_t kStart = 1'000'000;
constexpr double kRate = 250;

struct Flight {
    std::vector<double> setpoint;
    std::vector<double> gyro;
    std::vector<uint8_t> bytes;
};

float FloatAt(const std::vector<uint8_t>& p, size_t at)
{
    const uint32_t bits =
        (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) | p[at + 3];
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

SimConfig LoopConfig(uint32_t seed = 1)
{
    SimConfig config;
    config.flightModel = FlightModel::Loop;
    config.rates = {0, 0, 0, 0, 0, 0, 1};
    config.userFrames = {*ParseUserFrameLayout("F1@250:Float=roll.rate.set,Float=roll.rate", nullptr)};
    config.seed = seed;
    return config;
}

// Flies `seconds` with roll rate P set to `rollP` (the other gains the loop mode's own) and collects the roll
// rate setpoint and gyro the FC reports in its user frame.
Flight Fly(FcSimulator& sim, double seconds)
{
    Flight f;
    sim.Start(kStart);
    sim.Advance(kStart + static_cast<int64_t>(seconds * 1e6), f.bytes);
    for (const Frame& frame : SplitUplink(f.bytes).frames) {
        if (frame.code == 0xF1 && frame.payload.size() == 8) {
            f.setpoint.push_back(FloatAt(frame.payload, 0));
            f.gyro.push_back(FloatAt(frame.payload, 4));
        }
    }
    return f;
}

Flight FlyWithRollP(uint16_t rollP, double seconds = 60)
{
    FcSimulator sim(LoopConfig());
    auto gains = sim.Gains();
    gains[0] = rollP;
    sim.SetGains(gains);
    return Fly(sim, seconds);
}

double RestingSpread(const Flight& f)
{
    // The last two seconds of each 20 s cycle the sticks rest: what moves then is the loop itself.
    double sum = 0;
    double sumSq = 0;
    int n = 0;
    for (size_t i = 0; i < f.gyro.size(); ++i) {
        const double phase = std::fmod(static_cast<double>(i) / kRate, FlightLoop::kCycleSeconds);
        if (phase > 18.5) {
            sum += f.gyro[i];
            sumSq += f.gyro[i] * f.gyro[i];
            ++n;
        }
    }
    return n > 0 ? std::sqrt(std::max(0.0, sumSq / n - (sum / n) * (sum / n))) : 0;
}

// A downlink PID frame: AA AF code len payload sum.
std::vector<uint8_t> PidFrame(int group, const std::vector<uint16_t>& gains)
{
    std::vector<uint8_t> f = {0xAA, 0xAF, uint8_t(0x10 + group - 1), uint8_t(gains.size() * 2)};
    for (uint16_t g : gains) {
        f.push_back(uint8_t(g >> 8));
        f.push_back(uint8_t(g));
    }
    uint8_t sum = 0;
    for (uint8_t b : f) {
        sum = uint8_t(sum + b);
    }
    f.push_back(sum);
    return f;
}

}  // namespace

class tst_FlightLoop : public QObject {
    Q_OBJECT

private slots:
    void higherPOvershootsMore();
    void tooHighPOscillates();
    void writtenGainsReachTheLoop();
    void sameSeedSameFlight();
    void aliasedFrequency_data();
    void aliasedFrequency();
    void vibrationPeakLandsWherePredicted_data();
    void vibrationPeakLandsWherePredicted();
};

// The promise of the loop mode: raising roll P makes the roll rate answer faster and overshoot more.
void tst_FlightLoop::higherPOvershootsMore()
{
    double lastOvershoot = -10;
    double lastRise = 1e9;
    for (uint16_t p : {uint16_t(80), uint16_t(150), uint16_t(300), uint16_t(600)}) {
        const Flight f = FlyWithRollP(p);
        const analysis::StepCurve curve = analysis::EstimateStepResponse(f.setpoint, f.gyro, {});
        QCOMPARE(curve.status, analysis::StepStatus::Ok);
        const auto& fig = curve.figures;
        const QString why = QStringLiteral("P %1: overshoot %2 %, rise %3 s, final %4")
                                .arg(p)
                                .arg(fig.overshoot)
                                .arg(fig.riseTime)
                                .arg(fig.finalValue);
        qInfo("%s", qPrintable(why));
        QVERIFY2(fig.overshoot > lastOvershoot + 2, qPrintable(why));
        QVERIFY2(fig.riseTime < lastRise, qPrintable(why));
        lastOvershoot = fig.overshoot;
        lastRise = fig.riseTime;
    }
}

void tst_FlightLoop::tooHighPOscillates()
{
    const double calm = RestingSpread(FlyWithRollP(150, 20));
    const double wild = RestingSpread(FlyWithRollP(3000, 20));
    QVERIFY2(calm < 10, qPrintable(QString::number(calm)));
    QVERIFY2(wild > 10 * calm && wild > 20, qPrintable(QStringLiteral("%1 vs %2").arg(wild).arg(calm)));
}

// Gains arrive as the ground station sends them, a PID frame for group 1, and the loop flies them at once.
void tst_FlightLoop::writtenGainsReachTheLoop()
{
    FcSimulator sim(LoopConfig());
    std::vector<uint8_t> out;
    sim.OnDownlink(PidFrame(1, {3000, 20, 100, 150, 20, 100, 300, 20, 0}), kStart, out);
    QCOMPARE(sim.Gains()[0], uint16_t(3000));
    QVERIFY(RestingSpread(Fly(sim, 20)) > 20);
}

void tst_FlightLoop::sameSeedSameFlight()
{
    FcSimulator a(LoopConfig(5));
    FcSimulator b(LoopConfig(5));
    FcSimulator c(LoopConfig(6));
    const Flight fa = Fly(a, 5);
    QVERIFY(fa.gyro.size() > 1000);
    QCOMPARE(Fly(b, 5).bytes, fa.bytes);
    QVERIFY(Fly(c, 5).bytes != fa.bytes);
}

void tst_FlightLoop::aliasedFrequency_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("seen");
    QTest::addRow("below Nyquist") << 100.0 << 250.0 << 100.0;
    QTest::addRow("at Nyquist") << 125.0 << 250.0 << 125.0;
    QTest::addRow("folded once") << 139.5 << 250.0 << 110.5;
    QTest::addRow("at the rate") << 250.0 << 250.0 << 0.0;
    QTest::addRow("past the rate") << 300.0 << 250.0 << 50.0;
    QTest::addRow("folded twice") << 230.0 << 100.0 << 30.0;
}

void tst_FlightLoop::aliasedFrequency()
{
    QFETCH(double, hz);
    QFETCH(double, rate);
    QFETCH(double, seen);
    QCOMPARE(AliasedHz(hz, rate), seen);
}

void tst_FlightLoop::vibrationPeakLandsWherePredicted_data()
{
    QTest::addColumn<double>("sensorRate");
    QTest::addRow("250 Hz: folded") << 250.0;
    QTest::addRow("200 Hz: folded further") << 200.0;
    QTest::addRow("500 Hz: seen as it is") << 500.0;
}

// The first ten seconds fly at throttle 0.35, so the motors hum at one frequency; the gyro's spectrum peaks
// where sampling at the sensor rate folds it.
void tst_FlightLoop::vibrationPeakLandsWherePredicted()
{
    QFETCH(double, sensorRate);
    SimConfig config = LoopConfig();
    config.rates = {0, sensorRate, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    FcSimulator sim(config);
    std::vector<uint8_t> out;
    sim.Start(kStart);
    sim.Advance(kStart + 9'000'000, out);
    std::vector<double> gyro;
    for (const Frame& frame : SplitUplink(out).frames) {
        if (frame.code == 0x02) {
            gyro.push_back(int16_t((frame.payload[6] << 8) | frame.payload[7]));
        }
    }
    // The spectrum window's own estimate: Welch over the newest samples (up to 4096) in 512-sample segments.
    constexpr size_t kLength = 512;
    QVERIFY(gyro.size() >= 3 * kLength);
    const std::vector<float> newest(gyro.end() - static_cast<std::ptrdiff_t>(std::min<size_t>(gyro.size(), 4096)),
                                    gyro.end());
    analysis::WelchPsd welch;
    analysis::PowerSpectrum spectrum;
    QVERIFY(welch.Compute(newest, sensorRate, kLength, spectrum));
    const double binHz = spectrum.binHz;
    // Above 20 Hz the flight itself has little left; the strongest bin there is the motors.
    size_t peak = static_cast<size_t>(20 / binHz);
    for (size_t k = peak; k < spectrum.density.size(); ++k) {
        if (spectrum.density[k] > spectrum.density[peak]) {
            peak = k;
        }
    }
    const double expected = AliasedHz(MotorVibrationHz(0.35), sensorRate);
    QVERIFY2(std::abs(double(peak) * binHz - expected) <= binHz,
             qPrintable(QStringLiteral("peak %1 Hz, expected %2 Hz").arg(double(peak) * binHz).arg(expected)));
}

QTEST_GUILESS_MAIN(tst_FlightLoop)
#include "tst_flight_loop.moc"

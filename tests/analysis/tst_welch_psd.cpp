/*
 * Tests WelchPsd and SpectrogramBuilder on synthetic cosines with offsets and NaNs. Each Compute
 * fills a PowerSpectrum or Spectrogram and returns false when there is nothing usable. The checks
 * cover bin count and spacing, averaged and skipped segment counts, peak positions and power
 * integrated over a peak. They also cover removal of a DC offset, and which spectrogram columns a
 * NaN blanks.
 */
#include <QtTest>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "analysis/psd_spectrogram.h"
#include "analysis/welch_psd.h"

using telsoren::analysis::PowerSpectrum;
using telsoren::analysis::Spectrogram;
using telsoren::analysis::SpectrogramBuilder;
using telsoren::analysis::ToDecibels;
using telsoren::analysis::WelchPsd;

namespace {

// Cosines (phase 0 at the first sample, so one at Nyquist is not all zeros) plus an offset.
std::vector<float> Cosines(int count, double rate, const QList<double>& hz, const QList<double>& amplitude,
                           double offset)
{
    std::vector<float> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        double v = offset;
        // Tones pair with amplitudes by index, so amplitude must be at least as long as hz.
        for (qsizetype s = 0; s < hz.size(); ++s) {
            v += amplitude[s] * std::cos(2 * std::numbers::pi * hz[s] * i / rate);
        }
        x[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    return x;
}

// Searches from to to inclusive, and to must be a valid index. On a tie the earlier bin wins.
size_t PeakBin(const PowerSpectrum& s, size_t from, size_t to)
{
    size_t best = from;
    for (size_t k = from; k <= to; ++k) {
        if (s.density[k] > s.density[best]) {
            best = k;
        }
    }
    return best;
}

}  // namespace

class TstWelchPsd : public QObject {
    Q_OBJECT

private slots:
    void sinesHavePeaksAndPower_data();
    void sinesHavePeaksAndPower();
    void nothingUsable_data();
    void nothingUsable();
    void spectrogramFollowsTheSignal();
};

void TstWelchPsd::sinesHavePeaksAndPower_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("segment");
    QTest::addColumn<QList<double>>("hz");
    QTest::addColumn<QList<double>>("amplitude");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QList<int>>("nans");
    QTest::addColumn<int>("segments");  ///< averaged
    QTest::addColumn<int>("skipped");

    using L = QList<double>;
    // The segment is clipped to 256 samples, giving one segment, 129 bins and 50/256 Hz per bin.
    QTest::addRow("50 Hz, 256 samples, a segment longer than the window is clipped to it")
        << 50.0 << 256 << 1024 << L{7.3} << L{2.0} << 0.0 << QList<int>{} << 1 << 0;
    // The expected counts fit segments stepping by half their length: (4096 − 1024)/512 + 1 = 7.
    QTest::addRow("250 Hz, 4096 samples, two sines 20 dB apart, 7 segments")
        << 250.0 << 4096 << 1024 << L{47.3, 93.1} << L{1.0, 0.1} << 0.0 << QList<int>{} << 7 << 0;
    QTest::addRow("1000 Hz, 16384 samples, three sines 40 dB apart")
        << 1000.0 << 16384 << 4096 << L{12.5, 180.2, 433.0} << L{3.0, 0.5, 0.03} << 0.0 << QList<int>{} << 7 << 0;
    // At exactly 125 Hz, a 250 Hz cosine alternates +1 and −1.
    QTest::addRow("a cosine at exactly Nyquist has the power of its square")
        << 250.0 << 4096 << 512 << L{125.0, 31.0} << L{1.0, 1.0} << 0.0 << QList<int>{} << 15 << 0;
    QTest::addRow("a large DC offset is removed and hides nothing near DC")
        << 250.0 << 4096 << 1024 << L{1.2, 20.1} << L{0.5, 1.0} << 500.0 << QList<int>{} << 7 << 0;
    // Of 15 segments of 512 stepping by 256, sample 100 lies only in the first. Sample 2000 lies
    // in those starting at 1536 and 1792, and 4095 only in the last: 4 skipped, 11 kept.
    QTest::addRow("segments holding a NaN are left out, the rest still measure")
        << 1000.0 << 4096 << 512 << L{120.7} << L{1.0} << 0.0 << QList<int>{100, 2000, 4095} << 11 << 4;
}

// Each sine's peak lies within one bin of its frequency, and the density integrated over its peak gives
// its power (A²/2; A² at Nyquist, where a cosine has no mirror) within 1 dB.
void TstWelchPsd::sinesHavePeaksAndPower()
{
    QFETCH(double, rate);
    QFETCH(int, window);
    QFETCH(int, segment);
    QFETCH(QList<double>, hz);
    QFETCH(QList<double>, amplitude);
    QFETCH(double, offset);
    QFETCH(QList<int>, nans);
    QFETCH(int, segments);
    QFETCH(int, skipped);

    // The window column is the total sample count.
    std::vector<float> x = Cosines(window, rate, hz, amplitude, offset);
    for (const int i : nans) {
        x[static_cast<size_t>(i)] = std::numeric_limits<float>::quiet_NaN();
    }
    WelchPsd psd;
    PowerSpectrum s;
    QVERIFY(psd.Compute(x, rate, static_cast<size_t>(segment), s));
    QCOMPARE(static_cast<int>(s.segments), segments);
    QCOMPARE(static_cast<int>(s.skipped), skipped);
    const size_t length = std::min(segment, window);
    QCOMPARE(s.density.size(), length / 2 + 1);
    // The spacing is rate over the clipped length, e.g. 250/1024 ≈ 0.244 Hz.
    QCOMPARE(s.binHz, rate / static_cast<double>(length));
    const size_t last = s.density.size() - 1;
    for (const double d : s.density) {
        QVERIFY(std::isfinite(d) && d >= 0);
    }

    for (qsizetype i = 0; i < hz.size(); ++i) {
        const double trueBin = hz[i] / s.binHz;
        const auto nearest = static_cast<size_t>(std::lround(trueBin));
        // Looks 10 bins either side, never below bin 1, so DC cannot be taken as the peak.
        const size_t from = nearest > 10 ? nearest - 10 : 1;
        const size_t to = std::min(last, nearest + 10);
        const size_t peak = PeakBin(s, from, to);
        QVERIFY2(std::abs(static_cast<double>(peak) - trueBin) <= 1.0,
                 qPrintable(QStringLiteral("%1 Hz peaks at %2 Hz").arg(hz[i]).arg(s.Frequency(peak))));

        double power = 0;
        // Sums density·binHz over ±4 bins to gather the peak the window spreads out. Amplitude 0.1
        // should give 0.005, 20 dB under the 1.0 tone's 0.5.
        for (size_t k = nearest > 4 ? nearest - 4 : 0; k <= std::min(last, nearest + 4); ++k) {
            power += s.density[k] * s.binHz;
        }
        // Exact comparison holds because 125.0 equals 250/2 exactly.
        const bool nyquist = hz[i] == rate / 2;
        const double truth = nyquist ? amplitude[i] * amplitude[i] : amplitude[i] * amplitude[i] / 2;
        const double errorDb = 10 * std::log10(power / truth);
        QVERIFY2(std::abs(errorDb) <= 1.0,
                 qPrintable(QStringLiteral("%1 Hz: power off by %2 dB").arg(hz[i]).arg(errorDb, 0, 'f', 2)));
    }
    if (offset != 0) {
        // The offset is gone from DC itself, far below the sines' peak.
        const double peak = s.density[PeakBin(s, 1, last)];
        // After offset removal, the DC bin must lie at least 40 dB under the strongest peak.
        QVERIFY(ToDecibels(s.density[0]) < ToDecibels(peak) - 40);
    }
}

void TstWelchPsd::nothingUsable_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("allNan");
    QTest::addRow("one sample") << 1 << 250.0 << false;
    QTest::addRow("no rate") << 256 << 0.0 << false;
    // A NaN every 32 samples falls in every 64-sample segment.
    QTest::addRow("every segment holds a NaN") << 256 << 250.0 << true;
}

void TstWelchPsd::nothingUsable()
{
    QFETCH(int, count);
    QFETCH(double, rate);
    QFETCH(bool, allNan);
    std::vector<float> x(static_cast<size_t>(count), 1.0f);
    if (allNan) {
        for (size_t i = 0; i < x.size(); i += 32) {
            x[i] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    WelchPsd psd;
    PowerSpectrum s;
    QVERIFY(!psd.Compute(x, rate, 64, s));
    // A failed Compute must leave the density empty.
    QVERIFY(s.density.empty());
}

// A tone that jumps from 20 Hz to 80 Hz halfway: older columns peak at 20, newer ones at 80; the newest
// column is half a segment before the newest sample; a NaN blanks only the column(s) holding it.
void TstWelchPsd::spectrogramFollowsTheSignal()
{
    const double rate = 250;
    const int count = 2500;  // ten seconds
    std::vector<float> x(count);
    for (int i = 0; i < count; ++i) {
        const double hz = i < count / 2 ? 20 : 80;
        x[static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
    }
    x[600] = std::numeric_limits<float>::quiet_NaN();
    SpectrogramBuilder builder;
    Spectrogram map;
    QVERIFY(builder.Compute(x, rate, 128, 40, map));
    QVERIFY(map.columns > 10 && map.columns <= 40);
    // 128/2 + 1 = 65 bins.
    QCOMPARE(map.bins, size_t{65});
    QCOMPARE(map.binHz, rate / 128);
    const double newest = map.firstColumnSeconds + static_cast<double>(map.columns - 1) * map.columnStepSeconds;
    // Column times are seconds relative to the newest sample, negative into the past. The newest
    // column sits 64 samples, half a segment, before the end.
    QCOMPARE(newest, -64 / rate);
    QVERIFY(map.firstColumnSeconds >= -static_cast<double>(count) / rate);
    int blank = 0;
    for (size_t c = 0; c < map.columns; ++c) {
        // Converts a column time back to a sample index, e.g. the newest is 2500 − 64 = 2436.
        const double centre = static_cast<double>(count) + (map.firstColumnSeconds + c * map.columnStepSeconds) * rate;
        if (std::isnan(map.At(c, 0))) {
            ++blank;
            // A blank column's centre must lie within half a segment of the NaN at sample 600.
            QVERIFY(std::abs(centre - 600) < 64);
            continue;
        }
        // Columns centred within 64 samples of sample 1250 mix both tones.
        if (std::abs(centre - count / 2) < 64) {
            continue;  // straddles the jump
        }
        // The search starts at bin 1, so DC is never taken as the peak.
        size_t peak = 1;
        for (size_t k = 1; k < map.bins; ++k) {
            if (map.At(c, k) > map.At(c, peak)) {
                peak = k;
            }
        }
        const double expected = centre < count / 2 ? 20 : 80;
        // At 250/128 ≈ 1.95 Hz per bin, 20 Hz is bin 10.24 and 80 Hz is bin 40.96. One bin of
        // slack covers the rounding.
        QVERIFY2(std::abs(peak * map.binHz - expected) <= map.binHz, qPrintable(QString::number(c)));
    }
    // Depending on where the column steps land, one or two columns cover the NaN.
    QVERIFY(blank >= 1 && blank <= 2);
}

QTEST_APPLESS_MAIN(TstWelchPsd)
#include "tst_welch_psd.moc"

/*
 * Checks RealFft against known cosines, a forward-then-inverse round trip, and plans built on many
 * threads at once. Every test builds one RealFft for a given length and sizes its complex output
 * from BinCount(). Forward and Inverse are then called on vectors of exactly those sizes.
 */
#include <QtTest>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include "analysis/real_fft.h"

using telsoren::analysis::RealFft;

class TstRealFft : public QObject {
    Q_OBJECT

private slots:
    void sineLandsInItsBin_data();
    void sineLandsInItsBin();
    void inverseUndoesForward();
    void plansMadeOnManyThreadsAtOnce();
};

void TstRealFft::sineLandsInItsBin_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("bin");
    QTest::newRow("power of two") << 256 << 17;
    // 225 is odd, so it has no Nyquist bin and is not a power of two.
    QTest::newRow("odd length") << 225 << 40;
    QTest::newRow("Nyquist") << 64 << 32;
}

// A cosine of k cycles per length puts length/2 in bin k (length at Nyquist, where it has no mirror) and
// nothing elsewhere; a constant offset shows in DC alone.
void TstRealFft::sineLandsInItsBin()
{
    QFETCH(int, length);
    QFETCH(int, bin);
    std::vector<double> x(length);
    for (int i = 0; i < length; ++i) {
        x[i] = 0.5 + std::cos(2 * std::numbers::pi * bin * i / length);
    }
    RealFft fft(length);
    std::vector<std::complex<double>> out(fft.BinCount());
    fft.Forward(x, out);
    // Only an even length can hit this case, e.g. length 64 with bin 32.
    const bool nyquist = 2 * bin == length;
    for (int k = 0; k < int(out.size()); ++k) {
        // For length 256 and bin 17, DC expects 0.5·256 = 128 and bin 17 expects 128. For 64/32
        // the Nyquist bin holds the full 64.
        const double expected = k == 0 ? 0.5 * length : k == bin ? (nyquist ? length : length / 2.0) : 0.0;
        // The tolerance grows with the length, as the rounding of longer sums does.
        QVERIFY2(std::abs(std::abs(out[k]) - expected) < 1e-6 * length, qPrintable(QString::number(k)));
    }
}

void TstRealFft::inverseUndoesForward()
{
    const int n = 100;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        x[i] = std::sin(i * 0.37) + 0.01 * i;
    }
    RealFft fft(n);
    std::vector<std::complex<double>> bins(fft.BinCount());
    std::vector<double> back(n);
    fft.Forward(x, bins);
    fft.Inverse(bins, back);
    for (int i = 0; i < n; ++i) {
        // The inverse as tested is unscaled: back holds n times the input, so it is divided by n
        // before comparing.
        QVERIFY(std::abs(back[i] / n - x[i]) < 1e-9);
    }
}

// Spectra and step responses plan on their own worker threads.
void TstRealFft::plansMadeOnManyThreadsAtOnce()
{
    std::vector<std::thread> threads;
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
        // Each thread writes only its own element of good, and the vector is never resized while
        // they run, so no lock is taken.
        threads.emplace_back([t, &good] {
            for (int round = 0; round < 20; ++round) {
                // Lengths differ across threads and rounds (thread 2, round 5 is 101), so plans
                // for new lengths keep being made concurrently.
                const int n = 64 + 16 * t + round;
                RealFft fft(n);
                std::vector<double> x(n, 1.0);
                std::vector<std::complex<double>> out(fft.BinCount());
                fft.Forward(x, out);
                // A constant 1.0 sums to exactly n in the DC bin.
                good[t] += std::abs(out[0].real() - n) < 1e-9 ? 1 : 0;
            }
        });
    }
    // Joining every thread before reading good makes their writes visible here.
    for (auto& th : threads) {
        th.join();
    }
    for (int g : good) {
        QCOMPARE(g, 20);
    }
}

QTEST_APPLESS_MAIN(TstRealFft)
#include "tst_real_fft.moc"

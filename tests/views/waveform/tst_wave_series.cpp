/*
 * Tests WaveSeries, a growing run of (int32 x, float y) points, against plain vectors holding the
 * same data. MakeSeries fills a series and two parallel vectors from a fixed seed, so every run
 * sees the same recording and the vectors act as the reference. The tests check these on each
 * Steps pattern: appending and the order rule, index access, binary search bounds, min/max spans,
 * decimation into pixel columns, and the memory taken per point. The `_data` slots supply rows to
 * the test slot of the same name.
 */
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "views/waveform/wave_series.h"

using telsoren::views::DecimatedPoint;
using telsoren::views::ValueSpan;
using telsoren::views::WaveSeries;

class tst_WaveSeries : public QObject {
    Q_OBJECT

public:
    // How x goes on from point to point; every pattern has a few long gaps, which start new chunks.
    enum class Steps {
        Random,       // 0 to 3: repeated x and small gaps everywhere
        Consecutive,  // 1, the usual recording
        RareGaps,     // 1 with now and then a step of 0 or 5 inside a chunk
    };
    // Registers Steps with the meta-object system so it can serve as the type of a QTest data
    // column.
    Q_ENUM(Steps)

private:
    // Starts at x = 1 and adds each point's step before appending, so the first x is at least 1.
    // Every 5000th point (i = 4999, 9999, ...) jumps 70000 instead; with Consecutive steps x runs
    // 2..5000, then 75000. The caller's vectors are appended to, not cleared, and y is uniform in
    // -1000..1000.
    static WaveSeries MakeSeries(size_t count, std::vector<int32_t>& xs, std::vector<float>& ys, unsigned seed,
                                 Steps steps = Steps::Random)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> step(0, 3);
        std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
        WaveSeries s;
        int32_t x = 1;
        for (size_t i = 0; i < count; ++i) {
            int next = 1;
            if (steps == Steps::Random) {
                next = step(rng);
            } else if (steps == Steps::RareGaps && i % 3001 == 1500) {
                next = (i / 3001) % 2 == 0 ? 5 : 0;
            }
            x += (i % 5000 == 4999) ? 70000 : next;
            const float y = value(rng);
            s.Append(x, y);
            xs.push_back(x);
            ys.push_back(y);
        }
        return s;
    }

    // Shared by AddStepRows and decimate_data, so every data-driven test names its rows the same
    // way.
    static std::vector<std::pair<const char*, Steps>> StepNames()
    {
        return {{"random steps", Steps::Random}, {"consecutive", Steps::Consecutive}, {"rare gaps", Steps::RareGaps}};
    }

    static void AddStepRows()
    {
        QTest::addColumn<Steps>("steps");
        for (const auto& [name, steps] : StepNames()) {
            QTest::newRow(name) << steps;
        }
    }

private slots:
    void appendKeepsOrder()
    {
        WaveSeries s;
        QVERIFY(s.Append(5, 1.0f));
        QVERIFY(s.Append(5, 2.0f));  // equal x continues a recording read back from a file
        // A smaller x is refused and not stored, which is why the size stays 2.
        QVERIFY(!s.Append(4, 3.0f));
        QCOMPARE(s.Size(), size_t(2));
        QCOMPARE(s.LastX(), 5);
        QCOMPARE(s.Y(1), 2.0f);
        s.Clear();
        QVERIFY(s.Empty());
        QVERIFY(s.Append(-3, 0.5f));  // after a clear any x starts a new run
    }

    void boundsAndPointsMatchPlainArrays_data() { AddStepRows(); }

    void boundsAndPointsMatchPlainArrays()
    {
        QFETCH(Steps, steps);
        std::vector<int32_t> xs;
        std::vector<float> ys;
        const WaveSeries s = MakeSeries(30000, xs, ys, 1, steps);
        QCOMPARE(s.Size(), xs.size());
        // Spot-checks every 997th index rather than all 30000.
        for (size_t i = 0; i < xs.size(); i += 997) {
            QCOMPARE(s.X(i), xs[i]);
            QCOMPARE(s.Y(i), ys[i]);
        }
        std::mt19937 rng(2);
        // Draws doubles from below the first x to past the last, so probes fall between integer x
        // values and outside the data.
        std::uniform_real_distribution<double> pick(-10, xs.back() + 10);
        for (int n = 0; n < 2000; ++n) {
            // The first four probes are fixed edges: below or at the start, exactly the last x,
            // and half past it.
            const double x = n < 4 ? std::vector<double>{0.0, 1.0, double(xs.back()), xs.back() + 0.5}[n] : pick(rng);
            const auto lower = size_t(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
            const auto upper = size_t(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
            QCOMPARE(s.LowerBound(x), lower);
            QCOMPARE(s.UpperBound(x), upper);
        }
    }

    void spanMatchesBruteForce_data() { AddStepRows(); }

    void spanMatchesBruteForce()
    {
        QFETCH(Steps, steps);
        std::vector<int32_t> xs;
        std::vector<float> ys;
        const WaveSeries s = MakeSeries(40000, xs, ys, 3, steps);
        std::mt19937 rng(4);
        // The range includes size(), so b can be one past the end and a == b gives an empty span.
        std::uniform_int_distribution<size_t> pick(0, xs.size());
        for (int n = 0; n < 500; ++n) {
            size_t a = pick(rng), b = pick(rng);
            if (a > b) {
                std::swap(a, b);
            }
            const ValueSpan span = s.Span(a, b);
            QCOMPARE(span.empty, a == b);
            if (a < b) {
                QCOMPARE(span.min, *std::min_element(ys.begin() + a, ys.begin() + b));
                QCOMPARE(span.max, *std::max_element(ys.begin() + a, ys.begin() + b));
            }
        }
    }

    void spanSkipsValuesThatAreNotFinite()
    {
        WaveSeries s;
        s.Append(1, 2.0f);
        s.Append(2, std::numeric_limits<float>::quiet_NaN());
        s.Append(3, std::numeric_limits<float>::infinity());
        s.Append(4, -1.0f);
        // NaN and infinity are skipped, so the span is -1..2; counting the infinity would have
        // made the max infinite.
        const ValueSpan span = s.Span(0, 4);
        QCOMPARE(span.min, -1.0f);
        QCOMPARE(span.max, 2.0f);
    }

    void decimate_data()
    {
        QTest::addColumn<double>("xmin");
        QTest::addColumn<double>("xmax");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("drawAll");
        QTest::addColumn<Steps>("steps");
        for (const auto& [name, steps] : StepNames()) {
            QTest::addRow("whole recording on 1000 columns, %s", name) << 0.0 << 250000.0 << 1000 << false << steps;
            QTest::addRow("page inside the recording, %s", name) << 12000.5 << 13500.5 << 977 << false << steps;
            QTest::addRow("page of a few points per column, %s", name) << 1000.5 << 4000.5 << 300 << false << steps;
            QTest::addRow("few columns, %s", name) << 100.0 << 90000.0 << 7 << false << steps;
            QTest::addRow("draw all, dense, %s", name) << 0.0 << 250000.0 << 800 << true << steps;
        }
    }

    // Every pixel column keeps the lowest and highest value of its points, nothing outside the column's
    // values is invented, and the output stays within a few points per column.
    void decimate()
    {
        QFETCH(double, xmin);
        QFETCH(double, xmax);
        QFETCH(int, columns);
        QFETCH(bool, drawAll);
        QFETCH(Steps, steps);
        std::vector<int32_t> xs;
        std::vector<float> ys;
        const WaveSeries s = MakeSeries(60000, xs, ys, 5, steps);
        std::vector<DecimatedPoint> out;
        s.Decimate(xmin, xmax, columns, drawAll, out);

        // columnOf maps x to a pixel column and clamps x == xmax into the last column. For "few
        // columns" the width is 89900 / 7 ≈ 12842.9, and x = 90000 gives floor(7) = 7, clamped to
        // 6.
        const double width = (xmax - xmin) / columns;
        auto columnOf = [&](double x) { return std::min(columns - 1, int(std::floor((x - xmin) / width))); };
        std::map<int, std::pair<float, float>> expected, got;
        auto add = [](std::map<int, std::pair<float, float>>& m, int c, float y) {
            auto [it, fresh] = m.try_emplace(c, y, y);
            if (!fresh) {
                it->second.first = std::min(it->second.first, y);
                it->second.second = std::max(it->second.second, y);
            }
        };
        // Reference extremes come from every stored point inside [xmin, xmax]; output points
        // outside the view are edge neighbours and are left out of both maps.
        for (size_t i = 0; i < xs.size(); ++i) {
            if (xs[i] >= xmin && xs[i] <= xmax) {
                add(expected, columnOf(xs[i]), ys[i]);
            }
        }
        for (const DecimatedPoint& p : out) {
            if (p.x >= xmin && p.x <= xmax) {
                add(got, columnOf(p.x), p.y);
            }
        }
        // Equal maps mean every column with points keeps exactly its lowest and highest value, and
        // no column gains a value it does not hold.
        QCOMPARE(got, expected);
        QVERIFY(std::is_sorted(out.begin(), out.end(), [](auto& a, auto& b) { return a.x < b.x; }));
        // At most 4 points per column, 16 when drawing all, plus one neighbour beyond each edge.
        QVERIFY(out.size() <= size_t(columns) * (drawAll ? 16 : 4) + 2);
        // The line enters and leaves the view from the nearest points outside it.
        const size_t first = s.LowerBound(xmin);
        // A point exists before xmin only when the lower bound is above 0.
        if (first > 0) {
            QCOMPARE(out.front().x, double(xs[first - 1]));
        }

        // Below block mode each column's first and last point are drawn where they are, so the line
        // from one column to the next joins the real neighbours.
        const size_t last = s.UpperBound(xmax);
        // Only checked when the average points per column stays below the block mode threshold.
        if ((last - first) / size_t(columns) < WaveSeries::kBlockModePoints) {
            std::set<std::pair<double, float>> drawn;
            for (const DecimatedPoint& p : out) {
                drawn.emplace(p.x, p.y);
            }
            std::map<int, std::pair<size_t, size_t>> ends;
            for (size_t i = first; i < last; ++i) {
                // try_emplace records the first index seen for a column; the assignment runs every
                // time, and since i ascends it leaves the column's last index.
                ends.try_emplace(columnOf(xs[i]), i, i).first->second.second = i;
            }
            for (const auto& [column, edge] : ends) {
                for (const size_t i : {edge.first, edge.second}) {
                    QVERIFY2(drawn.count({double(xs[i]), ys[i]}) == 1,
                             qPrintable(QStringLiteral("column %1 lacks x %2").arg(column).arg(xs[i])));
                }
            }
        }
    }

    // Thousands of points per column: a column holds the extremes of the 64-point blocks that start in
    // it, so every value still shows, at most a fraction of a pixel from its place.
    void decimateDenseColumnsByBlocks()
    {
        // 2,000,000 points on 500 columns is 4000 points per column.
        constexpr int kPoints = 2'000'000;
        constexpr int kColumns = 500;
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> value(-50.0f, 50.0f);
        std::vector<float> ys(kPoints);
        WaveSeries s;
        for (int i = 0; i < kPoints; ++i) {
            ys[i] = value(rng);
            s.Append(i + 1, ys[i]);
        }
        ys[1'234'567] = 1000.0f;  // one spike must survive
        // Built again from the values that now include the spike.
        WaveSeries spiked;
        for (int i = 0; i < kPoints; ++i) {
            spiked.Append(i + 1, ys[i]);
        }
        std::vector<DecimatedPoint> out;
        const double xmin = 1, xmax = kPoints;
        spiked.Decimate(xmin, xmax, kColumns, false, out);
        // At most one low and one high per column, plus the two edge points.
        QVERIFY(out.size() <= size_t(2 * kColumns + 2));

        const double width = (xmax - xmin) / kColumns;
        std::map<int, std::pair<float, float>> expected, got;
        auto add = [](std::map<int, std::pair<float, float>>& m, int c, float y) {
            auto [it, fresh] = m.try_emplace(c, y, y);
            if (!fresh) {
                it->second.first = std::min(it->second.first, y);
                it->second.second = std::max(it->second.second, y);
            }
        };
        for (int i = 0; i < kPoints; ++i) {
            // Point i belongs to block i / 64, whose first x is (i / 64) * 64 + 1, and its values
            // count in the column where that x lies. With a width of 1999999 / 500 ≈ 3999.998, the
            // block starting at x = 3969 runs to 4032, past the column edge at ≈ 4000.998, yet all
            // of it counts in column 0.
            const double blockX = (i / 64) * 64 + 1;
            add(expected, std::min(kColumns - 1, int((blockX - xmin) / width)), ys[i]);
        }
        for (const DecimatedPoint& p : out) {
            // Output points are placed by their own x, so each drawn extreme must land in the
            // column where its block starts.
            add(got, std::min(kColumns - 1, int((p.x - xmin) / width)), p.y);
        }
        QCOMPARE(got, expected);
        QVERIFY(std::any_of(out.begin(), out.end(), [](const DecimatedPoint& p) { return p.y == 1000.0f; }));
    }

    void decimateGivesEveryPointOfASparsePage()
    {
        WaveSeries s;
        for (int x = 1; x <= 100; ++x) {
            s.Append(x, float(x % 7));
        }
        std::vector<DecimatedPoint> out;
        // The view holds x 10..20, eleven points, far fewer than one per column, so each is
        // returned along with x 9 and 21.
        s.Decimate(10, 20, 500, false, out);
        QCOMPARE(out.size(), size_t(13));  // 10..20 and one beyond each edge
        QCOMPARE(out.front().x, 9.0);
        QCOMPARE(out.back().x, 21.0);
    }

    void storageStaysCompact()
    {
        WaveSeries s;
        for (int32_t x = 1; x <= 1'000'000; ++x) {
            s.Append(x, float(x));
        }
        // A plain int32_t x and float y side by side would take 8 bytes per point; the limit asks
        // for at most 4.5.
        const double perPoint = double(s.MemoryBytes()) / double(s.Size());
        QVERIFY2(perPoint <= 4.5, qPrintable(QString::number(perPoint)));
    }
};

// Runs the test slots without creating a Qt application object.
QTEST_APPLESS_MAIN(tst_WaveSeries)
#include "tst_wave_series.moc"

// CSV logging with every column checked: what a row costs the user-interface thread (formatting and
// handing it over), what the writer's thread can put on disk, and a run at 1000 rows a second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cmath>

#include "../thread_cpu.h"
#include "link/link_sinks.h"
#include "views/csv/csv_file.h"
#include "views/csv/csv_rows.h"
#include "views/csv/csv_window.h"
#include "views/csv/csv_writer.h"

namespace {

using telsoren::link::TelemetryState;
using telsoren::views::TForm_csv;

// Discards every log line, so the window's logging adds no cost of its own to the measured rows.
class NoLog : public telsoren::link::LogSink {
public:
    void AppendLogLine(std::string_view) override {}
};

// Values with full-length texts, as real sensor data has.
void Move(TelemetryState& t, int step)
{
    const double s = step * 0.001;
    for (size_t k = 0; k < t.USER_DATA.size(); ++k) {
        // Dividing by k + 1 gives each column a different magnitude: at step 1000, s is 1.0,
        // column 0 gets sin(1.0) * 1000 ≈ 841.5 and column 1 gets sin(2.0) * 500 ≈ 454.6.
        t.USER_DATA[k] = static_cast<float>(std::sin(s + static_cast<double>(k)) * 1000.0 / (k + 1));
    }
    // Ranges over -4096..4095; step 5000 gives 904.
    t.ACC_X = step % 8192 - 4096;
    t.ACC_Y = -(step % 3000);
    t.ACC_Z = 4096 + step % 17;
    t.GYRO_X = step % 500;
    t.GYRO_Y = -(step % 700);
    t.GYRO_Z = step % 11;
    t.MAG_X = step % 300;
    t.MAG_Y = -(step % 200);
    t.MAG_Z = step % 400;
    t.ANGLE_X = static_cast<float>(30 * std::sin(s));
    t.ANGLE_Y = static_cast<float>(-20 * std::cos(s));
    t.ANGLE_Z = static_cast<float>(std::fmod(step * 0.37, 360.0));
}

// A logging window with all 32 columns, rows made only by WriteDataToCSV.
struct LoggingWindow {
    // The window is built from telemetry and log, which are declared above it and so are
    // constructed first; putting window first would hand it unconstructed members.
    explicit LoggingWindow(const QString& path) : window(telemetry, log, {QStringLiteral("a"), QStringLiteral("b")})
    {
        // Checking every box turns every column on, so each row carries every field.
        for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
            box->setChecked(true);
        }
        window.findChild<QComboBox*>(QStringLiteral("cbb_writeevt"))->setEditText(QStringLiteral("ACC-X"));
        window.findChild<QLineEdit*>(QStringLiteral("edt_saveaddr"))->setText(path);
        // Called last, after the columns, the event and the path are set.
        window.StartLogging();
    }
    ~LoggingWindow()
    {
        // Stopping, then waiting for the file, means the file is finished before the temporary
        // directory that holds it is removed.
        window.StopLogging();
        window.WaitForFile();
    }
    TelemetryState telemetry;
    NoLog log;
    TForm_csv window;
};

void BM_CsvRowOnUiThread(benchmark::State& state)
{
    QTemporaryDir dir;
    // The directory is declared first, so it outlives the window and its final wait for the file.
    LoggingWindow logging(dir.filePath(QStringLiteral("rows.csv")));
    int step = 0;
    const double cpu0 = ThreadCpuSeconds();
    for (auto _ : state) {
        Move(logging.telemetry, ++step);
        logging.window.WriteDataToCSV();
    }
    // For example, 5 µs of CPU per row gives ui_us_per_row 5 and a share of 5e-6 * 1000 * 100 =
    // 0.5 %.
    const double cpuPerRow = (ThreadCpuSeconds() - cpu0) / static_cast<double>(state.iterations());
    state.counters["ui_us_per_row"] = cpuPerRow * 1e6;
    // Share of one core at 1000 rows a second.
    state.counters["ui_share_at_1000_rows_pct"] = cpuPerRow * 1000 * 100;
}
BENCHMARK(BM_CsvRowOnUiThread)->Iterations(200000)->Unit(benchmark::kMicrosecond);

void BM_CsvWriterThroughput(benchmark::State& state)
{
    QTemporaryDir dir;
    TelemetryState telemetry;
    Move(telemetry, 12345);
    telsoren::views::CsvColumnSet all;
    all.set();
    std::string row;
    // The row is formatted once, outside the loop, so the loop times only the writer.
    telsoren::views::AppendCsvRow(telemetry, all, row);
    constexpr int kRows = 200000;
    int64_t bytes = 0;
    for (auto _ : state) {
        QString error;
        auto file = telsoren::views::CreateCsvFile(dir.filePath(QStringLiteral("writer.csv")), &error);
        telsoren::views::CsvWriter writer(std::move(file), nullptr);
        for (int k = 0; k < kRows; ++k) {
            writer.AppendLine(row);
        }
        writer.Finish();
        // Reading BytesWritten after Join gives the count once the writer's thread has ended.
        writer.Join();
        bytes += static_cast<int64_t>(writer.BytesWritten());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["row_bytes"] = static_cast<double>(row.size() + 2);
}
// The writing runs on the writer's thread, so real time is reported rather than this thread's CPU
// time.
BENCHMARK(BM_CsvWriterThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rows at 1000 a second from a precise 1 ms timer for five seconds; argument 0 runs the timer alone, as
// the baseline that the logging adds to.
void BM_CsvAt1000RowsPerSecond(benchmark::State& state)
{
    // Argument 0 still moves the telemetry on each tick but writes no row, giving the timer's own
    // cost.
    const bool logging = state.range(0) != 0;
    QTemporaryDir dir;
    LoggingWindow window(dir.filePath(QStringLiteral("paced.csv")));
    int step = 0;
    QTimer pace;
    // A precise timer is used because Qt's default coarse timer may stray by up to 5 % of the 1 ms
    // interval.
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(1);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        Move(window.telemetry, ++step);
        if (logging) {
            window.window.WriteDataToCSV();
        }
    });
    double busy = 0;
    double wall = 0;
    for (auto _ : state) {
        pace.start();
        const double cpu0 = ThreadCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        // Ends the event loop after 5 s, so each run covers about 5000 ticks.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        busy += ThreadCpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        pace.stop();
    }
    // For example, 0.25 s of CPU over 5 s of wall time gives 5 %.
    state.counters["ui_busy_share_pct"] = 100.0 * busy / wall;
    // step counts ticks in both cases, so the baseline also reports its rate.
    state.counters["rows_per_s"] = step / wall;
}
BENCHMARK(BM_CsvAt1000RowsPerSecond)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// Cost of the serial text boxes at the design rate: 64 000 characters a second arrive as one 1280-character
// append per 20 ms tick, each followed by a paint. The text already held stands for how long the program
// has been receiving; the figures that matter are the counters:
//   busy_share     user-interface thread CPU time per simulated second (1.0 = the thread is saturated)
//   bytes_per_char memory held by the view per stored character
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cstdlib>

#include "../thread_cpu.h"
#include "widgets/text_view.h"

using telsoren::widgets::TextView;

namespace {

constexpr int kTicksPerSecond = 50;
constexpr int kTickChars = 1280;
constexpr double kTickSeconds = 1.0 / kTicksPerSecond;

double PeakRssMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QString HexTick()
{
    QString tick;
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < kTickChars; ++i) {
        tick += QLatin1Char(digits[(i * 7) % 16]);
    }
    return tick;
}

// Debug print-outs of a flight controller in text mode: short mixed Chinese and ASCII lines.
QString ChineseTick()
{
    QString tick;
    const QString line = QStringLiteral("姿态 roll=12.34 pitch=-5.67 高度=123.4m 电压=11.8V\r\n");
    while (tick.size() < kTickChars) {
        tick += line;
    }
    tick.truncate(kTickChars);
    return tick;
}

template <typename View, typename Append>
void RunTicks(benchmark::State& state, View& view, const QString& tick, Append append)
{
    const auto heldSeconds = state.range(0);
    for (qint64 i = 0; i < heldSeconds * kTicksPerSecond; ++i) {
        append(view, tick);
    }
    QApplication::processEvents();
    const double cpuBefore = ThreadCpuSeconds();
    for (auto _ : state) {
        append(view, tick);
        view.viewport()->repaint();
    }
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    state.counters["busy_share"] = cpu / (double(state.iterations()) * kTickSeconds);
    state.counters["held_seconds"] = double(heldSeconds);
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

void TextViewTicks(benchmark::State& state, const QString& tick)
{
    TextView view;
    view.resize(640, 400);
    view.show();
    RunTicks(state, view, tick, [](TextView& v, const QString& t) { v.AppendText(t); });
    state.counters["bytes_per_char"] = double(view.HeldBytes()) / double(view.CharacterCount());
    state.counters["stored_Mchars"] = double(view.CharacterCount()) / 1e6;
}

void BM_TextViewHex(benchmark::State& state) { TextViewTicks(state, HexTick()); }
void BM_TextViewChinese(benchmark::State& state) { TextViewTicks(state, ChineseTick()); }

// The stock plain-text box, for comparison: hex text with no line breaks is one ever-growing paragraph.
void BM_PlainTextEditHex(benchmark::State& state)
{
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.resize(640, 400);
    view.show();
    RunTicks(state, view, HexTick(), [](QPlainTextEdit& v, const QString& t) {
        QTextCursor cursor(v.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(t);
        v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum());
    });
}

// One search through everything received in state.range(0) seconds at the design rate, finding nothing:
// the longest a press of "下一个" keeps the user-interface thread.
void BM_FindThroughHex(benchmark::State& state)
{
    TextView view;
    view.resize(640, 400);
    const QString tick = HexTick();
    for (int64_t i = 0; i < state.range(0) * kTicksPerSecond; ++i) {
        view.AppendText(tick);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.Find(QStringLiteral("ERROR"), false));
    }
    state.counters["stored_Mchars"] = double(view.CharacterCount()) / 1e6;
}

}  // namespace

BENCHMARK(BM_FindThroughHex)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TextViewHex)->Arg(0)->Arg(600)->Arg(3600)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_TextViewChinese)->Arg(0)->Arg(600)->Arg(3600)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_PlainTextEditHex)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(20);

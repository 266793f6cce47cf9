// Why a send box holds at most TForm_rx1::kSendTextLimit characters, and what the terminal costs to show
// with every box full. Each iteration is one first show of a new window (build, lay out, paint):
//   PlainBoxShowsOneLine/N  a bare text box of a send slot's size given one unbroken line of N characters
//   TerminalShowsStoredText/N  the terminal with slot 1's stored send text N characters long, as read
//                          from RX1SET.INI (cut to the limit); a settings file holds at most 1 MiB
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "link/link_sinks.h"
#include "platform/ini_file.h"
#include "views/terminal/terminal_window.h"

using telsoren::views::TForm_rx1;

namespace {

class NoSender : public telsoren::link::TextSender {
public:
    bool SendText(std::string_view, bool) override { return true; }
};

class NoLog : public telsoren::link::LogSink {
public:
    void AppendLogLine(std::string_view) override {}
};

void PlainBoxShowsOneLine(benchmark::State& state)
{
    const QString line(state.range(0), QLatin1Char('A'));
    for (auto _ : state) {
        QWidget window;
        window.resize(813, 422);
        auto* box = new QPlainTextEdit(&window);
        box->setGeometry(10, 10, 150, 64);
        box->setPlainText(line);
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(PlainBoxShowsOneLine)
    ->Arg(1024)
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32768)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond);

void TerminalShowsStoredText(benchmark::State& state)
{
    QTemporaryDir dir;
    telsoren::platform::IniFile ini(QDir(dir.path()).filePath(QStringLiteral("RX1SET.INI")));
    ini.WriteString(QStringLiteral("发送设置"), QStringLiteral("TX1STR"), QString(state.range(0), QLatin1Char('A')));
    if (!ini.Save()) {
        state.SkipWithError("RX1SET.INI not written");
        return;
    }
    NoSender sender;
    NoLog log;
    for (auto _ : state) {
        TForm_rx1 window(
            sender, dir.path(), [] { return false; }, &log);
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(TerminalShowsStoredText)->Arg(0)->Arg(1024)->Arg(8192)->Arg(600 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

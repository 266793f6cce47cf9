// Settings files at start-up: a normal MAINSET.INI, files of a million short lines up to the size limit,
// and a 10 MB hostile file, which must be refused at once. Counters: MB_per_second of loading,
// heap_held_MB while the loaded file is held, lookups_per_second for key reads in the large files.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/ini_file.h"

using telsoren::platform::IniFile;

namespace {

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString Write(const char* name, const QByteArray& bytes)
{
    const QString path = Folder().filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", name);
        std::abort();
    }
    return path;
}

// Heap bytes in use, in MB (0 where glibc's counters are missing).
double HeapMB()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

QByteArray Filled(const QByteArray& unit, qint64 size) { return unit.repeated(size / unit.size() + 1).left(size); }

// The keys the main window reads at start-up, about forty of them.
void ReadTypicalKeys(const IniFile& ini)
{
    for (int k = 0; k < 40; ++k) {
        benchmark::DoNotOptimize(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Key%1").arg(k), 0));
    }
}

void LoadAndRead(benchmark::State& state, const QString& path, qint64 size)
{
    double growth = 0;
    for (auto _ : state) {
        const double before = HeapMB();
        const IniFile ini(path);
        ReadTypicalKeys(ini);
        growth = std::max(growth, HeapMB() - before);
        benchmark::DoNotOptimize(ini.IsReadable());
    }
    state.counters["MB_per_second"] = benchmark::Counter(static_cast<double>(size) / (1024.0 * 1024.0),
                                                         benchmark::Counter::kIsIterationInvariantRate);
    state.counters["heap_held_MB"] = growth;
}

void BM_IniTypicalFile(benchmark::State& state)
{
    QByteArray bytes = "[Main]\r\n";
    for (int k = 0; k < 40; ++k) {
        bytes += "Key" + QByteArray::number(k) + "=" + QByteArray::number(k * 37) + "\r\n";
    }
    LoadAndRead(state, Write("typical.ini", bytes), bytes.size());
}
BENCHMARK(BM_IniTypicalFile)->Unit(benchmark::kMicrosecond);

void BM_IniLineBreaksAtTheLimit(benchmark::State& state)
{
    const QByteArray bytes = Filled("\r\n", IniFile::kMaxFileBytes);
    LoadAndRead(state, Write("breaks.ini", bytes), bytes.size());
}
BENCHMARK(BM_IniLineBreaksAtTheLimit)->Unit(benchmark::kMillisecond);

void BM_IniKeyLinesAtTheLimit(benchmark::State& state)
{
    // One section of distinct keys: the index holds every one of them.
    QByteArray bytes = "[Main]\r\n";
    int keys = 0;
    while (bytes.size() < IniFile::kMaxFileBytes - 32) {
        bytes += "k" + QByteArray::number(keys++) + "=1\r\n";
    }
    const QString path = Write("keys.ini", bytes);
    LoadAndRead(state, path, bytes.size());
    state.counters["keys"] = keys;
    state.counters["last_key_read"] =
        IniFile(path).ReadInteger(QStringLiteral("Main"), QStringLiteral("K%1").arg(keys - 1), 0);
}
BENCHMARK(BM_IniKeyLinesAtTheLimit)->Unit(benchmark::kMillisecond);

void BM_IniRefused10MB(benchmark::State& state)
{
    const QByteArray bytes = Filled("\r\n", qint64{10} << 20);
    LoadAndRead(state, Write("hostile.ini", bytes), bytes.size());
    state.counters["refused"] = IniFile(Folder().filePath(QStringLiteral("hostile.ini"))).IsReadable() ? 0 : 1;
}
BENCHMARK(BM_IniRefused10MB)->Unit(benchmark::kMillisecond);

// Key reads once loaded, in a file of 50 000 distinct keys.
void BM_IniLookupsInALargeFile(benchmark::State& state)
{
    QByteArray bytes = "[Main]\r\n";
    for (int k = 0; k < 50'000; ++k) {
        bytes += "k" + QByteArray::number(k) + "=" + QByteArray::number(k) + "\r\n";
    }
    const IniFile ini(Write("lookups.ini", bytes));
    const QString section = QStringLiteral("Main");
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini.ReadInteger(section, QStringLiteral("k%1").arg(k), -1));
        k = (k + 7919) % 50'000;
    }
    state.counters["lookups_per_second"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IniLookupsInALargeFile);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

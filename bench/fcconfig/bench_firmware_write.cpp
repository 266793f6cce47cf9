// A 128 KiB image written through the firmware window to the simulated boot loader over a pty, the whole
// program in between. Per block: the time from its first byte written to its acknowledgement seen, and
// the share of that spent after the last byte went out, waiting for the answer to be decoded by a
// receive pass. A pty has no line time; the counters compare with the line time the bytes would take at
// 500 000 baud.
//
//   QT_QPA_PLATFORM=offscreen build/bench/fcconfig/bench_firmware_write
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <random>
#include <thread>

#include "app/app.h"
#include "fcconfig/tform_binup.h"
#include "fcsim/sim_runner.h"
#include "link/serial_port_service.h"

using namespace telsoren;

namespace {

constexpr int kImageBytes = 128 * 1024;
constexpr double kBaud = 500000;
constexpr double kBitsPerByte = 10;

template <typename Pred>
bool WaitFor(Pred pred, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

class Harness {
public:
    // tickOnly: answers wait for the 20 ms receive tick, as if bytes arriving did not start a receive pass.
    explicit Harness(bool tickOnly)
    {
        fcsim::SimConfig config;
        config.bootLoader = true;
        config.imagePath = m_dir.filePath(QStringLiteral("received.bin")).toStdString();
        m_runner = std::make_unique<fcsim::SimRunner>(config, fcsim::RunOptions{});
        std::string error;
        if (!m_runner->Open({}, &error)) {
            qFatal("simulator: %s", error.c_str());
        }
        app::StartOptions options;
        options.settingsDir = m_dir.path();
        options.edition = 1;
        options.portName = QString::fromStdString(m_runner->DevicePath());
        options.baudText = QStringLiteral("500000");
        options.openPort = true;
        m_app = std::make_unique<app::App>(options);
        m_app->MainWindow().SetMessageBox([](const QString&) {});
        m_app->Start();
        m_app->MainWindow().SetOn(app::FunctionSwitch::Rx2, true);
        if (tickOnly) {
            QObject::disconnect(&m_app->Port(), &link::SerialPortService::inputArrived, nullptr, nullptr);
        }
        m_thread = std::thread([this] { m_runner->Run(m_control, [](const std::string&) {}); });
        for (QWidget* window : m_app->Windows().All()) {
            if (window->objectName() == QLatin1String("TForm_binup")) {
                m_binup = static_cast<fcconfig::TForm_binup*>(window);
            }
        }
        m_binup->SetMessageBox([this](const QString& text) { m_messages << text; });
        std::mt19937 random(1);
        QByteArray image(kImageBytes, Qt::Uninitialized);
        for (char& c : image) {
            c = static_cast<char>(random());
        }
        const QString path = m_dir.filePath(QStringLiteral("image.kvr"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(image);
        file.close();
        m_binup->SetFileChooser([path] { return path; });
        m_binup->LoadFirmwareFile();
        WaitFor([this] { return !m_binup->Loading(); }, 10000);
    }
    ~Harness()
    {
        m_control.stop = true;
        m_thread.join();
        m_app.reset();
    }

    // One whole write; false when it did not succeed.
    bool Write()
    {
        m_messages.clear();
        m_binup->StartFirmwareWrite();
        return WaitFor([this] { return !m_messages.isEmpty(); }, 60000) &&
               m_messages.first() == QStringLiteral("固件升级成功！！！");
    }
    fcconfig::TForm_binup::BlockTiming Timing() const { return m_binup->LastBlockTiming(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<fcsim::SimRunner> m_runner;
    fcsim::RunControl m_control;
    std::thread m_thread;
    std::unique_ptr<app::App> m_app;
    fcconfig::TForm_binup* m_binup = nullptr;
    QStringList m_messages;
};

void BM_FirmwareWrite128KiB(benchmark::State& state)
{
    Harness harness(state.range(0) == 0);
    size_t blocks = 0;
    double totalUs = 0;
    double waitUs = 0;
    for (auto _ : state) {
        if (!harness.Write()) {
            state.SkipWithError("the write did not succeed");
            return;
        }
        const auto timing = harness.Timing();
        blocks += timing.blocks;
        totalUs += double(timing.total.count());
        waitUs += double(timing.wait.count());
    }
    const double blockBytes = 7 + 1024 + 2;
    const double lineMs = blockBytes * kBitsPerByte / kBaud * 1000;
    const double perBlockMs = totalUs / double(blocks) / 1000;
    state.counters["ms_per_block"] = perBlockMs;
    state.counters["wait_share"] = waitUs / totalUs;
    state.counters["line_ms_per_block"] = lineMs;
    state.counters["x_line_time"] = perBlockMs / lineMs;
    state.counters["blocks"] = double(blocks);
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
}
// Argument 1: a receive pass as soon as bytes arrive while the write waits (the program's way); 0: only the
// 20 ms receive tick decodes the answers.
BENCHMARK(BM_FirmwareWrite128KiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

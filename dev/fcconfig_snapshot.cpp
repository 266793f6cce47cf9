// Shows the settings and firmware windows during a PID write and a firmware write against the simulated
// flight controller and grabs the screen into PNG files, for looking at them by eye:
//   xvfb-run -a -s '-screen 0 1600x1000x24' sh -c 'openbox & fcconfig_snapshot OUTDIR'
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <random>
#include <thread>

#include "app/app.h"
#include "fcconfig/tform_binup.h"
#include "fcsim/sim_runner.h"

using namespace telsoren;

namespace {

// Keeps the event loop running until pred holds or ms milliseconds have passed; given a predicate
// that is always false, it is a timed wait during which windows, timers and port traffic still
// run. Each round waits for events for at most 10 ms, so the deadline is rechecked at least that
// often.
template <typename Pred>
void WaitFor(Pred pred, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

void Grab(const QString& outDir, const char* name)
{
    // Window id 0 grabs the whole primary screen, so every shown window and its frame land in the
    // PNG, not just one widget.
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(outDir).filePath(QLatin1String(name)));
}

// Searches the program's windows by object name and returns nullptr when none matches.
QWidget* Window(app::App& program, const char* name)
{
    for (QWidget* window : program.Windows().All()) {
        if (window->objectName() == QLatin1String(name)) {
            return window;
        }
    }
    return nullptr;
}

void Click(QWidget* window, const char* name) { window->findChild<QAbstractButton*>(QLatin1String(name))->click(); }

// One run of the program against a simulated flight controller: the runner opens its device first,
// so that its path can be given to the program as the port to open, and then runs on its own
// thread until control.stop is set.
struct Session {
    explicit Session(const fcsim::SimConfig& config) : runner(config, fcsim::RunOptions{})
    {
        std::string error;
        runner.Open({}, &error);
        app::StartOptions options;
        options.settingsDir = settings.path();
        options.edition = 1;
        options.portName = QString::fromStdString(runner.DevicePath());
        options.baudText = QStringLiteral("500000");
        options.openPort = true;
        program = std::make_unique<app::App>(options);
        program->Start();
        program->MainWindow().SetOn(app::FunctionSwitch::Rx2, true);
        // Lets the program process events for 300 ms, opening the port and showing its windows,
        // before the main window is moved aside.
        WaitFor([] { return false; }, 300);
        program->MainWindow().move(1270, 0);
        thread = std::thread([this] { runner.Run(control, [](const std::string&) {}); });
    }
    ~Session()
    {
        // The thread uses runner and control, so it is stopped and joined here in the destructor
        // body, before any member is destroyed.
        control.stop = true;
        thread.join();
        program.reset();
    }
    // Members are built in declaration order, so settings and runner exist before the constructor
    // body uses them, and control exists before the thread starts.
    QTemporaryDir settings;
    fcsim::SimRunner runner;
    fcsim::RunControl control;
    std::thread thread;
    std::unique_ptr<app::App> program;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    {
        fcsim::SimConfig config;
        config.rates.factor = 0.2;
        config.faults.slowAcks = 1;
        config.faults.lateAckMs = 2500;
        Session session(config);
        QWidget* set = Window(*session.program, "TForm_set");
        set->move(10, 10);
        set->show();
        WaitFor([] { return false; }, 500);
        Click(set, "btn_read_pidset");
        WaitFor([] { return false; }, 500);
        // With acknowledgements held back 2500 ms, the grab 1500 ms after this click catches the
        // write while it waits, and the grab 2500 ms later catches it finished.
        Click(set, "btn_write_pidset");
        WaitFor([] { return false; }, 1500);
        Grab(outDir, "pid_write_waiting.png");
        WaitFor([] { return false; }, 2500);
        Grab(outDir, "pid_write_done.png");
    }
    {
        QTemporaryDir files;
        fcsim::SimConfig config;
        config.bootLoader = true;
        config.imagePath = files.filePath(QStringLiteral("received.bin")).toStdString();
        config.faults.lateAck = 0.05;  // a few blocks answered late: the write takes long enough to watch
        config.faults.lateAckMs = 300;
        Session session(config);
        auto* binup = static_cast<fcconfig::TForm_binup*>(Window(*session.program, "TForm_binup"));
        const QString path = files.filePath(QStringLiteral("demo.kvr"));
        QFile image(path);
        image.open(QIODevice::WriteOnly);
        // Fixed seed 7, so every run writes the same 300 KiB image.
        std::mt19937 random(7);
        QByteArray bytes(300 * 1024, Qt::Uninitialized);
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        image.write(bytes);
        image.close();
        QStringList messages;
        // Replacing the chooser and message box keeps dialogs from blocking; each message is
        // collected, and the first one ends the wait before the final grab.
        binup->SetFileChooser([path] { return path; });
        binup->SetMessageBox([&messages](const QString& text) { messages << text; });
        binup->move(10, 320);
        binup->show();
        Click(binup, "btn_loadbin");
        WaitFor([binup] { return !binup->Loading(); }, 5000);
        Click(binup, "btn_link");
        WaitFor([] { return false; }, 800);
        Click(binup, "btn_binupdata");
        auto* bar = binup->findChild<QProgressBar*>(QStringLiteral("sProgressBar_update"));
        // Waits until the bar reads at least 40, so the grab shows a write in progress, giving up
        // after 30 s.
        WaitFor([bar] { return bar->value() >= 40; }, 30000);
        Grab(outDir, "firmware_write_running.png");
        WaitFor([&messages] { return !messages.isEmpty(); }, 60000);
        WaitFor([] { return false; }, 300);
        Grab(outDir, "firmware_write_done.png");
    }
    return 0;
}

// Not a test: the flight-control window with a virtual gamepad whose sticks sweep and buttons blink, for a
// person to look at (under xvfb or a desktop). Runs for the given seconds, then writes a PNG if asked.
//
//   build/dev/control_preview [--seconds N] [--mode 0|1|2] [--grab file.png]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>

#include "control/control_window.h"
#include "control/input_devices.h"
#include "virtual_stick.h"

using namespace telsoren;

namespace {

class NoPort : public link::FrameWriter {
public:
    bool IsOpen() const override { return false; }
    bool WritePlain(std::span<const uint8_t>) override { return false; }
};

class PrintLog : public link::LogSink {
public:
    void AppendLogLine(std::string_view line) override { qInfo("%.*s", int(line.size()), line.data()); }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int seconds = 5;
    int mode = 2;
    QString grab;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") {
            seconds = args[i + 1].toInt();
        } else if (args[i] == "--mode") {
            mode = args[i + 1].toInt();
        } else if (args[i] == "--grab") {
            grab = args[i + 1];
        }
    }
    QTemporaryDir dir;
    NoPort port;
    link::LinkCounters counters;
    PrintLog log;
    control::InputDevices devices;
    control::testing::VirtualStick pad("Preview Gamepad", 0x045E, 0x028E, 6, 16);
    control::TForm_control window({port, counters, log, devices, dir.path(), [] { return false; }, [] {}});
    window.findChild<QComboBox*>(QStringLiteral("scbb_controltype"))->setCurrentIndex(mode);
    window.findChild<QComboBox*>(QStringLiteral("cbb_bf_aux1"))->setCurrentIndex(2);
    window.show();

    QElapsedTimer clock;
    clock.start();
    QTimer sweep;
    QObject::connect(&sweep, &QTimer::timeout, [&] {
        const double t = clock.elapsed() / 1000.0;
        for (int axis = 0; axis < 6; ++axis) {
            pad.SetAxis(axis, int16_t(32767 * std::sin(t * (0.7 + 0.3 * axis) + axis)));
        }
        for (int b = 0; b < 16; ++b) {
            pad.SetButton(b, (int(t * 4) + b) % 5 == 0);
        }
    });
    sweep.start(20);
    QTimer::singleShot(seconds * 1000, [&] {
        if (!grab.isEmpty()) {
            window.grab().save(grab);
        }
        app.quit();
    });
    return app.exec();
}

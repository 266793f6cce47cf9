// Runs the whole program against the simulated flight controller sending user frames, opens the terminal
// and the advanced receive window, and after a few seconds grabs both, for a person to look at.
// Usage: terminal_preview <fcsim program> <output folder>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include "app/app.h"
#include "platform/ini_file.h"
#include "views/receive/rx2_settings.h"
#include "views/waveform/waveform_window.h"
#include "widgets/on_off_switch.h"

using namespace telsoren;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Both the simulator path (argv[1]) and the output folder (argv[2]) are required, and the
    // program exits with 2 without them.
    if (argc < 3) {
        qWarning("usage: terminal_preview <fcsim program> <output folder>");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    // Settings live inside the output folder. The link file is removed first, so the wait below
    // only sees the file the new simulator creates.
    QDir().mkpath(folder + "/settings");
    const QString link = folder + "/fc";
    QFile::remove(link);

    // The same layouts on both sides: frame 1 and frame 3 as the simulator sends them.
    views::Rx2Settings s;
    s.frames[0].enable = true;
    // All item positions of frame 0 are cleared to -1 before the first four are set. For frame 2
    // only positions 0 and 1 are set, and the rest keep whatever Rx2Settings starts with.
    s.frames[0].itemTypes = {};
    for (int p = 0; p < link::kUserItemCount; ++p) {
        s.frames[0].itemTypes[p] = -1;
    }
    s.frames[0].itemTypes[0] = 1;
    s.frames[0].itemTypes[1] = 0;
    s.frames[0].itemTypes[2] = 4;
    s.frames[0].itemTypes[3] = 3;
    s.frames[2].enable = true;
    s.frames[2].itemTypes[0] = 2;
    s.frames[2].itemTypes[1] = 4;
    // Every user value slot is first left without a source ({-1, -1}). Then slots 0 to 3 point at
    // the first four items of frame 0, and slots 4 and 5 at the first two items of frame 2.
    for (int k = 0; k < link::kUserValues; ++k) {
        s.sources[k] = {-1, -1};
    }
    s.sources[0] = {0, 0};
    s.sources[1] = {0, 1};
    s.sources[2] = {0, 2};
    s.sources[3] = {0, 3};
    s.sources[4] = {2, 0};
    s.sources[5] = {2, 1};
    // This is written into the settings folder the App is created on below, so it is in place
    // before the program starts.
    platform::IniFile ini(folder + "/settings/RX2SET.INI");
    views::WriteRx2Settings(s, ini);
    ini.Save();

    QProcess sim;
    sim.start(
        QString::fromLocal8Bit(argv[1]),
        {"--link", link, "--quiet", "--user", "F1@20:Int16=sine:1000:4,Uint8=counter,Float=ramp:100:5,Int32=123456789",
         "--user", "F3@10:Uint16=cos:30000:6,Float=-2.5"});
    QElapsedTimer wait;
    wait.start();
    // Waits up to 5 s for the simulator to create the link file, pumping events meanwhile. If the
    // file never appears, the program still goes on and tries the port.
    while (!QFile::exists(link) && wait.elapsed() < 5000) {
        QCoreApplication::processEvents();
    }

    // With openPort set and the port name pointing at the link file, Start connects to the
    // simulator right away at 500000.
    app::StartOptions options;
    options.settingsDir = folder + "/settings";
    options.portName = link;
    options.baudText = "500000";
    options.edition = 1;
    options.openPort = true;
    app::App program(options);
    program.Start();
    auto& main = program.MainWindow();
    // Opens both receive windows through the main window's buttons, then turns the four function
    // switches on.
    main.findChild<QToolButton*>("btn_form_rx1")->click();
    main.findChild<QToolButton*>("btn_form_rx2")->click();
    for (auto which : {app::FunctionSwitch::RxTx1, app::FunctionSwitch::Rx2, app::FunctionSwitch::RxShow,
                       app::FunctionSwitch::WaveShow}) {
        main.SetOn(which, true);
    }
    QWidget* rx1 = program.Windows().Set().rx1;
    QWidget* rx2 = program.Windows().Set().rx2;
    auto* wave = static_cast<views::TForm_wave*>(program.Windows().Set().wave);
    // Shows wave channels 1 to 6.
    for (int channel = 1; channel <= 6; ++channel) {
        wave->SetChannelVisible(channel, true);
    }
    wave->show();
    // Fills both send boxes, one of them with Chinese text, so the grab shows how each is drawn.
    rx1->findChild<QPlainTextEdit*>("Memo_tx1")->setPlainText("AA AF 01 00\n5B");
    rx1->findChild<QPlainTextEdit*>("Memo_tx2")->setPlainText("你好, flight controller");
    rx2->findChild<QCheckBox*>("sSlider_datashow")->click();
    rx2->findChild<QTabBar*>("TabControl_datanum")->setCurrentIndex(2);
    rx2->findChild<QTabBar*>("TabControl_framenum")->setCurrentIndex(2);

    // After 4 s the lambda grabs the three windows and the whole screen (through the external
    // "import" command), then clicks the port button. It then terminates the simulator, waits up
    // to 3 s for it to end, and quits. The lambda captures locals by reference, and they live
    // until exec returns.
    QTimer::singleShot(4000, [&] {
        rx1->grab().save(folder + "/rx1.png");
        rx2->grab().save(folder + "/rx2.png");
        wave->grab().save(folder + "/wave.png");
        QProcess::execute("import", {"-window", "root", folder + "/screen.png"});
        main.findChild<QAbstractButton*>("btn_comopen")->click();
        sim.terminate();
        sim.waitForFinished(3000);
        application.quit();
    });
    return application.exec();
}

/*
 * Qt Test suite for the main window of the ground station. Each test slot builds a new app::App
 * over a temporary settings folder and replaces the window's message box, URL opener, pointer
 * probe and, optionally, port lister with lambdas that record into the fixture's members. It then
 * drives buttons, switches, ticks and a pseudo-terminal serial pair, and checks widgets, link
 * state, the log and the INI files written back. init and cleanup bracket every test function and
 * every data row: init gives a fresh folder and resets the recorders, and cleanup releases a held
 * port-list gate before closing the port and destroying the app. File tests plant oversized files,
 * symbolic links, FIFOs or a size limit and check that each is refused and left as it was.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "../file_faults.h"
#include "../find_control.h"
#include "../link/link_fakes.h"
#include "../link/pty_pair.h"
#include "../thread_gate.h"
#include "app/app.h"
#include "app/themes.h"
#include "link/csv_trigger.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "views/csv/csv_window.h"
#include "views/waveform/waveform_window.h"
#include "widgets/on_off_switch.h"
#include "widgets/text_view.h"

using namespace telsoren;
using app::FunctionSwitch;
using link::testing::UplinkFrameBytes;

namespace {

// Records what the main window hands to the waveform recorder and the RC output.
struct HookRecorder : app::WaveformHooks, app::RcOutputHooks {
    // Keeps a reference to the switches so the two wave hooks can read a switch's state at the
    // moment they are called. The tests pass Main(), so the recorder reads the live window.
    explicit HookRecorder(app::FunctionSwitches& switches) : switches(switches) {}
    // Counted by the tick tests: each receive tick with a wave switch on is expected to add
    // exactly one.
    void FollowNewestPage() override { ++follows; }
    void ClearWaveform() override { ++clears; }
    // Records WaveShow as it stands when the hook runs. A test that turns the switch on and
    // expects a recorded false shows the hook runs before the flip.
    void waveshowChanging() override { seenBeforeWave.push_back(switches.IsOn(FunctionSwitch::WaveShow)); }
    void flywaveshowChanging() override { seenBeforeFly.push_back(switches.IsOn(FunctionSwitch::FlyWaveShow)); }
    // Every call is kept in order, so a test can check both that a handler ran and that an
    // unchanged value did not call it again.
    void SetRcOutput(bool on) override { rcCalls.push_back(on); }

    app::FunctionSwitches& switches;
    int follows = 0;
    int clears = 0;
    std::vector<bool> seenBeforeWave;
    std::vector<bool> seenBeforeFly;
    std::vector<bool> rcCalls;
};

// Converts a UTF-8 literal into code page 936 bytes, which is the encoding the settings files and
// the pending receive texts are compared in.
QByteArray Gbk(const char* utf8) { return QByteArray::fromStdString(platform::EncodeCp936(utf8)); }

}  // namespace

// Test fixture: owns one app::App per test plus the recorders its injected hooks write to, and
// offers lookups for controls, tool windows and log lines by object name.
class tst_MainWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and before each data row, so every row starts from an empty
    // settings folder.
    void init();
    // Runs after each test function and data row, even when a QVERIFY has failed and returned
    // early.
    void cleanup();

    void firstStartWithoutSettings();
    void settingsRoundTrip();
    void voltageBoundsInTenths_data();
    void voltageBoundsInTenths();
    void portRestore_data();
    void portRestore();
    void portListArrivesAfterStartUp_data();
    void portListArrivesAfterStartUp();
    void openingAskedBeforeThePortListWaitsForIt();
    void publicEditionForcesSwitches();
    void developerEditionKeepsLayout();
    void skinsFollowTheSettings();
    void skinColoursReachOtherWindowsReadouts();
    void closingWithPortOpenLeavesDiskUntouched();
    void windowButtonsShowTheirWindows_data();
    void windowButtonsShowTheirWindows();
    void linkButtonsOpenAddresses_data();
    void linkButtonsOpenAddresses();
    void helpLinksGoTheLinkButtonsWay();
    void linkButtonsRefuseWhatIsNotTheWeb_data();
    void linkButtonsRefuseWhatIsNotTheWeb();
    void hostileSettingsAreSavedAsShown_data();
    void hostileSettingsAreSavedAsShown();
    void switchHandlersRunBeforeAndOnlyOnChange();
    void tickMovesPendingTextsAndCounters();
    void tickFollowsNewestPageOnlyWithAWaveSwitch();
    void waveSwitchesExcludeEachOther();
    void clearButtonResetsCountersAndBoxes();
    void countLabelsFollowAtAPaceAndEndOnTheLastCount();
    void passSpinningALoopIsNotEnteredAgainByItsTick();
    void autoHideAtTopEdge_data();
    void autoHideAtTopEdge();
    void trayRestoreShowsAndHoldsOff();
    void autoHideTickSleepsClearOfTheBand();
    void badBaudTextIsRefusedWithAMessage();
    void portLabelProbesPorts();
    void openReceiveDecodeOverPty();
    void csvRowsFollowTheChosenTrigger();
    void commandLineOpensPortAfterShow();
    void openButtonShowsTheStateWhenItArrives_data();
    void openButtonShowsTheStateWhenItArrives();
    void firehoseLeavesTheWindowTicking();
    void commandLineShowsWindowsAndTurnsOnTheFlightWaveform();
    void logLinesFromWorkersArriveInOrder();
    void oversizedSettingsFileIsRefusedWithOneLine();
    void closingOnAFullDiskKeepsEverySettingsFile();
    void settingsAreNeverWrittenThroughALink();
    void fifoAsASettingsFileDoesNotBlock_data();
    void fifoAsASettingsFileDoesNotBlock();

private:
    // Builds the program over the temporary settings folder; Start() runs the start-up.
    void Build(int edition, const QString& port = {}, bool openPort = false);
    // The developer edition with a port list that arrives only when m_portListGate lets it go.
    void BuildWithHeldPortList(const QString& port, bool openPort, QStringList names);
    // MAINSET.INI inside this test's temporary folder; settings are written there before Build and
    // read back after saves.
    QString MainSetPath() const { return QDir(m_dir->path()).filePath(QStringLiteral("MAINSET.INI")); }
    app::TForm_main& Main() { return m_app->MainWindow(); }
    // Returns null when no child has that object name; the tests dereference the result directly,
    // so a renamed switch fails by crashing rather than by a message.
    app::OnOffSwitch* Switch(const char* name) { return Main().findChild<app::OnOffSwitch*>(QLatin1String(name)); }
    template <typename T>
    T* Control(const char* name)
    {
        return telsoren::testing::FindControl<T>(Main(), QLatin1String(name));
    }
    // Linear search over the app's tool windows by object name; returns null when none matches.
    QWidget* ToolWindow(const QString& name);
    widgets::TextView* Box(const char* windowName, const char* boxName);
    void CloseApp();
    // Splits the whole log on newlines; tests compare the size before and after an action to count
    // the lines it added.
    QStringList LogLines() { return Control<widgets::TextView>("redt_log")->ToPlainText().split('\n'); }
    QString SettingsFile(const QString& name) const { return QDir(m_dir->path()).filePath(name); }

    // Recreated in init for every test, so settings never carry over between tests or data rows.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<app::App> m_app;
    // Every text the window would show in a message box, in order; tests compare the whole list.
    QStringList m_messages;
    // Every address handed to the URL opener, including ones the browser answer then turns down.
    QStringList m_urls;
    bool m_browser = true;  ///< what the stand-in browser answers
    // What the pointer probe reports as the window under the pointer. The main window's name means
    // the pointer is over it; the auto-hide tests clear it so the window can hide.
    QString m_pointerWindow;
    std::optional<QStringList> m_portNames;  ///< what the port box lists; the system's ports when unset
    // Shared with the port-lister lambda so the gate lives as long as either holder; cleanup
    // releases it so no lister stays blocked.
    std::shared_ptr<telsoren::testing::ThreadGate> m_portListGate;
};

void tst_MainWindow::init()
{
    // A fresh, empty folder: each test starts without any settings files unless it writes them
    // itself.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_messages.clear();
    m_urls.clear();
    m_browser = true;
    // Default: pointer over the main window, so nothing auto-hides unless a test asks for it.
    m_pointerWindow = QStringLiteral("TForm_main");
    // Unset means Build installs no lister and the app lists the system's real ports.
    m_portNames.reset();
}

void tst_MainWindow::cleanup()
{
    // The gate is released before the app goes, so a lister still blocked in Hold on the port's
    // thread can return instead of being left waiting during teardown.
    if (m_portListGate) {
        m_portListGate->Release();
        m_portListGate.reset();
    }
    // Also called when the test already closed the app itself; a second call does nothing because
    // m_app is reset.
    CloseApp();
}

void tst_MainWindow::CloseApp()
{
    if (m_app) {
        // Closes the port first so no open device remains while the app and its windows are
        // destroyed.
        m_app->Port().ClosePort();
        m_app.reset();
    }
}

void tst_MainWindow::Build(int edition, const QString& port, bool openPort)
{
    // Settings folder, edition, command-line port and the open-at-start flag are all the options
    // these tests vary through Build.
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = edition;
    options.portName = port;
    options.openPort = openPort;
    m_app = std::make_unique<app::App>(options);
    // Hooks are installed before Start, so messages, URLs and pointer queries during start-up
    // already reach the recorders.
    Main().SetMessageBox([this](const QString& text) { m_messages << text; });
    Main().SetUrlOpener([this](const QString& url) {
        m_urls << url;
        return m_browser;
    });
    Main().SetPointerProbe([this] { return m_pointerWindow; });
    // Only with a fixed name list; otherwise the window keeps listing the system's own ports.
    if (m_portNames) {
        Main().SetPortLister([this] { return *m_portNames; });
    }
    // Start runs the start-up: reading settings, building the tool windows and, when asked,
    // opening the port.
    m_app->Start();
}

void tst_MainWindow::BuildWithHeldPortList(const QString& port, bool openPort, QStringList names)
{
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    // Fixed to the developer edition; unlike Build no URL opener is installed, since these tests
    // follow no links.
    options.edition = 1;
    options.portName = port;
    options.openPort = openPort;
    m_app = std::make_unique<app::App>(options);
    Main().SetMessageBox([this](const QString& text) { m_messages << text; });
    Main().SetPointerProbe([this] { return m_pointerWindow; });
    // A new gate for each build; cleanup releases and drops it after the test.
    m_portListGate = std::make_shared<telsoren::testing::ThreadGate>();
    // The lambda copies the shared pointer and the names, so it stays valid whatever thread calls
    // it and however long it waits in Hold.
    Main().SetPortLister([gate = m_portListGate, names] {
        gate->Hold();
        return names;
    });
    m_app->Start();
}

QWidget* tst_MainWindow::ToolWindow(const QString& name)
{
    // Windows().All() is the app's list of tool windows; the start-up test checks its order and
    // that every entry starts hidden.
    for (QWidget* window : m_app->Windows().All()) {
        if (window->objectName() == name) {
            return window;
        }
    }
    return nullptr;
}

widgets::TextView* tst_MainWindow::Box(const char* windowName, const char* boxName)
{
    QWidget* window = ToolWindow(QLatin1String(windowName));
    // Null when either the window or the text box is missing, so callers can compare against an
    // expected text after a null check.
    return window != nullptr ? window->findChild<widgets::TextView*>(QLatin1String(boxName)) : nullptr;
}

void tst_MainWindow::firstStartWithoutSettings()
{
    Build(1);
    // Starting up reads settings but does not create MAINSET.INI; saving happens only on request
    // or on close.
    QVERIFY(!QFile::exists(MainSetPath()));
    auto* baud = Control<QComboBox>("cbb_baudrate");
    // The developer edition lists 15 baud rates and defaults to 115200; the public edition shows
    // only two.
    QCOMPARE(baud->count(), 15);
    QCOMPARE(baud->currentText(), QStringLiteral("115200"));
    for (const char* name : {"swc_autosend", "swc_rxtx1", "swc_rx2", "swc_rxshow", "swc_waveshow", "swc_flywaveshow",
                             "swc_keycontrol", "sSlider9"}) {
        QVERIFY2(!Switch(name)->IsOn(), name);
    }
    QVERIFY(Main().MainOnTop());
    QVERIFY(Main().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(m_app->State().telemetry.VOTAGE1_MIN, 0.0f);
    QCOMPARE(m_app->State().telemetry.VOTAGE1_MAX, 0.1f);
    QCOMPARE(Main().windowTitle(), QStringLiteral("Telsoren地面站-开发者版"));
    // Four welcome lines; later tests count their own log lines from this base of four.
    QCOMPARE(Control<widgets::TextView>("redt_log")->ToPlainText().split('\n').size(), 4);
    QVERIFY(
        Control<widgets::TextView>("redt_log")->ToPlainText().startsWith(QStringLiteral("欢迎使用Telsoren地面站！！")));
    // The auto-hide countdown starts at its start-up value, so the window never hides at once
    // after starting.
    QCOMPARE(Main().HideCountdown(), app::TForm_main::kStartHideCountdown);
    // Every tool window exists from the start, hidden, in start-up order.
    const QStringList expected = {"TForm_rx1",     "TForm_rx2",     "TForm_wave",     "TForm_set",
                                  "TForm_dmz",     "TForm_waveset", "TForm_binup",    "TForm_control",
                                  "TForm_mainset", "TForm_help",    "TForm_wave2",    "TForm_state",
                                  "TForm_csv",     "TForm_test",    "TForm_spectrum", "TForm_step"};
    QStringList created;
    for (QWidget* window : m_app->Windows().All()) {
        created << window->objectName();
        QVERIFY(!window->isVisible());
        QVERIFY(window->isWindow());
    }
    QCOMPARE(created, expected);
    // The system's ports arrive from the port's thread; the first is chosen.
    QTRY_VERIFY(Main().PortsListed());
    auto* port = Control<QComboBox>("cbb_comname");
    // On a machine with no serial ports the combo is empty and has no current index.
    QCOMPARE(port->currentIndex(), port->count() > 0 ? 0 : -1);
}

void tst_MainWindow::settingsRoundTrip()
{
    {
        // The inner scope destroys the IniFile after Save, before Build reads the same file.
        platform::IniFile ini(MainSetPath());
        ini.WriteInteger(QStringLiteral("窗口位置"), QStringLiteral("TOP"), 40);
        ini.WriteInteger(QStringLiteral("窗口位置"), QStringLiteral("LEFT"), 70);
        // Baud rate is stored as an index into the full 15-entry list; index 13 shows as 500000
        // below.
        ini.WriteInteger(QStringLiteral("串口设置"), QStringLiteral("波特率"), 13);
        ini.WriteBool(QStringLiteral("功能设置"), QStringLiteral("基本收发"), true);
        ini.WriteBool(QStringLiteral("功能设置"), QStringLiteral("收码显示"), true);
        ini.WriteBool(QStringLiteral("皮肤设置"), QStringLiteral("Enable"), true);
        ini.WriteString(QStringLiteral("皮肤设置"), QStringLiteral("Name"), QStringLiteral("Office"));
        ini.WriteBool(QStringLiteral("MainOnTop"), QStringLiteral("Enable"), false);
        ini.WriteInteger(QStringLiteral("其他设置"), QStringLiteral("电压显示min"), 105);
        ini.WriteInteger(QStringLiteral("其他设置"), QStringLiteral("电压显示max"), 126);
        // A section the window does not use; the check after saving shows it is carried through
        // unchanged.
        ini.WriteString(QStringLiteral("其他"), QStringLiteral("保留"), QStringLiteral("不动"));
        QVERIFY(ini.Save());
    }
    Build(1);
    // TOP is the y coordinate and LEFT the x, so TOP 40 and LEFT 70 put the window at (70, 40).
    QCOMPARE(Main().pos(), QPoint(70, 40));
    QCOMPARE(Control<QComboBox>("cbb_baudrate")->currentText(), QStringLiteral("500000"));
    QVERIFY(Switch("swc_rxtx1")->IsOn());
    QVERIFY(!Switch("swc_rx2")->IsOn());
    QVERIFY(Switch("swc_rxshow")->IsOn());
    QVERIFY(!Main().MainOnTop());
    QVERIFY(!Main().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Voltage bounds are stored in tenths of a volt: 105 reads as 10.5 V and 126 as 12.6 V.
    QCOMPARE(m_app->State().telemetry.VOTAGE1_MIN, 10.5f);
    QCOMPARE(m_app->State().telemetry.VOTAGE1_MAX, 12.6f);

    Switch("swc_waveshow")->click();
    Control<QComboBox>("cbb_baudrate")->setCurrentIndex(3);
    // After this move, TOP is expected to be 25 and LEFT 15 in the saved file.
    Main().move(15, 25);
    Main().Save_Set();

    platform::IniFile saved(MainSetPath());
    QCOMPARE(saved.ReadInteger(QStringLiteral("窗口位置"), QStringLiteral("TOP"), -9), 25);
    QCOMPARE(saved.ReadInteger(QStringLiteral("窗口位置"), QStringLiteral("LEFT"), -9), 15);
    QCOMPARE(saved.ReadInteger(QStringLiteral("串口设置"), QStringLiteral("波特率"), -9), 3);
    QCOMPARE(saved.ReadBool(QStringLiteral("功能设置"), QStringLiteral("基本收发"), false), true);
    // Reading with a default of true and getting false shows the key was written, not just
    // missing.
    QCOMPARE(saved.ReadBool(QStringLiteral("功能设置"), QStringLiteral("高级收码"), true), false);
    QCOMPARE(saved.ReadBool(QStringLiteral("功能设置"), QStringLiteral("波形显示"), false), true);
    QCOMPARE(saved.ReadBool(QStringLiteral("皮肤设置"), QStringLiteral("Enable"), false), true);
    QCOMPARE(saved.ReadString(QStringLiteral("皮肤设置"), QStringLiteral("Name"), {}), QStringLiteral("Office"));
    QCOMPARE(saved.ReadBool(QStringLiteral("MainOnTop"), QStringLiteral("Enable"), true), false);
    QCOMPARE(saved.ReadInteger(QStringLiteral("其他设置"), QStringLiteral("电压显示min"), -9), 105);
    QCOMPARE(saved.ReadInteger(QStringLiteral("其他设置"), QStringLiteral("电压显示max"), -9), 126);
    QCOMPARE(saved.ReadString(QStringLiteral("其他"), QStringLiteral("保留"), {}), QStringLiteral("不动"));
    // Booleans are stored as 1 and 0; the file stays in code page 936.
    const QByteArray bytes = saved.ToBytes();
    QVERIFY(bytes.contains(Gbk("基本收发=1")));
    QVERIFY(bytes.contains(Gbk("高级收码=0")));
}

void tst_MainWindow::voltageBoundsInTenths_data()
{
    QTest::addColumn<float>("volts");
    QTest::addColumn<int>("stored");
    QTest::addColumn<float>("readBack");
    // 12.67 V times ten is 126.7, and dropping the fraction stores 126, which reads back as 12.6
    // V.
    QTest::addRow("second decimal dropped") << 12.67f << 126 << 12.6f;
    // The float nearest 4.2 lies just below it, yet the stored value must still come out as 42
    // tenths.
    QTest::addRow("single-precision just below a tenth") << 4.2f << 42 << 4.2f;
    QTest::addRow("zero") << 0.0f << 0 << 0.0f;
    QTest::addRow("default maximum") << 0.1f << 1 << 0.1f;
    // Saved as it is; read back, the bound is brought into the field's range (0 to 999 V).
    QTest::addRow("negative truncates toward zero, reads back at the floor") << -3.37f << -33 << 0.0f;
}

void tst_MainWindow::voltageBoundsInTenths()
{
    // volts is saved, stored is the integer expected in the file, and readBack is what a fresh
    // start shows.
    QFETCH(float, volts);
    QFETCH(int, stored);
    QFETCH(float, readBack);
    Build(1);
    // Set straight in the link state, which Save_Set reads when it writes the voltage bounds.
    m_app->State().telemetry.VOTAGE1_MAX = volts;
    Main().Save_Set();
    QCOMPARE(
        platform::IniFile(MainSetPath()).ReadInteger(QStringLiteral("其他设置"), QStringLiteral("电压显示max"), -999),
        stored);
    // A full close and rebuild, so readBack comes from the file rather than from memory.
    CloseApp();
    Build(1);
    QCOMPARE(m_app->State().telemetry.VOTAGE1_MAX, readBack);
}

void tst_MainWindow::portRestore_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // A saved name found in the list wins over the saved index: index 0 would be ttyA, but ttyC is
    // shown.
    QTest::addRow("name still there wins") << 0 << "ttyC"
                                           << "ttyC";
    QTest::addRow("name gone, position used") << 1 << "ttyGone"
                                              << "ttyB";
    QTest::addRow("no name, position used") << 2 << ""
                                            << "ttyC";
    // Index 7 is outside the three-entry list and the name is gone, so nothing is selected and the
    // text stays empty.
    QTest::addRow("position outside the list") << 7 << "ttyGone"
                                               << "";
    QTest::addRow("no position") << -1 << QString() << QString();
    // A marker replaced in the test by a real file in the temporary folder: a typed path that
    // exists is kept even though the list lacks it.
    QTest::addRow("typed device path that exists") << 0 << "<existing>"
                                                   << "<existing>";
    // A typed path that no longer exists falls back to the saved index: index 1 gives ttyB.
    QTest::addRow("typed device path that is gone") << 1 << "/dev/telsoren-gone"
                                                    << "ttyB";
}

void tst_MainWindow::portRestore()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // Creates the file so the saved name exists on disk while staying out of the port list.
    if (name == QLatin1String("<existing>")) {
        name = shown = QDir(m_dir->path()).filePath(QStringLiteral("my-adapter"));
        QFile device(name);
        QVERIFY(device.open(QIODevice::WriteOnly));
    }
    {
        platform::IniFile ini(MainSetPath());
        ini.WriteInteger(QStringLiteral("串口设置"), QStringLiteral("端口号"), index);
        // Rows without a name leave the key out entirely, as older settings files did.
        if (!name.isEmpty()) {
            ini.WriteString(QStringLiteral("串口设置"), QStringLiteral("端口名"), name);
        }
        QVERIFY(ini.Save());
    }
    m_portNames = QStringList{"ttyA", "ttyB", "ttyC"};
    Build(1);
    QTRY_VERIFY(Main().PortsListed());
    auto* port = Control<QComboBox>("cbb_comname");
    QCOMPARE(port->count(), 3);
    QCOMPARE(port->currentText(), shown);
    // indexOf gives -1 for names outside the list, which must then be the combo's index too.
    QCOMPARE(port->currentIndex(), m_portNames->indexOf(shown));

    Main().Save_Set();
    platform::IniFile saved(MainSetPath());
    // What is shown is what is saved: the index in the list (or -1) and the shown text as the
    // name.
    QCOMPARE(saved.ReadInteger(QStringLiteral("串口设置"), QStringLiteral("端口号"), -9), m_portNames->indexOf(shown));
    // The "?" default proves the name key is written even when the shown text is empty.
    QCOMPARE(saved.ReadString(QStringLiteral("串口设置"), QStringLiteral("端口名"), QStringLiteral("?")), shown);
}

void tst_MainWindow::portListArrivesAfterStartUp_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Columns: the name in MAINSET.INI, the --port option, text typed while the list is held, and
    // the text shown once the list arrives.
    QTest::addRow("nothing saved: the first port") << ""
                                                   << ""
                                                   << ""
                                                   << "ttyA";
    QTest::addRow("the saved port") << "ttyC"
                                    << ""
                                    << ""
                                    << "ttyC";
    QTest::addRow("--port wins over the saved port") << "ttyC"
                                                     << "ttyB"
                                                     << ""
                                                     << "ttyB";
    // A command-line port the list lacks is kept as typed rather than replaced by a listed port.
    QTest::addRow("--port the list lacks") << "ttyC"
                                           << "/dev/elsewhere"
                                           << ""
                                           << "/dev/elsewhere";
    // Text typed by hand before the list arrives wins over both the saved and the command-line
    // port.
    QTest::addRow("typed while the list was on its way") << "ttyC"
                                                         << "ttyB"
                                                         << "ttyA"
                                                         << "ttyA";
}

// Listing the system's ports can take long (a busy device manager, a Bluetooth stack): the window starts
// without it and applies the saved port, then the command line's, when the list arrives.
void tst_MainWindow::portListArrivesAfterStartUp()
{
    QFETCH(QString, saved);
    QFETCH(QString, option);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    if (!saved.isEmpty()) {
        platform::IniFile ini(MainSetPath());
        // Index 0 with a saved name, so the name and not the position decides which port is shown.
        ini.WriteInteger(QStringLiteral("串口设置"), QStringLiteral("端口号"), 0);
        ini.WriteString(QStringLiteral("串口设置"), QStringLiteral("端口名"), saved);
        QVERIFY(ini.Save());
    }
    BuildWithHeldPortList(option, false, {"ttyA", "ttyB", "ttyC"});
    // The gate did not time out, so Start returned while the lister was still blocked.
    QVERIFY(!m_portListGate->TimedOut());  // started up while the list was held
    QVERIFY(Main().StartedUp());
    QVERIFY(!Main().PortsListed());
    auto* port = Control<QComboBox>("cbb_comname");
    // Before the list arrives the combo already shows the command-line port, or the saved one when
    // there is none.
    QCOMPARE(port->currentText(), option.isEmpty() ? saved : option);
    if (!typed.isEmpty()) {
        port->setEditText(typed);
    }
    // Lets the lister return its three names; the window then applies its choice on its own
    // thread.
    m_portListGate->Release();
    QTRY_VERIFY(Main().PortsListed());
    QCOMPARE(port->count(), 3);
    QCOMPARE(port->currentText(), shown);
    // The shown text must also be the selected entry when listed, or -1 for a name the list lacks.
    QCOMPARE(port->currentIndex(), port->findText(shown));
}

void tst_MainWindow::openingAskedBeforeThePortListWaitsForIt()
{
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    // Settings from before port names were kept: only the position, which means something in the list alone.
    {
        platform::IniFile ini(MainSetPath());
        ini.WriteInteger(QStringLiteral("串口设置"), QStringLiteral("端口号"), 1);
        QVERIFY(ini.Save());
    }
    // The second listed name is the pseudo-terminal, so position 1 resolves to a device that
    // really opens.
    BuildWithHeldPortList({}, true, {"/dev/telsoren-none-1", pty.SlaveName()});
    QVERIFY(!m_portListGate->TimedOut());
    // With the list held, the requested open has not started at all: neither open nor opening.
    QVERIFY(!m_app->Port().IsOpen() && !m_app->Port().IsOpening());
    m_portListGate->Release();
    QTRY_VERIFY(m_app->Port().IsOpen());
    QCOMPARE(m_app->Port().PortName(), pty.SlaveName());
    // No open-failure line in the log: opening waited for the list instead of trying an empty name
    // first.
    QVERIFY(!Control<widgets::TextView>("redt_log")->ToPlainText().contains(QStringLiteral("串口打开失败")));
}

void tst_MainWindow::publicEditionForcesSwitches()
{
    {
        platform::IniFile ini(MainSetPath());
        // Values the public edition overrides: the checks after the build show the file's switches
        // are ignored.
        ini.WriteBool(QStringLiteral("功能设置"), QStringLiteral("基本收发"), true);
        ini.WriteBool(QStringLiteral("功能设置"), QStringLiteral("高级收码"), false);
        ini.WriteBool(QStringLiteral("功能设置"), QStringLiteral("收码显示"), true);
        ini.WriteBool(QStringLiteral("功能设置"), QStringLiteral("波形显示"), true);
        ini.WriteInteger(QStringLiteral("串口设置"), QStringLiteral("波特率"), 8);
        QVERIFY(ini.Save());
    }
    Build(0);
    // Edition 0 is the public edition, and the link state's APP_MODEL follows it.
    QCOMPARE(m_app->State().telemetry.APP_MODEL, 0);
    QCOMPARE(Main().windowTitle(), QStringLiteral("Telsoren地面站-大众版"));
    QVERIFY(Switch("swc_rx2")->IsOn());
    QVERIFY(Switch("swc_flywaveshow")->IsOn());
    for (const char* name : {"swc_autosend", "swc_rxtx1", "swc_rxshow", "swc_waveshow", "swc_keycontrol"}) {
        QVERIFY2(!Switch(name)->IsOn(), name);
    }
    auto* baud = Control<QComboBox>("cbb_baudrate");
    // The public edition offers only 115200 and 500000 whatever index the file holds.
    QCOMPARE(baud->count(), 2);
    QCOMPARE(baud->itemText(0), QStringLiteral("115200"));
    QCOMPARE(baud->itemText(1), QStringLiteral("500000"));
    QCOMPARE(baud->currentText(), QStringLiteral("115200"));
    QVERIFY(Control<QWidget>("sPanel_from")->isHidden());
    QVERIFY(Control<QWidget>("sPanel_funenable")->isHidden());
    QVERIFY(!Control<QWidget>("sPanel_form2")->isHidden());
    QCOMPARE(Control<QWidget>("sPanel_form2")->pos(), QPoint(0, 0));
    QCOMPARE(Control<QWidget>("sPanel_cmd2")->pos(), QPoint(0, 170));
    QCOMPARE(Main().height(), 632);

    // Closing saves the switches as the public edition forced them, not as they were read.
    Main().close();
    QVERIFY(!Main().isVisible());
    platform::IniFile saved(MainSetPath());
    QCOMPARE(saved.ReadBool(QStringLiteral("功能设置"), QStringLiteral("基本收发"), true), false);
    QCOMPARE(saved.ReadBool(QStringLiteral("功能设置"), QStringLiteral("高级收码"), false), true);
    QCOMPARE(saved.ReadBool(QStringLiteral("功能设置"), QStringLiteral("收码显示"), true), false);
    QCOMPARE(saved.ReadBool(QStringLiteral("功能设置"), QStringLiteral("波形显示"), true), false);
    // The rate keeps its place in the full list, so the developer edition reads the same rate.
    QCOMPARE(saved.ReadInteger(QStringLiteral("串口设置"), QStringLiteral("波特率"), -9), 8);

    CloseApp();
    Build(1);
    QCOMPARE(Control<QComboBox>("cbb_baudrate")->currentText(), QStringLiteral("115200"));
    QVERIFY(Switch("swc_rx2")->IsOn());
    QVERIFY(!Switch("swc_flywaveshow")->IsOn());  // not stored: off at every start
}

void tst_MainWindow::developerEditionKeepsLayout()
{
    Build(1);
    // Developer-edition layout sizes; a change to the form's geometry shows up here first.
    QCOMPARE(Main().size(), QSize(327, 892));
    QVERIFY(!Control<QWidget>("sPanel_from")->isHidden());
    QVERIFY(!Control<QWidget>("sPanel_funenable")->isHidden());
    QVERIFY(Control<QWidget>("sPanel_form2")->isHidden());
    QCOMPARE(Control<QWidget>("sPanel_cmd2")->geometry(), QRect(0, 430, 324, 462));
}

void tst_MainWindow::skinsFollowTheSettings()
{
    const QString startStyle = QApplication::style()->name();
    // Picks a style different from the current one, so a change of style can be seen.
    const QString other = startStyle.compare(QLatin1String("Windows"), Qt::CaseInsensitive) == 0
                              ? QStringLiteral("Fusion")
                              : QStringLiteral("Windows");
    // Platforms without a second style cannot show the switch, so the test is skipped there.
    if (!app::TForm_main::SkinNames().contains(other, Qt::CaseInsensitive)) {
        QSKIP("needs a second style");
    }
    {
        platform::IniFile ini(MainSetPath());
        ini.WriteBool(QStringLiteral("皮肤设置"), QStringLiteral("Enable"), true);
        ini.WriteString(QStringLiteral("皮肤设置"), QStringLiteral("Name"), other);
        QVERIFY(ini.Save());
    }
    Build(1);
    QVERIFY(Main().SkinEnabled());
    QCOMPARE(QApplication::style()->name().toLower(), other.toLower());
    // The skin's standard palette; the main window must take its Window colour.
    const QPalette skin = QApplication::style()->standardPalette();
    QCOMPARE(Main().palette().color(QPalette::Window), skin.color(QPalette::Window));

    // Off: the starting style, and the main window white with black text.
    Main().SetSkin(false, other);
    QCOMPARE(QApplication::style()->name().toLower(), startStyle.toLower());
    // With skins off, the main window is forced to white with black text rather than left with the
    // style's colours.
    QCOMPARE(Main().palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(Main().palette().color(QPalette::WindowText), QColor(Qt::black));
    Main().Save_Set();
    platform::IniFile saved(MainSetPath());
    QCOMPARE(saved.ReadBool(QStringLiteral("皮肤设置"), QStringLiteral("Enable"), true), false);
    QCOMPARE(saved.ReadString(QStringLiteral("皮肤设置"), QStringLiteral("Name"), {}), other);
}

void tst_MainWindow::skinColoursReachOtherWindowsReadouts()
{
    Build(1);
    // Style and palette belong to the whole application, so the guard puts them back even when a
    // check fails, keeping later tests unaffected.
    const auto restore = qScopeGuard([this] { Main().SetSkin(false, QString()); });
    const QList<QPair<QString, const char*>> readouts = {
        {"TForm_wave", "iaout_y"},           {"TForm_wave", "iaout_x"},       {"TForm_wave", "iio_wave_pagenum"},
        {"TForm_set", "iSwitchQuad_offset"}, {"TForm_set", "iao_offset_rol"}, {"TForm_set", "iao_offset_pit"},
        {"TForm_set", "spe_roll_p"}};
    // Checks both background roles and both text roles of readouts in two other tool windows
    // against the expected colours.
    const auto check = [&](const QColor& background, const QColor& font) {
        for (const auto& [window, name] : readouts) {
            QWidget* tool = ToolWindow(window);
            // QVERIFY inside this lambda returns only from the lambda, so a failure here does not
            // stop the test function.
            QVERIFY(tool != nullptr);
            auto* readout = tool->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(readout != nullptr, name);
            QVERIFY2(readout->palette().color(QPalette::Base) == background, name);
            QVERIFY2(readout->palette().color(QPalette::Window) == background, name);
            QVERIFY2(readout->palette().color(QPalette::Text) == font, name);
            QVERIFY2(readout->palette().color(QPalette::WindowText) == font, name);
        }
    };

    Main().SetSkin(true, app::kDarkTheme);
    // The dark theme's window colour as the application now has it; it must differ from white for
    // the check to mean anything.
    const QColor dark = QApplication::palette().color(QPalette::Window);
    QVERIFY(dark != QColor(Qt::white));
    check(dark, QApplication::palette().color(QPalette::WindowText));
    // Stops when the dark check failed, since the lambda's own QVERIFY could not return from the
    // test.
    if (QTest::currentTestFailed()) {
        return;
    }
    Main().SetSkin(false, app::kDarkTheme);
    check(Qt::white, Qt::black);
}

void tst_MainWindow::closingWithPortOpenLeavesDiskUntouched()
{
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    {
        platform::IniFile ini(MainSetPath());
        ini.WriteInteger(QStringLiteral("窗口位置"), QStringLiteral("TOP"), 33);
        QVERIFY(ini.Save());
    }
    // Snapshot of the file before the app runs, for a byte-for-byte comparison after the refused
    // close.
    QFile before(MainSetPath());
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = before.readAll();
    before.close();

    Build(1, pty.SlaveName());
    Control<QAbstractButton>("btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    // A moved window and a flipped switch give the close something to save, so an unchanged file
    // shows nothing was written.
    Main().move(200, 300);
    Switch("swc_rxtx1")->click();

    // With the port open, close is refused, one message is shown and the window stays up.
    QVERIFY(!Main().close());
    QCOMPARE(m_messages, QStringList{QStringLiteral("请先关闭串口！")});
    QVERIFY(Main().isVisible());
    QFile after(MainSetPath());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytesBefore);
    after.close();

    // The same button now closes the port, and it is closed by the time click returns, without
    // waiting.
    Control<QAbstractButton>("btn_comopen")->click();
    QVERIFY(!m_app->Port().IsOpen());
    QSignalSpy closed(&Main(), &app::TForm_main::closed);
    QVERIFY(Main().close());
    QCOMPARE(closed.count(), 1);
    // The successful close saves, so TOP now holds the y of the earlier move, 300.
    QCOMPARE(platform::IniFile(MainSetPath()).ReadInteger(QStringLiteral("窗口位置"), QStringLiteral("TOP"), -9), 300);
}

void tst_MainWindow::windowButtonsShowTheirWindows_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    // Developer-edition buttons and the tool window each shows; two buttons lead to TForm_test.
    const std::pair<const char*, const char*> developer[] = {
        {"btn_form_rx1", "TForm_rx1"},     {"btn_form_rx2", "TForm_rx2"},         {"btn_form_wave", "TForm_wave"},
        {"btn_form_wave2", "TForm_wave2"}, {"btn_form_state", "TForm_state"},     {"btn_form_set", "TForm_set"},
        {"btn_form_dmz", "TForm_dmz"},     {"btn_form_control", "TForm_control"}, {"sSpeedButton1", "TForm_test"},
        {"btn_form_csv", "TForm_csv"},     {"btn_form_binupdata", "TForm_binup"}, {"btn_form_test", "TForm_test"},
        {"btn_form_help", "TForm_help"},   {"btn_mainset", "TForm_mainset"},
    };
    for (const auto& [button, window] : developer) {
        // Each row is named after its button, so a failure names the control at fault.
        QTest::addRow("%s", button) << 1 << QString::fromLatin1(button) << QString::fromLatin1(window);
    }
    // Public-edition buttons, suffixed _dz, lead to a subset of the same windows.
    const std::pair<const char*, const char*> reduced[] = {
        {"btn_form_wave_dz", "TForm_wave"},       {"btn_form_state_dz", "TForm_state"},
        {"btn_form_set_dz", "TForm_set"},         {"btn_form_dmz_dz", "TForm_dmz"},
        {"btn_form_binupdata_dz", "TForm_binup"}, {"btn_form_help_dz", "TForm_help"},
        {"btn_mainset_dz", "TForm_mainset"},
    };
    for (const auto& [button, window] : reduced) {
        QTest::addRow("%s", button) << 0 << QString::fromLatin1(button) << QString::fromLatin1(window);
    }
}

void tst_MainWindow::windowButtonsShowTheirWindows()
{
    QFETCH(int, edition);
    QFETCH(QString, button);
    QFETCH(QString, window);
    Build(edition);
    QWidget* target = ToolWindow(window);
    QVERIFY(target != nullptr);
    QVERIFY(!target->isVisible());
    auto* control = Main().findChild<QAbstractButton*>(button);
    QVERIFY(control != nullptr);
    // The button must be part of the shown layout for that edition, not just exist hidden in the
    // form.
    QVERIFY(control->isVisibleTo(&Main()));
    control->click();
    QVERIFY(target->isVisible());
    // Closing a tool window only hides it; the button shows the same window again.
    target->close();
    QVERIFY(!target->isVisible());
    control->click();
    QVERIFY(target->isVisible());
    // The button shows the same window object again, not a new one.
    QCOMPARE(ToolWindow(window), target);
}

void tst_MainWindow::linkButtonsOpenAddresses_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("browser");
    // The key is the entry under the address section that each button reads its address from.
    QTest::addRow("site") << 1 << "btn_urlgw"
                          << "官网" << true;
    QTest::addRow("forum") << 1 << "btn_urlbbs"
                           << "论坛" << true;
    QTest::addRow("shop") << 1 << "btn_urltb"
                          << "淘宝" << true;
    QTest::addRow("news") << 1 << "btn_form_whatnew"
                          << "最新信息" << true;
    QTest::addRow("news, public") << 0 << "btn_form_whatnew_dz"
                                  << "最新信息" << true;
    QTest::addRow("site, no browser") << 1 << "btn_urlgw"
                                      << "官网" << false;
    QTest::addRow("news, public, no browser") << 0 << "btn_form_whatnew_dz"
                                              << "最新信息" << false;
}

void tst_MainWindow::linkButtonsOpenAddresses()
{
    QFETCH(int, edition);
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(bool, browser);
    // A distinct address per button, so the recorded URL shows which key the button read.
    const QString address = QStringLiteral("https://example.org/") + button;
    {
        platform::IniFile ini(MainSetPath());
        ini.WriteString(QStringLiteral("网址"), key, address);
        QVERIFY(ini.Save());
    }
    Build(edition);
    // Set after Build because the opener lambda reads m_browser only when a link is followed.
    m_browser = browser;
    const QStringList before = LogLines();
    Main().findChild<QAbstractButton*>(button)->click();
    QCOMPARE(m_urls, QStringList{address});
    // Nothing to open the page with: the log says so instead of nothing happening.
    const QStringList added = LogLines().mid(before.size());
    if (browser) {
        QVERIFY2(added.isEmpty(), qPrintable(added.join('\n')));
    } else {
        QCOMPARE(added.size(), 1);
        // With no browser, exactly one log line names the address and the missing browser.
        QVERIFY2(added[0].contains(address) && added[0].contains(QStringLiteral("浏览器")), qPrintable(added[0]));
    }
}

// A link in the help goes the link buttons' way: opened when it is on the web, said in the log otherwise.
void tst_MainWindow::helpLinksGoTheLinkButtonsWay()
{
    Build(1);
    m_browser = false;
    auto* help = ToolWindow(QStringLiteral("TForm_help"))->findChild<QTextBrowser*>(QStringLiteral("redt_help"));
    QVERIFY(help != nullptr);
    const QStringList before = LogLines();
    // Emits the help view's signal directly, as a click on a link in the help would.
    emit help->anchorClicked(QUrl(QStringLiteral("https://example.org/help")));
    emit help->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    // Only the web address reaches the opener; the file address never does.
    QCOMPARE(m_urls, QStringList{QStringLiteral("https://example.org/help")});
    const QStringList added = LogLines().mid(before.size());
    // One line for the web address the browser could not open, one naming the refused file
    // address.
    QCOMPARE(added.size(), 2);
    QVERIFY2(added[0].contains(QStringLiteral("浏览器")), qPrintable(added[0]));
    QVERIFY2(added[1].contains(QStringLiteral("file:///etc/passwd")), qPrintable(added[1]));
}

void tst_MainWindow::linkButtonsRefuseWhatIsNotTheWeb_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("address");
    // Addresses that are not web pages: a local file, a program path, another scheme and a script.
    QTest::addRow("site as a local file") << "btn_urlgw"
                                          << "官网"
                                          << "file:///etc/passwd";
    QTest::addRow("forum as a program") << "btn_urlbbs"
                                        << "论坛"
                                        << "/usr/bin/xterm";
    QTest::addRow("shop as another scheme") << "btn_urltb"
                                            << "淘宝"
                                            << "smb://host/share";
    QTest::addRow("news as script") << "btn_form_whatnew"
                                    << "最新信息"
                                    << "javascript:alert(1)";
}

void tst_MainWindow::linkButtonsRefuseWhatIsNotTheWeb()
{
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QString, address);
    {
        platform::IniFile ini(MainSetPath());
        ini.WriteString(QStringLiteral("网址"), key, address);
        QVERIFY(ini.Save());
    }
    Build(1);
    auto* log = Control<widgets::TextView>("redt_log");
    // Line count before the click, so exactly one added line can be checked.
    const int linesBefore = log->ToPlainText().split('\n').size();
    Main().findChild<QAbstractButton*>(button)->click();
    // No non-web address ever reaches the opener, whatever the browser would answer.
    QVERIFY(m_urls.isEmpty());
    const QStringList lines = log->ToPlainText().split('\n');
    QCOMPARE(lines.size(), linesBefore + 1);
    // The added line names the refused address and the http requirement.
    QVERIFY2(lines.last().contains(address) && lines.last().contains(QStringLiteral("http")), qPrintable(lines.last()));
}

void tst_MainWindow::hostileSettingsAreSavedAsShown_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // INT_MIN marks rows where the written value is wherever the window ended up, rather than a
    // fixed number.
    QTest::addColumn<int>("saved");  // what one start and close writes back; INT_MIN: the window's place
    const int place = std::numeric_limits<int>::min();
    // 2563 tenths is 256.3 V, inside the 0 to 999 V range, so it is written back unchanged.
    QTest::addRow("voltage maximum 256.3 V") << "其他设置"
                                             << "电压显示max"
                                             << "2563" << 2563;
    QTest::addRow("voltage maximum 999.0 V") << "其他设置"
                                             << "电压显示max"
                                             << "9990" << 9990;
    // The largest int is brought down to 9990, the top of the range at 999.0 V.
    QTest::addRow("voltage maximum largest int") << "其他设置"
                                                 << "电压显示max"
                                                 << "2147483647" << 9990;
    // The smallest int is brought up to 0, the floor of the range.
    QTest::addRow("voltage minimum smallest int") << "其他设置"
                                                  << "电压显示min"
                                                  << "-2147483648" << 0;
    QTest::addRow("top largest int") << "窗口位置"
                                     << "TOP"
                                     << "2147483647" << place;
    QTest::addRow("left largest int") << "窗口位置"
                                      << "LEFT"
                                      << "2147483647" << place;
    QTest::addRow("top smallest int") << "窗口位置"
                                      << "TOP"
                                      << "-2147483648" << place;
}

void tst_MainWindow::hostileSettingsAreSavedAsShown()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, saved);
    {
        platform::IniFile ini(MainSetPath());
        ini.WriteString(section, key, value);
        QVERIFY(ini.Save());
    }
    Build(1);
    // The window can be seen: some of it lies on a screen (QRect's own overlap test overflows out there).
    const QRect frame = Main().frameGeometry();
    const QRect screen = Main().screen()->geometry();
    // Widened to 64 bits so that sums with extreme coordinates cannot overflow.
    const qint64 left = frame.left();
    const qint64 top = frame.top();
    // Some part of the frame lies on the screen: not wholly left of, right of, above or below it.
    QVERIFY2(left > qint64{screen.left()} - frame.width() && left <= screen.right() &&
                 top > qint64{screen.top()} - frame.height() && top <= screen.bottom(),
             qPrintable(QStringLiteral("frame at %1, %2").arg(left).arg(top)));
    QVERIFY(Main().close());
    const platform::IniFile after(MainSetPath());
    const int written = after.ReadInteger(section, key, -1);
    if (saved != std::numeric_limits<int>::min()) {
        QCOMPARE(written, saved);
    } else {
        // Window-position rows: the saved value is the frame's coordinate after start-up, not the
        // extreme value read.
        QCOMPARE(written, key == QLatin1String("TOP") ? frame.top() : frame.left());
    }
    // A second start reads the same and writes the same.
    CloseApp();
    Build(1);
    QVERIFY(Main().close());
    QCOMPARE(platform::IniFile(MainSetPath()).ReadInteger(section, key, -1), written);
}

void tst_MainWindow::switchHandlersRunBeforeAndOnlyOnChange()
{
    Build(1);
    HookRecorder hooks(Main());
    // A copy of the app's tool-window set with the waveform and RC output replaced by the
    // recorder, then attached to the window.
    app::ToolWindowSet set = m_app->Windows().Set();
    set.waveform = &hooks;
    set.rcOutput = &hooks;
    Main().AttachToolWindows(set);

    // A click that turns KeyControl on calls SetRcOutput(true) once.
    Switch("swc_keycontrol")->click();
    QCOMPARE(hooks.rcCalls, std::vector<bool>{true});
    QVERIFY(Switch("swc_keycontrol")->IsOn());
    // Setting a switch to the value it already has runs no handler.
    Main().SetOn(FunctionSwitch::KeyControl, true);  // no change: no handler
    QCOMPARE(hooks.rcCalls.size(), size_t(1));
    Main().SetOn(FunctionSwitch::KeyControl, false);
    QCOMPARE(hooks.rcCalls, (std::vector<bool>{true, false}));

    // The waveform hooks see the switch before it flips.
    Switch("swc_waveshow")->click();
    Main().SetOn(FunctionSwitch::FlyWaveShow, true);
    Main().SetOn(FunctionSwitch::FlyWaveShow, true);
    QCOMPARE(hooks.seenBeforeWave, std::vector<bool>{false});
    QCOMPARE(hooks.seenBeforeFly, std::vector<bool>{false});

    // Closing the port with its button switches the RC output off.
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    // Names the pseudo-terminal as the port without going through the port list.
    Control<QComboBox>("cbb_comname")->setEditText(pty.SlaveName());
    Control<QAbstractButton>("btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    Switch("swc_keycontrol")->click();
    // Closing the port with its button turns KeyControl off and calls SetRcOutput(false), giving
    // the fourth entry.
    Control<QAbstractButton>("btn_comopen")->click();
    QVERIFY(!Switch("swc_keycontrol")->IsOn());
    QCOMPARE(hooks.rcCalls, (std::vector<bool>{true, false, true, false}));
}

void tst_MainWindow::tickMovesPendingTextsAndCounters()
{
    Build(1);
    link::LinkState& state = m_app->State();
    // "中文" in code page 936, with the second character split between two ticks.
    const QByteArray text = Gbk("AB中文");
    state.pending.Rx1Text = text.left(text.size() - 1).toStdString();
    state.pending.Rx2Text = Gbk("帧 ").toStdString();
    state.pending.DataShowText = Gbk("User_Data1=1.5\r\n").toStdString();
    state.counters.RxCount = 1234;
    state.counters.TxCount = 56;
    state.counters.PrCount = 78;
    // One tick moves each pending text into its box and copies the counters to their labels.
    Main().ReceiveTick();

    // The tick shows "AB中" and holds back the incomplete lead byte instead of showing a broken
    // character.
    QCOMPARE(Box("TForm_rx1", "redt_rx1")->ToPlainText(), QStringLiteral("AB中"));
    QCOMPARE(Box("TForm_rx2", "redt_rx2")->ToPlainText(), QStringLiteral("帧 "));
    // The tick turns the CRLF line end into a single newline in the box.
    QCOMPARE(Box("TForm_rx2", "redt_datashow")->ToPlainText(), QStringLiteral("User_Data1=1.5\n"));
    // Each pending text is emptied once moved, so the next tick appends only new text.
    QVERIFY(state.pending.Rx1Text.empty());
    QVERIFY(state.pending.Rx2Text.empty());
    QVERIFY(state.pending.DataShowText.empty());
    QCOMPARE(Control<QLabel>("lbl_rxnum")->text(), QStringLiteral("1234"));
    QCOMPARE(Control<QLabel>("lbl_txnum")->text(), QStringLiteral("56"));
    QCOMPARE(Control<QLabel>("lbl_prnum")->text(), QStringLiteral("78"));

    // The missing trailing byte arrives with "CD", completing the held character before the new
    // text.
    state.pending.Rx1Text = text.right(1).toStdString() + "CD";
    Main().ReceiveTick();
    QCOMPARE(Box("TForm_rx1", "redt_rx1")->ToPlainText(), QStringLiteral("AB中文CD"));
    // The second tick, with Rx2Text empty, leaves the second box as it was.
    QCOMPARE(Box("TForm_rx2", "redt_rx2")->ToPlainText(), QStringLiteral("帧 "));
}

void tst_MainWindow::tickFollowsNewestPageOnlyWithAWaveSwitch()
{
    Build(1);
    HookRecorder hooks(Main());
    app::ToolWindowSet set = m_app->Windows().Set();
    set.waveform = &hooks;
    Main().AttachToolWindows(set);

    // With both wave switches off, ticking never follows the newest page.
    Main().ReceiveTick();
    QCOMPARE(hooks.follows, 0);
    Main().SetOn(FunctionSwitch::WaveShow, true);
    Main().ReceiveTick();
    QCOMPARE(hooks.follows, 1);
    Main().SetOn(FunctionSwitch::WaveShow, false);
    // Either wave switch is enough; FlyWaveShow alone gives the second follow.
    Main().SetOn(FunctionSwitch::FlyWaveShow, true);
    Main().ReceiveTick();
    QCOMPARE(hooks.follows, 2);
}

void tst_MainWindow::waveSwitchesExcludeEachOther()
{
    Build(1);
    Switch("swc_flywaveshow")->click();
    QVERIFY(Switch("swc_flywaveshow")->IsOn());
    Switch("swc_waveshow")->click();
    QVERIFY(Switch("swc_waveshow")->IsOn());
    // Turning one wave switch on turns the other off, whether by click or by SetOn.
    QVERIFY(!Switch("swc_flywaveshow")->IsOn());
    Main().SetOn(FunctionSwitch::FlyWaveShow, true);
    QVERIFY(!Switch("swc_waveshow")->IsOn());
}

void tst_MainWindow::clearButtonResetsCountersAndBoxes()
{
    Build(1);
    link::LinkState& state = m_app->State();
    state.pending.Rx1Text = "AA55";
    state.counters.RxCount = 10;
    state.counters.TxCount = 20;
    state.counters.PrCount = 30;
    state.WaveSampleIndex = 99;
    // The tick moves "AA55" into the receive box so the clear has something to empty.
    Main().ReceiveTick();
    // Set after the tick, so it is still pending when the button is clicked.
    state.pending.Rx2Text = "kept";
    Control<QAbstractButton>("btn_clear")->click();
    QCOMPARE(Box("TForm_rx1", "redt_rx1")->ToPlainText(), QString());
    QCOMPARE(state.counters.RxCount.load(), 0);
    QCOMPARE(state.counters.TxCount.load(), 0);
    // PrCount is not cleared by the button, and the pending Rx2Text is kept.
    QCOMPARE(state.counters.PrCount.load(), 30);
    // The waveform sample index goes back to 0 along with the Rx and Tx counts.
    QCOMPARE(state.WaveSampleIndex, 0);
    QCOMPARE(state.pending.Rx2Text, std::string("kept"));
    QCOMPARE(Control<QLabel>("lbl_rxnum")->text(), QStringLiteral("0"));
}

// A counter running with the line repaints its label at the readouts' pace, not at every pass; when the
// tick stops the labels show the last counts.
void tst_MainWindow::countLabelsFollowAtAPaceAndEndOnTheLastCount()
{
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(1, pty.SlaveName());
    // A shared time point the test moves by hand; the window's clock returns it, so time passes
    // only when the test says.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    Main().SetClock([now] { return *now; });
    link::LinkCounters& counters = m_app->State().counters;
    // Counts receive passes, so the test can wait for a number of passes without relying on real
    // time.
    QSignalSpy passes(&Main(), &app::TForm_main::receivePassed);
    Control<QAbstractButton>("btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    QTRY_VERIFY(passes.count() > 0);

    counters.PrCount = 1234;
    *now += std::chrono::milliseconds(100);
    QTRY_COMPARE(Control<QLabel>("lbl_prnum")->text(), QStringLiteral("1234"));
    counters.PrCount = 1300;
    counters.TxCount = 9;
    const auto seen = passes.count();
    // Three passes without moving the clock: the labels must still show the older counts.
    QTRY_VERIFY(passes.count() >= seen + 3);
    QCOMPARE(Control<QLabel>("lbl_prnum")->text(), QStringLiteral("1234"));
    QCOMPARE(Control<QLabel>("lbl_txnum")->text(), QStringLiteral("0"));

    *now += std::chrono::milliseconds(100);
    QTRY_COMPARE(Control<QLabel>("lbl_prnum")->text(), QStringLiteral("1300"));
    QCOMPARE(Control<QLabel>("lbl_txnum")->text(), QStringLiteral("9"));

    counters.PrCount = 1400;
    const auto before = passes.count();
    // Two more passes without a clock step leave 1300 shown while 1400 is counted.
    QTRY_VERIFY(passes.count() >= before + 2);
    QCOMPARE(Control<QLabel>("lbl_prnum")->text(), QStringLiteral("1300"));
    Control<QAbstractButton>("btn_comopen")->click();
    QVERIFY(!m_app->Port().IsOpen());
    // Closing the port stops the ticks and brings the label to the last count straight away.
    QCOMPARE(Control<QLabel>("lbl_prnum")->text(), QStringLiteral("1400"));
}

// A receive pass that spins an event loop of its own (a message box) is not entered again by its tick;
// the ticks go on once it ends.
void tst_MainWindow::passSpinningALoopIsNotEnteredAgainByItsTick()
{
    // Its first FollowNewestPage spins a nested event loop; depth tracks whether a tick entered
    // the method again meanwhile.
    struct SpinningHooks : HookRecorder {
        using HookRecorder::HookRecorder;
        void FollowNewestPage() override
        {
            ++follows;
            // Counts nesting: deepest reaches 2 only if a tick re-entered while the nested loop
            // was running.
            deepest = std::max(deepest, ++depth);
            if (follows == 1) {
                // A timer of the same period started later: once it fired three times, so did the tick.
                int fired = 0;
                QTimer beside;
                beside.setTimerType(Qt::PreciseTimer);
                QObject::connect(&beside, &QTimer::timeout, [&fired] { ++fired; });
                beside.start(20);
                // Runs the nested loop until the side timer fired three times, or gives up after
                // 30 s with spun left false.
                spun = QTest::qWaitFor([&fired] { return fired >= 3; }, 30000);
            }
            --depth;
        }
        int depth = 0;
        int deepest = 0;
        bool spun = false;
    };

    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(1, pty.SlaveName());
    SpinningHooks hooks(Main());
    app::ToolWindowSet set = m_app->Windows().Set();
    set.waveform = &hooks;
    Main().AttachToolWindows(set);
    // WaveShow makes each receive tick call FollowNewestPage, so the first tick spins the loop.
    Main().SetOn(FunctionSwitch::WaveShow, true);
    Control<QAbstractButton>("btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());

    // Three follows show the ticks went on after the nested loop ended.
    QTRY_VERIFY(hooks.follows >= 3);
    QVERIFY(hooks.spun);
    // One level deep means no tick entered the pass while it was spinning.
    QCOMPARE(hooks.deepest, 1);
    Control<QAbstractButton>("btn_comopen")->click();
    // Closing the port stops the receive tick.
    QVERIFY(!Main().ReceiveTickRunning());
}

void tst_MainWindow::autoHideAtTopEdge_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<bool>("hides");
    // The band is the top 9 pixels: y 5 and 9 hide, y 10 does not.
    QTest::addRow("top 5 hides") << 5 << true;
    QTest::addRow("top 9 hides") << 9 << true;
    QTest::addRow("top 10 stays") << 10 << false;
}

void tst_MainWindow::autoHideAtTopEdge()
{
    QFETCH(int, top);
    QFETCH(bool, hides);
    Build(1);
    Main().move(100, top);
    // The pointer is over no window, so only the countdown and the position decide.
    m_pointerWindow.clear();
    // One tick short of the start-up countdown, so the window must not have moved or hidden yet.
    for (int i = 1; i < app::TForm_main::kStartHideCountdown; ++i) {
        Main().AutoHideTick();
    }
    QCOMPARE(Main().pos().y(), top);  // still counting down
    QVERIFY(!Main().AutoHidden());
    // The last tick of the countdown is the one that hides a window inside the band.
    Main().AutoHideTick();
    QCOMPARE(Main().AutoHidden(), hides);
    QCOMPARE(Main().isVisible(), !hides);
    if (!hides) {
        QCOMPARE(Main().pos().y(), top);
        return;
    }
    // Only a strip at the top edge stays, as wide as the window.
    QWidget* strip = nullptr;
    // The strip is a top-level widget of its own, found by object name among all top-level
    // widgets.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("pnl_autohide")) {
            strip = window;
        }
    }
    QVERIFY(strip != nullptr && strip->isVisible());
    // At the window's x, on the screen's top edge, as wide as the frame and kHandleHeight tall.
    QCOMPARE(strip->geometry(), QRect(100, 0, Main().frameGeometry().width(), app::TForm_main::kHandleHeight));

    // The pointer on the visible row brings it back.
    m_pointerWindow = QStringLiteral("TForm_main");
    Main().AutoHideTick();
    QVERIFY(Main().isVisible());
    QCOMPARE(Main().pos().y(), 0);
}

void tst_MainWindow::trayRestoreShowsAndHoldsOff()
{
    Build(1);
    m_pointerWindow.clear();
    // y 0 lies in the band, so the full start-up countdown hides the window.
    Main().move(100, 0);
    for (int i = 0; i < app::TForm_main::kStartHideCountdown; ++i) {
        Main().AutoHideTick();
    }
    QVERIFY(Main().AutoHidden());
    // The window keeps staying on top while hidden at the edge.
    QVERIFY(Main().windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Restoring from the tray shows the window, drops stay-on-top and starts the longer tray
    // countdown.
    Main().RestoreFromTray();
    QVERIFY(Main().isVisible());
    QCOMPARE(Main().pos().y(), 0);
    QVERIFY(!Main().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(Main().HideCountdown(), app::TForm_main::kTrayHideCountdown);
    // One tick short of the tray countdown, so the window must still be shown at the top edge.
    for (int i = 1; i < app::TForm_main::kTrayHideCountdown; ++i) {
        Main().AutoHideTick();
    }
    QCOMPARE(Main().pos().y(), 0);
    Main().AutoHideTick();
    QVERIFY(Main().AutoHidden());
}

void tst_MainWindow::autoHideTickSleepsClearOfTheBand()
{
    Build(1);
    m_pointerWindow.clear();
    Main().move(100, 200);
    // The start-up countdown runs wherever the window stands.
    for (int i = 1; i < app::TForm_main::kStartHideCountdown; ++i) {
        Main().AutoHideTick();
        QVERIFY(Main().AutoHideTickRunning());
    }
    Main().AutoHideTick();
    // The countdown over and the window clear of the band, the tick stops.
    QVERIFY(!Main().AutoHideTickRunning());
    Main().move(100, 150);
    QVERIFY(!Main().AutoHideTickRunning());

    // Into the band: the tick wakes and hides the window on its own, then waits for the pointer.
    Main().move(100, 5);
    // Moving into the band starts the tick again without a call from the test; QTRY waits for
    // that.
    QTRY_VERIFY(Main().AutoHideTickRunning());
    QTRY_VERIFY(Main().AutoHidden());
    // Hidden, the tick keeps running so the pointer can bring the window back.
    QVERIFY(Main().AutoHideTickRunning());
    m_pointerWindow = QStringLiteral("TForm_main");
    QTRY_VERIFY(Main().isVisible());
    QVERIFY(!Main().AutoHidden());

    // Moved clear of the band it sleeps again; the tray's hold-off counts down all the same.
    Main().move(100, 300);
    // Moved clear of the band, the tick stops again once the window is shown.
    QTRY_VERIFY(!Main().AutoHideTickRunning());
    Main().RestoreFromTray();
    // A tray restore starts the tick even far from the band, so the hold-off can count down.
    QVERIFY(Main().AutoHideTickRunning());
    // Real-time countdown with the tick running; the timeout allows for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(Main().HideCountdown(), 0, 30000);
    QTRY_VERIFY(!Main().AutoHideTickRunning());
    m_pointerWindow.clear();
    Main().move(100, 0);
    // With the hold-off spent, moving into the band and away from the pointer hides the window
    // again.
    QTRY_VERIFY(Main().AutoHidden());
}

void tst_MainWindow::badBaudTextIsRefusedWithAMessage()
{
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(1, pty.SlaveName());
    const QString logBefore = Control<widgets::TextView>("redt_log")->ToPlainText();
    // Text that is not a number in the editable baud box.
    Control<QComboBox>("cbb_baudrate")->setEditText(QStringLiteral("12k"));
    Control<QAbstractButton>("btn_comopen")->click();
    QVERIFY(!m_app->Port().IsOpen());
    // Exactly one message box, naming the refused text; the log gets nothing.
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.front().contains(QStringLiteral("12k")));
    QCOMPARE(Control<widgets::TextView>("redt_log")->ToPlainText(), logBefore);
    // The button still offers to open the port, since nothing was opened.
    QCOMPARE(Control<QAbstractButton>("btn_comopen")->text(), QStringLiteral("打开串口"));
}

void tst_MainWindow::portLabelProbesPorts()
{
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    // Only the third name is a real device; the other three cannot be opened.
    m_portNames = QStringList{"/dev/telsoren-none-1", "/dev/telsoren-none-2", pty.SlaveName(), "/dev/telsoren-none-3"};
    Build(1);
    auto* port = Control<QComboBox>("cbb_comname");
    auto* label = Control<QLabel>("lbl_comnum");
    QCOMPARE(label->text(), QStringLiteral("端口号"));
    // A click on the label tries the listed ports in turn and selects the first one that opens.
    QTest::mouseClick(label, Qt::LeftButton);
    QTRY_COMPARE(port->currentText(), pty.SlaveName());
    QTRY_COMPARE(port->currentIndex(), 2);
    // The probe leaves the port closed; it only chooses the name.
    QVERIFY(!m_app->Port().IsOpen());

    CloseApp();
    m_portNames = QStringList{"/dev/telsoren-none-1", "/dev/telsoren-none-2"};
    Build(1);
    QTest::mouseClick(Control<QLabel>("lbl_comnum"), Qt::LeftButton);
    // With no port that opens, the combo shows the no-port text instead of a name.
    QTRY_COMPARE(Control<QComboBox>("cbb_comname")->currentText(), QStringLiteral("无可用串口!"));
}

void tst_MainWindow::openReceiveDecodeOverPty()
{
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(1, pty.SlaveName());
    // The --port option is shown as the chosen port.
    QCOMPARE(Control<QComboBox>("cbb_comname")->currentText(), pty.SlaveName());
    Main().SetOn(FunctionSwitch::Rx2, true);
    Main().SetOn(FunctionSwitch::RxTx1, true);
    Main().SetOn(FunctionSwitch::FlyWaveShow, true);

    Control<QAbstractButton>("btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    // An open port starts the receive tick.
    QVERIFY(Main().ReceiveTickRunning());
    QCOMPARE(Control<QAbstractButton>("btn_comopen")->text(), QStringLiteral("关闭串口"));
    // While open, port name and baud rate cannot be changed.
    QVERIFY(!Control<QComboBox>("cbb_comname")->isEnabled());
    QVERIFY(!Control<QComboBox>("cbb_baudrate")->isEnabled());

    // Status: roll 12.34°, pitch -5.00°, yaw 180.00°, ultrasonic 1.5 m, baro 100.25 m, armed.
    const QByteArray status = QByteArray::fromHex(
        "04D2FE0C46500"
        "5DC"
        "00002729"
        "A1");
    const QByteArray voltages = QByteArray::fromHex(
        "04B0"
        "0000"
        "0000");
    // UplinkFrameBytes wraps each payload in an uplink frame with the given message number.
    QByteArray stream = UplinkFrameBytes(0x01, status);
    stream += UplinkFrameBytes(0x01, status);  // the first sample after a start has x 0 and is never drawn
    stream += UplinkFrameBytes(0x05, voltages);
    // The first 7 bytes alone; the RxCount of 7 below confirms they were received before the rest
    // is sent.
    QVERIFY(pty.WriteToSlave(stream.left(7)));
    // The first part arrives on its own pass, so the frame is put together across two passes.
    QTRY_COMPARE(m_app->State().counters.RxCount.load(), 7);
    QVERIFY(pty.WriteToSlave(stream.mid(7)));

    link::TelemetryState& telemetry = m_app->State().telemetry;
    // The voltage frame comes last, so once its value is seen both status frames have been decoded
    // too.
    QTRY_COMPARE(telemetry.VOTAGE1, 12.0f);
    QCOMPARE(telemetry.ANGLE_X, 12.34f);
    QCOMPARE(telemetry.ANGLE_Y, -5.0f);
    QCOMPARE(telemetry.ANGLE_Z, 180.0f);
    QCOMPARE(telemetry.ALT_CSB, 1.5f);
    QCOMPARE(telemetry.ALT_PRS, 100.25f);
    QVERIFY(telemetry.FLY_ARMED);
    // Roll is waveform channel 10; its point reached the recorder through the assembler.
    auto* wave = qobject_cast<views::TForm_wave*>(ToolWindow(QStringLiteral("TForm_wave")));
    QVERIFY(wave != nullptr);
    // Two status frames but one point, since the first sample after a start is not drawn.
    QCOMPARE(wave->Series(10).Size(), size_t(1));
    QCOMPARE(wave->Series(10).Y(0), 12.34f);
    const QString rxText = QString::number(stream.size());
    // The Rx label ends at the stream's full byte count.
    QTRY_COMPARE(Control<QLabel>("lbl_rxnum")->text(), rxText);
    // With RxTx1 on, the first receive box shows the whole stream as uppercase hex.
    QTRY_COMPARE(Box("TForm_rx1", "redt_rx1")->ToPlainText(), QString::fromLatin1(stream.toHex().toUpper()));

    Control<QAbstractButton>("btn_comopen")->click();
    QVERIFY(!m_app->Port().IsOpen());
    QVERIFY(!Main().ReceiveTickRunning());
    QCOMPARE(Control<QAbstractButton>("btn_comopen")->text(), QStringLiteral("打开串口"));
    // Closing the port enables the port combo again and stops the tick.
    QVERIFY(Control<QComboBox>("cbb_comname")->isEnabled());
}

// The CSV window's trigger reaches the receive pass as a value, and the decoders' rows reach its file.
void tst_MainWindow::csvRowsFollowTheChosenTrigger()
{
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    {
        platform::IniFile ini(MainSetPath());
        // The web addresses written here must appear in the CSV file's banner.
        QVERIFY(ini.WriteString(QStringLiteral("网址"), QStringLiteral("官网"), QStringLiteral("https://own.example")));
        QVERIFY(
            ini.WriteString(QStringLiteral("网址"), QStringLiteral("论坛"), QStringLiteral("https://talk.example")));
        QVERIFY(ini.Save());
    }
    Build(1, pty.SlaveName());
    Main().SetOn(FunctionSwitch::Rx2, true);
    auto* csv = qobject_cast<views::TForm_csv*>(ToolWindow(QStringLiteral("TForm_csv")));
    QVERIFY(csv != nullptr);
    // The trigger text must match in full: "Angle-YAW" gives the last-angle trigger, the cut-off
    // "Angle-YA" gives none.
    csv->findChild<QComboBox*>(QStringLiteral("cbb_writeevt"))->setEditText(QStringLiteral("Angle-YAW"));
    QCOMPARE(Main().CurrentReceiveOptions().csvTrigger, link::kCsvTriggerLastAngle);
    csv->findChild<QComboBox*>(QStringLiteral("cbb_writeevt"))->setEditText(QStringLiteral("Angle-YA"));
    QCOMPARE(Main().CurrentReceiveOptions().csvTrigger, link::kCsvTriggerNone);
    csv->findChild<QComboBox*>(QStringLiteral("cbb_writeevt"))->setEditText(QStringLiteral("Angle-YAW"));
    // Only the roll column is chosen, so each row holds a single value.
    csv->findChild<QAbstractButton*>(QStringLiteral("sCheckBox_anglerol"))->setChecked(true);
    const QString path = QDir(m_dir->path()).filePath(QStringLiteral("run.csv"));
    csv->findChild<QLineEdit*>(QStringLiteral("edt_saveaddr"))->setText(path);
    csv->findChild<QAbstractButton*>(QStringLiteral("btn_begin"))->click();
    // Starting a recording sets the link state's write flag the receive pass reads.
    QVERIFY(m_app->State().telemetry.CSV_WRITE_ENABLE);

    Control<QAbstractButton>("btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    // Two status messages (roll 12.34°) make rows; the sensors message between them does not.
    const QByteArray status = QByteArray::fromHex(
        "04D2FE0C4650"
        "05DC"
        "00002729"
        "A1");
    QByteArray stream = UplinkFrameBytes(0x01, status);
    // An 18-byte zero payload of the sensors message, which must not add a row under this trigger.
    stream += UplinkFrameBytes(0x02, QByteArray(18, '\0'));
    stream += UplinkFrameBytes(0x01, status);
    QVERIFY(pty.WriteToSlave(stream));
    // Waits until every byte is counted, so both rows exist before the recording stops.
    QTRY_COMPARE(Control<QLabel>("lbl_rxnum")->text(), QString::number(stream.size()));
    // A second click stops the recording; WaitForFile waits until the file is written.
    csv->findChild<QAbstractButton*>(QStringLiteral("btn_begin"))->click();
    csv->WaitForFile();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The float 12.34 widened to double is 12.340000152587890625, written with 15 significant
    // digits as 12.3400001525879.
    QVERIFY(bytes.endsWith("Angle_ROL,\r\n12.3400001525879,\r\n12.3400001525879,\r\n\r\n"));
    // The banner names the addresses of the settings.
    QVERIFY(bytes.contains("Telsoren: https://own.example  Marudi"));
    QVERIFY(bytes.contains(": https://talk.example "));
}

void tst_MainWindow::commandLineOpensPortAfterShow()
{
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(1, pty.SlaveName(), true);
    // Start has finished the start-up; the open requested on the command line completes after it.
    QVERIFY(Main().StartedUp());
    QTRY_VERIFY(m_app->Port().IsOpen());
    // The command-line port name is the one opened.
    QCOMPARE(m_app->Port().PortName(), pty.SlaveName());
    QCOMPARE(Control<QAbstractButton>("btn_comopen")->text(), QStringLiteral("关闭串口"));
}

void tst_MainWindow::openButtonShowsTheStateWhenItArrives_data()
{
    QTest::addColumn<bool>("clickAgain");
    QTest::addRow("opened") << false;
    QTest::addRow("given up by a second click") << true;
}

// An adapter that takes its time to open (a Bluetooth port takes seconds): the window runs on and shows
// the port open only when the news arrives.
void tst_MainWindow::openButtonShowsTheStateWhenItArrives()
{
    QFETCH(bool, clickAgain);
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(1, pty.SlaveName());
    QTRY_VERIFY(Main().PortsListed());
    // Shared with the opener, which runs away from the test's thread; the atomic lets the test
    // release it.
    auto released = std::make_shared<std::atomic<bool>>(false);
    // The opener waits up to 5 s for the release and opens the port only if it came.
    m_app->Port().SetPortOpener([released](QSerialPort& port) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!*released && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return *released && port.open(QIODevice::ReadWrite);
    });
    auto* button = Control<QAbstractButton>("btn_comopen");
    int ticks = 0;
    // A timer on the test's thread; five timeouts show the event loop kept running while the port
    // was opening.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);

    button->click();
    QTRY_VERIFY(ticks >= 5);
    QVERIFY(m_app->Port().IsOpening());
    // While opening, the button still offers to open and the combo stays enabled.
    QCOMPARE(button->text(), QStringLiteral("打开串口"));
    QVERIFY(Control<QComboBox>("cbb_comname")->isEnabled());
    if (clickAgain) {
        // A second click while opening gives up the open at once.
        button->click();
        QVERIFY(!m_app->Port().IsOpening());
    }
    *released = true;
    if (!clickAgain) {
        // The button changes only when the opened state arrives, then the combo locks and the tick
        // runs.
        QTRY_COMPARE(button->text(), QStringLiteral("关闭串口"));
        QVERIFY(m_app->Port().IsOpen());
        QVERIFY(!Control<QComboBox>("cbb_comname")->isEnabled());
        QVERIFY(Main().ReceiveTickRunning());
        return;
    }
    QSignalSpy probed(&m_app->Port(), &link::SerialPortService::portsProbed);
    // Waits for a probe of an empty list to come back, giving the port's work time to finish
    // before checking that the given-up open left the port closed.
    m_app->Port().ProbePorts({});
    QTRY_COMPARE(probed.count(), 1);
    QVERIFY(!m_app->Port().IsOpen());
    QCOMPARE(button->text(), QStringLiteral("打开串口"));
    QVERIFY(!Main().ReceiveTickRunning());
}

// A peer far faster than any serial line, with the hex terminal on: every pass takes a bounded bite, the
// window keeps ticking, and what the backlog cannot hold is dropped, counted and logged once.
void tst_MainWindow::firehoseLeavesTheWindowTicking()
{
    telsoren::link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(1, pty.SlaveName());
    Main().SetOn(FunctionSwitch::RxTx1, true);
    Main().SetOn(FunctionSwitch::Rx2, true);
    Control<QAbstractButton>("btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    const QString logBefore = Control<widgets::TextView>("redt_log")->ToPlainText();

    std::atomic<bool> stop{false};
    std::thread peer([&pty, &stop] {
        // 256 KiB of varied bytes, written again and again until the test stops the peer or a
        // write fails.
        QByteArray chunk(256 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            chunk[i] = static_cast<char>(i * 131 + i / 977);
        }
        while (!stop && pty.WriteToSlave(chunk)) {
        }
    });
    // Stops and joins the peer if a check returns early; dismissed once the test stops it itself.
    auto stopPeer = qScopeGuard([&] {
        stop = true;
        peer.join();
    });
    int ticks = 0;
    int largestBite = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        // PrCount is read as a pass's bite; the largest ever seen must be above zero and at most
        // kMaxBite.
        largestBite = std::max(largestBite, m_app->State().counters.PrCount.load());
    });
    ticker.start(10);
    // Waits until the backlog overflows and bytes are dropped.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Port().DroppedBytes() > 0, 30000);
    const int ticksAtFirstDrop = ticks;
    // Ten more ticks after the first drop: the window keeps running under the flood.
    QTRY_VERIFY(ticks >= ticksAtFirstDrop + 10);
    stopPeer.dismiss();
    stop = true;
    peer.join();

    QVERIFY(largestBite > 0);
    QVERIFY(largestBite <= link::UplinkAssembler::kMaxBite);
    // Once the peer stops, everything waiting is drained within the timeout and the port stays
    // open.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Port().BytesWaiting() == 0, 60000);
    QVERIFY(m_app->Port().IsOpen());
    const QString logAfter = Control<widgets::TextView>("redt_log")->ToPlainText();
    // Exactly one log line for the whole flood, however many bytes were dropped.
    QCOMPARE(logAfter.mid(logBefore.size()).trimmed(), QStringLiteral("接收过快,接收缓冲已满,超出的数据已丢弃!"));
}

void tst_MainWindow::commandLineShowsWindowsAndTurnsOnTheFlightWaveform()
{
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    // The flight-waveform switch requested on the command line.
    options.flyWave = true;
    // Known windows, an unknown name and the two link windows, shown in one start.
    options.showWindows = QStringList{"TForm_state", "TForm_nosuch", "TForm_wave", "TForm_replay", "TForm_linkstate"};
    m_app = std::make_unique<app::App>(options);
    m_app->Start();
    QVERIFY(Switch("swc_flywaveshow")->IsOn());
    QVERIFY(ToolWindow(QStringLiteral("TForm_state"))->isVisible());
    QVERIFY(ToolWindow(QStringLiteral("TForm_wave"))->isVisible());
    QVERIFY(!ToolWindow(QStringLiteral("TForm_rx1"))->isVisible());
    // The link windows are windows like the others.
    QVERIFY(m_app->ReplayWindow().isVisible());
    QVERIFY(m_app->LinkStateWindow().isVisible());
    const QStringList lines = Control<widgets::TextView>("redt_log")->ToPlainText().split('\n');
    // The four welcome lines plus one line about the unknown name.
    QCOMPARE(lines.size(), 4 + 1);
    // An unknown name is told with the names there are.
    QVERIFY(lines.last().contains(QStringLiteral("TForm_nosuch")));
    for (const char* name : {"TForm_rx1", "TForm_replay", "TForm_linkstate"}) {
        QVERIFY2(lines.last().contains(QLatin1String(name)), qPrintable(lines.last()));
    }
    // The switch is never stored: the next plain start has it off.
    QVERIFY(Main().close());
    CloseApp();
    Build(1);
    QVERIFY(!Switch("swc_flywaveshow")->IsOn());
}

void tst_MainWindow::logLinesFromWorkersArriveInOrder()
{
    Build(1);
    std::thread worker([this] {
        for (int i = 0; i < 50; ++i) {
            // Lines appended from a thread other than the window's own.
            Main().AppendLogLine("PID数据帧" + std::to_string(i) + "发送成功！");
        }
    });
    worker.join();
    // The lines show up only after the event loop has run, so the check waits for the last one.
    QTRY_VERIFY(
        Control<widgets::TextView>("redt_log")->ToPlainText().endsWith(QStringLiteral("PID数据帧49发送成功！")));
    const QStringList lines = Control<widgets::TextView>("redt_log")->ToPlainText().split('\n');
    QCOMPARE(lines.size(), 4 + 50);
    for (int i = 0; i < 50; ++i) {
        // After the four welcome lines, the 50 lines follow in the order the worker sent them.
        QCOMPARE(lines[4 + i], QStringLiteral("PID数据帧%1发送成功！").arg(i));
    }
}

// A MAINSET.INI far larger than any the program writes is not read, is said once in the log, and is left
// as it was.
void tst_MainWindow::oversizedSettingsFileIsRefusedWithOneLine()
{
    // Twice the size limit: kMaxFileBytes repetitions of a two-byte line end.
    const QByteArray bytes = QByteArray("\r\n").repeated(int(platform::IniFile::kMaxFileBytes));
    {
        QFile file(MainSetPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    Build(1);
    // Saving, as closing does, adds no second line about the same file.
    Main().Save_Set();  // what closing does: no second line blaming the folder's permissions
    const QStringList lines = Control<widgets::TextView>("redt_log")->ToPlainText().split('\n');
    QCOMPARE(lines.filter(QStringLiteral("MAINSET.INI")).size(), 1);
    // The one line names the file and the 1 MB limit.
    QVERIFY(lines.filter(QStringLiteral("MAINSET.INI")).first().contains(QStringLiteral("1 MB")));
    CloseApp();
    QFile file(MainSetPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The oversized file is neither read nor overwritten, even after the app closes.
    QVERIFY(file.readAll() == bytes);
}

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A marker on failure, so a missing file cannot compare equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

}  // namespace

// Closing saves MAINSET.INI, RX1SET.INI and RX2SET.INI; on a full disk each keeps its old bytes and the
// main log says which one failed and why.
void tst_MainWindow::closingOnAFullDiskKeepsEverySettingsFile()
{
    const QStringList names = {"MAINSET.INI", "RX1SET.INI", "RX2SET.INI"};
    Build(1);
    // A first start and close creates all three files as the program writes them.
    Main().close();
    CloseApp();
    // The folder's listing, hidden files included, so any file left behind by a failed save would
    // show.
    const QStringList filesBefore = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    std::map<QString, QByteArray> before;
    for (const QString& name : names) {
        before[name] = ReadAll(SettingsFile(name));
        // Each file holds more than 16 bytes, matching the 16 passed to FullDisk below, so no
        // complete file fits.
        QVERIFY2(before[name].size() > 16, qPrintable(name));
    }

    Build(1);
    // A changed position gives the close something to write.
    Main().move(Main().pos() + QPoint(7, 7));  // something to save
    {
        telsoren::testing::FullDisk full(16);
        QVERIFY(full.Ok());
        // The close runs while the disk is full; the scope ends the condition before the checks.
        Main().close();
    }
    // The text for EFBIG as the C library gives it, expected in each failure line.
    const QString why = QString::fromLocal8Bit(std::strerror(EFBIG));
    const QStringList lines = LogLines();
    for (const QString& name : names) {
        // Each file keeps its old bytes, and the log has exactly one failure line for it naming
        // the reason.
        QCOMPARE(ReadAll(SettingsFile(name)), before[name]);
        const QStringList said = lines.filter(name + QStringLiteral("保存失败："));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(why), qPrintable(said.first()));
    }
    // No new files remain in the folder after the failed saves.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

// Settings files planted as links to files outside the folder: the files there stay as they were, the
// links stay links, and the log names each refused file.
void tst_MainWindow::settingsAreNeverWrittenThroughALink()
{
    QTemporaryDir elsewhere;
    const QStringList names = {"MAINSET.INI", "RX1SET.INI", "RX2SET.INI", "WAVESET.INI"};
    for (const QString& name : names) {
        // The target lies in another temporary folder; the link in the settings folder points to
        // it.
        const QString target = elsewhere.filePath(name + ".txt");
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
        file.close();
        QVERIFY(QFile::link(target, SettingsFile(name)));
    }
    Build(1);
    Main().close();
    // Closing the tool windows too, so the files they save on close are attempted as well.
    for (QWidget* window : m_app->Windows().All()) {
        window->close();
    }
    // Read before CloseApp destroys the window and its log.
    const QStringList lines = LogLines();
    CloseApp();
    for (const QString& name : names) {
        QCOMPARE(ReadAll(elsewhere.filePath(name + ".txt")), QByteArray("keep me\n"));
        // The link is still a link afterwards, not replaced by a regular file.
        QVERIFY(QFileInfo(SettingsFile(name)).isSymLink());
        // For each file, a failure line naming it and the symbolic-link reason.
        QVERIFY2(!lines.filter(name + QStringLiteral("保存失败")).filter(QStringLiteral("符号链接")).isEmpty(),
                 qPrintable(name + ": " + lines.join('|')));
    }
}

void tst_MainWindow::fifoAsASettingsFileDoesNotBlock_data()
{
    QTest::addColumn<QString>("name");
    // Every settings file the app reads at start-up, one row each.
    for (const char* name :
         {"MAINSET.INI", "RX1SET.INI", "RX2SET.INI", "WAVESET.INI", "CTRLSETSAVE1.INI", "LINKREC.INI"}) {
        QTest::addRow("%s", name) << QString::fromLatin1(name);
    }
}

// A FIFO read as a settings file would block start-up for ever: it is refused at once, the log says so,
// and closing leaves it in place.
void tst_MainWindow::fifoAsASettingsFileDoesNotBlock()
{
    QFETCH(QString, name);
    const QString path = SettingsFile(name);
    // The settings file is replaced by a FIFO before the app starts.
    QVERIFY(telsoren::testing::MakeFifo(path));
    // A watchdog frees a start-up that did block, so that the test fails rather than hangs.
    std::mutex mutex;
    std::condition_variable wake;
    bool built = false;
    std::atomic<bool> released{false};
    // Waits 30 s for the build to finish; if it has not, it marks released and keeps freeing the
    // FIFO's reader every 10 ms until it has.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        auto patience = std::chrono::milliseconds(30000);
        while (!wake.wait_for(lock, patience, [&] { return built; })) {
            released = true;
            patience = std::chrono::milliseconds(10);
            telsoren::testing::ReleaseFifoReader(path);
        }
    });
    // At any exit the guard marks the build done, wakes the watchdog and joins it, so no thread
    // outlives the test.
    const auto stopWatchdog = qScopeGuard([&] {
        {
            std::lock_guard lock(mutex);
            built = true;
        }
        wake.notify_all();
        watchdog.join();
    });
    Build(1);
    Main().close();
    // The watchdog never had to step in, so start-up did not block on the FIFO.
    QVERIFY(!released);
    // Closing writes nothing over the FIFO; it is still one.
    QVERIFY(telsoren::testing::IsFifo(path));
    // The log names the file and says it is not a regular file.
    const QStringList said = LogLines().filter(name).filter(QStringLiteral("不是普通文件"));
    QVERIFY2(!said.isEmpty(), qPrintable(LogLines().join('|')));
}

// Creates the QApplication the widgets need and runs every slot, with the data rows, in order.
QTEST_MAIN(tst_MainWindow)
#include "tst_main_window.moc"

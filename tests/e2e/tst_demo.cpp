/*
 * End-to-end tests of the demo setup. A settings script writes a settings folder, the simulator
 * program is started on a link path, and an app::App is built from the same command-line arguments
 * the demo passes. One test waits until simulated telemetry shows in the attitude and waveform
 * windows. A data-driven test reads the window places the script wrote for a given screen size and
 * checks that they fit and do not overlap. init gives each test a new temporary folder, and
 * cleanup closes the port, drops the app and terminates the simulator.
 */
#include <QCommandLineParser>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/app.h"
#include "app/start_options.h"
#include "platform/ini_file.h"
#include "views/waveform/waveform_window.h"

using namespace telsoren;

// The demo as tools/run-demo.sh starts it: its own settings folder, the simulator on a pty, and the
// ground station with the same arguments. A newcomer must see live data without touching anything.
class tst_Demo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsLiveDataAtOnce();
    void windowsSideBySide_data();
    void windowsSideBySide();

private:
    // Searches the app's window list by objectName and returns nullptr when no window matches. It
    // needs m_app to be set, so it only works after a test has built the App.
    QWidget* Window(const QString& name) const;

    // Replaced in init, so each test writes its settings into a new temporary folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Set only by a test that starts the simulator. cleanup terminates it, waits up to 5 s, and
    // resets it whether or not the process has finished.
    std::unique_ptr<QProcess> m_simulator;
    std::unique_ptr<app::App> m_app;
};

void tst_Demo::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_Demo::cleanup()
{
    if (m_app) {
        m_app->Port().ClosePort();
        m_app.reset();
    }
    if (m_simulator) {
        m_simulator->terminate();
        m_simulator->waitForFinished(5000);
        m_simulator.reset();
    }
}

QWidget* tst_Demo::Window(const QString& name) const
{
    for (QWidget* window : m_app->Windows().All()) {
        if (window->objectName() == name) {
            return window;
        }
    }
    return nullptr;
}

void tst_Demo::showsLiveDataAtOnce()
{
    const QString settings = m_dir->filePath(QStringLiteral("demo-settings"));
    // The settings script must exit with 0 and leave MAINSET.INI in the folder before the
    // simulator or the app starts.
    QCOMPARE(QProcess::execute(QStringLiteral(DEMO_SETTINGS_SCRIPT), {settings}), 0);
    QVERIFY(QFileInfo::exists(settings + QStringLiteral("/MAINSET.INI")));

    const QString link = m_dir->filePath(QStringLiteral("fc"));
    m_simulator = std::make_unique<QProcess>();
    // --link names a path that the simulator creates. The test waits until that path is a symlink,
    // so the app is never started before the simulator's end of the link exists.
    m_simulator->start(QStringLiteral(FCSIM_PROGRAM), {QStringLiteral("--link"), link, QStringLiteral("--quiet")});
    QVERIFY(m_simulator->waitForStarted());
    QTRY_VERIFY(QFileInfo(link).isSymLink());

    // The ground station's arguments in tools/run-demo.sh.
    const QStringList arguments = {"telsoren",    "--settings-dir", settings,    "--edition", "developer",  "--port",
                                   link,          "--baud",         "500000",    "--open",    "--fly-wave", "--show",
                                   "TForm_state", "--show",         "TForm_wave"};
    // The arguments go through the same option parser as the real program, so a renamed or removed
    // option fails here at parse time.
    QCommandLineParser parser;
    app::AddStartOptions(parser);
    QVERIFY(parser.parse(arguments));
    QString error;
    // When ReadStartOptions returns no value it reports the reason through error, which QVERIFY2
    // prints.
    const auto options = app::ReadStartOptions(parser, &error);
    QVERIFY2(options.has_value(), qPrintable(error));
    m_app = std::make_unique<app::App>(*options);
    m_app->Start();
    // The --open argument makes Start open the port. QTRY polls until the port is open, within
    // QTest's default timeout.
    QTRY_VERIFY(m_app->Port().IsOpen());

    QWidget* state = Window(QStringLiteral("TForm_state"));
    QVERIFY(state != nullptr && state->isVisible());
    QObject* horizon = state->findChild<QObject*>(QStringLiteral("AbVCInd"));
    QObject* accZ = state->findChild<QObject*>(QStringLiteral("iao_accz"));
    QObject* battery = state->findChild<QObject*>(QStringLiteral("iao_votage_1"));
    QObject* gauge = state->findChild<QObject*>(QStringLiteral("iLinearGauge_votage"));
    // A nonzero roll and pitch show that simulator frames reached the horizon. Each of these waits
    // allows up to 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(horizon->property("roll").toDouble() != 0 && horizon->property("pitch").toDouble() != 0,
                             15000);
    QTRY_VERIFY_WITH_TIMEOUT(accZ->property("value").toDouble() != 0, 15000);
    // The simulated battery lies between the demo's gauge bounds, not at either end.
    QTRY_VERIFY_WITH_TIMEOUT(battery->property("value").toDouble() > 10, 15000);
    // The gauge position must lie strictly inside 0 to 100, so a gauge pinned at either bound
    // fails.
    QTRY_VERIFY_WITH_TIMEOUT(gauge->property("position").toDouble() > 0, 15000);
    QVERIFY(gauge->property("position").toDouble() < 100);

    auto* wave = qobject_cast<views::TForm_wave*>(Window(QStringLiteral("TForm_wave")));
    QVERIFY(wave != nullptr && wave->isVisible());
    // Channels 10, 11 and 12 must be shown; on failure the message names the channel.
    for (int channel : {10, 11, 12}) {
        QVERIFY2(wave->ChannelVisible(channel), qPrintable(QString::number(channel)));
    }
    // More than 10 points in both series 10 and 11 shows that samples keep arriving, not that a
    // single frame came through.
    QTRY_VERIFY_WITH_TIMEOUT(wave->Series(10).Size() > 10 && wave->Series(11).Size() > 10, 15000);

    // The simulator's user frames are declared: every user slot, for the X-Y plot and the CSV logger, moves.
    const auto& user = m_app->State().telemetry.USER_DATA;
    // The condition holds only when every USER_DATA element is nonzero. One slot that stays zero
    // keeps the wait going until it times out.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(user.begin(), user.end(), [](float value) { return value != 0; }), 15000);
}

void tst_Demo::windowsSideBySide_data()
{
    // Each row gives a screen size, which is passed to the script as DEMO_SCREEN. roomForAll says
    // whether the attitude and waveform windows must also stay clear of each other.
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("roomForAll");
    QTest::addRow("1600x1000") << "1600x1000" << true;
    QTest::addRow("1366x768") << "1366x768" << false;
}

// The demo's windows as its settings place them, in frames like a window manager's (a 20-pixel title bar,
// 1-pixel borders): the attitude and waveform windows never cover the main window, and the waveform window
// leaves the attitude window's 3-D view and horizon free; with room for all, nothing overlaps at all.
void tst_Demo::windowsSideBySide()
{
    QFETCH(QString, screen);
    QFETCH(bool, roomForAll);
    const QString settings = m_dir->filePath(QStringLiteral("demo-settings"));
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DEMO_SCREEN is added to the inherited environment, so the script lays out the windows for
    // this screen.
    environment.insert(QStringLiteral("DEMO_SCREEN"), screen);
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(DEMO_SETTINGS_SCRIPT), {settings});
    // The script gets 30 s to finish and must exit with 0.
    QVERIFY(script.waitForFinished(30000));
    QCOMPARE(script.exitCode(), 0);

    // Splits "WxH" at the x. For example, "1366x768" gives section 0 = 1366 and section 1 = 768.
    const QSize size(screen.section('x', 0, 0).toInt(), screen.section('x', 1, 1).toInt());
    const QRect area(QPoint(0, 0), size);
    // The frame adds 1 px on the left, right and bottom and 21 px on top: a 20 px title bar plus
    // the border. grownBy adds these to each client size, so 327x892 becomes 329x914.
    const QMargins frame(1, 21, 1, 1);
    const platform::IniFile mainSet(settings + QStringLiteral("/MAINSET.INI"));
    const platform::IniFile places(settings + QStringLiteral("/WINPOS.INI"));
    // Reads an integer from WINPOS.INI and returns otherwise when the section or key is missing.
    auto read = [&places](const char* window, const char* key, int otherwise) {
        return places.ReadInteger(QLatin1String(window), QLatin1String(key), otherwise);
    };
    // The main and attitude windows use fixed client sizes; only their positions come from the
    // settings. A missing position falls back to -1, which puts the window outside the screen area
    // and fails contains, or fails the top check.
    const QRect main = QRect(QPoint(mainSet.ReadInteger(QStringLiteral("窗口位置"), QStringLiteral("LEFT"), -1),
                                    mainSet.ReadInteger(QStringLiteral("窗口位置"), QStringLiteral("TOP"), -1)),
                             QSize(327, 892).grownBy(frame));
    const QRect state(QPoint(read("TForm_state", "LEFT", -1), read("TForm_state", "TOP", -1)),
                      QSize(866, 607).grownBy(frame));
    // The waveform window's size is read as well, and defaults to 992x535 when the script wrote
    // none.
    const QRect wave(QPoint(read("TForm_wave", "LEFT", -1), read("TForm_wave", "TOP", -1)),
                     QSize(read("TForm_wave", "WIDTH", 992), read("TForm_wave", "HEIGHT", 535)).grownBy(frame));
    for (const QRect& window : {state, wave}) {
        QVERIFY(area.contains(window));
        QVERIFY(!window.intersects(main));
    }
    QVERIFY(main.top() >= 10);  // clear of the hide band
    // This height includes 22 px of frame, so the waveform client area must be at least 278 px
    // tall.
    QVERIFY(wave.height() >= 300);
    // The 3-D view and horizon end 350 px below the attitude window's client top. For example, a
    // state top of 0 gives 371, so the waveform frame must begin at 372 or lower.
    const int sceneBottom = state.top() + frame.top() + 350;
    QVERIFY2(wave.top() > sceneBottom, qPrintable(QString::number(wave.top())));
    // On the smaller screen the two windows may overlap, as long as the scene area checked above
    // stays uncovered.
    if (roomForAll) {
        QVERIFY(!wave.intersects(state));
    }
}

QTEST_MAIN(tst_Demo)
#include "tst_demo.moc"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "../file_faults.h"
#include "app/app.h"
#include "platform/ini_file.h"
#include "widgets/text_view.h"

using namespace telsoren;

namespace {

// Counts the moves a window goes through, and its hidings.
class MoveCounter : public QObject {
public:
    int moves = 0;
    int hidings = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move) {
            ++moves;
        } else if (event->type() == QEvent::Hide) {
            ++hidings;
        }
        return false;
    }
};

}  // namespace

// The main window among a window manager's frames: run by ctest under the offscreen platform (whose
// frames are thin borders) and again under Xvfb with openbox (title bars, and a manager that keeps part
// of a window on the screen).
class tst_WindowManager : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pointerOnTheFrameDecides_data();
    void pointerOnTheFrameDecides();
    void positionSurvivesRestarts_data();
    void positionSurvivesRestarts();
    void dialogTitleBarStaysOnScreen();
    void toolWindowKeepsItsPlace_data();
    void toolWindowKeepsItsPlace();
    void reopenKeepsTheNativeWindow_data();
    void reopenKeepsTheNativeWindow();
    void hiddenWindowLeavesAThinStrip_data();
    void hiddenWindowLeavesAThinStrip();
    void stayOnTopChangeKeepsTheWindowShown_data();
    void stayOnTopChangeKeepsTheWindowShown();
    void firstStartNeverHides();
    void failedPlaceSaveIsSaid();

private:
    // Starts the program at the saved corner (none: a first start) and waits until its frame is known.
    void Start(std::optional<QPoint> corner, bool onTop = true);
    QWidget* Window(const QString& name);
    // Opens a window with its button on the main window and waits until it is framed.
    QWidget* Open(const QString& button, const QString& name);
    QString WinPosPath() const { return QDir(m_dir->path()).filePath(QStringLiteral("WINPOS.INI")); }
    QRect Area() { return Main().screen()->availableGeometry(); }
    void Close();
    app::TForm_main& Main() { return m_app->MainWindow(); }
    QString MainSetPath() const { return QDir(m_dir->path()).filePath(QStringLiteral("MAINSET.INI")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<app::App> m_app;
};

void tst_WindowManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_WindowManager::cleanup() { m_app.reset(); }

void tst_WindowManager::Start(std::optional<QPoint> corner, bool onTop)
{
    if (corner) {
        platform::IniFile ini(MainSetPath());
        ini.WriteInteger(QStringLiteral("窗口位置"), QStringLiteral("TOP"), corner->y());
        ini.WriteInteger(QStringLiteral("窗口位置"), QStringLiteral("LEFT"), corner->x());
        ini.WriteBool(QStringLiteral("MainOnTop"), QStringLiteral("Enable"), onTop);
        QVERIFY(ini.Save());
    }
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    m_app = std::make_unique<app::App>(options);
    m_app->Start();
    QVERIFY(QTest::qWaitForWindowExposed(&Main(), 20000));
    const bool managed = qEnvironmentVariableIsSet("TELSOREN_WINDOW_MANAGER");
    // A manager frames the window some time after it is shown.
    const bool framed =
        QTest::qWaitFor([this] { return Main().frameGeometry().top() < Main().geometry().top(); }, managed ? 10000 : 0);
    if (!framed) {
        if (managed) {
            QFAIL("the window manager never framed the main window");
        }
        QSKIP("this platform draws no frame around windows");
    }
}

QWidget* tst_WindowManager::Window(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name) {
            return window;
        }
    }
    return nullptr;
}

QWidget* tst_WindowManager::Open(const QString& button, const QString& name)
{
    // The button is on the main window, or on another window shown (the waveform window's settings button).
    QAbstractButton* opens = nullptr;
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        if (opens == nullptr && shown->isVisible()) {
            opens = shown->findChild<QAbstractButton*>(button);
        }
    }
    QWidget* window = Window(name);
    if (opens == nullptr || window == nullptr) {
        qFatal("no button %s or window %s", qPrintable(button), qPrintable(name));
    }
    opens->click();
    if (!QTest::qWaitForWindowExposed(window, 20000) ||
        !QTest::qWaitFor([window] { return window->frameGeometry() != window->geometry(); }, 10000)) {
        qFatal("%s was not shown in a frame", qPrintable(name));
    }
    return window;
}

void tst_WindowManager::Close()
{
    QVERIFY(Main().close());
    m_app.reset();
}

void tst_WindowManager::pointerOnTheFrameDecides_data()
{
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<bool>("hides");
    QTest::addRow("on the title bar") << "title" << false;
    QTest::addRow("inside the window") << "inside" << false;
    QTest::addRow("elsewhere") << "elsewhere" << true;
}

// With the window at the screen's top, the pointer on any part of its frame keeps it there; elsewhere it
// hides once and stays hidden. Either way it then holds still over two and a half seconds of ticks.
void tst_WindowManager::pointerOnTheFrameDecides()
{
    QFETCH(QString, pointer);
    QFETCH(bool, hides);
    Start(QPoint(200, 0));
    QTRY_COMPARE(Main().frameGeometry().topLeft(), QPoint(200, 0));

    const QRect frame = Main().frameGeometry();
    const QRect inner = Main().geometry();
    QPoint at(frame.center().x(), (frame.top() + inner.top()) / 2);
    if (pointer == QLatin1String("inside")) {
        at = inner.center();
    } else if (pointer == QLatin1String("elsewhere")) {
        at = QPoint(frame.right() + 200, Main().screen()->geometry().center().y());
    }
    QCursor::setPos(at);
    QTRY_COMPARE(QCursor::pos(), at);

    int ticks = 0;
    Main().SetPointerProbe([this, &ticks] {
        ++ticks;
        return Main().WindowNameUnderPointer();
    });
    MoveCounter counter;
    Main().installEventFilter(&counter);
    // The start-up hold-off runs out at once; the 100 ms tick does the rest.
    while (Main().HideCountdown() > 1) {
        Main().AutoHideTick();
    }
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 5000);
    if (hides) {
        QTRY_VERIFY(Main().AutoHidden());
    } else {
        QCOMPARE(counter.moves, 0);
    }
    const int settled = counter.moves;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 30, 10000);
    QCOMPARE(counter.moves, settled);
    QCOMPARE(Main().AutoHidden(), hides);
    Main().removeEventFilter(&counter);
}

void tst_WindowManager::positionSurvivesRestarts_data()
{
    QTest::addColumn<QPoint>("corner");
    QTest::addRow("top 40") << QPoint(100, 40);
    QTest::addRow("left edge") << QPoint(0, 60);
    QTest::addRow("just outside the hide band") << QPoint(400, 10);
}

// The saved corner is the frame's, and the restored one is too: three starts and closes leave the window
// where it was.
void tst_WindowManager::positionSurvivesRestarts()
{
    QFETCH(QPoint, corner);
    Start(corner);
    for (int round = 1; round <= 3; ++round) {
        QTRY_COMPARE(Main().frameGeometry().topLeft(), corner);
        Close();
        const platform::IniFile saved(MainSetPath());
        const QPoint written(saved.ReadInteger(QStringLiteral("窗口位置"), QStringLiteral("LEFT"), -1),
                             saved.ReadInteger(QStringLiteral("窗口位置"), QStringLiteral("TOP"), -1));
        QCOMPARE(written, corner);
        if (round < 3) {
            Start(written);
        }
    }
}

// The waveform settings dialog opens centred on a waveform window at the screen's top; being taller, it
// must still keep its title bar on the screen.
void tst_WindowManager::dialogTitleBarStaysOnScreen()
{
    Start(QPoint(0, 40));
    QWidget* wave = nullptr;
    for (QWidget* window : m_app->Windows().All()) {
        if (window->objectName() == QLatin1String("TForm_wave")) {
            wave = window;
        }
    }
    QVERIFY(wave != nullptr);
    wave->resize(800, 400);
    wave->move(500, 0);
    wave->show();
    QVERIFY(QTest::qWaitForWindowExposed(wave));
    wave->findChild<QAbstractButton*>(QStringLiteral("btn_chart_set"))->click();
    QWidget* dialog = nullptr;
    for (QWidget* window : m_app->Windows().All()) {
        if (window->objectName() == QLatin1String("TForm_waveset")) {
            dialog = window;
        }
    }
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTRY_VERIFY2(dialog->frameGeometry().top() < dialog->geometry().top(),
                 qPrintable(QStringLiteral("frame top %1, inner top %2")
                                .arg(dialog->frameGeometry().top())
                                .arg(dialog->geometry().top())));
    const QRect area = dialog->screen()->availableGeometry();
    QVERIFY2(dialog->frameGeometry().top() >= area.top(), qPrintable(QString::number(dialog->frameGeometry().top())));
    dialog->close();
}

void tst_WindowManager::toolWindowKeepsItsPlace_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QPoint>("corner");  ///< where the user puts the frame
    QTest::addColumn<QSize>("size");     ///< what the user resizes it to; empty: left as it is
    QTest::addColumn<QString>("owner");  ///< the main window's button for the window whose button opens it
    QTest::addRow("moved, then closed") << "btn_form_test"
                                        << "TForm_test"
                                        << "closed" << QPoint(380, 300) << QSize() << "";
    QTest::addRow("moved, open at exit") << "btn_linkstate"
                                         << "TForm_linkstate"
                                         << "open" << QPoint(260, 90) << QSize() << "";
    QTest::addRow("moved and resized") << "btn_form_wave"
                                       << "TForm_wave"
                                       << "closed" << QPoint(250, 200) << QSize(500, 300) << "";
    QTest::addRow("saved off every screen") << "btn_form_binupdata"
                                            << "TForm_binup"
                                            << "off" << QPoint() << QSize() << "";
    QTest::addRow("first open") << "btn_form_test"
                                << "TForm_test"
                                << "first" << QPoint() << QSize() << "";
    QTest::addRow("dialog of another window, moved") << "btn_chart_set"
                                                     << "TForm_waveset"
                                                     << "closed" << QPoint(300, 60) << QSize() << "btn_form_wave";
}

// Where the user left a tool window is where it opens again, after a restart too; a saved place off
// every screen comes back onto one, and a first opening goes beside the main window, never over it.
void tst_WindowManager::toolWindowKeepsItsPlace()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, how);
    QFETCH(QPoint, corner);
    QFETCH(QSize, size);
    QFETCH(QString, owner);
    if (how == QLatin1String("off")) {
        platform::IniFile ini(WinPosPath());
        ini.WriteInteger(name, QStringLiteral("LEFT"), -40000);
        ini.WriteInteger(name, QStringLiteral("TOP"), 70000);
        QVERIFY(ini.Save());
    }
    Start(QPoint(0, 40));
    if (!owner.isEmpty()) {
        Window(QStringLiteral("TForm_wave"))->resize(500, 300);
        Open(owner, QStringLiteral("TForm_wave"));
    }
    QWidget* window = Open(button, name);
    QPoint expected = corner;
    if (how == QLatin1String("first") || how == QLatin1String("off")) {
        const QRect frame = window->frameGeometry();
        QVERIFY2(
            Area().contains(frame.topLeft()) && frame.right() <= Area().right() && frame.top() + 32 <= Area().bottom(),
            qPrintable(QStringLiteral("frame at %1,%2").arg(frame.left()).arg(frame.top())));
        if (how == QLatin1String("first")) {
            const QRect main = Main().frameGeometry();
            QVERIFY(!frame.intersects(main));
            QVERIFY2(frame.left() > main.right() && frame.left() - main.right() <= 10,
                     qPrintable(QStringLiteral("frame left %1, main right %2").arg(frame.left()).arg(main.right())));
        }
        expected = frame.topLeft();
    } else {
        if (size.isValid()) {
            window->resize(size);
            QTRY_COMPARE(window->size(), size);
        }
        window->move(corner);
        QTRY_COMPARE(window->frameGeometry().topLeft(), corner);
    }
    if (how != QLatin1String("open")) {
        window->close();
        QTRY_VERIFY(!window->isVisible());
    }
    Close();

    Start(QPoint(0, 40));
    if (!owner.isEmpty()) {
        Open(owner, QStringLiteral("TForm_wave"));
    }
    window = Open(button, name);
    QTRY_COMPARE(window->frameGeometry().topLeft(), expected);
    if (size.isValid()) {
        QCOMPARE(window->size(), size);
    }
}

void tst_WindowManager::reopenKeepsTheNativeWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    const char* windows[][2] = {
        {"btn_form_rx1", "TForm_rx1"},        {"btn_form_rx2", "TForm_rx2"},
        {"btn_form_wave", "TForm_wave"},      {"btn_form_wave2", "TForm_wave2"},
        {"btn_form_state", "TForm_state"},    {"btn_form_set", "TForm_set"},
        {"btn_form_dmz", "TForm_dmz"},        {"btn_form_control", "TForm_control"},
        {"btn_form_csv", "TForm_csv"},        {"btn_form_binupdata", "TForm_binup"},
        {"btn_form_test", "TForm_test"},      {"btn_form_help", "TForm_help"},
        {"btn_mainset", "TForm_mainset"},     {"btn_linkreplay", "TForm_replay"},
        {"btn_linkstate", "TForm_linkstate"}, {"btn_form_spectrum", "TForm_spectrum"},
    };
    QTest::addColumn<QString>("owner");    ///< the main window's button for the window whose button opens it
    QTest::addColumn<QString>("closeBy");  ///< a button of the window, a key, or (empty) closing it
    for (const auto& [button, name] : windows) {
        QTest::addRow("%s", name) << button << name << ""
                                  << "";
    }
    for (const char* closeBy : {"", "btn_ok", "Escape"}) {
        QTest::addRow("TForm_waveset %s", closeBy) << "btn_chart_set"
                                                   << "TForm_waveset"
                                                   << "btn_form_wave" << closeBy;
    }
}

// Closing a tool window hides it: opened again, it is the same native window at the same place.
void tst_WindowManager::reopenKeepsTheNativeWindow()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, owner);
    QFETCH(QString, closeBy);
    Start(QPoint(0, 40));
    if (!owner.isEmpty()) {
        Open(owner, QStringLiteral("TForm_wave"));
    }
    QWidget* window = Open(button, name);
    const WId id = window->winId();
    const QPoint corner = window->frameGeometry().topLeft();
    if (closeBy.isEmpty()) {
        window->close();
    } else if (closeBy == QLatin1String("Escape")) {
        QTest::keyClick(window, Qt::Key_Escape);
    } else {
        auto* control = window->findChild<QAbstractButton*>(closeBy);
        QVERIFY(control != nullptr);
        control->click();
    }
    QTRY_VERIFY(!window->isVisible());
    window = Open(button, name);
    QCOMPARE(window->winId(), id);
    QTRY_COMPARE(window->frameGeometry().topLeft(), corner);
}

void tst_WindowManager::hiddenWindowLeavesAThinStrip_data()
{
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<bool>("byTray");
    QTest::addRow("stays on top, back by the pointer") << true << false;
    QTest::addRow("normal window, back by the pointer") << false << false;
    QTest::addRow("stays on top, back by the tray") << true << true;
}

// Hidden at the top edge, the program leaves at most a few rows of pixels on the screen, whatever the
// window manager allows; the pointer on them, or the tray icon, brings the same native window back to the
// top edge (the tray in the normal style).
void tst_WindowManager::hiddenWindowLeavesAThinStrip()
{
    QFETCH(bool, onTop);
    QFETCH(bool, byTray);
    Start(QPoint(200, 0), onTop);
    QTRY_COMPARE(Main().frameGeometry().topLeft(), QPoint(200, 0));
    const WId id = Main().winId();
    const QRect screen = Main().screen()->geometry();
    QCursor::setPos(screen.center() + QPoint(300, 0));
    QTRY_VERIFY(!Main().frameGeometry().contains(QCursor::pos()));
    while (Main().HideCountdown() > 1) {
        Main().AutoHideTick();
    }
    QTRY_VERIFY(Main().AutoHidden());
    constexpr int kFewPixels = 3;
    auto shownRows = [screen] {
        int rows = 0;
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                rows += (window->frameGeometry() & screen).height();
            }
        }
        return rows;
    };
    QTRY_VERIFY2(shownRows() <= kFewPixels, qPrintable(QString::number(shownRows())));
    QWidget* strip = Window(QStringLiteral("pnl_autohide"));
    QVERIFY(strip != nullptr && strip->isVisible());
    QTRY_COMPARE(strip->frameGeometry().top(), screen.top());
    QCOMPARE(strip->frameGeometry().left(), 200);
    // Stays hidden over a second of ticks.
    int ticks = 0;
    Main().SetPointerProbe([this, &ticks] {
        ++ticks;
        return Main().WindowNameUnderPointer();
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 10000);
    QVERIFY(Main().AutoHidden());

    // Coming back, the window is shown once and never hidden on the way (a changed stay-on-top style
    // must not unmap it).
    MoveCounter counter;
    Main().installEventFilter(&counter);
    if (byTray) {
        Main().RestoreFromTray();
    } else {
        QCursor::setPos(strip->frameGeometry().center());
    }
    QTRY_VERIFY(Main().isVisible());
    QVERIFY(!strip->isVisible());
    QTRY_COMPARE(Main().frameGeometry().topLeft(), QPoint(200, 0));
    QCOMPARE(Main().winId(), id);
    QCOMPARE(Main().windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop && !byTray);
    QCOMPARE(counter.hidings, 0);
    Main().removeEventFilter(&counter);
}

void tst_WindowManager::stayOnTopChangeKeepsTheWindowShown_data()
{
    QTest::addColumn<QString>("button");  ///< empty: the main window with its setting
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("onTopBox");
    QTest::addRow("main window") << ""
                                 << "TForm_main"
                                 << "";
    QTest::addRow("terminal") << "btn_form_rx1"
                              << "TForm_rx1"
                              << "chk_formontop";
}

// Switching the stay-on-top style (the program settings dialog does it for the main window, the terminal's
// own box for the terminal) changes the shown window in place: no hiding and showing again, no new native
// window.
void tst_WindowManager::stayOnTopChangeKeepsTheWindowShown()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, onTopBox);
    Start(QPoint(100, 40));
    QWidget* window = button.isEmpty() ? &Main() : Open(button, name);
    const WId id = window->winId();
    MoveCounter counter;
    window->installEventFilter(&counter);
    for (const bool onTop : {false, true, false}) {
        if (onTopBox.isEmpty()) {
            Main().SetMainOnTop(onTop);
        } else {
            auto* box = window->findChild<QAbstractButton*>(onTopBox);
            QVERIFY(box != nullptr);
            if (box->isChecked() != onTop) {
                box->click();
            }
        }
        QCOMPARE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        QVERIFY(window->isVisible());
    }
    QCOMPARE(counter.hidings, 0);
    QCOMPARE(window->winId(), id);
    window->removeEventFilter(&counter);
}

// With no settings at all the window opens clear of the hide band and stays, wherever the pointer is.
void tst_WindowManager::firstStartNeverHides()
{
    Start(std::nullopt);
    QVERIFY(!QFile::exists(MainSetPath()));
    QVERIFY(Main().frameGeometry().top() >= 10);
    QCursor::setPos(Main().frameGeometry().right() + 200, Main().screen()->geometry().center().y());
    QTRY_VERIFY(!Main().frameGeometry().contains(QCursor::pos()));
    int ticks = 0;
    Main().SetPointerProbe([this, &ticks] {
        ++ticks;
        return Main().WindowNameUnderPointer();
    });
    while (Main().HideCountdown() > 1) {
        Main().AutoHideTick();
    }
    // The tick may go to sleep clear of the band; ticks forced on it must not hide the window either.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10 || !Main().AutoHideTickRunning(), 10000);
    for (int i = 0; i < 10; ++i) {
        Main().AutoHideTick();
    }
    QVERIFY(!Main().AutoHidden());
    QVERIFY(Main().isVisible());
    QVERIFY(Main().frameGeometry().top() >= 10);
}

// A place that cannot be written is said in the main log; the file keeps what it had.
void tst_WindowManager::failedPlaceSaveIsSaid()
{
    Start(QPoint(0, 40));
    QWidget* window = Open(QStringLiteral("btn_form_test"), QStringLiteral("TForm_test"));
    window->close();
    Close();
    QFile file(WinPosPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    Start(QPoint(0, 40));
    window = Open(QStringLiteral("btn_form_test"), QStringLiteral("TForm_test"));
    window->move(window->frameGeometry().topLeft() + QPoint(9, 9));
    QTRY_VERIFY(window->frameGeometry().topLeft() != QPoint());
    {
        telsoren::testing::FullDisk full(16);
        QVERIFY(full.Ok());
        window->close();
    }
    const QString log = Main().findChild<widgets::TextView*>(QStringLiteral("redt_log"))->ToPlainText();
    const QStringList said = log.split('\n').filter(QStringLiteral("WINPOS.INI保存失败："));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(said.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

QTEST_MAIN(tst_WindowManager)
#include "tst_window_manager.moc"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/app.h"
#include "platform/ini_file.h"

using namespace telsoren;

namespace {

// Counts the moves a window goes through.
class MoveCounter : public QObject {
public:
    int moves = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move) {
            ++moves;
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

private:
    // Starts the program at the saved corner and waits until its frame is known.
    void Start(QPoint corner);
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

void tst_WindowManager::Start(QPoint corner)
{
    {
        platform::IniFile ini(MainSetPath());
        ini.WriteInteger(QStringLiteral("窗口位置"), QStringLiteral("TOP"), corner.y());
        ini.WriteInteger(QStringLiteral("窗口位置"), QStringLiteral("LEFT"), corner.x());
        QVERIFY(ini.Save());
    }
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    m_app = std::make_unique<app::App>(options);
    m_app->Start();
    QVERIFY(QTest::qWaitForWindowExposed(&Main()));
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
    Start({200, 0});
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
        QTRY_VERIFY(Main().frameGeometry().top() < 0);
    } else {
        QCOMPARE(counter.moves, 0);
    }
    const int settled = counter.moves;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 30, 10000);
    QCOMPARE(counter.moves, settled);
    QCOMPARE(Main().frameGeometry().top() < 0, hides);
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
    Start({0, 40});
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

QTEST_MAIN(tst_WindowManager)
#include "tst_window_manager.moc"

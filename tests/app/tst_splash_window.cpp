/*
 * Tests the splash window that asks which edition to run at start-up. Before each test, init
 * builds and shows a fresh splash. Its link callback records each address it is asked to open, so
 * the tests can check that edition texts close the splash and leave that list empty, while link
 * texts leave the splash shown. Other tests check the layout of the five texts and the hover
 * colour fade. The last test checks that App::Start blocks on a modal splash until a timer clicks
 * an edition.
 */
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/app.h"
#include "app/splash_window.h"

using namespace telsoren;

class tst_SplashWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editionChoice_data();
    void editionChoice();
    void linksOpenAndTheSplashStays_data();
    void linksOpenAndTheSplashStays();
    void textsDoNotOverlap();
    void hoverFadesToGreenAndBack();
    void startUpRunsTheSplash_data();
    void startUpRunsTheSplash();

private:
    // Finds a label among the splash's children by object name, returning null when no child has
    // that name.
    QLabel* Text(const QString& name) { return m_splash->findChild<QLabel*>(name); }

    // Built by init before each test and destroyed by cleanup after it, so no test sees another's
    // animation or result.
    std::unique_ptr<app::TForm_load> m_splash;
    // Every address the splash asked to open, in order; choosing an edition must leave it empty.
    QStringList m_opened;
};

void tst_SplashWindow::init()
{
    m_opened.clear();
    app::WebAddresses addresses;
    addresses.site = QStringLiteral("https://site.test/");
    addresses.forum = QStringLiteral("https://forum.test/");
    addresses.shop = QStringLiteral("https://shop.test/");
    // The callback captures this, so it must not outlive the test object; cleanup resets the
    // splash first.
    m_splash = std::make_unique<app::TForm_load>(addresses, [this](const QString& url) { m_opened << url; });
    m_splash->show();
}

void tst_SplashWindow::cleanup() { m_splash.reset(); }

void tst_SplashWindow::editionChoice_data()
{
    QTest::addColumn<QString>("text");  // empty: closed without a choice
    QTest::addColumn<bool>("afterAnimation");
    // Model is 1 for the developer text, and 0 both for the public text and for closing with no
    // choice.
    QTest::addColumn<int>("model");
    QTest::addRow("developer, clicked before the texts appear") << "Text_ok_kfz" << false << 1;
    QTest::addRow("public, clicked before the texts appear") << "Text_ok_dz" << false << 0;
    QTest::addRow("developer, after the animation") << "Text_ok_kfz" << true << 1;
    QTest::addRow("public, after the animation") << "Text_ok_dz" << true << 0;
    QTest::addRow("closed during the animation") << "" << false << 0;
    QTest::addRow("closed after the animation") << "" << true << 0;
}

void tst_SplashWindow::editionChoice()
{
    QFETCH(QString, text);
    QFETCH(bool, afterAnimation);
    QFETCH(int, model);
    // The animation starts on show with the name at its start position, so the rows without
    // afterAnimation really click while it runs.
    QVERIFY(m_splash->AnimationRunning());
    QCOMPARE(m_splash->NameX(), double(app::TForm_load::kNameStartX));
    if (afterAnimation) {
        // Waits up to 15 seconds for the animation to end by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!m_splash->AnimationRunning(), 15000);
        // The end of the animation: facing the user, the name in place, everything shown.
        QCOMPARE(m_splash->PanelAngle(), 0.0);
        QCOMPARE(m_splash->NameX(), double(app::TForm_load::kNameEndX));
        QCOMPARE(m_splash->TagOpacity(), 1.0);
        QCOMPARE(m_splash->TextOpacity(), 1.0);
    }
    if (text.isEmpty()) {
        // Closing with no choice goes through reject, so the result is Rejected and Model stays 0.
        m_splash->reject();
    } else {
        QTest::mouseClick(Text(text), Qt::LeftButton);
    }
    QCOMPARE(m_splash->Model(), model);
    QVERIFY(!m_splash->isVisible());
    QCOMPARE(m_splash->result(), text.isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted));
    QVERIFY(!m_splash->AnimationRunning());
    QVERIFY(m_opened.isEmpty());
}

void tst_SplashWindow::linksOpenAndTheSplashStays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addRow("web site") << "Text_gw"
                              << "https://site.test/";
    QTest::addRow("forum") << "Text_lt"
                           << "https://forum.test/";
    QTest::addRow("shop") << "Text_tb"
                          << "https://shop.test/";
}

void tst_SplashWindow::linksOpenAndTheSplashStays()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    // All three link texts begin with this same prefix.
    QCOMPARE(Text(text)->text().left(6), QStringLiteral("Marudi"));
    QTest::mouseClick(Text(text), Qt::LeftButton);
    // One click opens exactly one address: the one this row's text links to.
    QCOMPARE(m_opened, QStringList{address});
    QVERIFY(m_splash->isVisible());
    // A link click makes no edition choice, so Model keeps its initial 0.
    QCOMPARE(m_splash->Model(), 0);
}

void tst_SplashWindow::textsDoNotOverlap()
{
    const QStringList names = {"Text_gw", "Text_lt", "Text_tb", "Text_ok_dz", "Text_ok_kfz"};
    // Every text must lie inside this panel rectangle and share the top edge at y 263.
    const QRect panel(60, 0, 500, 300);
    for (int i = 0; i < names.size(); ++i) {
        const QRect a = Text(names[i])->geometry();
        QVERIFY2(panel.contains(a), qPrintable(names[i]));
        QCOMPARE(a.top(), 263);
        for (int j = i + 1; j < names.size(); ++j) {
            QVERIFY2(!a.intersects(Text(names[j])->geometry()), qPrintable(names[i] + " " + names[j]));
        }
    }
    // Touching texts read as one: each keeps a clear gap to the next.
    for (int i = 0; i + 1 < names.size(); ++i) {
        // right() is left plus width minus one, so the extra minus one counts the empty columns; a
        // text ending at 200 with the next starting at 209 gives a gap of 8.
        const int gap = Text(names[i + 1])->geometry().left() - Text(names[i])->geometry().right() - 1;
        QVERIFY2(gap >= 8, qPrintable(QStringLiteral("%1 to %2: %3").arg(names[i], names[i + 1]).arg(gap)));
    }
    // In absolute terms the first text sits at x 73, the public edition text at 396 and the
    // developer text at 480.
    QCOMPARE(Text("Text_gw")->x(), panel.x() + 13);
    QCOMPARE(Text("Text_ok_dz")->x(), panel.x() + 336);
    QCOMPARE(Text("Text_ok_kfz")->x(), panel.x() + 420);
}

void tst_SplashWindow::hoverFadesToGreenAndBack()
{
    QLabel* text = Text("Text_ok_kfz");
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor green(0x1E, 0xE6, 0xA2);
    QCOMPARE(text->palette().color(QPalette::WindowText), white);
    // The enter event is sent straight to the label, so the test does not depend on the platform
    // moving a real pointer.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), text->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(text, &enter);
    QCOMPARE(text->palette().color(QPalette::WindowText), white);  // it fades, it does not jump
    QTRY_COMPARE(text->palette().color(QPalette::WindowText), green);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(text, &leave);
    QTRY_COMPARE(text->palette().color(QPalette::WindowText), white);
}

void tst_SplashWindow::startUpRunsTheSplash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("caption");
    QTest::addRow("developer edition") << "Text_ok_kfz" << 1 << "Telsoren地面站-开发者版";
    QTest::addRow("public edition") << "Text_ok_dz" << 0 << "Telsoren地面站-大众版";
}

// Without an edition on the command line the program asks on the splash, modally, while starting up.
void tst_SplashWindow::startUpRunsTheSplash()
{
    QFETCH(QString, text);
    QFETCH(int, model);
    QFETCH(QString, caption);
    // Destroys init's splash so that the only visible splash is the one App::Start creates.
    m_splash.reset();
    QTemporaryDir settings;
    app::StartOptions options;
    options.settingsDir = settings.path();
    app::App program(options);
    int clicks = 0;
    QTimer chooser;
    // Start runs the splash modally and does not return until it closes, so the click must come
    // from this timer firing inside that event loop.
    connect(&chooser, &QTimer::timeout, this, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* splash = qobject_cast<app::TForm_load*>(window);
            if (splash != nullptr && splash->isVisible()) {
                QTest::mouseClick(splash->findChild<QLabel*>(text), Qt::LeftButton);
                ++clicks;
            }
        }
    });
    chooser.start(10);
    program.Start();  // returns once the splash has closed
    chooser.stop();
    // The first click closes the splash, so later timeouts find no visible splash and add no
    // clicks.
    QCOMPARE(clicks, 1);
    // The clicked edition must reach both the program state and the main window's caption.
    QCOMPARE(program.State().telemetry.APP_MODEL, model);
    QCOMPARE(program.MainWindow().windowTitle(), caption);
}

QTEST_MAIN(tst_SplashWindow)
#include "tst_splash_window.moc"

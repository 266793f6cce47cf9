/*
 * Tests several small app pieces. They cover the splash dialog's edition choice, link callback,
 * flags and size, and command-line start options. They also cover the switch's signal order,
 * settings defaults read from a missing ini file, and the readout pace throttle. Widgets are found
 * by objectName with findChild, so these tests depend on those names. QTEST_MAIN is used because
 * the widgets need an application object.
 */
#include <QCommandLineParser>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_settings.h"
#include "app/readout_pace.h"
#include "app/splash_window.h"
#include "app/start_options.h"
#include "platform/ini_file.h"
#include "widgets/on_off_switch.h"

using namespace telsoren;

class tst_AppParts : public QObject {
    Q_OBJECT

private slots:
    void splashChoosesEdition_data();
    void splashChoosesEdition();
    void splashLinksOpenAddressesAndStay();
    void splashIsFramelessOnTopAndSized();
    void startOptions_data();
    void startOptions();
    void switchAnnouncesBeforeFlipping();
    void mainSettingsDefaults();
    void readoutsShowAtAPace_data();
    void readoutsShowAtAPace();
};

void tst_AppParts::splashChoosesEdition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("model");
    // Clicking a label chooses the edition: 0 for public, 1 for developer. Escape closes with
    // model 0.
    QTest::addRow("public") << "Text_ok_dz" << 0;
    QTest::addRow("developer") << "Text_ok_kfz" << 1;
    QTest::addRow("closed without a choice") << "" << 0;
}

void tst_AppParts::splashChoosesEdition()
{
    QFETCH(QString, text);
    QFETCH(int, model);
    app::TForm_load splash(app::WebAddresses{}, nullptr);
    splash.show();
    // The spy is created after show, so only the one finished from the click or key is counted.
    QSignalSpy finished(&splash, &QDialog::finished);
    if (text.isEmpty()) {
        QTest::keyClick(&splash, Qt::Key_Escape);
    } else {
        auto* label = splash.findChild<QLabel*>(text);
        QVERIFY(label != nullptr);
        QTest::mouseClick(label, Qt::LeftButton);
    }
    QCOMPARE(finished.count(), 1);
    QVERIFY(!splash.isVisible());
    QCOMPARE(splash.Model(), model);
}

void tst_AppParts::splashLinksOpenAddressesAndStay()
{
    app::WebAddresses addresses;
    addresses.site = QStringLiteral("https://a.example/");
    addresses.forum = QStringLiteral("https://b.example/");
    addresses.shop = QStringLiteral("https://c.example/");
    QStringList opened;
    // The callback receives each address. The test expects the site, forum and shop addresses for
    // Text_gw, Text_lt and Text_tb in that order.
    app::TForm_load splash(addresses, [&opened](const QString& url) { opened << url; });
    splash.show();
    for (const char* name : {"Text_gw", "Text_lt", "Text_tb"}) {
        QTest::mouseClick(splash.findChild<QLabel*>(QLatin1String(name)), Qt::LeftButton);
    }
    QCOMPARE(opened, (QStringList{addresses.site, addresses.forum, addresses.shop}));
    // Link clicks neither close the splash nor choose an edition.
    QVERIFY(splash.isVisible());
    QCOMPARE(splash.Model(), 0);
}

void tst_AppParts::splashIsFramelessOnTopAndSized()
{
    app::TForm_load splash(app::WebAddresses{}, nullptr);
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(splash.size(), QSize(620, 301));
    // The label texts are compared exactly, so any change of wording fails here.
    QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("Text_ok_dz"))->text(), QStringLiteral("进入大众版"));
    QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("Text_ok_kfz"))->text(), QStringLiteral("开发者版"));
}

void tst_AppParts::startOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("settingsDir");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("edition");  // -1: the splash chooses
    QTest::addColumn<bool>("open");
    // No arguments are valid: every text is empty, no edition is set and the port is not opened.
    QTest::addRow("nothing") << QStringList{} << true << ""
                             << ""
                             << "" << -1 << false;
    QTest::addRow("everything") << QStringList{"--settings-dir", "/tmp/s",    "--port",    "/dev/ttyUSB1", "--baud",
                                               "921600",         "--edition", "developer", "--open"}
                                << true << "/tmp/s"
                                << "/dev/ttyUSB1"
                                << "921600" << 1 << true;
    // The "--edition=public" form is accepted like the separated one.
    QTest::addRow("public edition") << QStringList{"--edition=public"} << true << ""
                                    << ""
                                    << "" << 0 << false;
    // Invalid values still parse; only ReadStartOptions rejects them, returning nothing plus an
    // error.
    QTest::addRow("unknown edition") << QStringList{"--edition", "pro"} << false << ""
                                     << ""
                                     << "" << -1 << false;
    QTest::addRow("baud not a number") << QStringList{"--baud", "fast"} << false << ""
                                       << ""
                                       << "" << -1 << false;
    // A baud of zero is refused like a non-number, while valid bauds are kept as text.
    QTest::addRow("baud zero") << QStringList{"--baud", "0"} << false << ""
                               << ""
                               << "" << -1 << false;
}

void tst_AppParts::startOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(QString, settingsDir);
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(int, edition);
    QFETCH(bool, open);
    QCommandLineParser parser;
    app::AddStartOptions(parser);
    // The program name is prepended because the parser takes the first argument as the
    // application.
    QVERIFY(parser.parse(QStringList{QStringLiteral("telsoren")} + arguments));
    QString error;
    const auto options = app::ReadStartOptions(parser, &error);
    QCOMPARE(options.has_value(), valid);
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(options->settingsDir, settingsDir);
    QCOMPARE(options->portName, port);
    QCOMPARE(options->baudText, baud);
    // value_or(-1) maps an unset edition to the column's −1.
    QCOMPARE(options->edition.value_or(-1), edition);
    QCOMPARE(options->openPort, open);
}

void tst_AppParts::switchAnnouncesBeforeFlipping()
{
    app::OnOffSwitch sw;
    QStringList events;
    // Reading IsOn() inside aboutToChange proves the state has not flipped yet when it is emitted.
    QObject::connect(&sw, &app::OnOffSwitch::aboutToChange,
                     [&](bool on) { events << QStringLiteral("before %1 (shows %2)").arg(on).arg(sw.IsOn()); });
    QObject::connect(&sw, &app::OnOffSwitch::toggled, [&](bool on) { events << QStringLiteral("after %1").arg(on); });
    // Flips off to on. The following SetOn(true) changes nothing and adds no events, while
    // SetOn(false) adds both.
    sw.click();
    sw.SetOn(true);
    sw.SetOn(false);
    QCOMPARE(events, (QStringList{"before 1 (shows 0)", "after 1", "before 0 (shows 1)", "after 0"}));
}

void tst_AppParts::mainSettingsDefaults()
{
    QTemporaryDir dir;
    // A fresh temporary directory holds no such file, so every value comes from defaults.
    const platform::IniFile missing(dir.filePath(QStringLiteral("MAINSET.INI")));
    const app::MainSettings s = app::LoadMainSettings(missing, QStringLiteral("FM"));
    QCOMPARE(s.top, 0);
    QCOMPARE(s.left, 0);
    QCOMPARE(s.portIndex, 0);
    QCOMPARE(s.baudIndex, 8);
    QVERIFY(!s.rxtx1 && !s.rx2 && !s.rxShow && !s.waveShow);
    QVERIFY(!s.skinEnabled);
    // The name passed to LoadMainSettings becomes the default skin name.
    QCOMPARE(s.skinName, QStringLiteral("FM"));
    QVERIFY(s.mainOnTop);
    QCOMPARE(app::TenthsToVoltage(s.voltageMinTenths), 0.0f);
    // The default maximum converts to 0.1 and the minimum to 0.0.
    QCOMPARE(app::TenthsToVoltage(s.voltageMaxTenths), 0.1f);
}

void tst_AppParts::readoutsShowAtAPace_data()
{
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QList<int>>("forced");
    QTest::addColumn<QString>("shown");
    // Each letter of shown is one call: y if Due returned true, n otherwise.
    QTest::addRow("first values at once") << QList<int>{0} << QList<int>{5} << QList<int>{0} << "y";
    QTest::addRow("unchanged never again")
        << QList<int>{0, 200, 400} << QList<int>{5, 5, 5} << QList<int>{0, 0, 0} << "ynn";
    QTest::addRow("running counter every 100 ms")
        << QList<int>{0, 20, 40, 60, 80, 100, 120} << QList<int>{1, 2, 3, 4, 5, 6, 7} << QList<int>{0, 0, 0, 0, 0, 0, 0}
        << "ynnnnyn";
    // Shown at 0. At 90 ms it is under 100 ms since then, so held. At 150 ms it is 150 since the
    // last show, so shown. At 190 ms it is only 40 ms after 150, so held.
    QTest::addRow("pace counts from the last show")
        << QList<int>{0, 90, 150, 190} << QList<int>{1, 2, 3, 4} << QList<int>{0, 0, 0, 0} << "ynyn";
    QTest::addRow("change after a quiet spell at once")
        << QList<int>{0, 500} << QList<int>{1, 2} << QList<int>{0, 0} << "yy";
    // At 20 ms the change is held. At 40 ms forcing shows it even though the value matches the
    // call before.
    QTest::addRow("forced brings the held-back values")
        << QList<int>{0, 20, 40} << QList<int>{1, 2, 2} << QList<int>{0, 0, 1} << "yny";
    QTest::addRow("forced but unchanged shows nothing")
        << QList<int>{0, 20} << QList<int>{1, 1} << QList<int>{0, 1} << "yn";
}

void tst_AppParts::readoutsShowAtAPace()
{
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, values);
    QFETCH(QList<int>, forced);
    QFETCH(QString, shown);
    app::ReadoutPace<2> pace;
    // Every call's time is an offset from one start, so the result does not depend on how long the
    // test runs.
    const auto start = app::ReadoutPace<2>::Clock::now();
    QString got;
    for (qsizetype i = 0; i < times.size(); ++i) {
        // The second readout stays put: a change of any one shows them all.
        const bool due = pace.Due({values[i], 7}, start + std::chrono::milliseconds(times[i]), forced[i] != 0);
        got += due ? QLatin1Char('y') : QLatin1Char('n');
    }
    QCOMPARE(got, shown);
}

QTEST_MAIN(tst_AppParts)
#include "tst_app_parts.moc"

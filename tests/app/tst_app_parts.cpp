#include <QCommandLineParser>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_settings.h"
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
};

void tst_AppParts::splashChoosesEdition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("model");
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
    app::TForm_load splash(addresses, [&opened](const QString& url) { opened << url; });
    splash.show();
    for (const char* name : {"Text_gw", "Text_lt", "Text_tb"}) {
        QTest::mouseClick(splash.findChild<QLabel*>(QLatin1String(name)), Qt::LeftButton);
    }
    QCOMPARE(opened, (QStringList{addresses.site, addresses.forum, addresses.shop}));
    QVERIFY(splash.isVisible());
    QCOMPARE(splash.Model(), 0);
}

void tst_AppParts::splashIsFramelessOnTopAndSized()
{
    app::TForm_load splash(app::WebAddresses{}, nullptr);
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(splash.size(), QSize(620, 301));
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
    QTest::addRow("nothing") << QStringList{} << true << ""
                             << ""
                             << "" << -1 << false;
    QTest::addRow("everything") << QStringList{"--settings-dir", "/tmp/s",    "--port",    "/dev/ttyUSB1", "--baud",
                                               "921600",         "--edition", "developer", "--open"}
                                << true << "/tmp/s"
                                << "/dev/ttyUSB1"
                                << "921600" << 1 << true;
    QTest::addRow("public edition") << QStringList{"--edition=public"} << true << ""
                                    << ""
                                    << "" << 0 << false;
    QTest::addRow("unknown edition") << QStringList{"--edition", "pro"} << false << ""
                                     << ""
                                     << "" << -1 << false;
    QTest::addRow("baud not a number") << QStringList{"--baud", "fast"} << false << ""
                                       << ""
                                       << "" << -1 << false;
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
    QCOMPARE(options->edition.value_or(-1), edition);
    QCOMPARE(options->openPort, open);
}

void tst_AppParts::switchAnnouncesBeforeFlipping()
{
    app::OnOffSwitch sw;
    QStringList events;
    QObject::connect(&sw, &app::OnOffSwitch::aboutToChange,
                     [&](bool on) { events << QStringLiteral("before %1 (shows %2)").arg(on).arg(sw.IsOn()); });
    QObject::connect(&sw, &app::OnOffSwitch::toggled, [&](bool on) { events << QStringLiteral("after %1").arg(on); });
    sw.click();
    sw.SetOn(true);
    sw.SetOn(false);
    QCOMPARE(events, (QStringList{"before 1 (shows 0)", "after 1", "before 0 (shows 1)", "after 0"}));
}

void tst_AppParts::mainSettingsDefaults()
{
    QTemporaryDir dir;
    const platform::IniFile missing(dir.filePath(QStringLiteral("MAINSET.INI")));
    const app::MainSettings s = app::LoadMainSettings(missing, QStringLiteral("FM"));
    QCOMPARE(s.top, 0);
    QCOMPARE(s.left, 0);
    QCOMPARE(s.portIndex, 0);
    QCOMPARE(s.baudIndex, 8);
    QVERIFY(!s.rxtx1 && !s.rx2 && !s.rxShow && !s.waveShow);
    QVERIFY(!s.skinEnabled);
    QCOMPARE(s.skinName, QStringLiteral("FM"));
    QVERIFY(s.mainOnTop);
    QCOMPARE(app::TenthsToVoltage(s.voltageMinTenths), 0.0f);
    QCOMPARE(app::TenthsToVoltage(s.voltageMaxTenths), 0.1f);
}

QTEST_MAIN(tst_AppParts)
#include "tst_app_parts.moc"

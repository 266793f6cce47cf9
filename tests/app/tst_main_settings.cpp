/*
 * Checks the settings and placement helpers beside the main window without a running app. It
 * covers voltage bounds stored as tenths in an INI file, the clamping of values read back,
 * placement of restored and new windows on given screen rectangles, which addresses count as web
 * links, tile pictures per button name, and loading Qt's translations. init gives each test a
 * fresh temporary folder, and Path names MAINSET.INI inside it.
 */
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

#include "app/main_settings.h"
#include "app/qt_translations.h"
#include "app/web_addresses.h"
#include "app/window_placement.h"
#include "platform/ini_file.h"
#include "widgets/numeric_entry.h"
#include "widgets/tile_pictures.h"

using namespace telsoren;

namespace {

// The section and the two keys under which the voltage bounds are stored.
const QString kOther = QStringLiteral("其他设置");
const QString kMax = QStringLiteral("电压显示max");
const QString kMin = QStringLiteral("电压显示min");

}  // namespace

// MAINSET.INI's values as the main window holds them, and the small pieces beside it: where a restored
// window may go, which addresses the link buttons open, the tile pictures and Qt's own Chinese texts.
class tst_MainSettings : public QObject {
    Q_OBJECT

private slots:
    void init();

    void everyVoltageTenthSurvivesRepeatedSaves();
    void voltageToTenths_data();
    void voltageToTenths();
    void readValuesComeIntoTheFieldsRange_data();
    void readValuesComeIntoTheFieldsRange();
    void placeOnScreen_data();
    void placeOnScreen();
    void placeWholeOnScreen_data();
    void placeWholeOnScreen();
    void placeBeside_data();
    void placeBeside();
    void onlyWebAddressesOpen_data();
    void onlyWebAddressesOpen();
    void everyWindowHasItsOwnPicture();
    void qtTextsAreChinese();

private:
    QString Path() const { return m_dir->filePath(QStringLiteral("MAINSET.INI")); }
    // Replaced in init before each test, so no test sees an INI file left by another.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_MainSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The whole road of a bound: file, the record's single-precision value, the attitude window's field (which
// hands it back as it shows it), the record again, the file. Three rounds, every tenth the file can hold.
void tst_MainSettings::everyVoltageTenthSurvivesRepeatedSaves()
{
    // A field from 0 to 999 with two decimals, so values pass through its display rounding.
    widgets::NumericEntry field;
    field.SetRange(0, 999);
    field.SetPrecision(2);
    platform::IniFile ini(Path());
    // Every tenth from 0 to 9999 is tried; values above kVoltageTenthsMax must come back clamped
    // to it, which is why expected is the min.
    for (int written = 0; written <= 9999; ++written) {
        const int expected = std::min(written, app::kVoltageTenthsMax);
        int tenths = written;
        // Three rounds catch drift that only appears once a value has been saved and reloaded more
        // than once.
        for (int round = 0; round < 3; ++round) {
            ini.WriteInteger(kOther, kMax, tenths);
            const app::MainSettings loaded = app::LoadMainSettings(ini, QStringLiteral("FM"));
            field.SetValue(app::TenthsToVoltage(loaded.voltageMaxTenths));
            const auto volts = static_cast<float>(field.Value());
            tenths = app::VoltageToTenths(volts);
            // QFAIL is reached only on a mismatch, so the ten thousand passes print nothing.
            if (tenths != expected) {
                QFAIL(
                    qPrintable(QStringLiteral("%1 became %2 after %3 saves").arg(written).arg(tenths).arg(round + 1)));
            }
        }
    }
}

void tst_MainSettings::voltageToTenths_data()
{
    QTest::addColumn<float>("volts");
    QTest::addColumn<int>("tenths");
    // 12.67 truncates to 126 rather than rounding, and 4.2f, stored just below 4.2, must still
    // give 42; NaN gives 0, and infinities or huge values are held at plus or minus 999000.
    QTest::addRow("second decimal dropped") << 12.67f << 126;
    QTest::addRow("single precision just below 4.2") << 4.2f << 42;
    QTest::addRow("single precision just below 256.3") << 256.3f << 2563;
    QTest::addRow("999.0") << 999.0f << 9990;
    QTest::addRow("a hair under a tenth") << 0.0999f << 0;
    QTest::addRow("negative toward zero") << -3.37f << -33;
    QTest::addRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
    QTest::addRow("infinite held in the int span") << std::numeric_limits<float>::infinity() << 999000;
    QTest::addRow("beyond any int held in the span") << -3.0e30f << -999000;
}

void tst_MainSettings::voltageToTenths()
{
    QFETCH(float, volts);
    QFETCH(int, tenths);
    QCOMPARE(app::VoltageToTenths(volts), tenths);
}

void tst_MainSettings::readValuesComeIntoTheFieldsRange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("minTenths");
    QTest::addColumn<int>("maxTenths");
    // Read values are clamped to 0 to 9990, a hex text is read as a number, and a text that is not
    // an integer gives the defaults of 0 and 1 tenths; the minimum is not forced below the
    // maximum.
    QTest::addRow("largest int as maximum") << kMax << "2147483647" << 0 << 9990;
    QTest::addRow("smallest int as maximum") << kMax << "-2147483648" << 0 << 0;
    QTest::addRow("negative minimum") << kMin << "-5" << 0 << 1;
    QTest::addRow("minimum beyond the field") << kMin << "0x7FFFFFFF" << 9990 << 1;
    QTest::addRow("in range stays") << kMax << "2563" << 0 << 2563;
    QTest::addRow("not a number gives the default") << kMax << "12.6" << 0 << 1;
}

void tst_MainSettings::readValuesComeIntoTheFieldsRange()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, minTenths);
    QFETCH(int, maxTenths);
    platform::IniFile ini(Path());
    ini.WriteString(kOther, key, value);
    const app::MainSettings s = app::LoadMainSettings(ini, QStringLiteral("FM"));
    QCOMPARE(s.voltageMinTenths, minTenths);
    QCOMPARE(s.voltageMaxTenths, maxTenths);
}

void tst_MainSettings::placeOnScreen_data()
{
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QPoint>("placed");
    const int intMax = std::numeric_limits<int>::max();
    const int intMin = std::numeric_limits<int>::min();
    // Frame 329 x 913 on two screens side by side: 1600 x 1000 and, right of it, 1280 x 1024.
    QTest::addRow("on the first screen stays") << QPoint(100, 40) << QPoint(100, 40);
    // Up to y = 1 - 913 = -912 is allowed, which leaves one row of the 913-tall frame on screen.
    QTest::addRow("hidden at the top edge stays") << QPoint(100, 1 - 913) << QPoint(100, 1 - 913);
    QTest::addRow("on the second screen stays") << QPoint(1700, 10) << QPoint(1700, 10);
    // On no screen, the frame goes to the first screen at x = 1600 - 329 = 1271 and y = 1000 - 32
    // = 968, leaving its top 32 rows visible.
    QTest::addRow("largest ints, on no screen: the first") << QPoint(intMax, intMax) << QPoint(1600 - 329, 1000 - 32);
    QTest::addRow("smallest ints") << QPoint(intMin, intMin) << QPoint(0, 1 - 913);
    QTest::addRow("sticking out right comes in") << QPoint(2800, 50) << QPoint(2880 - 329, 50);
    // At x 1400 the frame has 200 columns on the first screen and 129 on the second, so it is
    // pushed back onto the first, at 1271.
    QTest::addRow("straddling, most on the first") << QPoint(1400, 50) << QPoint(1600 - 329, 50);
    // At x 1500 it has 100 columns on the first and 229 on the second, so it moves onto the
    // second, at 1600.
    QTest::addRow("straddling, most on the second") << QPoint(1500, 50) << QPoint(1600, 50);
    QTest::addRow("below every screen") << QPoint(200, 5000) << QPoint(200, 1000 - 32);
    QTest::addRow("above hidden") << QPoint(200, -5000) << QPoint(200, 1 - 913);
}

void tst_MainSettings::placeOnScreen()
{
    QFETCH(QPoint, saved);
    QFETCH(QPoint, placed);
    const QList<QRect> screens = {QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 1024)};
    QCOMPARE(app::PlaceOnScreen(saved, QSize(329, 913), screens), placed);
}

void tst_MainSettings::placeWholeOnScreen_data()
{
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("placed");
    const int intMin = std::numeric_limits<int>::min();
    QTest::addRow("on the screen stays") << QPoint(400, 300) << QSize(600, 400) << QPoint(400, 300);
    QTest::addRow("above the top comes down") << QPoint(400, -200) << QSize(600, 400) << QPoint(400, 0);
    QTest::addRow("below the bottom comes up whole") << QPoint(400, 900) << QSize(600, 400) << QPoint(400, 600);
    // x clamps to 0 and y to 1000 - 400 = 600, so the whole frame fits.
    QTest::addRow("off every screen") << QPoint(intMin, 70000) << QSize(600, 400) << QPoint(0, 600);
    // When the frame is taller than the screen, y = 0 wins over keeping its bottom visible.
    QTest::addRow("taller than the screen: title bar at the top")
        << QPoint(10, 500) << QSize(600, 1200) << QPoint(10, 0);
}

// A tool window never hides at the top edge: it comes back whole onto a screen, its title bar reachable.
void tst_MainSettings::placeWholeOnScreen()
{
    QFETCH(QPoint, saved);
    QFETCH(QSize, frame);
    QFETCH(QPoint, placed);
    QCOMPARE(app::PlaceWholeOnScreen(saved, frame, {QRect(0, 0, 1600, 1000)}), placed);
}

void tst_MainSettings::placeBeside_data()
{
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QList<QRect>>("shown");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("placed");
    // A 1600 x 1000 screen; the main window's frame 329 x 913.
    QTest::addRow("right of the main window")
        << QRect(0, 40, 329, 913) << QList<QRect>() << QSize(868, 628) << QPoint(331, 40);
    QTest::addRow("left when the right lacks room")
        << QRect(1271, 40, 329, 913) << QList<QRect>() << QSize(868, 628) << QPoint(1271 - 2 - 868, 40);
    QTest::addRow("right of the main window, held on the screen")
        << QRect(0, 500, 329, 913) << QList<QRect>() << QSize(868, 628) << QPoint(331, 1000 - 628);
    QTest::addRow("below a shown window, clear of it")
        << QRect(0, 40, 329, 913) << QList<QRect>{QRect(331, 0, 868, 628)} << QSize(600, 300) << QPoint(331, 630);
    QTest::addRow("too tall to clear a shown window: least covered")
        << QRect(0, 40, 329, 913) << QList<QRect>{QRect(331, 0, 868, 628)} << QSize(994, 560) << QPoint(331, 440);
    QTest::addRow("below a short main window")
        << QRect(0, 0, 1500, 300) << QList<QRect>() << QSize(868, 628) << QPoint(0, 302);
    QTest::addRow("screen too small: least over the main window")
        << QRect(0, 0, 329, 913) << QList<QRect>() << QSize(1500, 900) << QPoint(100, 0);
}

// A window opened for the first time never covers the main window when the screen has room beside it,
// and covers the other windows shown as little as the room allows.
void tst_MainSettings::placeBeside()
{
    QFETCH(QRect, main);
    QFETCH(QList<QRect>, shown);
    QFETCH(QSize, frame);
    QFETCH(QPoint, placed);
    QCOMPARE(app::PlaceBeside(frame, main, shown, QRect(0, 0, 1600, 1000)), placed);
}

void tst_MainSettings::onlyWebAddressesOpen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::addRow("https") << "https://www.marudi.example" << true;
    QTest::addRow("http with a path") << "http://bbs.marudi.example/forum.php?mod=1" << true;
    QTest::addRow("upper-case scheme") << "HTTPS://shop.marudi.example" << true;
    QTest::addRow("surrounding blanks") << "  https://www.marudi.example/news/ " << true;
    QTest::addRow("file url") << "file:///etc/passwd" << false;
    QTest::addRow("bare local path") << "/usr/bin/xterm" << false;
    QTest::addRow("windows path") << "C:\\Windows\\System32\\calc.exe" << false;
    QTest::addRow("no scheme") << "www.marudi.example" << false;
    QTest::addRow("javascript") << "javascript:alert(1)" << false;
    QTest::addRow("mail") << "mailto:a@marudi.example" << false;
    QTest::addRow("program handler") << "steam://run/1" << false;
    QTest::addRow("http without a host") << "http:///etc/passwd" << false;
    QTest::addRow("empty") << "" << false;
}

void tst_MainSettings::onlyWebAddressesOpen()
{
    QFETCH(QString, address);
    QFETCH(bool, opens);
    // WebUrl returns an empty QUrl for anything it refuses, and per the rows it accepts
    // surrounding blanks and an upper-case scheme.
    const QUrl url = app::WebUrl(address);
    QCOMPARE(!url.isEmpty(), opens);
    if (opens) {
        QVERIFY(url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
                url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
    } else {
        // For every refused address, OpenUrl must also return false.
        QVERIFY(!app::OpenUrl(address));
    }
}

void tst_MainSettings::everyWindowHasItsOwnPicture()
{
    // Sixteen names; each picture must differ from the fallback and from every picture before it.
    const QStringList developer = {"btn_form_rx1",     "btn_form_rx2",  "btn_form_wave",      "btn_form_wave2",
                                   "btn_form_state",   "btn_form_set",  "btn_form_dmz",       "btn_form_control",
                                   "sSpeedButton1",    "btn_form_csv",  "btn_form_binupdata", "btn_form_test",
                                   "btn_form_whatnew", "btn_form_help", "btn_mainset",        "btn_form_spectrum"};
    const QColor tile(0x00, 0x72, 0xC6);
    // Pictures are compared as 55-pixel images drawn on the same tile colour.
    auto picture = [&tile](const QString& name) { return app::TilePicture(name, tile, 55).pixmap(55).toImage(); };
    // An unknown name gives the fallback picture that every listed name must differ from.
    const QImage plain = picture(QStringLiteral("no such button"));
    QList<QImage> seen;
    for (const QString& name : developer) {
        const QImage image = picture(name);
        QVERIFY2(image != plain, qPrintable(name));
        for (int i = 0; i < seen.size(); ++i) {
            QVERIFY2(image != seen[i], qPrintable(name + QStringLiteral(" looks like ") + developer[i]));
        }
        seen << image;
    }
    // Each _dz variant must show exactly the picture of its base button.
    for (const char* name : {"btn_form_wave", "btn_form_state", "btn_form_set", "btn_form_dmz", "btn_form_binupdata",
                             "btn_form_whatnew", "btn_form_help", "btn_mainset"}) {
        QCOMPARE(picture(QLatin1String(name) + QStringLiteral("_dz")), picture(QLatin1String(name)));
    }
}

void tst_MainSettings::qtTextsAreChinese()
{
    // Skipped, not failed, when Qt's translation files cannot be installed.
    if (!app::InstallQtTranslations(*QCoreApplication::instance())) {
        QSKIP("Qt's translations are not installed (Debian: qt6-translations-l10n)");
    }
    // Two common Qt strings must come back in their Chinese translations.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("打开"));
}

// QTEST_MAIN creates the application object and runs the slots; the moc include is needed for the
// Q_OBJECT class in this .cpp.
QTEST_MAIN(tst_MainSettings)
#include "tst_main_settings.moc"

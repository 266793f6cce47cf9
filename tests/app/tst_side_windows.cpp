/*
 * Builds a fresh app::App for each test in a temporary settings directory, drives the side windows
 * through their own controls, then checks what the main window and the other windows show. The
 * side windows are the skin and on-top switches of TForm_mainset, the readouts of TForm_state, the
 * map buttons of TForm_dmz and the sliders of TForm_test. init only makes the directory and clears
 * the recorded messages, so each test that needs the app calls Build itself. cleanup destroys the
 * app and puts back the style captured by initTestCase, so a theme chosen in one test never
 * reaches the next.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "../contrast.h"
#include "../find_control.h"
#include "app/app.h"
#include "app/mainset_window.h"
#include "app/themes.h"
#include "platform/ini_file.h"
#include "widgets/numeric_readout.h"
#include "widgets/on_off_switch.h"
#include "widgets/text_view.h"

using namespace telsoren;

namespace {

using testing::Contrast;

using SliderMoves = QList<std::pair<QString, int>>;  // slider name, position

}  // namespace

class tst_SideWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void themeRecoloursInstruments_data();
    void themeRecoloursInstruments();
    void warningOnlyWhenSwitchingOn();
    void openingWithSkinsOnWarnsNothing();
    void themesStayReadable_data();
    void themesStayReadable();
    void stayOnTopFollowsTheSwitch();
    void mapRequestsReachTheMainLog();
    void testWindowSliders_data();
    void testWindowSliders();

private:
    void Build();
    // Valid only after Build has created m_app.
    app::TForm_main& Main() { return m_app->MainWindow(); }
    // Searches m_app->Windows().All() by object name and stops the whole run through qFatal when
    // no window matches.
    QWidget* Window(const char* name);
    app::TForm_mainset* OpenMainset();
    template <typename T>
    T* In(const char* window, const char* name)
    {
        return telsoren::testing::FindControl<T>(*Window(window), QLatin1String(name));
    }

    // Taken once in initTestCase, before any theme is applied, so cleanup has a known style to
    // return to.
    QString m_startStyle;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<app::App> m_app;
    // Filled by the message box hook of OpenMainset; m_skinOnAtMessage gets one entry per message,
    // at the same index.
    QStringList m_messages;
    QList<bool> m_skinOnAtMessage;
};

void tst_SideWindows::initTestCase() { m_startStyle = QApplication::style()->name(); }

void tst_SideWindows::init()
{
    // A new directory per test keeps settings written by one test, such as MAINSET.INI, from being
    // read by the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_messages.clear();
    m_skinOnAtMessage.clear();
}

void tst_SideWindows::cleanup()
{
    m_app.reset();
    QApplication::setStyle(m_startStyle);
    // The palette is reset as well as the style, because a theme sets an application palette that
    // setStyle alone is not relied on to clear.
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void tst_SideWindows::Build()
{
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    m_app = std::make_unique<app::App>(options);
    // Installed before Start, so any message the main window raises while starting goes to this
    // no-op callback.
    Main().SetMessageBox([](const QString&) {});
    m_app->Start();
}

QWidget* tst_SideWindows::Window(const char* name)
{
    for (QWidget* window : m_app->Windows().All()) {
        if (window->objectName() == QLatin1String(name)) {
            return window;
        }
    }
    // qFatal does not return, which is why no value follows.
    qFatal("no window %s", name);
}

app::TForm_mainset* tst_SideWindows::OpenMainset()
{
    auto* dialog = qobject_cast<app::TForm_mainset*>(Window("TForm_mainset"));
    // Records each message together with whether the skin was already on when it arrived, which
    // lets a test check that a warning comes before the skin is applied.
    dialog->SetMessageBox([this](const QString& text) {
        m_messages << text;
        m_skinOnAtMessage << Main().SkinEnabled();
    });
    dialog->show();
    return dialog;
}

void tst_SideWindows::themeRecoloursInstruments_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addRow("our light palette") << app::kLightTheme;
    QTest::addRow("our dark palette") << app::kDarkTheme;
    // Fusion is a style built into Qt, not one of the program's own palettes, yet it must still be
    // offered and applied.
    QTest::addRow("the toolkit's Fusion") << QStringLiteral("Fusion");
}

void tst_SideWindows::themeRecoloursInstruments()
{
    QFETCH(QString, theme);
    Build();
    OpenMainset();
    auto* skins = In<QComboBox>("TForm_mainset", "cbb_skin");
    QVERIFY(skins->findText(theme) >= 0);
    // The skin is chosen before the switch is clicked, so that switching on applies this theme.
    skins->setCurrentIndex(skins->findText(theme));
    In<app::OnOffSwitch>("TForm_mainset", "sSlider_skin")->click();

    QVERIFY(Main().SkinEnabled());
    QCOMPARE(Main().SkinName(), theme);
    const QPalette expected = app::ThemePalette(theme);
    QCOMPARE(QApplication::palette().color(QPalette::Window), expected.color(QPalette::Window));
    // Three readouts of TForm_state are sampled; each must take the theme's Window colour as
    // background and WindowText as figures.
    for (const char* name : {"iao_accx", "iao_votage_1", "iio_throt"}) {
        auto* readout = In<widgets::NumericReadout>("TForm_state", name);
        QCOMPARE(readout->BackgroundColor(), expected.color(QPalette::Window));
        QCOMPARE(readout->FontColor(), expected.color(QPalette::WindowText));
    }

    // Off again: white readouts with black figures.
    In<app::OnOffSwitch>("TForm_mainset", "sSlider_skin")->click();
    QVERIFY(!Main().SkinEnabled());
    auto* readout = In<widgets::NumericReadout>("TForm_state", "iao_accx");
    // With skins off, readouts use fixed white and black whatever theme was chosen.
    QCOMPARE(readout->BackgroundColor(), QColor(Qt::white));
    QCOMPARE(readout->FontColor(), QColor(Qt::black));
}

void tst_SideWindows::warningOnlyWhenSwitchingOn()
{
    Build();
    OpenMainset();
    auto* skinSwitch = In<app::OnOffSwitch>("TForm_mainset", "sSlider_skin");
    QVERIFY(m_messages.isEmpty());

    skinSwitch->click();
    QCOMPARE(m_messages, QStringList{app::TForm_mainset::kSkinWarning});
    QCOMPARE(m_skinOnAtMessage, QList<bool>{false});  // the warning comes before the skin
    QVERIFY(Main().SkinEnabled());

    // Switching off adds no message, so the count stays at 1.
    skinSwitch->click();
    QVERIFY(!Main().SkinEnabled());
    QCOMPARE(m_messages.size(), 1);

    // Choosing another skin while skins are off warns about nothing either.
    auto* skins = In<QComboBox>("TForm_mainset", "cbb_skin");
    // While skins are off, a new choice still updates SkinName, ready for the next time skins are
    // switched on.
    skins->setCurrentIndex(skins->findText(app::kDarkTheme));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(Main().SkinName(), app::kDarkTheme);
}

void tst_SideWindows::openingWithSkinsOnWarnsNothing()
{
    {
        // The settings file is written before Build so the app starts with the dark skin already
        // on; the inner scope ends the IniFile before the app reads the file.
        platform::IniFile ini(QDir(m_dir->path()).filePath(QStringLiteral("MAINSET.INI")));
        ini.WriteBool(QStringLiteral("皮肤设置"), QStringLiteral("Enable"), true);
        ini.WriteString(QStringLiteral("皮肤设置"), QStringLiteral("Name"), app::kDarkTheme);
        QVERIFY(ini.Save());
    }
    Build();
    // The dark palette is applied during start-up, before the dialog is even opened.
    QCOMPARE(QApplication::palette().color(QPalette::Window),
             app::ThemePalette(app::kDarkTheme).color(QPalette::Window));
    OpenMainset();
    QVERIFY(m_messages.isEmpty());
    QVERIFY(In<app::OnOffSwitch>("TForm_mainset", "sSlider_skin")->IsOn());
    QCOMPARE(In<QComboBox>("TForm_mainset", "cbb_skin")->currentText(), app::kDarkTheme);
    QVERIFY(Main().SkinEnabled());
}

void tst_SideWindows::themesStayReadable_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addRow("light") << app::kLightTheme;
    QTest::addRow("dark") << app::kDarkTheme;
}

void tst_SideWindows::themesStayReadable()
{
    QFETCH(QString, theme);
    // Checks only the palettes themselves, so no app is built.
    const QPalette p = app::ThemePalette(theme);
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},  {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},  {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::Text, QPalette::AlternateBase},
    };
    for (const auto& [text, background] : pairs) {
        const double ratio = Contrast(p.color(text), p.color(background));
        // 4.5:1 is the WCAG AA minimum for normal text.
        if (ratio < 4.5) {
            // The roles are printed as their integer values.
            QFAIL(qPrintable(QStringLiteral("contrast %1 of roles %2 on %3").arg(ratio).arg(text).arg(background)));
        }
    }
}

void tst_SideWindows::stayOnTopFollowsTheSwitch()
{
    Build();
    // With an empty settings directory the main window starts on top.
    QVERIFY(Main().MainOnTop());
    OpenMainset();
    auto* onTop = In<app::OnOffSwitch>("TForm_mainset", "sSlider_mainontop");
    QVERIFY(onTop->IsOn());
    onTop->click();
    QVERIFY(!Main().MainOnTop());
    // The window flag itself is checked, not only the stored setting.
    QVERIFY(!Main().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    onTop->click();
    QVERIFY(Main().MainOnTop());
    QVERIFY(Main().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void tst_SideWindows::mapRequestsReachTheMainLog()
{
    Build();
    In<QAbstractButton>("TForm_dmz", "btn_map_sethome")->click();
    In<QAbstractButton>("TForm_dmz", "btn_map_addflypoints")->click();
    const QStringList lines =
        Main().findChild<widgets::TextView*>(QStringLiteral("redt_log"))->ToPlainText().split('\n');
    // The last two log lines must be the two prompts, in the order the buttons were clicked.
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{QStringLiteral("点击地图设置HOME位置..."), QStringLiteral("点击地图添加航点...")}));
}

void tst_SideWindows::testWindowSliders_data()
{
    QTest::addColumn<SliderMoves>("moves");
    QTest::addColumn<QString>("motorText");
    QTest::addColumn<QString>("pwmText");
    QTest::addColumn<int>("pwmPosition");
    // Each row lists slider moves applied in order, then the two label texts and the pwm slider's
    // position expected afterwards. An untouched pwm label reads "1" although its slider is at 0.
    // In "motor moved resets pwm", pwm goes to 70 and then motor to 3, which puts pwm back at 0
    // and its label at "0". The last row relies on QSlider::setValue clamping, so 9 and 120 land
    // on the ranges' ends, 8 and 100.
    QTest::addRow("untouched: both show 1") << SliderMoves{} << "1"
                                            << "1" << 0;
    QTest::addRow("pwm moved") << SliderMoves{{"TrackBar_moto_pwm", 40}} << "1"
                               << "40" << 40;
    QTest::addRow("motor moved resets pwm") << SliderMoves{{"TrackBar_moto_pwm", 70}, {"TrackBar_moto_num", 3}} << "3"
                                            << "0" << 0;
    QTest::addRow("motor moved with pwm at 0 shows 0") << SliderMoves{{"TrackBar_moto_num", 8}} << "8"
                                                       << "0" << 0;
    QTest::addRow("ranges end at 8 and 100") << SliderMoves{{"TrackBar_moto_num", 9}, {"TrackBar_moto_pwm", 120}} << "8"
                                             << "100" << 100;
}

void tst_SideWindows::testWindowSliders()
{
    QFETCH(SliderMoves, moves);
    QFETCH(QString, motorText);
    QFETCH(QString, pwmText);
    QFETCH(int, pwmPosition);
    Build();
    for (const auto& [name, position] : moves) {
        // In takes a const char*, so the slider name, which is plain ASCII, is converted to
        // Latin-1.
        In<QSlider>("TForm_test", name.toLatin1().constData())->setValue(position);
    }
    QCOMPARE(In<QLabel>("TForm_test", "lbl_moto_num")->text(), motorText);
    QCOMPARE(In<QLabel>("TForm_test", "lbl_moto_pwm")->text(), pwmText);
    QCOMPARE(In<QSlider>("TForm_test", "TrackBar_moto_pwm")->value(), pwmPosition);
}

QTEST_MAIN(tst_SideWindows)
#include "tst_side_windows.moc"

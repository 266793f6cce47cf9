/*
 * Starts the whole application once, in a temporary settings folder, and checks its controls by
 * object name. Each data row pairs a list of names with the Qt properties every object of those
 * names must expose. Find gathers each object of a name from the main window and from each window
 * in Windows().All(). A name found nowhere is only reported, while any match lacking a listed
 * property fails its row. A second check clicks each switch on the main window twice and expects
 * its checked state to flip and then return. All slots share the one app built in initTestCase.
 */
#include <QAbstractButton>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/app.h"

using namespace telsoren;

namespace {

// "spe_pid%1_p" for 1 to 12, and the like.
QStringList Numbered(const char* pattern, int first, int last)
{
    QStringList names;
    // Both bounds are inclusive, so (1, 6) yields six names, and a first greater than last yields
    // an empty list.
    for (int i = first; i <= last; ++i) {
        names << QString::fromLatin1(pattern).arg(i);
    }
    return names;
}

// Joins prefix with each suffix in order; with kChannels, "iio_stick_" gives ten names, from
// iio_stick_thr to iio_stick_aux6.
QStringList WithSuffixes(const char* prefix, const QStringList& suffixes)
{
    QStringList names;
    for (const QString& suffix : suffixes) {
        names << QLatin1String(prefix) + suffix;
    }
    return names;
}

// Ten suffixes shared by the iio_keyscal_, iio_stick_ and chk_keyfx_ name lists, so those rows
// always hold the same channels.
const QStringList kChannels = {"thr", "yaw", "rol", "pit", "aux1", "aux2", "aux3", "aux4", "aux5", "aux6"};

}  // namespace

// The program is driven by object names alone: each control of the windows' control tables shows its state
// through the Qt property of its kind. Windows still being built lack some names; a name that exists must
// have its property.
class tst_ControlProperties : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void namedControlsHaveTheirProperty_data();
    void namedControlsHaveTheirProperty();
    void switchesFlipOnAClick();

private:
    // Returns every object with this exact name: a window whose own objectName matches, plus any
    // descendants of that name, so several windows may each add matches.
    QList<QObject*> Find(const QString& name) const;

    // Declared before m_app, so members are destroyed in reverse order and the app goes before the
    // folder it writes settings into.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<app::App> m_app;
};

void tst_ControlProperties::initTestCase()
{
    // A fresh temporary folder for settings, so the run neither reads nor writes any settings
    // outside it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    m_app = std::make_unique<app::App>(options);
    // Start runs once for the whole test case, and every slot below works on this one app and its
    // windows.
    m_app->Start();
}

// Destroys the app explicitly while m_dir, and so the settings folder, still exists.
void tst_ControlProperties::cleanupTestCase() { m_app.reset(); }

QList<QObject*> tst_ControlProperties::Find(const QString& name) const
{
    QList<QWidget*> windows = {&m_app->MainWindow()};
    for (QWidget* window : m_app->Windows().All()) {
        windows << window;
    }
    QList<QObject*> found;
    for (QWidget* window : windows) {
        // findChildren searches only descendants, so the window's own name has to be compared
        // separately.
        if (window->objectName() == name) {
            found << window;
        }
        // findChildren is recursive by default, so controls nested inside layouts and group boxes
        // are found too.
        found << window->findChildren<QObject*>(name);
    }
    return found;
}

void tst_ControlProperties::namedControlsHaveTheirProperty_data()
{
    // Each row pairs object names with the properties every matching object must carry, and a row
    // may list several, as the horizon row does.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("properties");
    const QStringList text = {"text"};
    const QStringList checked = {"checked"};
    const QStringList value = {"value"};
    const QStringList index = {"currentIndex"};
    const QStringList position = {"position"};

    QTest::addRow("text views") << QStringList{"redt_log", "redt_rx1", "redt_rx2", "redt_datashow", "redt_help"}
                                << QStringList{"plainText"};
    // AbVCInd must carry all three of roll, pitch and course.
    QTest::addRow("horizon") << QStringList{"AbVCInd"} << QStringList{"roll", "pitch", "course"};
    QTest::addRow("numeric readouts") << QStringList{"iao_accx",         "iao_accy",          "iao_accz",
                                                     "iao_gyrox",        "iao_gyroy",         "iao_gyroz",
                                                     "iao_magx",         "iao_magy",          "iao_magz",
                                                     "iao_alt_prs",      "iao_alt_csb",       "iao_gps_lng",
                                                     "iao_gps_lat",      "iao_gps_spjd",      "iao_gps_czjd",
                                                     "iao_gps_speed",    "iao_gps_alt",       "iao_gps_wxnum",
                                                     "iao_votage_1",     "iao_votage_show",   "iao_votagemin",
                                                     "iao_votagemax",    "iao_current",       "iao_offset_rol",
                                                     "iao_offset_pit",   "iao_flypoint_lat",  "iao_flypoint_lng",
                                                     "iao_flypoint_alt", "iao_flypoint_spd",  "iao_bf_thr1",
                                                     "iao_bf_thr2",      "iao_bf_yaw1",       "iao_bf_yaw2",
                                                     "iao_bf_onekeyup",  "iao_bf_onekeydown", "iaout_x",
                                                     "iaout_y"}
                                      << value;
    // Five fixed names, six aux names, ten key-scale names and ten stick names: 31 integer
    // readouts, all read through value.
    QTest::addRow("integer readouts") << QStringList{"iio_throt", "iio_yaw", "iio_roll", "iio_pitch",
                                                     "iio_wave_pagenum"} +
                                             Numbered("iio_aux%1", 1, 6) + WithSuffixes("iio_keyscal_", kChannels) +
                                             WithSuffixes("iio_stick_", kChannels)
                                      << value;
    // 15 named PID fields, 36 numbered ones (three lists of twelve), 20 wave-zoom fields and
    // iint_axes_b_x make 72 names, all read through value.
    QTest::addRow("spin edits") << WithSuffixes("spe_roll_", {"p", "i", "d"}) +
                                       WithSuffixes("spe_pitch_", {"p", "i", "d"}) +
                                       WithSuffixes("spe_yaw_", {"p", "i", "d"}) +
                                       WithSuffixes("spe_alt_", {"p", "i", "d"}) +
                                       WithSuffixes("spe_pos_", {"p", "i", "d"}) + Numbered("spe_pid%1_p", 1, 12) +
                                       Numbered("spe_pid%1_i", 1, 12) + Numbered("spe_pid%1_d", 1, 12) +
                                       Numbered("iang_wavezoom%1", 1, 20) + QStringList{"iint_axes_b_x"}
                                << value;
    // 18 fixed names plus 6 aux and 30 frame-data combos, 54 in all, each read through
    // currentIndex.
    QTest::addRow("combo boxes") << QStringList{"cbb_comname",       "cbb_baudrate",     "cbb_linewith",
                                                "cbb_skin",          "cbb_datax",        "cbb_datay",
                                                "cbb_writeevt",      "cbb_bf_thr1",      "cbb_bf_thr2",
                                                "cbb_bf_yaw1",       "cbb_bf_yaw2",      "cbb_bf_onekeyup",
                                                "cbb_bf_onekeydown", "cbb_bf_onekeyfg",  "cbb_bf_lock",
                                                "cbb_bf_unlock",     "scbb_controltime", "scbb_controltype"} +
                                        Numbered("cbb_bf_aux%1", 1, 6) + Numbered("cbb_framedata%1", 1, 30)
                                 << index;
    // These seven switch names are the same ones switchesFlipOnAClick clicks.
    QTest::addRow("switches") << QStringList{"swc_autosend", "swc_rxtx1",       "swc_rx2",       "swc_rxshow",
                                             "swc_waveshow", "swc_flywaveshow", "swc_keycontrol"}
                              << checked;
    QTest::addRow("check boxes") << QStringList{"chk_drawallpoints",   "chk_formontop", "ckb_framenable",
                                                "ckb_frameshowenable", "ckb_x",         "ckb_j"} +
                                        WithSuffixes("chk_keyfx_", kChannels) + Numbered("ckb_commtx%1autosend", 1, 5)
                                 << checked;
    QTest::addRow("radio buttons") << QStringList{"rdb_commrx1chr", "rdb_commrx1hex", "rdb_flymodel_4",
                                                  "rdb_flymodel_6", "rdb_flymodel_8"} +
                                          Numbered("rdb_commtx%1chr", 1, 5) + Numbered("rdb_commtx%1hex", 1, 5)
                                   << checked;
    // Radio groups report their choice through currentIndex rather than checked.
    QTest::addRow("radio groups") << QStringList{"rg_setno", "rg_pidgroupnum", "rdg_datafrom", "rdg_dataaddr"} << index;
    QTest::addRow("edits") << QStringList{"edt_gps_sta", "edt_saveaddr"} << text;
    QTest::addRow("labels") << QStringList{"lbl_rxnum",       "lbl_txnum",     "lbl_prnum",    "lbl_comnum",
                                           "lbl_binname",     "lbl_binlen",    "lbl_bintime",  "lbl_binver",
                                           "lbl_binfilename", "lbl_boardinfo", "lbl_bootinfo", "lbl_latnum",
                                           "lbl_lngnum",      "lbl_moto_num",  "lbl_moto_pwm"}
                            << text;
    // Held as one literal and split on single spaces. A doubled space would add an empty name, and
    // findChildren matches every child for an empty name.
    const QStringList buttons =
        QStringLiteral(
            "btn_begin btn_binupdata btn_calacc btn_calalt btn_calgyr btn_calmag btn_chart_fullscreen "
            "btn_chart_read btn_chart_save btn_chart_set btn_chart_showall btn_clear btn_comopen "
            "btn_flypoint_save btn_form_binupdata_dz btn_form_binupdata btn_form_control btn_form_csv "
            "btn_form_dmz_dz btn_form_dmz btn_form_help_dz btn_form_help btn_form_rx1 btn_form_rx2 "
            "btn_form_set_dz btn_form_set btn_form_state_dz btn_form_state btn_form_test "
            "btn_form_wave2 btn_form_wave_dz btn_form_wave btn_form_whatnew_dz btn_form_whatnew "
            "btn_gohome btn_keysetread btn_keysetsave btn_link btn_loadbin btn_mainset_dz btn_mainset "
            "btn_map_addflypoints btn_map_delflypoints btn_map_load btn_map_sethome btn_ok "
            "btn_pidgroup_read btn_pidgroup_write btn_read_funset btn_read_offset btn_read_pidset "
            "btn_renew btn_saveaddr btn_saveframeset btn_statedata btn_urlbbs btn_urlgw btn_urltb "
            "btn_write_funset btn_write_offset btn_write_pidset")
            .split(QLatin1Char(' '));
    // Five numbered send buttons, btn_commtx1 to btn_commtx5, join the fixed list; buttons are
    // read through text.
    QTest::addRow("buttons") << buttons + Numbered("btn_commtx%1", 1, 5) << text;
    // Seven fixed names, six aux LEDs and eight motor LEDs: 21 instruments read through position.
    QTest::addRow("instruments") << QStringList{"iLinearGauge_votage",
                                                "iSlidingScale_alt_prs",
                                                "iSlidingScale_alt_csb",
                                                "iled_throt",
                                                "iled_yaw",
                                                "iled_roll",
                                                "iled_pitch"} +
                                        Numbered("iled_aux%1", 1, 6) + Numbered("iled_moto_%1", 1, 8)
                                 << position;
}

void tst_ControlProperties::namedControlsHaveTheirProperty()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, properties);
    QStringList missing;
    for (const QString& name : names) {
        // An absent name does not fail the row; it is collected and printed once at the end.
        const QList<QObject*> found = Find(name);
        if (found.isEmpty()) {
            missing << name;
            continue;
        }
        for (QObject* control : found) {
            for (const QString& property : properties) {
                // indexOfProperty and property take a C string, so the name is converted once and
                // the QByteArray outlives both uses.
                const QByteArray key = property.toLatin1();
                // Both checks are needed. indexOfProperty ignores dynamic properties set at run
                // time, so declared demands a real Q_PROPERTY, and isValid rejects one whose read
                // gives an invalid QVariant.
                const bool declared = control->metaObject()->indexOfProperty(key.constData()) >= 0;
                // QVERIFY2 returns from the test function on its first failure, so any later names
                // in the row are not checked.
                QVERIFY2(declared && control->property(key.constData()).isValid(),
                         qPrintable(QStringLiteral("%1 (%2) has no property %3")
                                        .arg(name, QLatin1String(control->metaObject()->className()), property)));
            }
        }
    }
    // Printed through qInfo only, so a row whose names are all missing still passes.
    if (!missing.isEmpty()) {
        qInfo("not built yet: %s", qPrintable(missing.join(QLatin1Char(' '))));
    }
}

void tst_ControlProperties::switchesFlipOnAClick()
{
    // sSlider9 is checked alongside the swc_ names as another checkable button; only the main
    // window is searched, so each name must be on it.
    for (const char* name : {"swc_autosend", "swc_rxtx1", "swc_rx2", "swc_rxshow", "swc_waveshow", "swc_flywaveshow",
                             "swc_keycontrol", "sSlider9"}) {
        auto* button = m_app->MainWindow().findChild<QAbstractButton*>(QLatin1String(name));
        QVERIFY2(button != nullptr && button->isCheckable(), name);
        // The state is read through the checked property, as the control tables read it, not
        // through isChecked.
        const bool before = button->property("checked").toBool();
        // On a checkable button, click toggles the state. The second click restores it, so later
        // slots find every switch as it was.
        button->click();
        QCOMPARE(button->property("checked").toBool(), !before);
        button->click();
        QCOMPARE(button->property("checked").toBool(), before);
    }
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order; the
// moc include is needed because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(tst_ControlProperties)
#include "tst_control_properties.moc"

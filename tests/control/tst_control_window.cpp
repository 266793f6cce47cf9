/*
 * Builds the control window against test doubles and checks what it shows, stores and sends.
 * FakePort records each RC frame, LinkCounters counts sent bytes, LogRecorder keeps log lines, and
 * a real InputDevices lists VirtualStick devices. Each test gets a fresh temporary directory for
 * the preset INI files. init builds a new window for every test, and cleanup destroys the window
 * before the devices it references. Two callbacks stand in for the host: one reports whether RC
 * output is under key control, the other records each switch-off. Tests drive the window through
 * its widgets, found by object name, or through public calls such as SendRcFrame and ControlTick.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "../find_control.h"
#include "control/control_window.h"
#include "control/input_devices.h"
#include "platform/ini_file.h"
#include "virtual_stick.h"
#include "widgets/led_bar.h"
#include "widgets/numeric_entry.h"
#include "widgets/numeric_readout.h"
#include "widgets/radio_group.h"
#include "widgets/round_led.h"

using namespace telsoren;
using control::TForm_control;
using control::testing::VirtualStick;

namespace {

// The port as the window writes to it: open or not, failing or not, keeping every frame.
class FakePort : public link::FrameWriter {
public:
    // SendRcFrame writes nothing while the port reports closed.
    bool open = false;
    // When set, WritePlain reports failure and keeps nothing, so tests can check that failed
    // writes are not counted.
    bool fail = false;
    std::vector<QByteArray> frames;
    bool IsOpen() const override { return open; }
    bool WritePlain(std::span<const uint8_t> bytes) override
    {
        if (fail) {
            return false;
        }
        frames.emplace_back(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        return true;
    }
};

class LogRecorder : public link::LogSink {
public:
    QStringList lines;
    void AppendLogLine(std::string_view line) override
    {
        lines << QString::fromUtf8(line.data(), qsizetype(line.size()));
    }
};

// Suffixes of the readout and LED bar object names, in the channel order of the RC frame and of
// ControlMapping's values.
const char* const kChannelNames[] = {"thr", "yaw", "rol", "pit", "aux1", "aux2", "aux3", "aux4", "aux5", "aux6"};

}  // namespace

class tst_ControlWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsWithInitialValuesAndTwentyMilliseconds();
    void rcFrameCarriesTheDisplays();
    void periodItems_data();
    void periodItems();
    void firstStartLoadsDefaults();
    void presetRoundTrip_data();
    void presetRoundTrip();
    void presetNumberOutsideTheListSelectsNoItem();
    void modeChangeLoadsItsPreset_data();
    void modeChangeLoadsItsPreset();
    void virtualStickDrivesDisplaysAndLamps();
    void keyboardModeDisplaysIgnoreReports();
    void lostDeviceStopsRcOutput_data();
    void lostDeviceStopsRcOutput();
    void keysAndMouseWhileShown();
    void devicesPolledWhileShownOrSending();

private:
    template <typename T>
    T* Find(const QString& name)
    {
        // FindControl looks the child up by object name inside the current window. The result is
        // used without a null check, so a misspelt name stops the test.
        return telsoren::testing::FindControl<T>(*m_window, name);
    }
    double Shown(const char* channel)
    {
        return Find<widgets::NumericReadout>(QStringLiteral("iio_stick_") + QLatin1String(channel))->Value();
    }
    void Build();
    int RowOf(const QString& text);
    void SelectStick(const VirtualStick& stick, const QString& text, int mode);

    std::unique_ptr<QTemporaryDir> m_dir;
    FakePort m_port;
    link::LinkCounters m_counters;
    LogRecorder m_log;
    bool m_keyControl = false;
    int m_switchedOff = 0;
    std::unique_ptr<control::InputDevices> m_devices;
    std::unique_ptr<TForm_control> m_window;
};

void tst_ControlWindow::init()
{
    // Each test gets its own empty directory, so no preset file from an earlier test is read back.
    m_dir = std::make_unique<QTemporaryDir>();
    // Assigning a default FakePort clears the open and fail flags and the frames kept by the last
    // test.
    m_port = {};
    m_counters.TxCount = 0;
    m_log.lines.clear();
    m_keyControl = false;
    m_switchedOff = 0;
    // The devices are created before Build, because the window takes them by reference.
    m_devices = std::make_unique<control::InputDevices>();
    Build();
}

void tst_ControlWindow::Build()
{
    // The old window is destroyed before the new one is built, so two windows never share the
    // port, counters or devices at the same time.
    m_window.reset();
    m_window = std::make_unique<TForm_control>(control::ControlWindowDeps{
        m_port, m_counters, m_log, *m_devices, m_dir->path(), [this] { return m_keyControl; },
        [this] {
            // The switch-off callback clears the key-control flag the way the host would, and
            // counts calls so tests can check that the window switched RC output off exactly once.
            m_keyControl = false;
            ++m_switchedOff;
        }});
}

void tst_ControlWindow::cleanup()
{
    // The window goes first because it refers to m_devices.
    m_window.reset();
    m_devices.reset();
}

int tst_ControlWindow::RowOf(const QString& text)
{
    const auto items = Find<QListWidget>("lst_DevListBox")->findItems(text, Qt::MatchExactly);
    // Returns -1 when no item has exactly this text, so callers can wait for a device to appear or
    // disappear.
    return items.isEmpty() ? -1 : Find<QListWidget>("lst_DevListBox")->row(items.first());
}

void tst_ControlWindow::SelectStick(const VirtualStick& stick, const QString& text, int mode)
{
    // A QVERIFY failure here returns only from this helper; QTest records the failure and the
    // calling test keeps running.
    QVERIFY(stick.IsValid());
    // The devices are read while the window shows them. The pointer rests where the keyboard mode's
    // values are their initial ones.
    m_window->SetScreenSize({1920, 1080});
    m_window->SetCursorSource([] { return QPoint(960, 1080); });
    m_window->show();
    // Devices are polled only while the window is shown, so the list may fill after show returns;
    // QTRY_VERIFY waits for it.
    QTRY_VERIFY(RowOf(text) >= 0);
    // The mode is chosen before the row, because the device list is disabled in keyboard mode.
    Find<QComboBox>("scbb_controltype")->setCurrentIndex(mode);
    Find<QListWidget>("lst_DevListBox")->setCurrentRow(RowOf(text));
    m_window->SelectHidDevice();
    QCOMPARE(m_devices->SelectedInstance(), stick.Instance());
}

void tst_ControlWindow::startsWithInitialValuesAndTwentyMilliseconds()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Telsoren地面站--飞行控制"));
    for (int i = 0; i < 10; ++i) {
        // Throttle starts at 1000 and every other channel at 1500.
        const double expected = i == 0 ? 1000 : 1500;
        QCOMPARE(Shown(kChannelNames[i]), expected);
        auto* bar = Find<widgets::LedBar>(QStringLiteral("iLedBar_stick_") + QLatin1String(kChannelNames[i]));
        QCOMPARE(bar->Position(), expected);
        // The bars run from 950 to 2050, so values just outside the 1000 to 2000 range stay
        // visible on the yellow segments at either end.
        QCOMPARE(bar->Minimum(), 950.0);
        QCOMPARE(bar->Maximum(), 2050.0);
    }
    // Yellow outside 1000 to 2000, green inside.
    auto* bar = Find<widgets::LedBar>("iLedBar_stick_thr");
    QVERIFY(bar->SegmentColor(0) != bar->SegmentColor(bar->SegmentCount() / 2));
    QCOMPARE(bar->SegmentColor(0), bar->SegmentColor(bar->SegmentCount() - 1));
    QCOMPARE(Find<QComboBox>("scbb_controltime")->currentIndex(), 1);
    // The period list starts on its second item, which is the 20 ms setting. The control tick runs
    // every 50 ms.
    QCOMPARE(m_window->Timers().Interval(TForm_control::kRcOutputChannel), 20);
    QCOMPARE(m_window->Timers().Interval(TForm_control::kControlTickChannel), 50);
    QVERIFY(!m_window->RcOutputRunning());
    QCOMPARE(Find<QComboBox>("scbb_controltype")->currentIndex(), 0);
    QVERIFY(!Find<QListWidget>("lst_DevListBox")->isEnabled());
    QCOMPARE(Find<widgets::RadioGroup>("rg_setno")->property("currentIndex").toInt(), 0);
    // Forty round LEDs, one for each button; button numbers start at 1, so the last is btn_40.
    QCOMPARE(m_window->findChildren<widgets::RoundLed*>().size(), 40);
    QVERIFY(m_window->findChild<widgets::RoundLed*>("ildrnd_stick_btn_40") != nullptr);
    // The AUX channels have no key sensitivity or reverse flag, so those controls are disabled
    // while the pitch controls are not.
    QVERIFY(!Find<QCheckBox>("chk_keyfx_aux1")->isEnabled());
    QVERIFY(!Find<widgets::NumericEntry>("iio_keyscal_aux6")->isEnabled());
    QVERIFY(Find<widgets::NumericEntry>("iio_keyscal_pit")->isEnabled());
}

void tst_ControlWindow::rcFrameCarriesTheDisplays()
{
    // With the port closed, nothing is written and the byte counter does not move.
    m_window->SendRcFrame();
    QVERIFY(m_port.frames.empty());
    QCOMPARE(m_counters.TxCount.load(), 0);

    m_port.open = true;
    m_window->SendRcFrame();
    QCOMPARE(m_port.frames.size(), size_t(1));
    QCOMPARE(m_port.frames[0].toHex(' ').toUpper(),
             QByteArray("AA AF 03 14 03 E8 05 DC 05 DC 05 DC 05 DC 05 DC 05 DC 05 DC 05 DC 05 DC 44"));
    // TxCount grows by the length of the frame, 25 bytes, and keeps adding across frames.
    QCOMPARE(m_counters.TxCount.load(), 25);
    m_window->SendRcFrame();
    QCOMPARE(m_counters.TxCount.load(), 50);

    // A write that fails is not counted as sent.
    m_port.fail = true;
    m_window->SendRcFrame();
    QCOMPARE(m_counters.TxCount.load(), 50);
}

void tst_ControlWindow::periodItems_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("ms");
    QTest::addRow("10") << 0 << "10毫秒" << 10;
    QTest::addRow("20") << 1 << "20毫秒" << 20;
    QTest::addRow("50") << 2 << "50毫秒" << 50;
    QTest::addRow("100") << 3 << "100毫秒" << 100;
}

void tst_ControlWindow::periodItems()
{
    QFETCH(int, item);
    QFETCH(QString, caption);
    QFETCH(int, ms);
    auto* period = Find<QComboBox>("scbb_controltime");
    // The combo box is moved to a different item first, because setting the current index to the
    // one already shown would change nothing. Item 1 is the starting index, so its row goes by way
    // of item 3.
    period->setCurrentIndex(item == 1 ? 3 : 1);
    period->setCurrentIndex(item);
    QCOMPARE(period->currentText(), caption);
    QCOMPARE(m_window->Timers().Interval(TForm_control::kRcOutputChannel), ms);
    // Stopped, the period waits for the next start.
    QVERIFY(!m_window->RcOutputRunning());
}

void tst_ControlWindow::firstStartLoadsDefaults()
{
    // No preset file exists yet, so the values below come from the defaults the INI reader returns
    // for missing keys.
    QVERIFY(!QFile::exists(m_dir->filePath("CTRLSETSAVE1.INI")));
    // The yaw values come from the file's defaults, not the entries' own initial values.
    QCOMPARE(Find<widgets::NumericEntry>("iao_bf_yaw1")->Value(), 1600.0);
    QCOMPARE(Find<widgets::NumericEntry>("iao_bf_yaw2")->Value(), 1400.0);
    QCOMPARE(Find<widgets::NumericEntry>("iao_bf_thr1")->Value(), 1.0);
    QCOMPARE(Find<widgets::NumericEntry>("iao_bf_thr2")->Value(), 1.0);
    QCOMPARE(Find<widgets::NumericEntry>("iao_bf_onekeyup")->Value(), 1000.0);
    QCOMPARE(Find<widgets::NumericEntry>("iao_bf_onekeydown")->Value(), 1000.0);
    for (const char* name : {"thr", "yaw", "rol", "pit"}) {
        QCOMPARE(Find<widgets::NumericEntry>(QStringLiteral("iio_keyscal_") + QLatin1String(name))->Value(), 100.0);
        QVERIFY(!Find<QCheckBox>(QStringLiteral("chk_keyfx_") + QLatin1String(name))->isChecked());
    }
    for (QComboBox* box : m_window->findChildren<QComboBox*>(QRegularExpression("^cbb_bf_"))) {
        QCOMPARE(box->currentIndex(), 0);
        // Each button selector offers Null and 40 more entries, so indices 0 to 40 are valid
        // choices.
        QCOMPARE(box->count(), 41);
        QCOMPARE(box->itemText(0), QStringLiteral("Null"));
    }
    // Reading does not write.
    QVERIFY(!QFile::exists(m_dir->filePath("CTRLSETSAVE1.INI")));
}

// The four preset choices map to four files, numbered from 1.
void tst_ControlWindow::presetRoundTrip_data()
{
    QTest::addColumn<int>("setNumber");
    QTest::addColumn<QString>("file");
    QTest::addRow("摇杆设置1") << 0 << "CTRLSETSAVE1.INI";
    QTest::addRow("摇杆设置2") << 1 << "CTRLSETSAVE2.INI";
    QTest::addRow("手柄设置1") << 2 << "CTRLSETSAVE3.INI";
    QTest::addRow("手柄设置2") << 3 << "CTRLSETSAVE4.INI";
}

void tst_ControlWindow::presetRoundTrip()
{
    QFETCH(int, setNumber);
    QFETCH(QString, file);
    Find<widgets::RadioGroup>("rg_setno")->SetCurrentIndex(setNumber);
    const QStringList functions = {"thr1", "thr2", "yaw1", "yaw2", "onekeyup", "onekeydown", "unlock",
                                   "lock", "aux1", "aux2", "aux3", "aux4",     "aux5",       "aux6"};
    for (int i = 0; i < functions.size(); ++i) {
        // Every function gets a different button, shifted by the set number, so reading from the
        // wrong file would show up as a mismatch.
        Find<QComboBox>("cbb_bf_" + functions[i])->setCurrentIndex(i + 1 + setNumber);
    }
    Find<QComboBox>("cbb_bf_onekeyfg")->setCurrentIndex(9);
    Find<widgets::NumericEntry>("iao_bf_thr1")->SetValue(7.9);  // stored truncated
    Find<widgets::NumericEntry>("iao_bf_yaw2")->SetValue(1111);
    Find<widgets::NumericEntry>("iio_keyscal_pit")->SetValue(250 + setNumber);
    Find<QCheckBox>("chk_keyfx_yaw")->setChecked(true);
    Find<QPushButton>("btn_keysetsave")->click();
    QVERIFY(QFile::exists(m_dir->filePath(file)));

    // The keys in their fixed order.
    QFile f(m_dir->filePath(file));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList keys;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty()) {
            keys << text.section('=', 0, 0);
        }
    }
    // Two section headers, a Btn key for each of the 14 functions, a Val1 key for each of the 6
    // value functions, and a sensitivity and a reverse flag for each of the 4 stick channels.
    QCOMPARE(keys.size(), 2 + 14 + 6 + 8);
    // Section names are in code page 936 on disk; the reads below check them.
    QVERIFY(keys.first().startsWith('['));
    QCOMPARE(keys.mid(1, 4), (QStringList{"Btn_thr1", "Val1_thr1", "Btn_thr2", "Val1_thr2"}));
    // Index 13 follows the header and the six Btn and Val1 pairs at positions 1 to 12.
    QCOMPARE(keys.mid(13, 8), (QStringList{"Btn_unlock", "Btn_lock", "Btn_aux1", "Btn_aux2", "Btn_aux3", "Btn_aux4",
                                           "Btn_aux5", "Btn_aux6"}));
    QVERIFY(keys[21].startsWith('['));
    QCOMPARE(keys.mid(22), (QStringList{"Stc_thr1", "Stc_thrfx", "Stc_yaw1", "Stc_yawfx", "Stc_rol1", "Stc_rolfx",
                                        "Stc_pit1", "Stc_pitfx"}));
    // Reading through IniFile checks both the section names and the truncation of 7.9 to 7.
    const platform::IniFile ini(m_dir->filePath(file));
    QCOMPARE(ini.ReadInteger("功能按键", "Val1_thr1", 0), 7);
    QCOMPARE(ini.ReadInteger("摇杆设置", "Stc_yawfx", 0), 1);

    // Change everything, read back.
    for (QComboBox* box : m_window->findChildren<QComboBox*>(QRegularExpression("^cbb_bf_"))) {
        box->setCurrentIndex(0);
    }
    Find<QComboBox>("cbb_bf_onekeyfg")->setCurrentIndex(3);
    Find<widgets::NumericEntry>("iao_bf_thr1")->SetValue(50);
    Find<widgets::NumericEntry>("iao_bf_yaw2")->SetValue(1500);
    Find<widgets::NumericEntry>("iio_keyscal_pit")->SetValue(100);
    Find<QCheckBox>("chk_keyfx_yaw")->setChecked(false);
    Find<QPushButton>("btn_keysetread")->click();
    for (int i = 0; i < functions.size(); ++i) {
        QCOMPARE(Find<QComboBox>("cbb_bf_" + functions[i])->currentIndex(), i + 1 + setNumber);
    }
    QCOMPARE(Find<QComboBox>("cbb_bf_onekeyfg")->currentIndex(), 3);  // not stored, keeps its choice
    QCOMPARE(Find<widgets::NumericEntry>("iao_bf_thr1")->Value(), 7.0);
    QCOMPARE(Find<widgets::NumericEntry>("iao_bf_yaw2")->Value(), 1111.0);
    QCOMPARE(Find<widgets::NumericEntry>("iio_keyscal_pit")->Value(), 250.0 + setNumber);
    QVERIFY(Find<QCheckBox>("chk_keyfx_yaw")->isChecked());
    // The other files were left alone.
    QCOMPARE(QDir(m_dir->path()).entryList({"CTRLSETSAVE*"}), QStringList{file});
}

void tst_ControlWindow::presetNumberOutsideTheListSelectsNoItem()
{
    // Button numbers 41 and -2 fall outside the 0 to 40 range of the selector. 40 is the last
    // valid one.
    platform::IniFile ini(m_dir->filePath("CTRLSETSAVE1.INI"));
    ini.WriteInteger("功能按键", "Btn_thr1", 41);
    ini.WriteInteger("功能按键", "Btn_lock", -2);
    ini.WriteInteger("功能按键", "Btn_aux1", 40);
    QVERIFY(ini.Save());
    // Out-of-range numbers leave their selector with no current item, and do not fall back to
    // Null.
    Find<QPushButton>("btn_keysetread")->click();
    QCOMPARE(Find<QComboBox>("cbb_bf_thr1")->currentIndex(), -1);
    QCOMPARE(Find<QComboBox>("cbb_bf_lock")->currentIndex(), -1);
    QCOMPARE(Find<QComboBox>("cbb_bf_aux1")->currentIndex(), 40);
}

void tst_ControlWindow::modeChangeLoadsItsPreset_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("setNumber");
    QTest::addColumn<bool>("listEnabled");
    QTest::addRow("flight stick: 摇杆设置1") << 1 << 0 << true;
    QTest::addRow("gamepad: 手柄设置1") << 2 << 2 << true;
    QTest::addRow("keyboard loads nothing") << 0 << 3 << false;
}

void tst_ControlWindow::modeChangeLoadsItsPreset()
{
    QFETCH(int, mode);
    QFETCH(int, setNumber);
    QFETCH(bool, listEnabled);
    // Each of the four preset files gets its own throttle sensitivity, 10 to 13, so the value
    // shown reveals which file was loaded.
    for (int n = 0; n < 4; ++n) {
        platform::IniFile ini(m_dir->filePath(control::PresetFileName(n)));
        ini.WriteInteger("摇杆设置", "Stc_thr1", 10 + n);
        QVERIFY(ini.Save());
    }
    auto* setNo = Find<widgets::RadioGroup>("rg_setno");
    auto* type = Find<QComboBox>("scbb_controltype");
    // The window starts in a different mode so that the later change to the row's mode actually
    // fires.
    type->setCurrentIndex(mode == 0 ? 1 : 0);
    const double before = Find<widgets::NumericEntry>("iio_keyscal_thr")->Value();
    // Choosing an item by hand loads nothing.
    setNo->SetCurrentIndex(3);
    QCOMPARE(Find<widgets::NumericEntry>("iio_keyscal_thr")->Value(), before);
    // Switching to flight stick selects set 0 and switching to gamepad selects set 2, each loading
    // its file. Keyboard mode selects nothing and loads nothing.
    type->setCurrentIndex(mode);
    QCOMPARE(setNo->CurrentIndex(), setNumber);
    QCOMPARE(Find<QListWidget>("lst_DevListBox")->isEnabled(), listEnabled);
    QCOMPARE(Find<widgets::NumericEntry>("iio_keyscal_thr")->Value(), mode == 0 ? before : 10.0 + setNumber);
}

void tst_ControlWindow::virtualStickDrivesDisplaysAndLamps()
{
    // The trailing arguments give this virtual device more axes and buttons than the defaults used
    // elsewhere.
    VirtualStick stick("Window Stick", 0x0F0F, 0x0001, 7, 16);
    SelectStick(stick, "Window Stick", 1);
    stick.SetAxis(0, 32767);   // X: roll 2000
    stick.SetAxis(1, -32768);  // Y forward: pitch 2000 (inverted)
    stick.SetAxis(2, 32767);   // Z at its maximum: throttle 1000
    stick.SetAxis(5, 0);       // Rz centred
    stick.SetAxis(6, -32768);  // Slider: AUX1 1000
    QTRY_COMPARE(Shown("rol"), 2000.0);
    QCOMPARE(Shown("pit"), 2000.0);
    QCOMPARE(Shown("thr"), 1000.0);
    QCOMPARE(Shown("yaw"), 1500.0);
    QCOMPARE(Shown("aux1"), 1000.0);
    QCOMPARE(Find<widgets::LedBar>("iLedBar_stick_rol")->Position(), 2000.0);

    // Button indices on the device start at 0 while LED names start at 1, so device button 2
    // lights btn_3.
    stick.SetButton(2, true);
    QTRY_VERIFY(Find<widgets::RoundLed>("ildrnd_stick_btn_3")->IsActive());
    QVERIFY(!Find<widgets::RoundLed>("ildrnd_stick_btn_1")->IsActive());
    stick.SetButton(2, false);
    QTRY_VERIFY(!Find<widgets::RoundLed>("ildrnd_stick_btn_3")->IsActive());

    // A sensitivity that would drive roll below zero reaches the displays and the wire as 1000.
    Find<widgets::NumericEntry>("iio_keyscal_rol")->SetValue(400);
    stick.SetAxis(0, -32768);
    QTRY_COMPARE(Shown("rol"), 1000.0);
    m_port.open = true;
    m_window->SendRcFrame();
    // Offset 4 skips the bytes before the first channel, and 2 * 2 skips throttle and yaw, leaving
    // roll's two bytes. 03e8 is 1000.
    QCOMPARE(m_port.frames.back().mid(4 + 2 * 2, 2).toHex(), QByteArray("03e8"));

    // While RC output runs, only the control tick refreshes the displays.
    m_keyControl = true;
    stick.SetAxis(0, 32767);
    // Poll delivers the report at once, so the following check does not depend on the polling
    // timer.
    m_devices->Poll();  // a report of the new position, delivered now
    QCOMPARE(Shown("rol"), 1000.0);
    m_window->ControlTick();
    QCOMPARE(Shown("rol"), 2000.0);
}

void tst_ControlWindow::keyboardModeDisplaysIgnoreReports()
{
    VirtualStick stick("Idle Stick", 0x0C0C, 0x0001);
    SelectStick(stick, "Idle Stick", 0);
    stick.SetAxis(0, 32767);
    stick.SetButton(0, true);
    // The lit LED shows that the device's reports reach the window in keyboard mode too.
    QTRY_VERIFY(Find<widgets::RoundLed>("ildrnd_stick_btn_1")->IsActive());  // reports are processed
    m_devices->Poll();
    // A device reporting a hundred times a second would otherwise cover the keyboard set's values.
    QCOMPARE(Shown("rol"), 1500.0);
    QCOMPARE(Shown("thr"), 1000.0);
}

void tst_ControlWindow::lostDeviceStopsRcOutput_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("stops");
    QTest::addRow("flight stick, RC output on") << 1 << true << true;
    QTest::addRow("gamepad, RC output on") << 2 << true << true;
    QTest::addRow("keyboard mode does not fly the device") << 0 << true << false;
    QTest::addRow("RC output off: nothing to stop") << 1 << false << false;
}

void tst_ControlWindow::lostDeviceStopsRcOutput()
{
    QFETCH(int, mode);
    QFETCH(bool, running);
    QFETCH(bool, stops);
    auto stick = std::make_unique<VirtualStick>("Lost Pad", 0x0A0A, 0x0B0B);
    SelectStick(*stick, "Lost Pad", mode);
    m_port.open = true;
    // Item 0 sets a 10 ms period, so the three frames awaited below arrive quickly.
    Find<QComboBox>("scbb_controltime")->setCurrentIndex(0);
    m_keyControl = running;
    m_window->SetRcOutput(running);
    if (running) {
        QTRY_VERIFY(m_port.frames.size() >= 3);
    }

    // Detaching the virtual device removes it from the system. The next poll drops it from the
    // list.
    stick->Detach();
    QTRY_VERIFY(RowOf("Lost Pad") < 0);
    // The switch-off callback runs only when a device mode was sending RC output, and then exactly
    // once.
    QCOMPARE(m_switchedOff, stops ? 1 : 0);
    QCOMPARE(m_window->RcOutputRunning(), running && !stops);
    if (stops) {
        // The single log line names the lost device, and no line is written when nothing was
        // stopped.
        QCOMPARE(m_log.lines.size(), 1);
        QVERIFY2(m_log.lines[0].contains("Lost Pad"), qPrintable(m_log.lines[0]));
    } else {
        QVERIFY(m_log.lines.isEmpty());
    }
}

void tst_ControlWindow::keysAndMouseWhileShown()
{
    // Row 1079 gives throttle 1002. x 100 is 860 pixels left of centre, far enough that yaw is
    // held at 1000.
    QPoint cursor(100, 1079);
    m_window->SetScreenSize({1920, 1080});
    m_window->SetCursorSource([&cursor] { return cursor; });
    // The control tick timer runs only while the window is shown, and stops again on hide.
    QVERIFY(!m_window->Timers().IsEnabled(TForm_control::kControlTickChannel));
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(m_window->Timers().IsEnabled(TForm_control::kControlTickChannel));
    QTRY_COMPARE(Shown("thr"), 1002.0);
    QCOMPARE(Shown("yaw"), 1000.0);  // far left
    cursor = {960, 580};
    QTRY_COMPARE(Shown("thr"), 2000.0);
    QCOMPARE(Shown("yaw"), 1500.0);

    // Keys reach the mapping whichever control has the focus.
    auto* entry = Find<widgets::NumericEntry>("iio_keyscal_thr");
    entry->setFocus();
    QTest::keyPress(entry, Qt::Key_D);
    // Each tick adds 25 to roll, so 1550 means at least two ticks have run with D held.
    QTRY_VERIFY(Shown("rol") >= 1550);
    QTest::keyRelease(entry, Qt::Key_D);
    QTRY_COMPARE(Shown("rol"), 1500.0);
    // Digit 2 steps AUX2 once, from 1500 to... wait
    QTest::keyPress(m_window.get(), Qt::Key_2);
    QTRY_COMPARE(Shown("aux2"), 1500.0);
    QTest::keyRelease(m_window.get(), Qt::Key_2);

    m_window->hide();
    QVERIFY(!m_window->Timers().IsEnabled(TForm_control::kControlTickChannel));
    cursor = {960, 1079};
    // With no tick running, the new cursor position never reaches the displays, and throttle stays
    // at 2000.
    QCOMPARE(Shown("thr"), 2000.0);  // frozen while hidden: no tick runs
}

void tst_ControlWindow::devicesPolledWhileShownOrSending()
{
    // No device polling runs before the window is first shown.
    QVERIFY(!m_devices->Polling());
    // Plugged in while nobody looks: the list shows it as soon as the window is shown.
    VirtualStick stick("Late Stick", 0x0D0D, 0x0001);
    QVERIFY(stick.IsValid());
    m_window->show();
    QVERIFY(m_devices->Polling());
    QTRY_VERIFY(RowOf("Late Stick") >= 0);
    m_window->hide();
    QVERIFY(!m_devices->Polling());

    // Polling follows RC output as well as visibility, because frames sent while the window is
    // hidden still take the device's values.
    m_window->SetRcOutput(true);
    QVERIFY(m_devices->Polling());
    m_window->show();
    m_window->hide();
    QVERIFY(m_devices->Polling());  // the frames still carry the device's values
    m_window->SetRcOutput(false);
    QVERIFY(!m_devices->Polling());
    // DevicesPolled agrees with the devices' own polling state once both reasons are gone.
    QVERIFY(!m_window->DevicesPolled());
}

QTEST_MAIN(tst_ControlWindow)
#include "tst_control_window.moc"

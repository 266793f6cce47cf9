/*
 * Tests InputDevices against SDL virtual joysticks: first the pure helpers DeviceListText and
 * HidAxisFromSdl from data rows, then the live device list, selection, reports and poll interval.
 * init builds a fresh InputDevices for each test, turns polling on and records every report into
 * m_latest, so tests wait on its fields or its count with QTRY macros; cleanup destroys the
 * object. Each test attaches its own virtual sticks and finds them by instance id through IndexOf,
 * because the list may also hold other devices.
 */
#include <QSignalSpy>
#include <QtTest>

#include "control/input_devices.h"
#include "virtual_stick.h"

using namespace telsoren::control;
using testing::VirtualStick;

// Registers the report signal's argument types with Qt's meta-type system so they can be held in a
// QVariant.
Q_DECLARE_METATYPE(std::vector<AxisInput>)
Q_DECLARE_METATYPE(std::vector<int>)

class tst_InputDevices : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listText_data();
    void listText();
    void sdlAxisAsHidCapability_data();
    void sdlAxisAsHidCapability();
    void listFollowsPlugging();
    void selectedDeviceReportsAxesAndButtons();
    void otherDevicesAreNotRead();
    void losingTheSelectedDeviceIsAnnounced();
    void pollsFastOnlyWhileADeviceIsOpen();

private:
    // The latest report of the selected device.
    struct Latest {
        std::vector<AxisInput> axes;
        std::vector<int> pressed;
        // Counts every report since init, so a test can wait for fresh reports even when their
        // contents do not change.
        int count = 0;
    };
    // Linear scan of Devices(); returns the position of the entry with that instance id, or -1
    // when none matches.
    int IndexOf(SDL_JoystickID instance) const;

    std::unique_ptr<InputDevices> m_devices;
    Latest m_latest;
};

void tst_InputDevices::init()
{
    m_devices = std::make_unique<InputDevices>();
    QVERIFY(m_devices->Available());
    // Polling starts off, so SetPolling(true) is needed before any device is read.
    QVERIFY(!m_devices->Polling());  // until someone needs the devices
    m_devices->SetPolling(true);
    // The test object outlives each test, so the previous test's report must be cleared before
    // this one connects.
    m_latest = {};
    connect(m_devices.get(), &InputDevices::report, this,
            [this](const std::vector<AxisInput>& axes, const std::vector<int>& pressed) {
                m_latest.axes = axes;
                m_latest.pressed = pressed;
                ++m_latest.count;
            });
}

void tst_InputDevices::cleanup() { m_devices.reset(); }

int tst_InputDevices::IndexOf(SDL_JoystickID instance) const
{
    const auto& list = m_devices->Devices();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].instanceId == instance) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void tst_InputDevices::listText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("text");

    QTest::addRow("named") << "Flight Stick X" << 0x046D << 0xC21D << "Flight Stick X";
    // With an empty name the text falls back to the IDs as four upper-case hex digits each,
    // zero-padded: 0x1 becomes 0001 and 0xAB becomes 00AB.
    QTest::addRow("empty name: IDs in upper-case hex") << "" << 0x046D << 0xC21D << "Device VID=046D PID=C21D";
    QTest::addRow("small IDs keep four digits") << "" << 0x1 << 0xAB << "Device VID=0001 PID=00AB";
    QTest::addRow("largest IDs") << "" << 0xFFFF << 0xFFFF << "Device VID=FFFF PID=FFFF";
}

void tst_InputDevices::listText()
{
    QFETCH(QString, name);
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(QString, text);
    QCOMPARE(DeviceListText(name, static_cast<uint16_t>(vendor), static_cast<uint16_t>(product)), text);
}

void tst_InputDevices::sdlAxisAsHidCapability_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("usage");
    QTest::addColumn<uint>("raw");

    // raw is the SDL value plus 32768: -32768 gives 0, 0 gives 32768, 32767 gives 65535 and 100
    // gives 32868; usage is 0x30 plus the axis for axes 0 to 6 and 0 for axis 7.
    QTest::addRow("axis 0 is X, low end raw 0") << 0 << -32768 << 0x30 << 0u;
    QTest::addRow("axis 1 is Y, centre") << 1 << 0 << 0x31 << 32768u;
    QTest::addRow("axis 2 is Z, high end at the maximum") << 2 << 32767 << 0x32 << 65535u;
    QTest::addRow("axis 5 is Rz") << 5 << 100 << 0x35 << 32868u;
    QTest::addRow("axis 6 is the slider") << 6 << 0 << 0x36 << 32768u;
    QTest::addRow("axis 7 has no usage the mapping knows") << 7 << 0 << 0 << 32768u;
}

void tst_InputDevices::sdlAxisAsHidCapability()
{
    QFETCH(int, axis);
    QFETCH(int, value);
    QFETCH(int, usage);
    QFETCH(uint, raw);
    // Every row's value fits in int16_t, so the narrowing cast keeps it unchanged.
    const AxisInput a = HidAxisFromSdl(axis, static_cast<int16_t>(value));
    QCOMPARE(int(a.usage), usage);
    QCOMPARE(a.raw, raw);
    QCOMPARE(a.logicalMaximum, 65535u);
}

void tst_InputDevices::listFollowsPlugging()
{
    QSignalSpy changed(m_devices.get(), &InputDevices::devicesChanged);
    const size_t before = m_devices->Devices().size();
    auto stick = std::make_unique<VirtualStick>("Test Flight Stick", 0x046D, 0xC215);
    QVERIFY(stick->IsValid());
    // Plugging is only noticed at a poll, so the size is retried until the new entry appears.
    QTRY_COMPARE(m_devices->Devices().size(), before + 1);
    QVERIFY(changed.count() >= 1);
    const int index = IndexOf(stick->Instance());
    QVERIFY(index >= 0);
    const InputDeviceEntry& e = m_devices->Devices()[static_cast<size_t>(index)];
    QCOMPARE(e.productName, QStringLiteral("Test Flight Stick"));
    QCOMPARE(e.vendorId, 0x046D);
    QCOMPARE(e.productId, 0xC215);

    stick.reset();
    QTRY_COMPARE(m_devices->Devices().size(), before);
    // -1 is the id meaning no device (SelectedInstance after a loss), so no entry may carry it.
    QCOMPARE(IndexOf(-1), -1);
}

void tst_InputDevices::selectedDeviceReportsAxesAndButtons()
{
    // Seven axes and twelve buttons, so axis 6 (the slider) exists and button 11 is the last one.
    VirtualStick stick("Report Pad", 0x1234, 0x5678, 7, 12);
    QVERIFY(stick.IsValid());
    QTRY_VERIFY(IndexOf(stick.Instance()) >= 0);
    m_devices->Select(IndexOf(stick.Instance()));
    QCOMPARE(m_devices->SelectedInstance(), stick.Instance());
    QCOMPARE(m_devices->ButtonCount(), 12);

    stick.SetAxis(0, 32767);
    stick.SetAxis(2, -32768);
    stick.SetAxis(6, 0);
    stick.SetButton(0, true);
    stick.SetButton(11, true);
    // SDL axis 0 at 32767 reports raw 65535 and axis 2 at -32768 reports 0; pressed holds 1-based
    // button numbers, so buttons 0 and 11 appear as 1 and 12.
    QTRY_VERIFY(m_latest.axes.size() == 7 && m_latest.axes[0].raw == 65535u);
    QCOMPARE(m_latest.axes[2].raw, 0u);
    QCOMPARE(int(m_latest.axes[2].usage), 0x32);
    QCOMPARE(m_latest.axes[6].raw, 32768u);
    QCOMPARE(int(m_latest.axes[6].usage), 0x36);
    QCOMPARE(m_latest.pressed, (std::vector<int>{1, 12}));

    stick.SetButton(0, false);
    QTRY_COMPARE(m_latest.pressed, std::vector<int>{12});
    // Reports keep coming while nothing moves: the gamepad's throttle rate depends on them.
    const int count = m_latest.count;
    QTRY_VERIFY(m_latest.count >= count + 3);
}

void tst_InputDevices::otherDevicesAreNotRead()
{
    VirtualStick chosen("Chosen", 0x1111, 0x0001);
    VirtualStick other("Other", 0x2222, 0x0002);
    QTRY_VERIFY(IndexOf(chosen.Instance()) >= 0 && IndexOf(other.Instance()) >= 0);
    m_devices->Select(IndexOf(chosen.Instance()));
    chosen.SetAxis(0, 0);
    other.SetAxis(0, 32767);
    other.SetButton(3, true);
    const int count = m_latest.count;
    // Two more reports guarantee a poll after all the moves; chosen axis 0 at 0 reads raw 32768,
    // while the other stick's full deflection and button 3 never appear.
    QTRY_VERIFY(m_latest.count >= count + 2);
    QCOMPARE(m_latest.axes[0].raw, 32768u);
    QVERIFY(m_latest.pressed.empty());
}

void tst_InputDevices::losingTheSelectedDeviceIsAnnounced()
{
    VirtualStick kept("Kept", 0x3333, 0x0003);
    VirtualStick pulled("", 0x046D, 0xC21D);
    QTRY_VERIFY(IndexOf(kept.Instance()) >= 0 && IndexOf(pulled.Instance()) >= 0);
    QSignalSpy lost(m_devices.get(), &InputDevices::selectedDeviceLost);

    // Pulling a device that is not selected announces nothing.
    m_devices->Select(IndexOf(pulled.Instance()));
    // kept is not the selected device, so its removal must raise no selectedDeviceLost.
    kept.Detach();
    QTRY_VERIFY(IndexOf(kept.Instance()) < 0);
    QCOMPARE(lost.count(), 0);

    pulled.Detach();
    QTRY_COMPARE(lost.count(), 1);
    // SDL names a nameless virtual device itself; the list text is whatever the entry said.
    QVERIFY(!lost.at(0).at(0).toString().isEmpty());
    // Losing the selected device clears the selection to -1.
    QCOMPARE(m_devices->SelectedInstance(), -1);
    const int count = m_latest.count;
    // With nothing selected, an explicit Poll emits no report, so the count stays the same.
    m_devices->Poll();
    QCOMPARE(m_latest.count, count);
}

void tst_InputDevices::pollsFastOnlyWhileADeviceIsOpen()
{
    // Nothing open: only plugging can change, so the program wakes a few times a second for it.
    QCOMPARE(m_devices->PollInterval(), InputDevices::kIdlePollIntervalMs);
    auto stick = std::make_unique<VirtualStick>("Fast Pad", 0x4444, 0x0004);
    QTRY_VERIFY(IndexOf(stick->Instance()) >= 0);

    m_devices->Select(IndexOf(stick->Instance()));
    QVERIFY(m_devices->Polling());
    QCOMPARE(m_devices->PollInterval(), InputDevices::kPollIntervalMs);
    // Select(-1) deselects and closes the device, dropping back to the idle interval.
    m_devices->Select(-1);
    QCOMPARE(m_devices->PollInterval(), InputDevices::kIdlePollIntervalMs);

    m_devices->Select(IndexOf(stick->Instance()));
    QCOMPARE(m_devices->PollInterval(), InputDevices::kPollIntervalMs);
    stick.reset();
    // Removing the selected stick clears the selection on a later poll; polling itself stays on,
    // only slower.
    QTRY_COMPARE(m_devices->SelectedInstance(), -1);
    QCOMPARE(m_devices->PollInterval(), InputDevices::kIdlePollIntervalMs);
    QVERIFY(m_devices->Polling());
}

// The .moc include is needed because tst_InputDevices declares Q_OBJECT in this .cpp.
QTEST_MAIN(tst_InputDevices)
#include "tst_input_devices.moc"

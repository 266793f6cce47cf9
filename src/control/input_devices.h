#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "control/control_mapping.h"

struct _SDL_Joystick;

namespace telsoren::control {

// One entry of the device list.
struct InputDeviceEntry {
    int32_t instanceId = -1;  ///< SDL's id, stable while the device stays plugged in
    QString productName;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// The list text: the product name, or "Device VID=%.4x PID=%.4x" with upper-case digits when it is empty.
QString DeviceListText(const QString& productName, uint16_t vendorId, uint16_t productId);

// What an SDL axis is as a HID value capability. SDL's Linux backend lists a device's absolute axes in the
// order of their event codes, and the kernel gives the generic-desktop usages X 0x30 to Slider 0x36 the
// codes in that same order; so axis i is usage 0x30 + i for the first seven, and later axes carry no usage
// the mapping knows. The order is exact for devices that have the leading axes; a device without, say, Z
// shifts its later axes down. SDL scales every axis to -32768 .. 32767, which becomes raw 0 .. 65535 with
// logical maximum 65535. Another backend replaces this one function.
AxisInput HidAxisFromSdl(int axisIndex, int16_t value);

// The joysticks and gamepads SDL sees, polled from the user-interface thread while polling is on (the
// owner turns it on only while someone needs the devices, so an idle program does not wake for them). The
// list follows hot-plugging; the selected device is opened and read into one report per poll (a HID device
// reports at its interval, whether or not anything moved), so a gamepad's throttle rate runs while the
// stick is held. With no device open there is no report to give, only plugging to notice, which a
// person plugging a stick in does not see a quarter of a second late; so polling then slows down.
class InputDevices : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 10;
    static constexpr int kIdlePollIntervalMs = 250;  ///< while no device is open

    // Starts SDL's joystick subsystem and lists the devices once; polling is off. Without SDL the list
    // stays empty.
    explicit InputDevices(QObject* parent = nullptr);
    ~InputDevices() override;

    bool Available() const { return m_available; }
    const std::vector<InputDeviceEntry>& Devices() const { return m_devices; }
    // Opens the device at index in Devices() and closes the one before; -1 selects none.
    void Select(int index);
    int32_t SelectedInstance() const { return m_selectedInstance; }
    // Its buttons, numbered 1 .. count (ButtonBase is SDL's button 0).
    int ButtonCount() const { return m_buttonCount; }

    // Takes SDL's pending events: plugging changes the list, then the selected device gives its report.
    // The timer calls this; tests may too.
    void Poll();
    // Turning polling on polls at once, so plugging seen by the system meanwhile shows without delay.
    void SetPolling(bool on);
    bool Polling() const { return m_poll.isActive(); }
    int PollInterval() const { return m_poll.interval(); }

signals:
    // The list changed; the window enumerates it again.
    void devicesChanged();
    // The selected device went away (emitted before devicesChanged).
    void selectedDeviceLost(const QString& listText);
    // The selected device's state: every axis as a capability with its value, and the pressed buttons.
    void report(const std::vector<telsoren::control::AxisInput>& axes, const std::vector<int>& pressed);

private:
    void Enumerate();
    void CloseSelected();
    void FollowSelection();

    bool m_available = false;
    QTimer m_poll;
    std::vector<InputDeviceEntry> m_devices;
    _SDL_Joystick* m_joystick = nullptr;
    int32_t m_selectedInstance = -1;
    QString m_selectedText;
    int m_buttonCount = 0;
    std::vector<AxisInput> m_axes;
    std::vector<int> m_pressed;
};

}  // namespace telsoren::control

/*
 * Lists SDL's joysticks, opens the one chosen by its list position and turns its state into
 * HID-style axis values and 1-based button numbers on a Qt timer. The constructor starts SDL's
 * joystick subsystem and builds the list. SetPolling starts the timer, and each Poll drains SDL's
 * events, rebuilds the list on plugging and emits one report for the open device. Select and
 * CloseSelected keep m_joystick, m_selectedInstance and m_buttonCount together, and
 * FollowSelection picks the timer interval from whether a device is open. When SDL fails to start,
 * the list stays empty and polling never runs.
 */
#include "control/input_devices.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace telsoren::control {
namespace {

constexpr int kFirstUsage = static_cast<int>(AxisUsage::X);
// The number of usages from X to Slider inclusive; axis indices below it map onto them in order.
constexpr int kKnownAxes = static_cast<int>(AxisUsage::Slider) - kFirstUsage + 1;
// Largest raw value once SDL's signed axis value is shifted up by 32768.
constexpr uint32_t kSdlAxisMaximum = 65535;
// Caps how many axes one report reads, however many the device claims.
constexpr int kMaxCapabilities = 256;

}  // namespace

QString DeviceListText(const QString& productName, uint16_t vendorId, uint16_t productId)
{
    if (!productName.isEmpty()) {
        return productName;
    }
    // Pads each id to four hex digits with upper-case letters, so vendor 0x00ab and product 0x0c01
    // give "Device VID=00AB PID=0C01".
    const auto hex4 = [](uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); };
    return QStringLiteral("Device VID=%1 PID=%2").arg(hex4(vendorId), hex4(productId));
}

AxisInput HidAxisFromSdl(int axisIndex, int16_t value)
{
    AxisInput a;
    // Axis 2 becomes usage kFirstUsage + 2; a negative index, or one at kKnownAxes or beyond, gets
    // usage 0.
    a.usage = axisIndex >= 0 && axisIndex < kKnownAxes ? static_cast<uint16_t>(kFirstUsage + axisIndex) : 0;
    a.logicalMaximum = kSdlAxisMaximum;
    // The value is widened to 32 bits before the shift, so -32768 becomes 0, 0 becomes 32768 and
    // 32767 becomes 65535.
    a.raw = static_cast<uint32_t>(int32_t{value} + 32768);
    return a;
}

InputDevices::InputDevices(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("HidCtl"));
    // The program has no SDL window: joystick events must flow whichever window has the focus, and SDL
    // must leave the program's signals alone.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL_InitSubSystem returns 0 on success; on failure no list is built and the timer is never
    // connected.
    m_available = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!m_available) {
        return;
    }
    Enumerate();
    // Nothing is open yet, so this is the idle rate; the timer is only set up here and runs once
    // SetPolling(true) starts it.
    m_poll.setInterval(kIdlePollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &InputDevices::Poll);
}

void InputDevices::SetPolling(bool on)
{
    // Asking for the state already in force does nothing, so repeated calls never restart the
    // timer or poll twice.
    if (!m_available || on == m_poll.isActive()) {
        return;
    }
    if (!on) {
        m_poll.stop();
        return;
    }
    m_poll.start();
    Poll();
}

InputDevices::~InputDevices()
{
    // The timer stops before the device closes so no tick runs meanwhile; the subsystem is quit
    // only if the constructor started it.
    m_poll.stop();
    CloseSelected();
    if (m_available) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
}

void InputDevices::Enumerate()
{
    // The list is rebuilt from nothing, so positions passed to Select refer to the latest list and
    // can shift after plugging.
    m_devices.clear();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        InputDeviceEntry e;
        e.instanceId = SDL_JoystickGetDeviceInstanceID(i);
        const char* name = SDL_JoystickNameForIndex(i);
        // A null name leaves productName empty, which makes DeviceListText fall back to the ids.
        e.productName = name != nullptr ? QString::fromUtf8(name) : QString();
        e.vendorId = SDL_JoystickGetDeviceVendor(i);
        e.productId = SDL_JoystickGetDeviceProduct(i);
        m_devices.push_back(e);
    }
}

void InputDevices::CloseSelected()
{
    if (m_joystick != nullptr) {
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
    }
    // The selection is reset even when nothing was open, so a failed Select leaves no device
    // selected.
    m_selectedInstance = -1;
    m_buttonCount = 0;
    FollowSelection();
}

void InputDevices::FollowSelection()
{
    // A running timer given a new interval restarts, so a device just opened gives its first reports at
    // once rather than after the idle wait.
    const int interval = m_joystick != nullptr ? kPollIntervalMs : kIdlePollIntervalMs;
    if (m_poll.interval() != interval) {
        m_poll.setInterval(interval);
    }
}

void InputDevices::Select(int index)
{
    CloseSelected();
    // CloseSelected has already run, so -1 or an index past the list ends with no device open.
    if (!m_available || index < 0 || index >= static_cast<int>(m_devices.size())) {
        return;
    }
    const InputDeviceEntry& e = m_devices[static_cast<size_t>(index)];
    // SDL opens by its current device index, which shifts as devices come and go: find it by instance.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == e.instanceId) {
            m_joystick = SDL_JoystickOpen(i);
            break;
        }
    }
    if (m_joystick == nullptr) {
        return;
    }
    m_selectedInstance = e.instanceId;
    m_selectedText = DeviceListText(e.productName, e.vendorId, e.productId);
    m_buttonCount = std::min(SDL_JoystickNumButtons(m_joystick), kMaxButtons);
    FollowSelection();
}

void InputDevices::Poll()
{
    if (!m_available) {
        return;
    }
    bool changed = false;
    bool lost = false;
    SDL_Event event;
    // Drains every pending event; SDL updates the open joystick's state while it does so, and the
    // reads below see that state.
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_JOYDEVICEADDED) {
            changed = true;
        } else if (event.type == SDL_JOYDEVICEREMOVED) {
            changed = true;
            // For a removal, which holds the instance id, so it can be compared with the
            // selection; an addition only marks the list as changed.
            if (event.jdevice.which == m_selectedInstance) {
                lost = true;
            }
        }
    }
    // This is handled before the list is rebuilt, so selectedDeviceLost comes before
    // devicesChanged and carries the text saved at Select.
    if (lost) {
        const QString text = m_selectedText;
        CloseSelected();
        emit selectedDeviceLost(text);
    }
    if (changed) {
        Enumerate();
        emit devicesChanged();
    }
    if (m_joystick == nullptr) {
        return;
    }
    // Axes and buttons are read in full on every poll, and the report goes out even when nothing
    // moved.
    const int axes = std::min(SDL_JoystickNumAxes(m_joystick), kMaxCapabilities);
    m_axes.clear();
    for (int i = 0; i < axes; ++i) {
        m_axes.push_back(HidAxisFromSdl(i, SDL_JoystickGetAxis(m_joystick, i)));
    }
    m_pressed.clear();
    for (int b = 0; b < m_buttonCount; ++b) {
        if (SDL_JoystickGetButton(m_joystick, b) != 0) {
            // Buttons are reported 1-based: SDL's button 0 is number 1.
            m_pressed.push_back(b + 1);
        }
    }
    emit report(m_axes, m_pressed);
}

}  // namespace telsoren::control

#pragma once

#include <array>
#include <cstdint>
#include <span>

// Turns flight sticks, gamepads, keys and the mouse into the ten RC channel values. Plain values in,
// channel values out: the window feeds it and shows what it returns.
namespace telsoren::control {

inline constexpr int kChannelCount = 10;
inline constexpr int kAuxCount = 6;
inline constexpr int kMaxButtons = 256;  ///< ButtonDown / ButtonLatch entries
inline constexpr int kMappableButtons = 40;
inline constexpr int kControlTickMs = 50;

inline constexpr int kChannelMin = 1000;
inline constexpr int kChannelMax = 2000;
inline constexpr int kChannelCentre = 1500;

// Frame order: throttle, yaw, roll, pitch, AUX1 to AUX6.
using ChannelValues = std::array<int, kChannelCount>;
enum class Channel { Throttle, Yaw, Roll, Pitch, Aux1 };

// The values shown before the first tick or report: throttle low, every other channel centred.
ChannelValues InitialChannelValues();

enum class ControlMode { KeyboardMouse = 0, FlightStick = 1, Gamepad = 2 };

// HID usages of the generic desktop page that the axis mapping knows.
enum class AxisUsage : uint16_t { X = 0x30, Y = 0x31, Z = 0x32, Rx = 0x33, Ry = 0x34, Rz = 0x35, Slider = 0x36 };

// One input value capability with its latest raw value (taken as unsigned, as the report carries it).
struct AxisInput {
    uint16_t usage = 0;
    uint32_t logicalMaximum = 0;  ///< 0: the capability is skipped
    uint32_t raw = 0;
};

// Sensitivity in per cent and the reverse box of one channel.
struct ChannelTuning {
    int sensitivity = 100;
    bool reversed = false;
};

struct Tuning {
    ChannelTuning throttle;
    ChannelTuning yaw;
    ChannelTuning roll;
    ChannelTuning pitch;
};

// The button function table, in the order the tick runs it.
enum class ButtonFunction {
    ThrottleUp,    ///< "油门+"
    ThrottleDown,  ///< "油门--"
    YawUp,         ///< "YAW+"
    YawDown,       ///< "YAW--"
    OneKeyUp,      ///< "一键起飞"
    OneKeyDown,    ///< "一键停止"
    Unlock,        ///< "一键解锁"
    Lock,          ///< "一键锁定"
    Flip,          ///< "一键翻滚"
    Aux1,          ///< "AUX1" .. "AUX6"
    Aux2,
    Aux3,
    Aux4,
    Aux5,
    Aux6,
};
inline constexpr int kButtonFunctionCount = 15;

struct ButtonAssignment {
    int button = 0;  ///< 1 to 40; anything else is "Null"
    int value = 0;   ///< the value entry, already truncated; unused by functions without one
};
using ButtonTable = std::array<ButtonAssignment, kButtonFunctionCount>;

// Windows virtual-key codes the keyboard mode reads.
inline constexpr int kKeyA = 0x41;
inline constexpr int kKeyD = 0x44;
inline constexpr int kKeyS = 0x53;
inline constexpr int kKeyW = 0x57;
inline constexpr int kKeyDigit1 = 0x31;  ///< to 0x36 for digit 6, the main keyboard's row

// ⌊a × S ÷ 100⌋ + 1500 with a real division rounded towards minus infinity.
int ScaleAroundCentre(int value, int sensitivity);

class ControlMapping {
public:
    ControlMapping();

    void SetMode(ControlMode mode) { m_mode = mode; }
    ControlMode Mode() const { return m_mode; }
    void SetTuning(const Tuning& tuning) { m_tuning = tuning; }
    void SetButtonTable(const ButtonTable& table) { m_buttons = table; }
    // The screen the mouse moves over, in pixels.
    void SetScreen(int width, int height);

    // One input report of the selected device: its value capabilities with their raw values, and the
    // pressed buttons numbered from 1 (button n is usage ButtonBase + n - 1). buttonsRead false is a
    // report whose buttons could not be read: every button counts as released.
    void ProcessReport(std::span<const AxisInput> axes, std::span<const int> pressedButtons, bool buttonsRead = true);

    // Key down and key up of the window (virtual-key codes).
    void KeyDown(int virtualKey) { m_heldKey = virtualKey; }
    void KeyUp() { m_heldKey = 0; }

    // The 50 ms tick: runs the button functions (stick modes) or reads keys and mouse (keyboard mode),
    // and returns the values to show. cursorX/Y are the mouse pointer's screen position.
    ChannelValues ControlTick(int cursorX, int cursorY);
    // What the displays show of the stick set, after the throttle clamp (ticks' steps 2 and 3). Every
    // channel is held within 1000 to 2000: yaw, roll and pitch at sensitivities above 100 would leave it,
    // and the AUX channels of a device that lacks their axes would be 0.
    ChannelValues ShowStickSet();

    bool ButtonDown(int n) const { return InButtons(n) && m_buttonDown[n - 1]; }
    bool ButtonLatch(int n) const { return InButtons(n) && m_buttonLatch[n - 1]; }

    // The stick set, for the tests and the window's readers.
    int ThrottleBase() const { return m_throttleBase; }
    int ThrottleTrim() const { return m_throttleTrim; }
    int StickYaw() const { return m_stickYaw; }
    int StickRoll() const { return m_stickRoll; }
    int StickPitch() const { return m_stickPitch; }
    int StickAux(int k) const { return m_stickAux[k - 1]; }

private:
    static bool InButtons(int n) { return n >= 1 && n <= kMaxButtons; }
    void MapAxes(std::span<const AxisInput> axes);
    void RunButtonFunctions();
    ChannelValues KeyboardTick(int cursorX, int cursorY);

    ControlMode m_mode = ControlMode::KeyboardMouse;
    Tuning m_tuning;
    ButtonTable m_buttons{};

    int m_throttleBase = 0;
    int m_throttleTrim = 0;
    int m_stickYaw = 0;
    int m_stickRoll = 0;
    int m_stickPitch = 0;
    std::array<int, kAuxCount> m_stickAux{};

    int m_keyThrottle = 0;
    int m_keyYaw = 0;
    int m_keyRoll = 0;
    int m_keyPitch = 0;
    std::array<int, kAuxCount> m_keyAux{};
    int m_heldKey = 0;
    bool m_auxKeyLatch = false;
    int m_screenHeight = 0;
    int m_screenHalfWidth = 0;

    std::array<bool, kMaxButtons> m_buttonDown{};
    std::array<bool, kMaxButtons> m_buttonLatch{};
};

}  // namespace telsoren::control

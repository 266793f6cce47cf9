#include "control/control_mapping.h"

#include <algorithm>

namespace telsoren::control {
namespace {

constexpr int kAuxIdle = 1000;
constexpr int kReverseSum = 3000;  ///< a reversed channel is 3000 minus its value
constexpr int kNormalisedSpan = 1000;
constexpr int kGamepadRateDivisor = 100;
constexpr int kKeyStepPerHundred = 25;
constexpr int kMouseYawDeadZone = 30;

// Real division rounded towards minus infinity, exact for every int64 numerator.
int64_t FloorDiv(int64_t numerator, int64_t denominator)
{
    int64_t q = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) {
        --q;
    }
    return q;
}

int Clamp(int value) { return std::clamp(value, kChannelMin, kChannelMax); }

int Reverse(int value, bool reversed) { return reversed ? kReverseSum - value : value; }

// ⌊(a − 1000) × S ÷ 100⌋ + 1000: the throttle scales from its low end, not the centre.
int ScaleFromLow(int value, int sensitivity)
{
    return static_cast<int>(FloorDiv(int64_t{value - kChannelMin} * sensitivity, 100)) + kChannelMin;
}

// The stick set's AUX step: idle goes to the middle, high goes back to idle, the middle goes high.
int StepStickAux(int value)
{
    if (value < 1100) {
        return kChannelCentre;
    }
    if (value >= 1600) {
        return kChannelMin;
    }
    return kChannelMax;
}

int StepKeyAux(int value)
{
    switch (value) {
        case kChannelMin:
            return kChannelCentre;
        case kChannelCentre:
            return kChannelMax;
        default:
            return kChannelMin;
    }
}

}  // namespace

ChannelValues InitialChannelValues()
{
    ChannelValues values;
    values.fill(kChannelCentre);
    values[static_cast<int>(Channel::Throttle)] = kChannelMin;
    return values;
}

int ScaleAroundCentre(int value, int sensitivity)
{
    return static_cast<int>(FloorDiv(int64_t{value - kChannelCentre} * sensitivity, 100)) + kChannelCentre;
}

ControlMapping::ControlMapping()
{
    m_stickAux.fill(kAuxIdle);
    m_keyAux.fill(kAuxIdle);
}

void ControlMapping::SetScreen(int width, int height)
{
    m_screenHeight = height;
    m_screenHalfWidth = width / 2;
}

void ControlMapping::ProcessReport(std::span<const AxisInput> axes, std::span<const int> pressedButtons,
                                   bool buttonsRead)
{
    m_buttonDown.fill(false);
    if (buttonsRead) {
        for (int n : pressedButtons) {
            if (InButtons(n)) {
                m_buttonDown[n - 1] = true;
                m_buttonLatch[n - 1] = true;
            }
        }
    }
    MapAxes(axes);
}

void ControlMapping::MapAxes(std::span<const AxisInput> axes)
{
    // X, Y, Z, Rx, Ry, Rz, Slider, normalised to 1000 .. 2000; an axis the device lacks stays 0.
    std::array<int, 7> axis{};
    for (const AxisInput& a : axes) {
        const int index = a.usage - static_cast<int>(AxisUsage::X);
        if (a.logicalMaximum == 0 || index < 0 || index >= static_cast<int>(axis.size())) {
            continue;
        }
        const int64_t max = a.logicalMaximum;
        const int64_t raw = a.raw;
        // Z comes inverted: a throttle lever reads its maximum at the bottom.
        const int64_t position = a.usage == static_cast<uint16_t>(AxisUsage::Z) ? max - raw : raw;
        axis[index] = static_cast<int>(FloorDiv(position * kNormalisedSpan, max)) + kChannelMin;
    }
    const auto at = [&axis](AxisUsage u) { return axis[static_cast<int>(u) - static_cast<int>(AxisUsage::X)]; };
    const Tuning& t = m_tuning;

    switch (m_mode) {
        case ControlMode::FlightStick:
            m_throttleBase = Reverse(ScaleFromLow(at(AxisUsage::Z), t.throttle.sensitivity), t.throttle.reversed);
            m_stickYaw = Reverse(ScaleAroundCentre(at(AxisUsage::Rz), t.yaw.sensitivity), t.yaw.reversed);
            m_stickRoll = Reverse(ScaleAroundCentre(at(AxisUsage::X), t.roll.sensitivity), t.roll.reversed);
            // Y grows towards the pilot, so pitch is inverted unless the box reverses it.
            m_stickPitch = Reverse(ScaleAroundCentre(at(AxisUsage::Y), t.pitch.sensitivity), !t.pitch.reversed);
            m_stickAux[0] = at(AxisUsage::Slider);
            m_stickAux[1] = at(AxisUsage::Ry);
            m_stickAux[2] = at(AxisUsage::Rx);
            break;
        case ControlMode::Gamepad: {
            // A self-centring stick cannot hold a throttle, so it moves the throttle at a rate: up to ±5
            // per report at sensitivity 100, nothing within 99 of the centre.
            const int v = Reverse(ScaleFromLow(at(AxisUsage::Y), t.throttle.sensitivity), !t.throttle.reversed);
            m_throttleBase += (v - kChannelCentre) / kGamepadRateDivisor;
            m_stickYaw = Reverse(ScaleAroundCentre(at(AxisUsage::X), t.yaw.sensitivity), t.yaw.reversed);
            m_stickRoll = Reverse(ScaleAroundCentre(at(AxisUsage::Z), t.roll.sensitivity), !t.roll.reversed);
            m_stickPitch = Reverse(ScaleAroundCentre(at(AxisUsage::Rz), t.pitch.sensitivity), !t.pitch.reversed);
            break;
        }
        case ControlMode::KeyboardMouse:
            break;
    }
}

void ControlMapping::RunButtonFunctions()
{
    for (int f = 0; f < kButtonFunctionCount; ++f) {
        const ButtonAssignment& b = m_buttons[f];
        if (b.button < 1 || b.button > kMappableButtons) {
            continue;
        }
        const int i = b.button - 1;
        const auto function = static_cast<ButtonFunction>(f);
        if (function >= ButtonFunction::Aux1) {
            // AUX steps once per press, on release.
            if (!m_buttonDown[i] && m_buttonLatch[i]) {
                m_buttonLatch[i] = false;
                int& aux = m_stickAux[f - static_cast<int>(ButtonFunction::Aux1)];
                aux = StepStickAux(aux);
            }
            continue;
        }
        // A held button fires on every tick; a press shorter than a tick still fires once.
        if (!m_buttonDown[i] && !m_buttonLatch[i]) {
            continue;
        }
        m_buttonLatch[i] = false;
        switch (function) {
            case ButtonFunction::ThrottleUp:
                m_throttleTrim += b.value;
                break;
            case ButtonFunction::ThrottleDown:
                m_throttleTrim -= b.value;
                break;
            case ButtonFunction::YawUp:
            case ButtonFunction::YawDown:
                m_stickYaw = b.value;
                break;
            case ButtonFunction::OneKeyUp:
            case ButtonFunction::OneKeyDown:
                m_throttleTrim = 0;
                m_throttleBase = b.value;
                break;
            default:
                // Unlock, lock and flip consume their press and change no channel.
                break;
        }
    }
    // The base is clamped first: the gamepad's rate and sensitivities above 100 push it past 2000, and
    // the trim rule below would otherwise keep the difference as a negative trim, holding the throttle
    // under the top (1975 with the gamepad stick full up, 1000 with a stick at sensitivity 200).
    m_throttleBase = Clamp(m_throttleBase);
    const int shown = m_throttleBase + m_throttleTrim;
    if (shown < 0) {
        m_throttleTrim = -m_throttleBase;
    } else if (shown > kChannelMax) {
        m_throttleTrim = kChannelMax - m_throttleBase;
    }
}

ChannelValues ControlMapping::ShowStickSet()
{
    m_throttleBase = Clamp(m_throttleBase);
    const int shown = m_throttleBase + m_throttleTrim;
    if (shown > kChannelMax) {
        m_throttleTrim = kChannelMax - m_throttleBase;
    } else if (shown < kChannelMin) {
        m_throttleTrim = kChannelMin - m_throttleBase;
    }
    ChannelValues v{};
    v[0] = m_throttleBase + m_throttleTrim;
    v[1] = Clamp(m_stickYaw);
    v[2] = Clamp(m_stickRoll);
    v[3] = Clamp(m_stickPitch);
    for (int k = 0; k < kAuxCount; ++k) {
        // AUX1 to AUX3 of a stick without a slider, Ry or Rx would be 0.
        v[static_cast<int>(Channel::Aux1) + k] = Clamp(m_stickAux[k]);
    }
    return v;
}

ChannelValues ControlMapping::ControlTick(int cursorX, int cursorY)
{
    if (m_mode == ControlMode::KeyboardMouse) {
        return KeyboardTick(cursorX, cursorY);
    }
    RunButtonFunctions();
    return ShowStickSet();
}

ChannelValues ControlMapping::KeyboardTick(int cursorX, int cursorY)
{
    const Tuning& t = m_tuning;
    // Only the lowest 500 pixel rows span the throttle at sensitivity 100.
    int throttle = cursorY < m_screenHeight ? (m_screenHeight - cursorY) * 2 + kChannelMin : kChannelMin;
    throttle = ScaleFromLow(throttle, t.throttle.sensitivity);
    m_keyThrottle = Clamp(Reverse(throttle, t.throttle.reversed));

    const int d = m_screenHalfWidth - cursorX;
    const int yaw = (d > kMouseYawDeadZone || d < -kMouseYawDeadZone) ? kChannelCentre - 2 * d : kChannelCentre;
    m_keyYaw = Clamp(Reverse(ScaleAroundCentre(yaw, t.yaw.sensitivity), t.yaw.reversed));

    const int stepRoll = t.roll.sensitivity * kKeyStepPerHundred / 100;
    const int stepPitch = t.pitch.sensitivity * kKeyStepPerHundred / 100;
    const bool digit = m_heldKey >= kKeyDigit1 && m_heldKey < kKeyDigit1 + kAuxCount;
    if (digit) {
        // One step per press, however long the key is held.
        if (!m_auxKeyLatch) {
            m_auxKeyLatch = true;
            int& aux = m_keyAux[m_heldKey - kKeyDigit1];
            aux = StepKeyAux(aux);
        }
    } else {
        m_auxKeyLatch = false;
        switch (m_heldKey) {
            case kKeyA:
                m_keyRoll = Clamp(m_keyRoll + (t.roll.reversed ? stepRoll : -stepRoll));
                break;
            case kKeyD:
                m_keyRoll = Clamp(m_keyRoll + (t.roll.reversed ? -stepRoll : stepRoll));
                break;
            case kKeyS:
                m_keyPitch = Clamp(m_keyPitch + (t.pitch.reversed ? stepPitch : -stepPitch));
                break;
            case kKeyW:
                m_keyPitch = Clamp(m_keyPitch + (t.pitch.reversed ? -stepPitch : stepPitch));
                break;
            default:
                m_keyRoll = kChannelCentre;
                m_keyPitch = kChannelCentre;
                break;
        }
    }
    ChannelValues v{};
    v[0] = m_keyThrottle;
    v[1] = m_keyYaw;
    v[2] = m_keyRoll;
    v[3] = m_keyPitch;
    for (int k = 0; k < kAuxCount; ++k) {
        v[static_cast<int>(Channel::Aux1) + k] = m_keyAux[k];
    }
    return v;
}

}  // namespace telsoren::control

/*
 * Converts a ControlPreset to and from the two ini sections, one for the button functions and one
 * for the four stick channels. The kStored and kChannels tables drive both ReadControlPreset and
 * WriteControlPreset, so both use the same keys in the same order. The flip function has no
 * kStored row, so it is neither read nor written.
 */
#include "control/control_preset.h"

#include "platform/ini_file.h"

namespace telsoren::control {
namespace {

// Names fixed by the system: the sections, keys and file names of the presets.
const QString kButtonSection = QStringLiteral("功能按键");
const QString kStickSection = QStringLiteral("摇杆设置");

struct StoredFunction {
    ButtonFunction function;
    const char* name;  ///< key suffix: Btn_<name>, Val1_<name>
    int valueDefault;  ///< 0: no value entry
};

// In the order the keys are written.
constexpr StoredFunction kStored[] = {
    {ButtonFunction::ThrottleUp, "thr1", 1},
    {ButtonFunction::ThrottleDown, "thr2", 1},
    {ButtonFunction::YawUp, "yaw1", 1600},
    {ButtonFunction::YawDown, "yaw2", 1400},
    {ButtonFunction::OneKeyUp, "onekeyup", 1000},
    {ButtonFunction::OneKeyDown, "onekeydown", 1000},
    {ButtonFunction::Unlock, "unlock", 0},
    {ButtonFunction::Lock, "lock", 0},
    {ButtonFunction::Aux1, "aux1", 0},
    {ButtonFunction::Aux2, "aux2", 0},
    {ButtonFunction::Aux3, "aux3", 0},
    {ButtonFunction::Aux4, "aux4", 0},
    {ButtonFunction::Aux5, "aux5", 0},
    {ButtonFunction::Aux6, "aux6", 0},
};

struct StoredChannel {
    // A pointer to a Tuning member, so one loop serves all four channels.
    ChannelTuning Tuning::*channel;
    const char* name;
};

constexpr StoredChannel kChannels[] = {
    {&Tuning::throttle, "thr"},
    {&Tuning::yaw, "yaw"},
    {&Tuning::roll, "rol"},
    {&Tuning::pitch, "pit"},
};

constexpr int kSensitivityDefault = 100;
// Combo item indices run from 0 ("Null") to 40, one item per mappable button.
constexpr int kMaxButtonItem = kMappableButtons;

QString Key(const char* prefix, const char* name, const char* suffix = "")
{
    // For example, Key("Stc_", "thr", "1") gives "Stc_thr1" and Key("Btn_", "yaw1") gives
    // "Btn_yaw1".
    return QString::fromLatin1(prefix) + QString::fromLatin1(name) + QString::fromLatin1(suffix);
}

}  // namespace

// Set 0 gives "CTRLSETSAVE1.INI" and set 3 gives "CTRLSETSAVE4.INI".
QString PresetFileName(int setNumber) { return QStringLiteral("CTRLSETSAVE%1.INI").arg(setNumber + 1); }

// Relies on the enum order: ThrottleUp to OneKeyDown are the six functions whose kStored rows have
// a non-zero valueDefault.
bool HasValueEntry(ButtonFunction function) { return function <= ButtonFunction::OneKeyDown; }

ControlPreset ReadControlPreset(const platform::IniFile& ini)
{
    ControlPreset p;
    for (const StoredFunction& s : kStored) {
        const int f = static_cast<int>(s.function);
        // A missing key reads as 0, which is the "Null" item.
        const int item = ini.ReadInteger(kButtonSection, Key("Btn_", s.name), 0);
        // A number outside the list selects no item, which works as "Null".
        p.buttons[f] = item >= 0 && item <= kMaxButtonItem ? item : -1;
        // The functions without a value entry keep 0 from the value-initialised array.
        if (s.valueDefault != 0) {
            p.values[f] = ini.ReadInteger(kButtonSection, Key("Val1_", s.name), s.valueDefault);
        }
    }
    for (const StoredChannel& c : kChannels) {
        ChannelTuning& t = p.tuning.*c.channel;
        t.sensitivity = ini.ReadInteger(kStickSection, Key("Stc_", c.name, "1"), kSensitivityDefault);
        // The reverse key takes the suffix "fx", for example "Stc_pitfx".
        t.reversed = ini.ReadBool(kStickSection, Key("Stc_", c.name, "fx"), false);
    }
    return p;
}

void WriteControlPreset(platform::IniFile& ini, const ControlPreset& p)
{
    for (const StoredFunction& s : kStored) {
        const int f = static_cast<int>(s.function);
        ini.WriteInteger(kButtonSection, Key("Btn_", s.name), p.buttons[f]);
        if (s.valueDefault != 0) {
            ini.WriteInteger(kButtonSection, Key("Val1_", s.name), p.values[f]);
        }
    }
    for (const StoredChannel& c : kChannels) {
        const ChannelTuning& t = p.tuning.*c.channel;
        ini.WriteInteger(kStickSection, Key("Stc_", c.name, "1"), t.sensitivity);
        ini.WriteBool(kStickSection, Key("Stc_", c.name, "fx"), t.reversed);
    }
}

}  // namespace telsoren::control

/*
 * Maps the main window's settings between MAINSET.INI sections and a MainSettings value, and
 * converts voltage bounds between volts and whole tenths. LoadMainSettings reads each key with a
 * default and clamps the voltage bounds into range; SaveMainSettings writes every key back without
 * saving the file. VoltageToTenths is built so that a value produced by TenthsToVoltage converts
 * back to the same count of tenths, which keeps saved bounds from drifting across restarts.
 */
#include "app/main_settings.h"

#include <algorithm>
#include <cmath>

#include "platform/ini_file.h"

namespace telsoren::app {
namespace {

// Section names shared by load and save; a key written under one must be read under the same one.
const QString kWindow = QStringLiteral("窗口位置");
const QString kPort = QStringLiteral("串口设置");
const QString kFunctions = QStringLiteral("功能设置");
const QString kSkin = QStringLiteral("皮肤设置");
const QString kOnTop = QStringLiteral("MainOnTop");
const QString kOther = QStringLiteral("其他设置");

}  // namespace

MainSettings LoadMainSettings(const platform::IniFile& ini, const QString& skinInUse)
{
    MainSettings s;
    s.top = ini.ReadInteger(kWindow, QStringLiteral("TOP"), 0);
    s.left = ini.ReadInteger(kWindow, QStringLiteral("LEFT"), 0);
    // Both keys must be present; a file with only TOP still counts as no saved place, and the
    // window then uses its first-start corner.
    s.placeSaved = ini.HasKey(kWindow, QStringLiteral("TOP")) && ini.HasKey(kWindow, QStringLiteral("LEFT"));
    s.portIndex = ini.ReadInteger(kPort, QStringLiteral("端口号"), 0);
    s.portName = ini.ReadString(kPort, QStringLiteral("端口名"), QString());
    // Eight is a position in the full baud list, not a rate.
    s.baudIndex = ini.ReadInteger(kPort, QStringLiteral("波特率"), 8);
    s.rxtx1 = ini.ReadBool(kFunctions, QStringLiteral("基本收发"), false);
    s.rx2 = ini.ReadBool(kFunctions, QStringLiteral("高级收码"), false);
    s.rxShow = ini.ReadBool(kFunctions, QStringLiteral("收码显示"), false);
    s.waveShow = ini.ReadBool(kFunctions, QStringLiteral("波形显示"), false);
    s.skinEnabled = ini.ReadBool(kSkin, QStringLiteral("Enable"), false);
    // Without a saved name the skin currently in use is kept.
    s.skinName = ini.ReadString(kSkin, QStringLiteral("Name"), skinInUse);
    // Missing key means the main window stays on top.
    s.mainOnTop = ini.ReadBool(kOnTop, QStringLiteral("Enable"), true);
    // A file value outside 0..9990 is held at the nearer end, e.g. 12000 is read as 9990 and -5 as
    // 0.
    s.voltageMinTenths =
        std::clamp(ini.ReadInteger(kOther, QStringLiteral("电压显示min"), 0), kVoltageTenthsMin, kVoltageTenthsMax);
    s.voltageMaxTenths =
        std::clamp(ini.ReadInteger(kOther, QStringLiteral("电压显示max"), 1), kVoltageTenthsMin, kVoltageTenthsMax);
    return s;
}

// Writes all keys even when unchanged, so the file always carries a complete set after a save.
void SaveMainSettings(platform::IniFile& ini, const MainSettings& s)
{
    ini.WriteInteger(kWindow, QStringLiteral("TOP"), s.top);
    ini.WriteInteger(kWindow, QStringLiteral("LEFT"), s.left);
    ini.WriteInteger(kPort, QStringLiteral("端口号"), s.portIndex);
    ini.WriteString(kPort, QStringLiteral("端口名"), s.portName);
    ini.WriteInteger(kPort, QStringLiteral("波特率"), s.baudIndex);
    ini.WriteBool(kFunctions, QStringLiteral("基本收发"), s.rxtx1);
    ini.WriteBool(kFunctions, QStringLiteral("高级收码"), s.rx2);
    ini.WriteBool(kFunctions, QStringLiteral("收码显示"), s.rxShow);
    ini.WriteBool(kFunctions, QStringLiteral("波形显示"), s.waveShow);
    ini.WriteBool(kSkin, QStringLiteral("Enable"), s.skinEnabled);
    ini.WriteString(kSkin, QStringLiteral("Name"), s.skinName);
    ini.WriteBool(kOnTop, QStringLiteral("Enable"), s.mainOnTop);
    ini.WriteInteger(kOther, QStringLiteral("电压显示min"), s.voltageMinTenths);
    ini.WriteInteger(kOther, QStringLiteral("电压显示max"), s.voltageMaxTenths);
}

// Example: 4.25f gives 42.5 tenths, which rounds to 43; 4.3f is above 4.25, so the result steps
// down to 42.
int VoltageToTenths(float volts)
{
    // Far beyond any bound a field takes, yet ten times it still fits an int.
    constexpr int kSafeTenths = 100 * kVoltageTenthsMax;
    // NaN has no meaningful magnitude; it is taken as zero tenths.
    if (std::isnan(volts)) {
        return 0;
    }
    const float magnitude = std::fabs(volts);
    // Rounding finds the nearest tenth; a single-precision 4.2 is 4.19999980 and must still give 42,
    // while 12.67 gives 126. Comparing in single precision, as the value is held, decides both.
    int tenths = static_cast<int>(std::lround(std::min(static_cast<double>(magnitude) * 10.0, double{kSafeTenths})));
    // Rounding can land one tenth above the value; one step down then gives the largest count not
    // above it.
    if (TenthsToVoltage(tenths) > magnitude) {
        --tenths;
    }
    // The magnitude was converted, so the sign is put back afterwards: -4.25f gives -42,
    // truncation toward zero.
    return std::signbit(volts) ? -tenths : tenths;
}

// The division is done in double and only then narrowed, so 42 gives the same float as the literal
// 4.2f.
float TenthsToVoltage(int tenths) { return static_cast<float>(tenths / 10.0); }

}  // namespace telsoren::app

#pragma once

#include <QString>

namespace telsoren::platform {
class IniFile;
}

namespace telsoren::app {

// MAINSET.INI as values. Positions are list positions in the boxes (-1 for none).
struct MainSettings {
    int top = 0;
    int left = 0;
    bool placeSaved = false;  ///< both TOP and LEFT were in the file; a first start has neither
    int portIndex = 0;
    QString portName;   ///< the port's name, restored before portIndex when that port still exists
    int baudIndex = 8;  ///< "115200" in the full list
    bool rxtx1 = false;
    bool rx2 = false;
    bool rxShow = false;
    bool waveShow = false;
    bool skinEnabled = false;
    QString skinName = QStringLiteral("FM");
    bool mainOnTop = true;
    int voltageMinTenths = 0;
    int voltageMaxTenths = 1;
};

inline constexpr char kMainSettingsFile[] = "MAINSET.INI";

// The voltage bounds the attitude window's fields can show, 0 to 999.0 V, in tenths.
inline constexpr int kVoltageTenthsMin = 0;
inline constexpr int kVoltageTenthsMax = 9990;

// Missing keys give the defaults above; skinName's default is the skin in use. The voltage bounds are
// brought into the fields' range; the window position is placed by the window, which knows the screens.
MainSettings LoadMainSettings(const platform::IniFile& ini, const QString& skinInUse);
// Writes every key; keys of other sections are left alone. The caller saves the file.
void SaveMainSettings(platform::IniFile& ini, const MainSettings& settings);

// The gauge bounds are kept in tenths of a volt, truncated toward zero: the largest count of tenths whose
// TenthsToVoltage does not pass the value, so every value TenthsToVoltage gives comes back unchanged.
// Values beyond the int-safe span (and NaN, as 0) are held at its ends.
int VoltageToTenths(float volts);
float TenthsToVoltage(int tenths);

}  // namespace telsoren::app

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

// Missing keys give the defaults above; skinName's default is the skin in use.
MainSettings LoadMainSettings(const platform::IniFile& ini, const QString& skinInUse);
// Writes every key; keys of other sections are left alone. The caller saves the file.
void SaveMainSettings(platform::IniFile& ini, const MainSettings& settings);

// The gauge bounds are kept in tenths of a volt, truncated toward zero.
int VoltageToTenths(float volts);
float TenthsToVoltage(int tenths);

}  // namespace telsoren::app

#pragma once

#include <QString>

#include "link/user_frames.h"

namespace telsoren::platform {
class IniFile;
}

namespace telsoren::views {

// What RX2SET.INI keeps: the user frame layouts, the slot map and the sum-check switch.
struct Rx2Settings {
    link::UserFrameConfig frames;
    link::UserDataSource sources;
    bool sumCheck = true;  ///< "数据校验"
};

QString Rx2SettingsFileName();
// Every key with its default when missing. Function words come back as stored (possibly empty).
Rx2Settings ReadRx2Settings(const platform::IniFile& ini);
// Every key, sections in the file's order: ten frame sections, twenty slot sections, then "数据设置".
void WriteRx2Settings(const Rx2Settings& settings, platform::IniFile& ini);

}  // namespace telsoren::views

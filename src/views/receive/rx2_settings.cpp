/*
 * Maps RX2SET.INI to and from an Rx2Settings: one section per user frame, one per value slot, and
 * the sum-check key in a section of its own. Reading and writing walk the same sections and keys,
 * so what one writes the other reads back.
 */
#include "views/receive/rx2_settings.h"

#include "platform/ini_file.h"

namespace telsoren::views {

namespace {

// Sections and keys are numbered from 0, as the arrays are, so frame index 0 is section 帧设置0 even
// though its tab reads 1.
QString FrameSection(int f) { return QStringLiteral("帧设置%1").arg(f); }
QString SlotSection(int k) { return QStringLiteral("数据设置%1").arg(k); }
QString TypeKey(int p) { return QStringLiteral("数据类型%1").arg(p); }

// Unnumbered, so it is a section separate from 数据设置0 and the other slot sections.
const QString kSlotsSection = QStringLiteral("数据设置");
const QString kEnableKey = QStringLiteral("使能");
const QString kDisplayKey = QStringLiteral("显示");
const QString kHeaderKey = QStringLiteral("帧头");
const QString kFunctionKey = QStringLiteral("功能字");
const QString kSourceFrameKey = QStringLiteral("数据帧");
const QString kSourceItemKey = QStringLiteral("数据地址");
const QString kSumCheckKey = QStringLiteral("SUM CHECK");

}  // namespace

QString Rx2SettingsFileName() { return QStringLiteral("RX2SET.INI"); }

Rx2Settings ReadRx2Settings(const platform::IniFile& ini)
{
    Rx2Settings s;
    // A default-constructed definition supplies the header text for a frame section that lacks
    // one.
    const link::UserFrameDefinition defaults;
    for (int f = 0; f < link::kUserFrameCount; ++f) {
        link::UserFrameDefinition& def = s.frames[static_cast<size_t>(f)];
        const QString section = FrameSection(f);
        def.enable = ini.ReadBool(section, kEnableKey, false);
        def.display = ini.ReadBool(section, kDisplayKey, true);
        def.headerText = ini.ReadString(section, kHeaderKey, QString::fromStdString(defaults.headerText)).toStdString();
        // A missing function word comes back empty.
        def.functionWord = ini.ReadString(section, kFunctionKey, QString()).toStdString();
        for (int p = 0; p < link::kUserItemCount; ++p) {
            def.itemTypes[static_cast<size_t>(p)] =
                ini.ReadInteger(section, TypeKey(p), static_cast<int>(link::ItemType::Int16));
        }
    }
    for (int k = 0; k < link::kUserValues; ++k) {
        const QString section = SlotSection(k);
        // Missing slot keys give frame 0, item 0.
        s.sources[static_cast<size_t>(k)] = {ini.ReadInteger(section, kSourceFrameKey, 0),
                                             ini.ReadInteger(section, kSourceItemKey, 0)};
    }
    // A missing sum-check key leaves the check on.
    s.sumCheck = ini.ReadBool(kSlotsSection, kSumCheckKey, true);
    return s;
}

void WriteRx2Settings(const Rx2Settings& s, platform::IniFile& ini)
{
    for (int f = 0; f < link::kUserFrameCount; ++f) {
        const link::UserFrameDefinition& def = s.frames[static_cast<size_t>(f)];
        const QString section = FrameSection(f);
        ini.WriteBool(section, kEnableKey, def.enable);
        ini.WriteBool(section, kDisplayKey, def.display);
        ini.WriteString(section, kHeaderKey, QString::fromStdString(def.headerText));
        ini.WriteString(section, kFunctionKey, QString::fromStdString(def.functionWord));
        for (int p = 0; p < link::kUserItemCount; ++p) {
            ini.WriteInteger(section, TypeKey(p), def.itemTypes[static_cast<size_t>(p)]);
        }
    }
    for (int k = 0; k < link::kUserValues; ++k) {
        const QString section = SlotSection(k);
        ini.WriteInteger(section, kSourceFrameKey, s.sources[static_cast<size_t>(k)].sourceFrame);
        ini.WriteInteger(section, kSourceItemKey, s.sources[static_cast<size_t>(k)].sourceItem);
    }
    ini.WriteBool(kSlotsSection, kSumCheckKey, s.sumCheck);
}

}  // namespace telsoren::views

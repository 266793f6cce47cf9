/*
 * Names the INI keys and sections of the numbered PID groups and reads or writes one group's
 * values through IniFile, with key i holding table value i.
 */
#include "fcconfig/pid_groups.h"

#include "platform/ini_file.h"

namespace telsoren::fcconfig {

const QStringList& PidGroupKeys()
{
    // Built once on first use: 17 rows (five named, then PID1 to PID12) times the _P, _I and _D
    // columns give 51 keys, row by row.
    static const QStringList keys = [] {
        // The FC's short names: ROL and PIT, not ROLL and PITCH.
        QStringList rows = {QStringLiteral("ROL"), QStringLiteral("PIT"), QStringLiteral("YAW"), QStringLiteral("ALT"),
                            QStringLiteral("POS")};
        for (int n = 1; n <= 12; ++n) {
            rows << QStringLiteral("PID%1").arg(n);
        }
        QStringList all;
        for (const QString& row : rows) {
            for (const char* column : {"_P", "_I", "_D"}) {
                all << row + QLatin1String(column);
            }
        }
        return all;
    }();
    return keys;
}

// Index 3 gives "PID Group:3".
QString PidGroupSection(int index) { return QStringLiteral("PID Group:%1").arg(index); }

void LoadPidGroup(const QString& path, int index, link::PidTable& pids, QString* error)
{
    const platform::IniFile ini(path);
    // An unreadable file only records the error; the loop still runs and every value falls back to
    // 0.
    if (!ini.IsReadable() && error != nullptr) {
        *error = ini.ErrorString();
    }
    const QString section = PidGroupSection(index);
    const QStringList& keys = PidGroupKeys();
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        // ReadInteger's default of 0 covers a missing section or key.
        pids.SetValue(i, ini.ReadInteger(section, keys[i], 0));
    }
}

bool SavePidGroup(const QString& path, int index, const link::PidTable& pids, QString* error)
{
    platform::IniFile ini(path);
    const QString section = PidGroupSection(index);
    const QStringList& keys = PidGroupKeys();
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        ini.WriteInteger(section, keys[i], pids.Value(i));
    }
    if (ini.Save()) {
        return true;
    }
    // error is optional in both functions; a null pointer only skips the reason.
    if (error != nullptr) {
        *error = ini.ErrorString();
    }
    return false;
}

}  // namespace telsoren::fcconfig

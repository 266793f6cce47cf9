#pragma once

#include <QString>
#include <QStringList>

#include "link/pid_table.h"

// PID_SET.INI: ten numbered groups of the 51 PID values, one section each.
namespace telsoren::fcconfig {

inline constexpr int kPidGroupCount = 10;
inline constexpr char kPidSetFile[] = "PID_SET.INI";

// The 51 keys in the PID table's order: ROL_P, ROL_I, ROL_D, PIT_P, ... PID12_D.
const QStringList& PidGroupKeys();
// "PID Group:" and the zero-based group index, no space.
QString PidGroupSection(int index);

// Sets the table from the group's section. A missing file, section or key, or a value that is not a
// number, gives 0; the table holds every value to 0..65500. Nothing else changes. A file that exists but
// cannot be used (too large, not a regular file) reads as empty and error says why.
void LoadPidGroup(const QString& path, int index, link::PidTable& pids, QString* error = nullptr);
// Writes the table into the group's section; other sections and keys stay as they were. False with the
// reason when the file could not be written.
bool SavePidGroup(const QString& path, int index, const link::PidTable& pids, QString* error = nullptr);

}  // namespace telsoren::fcconfig

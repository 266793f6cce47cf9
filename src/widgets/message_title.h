#pragma once

#include <QString>

namespace telsoren::widgets {

// A message box is only as wide as its text, and the window manager cuts a longer title short
// ("Telsor…cel写入"): a box is titled with the window's own part of its caption, "Excel写入" of
// "Telsoren地面站--Excel写入".
inline QString MessageTitle(const QString& caption)
{
    const qsizetype cut = caption.lastIndexOf(QLatin1String("--"));
    return cut < 0 ? caption : caption.mid(cut + 2);
}

}  // namespace telsoren::widgets

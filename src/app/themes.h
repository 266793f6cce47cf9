#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

namespace telsoren::app {

// The skins: every style the toolkit offers, plus a light and a dark palette of our own on Fusion.
inline const QString kLightTheme = QStringLiteral("Telsoren浅色");
inline const QString kDarkTheme = QStringLiteral("Telsoren深色");

// The toolkit's styles in its order, then our two.
QStringList ThemeNames();
bool IsThemeName(const QString& name);
// The palette a theme paints with; a style's own standard palette for the toolkit's styles.
QPalette ThemePalette(const QString& name);
// Makes the theme the application's style and palette. False, changing nothing, for an unknown name.
bool ApplyTheme(const QString& name);

}  // namespace telsoren::app

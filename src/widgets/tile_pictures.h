#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace telsoren::app {

// The picture of a window button of the main window: a white sign of the window on a coloured tile.
// Every window has a sign of its own; a public-edition button ("..._dz") shows its counterpart's.
// An unknown name gets a plain tile.
QIcon TilePicture(const QString& buttonName, const QColor& tile, int size);

}  // namespace telsoren::app

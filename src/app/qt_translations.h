#pragma once

class QCoreApplication;

namespace telsoren::app {

// Loads Qt's own Simplified Chinese texts (standard buttons, file and colour dialogs) into the
// application, whatever the system's language: the program speaks Chinese throughout. False when Qt's
// translations are not installed; the dialogs then stay in English.
bool InstallQtTranslations(QCoreApplication& application);

}  // namespace telsoren::app

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace telsoren::platform {

// The folder that holds the program's INI files. By default the per-user configuration folder
// ("telsoren" under the generic configuration location); the option --settings-dir DIR, or else the
// environment variable TELSOREN_SETTINGS_DIR, puts it elsewhere, so tests and portable installs never
// touch the user's real settings. The application makes one and hands it to the windows that need it.
class SettingsFolder {
public:
    static constexpr const char* kOption = "--settings-dir";
    static constexpr const char* kEnvironmentVariable = "TELSOREN_SETTINGS_DIR";

    // An explicit folder (made absolute).
    explicit SettingsFolder(const QString& path);

    // The folder chosen by the command line (arguments as QCoreApplication::arguments() gives them, the
    // program name first), else by the environment variable, else the per-user default.
    static SettingsFolder FromStartup(const QStringList& arguments);
    // The folder the command line named (empty: none), else the environment variable's, else the default;
    // for callers that have read the command line already.
    static SettingsFolder FromOption(const QString& optionValue);
    // The folder named by "--settings-dir DIR" or "--settings-dir=DIR", if the arguments have one.
    static std::optional<QString> PathFromArguments(const QStringList& arguments);
    static QString DefaultPath();

    const QString& Path() const { return m_path; }
    // The full path of a file in the folder, e.g. FilePath("MAINSET.INI"); creates the folder if it is
    // missing, so the file can be written (a failure shows when the file is saved).
    QString FilePath(const QString& fileName) const;
    // Creates the folder and any missing parents; false with errorText when that fails.
    bool EnsureExists(QString* errorText = nullptr) const;

private:
    QString m_path;
};

}  // namespace telsoren::platform

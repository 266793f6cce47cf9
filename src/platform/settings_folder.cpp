/*
 * Picks the settings folder from the command-line option, else the environment variable, else a
 * per-user config location, and keeps it as an absolute, cleaned path. The folder is created only
 * when EnsureExists runs, which FilePath calls first.
 */
#include "settings_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace telsoren::platform {

SettingsFolder::SettingsFolder(const QString& path) : m_path(QDir::cleanPath(QFileInfo(path).absoluteFilePath())) {}

SettingsFolder SettingsFolder::FromStartup(const QStringList& arguments)
{
    // An absent or empty option becomes an empty text, which FromOption treats as not given.
    return FromOption(PathFromArguments(arguments).value_or(QString()));
}

SettingsFolder SettingsFolder::FromOption(const QString& optionValue)
{
    if (!optionValue.isEmpty()) {
        return SettingsFolder(optionValue);
    }
    const QString fromEnvironment = qEnvironmentVariable(kEnvironmentVariable);
    if (!fromEnvironment.isEmpty()) {
        return SettingsFolder(fromEnvironment);
    }
    return SettingsFolder(DefaultPath());
}

std::optional<QString> SettingsFolder::PathFromArguments(const QStringList& arguments)
{
    const QString option = QString::fromLatin1(kOption);
    const QString withValue = option + u'=';
    // The last one given wins, as with most command-line options.
    std::optional<QString> path;
    // Starts at 1 to skip the program name; a bare option as the last argument has no value and is
    // ignored.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == option && i + 1 < arguments.size()) {
            path = arguments[++i];
        } else if (argument.startsWith(withValue)) {
            path = argument.mid(withValue.size());
        }
    }
    // An explicit empty value such as "option=" counts as not given, so the environment or default
    // applies.
    if (path && path->isEmpty()) {
        return std::nullopt;
    }
    return path;
}

QString SettingsFolder::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/telsoren");
}

QString SettingsFolder::FilePath(const QString& fileName) const
{
    // The result of creating the folder is dropped here; a failure shows when the file is opened.
    EnsureExists();
    return QDir(m_path).filePath(fileName);
}

bool SettingsFolder::EnsureExists(QString* errorText) const
{
    if (QFileInfo(m_path).isDir() || QDir().mkpath(m_path)) {
        return true;
    }
    if (errorText != nullptr) {
        *errorText = QStringLiteral("cannot create the settings folder %1").arg(m_path);
    }
    return false;
}

}  // namespace telsoren::platform

#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

namespace telsoren::app {

// What the command line asks of this run.
struct StartOptions {
    QString settingsDir;         ///< empty: TELSOREN_SETTINGS_DIR or the per-user folder
    QString portName;            ///< the port box starts with this name
    QString baudText;            ///< the baud box starts with this rate
    std::optional<int> edition;  ///< APP_MODEL chosen without the splash: 0 public, 1 developer
    bool openPort = false;       ///< open the port once the main window is shown
    bool flyWave = false;        ///< turn "飞控波形" on after start-up (the switch is never stored)
    QStringList showWindows;     ///< windows (object names) to show after start-up
    QString remoteLink;          ///< mqtt://HOST[:PORT]/telsoren/<station>: the link from a broker, not a port
};

// Declares the options on the parser (with --help and --version).
void AddStartOptions(QCommandLineParser& parser);
// Reads the options after the parser has processed the arguments; nullopt with errorText for a value
// that makes no sense (an unknown edition, a baud rate that is not a positive integer).
std::optional<StartOptions> ReadStartOptions(const QCommandLineParser& parser, QString* errorText);

}  // namespace telsoren::app

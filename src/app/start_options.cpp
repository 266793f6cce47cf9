/*
 * Declares the program's command-line options on a QCommandLineParser and turns the parsed values
 * into a StartOptions record. AddStartOptions must run before the parser processes the arguments,
 * and ReadStartOptions after it; both use the same option-name constants below, so renaming an
 * option in one place renames it in both. Only --baud and --edition are checked; every other value
 * is taken as given.
 */
#include "app/start_options.h"

#include <QCoreApplication>

namespace telsoren::app {
namespace {

const QString kSettingsDir = QStringLiteral("settings-dir");
const QString kPort = QStringLiteral("port");
const QString kBaud = QStringLiteral("baud");
const QString kEdition = QStringLiteral("edition");
const QString kOpen = QStringLiteral("open");
const QString kFlyWave = QStringLiteral("fly-wave");
const QString kShow = QStringLiteral("show");
const QString kRemoteLink = QStringLiteral("remote-link");

}  // namespace

void AddStartOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Telsoren ground station for small multirotor flight controllers."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Options given a third value name take an argument; --open and --fly-wave have none and are
    // read only with isSet.
    parser.addOption({kSettingsDir,
                      QStringLiteral("Keep the INI files in DIR (default: $TELSOREN_SETTINGS_DIR, else the "
                                     "per-user configuration folder)."),
                      QStringLiteral("DIR")});
    parser.addOption({kPort, QStringLiteral("Start with NAME in the port box (e.g. /dev/ttyUSB0 or COM3)."),
                      QStringLiteral("NAME")});
    parser.addOption({kBaud, QStringLiteral("Start with the baud rate N in the baud box."), QStringLiteral("N")});
    parser.addOption({kEdition, QStringLiteral("Start the public or the developer edition without the splash window."),
                      QStringLiteral("public|developer")});
    parser.addOption({kOpen, QStringLiteral("Open the serial port once the main window is shown.")});
    parser.addOption({kFlyWave, QStringLiteral("Turn the flight waveform switch (飞控波形) on once the main window is "
                                               "shown; the switch is not kept in the settings.")});
    // --show can repeat; ReadStartOptions collects every occurrence with values(), in command-line
    // order.
    parser.addOption({kShow,
                      QStringLiteral("Show the window NAME once the main window is shown (e.g. TForm_state, "
                                     "TForm_wave, TForm_replay, TForm_linkstate); may be given more than once. "
                                     "An unknown NAME is reported with the list of names."),
                      QStringLiteral("NAME")});
    parser.addOption({kRemoteLink,
                      QStringLiteral("Watch a flight controller published elsewhere: take the link from the MQTT "
                                     "broker at URL (mqtt://HOST[:PORT]/telsoren/STATION) instead of a port. "
                                     "Nothing is ever sent to the flight controller from such a view."),
                      QStringLiteral("URL")});
}

std::optional<StartOptions> ReadStartOptions(const QCommandLineParser& parser, QString* errorText)
{
    StartOptions options;
    // value() gives an empty string for an option that was not given, which StartOptions reads as
    // no choice.
    options.settingsDir = parser.value(kSettingsDir);
    options.portName = parser.value(kPort);
    options.openPort = parser.isSet(kOpen);
    options.flyWave = parser.isSet(kFlyWave);
    options.showWindows = parser.values(kShow);
    options.remoteLink = parser.value(kRemoteLink);
    // The baud check runs before the edition check, so when both values are wrong only the baud
    // error is reported.
    if (parser.isSet(kBaud)) {
        bool ok = false;
        const int baud = parser.value(kBaud).toInt(&ok);
        if (!ok || baud <= 0) {
            // errorText may be null; the caller then gets only nullopt.
            if (errorText != nullptr) {
                *errorText =
                    QStringLiteral("--baud needs a positive whole number, not \"%1\".").arg(parser.value(kBaud));
            }
            return std::nullopt;
        }
        // The rate is stored as the parsed number rather than the raw text, so "0115200" becomes
        // "115200"; zero, negatives and non-numbers fail above.
        options.baudText = QString::number(baud);
    }
    if (parser.isSet(kEdition)) {
        // Lower-cased so "Developer" or "PUBLIC" are accepted; the error text still quotes the
        // value as typed.
        const QString edition = parser.value(kEdition).toLower();
        if (edition == QLatin1String("public")) {
            options.edition = 0;
        } else if (edition == QLatin1String("developer")) {
            options.edition = 1;
        } else {
            if (errorText != nullptr) {
                *errorText =
                    QStringLiteral("--edition is \"public\" or \"developer\", not \"%1\".").arg(parser.value(kEdition));
            }
            return std::nullopt;
        }
    }
    // edition stays empty when --edition is absent, leaving the choice to the splash window.
    return options;
}

}  // namespace telsoren::app

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>

#include "app/app.h"
#include "app/qt_translations.h"
#include "app/start_options.h"

namespace {

// --help and --version print and leave; they must work without a display.
bool AsksForTextOnly(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" || arg == "--version" || arg == "-?") {
            return true;
        }
    }
    return false;
}

void SetIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("telsoren"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELSOREN_VERSION));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (AsksForTextOnly(argc, argv)) {
        QCoreApplication textOnly(argc, argv);
        SetIdentity();
        QCommandLineParser parser;
        telsoren::app::AddStartOptions(parser);
        parser.process(textOnly);
        return 0;
    }

    QApplication application(argc, argv);
    SetIdentity();
    // Installed, the desktop entry and the icon theme carry the program's icon; from a build tree the main
    // window draws its own.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.telsoren.Telsoren"));
    if (const QIcon installed = QIcon::fromTheme(QStringLiteral("telsoren")); !installed.availableSizes().isEmpty()) {
        QApplication::setWindowIcon(installed);
    }
    telsoren::app::InstallQtTranslations(application);
    // The tool windows stay hidden most of the time; only closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    telsoren::app::AddStartOptions(parser);
    parser.process(application);
    QString error;
    const auto options = telsoren::app::ReadStartOptions(parser, &error);
    if (!options) {
        std::fprintf(stderr, "telsoren: %s\n", qPrintable(error));
        return 2;
    }

    telsoren::app::App app(*options);
    QObject::connect(&app.MainWindow(), &telsoren::app::TForm_main::closed, &application, &QApplication::quit);
    app.Start();
    return QApplication::exec();
}

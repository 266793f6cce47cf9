// Grabs the main window of each edition and the splash into PNG files, for looking at them by eye:
//   xvfb-run -a app_snapshot OUTDIR
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include "app/app.h"
#include "app/splash_window.h"

using namespace telsoren;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    for (int edition : {0, 1}) {
        QTemporaryDir settings;
        app::StartOptions options;
        options.settingsDir = settings.path();
        options.edition = edition;
        app::App program(options);
        program.Start();
        QApplication::processEvents();
        program.MainWindow().AppendLogLine(QStringLiteral("串口打开失败..."));
        QApplication::processEvents();
        const QString name = edition == 0 ? QStringLiteral("main_public.png") : QStringLiteral("main_developer.png");
        program.MainWindow().grab().save(QDir(outDir).filePath(name));
        program.MainWindow().hide();
    }
    app::TForm_load splash(app::WebAddresses{}, nullptr);
    splash.show();
    QApplication::processEvents();
    splash.grab().save(QDir(outDir).filePath(QStringLiteral("splash.png")));
    return 0;
}

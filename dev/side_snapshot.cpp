// Grabs every tool window, the link windows and the main window in each of our two skins into PNG files,
// for looking at them by eye:
//   xvfb-run -a side_snapshot OUTDIR
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "app/app.h"
#include "app/help_window.h"
#include "app/splash_window.h"
#include "app/themes.h"
#include "map/dmz_window.h"

using namespace telsoren;

// The skins are gone through one after another, and each pass builds a complete program from
// scratch before it takes any pictures.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // Each skin gets its own App over its own temporary settings folder, so nothing saved during
    // the light pass reaches the dark one. Program is declared after settings, so it is destroyed
    // first, before that folder is removed.
    for (const QString& theme : {app::kLightTheme, app::kDarkTheme}) {
        QTemporaryDir settings;
        app::StartOptions options;
        options.settingsDir = settings.path();
        options.edition = 1;
        app::App program(options);
        program.Start();
        // The skin is set before any window is shown, so every grab in this pass is drawn in it.
        program.MainWindow().SetSkin(true, theme);
        const QString suffix = theme == app::kLightTheme ? QStringLiteral("_light.png") : QStringLiteral("_dark.png");
        // Each file is named after the window's objectName plus the suffix, so two windows with
        // the same object name would save over each other's picture.
        for (QWidget* window : program.Windows().All()) {
            const QString name = window->objectName();
            window->show();
            // Before its grab the dmz window gets a loaded map, a home point, three fly points and
            // a pointer position, so that the picture shows them drawn. Each fly point is entered
            // by clicking the add button and then the map.
            if (auto* dmz = qobject_cast<map::TForm_dmz*>(window)) {
                dmz->findChild<QPushButton*>(QStringLiteral("btn_map_load"))->click();
                dmz->findChild<QPushButton*>(QStringLiteral("btn_map_sethome"))->click();
                dmz->MapClicked(39.9090, 116.3950);
                const double points[][2] = {{39.9110, 116.3990}, {39.9120, 116.4020}, {39.9080, 116.4010}};
                for (const auto& p : points) {
                    dmz->findChild<QPushButton*>(QStringLiteral("btn_map_addflypoints"))->click();
                    dmz->MapClicked(p[0], p[1]);
                }
                dmz->PointerMoved(39.9101, 116.3982);
            }
            // Lets the newly shown window lay itself out and paint before it is grabbed.
            QApplication::processEvents();
            window->grab().save(QDir(outDir).filePath(name + suffix));
            // A window holding this help browser gets a second picture. It is scrolled to the top,
            // then to the text kCodeStart, then 300 pixels further down, and saved with "_code"
            // before the suffix.
            if (auto* help = window->findChild<QTextBrowser*>(QStringLiteral("redt_help"))) {
                help->scrollToAnchor({});
                help->find(app::TForm_help::kCodeStart);
                help->verticalScrollBar()->setValue(help->verticalScrollBar()->value() + 300);
                QApplication::processEvents();
                window->grab().save(QDir(outDir).filePath(name + QStringLiteral("_code") + suffix));
            }
        }
        // These two windows are grabbed in their own loop, with no set-up step.
        for (QWidget* window :
             {static_cast<QWidget*>(&program.ReplayWindow()), static_cast<QWidget*>(&program.LinkStateWindow())}) {
            window->show();
            QApplication::processEvents();
            window->grab().save(QDir(outDir).filePath(window->objectName() + suffix));
        }
        // The main window is saved under a fixed name rather than its objectName.
        program.MainWindow().grab().save(QDir(outDir).filePath(QStringLiteral("TForm_main") + suffix));
    }
    // The splash at points of its animation: turning, name sliding, tag line fading, all shown.
    app::TForm_load splash(app::WebAddresses{}, nullptr);
    splash.show();
    QElapsedTimer clock;
    clock.start();
    // The splash is grabbed once each of 300, 1300, 2200 and 3600 ms have passed since it started.
    // Between grabs, events are pumped at most 10 ms at a time so the animation keeps running.
    // Each file is named by its time, for example splash_1300.png.
    for (int at : {300, 1300, 2200, 3600}) {
        while (clock.elapsed() < at) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        splash.grab().save(QDir(outDir).filePath(QStringLiteral("splash_%1.png").arg(at)));
    }
    return 0;
}

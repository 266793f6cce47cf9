// Not a test: runs the program against a flight controller on PORT, shows the X-Y plot (roll against
// pitch) and the CSV logger logging, and after SECONDS grabs both windows into OUTDIR and stops.
//   data_views_preview PORT OUTDIR [SECONDS]
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/app.h"
#include "views/csv/csv_window.h"
#include "views/xy/xy_window.h"

using namespace telsoren;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT OUTDIR [SECONDS]\n", argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 5;
    QTemporaryDir settings;
    app::StartOptions options;
    options.settingsDir = settings.path();
    options.edition = 1;
    options.portName = QString::fromLocal8Bit(argv[1]);
    options.baudText = QStringLiteral("500000");
    options.openPort = true;
    app::App program(options);
    program.Start();
    program.MainWindow().SetOn(app::FunctionSwitch::Rx2, true);

    views::TForm_wave2* xy = nullptr;
    views::TForm_csv* csv = nullptr;
    for (QWidget* window : program.Windows().All()) {
        xy = xy != nullptr ? xy : qobject_cast<views::TForm_wave2*>(window);
        csv = csv != nullptr ? csv : qobject_cast<views::TForm_csv*>(window);
    }
    xy->findChild<QComboBox*>(QStringLiteral("cbb_datax"))->setCurrentText(QStringLiteral("Angle-ROL"));
    xy->findChild<QComboBox*>(QStringLiteral("cbb_datay"))->setCurrentText(QStringLiteral("Angle-PIT"));
    xy->move(340, 0);
    xy->show();
    // 100 pairs a second and a 1000-pair trail, the last ten seconds of motion (after the showing, which
    // sets the trail length back to 500).
    for (auto [name, value] : {std::pair{"num_redrawtime", "100"}, std::pair{"num_pointnum", "1000"}}) {
        auto* edit = xy->findChild<QLineEdit*>(QLatin1String(name));
        edit->setText(QLatin1String(value));
        emit edit->returnPressed();
    }
    csv->move(340, 520);
    csv->show();
    for (const char* box : {"sCheckBox1", "sCheckBox2", "sCheckBox_accz", "sCheckBox_anglerol", "sCheckBox_anglepit"}) {
        csv->findChild<QAbstractButton*>(QLatin1String(box))->setChecked(true);
    }
    csv->findChild<QComboBox*>(QStringLiteral("cbb_writeevt"))->setEditText(QStringLiteral("Angle-ROL"));
    const QString csvPath = QDir(outDir).filePath(QStringLiteral("look.csv"));
    csv->findChild<QLineEdit*>(QStringLiteral("edt_saveaddr"))->setText(csvPath);
    csv->findChild<QAbstractButton*>(QStringLiteral("btn_begin"))->click();

    QTimer::singleShot(seconds * 1000, [&] {
        xy->grab().save(QDir(outDir).filePath(QStringLiteral("xy.png")));
        csv->grab().save(QDir(outDir).filePath(QStringLiteral("csv.png")));
        std::printf("xy: %lld pairs taken, %d repaints, trail %zu\n", xy->Samples(), xy->Repaints(),
                    xy->Trail().Trail().size());
        csv->findChild<QAbstractButton*>(QStringLiteral("btn_begin"))->click();
        csv->WaitForFile();
        std::printf("csv: %s\n", qPrintable(csvPath));
        program.Port().ClosePort();
        QApplication::quit();
    });
    return QApplication::exec();
}

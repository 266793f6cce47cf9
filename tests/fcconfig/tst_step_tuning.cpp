#include <QSpinBox>
#include <QtTest>

#include "fc_app_fixture.h"
#include "fcsim/fc_simulator.h"
#include "platform/ini_file.h"
#include "views/step/step_window.h"

using fcconfig_test::FcAppFixture;
using namespace telsoren;

// The tuning loop end to end: the program against the simulator flying its control loop over a pty. The
// user reads the gains, raises roll P, writes; the step response window splits its curves at the write and
// the new curve overshoots more.
class tst_StepTuning : public QObject {
    Q_OBJECT

private slots:
    void higherRollPWrittenOvershootsMore();
};

void tst_StepTuning::higherRollPWrittenOvershootsMore()
{
    FcAppFixture fc;
    // User slots 1 and 2 take F1's two floats: the roll rate setpoint and the roll rate.
    {
        platform::IniFile rx2(fc.FilePath(QStringLiteral("RX2SET.INI")));
        rx2.WriteBool(QStringLiteral("帧设置0"), QStringLiteral("使能"), true);
        rx2.WriteBool(QStringLiteral("帧设置0"), QStringLiteral("显示"), false);
        rx2.WriteInteger(QStringLiteral("帧设置0"), QStringLiteral("数据类型0"), 4);
        rx2.WriteInteger(QStringLiteral("帧设置0"), QStringLiteral("数据类型1"), 4);
        for (int slot = 0; slot < 2; ++slot) {
            rx2.WriteInteger(QStringLiteral("数据设置%1").arg(slot), QStringLiteral("数据帧"), 0);
            rx2.WriteInteger(QStringLiteral("数据设置%1").arg(slot), QStringLiteral("数据地址"), slot);
        }
        QVERIFY(rx2.Save());
    }
    fcsim::SimConfig config;
    config.flightModel = fcsim::FlightModel::Loop;
    config.rates = {0, 0, 0, 0, 0, 0, 1};
    config.userFrames = {*fcsim::ParseUserFrameLayout("F1@250:Float=roll.rate.set,Float=roll.rate", nullptr)};
    QVERIFY(fc.Start(config));
    fc.App().MainWindow().SetOn(app::FunctionSwitch::WaveShow, true);

    auto* step = qobject_cast<views::TForm_step*>(fc.Window("TForm_step"));
    QVERIFY(step != nullptr);
    step->SetChannels(1, 2);
    fc.Click("TForm_set", "btn_form_step");
    QVERIFY(step->isVisible());
    // Enough flight for a steady first curve: a dozen 2 s windows.
    QTRY_VERIFY_WITH_TIMEOUT(!step->Curves().empty() && step->Curves().back().segments >= 12, 60000);

    fc.Click("TForm_set", "btn_read_pidset");
    auto* rollP = fc.Control<QSpinBox>("TForm_set", "spe_roll_p");
    QTRY_COMPARE_WITH_TIMEOUT(rollP->value(), 150, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(fc.Control<QSpinBox>("TForm_set", "spe_pid1_p")->value(), 60, 5000);
    rollP->setValue(450);
    fc.Mark();
    fc.Click("TForm_set", "btn_write_pidset");
    // The curve splits when the whole write has been acknowledged, the last group's line in the log.
    QTRY_VERIFY2_WITH_TIMEOUT(fc.LogSinceMark().contains(QStringLiteral("PID数据帧6发送成功！")),
                              qPrintable(fc.LogSinceMark().join(QLatin1Char('|'))), 20000);
    QCOMPARE(fc.Sim().Gains()[0], uint16_t(450));

    auto curves = [step] {
        QStringList text;
        for (const auto& c : step->Curves()) {
            text << QStringLiteral("%1: %2 windows over %3..%4")
                        .arg(QString::fromStdString(c.label))
                        .arg(c.segments)
                        .arg(c.first)
                        .arg(c.last);
        }
        return text.join(QStringLiteral("; ")) +
               QStringLiteral(" / busy %1, estimates %2").arg(step->Busy()).arg(step->Estimates());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(step->Curves().size() == 2 && step->Curves()[1].segments >= 12, qPrintable(curves()),
                              60000);
    const auto& before = step->Curves()[0];
    const auto& after = step->Curves()[1];
    qInfo("overshoot %.1f %% -> %.1f %%, rise %.1f ms -> %.1f ms", before.figures.overshoot, after.figures.overshoot,
          before.figures.riseTime * 1000, after.figures.riseTime * 1000);
    QCOMPARE(before.status, analysis::StepStatus::Ok);
    QCOMPARE(after.status, analysis::StepStatus::Ok);
    QVERIFY2(QString::fromStdString(after.label).startsWith(QStringLiteral("ROLL 450/20/100")), after.label.c_str());
    QVERIFY2(after.figures.overshoot > before.figures.overshoot + 5,
             qPrintable(
                 QStringLiteral("%1 % after, %2 % before").arg(after.figures.overshoot).arg(before.figures.overshoot)));
    QVERIFY(after.figures.riseTime < before.figures.riseTime);
}

QTEST_MAIN(tst_StepTuning)
#include "tst_step_tuning.moc"

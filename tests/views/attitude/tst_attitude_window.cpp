/*
 * Drives the attitude window TForm_state through its public hooks and checks what its child
 * widgets show. Each test gets a fresh window over a zeroed TelemetryState, a save callback that
 * counts calls, and a clock read from m_now. Tests change the record, move the clock, then call
 * Refresh for the periodic tick or ReceivePassed for a finished receive pass. Widgets are found by
 * object name through FindControl and read back through their getters: texts, positions, geometry,
 * colours and paint events. The later cases pin down timing: a receive pass may redraw the horizon
 * early, but only a gap after the last redraw and only when a change moves a pixel.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <functional>
#include <memory>

#include "../../find_control.h"
#include "views/attitude/attitude_window.h"
#include "views/attitude/scene_view.h"
#include "widgets/attitude_indicator.h"
#include "widgets/led_bar.h"
#include "widgets/linear_gauge.h"
#include "widgets/numeric_entry.h"
#include "widgets/numeric_readout.h"
#include "widgets/sliding_scale.h"

using telsoren::link::TelemetryState;
using telsoren::views::SceneView;
using telsoren::views::TForm_state;
using namespace telsoren::widgets;

using Places = QList<QPoint>;  // (left, top) of M1..M8; (-1, -1) for a hidden bar

// Fields last for one test only: init rebuilds all of them and cleanup drops the window.
class tst_TForm_state : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readoutsShowFormattedValues_data();
    void readoutsShowFormattedValues();
    void barsAndTapesTakeValuesHeldInRange();
    void horizonTakesAnglesAndArming();
    void fixStateShowsNoUntilFirstRefresh();
    void motorLayoutFollowsModelAndLayout_data();
    void motorLayoutFollowsModelAndLayout();
    void layoutBoxesStayExclusive();
    void voltageGauge_data();
    void voltageGauge();
    void gaugeMarksLowestAndHighest();
    void boundFieldsWriteRecordAndSave();
    void showingLoadsBoundsAndStartsRefresh();
    void showDataTogglesHeight();
    void cameraFollowsRightDragAndWheel();
    void colorsReachEveryInstrument();
    void receivePassBringsNewAttitude_data();
    void receivePassBringsNewAttitude();
    void passMovesOnlyWhatMovesAPixel();
    void refreshPaintsOnlyWhatChanged_data();
    void refreshPaintsOnlyWhatChanged();

private:
    template <typename T>
    T* Find(const QString& name)
    {
        return telsoren::testing::FindControl<T>(*m_window, name);
    }
    // Types each bound and ends the edit the way a user does, so the window stores and saves the
    // values through its normal edit path.
    void SetBounds(const QString& minimum, const QString& maximum);

    // The window reads this record, so a test changes a field and then calls Refresh to have it
    // shown.
    TelemetryState m_telemetry;
    // Milliseconds the window sees through the clock given to it; tests move this value to cross
    // kHorizonGapMs.
    int64_t m_now = 0;
    // Counts calls of the save callback given to the window.
    int m_saves = 0;
    std::unique_ptr<TForm_state> m_window;
};

void tst_TForm_state::init()
{
    m_telemetry = TelemetryState{};
    m_saves = 0;
    m_now = 0;
    // The window is built only after the record, counter and clock value are reset. SetClock then
    // replaces its clock, so every timing check runs on m_now instead of real time.
    m_window = std::make_unique<TForm_state>(m_telemetry, [this] { ++m_saves; });
    m_window->SetClock([this] { return m_now; });
}

// Drops the window before the next init builds a new one over the same record.
void tst_TForm_state::cleanup() { m_window.reset(); }

void tst_TForm_state::SetBounds(const QString& minimum, const QString& maximum)
{
    // editingFinished is emitted by hand because setText does not raise it.
    auto* low = Find<NumericEntry>(QStringLiteral("iao_votagemin"));
    low->setText(minimum);
    emit low->editingFinished();
    auto* high = Find<NumericEntry>(QStringLiteral("iao_votagemax"));
    high->setText(maximum);
    emit high->editingFinished();
}

void tst_TForm_state::readoutsShowFormattedValues_data()
{
    // Each row pairs a readout's object name with the text it must show after the telemetry set in
    // readoutsShowFormattedValues.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addRow("acc x") << "iao_accx"
                           << "-123";
    QTest::addRow("acc z") << "iao_accz"
                           << "4096";
    QTest::addRow("gyro y") << "iao_gyroy"
                            << "-1";
    QTest::addRow("mag z") << "iao_magz"
                           << "380";
    // The altitudes take different precision: barometric two places, ultrasonic three.
    QTest::addRow("baro altitude, 2 decimals") << "iao_alt_prs"
                                               << "123.45";
    QTest::addRow("ultrasonic altitude, 3 decimals") << "iao_alt_csb"
                                                     << "1.234";
    // Coordinates show ten decimals, so 116.397428 is padded with zeros.
    QTest::addRow("longitude, 10 decimals") << "iao_gps_lng"
                                            << "116.3974280000";
    QTest::addRow("latitude, 10 decimals") << "iao_gps_lat"
                                           << "-33.8688000000";
    QTest::addRow("horizontal accuracy") << "iao_gps_spjd"
                                         << "1.250";
    QTest::addRow("vertical accuracy") << "iao_gps_czjd"
                                       << "2.500";
    QTest::addRow("speed") << "iao_gps_speed"
                           << "3.456";
    QTest::addRow("gps altitude") << "iao_gps_alt"
                                  << "45.678";
    QTest::addRow("satellites") << "iao_gps_wxnum"
                                << "9";
    QTest::addRow("voltage") << "iao_votage_1"
                             << "11.10";
    QTest::addRow("voltage with unit") << "iao_votage_show"
                                       << "11.10 V";
    QTest::addRow("throttle") << "iio_throt"
                              << "1500";
    // RC_AUX6 holds 65535 and must show as 65535, not -1, so the channel is treated as unsigned.
    QTest::addRow("aux6 unsigned wire value") << "iio_aux6"
                                              << "65535";
    // No telemetry field feeds the current readout, so it stays at its zero text.
    QTest::addRow("current has no source") << "iao_current"
                                           << "0.00";
}

void tst_TForm_state::readoutsShowFormattedValues()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    m_telemetry.ACC_X = -123;
    m_telemetry.ACC_Z = 4096;
    m_telemetry.GYRO_Y = -1;
    m_telemetry.MAG_Z = 380;
    m_telemetry.ALT_PRS = 123.45f;
    m_telemetry.ALT_CSB = 1.234f;
    m_telemetry.Gps_Data.Longitude = 116.397428;
    m_telemetry.Gps_Data.Latitude = -33.8688;
    m_telemetry.Gps_Data.Hac = 1.25;
    m_telemetry.Gps_Data.Vac = 2.5;
    m_telemetry.Gps_Data.Spd = 3.456;
    m_telemetry.Gps_Data.Alt = 45.678;
    m_telemetry.Gps_Data.Svn = 9;
    m_telemetry.VOTAGE1 = 11.1f;
    m_telemetry.RC_THROT = 1500;
    m_telemetry.RC_AUX6 = 65535;
    // One refresh fills every readout; each row checks only one of them.
    m_window->Refresh();
    QCOMPARE(Find<NumericReadout>(name)->Text(), text);
}

void tst_TForm_state::barsAndTapesTakeValuesHeldInRange()
{
    // Values sit below, inside and above the bars' ranges.
    m_telemetry.RC_THROT = 1500;
    m_telemetry.RC_YAW = 800;
    m_telemetry.RC_PITCH = 2500;
    m_telemetry.RC_AUX3 = 1999;
    m_telemetry.MOTO_PWM_1 = 500;
    m_telemetry.MOTO_PWM_2 = -40;
    m_telemetry.MOTO_PWM_8 = 1200;  // model 4 hides bar 8, which still takes its value
    m_telemetry.ALT_PRS = -3.5f;
    m_telemetry.ALT_CSB = 0.75f;
    m_window->Refresh();

    QCOMPARE(Find<LedBar>("iled_throt")->Position(), 1500.0);
    // Judging by the expected positions, RC bars hold values to 900..2100 and motor bars to
    // 0..1000. The numeric readout still shows the raw 800.
    QCOMPARE(Find<LedBar>("iled_yaw")->Position(), 900.0);
    QCOMPARE(Find<LedBar>("iled_pitch")->Position(), 2100.0);
    QCOMPARE(Find<LedBar>("iled_aux3")->Position(), 1999.0);
    QCOMPARE(Find<NumericReadout>("iio_yaw")->Text(), QStringLiteral("800"));
    QCOMPARE(Find<LedBar>("iled_moto_1")->Position(), 500.0);
    QCOMPARE(Find<LedBar>("iled_moto_2")->Position(), 0.0);
    QCOMPARE(Find<LedBar>("iled_moto_8")->Position(), 1000.0);
    // Bar 8 takes and clamps its value even though the default four-motor model hides it.
    QVERIFY(Find<LedBar>("iled_moto_8")->isHidden());

    // RC colours: yellow below 1000, lime from 1000 to 2000, yellow above.
    auto* rc = Find<LedBar>("iled_roll");
    QCOMPARE(rc->SegmentColor(0), QColor(255, 255, 0));
    QCOMPARE(rc->SegmentColor(rc->SegmentCount() / 2), QColor(0, 255, 0));
    QCOMPARE(rc->SegmentColor(rc->SegmentCount() - 1), QColor(255, 255, 0));

    auto* baro = Find<SlidingScale>("iSlidingScale_alt_prs");
    auto* sonar = Find<SlidingScale>("iSlidingScale_alt_csb");
    // Tapes show a negative height unclamped. The barometric tape spans 25 units and the
    // ultrasonic one spans 2, with 4 major and 5 minor ticks and one decimal on its labels.
    QCOMPARE(baro->Position(), -3.5);
    QCOMPARE(baro->Span(), 25.0);
    QCOMPARE(sonar->Position(), 0.75);
    QCOMPARE(sonar->Span(), 2.0);
    QCOMPARE(sonar->MajorTicks(), 4);
    QCOMPARE(sonar->MinorTicks(), 5);
    QCOMPARE(sonar->LabelPrecision(), 1);
}

void tst_TForm_state::horizonTakesAnglesAndArming()
{
    auto* horizon = Find<AttitudeIndicator>("AbVCInd");
    m_telemetry.ANGLE_X = 12.5f;
    m_telemetry.ANGLE_Y = -3.25f;
    m_telemetry.ANGLE_Z = 271.0f;
    m_telemetry.FLY_ARMED = true;
    m_window->Refresh();
    // Texts use two decimals; deviation is not fed from telemetry and stays at 0.00.
    QCOMPARE(horizon->RollText(), QStringLiteral("Roll 12.50"));
    QCOMPARE(horizon->PitchText(), QStringLiteral("Pitch -3.25"));
    QCOMPARE(horizon->CourseText(), QStringLiteral("Yaw 271.00"));
    QCOMPARE(horizon->DeviationText(), QStringLiteral("Dev. 0.00"));
    // Armed, the sky takes the palette's highlight colour; disarmed, a fixed colour replaces it.
    QCOMPARE(horizon->SkyColor(), QApplication::palette().color(QPalette::Active, QPalette::Highlight));

    m_telemetry.FLY_ARMED = false;
    m_window->Refresh();
    QCOMPARE(horizon->SkyColor(), QColor(180, 128, 255));

    // The 3-D model takes the same angles by its rotation rules.
    const auto& plane = Find<SceneView>("dxScene1")->Plane();
    // AttitudeRotation takes roll, pitch and yaw as the telemetry holds them. The plane's 3x3
    // rotation must match it to within 1e-6 in every entry.
    const auto expected = telsoren::views::AttitudeRotation(12.5, -3.25, 271);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            QVERIFY(std::abs(plane.rotation.m[i][j] - expected.m[i][j]) < 1e-6);
        }
    }
}

void tst_TForm_state::fixStateShowsNoUntilFirstRefresh()
{
    auto* state = Find<QLineEdit>("edt_gps_sta");
    // Before any refresh the fix state reads "NO". The first refresh writes Sta, which is 0 in a
    // zeroed record.
    QCOMPARE(state->text(), QStringLiteral("NO"));
    QVERIFY(state->isReadOnly());
    m_window->Refresh();
    QCOMPARE(state->text(), QStringLiteral("0"));
    m_telemetry.Gps_Data.Sta = 3;
    m_window->Refresh();
    QCOMPARE(state->text(), QStringLiteral("3"));
}

void tst_TForm_state::motorLayoutFollowsModelAndLayout_data()
{
    // Each row gives a motor count, plus or X layout, and the expected top-left corner of bars M1
    // to M8.
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("plus");
    QTest::addColumn<Places>("places");
    const QPoint h(-1, -1);
    // In four-motor X, M1 sits top right and the numbering runs through top left and bottom left
    // to bottom right.
    QTest::addRow("4 X") << 4 << false << Places{{175, 26}, {51, 26}, {51, 121}, {175, 121}, h, h, h, h};
    QTest::addRow("4 +") << 4 << true << Places{{113, 10}, {28, 82}, {113, 153}, {196, 82}, h, h, h, h};
    QTest::addRow("6 X") << 6 << false << Places{{150, 12}, {76, 12}, {25, 82}, {83, 151}, {145, 151}, {201, 82}, h, h};
    QTest::addRow("6 +") << 6 << true
                         << Places{{113, 10}, {42, 44}, {42, 124}, {113, 158}, {185, 124}, {185, 44}, h, h};
    QTest::addRow("8 X") << 8 << false << Places{{145, 14}, {83, 14},   {21, 44},   {21, 124},
                                                 {83, 153}, {145, 153}, {207, 124}, {207, 44}};
    QTest::addRow("8 +") << 8 << true << Places{{113, 10},  {66, 44},   {21, 84},  {66, 124},
                                                {113, 158}, {160, 124}, {207, 84}, {160, 44}};
}

void tst_TForm_state::motorLayoutFollowsModelAndLayout()
{
    QFETCH(int, model);
    QFETCH(bool, plus);
    QFETCH(Places, places);
    // Start from the other end of the table, so every row moves bars.
    Find<QRadioButton>("rdb_flymodel_8")->click();
    // The window starts in X, so an X row first switches to plus; each row then changes both the
    // model and the layout.
    if (!plus) {
        Find<QCheckBox>("ckb_j")->click();
    }
    Find<QRadioButton>(QStringLiteral("rdb_flymodel_%1").arg(model))->click();
    // Clicking a box that is already checked unchecks it and hands over to the other box, so the
    // wanted box is clicked again if it ended unchecked.
    Find<QCheckBox>(plus ? QStringLiteral("ckb_j") : QStringLiteral("ckb_x"))->click();
    if (!Find<QCheckBox>(plus ? QStringLiteral("ckb_j") : QStringLiteral("ckb_x"))->isChecked()) {
        Find<QCheckBox>(plus ? QStringLiteral("ckb_j") : QStringLiteral("ckb_x"))->click();
    }
    QCOMPARE(m_window->FlyModel(), model);

    for (int i = 0; i < 8; ++i) {
        auto* bar = Find<LedBar>(QStringLiteral("iled_moto_%1").arg(i + 1));
        auto* label = Find<QLabel>(QStringLiteral("sLabel_moto_%1").arg(i + 1));
        const bool shown = places[i] != QPoint(-1, -1);
        QCOMPARE(!bar->isHidden(), shown);
        QCOMPARE(!label->isHidden(), shown);
        if (shown) {
            // Every bar is 20x78, and its label sits 11 px left of and 26 px below the bar's
            // corner, with the motor number under an "M".
            QCOMPARE(bar->geometry(), QRect(places[i], QSize(20, 78)));
            QCOMPARE(label->pos(), places[i] + QPoint(-11, 26));
            QCOMPARE(label->text(), QStringLiteral("M\n%1").arg(i + 1));
        }
    }
}

void tst_TForm_state::layoutBoxesStayExclusive()
{
    // The window starts as four motors in X.
    auto* x = Find<QCheckBox>("ckb_x");
    auto* plus = Find<QCheckBox>("ckb_j");
    QVERIFY(x->isChecked());
    QVERIFY(!plus->isChecked());
    QVERIFY(Find<QRadioButton>("rdb_flymodel_4")->isChecked());

    plus->click();
    QVERIFY(plus->isChecked());
    QVERIFY(!x->isChecked());
    QCOMPARE(m_window->Layout(), telsoren::views::FrameLayout::Plus);

    plus->click();  // clicking "+" while it is checked hands over to "X"
    QVERIFY(!plus->isChecked());
    QVERIFY(x->isChecked());
    QCOMPARE(m_window->Layout(), telsoren::views::FrameLayout::X);

    // Clicking a checked "X" hands back to "+", and the four-motor plus layout moves M1 to (113,
    // 10) at once.
    x->click();
    QVERIFY(!x->isChecked());
    QVERIFY(plus->isChecked());
    QCOMPARE(Find<LedBar>("iled_moto_1")->pos(), QPoint(113, 10));
}

void tst_TForm_state::voltageGauge_data()
{
    QTest::addColumn<float>("voltage");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<double>("position");
    // The rows fit (voltage - minimum) / (maximum - minimum + 1) x 100, truncated and held within
    // 0..100. For example, (11.1 - 10) / 3.6 x 100 = 30.5 shows 30, and the maximum itself gives
    // 2.6 / 3.6 = 72.2, so 72.
    QTest::addRow("divisor has one volt more, truncated") << 11.1f << "10"
                                                          << "12.6" << 30.0;
    QTest::addRow("at the minimum") << 10.0f << "10"
                                    << "12.6" << 0.0;
    QTest::addRow("below the minimum") << 9.0f << "10"
                                       << "12.6" << 0.0;
    QTest::addRow("at the maximum is not full") << 12.6f << "10"
                                                << "12.6" << 72.0;
    QTest::addRow("one volt above the maximum") << 13.6f << "10"
                                                << "12.6" << 100.0;
    QTest::addRow("far above") << 30.0f << "10"
                               << "12.6" << 100.0;
    QTest::addRow("negative fraction truncates to 0") << 9.99f << "10"
                                                      << "12.6" << 0.0;
    // Minimum 3 and maximum 2 make the divisor 2 - 3 + 1 = 0, and the gauge shows 0 instead of
    // failing.
    QTest::addRow("divisor 0 shows 0") << 5.0f << "3"
                                       << "2" << 0.0;
}

void tst_TForm_state::voltageGauge()
{
    QFETCH(float, voltage);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(double, position);
    SetBounds(minimum, maximum);
    m_telemetry.VOTAGE1 = voltage;
    // ACC_X serves as a marker checked after the gauge.
    m_telemetry.ACC_X = 77;
    m_window->Refresh();
    QCOMPARE(Find<LinearGauge>("iLinearGauge_votage")->Position(), position);
    // The refresh goes on past the gauge whatever the bounds.
    QCOMPARE(Find<NumericReadout>("iao_accx")->Text(), QStringLiteral("77"));
}

void tst_TForm_state::gaugeMarksLowestAndHighest()
{
    auto* gauge = Find<LinearGauge>("iLinearGauge_votage");
    QCOMPARE(gauge->Minimum(), 0.0);
    QCOMPARE(gauge->Maximum(), 100.0);
    // The gauge runs from 0 to 100 in three coloured sections: red up to 20 and green from 40.
    QCOMPARE(gauge->Sections().size(), size_t{3});
    QCOMPARE(gauge->Sections()[0].to, 20.0);
    QCOMPARE(gauge->Sections()[0].color, QColor(255, 0, 0));
    QCOMPARE(gauge->Sections()[2].from, 40.0);
    QCOMPARE(gauge->Sections()[2].color, QColor(0, 255, 0));
    // With bounds 10 and 12 the divisor is 3. The four voltages give 50, 10, 96 (from 96.7) and
    // 33. The gauge ends at 33, with marks at the lowest (10) and highest (96) positions seen.
    SetBounds("10", "12");
    for (float volts : {11.5f, 10.3f, 12.9f, 11.0f}) {
        m_telemetry.VOTAGE1 = volts;
        m_window->Refresh();
    }
    QCOMPARE(gauge->Position(), 33.0);
    QCOMPARE(gauge->LowestMark().value_or(-1), 10.0);
    QCOMPARE(gauge->HighestMark().value_or(-1), 96.0);
}

void tst_TForm_state::boundFieldsWriteRecordAndSave()
{
    auto* low = Find<NumericEntry>("iao_votagemin");
    auto* high = Find<NumericEntry>("iao_votagemax");

    low->setText(QStringLiteral("10.5"));
    emit low->editingFinished();
    // Finishing an edit writes the bound into the record and calls the save callback once.
    QCOMPARE(m_telemetry.VOTAGE1_MIN, 10.5f);
    QCOMPARE(m_saves, 1);

    high->setText(QStringLiteral("12.6"));
    emit high->editingFinished();
    QCOMPARE(m_telemetry.VOTAGE1_MAX, 12.6f);
    QCOMPARE(m_saves, 2);

    // The right end accepts 1 to 999.
    high->setText(QStringLiteral("0.5"));
    emit high->editingFinished();
    // 0.5 is raised to 1 and 5000 is lowered to 999. Each clamp rewrites the field with two
    // decimals and still saves.
    QCOMPARE(m_telemetry.VOTAGE1_MAX, 1.0f);
    QCOMPARE(high->text(), QStringLiteral("1.00"));
    high->setText(QStringLiteral("5000"));
    emit high->editingFinished();
    QCOMPARE(m_telemetry.VOTAGE1_MAX, 999.0f);
    QCOMPARE(m_saves, 4);

    // Text that is no number changes nothing and saves nothing.
    low->setText(QStringLiteral("abc"));
    emit low->editingFinished();
    QCOMPARE(m_telemetry.VOTAGE1_MIN, 10.5f);
    // The field shows the last good value again, with two decimals.
    QCOMPARE(low->text(), QStringLiteral("10.50"));
    QCOMPARE(m_saves, 4);
}

void tst_TForm_state::showingLoadsBoundsAndStartsRefresh()
{
    m_telemetry.VOTAGE1_MIN = 10.0f;
    m_telemetry.VOTAGE1_MAX = 12.6f;
    // The refresh runs only while the window is shown.
    QVERIFY(!m_window->RefreshRunning());
    m_window->show();
    QVERIFY(m_window->RefreshRunning());
    QCOMPARE(Find<NumericEntry>("iao_votagemin")->Value(), double(10.0f));
    QCOMPARE(Find<NumericEntry>("iao_votagemax")->Value(), double(12.6f));
    QCOMPARE(m_saves, 2);  // loading passes through the edit path
    QCOMPARE(m_telemetry.VOTAGE1_MAX, 12.6f);

    m_window->close();
    QVERIFY(!m_window->RefreshRunning());

    // First start defaults (0, 0.1): the right end field cannot hold 0.1, so the record gets 1.
    m_telemetry.VOTAGE1_MIN = 0.0f;
    m_telemetry.VOTAGE1_MAX = 0.1f;
    m_window->show();
    // Loading clamps the right end to 1, writes that back to the record and saves twice more.
    QCOMPARE(m_telemetry.VOTAGE1_MAX, 1.0f);
    QCOMPARE(m_saves, 4);
}

void tst_TForm_state::showDataTogglesHeight()
{
    auto* button = Find<QPushButton>("btn_statedata");
    QCOMPARE(button->text(), QStringLiteral("显示数据"));
    // The data button toggles between the full 607 px height and 350, which matches the scene's
    // height.
    QCOMPARE(m_window->size(), QSize(866, 607));
    button->click();
    QCOMPARE(m_window->height(), 350);
    button->click();
    QCOMPARE(m_window->height(), 607);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Telsoren地面站--姿态显示"));
}

void tst_TForm_state::cameraFollowsRightDragAndWheel()
{
    m_window->show();
    auto* scene = Find<SceneView>("dxScene1");
    QCOMPARE(scene->geometry(), QRect(0, 0, 400, 350));
    const double startZ = scene->CameraZAngle();
    const double startX = scene->CameraXAngle();
    QCOMPARE(startZ, -20.0);
    QCOMPARE(startX, 25.0);

    // A move without the right button changes nothing.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), scene->mapToGlobal(QPointF(100, 100)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A left press with a plain move must leave the camera alone.
    QApplication::sendEvent(scene, &press);
    QMouseEvent leftMove(QEvent::MouseMove, QPointF(150, 130), scene->mapToGlobal(QPointF(150, 130)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(scene, &leftMove);
    QCOMPARE(scene->CameraZAngle(), startZ);
    // The left press still records its point in Down; only the move is ignored.
    QCOMPARE(scene->Down().X, 100.0f);

    QMouseEvent rightPress(QEvent::MouseButtonPress, QPointF(200, 100), scene->mapToGlobal(QPointF(200, 100)),
                           Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(scene, &rightPress);
    QCOMPARE(scene->Down().X, 200.0f);
    QCOMPARE(scene->Down().Y, 100.0f);
    QMouseEvent rightMove(QEvent::MouseMove, QPointF(210, 95), scene->mapToGlobal(QPointF(210, 95)), Qt::NoButton,
                          Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(scene, &rightMove);
    QCOMPARE(scene->CameraZAngle(), startZ + 10);  // ten pixels right: ten degrees about the vertical
    // Five pixels up lowers the X angle by five degrees. Down follows the cursor, so the next move
    // is measured from 210.
    QCOMPARE(scene->CameraXAngle(), startX - 5);
    QCOMPARE(scene->Down().X, 210.0f);
    QCOMPARE(scene->Down().Z, 0.0f);

    const double startY = scene->Camera().position.y;
    QWheelEvent away(QPointF(50, 50), scene->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scene, &away);
    // A wheel delta of 120 moves the camera 1.2 along y, which is 0.01 per unit. The -240 that
    // follows moves it 2.4 back, ending 1.2 below the start.
    QVERIFY(std::abs(scene->Camera().position.y - (startY + 1.2)) < 1e-9);
    QWheelEvent toward(QPointF(50, 50), scene->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scene, &toward);
    QVERIFY(std::abs(scene->Camera().position.y - (startY - 1.2)) < 1e-9);
}

void tst_TForm_state::colorsReachEveryInstrument()
{
    const QColor background(10, 20, 30);
    const QColor font(200, 210, 220);
    // One call must recolour readouts, entry fields, gauge, tapes and the group box.
    m_window->ApplyColors(background, font);
    for (auto* readout : m_window->findChildren<NumericReadout*>()) {
        QCOMPARE(readout->BackgroundColor(), background);
        QCOMPARE(readout->FontColor(), font);
    }
    QCOMPARE(m_window->findChildren<NumericReadout*>().size(),
             31);  // 10 RC, 9 sensors, 2 altitudes, 7 GPS, 3 voltage and current
    QCOMPARE(Find<NumericEntry>("iao_votagemin")->palette().color(QPalette::Base), background);
    QCOMPARE(Find<NumericEntry>("iao_votagemax")->palette().color(QPalette::Text), font);
    QCOMPARE(Find<LinearGauge>("iLinearGauge_votage")->BackgroundColor(), background);
    QCOMPARE(Find<LinearGauge>("iLinearGauge_votage")->FontColor(), font);
    QCOMPARE(Find<SlidingScale>("iSlidingScale_alt_prs")->BackgroundColor(), background);
    QCOMPARE(Find<SlidingScale>("iSlidingScale_alt_csb")->BackgroundColor(), background);
    // The group box behind the instruments takes the background through its palette.
    QCOMPARE(Find<QWidget>("gpb_dpy")->palette().color(QPalette::Window), background);
}

void tst_TForm_state::receivePassBringsNewAttitude_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("atOnce");
    // Each row gives whether the window is shown, when the pass comes after the refresh at 0 ms,
    // what changes, and whether that pass redraws the horizon at once.
    const int gap = TForm_state::kHorizonGapMs;
    QTest::addRow("roll, long after the last refresh") << true << 60 << "roll" << true;
    QTest::addRow("pitch, right at the gap") << true << gap << "pitch" << true;
    QTest::addRow("yaw") << true << 60 << "yaw" << true;
    QTest::addRow("arming colours the sky") << true << 60 << "armed" << true;
    // One millisecond short of the gap, the change is held; the second pass, a full gap later,
    // brings it.
    QTest::addRow("roll, within the gap: waits") << true << gap - 1 << "roll" << false;
    QTest::addRow("nothing new: nothing redrawn") << true << 60 << "none" << false;
    QTest::addRow("only a sensor: not the horizon's business") << true << 60 << "sensor" << false;
    QTest::addRow("hidden: nothing") << false << 60 << "roll" << false;
    // Radius 122 px: 0.2 degrees of roll move the rim 0.43 px, 0.2 of pitch shift the disc 0.61 px.
    QTest::addRow("roll tremor under a pixel: waits for the tick") << true << 60 << "roll tremor" << false;
    QTest::addRow("pitch creep under a pixel: waits for the tick") << true << 60 << "pitch creep" << false;
    // Together the two shifts come to 0.43 + 0.61 = 1.04 px, past one pixel, so the disc moves.
    QTest::addRow("both under a pixel, a pixel together") << true << 60 << "roll and pitch creep" << true;
    // Moving the course from 3 to 3.05 shifts the tape by less than a pixel.
    QTest::addRow("course within the tape's pixel: waits") << true << 60 << "course creep" << false;
}

// A receive pass that moved the aircraft reaches the horizon's disc at once instead of at the next 80 ms
// tick, but never sooner than kHorizonGapMs after the last horizon refresh; a pass after the gap brings what
// was held back. The horizon's numbers keep what they show until the tick.
void tst_TForm_state::receivePassBringsNewAttitude()
{
    QFETCH(bool, shown);
    QFETCH(int, afterMs);
    QFETCH(QString, change);
    QFETCH(bool, atOnce);
    auto* horizon = Find<AttitudeIndicator>("AbVCInd");
    // A hidden window never redraws early, on this pass or the next.
    if (shown) {
        m_window->show();
    }
    m_telemetry.ANGLE_X = 1;
    m_telemetry.ANGLE_Y = 2;
    m_telemetry.ANGLE_Z = 3;
    // This refresh at time 0 sets the baseline the passes are compared with.
    m_window->Refresh();
    const int before = m_window->HorizonRefreshes();
    m_now = afterMs;
    if (change == QLatin1String("roll")) {
        m_telemetry.ANGLE_X = -12.5f;
    } else if (change == QLatin1String("pitch")) {
        m_telemetry.ANGLE_Y = 7.25f;
    } else if (change == QLatin1String("yaw")) {
        m_telemetry.ANGLE_Z = 90;
    } else if (change == QLatin1String("armed")) {
        m_telemetry.FLY_ARMED = true;
    } else if (change == QLatin1String("sensor")) {
        m_telemetry.ACC_X = 500;
    } else if (change == QLatin1String("roll tremor")) {
        m_telemetry.ANGLE_X = 1.2f;
    } else if (change == QLatin1String("pitch creep")) {
        m_telemetry.ANGLE_Y = 2.2f;
    } else if (change == QLatin1String("roll and pitch creep")) {
        m_telemetry.ANGLE_X = 1.2f;
        m_telemetry.ANGLE_Y = 2.2f;
    } else if (change == QLatin1String("course creep")) {
        m_telemetry.ANGLE_Z = 3.05f;
    }
    // The horizon's roll differs from the record only if roll was changed and the pass did not
    // redraw.
    const bool rollChanged = m_telemetry.ANGLE_X != 1;
    const QString rollText = QStringLiteral("Roll %1").arg(double(m_telemetry.ANGLE_X), 0, 'f', 2);
    const QString pitchText = QStringLiteral("Pitch %1").arg(double(m_telemetry.ANGLE_Y), 0, 'f', 2);
    m_window->ReceivePassed();
    QCOMPARE(m_window->HorizonRefreshes() - before, atOnce ? 1 : 0);
    QCOMPARE(horizon->Roll() == double(m_telemetry.ANGLE_X), atOnce || !rollChanged);
    // The roll text keeps its time-0 value even when the disc moved; texts wait for Refresh.
    QCOMPARE(horizon->RollText(), QStringLiteral("Roll 1.00"));

    // A second pass comes a full gap later. Rows that already redrew have nothing new, and a large
    // roll change that was held redraws now. Sub-pixel changes and hidden windows still wait.
    m_now = afterMs + TForm_state::kHorizonGapMs;
    m_window->ReceivePassed();
    const bool moved = shown && (atOnce || change == QLatin1String("roll"));
    QCOMPARE(m_window->HorizonRefreshes() - before, moved ? 1 : 0);
    if (moved) {
        QCOMPARE(horizon->Roll(), double(m_telemetry.ANGLE_X));
        QCOMPARE(horizon->Pitch(), double(m_telemetry.ANGLE_Y));
        QCOMPARE(horizon->Course(), double(m_telemetry.ANGLE_Z));
        QCOMPARE(horizon->SkyColor(),
                 m_telemetry.FLY_ARMED ? TForm_state::ArmedSkyColor() : TForm_state::DisarmedSkyColor());
        // The pitch text also stays old after the early redraw.
        QCOMPARE(horizon->PitchText(), QStringLiteral("Pitch 2.00"));
    }

    // The tick brings the exact numbers to the texts in every row.
    m_window->Refresh();
    QCOMPARE(horizon->RollText(), rollText);
    QCOMPARE(horizon->PitchText(), pitchText);
}

// A pass that turns the course tape but creeps the pitch by less than a pixel moves the tape alone: the disc
// is the dear part to draw. The tick shows the exact number.
void tst_TForm_state::passMovesOnlyWhatMovesAPixel()
{
    auto* horizon = Find<AttitudeIndicator>("AbVCInd");
    m_window->show();
    m_telemetry.ANGLE_X = 1;
    m_telemetry.ANGLE_Y = 2;
    m_telemetry.ANGLE_Z = 3;
    m_window->Refresh();
    const int before = m_window->HorizonRefreshes();
    m_now = 60;
    // Pitch creeps 0.2 degree, which is under a pixel, while yaw turns 87 degrees.
    m_telemetry.ANGLE_Y = 2.2f;
    m_telemetry.ANGLE_Z = 90;
    m_window->ReceivePassed();
    QCOMPARE(m_window->HorizonRefreshes() - before, 1);
    QCOMPARE(horizon->Course(), 90.0);
    // The redraw moves the course tape to 90 but leaves the disc's pitch at 2.0.
    QCOMPARE(horizon->DiscPitch(), 2.0);

    m_window->Refresh();
    QCOMPARE(horizon->PitchText(), QStringLiteral("Pitch 2.20"));
    // Even the tick leaves the disc at 2.0, while the text gets 2.20.
    QCOMPARE(horizon->DiscPitch(), 2.0);
}

namespace {

// Names of the widgets that received a paint event.
class PaintWatch : public QObject {
public:
    QSet<QString> painted;

protected:
    // Records the object name of each widget that receives a paint event, then passes the event on
    // so painting proceeds.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted.insert(watched->objectName());
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void tst_TForm_state::refreshPaintsOnlyWhatChanged_data()
{
    using Change = std::function<void(TelemetryState&)>;
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("painted");
    // The 3-D view repaints on every tick: its text swings.
    QTest::addRow("nothing") << Change([](TelemetryState&) {}) << QStringList{"dxScene1"};
    QTest::addRow("accelerometer") << Change([](TelemetryState& t) { t.ACC_X = 812; })
                                   << QStringList{"dxScene1", "iao_accx"};
    QTest::addRow("roll") << Change([](TelemetryState& t) { t.ANGLE_X = -4.5f; }) << QStringList{"dxScene1", "AbVCInd"};
    QTest::addRow("barometer") << Change([](TelemetryState& t) { t.ALT_PRS = 125.5f; })
                               << QStringList{"dxScene1", "iao_alt_prs", "iSlidingScale_alt_prs"};
    // Going from 1450 to 1460 changes the readout's text but stays within one lamp of the bar, so
    // the bar does not paint.
    QTest::addRow("throttle within one lamp")
        << Change([](TelemetryState& t) { t.RC_THROT = 1460; }) << QStringList{"dxScene1", "iio_throt"};
    // Voltage repaints both of its readouts and the gauge, whose position moves with it.
    QTest::addRow("voltage") << Change([](TelemetryState& t) { t.VOTAGE1 = 11.2f; })
                             << QStringList{"dxScene1", "iao_votage_1", "iao_votage_show", "iLinearGauge_votage"};
}

// Dozens of instruments take their value on every tick; only those whose picture changes may paint.
void tst_TForm_state::refreshPaintsOnlyWhatChanged()
{
    using Change = std::function<void(TelemetryState&)>;
    QFETCH(Change, change);
    QFETCH(QStringList, painted);
    // A non-zero baseline makes each change a real change; the voltage bounds keep the gauge's
    // divisor non-zero.
    m_telemetry.ANGLE_X = 3;
    m_telemetry.ANGLE_Y = -2;
    m_telemetry.ANGLE_Z = 40;
    m_telemetry.ACC_X = 800;
    m_telemetry.ALT_PRS = 120;
    m_telemetry.RC_THROT = 1450;
    m_telemetry.VOTAGE1 = 12.1f;
    m_telemetry.VOTAGE1_MIN = 10;
    m_telemetry.VOTAGE1_MAX = 12.6f;
    m_telemetry.Gps_Data.Sta = 3;
    m_window->show();
    // Paint events come only once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    PaintWatch watch;
    // Installed on the application, the filter sees the paint events of every child widget.
    qApp->installEventFilter(&watch);
    m_window->Refresh();
    // The first refresh paints everything. Waiting for these two lets that first round finish
    // before the set is cleared.
    QTRY_VERIFY(watch.painted.contains("dxScene1"));
    QTRY_VERIFY(watch.painted.contains("iao_accx"));

    watch.painted.clear();
    change(m_telemetry);
    m_window->Refresh();
    // The scene repaints on every tick, so its paint marks the round as finished.
    QTRY_VERIFY(watch.painted.contains("dxScene1"));
    qApp->removeEventFilter(&watch);
    QStringList shown = watch.painted.values();
    shown.sort();
    painted.sort();
    // The painted set must equal the expected names: a missing name is a change that did not show,
    // and an extra one is a needless repaint.
    QCOMPARE(shown, painted);
}

// Widgets need a full application, so this test uses QTEST_MAIN instead of the GUI-less form.
QTEST_MAIN(tst_TForm_state)
#include "tst_attitude_window.moc"

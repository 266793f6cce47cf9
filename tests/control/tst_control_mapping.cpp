/*
 * Drives ControlMapping on its own, with no window or device, and checks the ten channel values it
 * gives in flight-stick, gamepad and keyboard-and-mouse modes. Each test builds a mapping with
 * StickMapping or a bare ControlMapping, then feeds it axis reports through ProcessReport, keys
 * through KeyDown and KeyUp, or a cursor position through ControlTick. It then compares the shown
 * values, the throttle base or the button state. Reports change stick values, button state and the
 * gamepad throttle base, while button functions, AUX steps, key steps and the trim act on
 * ControlTick, so each test's order of reports and ticks is part of what it checks. Channels run
 * throttle, yaw, roll, pitch, then AUX1 to AUX6.
 */
#include <QtTest>
#include <vector>

#include "control/control_mapping.h"

using namespace telsoren::control;

// QTest data columns can only hold registered metatypes, so both column types used in the data
// tables are declared here.
Q_DECLARE_METATYPE(std::vector<AxisInput>)
Q_DECLARE_METATYPE(ChannelValues)

namespace {

constexpr uint32_t kMax = 1000;  ///< a round logical maximum keeps the expected values readable

// AxisInput is built as usage, logical maximum, raw value in that order; the usage enum is
// narrowed to the 16-bit field the struct holds.
AxisInput Axis(AxisUsage usage, uint32_t raw, uint32_t max = kMax) { return {static_cast<uint16_t>(usage), max, raw}; }

// The four flags default to false, so a call that passes only sensitivities gives an unreversed
// tuning.
Tuning MakeTuning(int thr, int yaw, int rol, int pit, bool rThr = false, bool rYaw = false, bool rRol = false,
                  bool rPit = false)
{
    // Pairs of sensitivity and reversed flag, in the order throttle, yaw, roll, pitch.
    return {{thr, rThr}, {yaw, rYaw}, {rol, rRol}, {pit, rPit}};
}

// Sensitivity 100 on every channel leaves deflections unscaled, so expected values follow directly
// from the raw axis positions.
const Tuning kPlain = MakeTuning(100, 100, 100, 100);

// Channels past the listed values stay zero, because out is value-initialised before the copy.
ChannelValues Values(std::initializer_list<int> v)
{
    ChannelValues out{};
    std::copy(v.begin(), v.end(), out.begin());
    return out;
}

// The mode is set before the tuning, and the mapping is returned by value, so each test row gets
// its own fresh state.
ControlMapping StickMapping(ControlMode mode, const Tuning& tuning = kPlain)
{
    ControlMapping m;
    m.SetMode(mode);
    m.SetTuning(tuning);
    return m;
}

// Assigns a button to one function of the table.
ButtonTable Assign(ButtonFunction function, int button, int value = 0, ButtonTable table = {})
{
    // The table is indexed by the function's enum value, so a function's place in the table comes
    // from the enum and not from the order of Assign calls. Taking the table by value lets calls
    // nest, with the inner call's table passed into the outer one.
    table[static_cast<size_t>(function)] = {button, value};
    return table;
}

}  // namespace

// Test slots come in pairs: a _data slot builds the rows and the slot of the same name runs once
// per row.
class tst_ControlMapping : public QObject {
    Q_OBJECT
private slots:
    void flightStickAxes_data();
    void flightStickAxes();
    void gamepadAxes_data();
    void gamepadAxes();
    void gamepadThrottleIsARate_data();
    void gamepadThrottleIsARate();
    void gamepadThrottleRisesToTheTop();
    void throttleBasePastTheTopShowsTheTop_data();
    void throttleBasePastTheTopShowsTheTop();
    void heldThrottleButtonNeverPassesTop_data();
    void heldThrottleButtonNeverPassesTop();
    void shortPressFiresOnceAndOnlyForTheFirstFunction();
    void auxButtonStepsOnRelease_data();
    void auxButtonStepsOnRelease();
    void auxButtonCyclesOncePerPress();
    void valueFunctions_data();
    void valueFunctions();
    void reportWithoutButtonsReleasesAll();
    void mouseRows_data();
    void mouseRows();
    void keySteps_data();
    void keySteps();
    void digitKeyStepsOncePerPress();
    void keyboardModeIgnoresReports();
};

// Expected values fit one rule: an axis normalises to 1000 + raw * 1000 / max, rounded down. Yaw,
// roll and pitch are then scaled around 1500 by sensitivity / 100, with pitch inverted. Throttle
// is inverted and scaled up from 1000. An absent axis counts as 0 rather than 1000, which is why,
// at sensitivity 10, yaw and roll show 1500 - 150 = 1350 and pitch 1650.
void tst_ControlMapping::flightStickAxes_data()
{
    QTest::addColumn<Tuning>("tuning");
    QTest::addColumn<std::vector<AxisInput>>("axes");
    QTest::addColumn<ChannelValues>("shown");

    using U = AxisUsage;
    // With every axis absent, yaw and roll compute to 0 and pitch to 3000. Only the clamp brings
    // them to 1000 and 2000.
    QTest::addRow("no axes: every channel held within the range")
        << kPlain << std::vector<AxisInput>{} << Values({1000, 1000, 1000, 2000, 1000, 1000, 1000, 1000, 1000, 1000});
    QTest::addRow("axes at the maximum: roll 2000, pitch 1000, throttle 1000, yaw 2000")
        << kPlain << std::vector<AxisInput>{Axis(U::X, kMax), Axis(U::Y, kMax), Axis(U::Z, kMax), Axis(U::Rz, kMax)}
        << Values({1000, 2000, 2000, 1000, 1000, 1000, 1000, 1000, 1000, 1000});
    // Z at 0 inverts to 2000, and throttle scales from the low end: 1000 + 1000 * 50 / 100 = 1500.
    QTest::addRow("Z at 0 with throttle sensitivity 50 gives 1500")
        << MakeTuning(50, 100, 100, 100) << std::vector<AxisInput>{Axis(U::Z, 0)}
        << Values({1500, 1000, 1000, 2000, 1000, 1000, 1000, 1000, 1000, 1000});
    // Reversing pitch undoes its inversion, so Y at the maximum gives 2000 rather than 1000. The
    // reversed throttle at Z 0 gives 1000.
    QTest::addRow("reversed throttle and pitch")
        << MakeTuning(100, 100, 100, 100, true, false, false, true)
        << std::vector<AxisInput>{Axis(U::Z, 0), Axis(U::Y, kMax), Axis(U::X, 500), Axis(U::Rz, 500)}
        << Values({1000, 1500, 1500, 2000, 1000, 1000, 1000, 1000, 1000, 1000});
    QTest::addRow("reversed yaw and roll")
        << MakeTuning(100, 100, 100, 100, false, true, true, false)
        << std::vector<AxisInput>{Axis(U::Rz, kMax), Axis(U::X, 250), Axis(U::Y, 500), Axis(U::Z, kMax)}
        << Values({1000, 1000, 1750, 1500, 1000, 1000, 1000, 1000, 1000, 1000});
    // AUX channels take 1000 + normalised raw and ignore the tuning: slider 100 gives 1100, Ry 600
    // gives 1600, Rx at the maximum gives 2000.
    QTest::addRow("slider, Ry and Rx drive AUX1 to AUX3 without sensitivity")
        << MakeTuning(10, 10, 10, 10)
        << std::vector<AxisInput>{Axis(U::Slider, 100), Axis(U::Ry, 600), Axis(U::Rx, kMax), Axis(U::Z, kMax)}
        << Values({1000, 1350, 1350, 1650, 1100, 1600, 2000, 1000, 1000, 1000});
    // Each channel is doubled away from its base. Roll becomes 1500 + 2 * 500 = 2500 and throttle
    // 1000 + 2 * 1000 = 3000, and both show as 2000. Yaw and pitch reach 500 and 0, which show as
    // 1000.
    QTest::addRow("sensitivity 200 would leave the range: shown values are held inside")
        << MakeTuning(200, 200, 200, 200)
        << std::vector<AxisInput>{Axis(U::X, kMax), Axis(U::Y, kMax), Axis(U::Rz, 0), Axis(U::Z, 0)}
        << Values({2000, 1000, 2000, 1000, 1000, 1000, 1000, 1000, 1000, 1000});
    // Yaw at Rz 0 gives 1500 - 4 * 500 = -500, shown as 1000. Pitch at Y 0 goes the other way and
    // shows as 2000.
    QTest::addRow("sensitivity 400 would go negative: held at 1000")
        << MakeTuning(100, 400, 400, 400) << std::vector<AxisInput>{Axis(U::Rz, 0), Axis(U::X, 0), Axis(U::Y, 0)}
        << Values({1000, 1000, 1000, 2000, 1000, 1000, 1000, 1000, 1000, 1000});
    // Yaw at Rz 433 normalises to 1433, and -67 * 30 / 100 = -20.1 floors to -21, giving 1479.
    // Roll at X 567 gives +20.1, which floors to 20, giving 1520.
    QTest::addRow("scaling rounds towards minus infinity")
        << MakeTuning(100, 30, 30, 100) << std::vector<AxisInput>{Axis(U::Rz, 433), Axis(U::X, 567), Axis(U::Y, 500)}
        << Values({1000, 1479, 1520, 1500, 1000, 1000, 1000, 1000, 1000, 1000});
    // 1 * 1000 / 3 = 333.33 is cut to 333 before the 1000 offset is added.
    QTest::addRow("normalising rounds down: raw 1 of 3 is 1333")
        << kPlain << std::vector<AxisInput>{Axis(U::X, 1, 3), Axis(U::Y, 500)}
        << Values({1000, 1000, 1333, 1500, 1000, 1000, 1000, 1000, 1000, 1000});
    // The X axis with maximum 0 leaves roll absent, and the usage 0x39 matches no channel. The
    // second Y report replaces the first, so pitch is 1000 and not 2000.
    QTest::addRow("maximum 0 is skipped, unknown usages ignored, a later capability wins")
        << kPlain << std::vector<AxisInput>{Axis(U::X, 7, 0), {0x39, kMax, kMax}, Axis(U::Y, 0), Axis(U::Y, kMax)}
        << Values({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000});
}

void tst_ControlMapping::flightStickAxes()
{
    QFETCH(Tuning, tuning);
    QFETCH(std::vector<AxisInput>, axes);
    QFETCH(ChannelValues, shown);
    ControlMapping m = StickMapping(ControlMode::FlightStick, tuning);
    // The empty button list means no button is held in this report.
    m.ProcessReport(axes, {});
    const ChannelValues got = m.ShowStickSet();
    QCOMPARE(QList<int>(got.begin(), got.end()), QList<int>(shown.begin(), shown.end()));
}

// In gamepad mode X drives yaw, Z drives roll and Rz drives pitch. With unreversed tuning, Z at
// its maximum gives roll 2000 while Rz at its maximum gives pitch 1000.
void tst_ControlMapping::gamepadAxes_data()
{
    QTest::addColumn<Tuning>("tuning");
    QTest::addColumn<std::vector<AxisInput>>("axes");
    QTest::addColumn<QList<int>>("yawRollPitch");

    using U = AxisUsage;
    QTest::addRow("X is yaw, Z is roll inverted, Rz is pitch inverted")
        << kPlain << std::vector<AxisInput>{Axis(U::X, kMax), Axis(U::Z, kMax), Axis(U::Rz, kMax)}
        << QList<int>{2000, 2000, 1000};
    QTest::addRow("reversing roll and pitch undoes the inversion")
        << MakeTuning(100, 100, 100, 100, false, true, true, true)
        << std::vector<AxisInput>{Axis(U::X, kMax), Axis(U::Z, kMax), Axis(U::Rz, kMax)}
        << QList<int>{1000, 1000, 2000};
    // Each axis at 0 normalises to 1000: 500 below centre, halved to 250. Pitch is inverted, so it
    // lands at 1750 instead of 1250.
    QTest::addRow("sensitivity 50 halves the deflection")
        << MakeTuning(100, 50, 50, 50) << std::vector<AxisInput>{Axis(U::X, 0), Axis(U::Z, 0), Axis(U::Rz, 0)}
        << QList<int>{1250, 1250, 1750};
}

// The AUX1 check shows that gamepad axes leave the AUX channels at 1000.
void tst_ControlMapping::gamepadAxes()
{
    QFETCH(Tuning, tuning);
    QFETCH(std::vector<AxisInput>, axes);
    QFETCH(QList<int>, yawRollPitch);
    ControlMapping m = StickMapping(ControlMode::Gamepad, tuning);
    m.ProcessReport(axes, {});
    QCOMPARE((QList<int>{m.StickYaw(), m.StickRoll(), m.StickPitch()}), yawRollPitch);
    QCOMPARE(m.StickAux(1), 1000);
}

// Each report moves the throttle base by (1500 - scaled) / 100, truncated towards zero. Here
// scaled is 1000 + (1000 + Y - 1000) * sensitivity / 100 before inversion. For example, Y 400
// gives 1400 and moves the base by +1, while Y 599 gives -0.99, which truncates to 0.
void tst_ControlMapping::gamepadThrottleIsARate_data()
{
    QTest::addColumn<uint32_t>("yRaw");
    QTest::addColumn<Tuning>("tuning");
    QTest::addColumn<int>("perReport");

    QTest::addRow("full up: +5") << 0u << kPlain << 5;
    QTest::addRow("full down: -5") << kMax << kPlain << -5;
    QTest::addRow("centre: nothing") << 500u << kPlain << 0;
    QTest::addRow("99 above the centre: nothing") << 401u << kPlain << 0;
    QTest::addRow("100 above the centre: +1") << 400u << kPlain << 1;
    QTest::addRow("99 below the centre rounds towards zero") << 599u << kPlain << 0;
    QTest::addRow("reversed: full up lowers") << 0u << MakeTuning(100, 100, 100, 100, true) << -5;
    QTest::addRow("sensitivity 50: full up +5, scaled from the low end") << 0u << MakeTuning(50, 100, 100, 100) << 5;
    // At sensitivity 50, Y at the maximum scales to 1000 + 1000 * 50 / 100 = 1500, exactly the
    // centre, so the rate is 0.
    QTest::addRow("sensitivity 50: full down only to the centre") << kMax << MakeTuning(50, 100, 100, 100) << 0;
}

void tst_ControlMapping::gamepadThrottleIsARate()
{
    QFETCH(uint32_t, yRaw);
    QFETCH(Tuning, tuning);
    QFETCH(int, perReport);
    ControlMapping m = StickMapping(ControlMode::Gamepad, tuning);
    m.ControlTick(0, 0);  // the first tick lifts the throttle base to 1000
    const std::vector<AxisInput> axes{Axis(AxisUsage::Y, yRaw)};
    // Three reports without a tick in between show that the base moves on every report, not once
    // per tick.
    for (int i = 1; i <= 3; ++i) {
        m.ProcessReport(axes, {});
        QCOMPARE(m.ThrottleBase(), 1000 + i * perReport);
    }
}

// Five full-up reports add 25 per tick, so the base reaches 2000 from 1000 after 40 ticks. The
// other 20 ticks check that both the shown value and the base then stay at 2000 and never fall
// back.
void tst_ControlMapping::gamepadThrottleRisesToTheTop()
{
    ControlMapping m = StickMapping(ControlMode::Gamepad);
    const std::vector<AxisInput> fullUp{Axis(AxisUsage::Y, 0)};
    int last = 0;
    for (int tick = 0; tick < 60; ++tick) {
        for (int report = 0; report < 5; ++report) {
            m.ProcessReport(fullUp, {});
        }
        // Index 0 of a tick's values is the throttle.
        const int shown = m.ControlTick(0, 0)[0];
        QVERIFY2(shown <= 2000, qPrintable(QString::number(shown)));
        QVERIFY2(shown >= last, qPrintable(QStringLiteral("%1 after %2").arg(shown).arg(last)));
        last = shown;
    }
    QCOMPARE(last, 2000);
    QCOMPARE(m.ThrottleBase(), 2000);
}

// Each row pushes the computed throttle past 2000 in a different way. The stick at 200 gives 3000.
// At 150, lever 250 gives 1000 + 750 * 1.5 = 2125. The gamepad gets 500 reports of +5.
void tst_ControlMapping::throttleBasePastTheTopShowsTheTop_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("sensitivity");
    QTest::addColumn<uint32_t>("raw");  // Z for the stick, Y for the gamepad
    QTest::addColumn<int>("reports");

    QTest::addRow("stick at sensitivity 200, lever at the top") << int(ControlMode::FlightStick) << 200 << 0u << 1;
    QTest::addRow("stick at sensitivity 150, lever at 3/4") << int(ControlMode::FlightStick) << 150 << 250u << 1;
    QTest::addRow("gamepad held full up for a long time") << int(ControlMode::Gamepad) << 100 << 0u << 500;
}

void tst_ControlMapping::throttleBasePastTheTopShowsTheTop()
{
    QFETCH(int, mode);
    QFETCH(int, sensitivity);
    QFETCH(uint32_t, raw);
    QFETCH(int, reports);
    ControlMapping m = StickMapping(static_cast<ControlMode>(mode), MakeTuning(sensitivity, 100, 100, 100));
    // The stick's throttle lever is Z and the gamepad's is Y, so the row's raw value goes to the
    // matching usage.
    const AxisUsage lever = mode == int(ControlMode::Gamepad) ? AxisUsage::Y : AxisUsage::Z;
    // Three ticks check that the value stays at the top rather than showing it once.
    for (int tick = 0; tick < 3; ++tick) {
        for (int i = 0; i < reports; ++i) {
            m.ProcessReport(std::vector<AxisInput>{Axis(lever, raw)}, {});
        }
        QCOMPARE(m.ControlTick(0, 0)[0], 2000);
    }
}

// The button adds its value to the throttle on each tick it is held, on top of the Z lever. Z 100
// puts the lever at 1900, so ten ticks at 10 reach 2000 and the rest are held there.
void tst_ControlMapping::heldThrottleButtonNeverPassesTop_data()
{
    QTest::addColumn<uint32_t>("zRaw");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("shownAfterTicks");  // after 1, 2, 20 ticks

    QTest::addRow("from 1000 at 10: +10 per tick, 200 in a second") << kMax << 10 << QList<int>{1010, 1020, 1200};
    QTest::addRow("from 1900 at 10: stops at 2000") << 100u << 10 << QList<int>{1910, 1920, 2000};
    QTest::addRow("from 1990 at 100: never above 2000") << 10u << 100 << QList<int>{2000, 2000, 2000};
}

void tst_ControlMapping::heldThrottleButtonNeverPassesTop()
{
    QFETCH(uint32_t, zRaw);
    QFETCH(int, value);
    QFETCH(QList<int>, shownAfterTicks);
    ControlMapping m = StickMapping(ControlMode::FlightStick);
    m.SetButtonTable(Assign(ButtonFunction::ThrottleUp, 3, value));
    const std::vector<AxisInput> axes{Axis(AxisUsage::Z, zRaw)};
    const std::vector<int> held{3};
    QList<int> shown;
    // A report with button 3 held comes before every tick, so the trim grows once per tick and not
    // once per report.
    for (int tick = 1; tick <= 20; ++tick) {
        m.ProcessReport(axes, held);
        const int thr = m.ControlTick(0, 0)[0];
        QVERIFY2(thr <= 2000, qPrintable(QString::number(thr)));
        if (tick == 1 || tick == 2 || tick == 20) {
            shown << thr;
        }
    }
    QCOMPARE(shown, shownAfterTicks);
    // Released, the trim stays where the button left it.
    m.ProcessReport(axes, {});
    QCOMPARE(m.ControlTick(0, 0)[0], shownAfterTicks.last());
}

// Button 5 feeds two functions. ThrottleUp precedes OneKeyUp in the table through their enum
// order, even though it is assigned first here.
void tst_ControlMapping::shortPressFiresOnceAndOnlyForTheFirstFunction()
{
    ControlMapping m = StickMapping(ControlMode::FlightStick);
    // Button 5 on "油门+" and on "一键起飞": the first in the table consumes a short press.
    m.SetButtonTable(Assign(ButtonFunction::OneKeyUp, 5, 1800, Assign(ButtonFunction::ThrottleUp, 5, 7)));
    const std::vector<AxisInput> axes{Axis(AxisUsage::Z, kMax)};
    // A press and release with no tick between them leaves the button up but latched, so the tick
    // still sees one short press.
    m.ProcessReport(axes, std::vector<int>{5});
    m.ProcessReport(axes, {});
    QVERIFY(!m.ButtonDown(5));
    QVERIFY(m.ButtonLatch(5));
    // Two ticks both show 1007, which proves the latch is consumed by the first tick and
    // ThrottleUp adds 7 only once.
    QCOMPARE(m.ControlTick(0, 0)[0], 1007);
    QCOMPARE(m.ControlTick(0, 0)[0], 1007);
    // Held, both fire on the tick: the one-key function, later in the table, sets the throttle.
    m.ProcessReport(axes, std::vector<int>{5});
    QCOMPARE(m.ControlTick(0, 0)[0], 1800);
}

// AUX1 steps by the value it shows: below 1100 it goes to 1500, below 1600 to 2000, and from 1600
// up it wraps to 1000. With the slider driving AUX1 as 1000 + raw, 1599 comes from raw 599.
void tst_ControlMapping::auxButtonStepsOnRelease_data()
{
    QTest::addColumn<uint32_t>("sliderRaw");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");

    QTest::addRow("idle 1000 goes to 1500") << 0u << 1000 << 1500;
    QTest::addRow("1099 counts as idle") << 99u << 1099 << 1500;
    QTest::addRow("1100 goes to 2000") << 100u << 1100 << 2000;
    QTest::addRow("1500 goes to 2000") << 500u << 1500 << 2000;
    QTest::addRow("1599 goes to 2000") << 599u << 1599 << 2000;
    QTest::addRow("1600 goes back to 1000") << 600u << 1600 << 1000;
    QTest::addRow("2000 goes back to 1000") << kMax << 2000 << 1000;
}

void tst_ControlMapping::auxButtonStepsOnRelease()
{
    QFETCH(uint32_t, sliderRaw);
    QFETCH(int, before);
    QFETCH(int, after);
    ControlMapping m = StickMapping(ControlMode::FlightStick);
    m.SetButtonTable(Assign(ButtonFunction::Aux1, 40));
    // Every report carries the slider, as a real stick's do; the step acts on the value it left.
    const std::vector<AxisInput> slider{Axis(AxisUsage::Slider, sliderRaw)};
    m.ProcessReport(slider, {});
    QCOMPARE(m.ControlTick(0, 0)[4], before);
    // Holding the button for three ticks leaves AUX1 alone; the step acts only on the tick after
    // the release report.
    for (int tick = 0; tick < 3; ++tick) {
        m.ProcessReport(slider, std::vector<int>{40});
        QCOMPARE(m.ControlTick(0, 0)[4], before);
    }
    m.ProcessReport(slider, {});
    QCOMPARE(m.ControlTick(0, 0)[4], after);
}

void tst_ControlMapping::auxButtonCyclesOncePerPress()
{
    // The gamepad leaves the AUX channels to the buttons: 1000, 1500, 2000 and round again.
    ControlMapping m = StickMapping(ControlMode::Gamepad);
    // Index 9 of a tick's values is AUX6, the channel that ButtonFunction::Aux6 steps.
    m.SetButtonTable(Assign(ButtonFunction::Aux6, 2));
    QList<int> seen;
    for (int press = 0; press < 3; ++press) {
        // Each press runs a press report, a tick, a release report and the tick that is read. The
        // extra tick then checks that a release is stepped only once, because the next press would
        // otherwise start from a doubled step.
        m.ProcessReport({}, std::vector<int>{2});
        m.ControlTick(0, 0);
        m.ProcessReport({}, {});
        seen << m.ControlTick(0, 0)[9];
        m.ControlTick(0, 0);
    }
    QCOMPARE(seen, (QList<int>{1500, 2000, 1000}));
}

// The stick is centred with throttle low, so any channel other than 1000 for throttle, 1500 for
// the sticks and 1000 for AUX comes from the button function alone.
void tst_ControlMapping::valueFunctions_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("value");
    QTest::addColumn<ChannelValues>("shown");

    QTest::addRow("YAW+ sets yaw") << int(ButtonFunction::YawUp) << 1700
                                   << Values({1000, 1700, 1500, 1500, 1000, 1000, 1000, 1000, 1000, 1000});
    QTest::addRow("YAW-- sets yaw") << int(ButtonFunction::YawDown) << 1200
                                    << Values({1000, 1200, 1500, 1500, 1000, 1000, 1000, 1000, 1000, 1000});
    QTest::addRow("one-key stop sets the throttle")
        << int(ButtonFunction::OneKeyDown) << 1300
        << Values({1300, 1500, 1500, 1500, 1000, 1000, 1000, 1000, 1000, 1000});
    // ThrottleDown lowers the throttle from 1000 by 100, and the result is held at 1000.
    QTest::addRow("throttle down never below 1000")
        << int(ButtonFunction::ThrottleDown) << 100
        << Values({1000, 1500, 1500, 1500, 1000, 1000, 1000, 1000, 1000, 1000});
    QTest::addRow("unlock changes no channel")
        << int(ButtonFunction::Unlock) << 0 << Values({1000, 1500, 1500, 1500, 1000, 1000, 1000, 1000, 1000, 1000});
}

void tst_ControlMapping::valueFunctions()
{
    QFETCH(int, function);
    QFETCH(int, value);
    QFETCH(ChannelValues, shown);
    ControlMapping m = StickMapping(ControlMode::FlightStick);
    // Centred stick with throttle low and every AUX axis absent.
    const std::vector<AxisInput> centred{Axis(AxisUsage::Z, kMax), Axis(AxisUsage::X, 500), Axis(AxisUsage::Y, 500),
                                         Axis(AxisUsage::Rz, 500)};
    // The first report carries no button, so button 1 is pressed only after the table is set, and
    // the press reaches the tick as a held button.
    m.ProcessReport(centred, {});
    m.SetButtonTable(Assign(static_cast<ButtonFunction>(function), 1, value));
    m.ProcessReport(centred, std::vector<int>{1});
    ChannelValues got = m.ControlTick(0, 0);
    QCOMPARE(QList<int>(got.begin(), got.end()), QList<int>(shown.begin(), shown.end()));
    // After a tick with the button still held, no short-press latch is left waiting for a later
    // tick.
    QVERIFY(!m.ButtonLatch(1) || m.ButtonDown(1));
}

void tst_ControlMapping::reportWithoutButtonsReleasesAll()
{
    ControlMapping m = StickMapping(ControlMode::FlightStick);
    // Buttons 1 to 256 are tracked, while 257 is outside that range and is not marked down.
    m.ProcessReport({}, std::vector<int>{1, 40, 256, 257, 0});
    QVERIFY(m.ButtonDown(1));
    QVERIFY(m.ButtonDown(40));
    QVERIFY(m.ButtonDown(256));
    QVERIFY(!m.ButtonDown(257));
    // Passing false tells the mapping that the report carries no button data, so every button is
    // released whatever the list holds. Button 40 goes from down to up with no tick between, so it
    // is latched as a short press.
    m.ProcessReport({}, std::vector<int>{1, 40}, false);
    QVERIFY(!m.ButtonDown(1));
    QVERIFY(!m.ButtonDown(40));
    QVERIFY(m.ButtonLatch(40));
}

// For a 1920 by 1080 screen, throttle is 1000 + 2 * (1080 - y): the bottom row 1079 gives 1002 and
// row 580 gives 2000. Yaw is 1500 + 2 * (x - 960) once the offset is past 30 pixels. At 31 pixels
// left, 1500 - 62 = 1438.
void tst_ControlMapping::mouseRows_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<Tuning>("tuning");
    QTest::addColumn<int>("throttle");
    QTest::addColumn<int>("yaw");

    // Screen 1920 x 1080: half width 960.
    QTest::addRow("bottom row: 1002") << 960 << 1079 << kPlain << 1002 << 1500;
    QTest::addRow("500 rows up: 2000") << 960 << 580 << kPlain << 2000 << 1500;
    QTest::addRow("top of the screen: held at 2000") << 960 << 0 << kPlain << 2000 << 1500;
    QTest::addRow("below the screen: 1000") << 960 << 1080 << kPlain << 1000 << 1500;
    QTest::addRow("throttle sensitivity 50") << 960 << 580 << MakeTuning(50, 100, 100, 100) << 1500 << 1500;
    QTest::addRow("reversed throttle") << 960 << 1079 << MakeTuning(100, 100, 100, 100, true) << 1998 << 1500;
    QTest::addRow("30 pixels left: dead zone") << 930 << 1080 << kPlain << 1000 << 1500;
    QTest::addRow("30 pixels right: dead zone") << 990 << 1080 << kPlain << 1000 << 1500;
    QTest::addRow("31 left: 1438") << 929 << 1080 << kPlain << 1000 << 1438;
    QTest::addRow("31 right: 1562") << 991 << 1080 << kPlain << 1000 << 1562;
    QTest::addRow("far left: held at 1000") << 0 << 1080 << kPlain << 1000 << 1000;
    // Offset 33 gives -66, and -66 * 30 / 100 = -19.8 floors to -20, giving 1480.
    QTest::addRow("yaw sensitivity 30 rounds down") << 927 << 1080 << MakeTuning(100, 30, 100, 100) << 1000 << 1480;
    // Reversing yaw mirrors the 31-pixels-left case from 1438 to 1562.
    QTest::addRow("reversed yaw") << 929 << 1080 << MakeTuning(100, 100, 100, 100, false, true) << 1000 << 1562;
}

void tst_ControlMapping::mouseRows()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(Tuning, tuning);
    QFETCH(int, throttle);
    QFETCH(int, yaw);
    ControlMapping m;
    m.SetScreen(1920, 1080);
    m.SetTuning(tuning);
    // A fresh ControlMapping with no SetMode takes its throttle and yaw from the cursor position
    // passed to ControlTick.
    const ChannelValues v = m.ControlTick(x, y);
    QCOMPARE(v[0], throttle);
    QCOMPARE(v[1], yaw);
}

// While a key is held, each tick moves roll or pitch by 25 * sensitivity / 100, rounded down.
// Three ticks at 100 give 75. At 50 each step is 12, so 1536. At 999 each step is 249, giving 1500
// + 747, which is held at 2000.
void tst_ControlMapping::keySteps_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Tuning>("tuning");
    QTest::addColumn<QList<int>>("rollPitchAfterThreeTicks");

    QTest::addRow("A lowers roll 25 a tick") << kKeyA << kPlain << QList<int>{1425, 1500};
    QTest::addRow("D raises roll") << kKeyD << kPlain << QList<int>{1575, 1500};
    QTest::addRow("S lowers pitch") << kKeyS << kPlain << QList<int>{1500, 1425};
    QTest::addRow("W raises pitch") << kKeyW << kPlain << QList<int>{1500, 1575};
    QTest::addRow("reversed roll: A raises")
        << kKeyA << MakeTuning(100, 100, 100, 100, false, false, true) << QList<int>{1575, 1500};
    QTest::addRow("reversed pitch: W lowers")
        << kKeyW << MakeTuning(100, 100, 100, 100, false, false, false, true) << QList<int>{1500, 1425};
    QTest::addRow("sensitivity 50: step 12") << kKeyD << MakeTuning(100, 100, 50, 100) << QList<int>{1536, 1500};
    QTest::addRow("sensitivity 999: held at 2000") << kKeyW << MakeTuning(100, 100, 100, 999) << QList<int>{1500, 2000};
    QTest::addRow("another key centres") << 0x51 << kPlain << QList<int>{1500, 1500};
}

void tst_ControlMapping::keySteps()
{
    QFETCH(int, key);
    QFETCH(Tuning, tuning);
    QFETCH(QList<int>, rollPitchAfterThreeTicks);
    ControlMapping m;
    m.SetScreen(1920, 1080);
    m.SetTuning(tuning);
    // The first tick, with the cursor at the bottom centre, puts throttle and yaw at rest before
    // the key is pressed.
    m.ControlTick(960, 1080);
    m.KeyDown(key);
    ChannelValues v{};
    for (int i = 0; i < 3; ++i) {
        v = m.ControlTick(960, 1080);
    }
    QCOMPARE((QList<int>{v[2], v[3]}), rollPitchAfterThreeTicks);
    // Releasing the key returns roll and pitch to 1500 on the next tick rather than leaving the
    // last step.
    m.KeyUp();
    v = m.ControlTick(960, 1080);
    QCOMPARE((QList<int>{v[2], v[3]}), (QList<int>{1500, 1500}));
}

// Digit keys step the matching AUX channel once per press, using the same 1000, 1500, 2000 cycle
// as the AUX buttons. kKeyDigit1 maps to AUX1 at index 4.
void tst_ControlMapping::digitKeyStepsOncePerPress()
{
    ControlMapping m;
    m.SetScreen(1920, 1080);
    // Held for three seconds: 60 ticks, one step.
    m.KeyDown(kKeyDigit1);
    // Sixty ticks at the window's 50 ms control tick make the three seconds. AUX1 stays at 1500
    // throughout.
    for (int tick = 0; tick < 60; ++tick) {
        QCOMPARE(m.ControlTick(960, 1080)[4], 1500);
    }
    m.KeyUp();
    m.ControlTick(960, 1080);
    // Two more presses: 2000, then round to 1000. Key 6 moves AUX6 alone.
    QList<int> aux1;
    for (int press = 0; press < 2; ++press) {
        m.KeyDown(kKeyDigit1);
        aux1 << m.ControlTick(960, 1080)[4];
        m.KeyUp();
        m.ControlTick(960, 1080);
    }
    QCOMPARE(aux1, (QList<int>{2000, 1000}));
    // Digit offset 5 is AUX6 at index 9. AUX1 keeps the 1000 that it wrapped to.
    m.KeyDown(kKeyDigit1 + 5);
    const ChannelValues v = m.ControlTick(960, 1080);
    QCOMPARE(v[4], 1000);
    QCOMPARE(v[9], 1500);
    // Going straight from one digit to another without a release steps nothing more.
    m.KeyDown(kKeyDigit1 + 4);
    QCOMPARE(m.ControlTick(960, 1080)[8], 1000);
}

// A mapping left in its default mode takes none of the report's axes. Throttle base and roll stay
// 0, and the tick's roll comes from the keyboard at 1500.
void tst_ControlMapping::keyboardModeIgnoresReports()
{
    ControlMapping m;
    m.SetScreen(1920, 1080);
    m.ProcessReport(std::vector<AxisInput>{Axis(AxisUsage::Z, 0), Axis(AxisUsage::X, kMax)}, {});
    QCOMPARE(m.ThrottleBase(), 0);
    QCOMPARE(m.StickRoll(), 0);
    QCOMPARE(m.ControlTick(960, 1080)[2], 1500);
}

QTEST_APPLESS_MAIN(tst_ControlMapping)
#include "tst_control_mapping.moc"

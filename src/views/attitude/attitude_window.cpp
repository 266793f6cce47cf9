/*
 * Builds the attitude dashboard from fixed-geometry Qt widgets and keeps a member pointer to each
 * display that later changes. Refresh runs on m_refreshTimer every kRefreshMs and copies the
 * shared telemetry record into every display. Between ticks, ReceivePassed can push a new attitude
 * to the horizon alone, throttled by m_now and m_horizonAt. showEvent starts the timer and
 * hideEvent stops it, each only for non-spontaneous events. The two battery entries are the only
 * controls that write back: each edit stores a bound in the record and calls the owner's save
 * callback.
 */
#include "views/attitude/attitude_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "views/attitude/scene_view.h"
#include "views/attitude/voltage_gauge.h"
#include "widgets/attitude_indicator.h"
#include "widgets/led_bar.h"
#include "widgets/linear_gauge.h"
#include "widgets/numeric_entry.h"
#include "widgets/numeric_readout.h"
#include "widgets/sliding_scale.h"

namespace telsoren::views {

namespace {

// Section colours: the RC bars use yellow at both ends and lime between, and the battery gauge
// uses red, yellow and lime from low to high.
const QColor kYellow(255, 255, 0);
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

// Each group is parented, so Qt deletes it with the window; its object name lets ApplyColors find
// "gpb_dpy" again by name.
QGroupBox* MakeGroup(QWidget* parent, const QString& name, const QString& title, const QRect& geometry)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    group->setGeometry(geometry);
    return group;
}

// Labels are not kept in members, since nothing changes their text after construction.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& geometry,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    return label;
}

// No colours are set here: ApplyColors reaches every NumericReadout child through findChildren.
widgets::NumericReadout* MakeReadout(QWidget* parent, const QString& name, int decimals, const QRect& geometry)
{
    auto* readout = new widgets::NumericReadout(parent);
    readout->setObjectName(name);
    readout->SetPrecision(decimals);
    readout->setGeometry(geometry);
    return readout;
}

}  // namespace

// Qt::Window makes this a top-level window even with a parent. The builders must run before
// ApplyMotorLayout, which moves the bars and labels that BuildMotorGroup creates.
TForm_state::TForm_state(link::TelemetryState& telemetry, std::function<void()> saveMainSettings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_telemetry(telemetry),
      m_saveMainSettings(std::move(saveMainSettings))
{
    setObjectName(QStringLiteral("TForm_state"));
    setWindowTitle(QStringLiteral("Telsoren地面站--姿态显示"));
    // Starts at full height; ToggleDataArea switches between kFullHeight and kShortHeight.
    setFixedSize(kClientWidth, kFullHeight);

    BuildTopRow();
    BuildRcGroup();
    BuildBatteryGroup();
    BuildMotorGroup();
    BuildSensorGroup();
    MakeGroup(this, QStringLiteral("gpb_other"), QStringLiteral("其他数据"), QRect(733, 351, 133, 256));

    // The default clock counts milliseconds from construction; SetClock may replace it, and only
    // differences between readings are used.
    m_elapsed.start();
    m_now = [this] { return static_cast<int64_t>(m_elapsed.elapsed()); };
    // Configured but not started here; showEvent starts it, so a window that has never been shown
    // does no refreshes.
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TForm_state::Refresh);
    // Places the bars for the initial four-motor X layout, which matches the radio button and
    // check box checked by BuildMotorGroup.
    ApplyMotorLayout();
}

TForm_state::~TForm_state() = default;

void TForm_state::BuildTopRow()
{
    m_scene = new SceneView(this);
    m_scene->setGeometry(0, 0, 400, 350);

    auto* display = MakeGroup(this, QStringLiteral("gpb_dpy"), QString(), QRect(400, -1, 350, 352));
    m_horizon = new widgets::AttitudeIndicator(display);
    m_horizon->setObjectName(QStringLiteral("AbVCInd"));
    m_horizon->setGeometry(0, 1, 350, 350);
    m_horizon->SetCaptions(QStringLiteral("Roll"), QStringLiteral("Pitch"), QStringLiteral("Yaw"),
                           QStringLiteral("Dev."));
    // The sky starts disarmed and m_shownArmed starts false, so ReceivePassed's sky test compares
    // against what is actually drawn.
    m_horizon->SetSkyColor(DisarmedSkyColor());

    MakeLabel(this, QStringLiteral("气压计"), QRect(747, 0, 61, 16), Qt::AlignCenter);
    MakeLabel(this, QStringLiteral("超声波"), QRect(806, 0, 60, 16), Qt::AlignCenter);
    m_tapePrs = new widgets::SlidingScale(this);
    m_tapePrs->setObjectName(QStringLiteral("iSlidingScale_alt_prs"));
    m_tapePrs->setGeometry(747, 16, 61, 310);
    m_tapePrs->SetSpan(25);
    m_tapePrs->SetMajorTicks(5);
    m_tapePrs->SetMinorTicks(4);
    m_tapePrs->SetLabelPrecision(0);
    m_tapeCsb = new widgets::SlidingScale(this);
    m_tapeCsb->setObjectName(QStringLiteral("iSlidingScale_alt_csb"));
    m_tapeCsb->setGeometry(806, 16, 61, 310);
    m_tapeCsb->SetSpan(2);
    m_tapeCsb->SetMajorTicks(4);
    m_tapeCsb->SetMinorTicks(5);
    m_tapeCsb->SetLabelPrecision(1);

    auto* showData = new QPushButton(QStringLiteral("显示数据"), this);
    showData->setObjectName(QStringLiteral("btn_statedata"));
    showData->setGeometry(748, 327, 116, 22);
    connect(showData, &QPushButton::clicked, this, &TForm_state::ToggleDataArea);
}

void TForm_state::BuildRcGroup()
{
    auto* group = MakeGroup(this, QStringLiteral("gpb_rc"), QStringLiteral("RC"), QRect(-2, 351, 242, 187));
    // These arrays line up index by index with the rc array in RefreshInstruments: throttle, yaw,
    // roll, pitch, then six aux channels. Reordering one means reordering all three.
    static const char* const kCaptions[] = {"THR", "YAW", "ROL", "PIT", "AUX1", "AUX2", "AUX3", "AUX4", "AUX5", "AUX6"};
    static const char* const kNames[] = {"throt", "yaw",  "roll", "pitch", "aux1",
                                         "aux2",  "aux3", "aux4", "aux5",  "aux6"};
    for (int i = 0; i < 10; ++i) {
        // Rows are 16 px apart: row 0 at y 18 and row 9 at y 162, inside the 187 px group.
        const int y = 18 + i * 16;
        MakeLabel(group, QString::fromLatin1(kCaptions[i]), QRect(8, y, 34, 15));
        auto* bar = new widgets::LedBar(Qt::Horizontal, group);
        bar->setObjectName(QStringLiteral("iled_") + QLatin1String(kNames[i]));
        bar->setGeometry(44, y + 2, 136, 11);
        bar->SetRange(900, 2100);
        bar->SetSegmentCount(24);
        bar->SetSections({{900, 1000, kYellow}, {1000, 2000, kLime}, {2000, 2100, kYellow}});
        // Until the first refresh each bar sits at the bottom of its 900 to 2100 range.
        bar->SetPosition(900);
        m_rcBars[i] = bar;
        m_rcNumbers[i] =
            MakeReadout(group, QStringLiteral("iio_") + QLatin1String(kNames[i]), 0, QRect(184, y, 52, 15));
    }
}

void TForm_state::BuildBatteryGroup()
{
    auto* group = MakeGroup(this, QStringLiteral("gpb_votage"), QStringLiteral("电池电压"), QRect(0, 538, 240, 69));

    // The lower bound's range starts at 0 and the upper bound's at 1. Editing either runs
    // MinimumEdited or MaximumEdited, which write the record and save.
    m_voltageMin = new widgets::NumericEntry(group);
    m_voltageMin->setObjectName(QStringLiteral("iao_votagemin"));
    m_voltageMin->setGeometry(4, 24, 44, 20);
    m_voltageMin->SetRange(0, 999);
    m_voltageMin->SetPrecision(2);
    connect(m_voltageMin, &widgets::NumericEntry::ValueEdited, this, &TForm_state::MinimumEdited);

    m_gauge = new widgets::LinearGauge(group);
    m_gauge->setObjectName(QStringLiteral("iLinearGauge_votage"));
    m_gauge->setGeometry(50, 16, 132, 48);
    m_gauge->SetRange(0, 100);
    // The gauge's position comes from VoltageGaugePosition in RefreshInstruments, using the
    // entries' current bounds.
    m_gauge->SetSections({{0, 20, kRed}, {20, 40, kYellow}, {40, 100, kLime}});

    m_voltageMax = new widgets::NumericEntry(group);
    m_voltageMax->setObjectName(QStringLiteral("iao_votagemax"));
    m_voltageMax->setGeometry(184, 18, 52, 20);
    m_voltageMax->SetRange(1, 999);
    m_voltageMax->SetPrecision(2);
    connect(m_voltageMax, &widgets::NumericEntry::ValueEdited, this, &TForm_state::MaximumEdited);

    m_voltageShow = MakeReadout(group, QStringLiteral("iao_votage_show"), 2, QRect(184, 42, 52, 20));
    m_voltageShow->SetUnit(QStringLiteral("V"));
}

void TForm_state::BuildMotorGroup()
{
    auto* group = MakeGroup(this, QStringLiteral("gpb_moto"), QStringLiteral("电机PWM"), QRect(240, 351, 239, 255));
    // All kMotorBars bars are created for every model but only resized here; ApplyMotorLayout
    // later shows, hides and moves them.
    for (int i = 0; i < kMotorBars; ++i) {
        auto* bar = new widgets::LedBar(Qt::Vertical, group);
        bar->setObjectName(QStringLiteral("iled_moto_%1").arg(i + 1));
        bar->resize(kMotorBarWidth, kMotorBarHeight);
        bar->SetRange(0, 1000);
        bar->SetSegmentCount(20);
        bar->SetBarColor(kLime);
        m_motorBars[i] = bar;
        auto* label = new QLabel(QStringLiteral("M\n%1").arg(i + 1), group);
        label->setObjectName(QStringLiteral("sLabel_moto_%1").arg(i + 1));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->resize(10, 30);
        m_motorLabels[i] = label;
    }

    const int models[] = {4, 6, 8};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(QString::number(models[i]), group);
        button->setObjectName(QStringLiteral("rdb_flymodel_%1").arg(models[i]));
        button->setGeometry(4 + i * 34, 236, 34, 17);
        // setChecked runs before connect, so construction triggers no layout pass; 4 is checked to
        // match m_flyModel's initial value.
        button->setChecked(models[i] == 4);
        const int model = models[i];
        // Switching models also makes the old button emit toggled(false). Acting only on checked
        // gives one layout pass per switch.
        connect(button, &QRadioButton::toggled, this, [this, model](bool checked) {
            if (checked) {
                m_flyModel = model;
                ApplyMotorLayout();
            }
        });
        m_flyModelButtons[i] = button;
    }
    m_boxX = new QCheckBox(QStringLiteral("X"), group);
    m_boxX->setObjectName(QStringLiteral("ckb_x"));
    m_boxX->setGeometry(160, 236, 36, 17);
    m_boxX->setChecked(true);
    m_boxPlus = new QCheckBox(QStringLiteral("+"), group);
    m_boxPlus->setObjectName(QStringLiteral("ckb_j"));
    m_boxPlus->setGeometry(198, 236, 36, 17);
    // clicked fires only on user clicks, not on setChecked, so LayoutBoxClicked setting the other
    // box does not re-enter itself.
    connect(m_boxX, &QCheckBox::clicked, this, [this](bool checked) { LayoutBoxClicked(m_boxX, checked); });
    connect(m_boxPlus, &QCheckBox::clicked, this, [this](bool checked) { LayoutBoxClicked(m_boxPlus, checked); });
}

void TForm_state::BuildSensorGroup()
{
    auto* group =
        MakeGroup(this, QStringLiteral("gpb_sensor"), QStringLiteral("传感器数据"), QRect(480, 351, 253, 256));
    QFont small = group->font();
    // Shrinks the sensor group's font by one point but not below 7: 9 pt becomes 8, 7.5 pt becomes
    // 7.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    group->setFont(small);

    static const char* const kCaptions[] = {"ACC-X", "ACC-Y", "ACC-Z", "GYR-X", "GYR-Y",
                                            "GYR-Z", "MAG-X", "MAG-Y", "MAG-Z"};
    static const char* const kNames[] = {"accx", "accy", "accz", "gyrox", "gyroy", "gyroz", "magx", "magy", "magz"};
    // Rows are 21 px apart: row(0) is 18 and row(10) is 228. The left column holds 11 rows; the
    // right column holds the seven GPS rows plus state, voltage and current.
    auto row = [](int i) { return 18 + i * 21; };
    for (int i = 0; i < 9; ++i) {
        MakeLabel(group, QString::fromLatin1(kCaptions[i]), QRect(4, row(i), 38, 18));
        m_sensors[i] =
            MakeReadout(group, QStringLiteral("iao_") + QLatin1String(kNames[i]), 0, QRect(42, row(i), 48, 18));
    }
    MakeLabel(group, QStringLiteral("气压计"), QRect(4, row(9), 38, 18));
    m_altPrs = MakeReadout(group, QStringLiteral("iao_alt_prs"), 2, QRect(42, row(9), 48, 18));
    MakeLabel(group, QStringLiteral("超声波"), QRect(4, row(10), 38, 18));
    m_altCsb = MakeReadout(group, QStringLiteral("iao_alt_csb"), 3, QRect(42, row(10), 48, 18));

    struct Entry {
        const char* caption;
        const char* name;
        int decimals;
        widgets::NumericReadout** target;
    };
    // Each entry writes its new readout through a member pointer, so one loop fills all seven GPS
    // members.
    const Entry entries[] = {
        {"经度", "iao_gps_lng", 10, &m_gpsLng},
        {"纬度", "iao_gps_lat", 10, &m_gpsLat},
        {"水平精度", "iao_gps_spjd", 3, &m_gpsHac},
        {"垂直精度", "iao_gps_czjd", 3, &m_gpsVac},
        {"GPS速度", "iao_gps_speed", 3, &m_gpsSpeed},
        {"GPS高度", "iao_gps_alt", 3, &m_gpsAlt},
        {"卫星数量", "iao_gps_wxnum", 0, &m_gpsSatellites},
    };
    int r = 0;
    for (const Entry& entry : entries) {
        MakeLabel(group, QString::fromUtf8(entry.caption), QRect(94, row(r), 50, 18));
        *entry.target =
            MakeReadout(group, QString::fromLatin1(entry.name), entry.decimals, QRect(144, row(r), 105, 18));
        ++r;
    }
    MakeLabel(group, QStringLiteral("定位状态"), QRect(94, row(r), 50, 18));
    // Shows "NO" until the first refresh writes Gps_Data.Sta as a number.
    m_gpsState = new QLineEdit(QStringLiteral("NO"), group);
    m_gpsState->setObjectName(QStringLiteral("edt_gps_sta"));
    m_gpsState->setReadOnly(true);
    m_gpsState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_gpsState->setGeometry(156, row(r), 93, 18);
    ++r;
    MakeLabel(group, QStringLiteral("电压"), QRect(94, row(r), 50, 18));
    m_voltage = MakeReadout(group, QStringLiteral("iao_votage_1"), 2, QRect(144, row(r), 105, 18));
    ++r;
    MakeLabel(group, QStringLiteral("电流"), QRect(94, row(r), 50, 18));
    m_current = MakeReadout(group, QStringLiteral("iao_current"), 2, QRect(144, row(r), 105, 18));
}

// Read from the application palette on each call, so a palette change shows at the next horizon
// refresh.
QColor TForm_state::ArmedSkyColor() { return QApplication::palette().color(QPalette::Active, QPalette::Highlight); }

// Shared by the tick and the receive-pass path. It records the armed state drawn and the time,
// which are what ReceivePassed compares against.
void TForm_state::RefreshHorizon()
{
    const link::TelemetryState& t = m_telemetry;
    m_horizon->SetRoll(t.ANGLE_X);
    m_horizon->SetPitch(t.ANGLE_Y);
    m_horizon->SetCourse(t.ANGLE_Z);
    m_horizon->SetSkyColor(t.FLY_ARMED ? ArmedSkyColor() : DisarmedSkyColor());
    m_shownArmed = t.FLY_ARMED != 0;
    // Set on the tick path too, so a pass just after a tick is also held off for kHorizonGapMs.
    m_horizonAt = m_now();
    ++m_horizonRefreshes;
}

void TForm_state::ReceivePassed()
{
    // The timer is inactive before the first show and after a non-spontaneous hide, so passes then
    // draw nothing.
    if (!m_refreshTimer.isActive()) {
        return;
    }
    // Only what moves by a pixel or more is worth a refresh before the tick.
    const link::TelemetryState& t = m_telemetry;
    const bool disc = !m_horizon->DiscWithinAPixel(t.ANGLE_X, t.ANGLE_Y);
    const bool tape = !m_horizon->TapeStays(t.ANGLE_Z);
    const bool sky = (t.FLY_ARMED != 0) != m_shownArmed;
    if (!disc && !tape && !sky) {
        return;
    }
    // Before the first refresh m_horizonAt is empty, so the first pass that moves something always
    // draws. Otherwise, after a refresh at 100 ms, a pass at 110 ms (gap 10) is skipped and one at
    // 115 ms draws.
    if (m_horizonAt && m_now() - *m_horizonAt < kHorizonGapMs) {
        return;
    }
    // The pass path holds the horizon's readouts, and Refresh releases them before its own horizon
    // update.
    m_horizon->HoldReadouts(true);
    RefreshHorizon();
}

void TForm_state::Refresh()
{
    const link::TelemetryState& t = m_telemetry;
    // Only the tick moves the 3-D scene.
    m_scene->SetAttitude(t.ANGLE_X, t.ANGLE_Y, t.ANGLE_Z);
    m_horizon->HoldReadouts(false);
    RefreshHorizon();
    RefreshInstruments();
}

void TForm_state::RefreshInstruments()
{
    const link::TelemetryState& t = m_telemetry;

    // The tapes and the readouts in the sensor group both take ALT_PRS and ALT_CSB.
    m_tapePrs->SetPosition(t.ALT_PRS);
    m_tapeCsb->SetPosition(t.ALT_CSB);

    const int32_t rc[] = {t.RC_THROT, t.RC_YAW,  t.RC_ROLL, t.RC_PITCH, t.RC_AUX1,
                          t.RC_AUX2,  t.RC_AUX3, t.RC_AUX4, t.RC_AUX5,  t.RC_AUX6};
    for (int i = 0; i < 10; ++i) {
        m_rcNumbers[i]->SetValue(rc[i]);
        m_rcBars[i]->SetPosition(rc[i]);
    }

    // Hidden bars take their values too, so switching the model shows current outputs at once.
    const int32_t motors[] = {t.MOTO_PWM_1, t.MOTO_PWM_2, t.MOTO_PWM_3, t.MOTO_PWM_4,
                              t.MOTO_PWM_5, t.MOTO_PWM_6, t.MOTO_PWM_7, t.MOTO_PWM_8};
    for (int i = 0; i < kMotorBars; ++i) {
        m_motorBars[i]->SetPosition(motors[i]);
    }

    m_voltage->SetValue(t.VOTAGE1);
    m_voltageShow->SetValue(t.VOTAGE1);

    // Uses the entries' values rather than the record's VOTAGE1_MIN and VOTAGE1_MAX; showEvent
    // makes them agree.
    m_gauge->SetPosition(VoltageGaugePosition(t.VOTAGE1, static_cast<float>(m_voltageMin->Value()),
                                              static_cast<float>(m_voltageMax->Value())));

    const int32_t sensors[] = {t.ACC_X, t.ACC_Y, t.ACC_Z, t.GYRO_X, t.GYRO_Y, t.GYRO_Z, t.MAG_X, t.MAG_Y, t.MAG_Z};
    for (int i = 0; i < 9; ++i) {
        m_sensors[i]->SetValue(sensors[i]);
    }
    m_altPrs->SetValue(t.ALT_PRS);
    m_altCsb->SetValue(t.ALT_CSB);

    m_gpsLng->SetValue(t.Gps_Data.Longitude);
    m_gpsLat->SetValue(t.Gps_Data.Latitude);
    m_gpsSpeed->SetValue(t.Gps_Data.Spd);
    m_gpsHac->SetValue(t.Gps_Data.Hac);
    m_gpsVac->SetValue(t.Gps_Data.Vac);
    m_gpsSatellites->SetValue(t.Gps_Data.Svn);
    m_gpsAlt->SetValue(t.Gps_Data.Alt);
    // setText runs only when the text differs, so an unchanged state is not rewritten every 80 ms.
    const QString state = QString::number(t.Gps_Data.Sta);
    if (m_gpsState->text() != state) {
        m_gpsState->setText(state);
    }
}

// MotorLayout gives each bar a visibility and top-left corner, and each label is offset from its
// bar by kMotorLabelLeft and kMotorLabelDown. Hidden bars keep their old positions.
void TForm_state::ApplyMotorLayout()
{
    const auto places = MotorLayout(m_flyModel, m_layout);
    for (int i = 0; i < kMotorBars; ++i) {
        const MotorPlace& place = places[i];
        m_motorBars[i]->setVisible(place.visible);
        m_motorLabels[i]->setVisible(place.visible);
        if (place.visible) {
            m_motorBars[i]->move(place.left, place.top);
            m_motorLabels[i]->move(place.left - kMotorLabelLeft, place.top + kMotorLabelDown);
        }
    }
}

// The two boxes form an exclusive pair, and the layout is then read from m_boxPlus. With X
// checked, clicking + unchecks X, giving Plus; clicking X off checks +, also giving Plus.
void TForm_state::LayoutBoxClicked(QCheckBox* clicked, bool checked)
{
    QCheckBox* other = clicked == m_boxX ? m_boxPlus : m_boxX;
    other->setChecked(!checked);
    m_layout = m_boxPlus->isChecked() ? FrameLayout::Plus : FrameLayout::X;
    ApplyMotorLayout();
}

// Copies the entry into the record's lower bound and saves the main settings at once.
void TForm_state::MinimumEdited()
{
    m_telemetry.VOTAGE1_MIN = static_cast<float>(m_voltageMin->Value());
    if (m_saveMainSettings) {
        m_saveMainSettings();
    }
}

void TForm_state::MaximumEdited()
{
    m_telemetry.VOTAGE1_MAX = static_cast<float>(m_voltageMax->Value());
    if (m_saveMainSettings) {
        m_saveMainSettings();
    }
}

// A height above 400 (the full 607) shrinks the window to 350, hiding the groups that start at y
// 351; otherwise it grows back to 607.
void TForm_state::ToggleDataArea() { setFixedSize(kClientWidth, height() <= 400 ? kFullHeight : kShortHeight); }

// Entries, gauge and tapes are coloured one by one. The display group needs its Window colour plus
// autoFill for the background to be painted.
void TForm_state::ApplyColors(const QColor& background, const QColor& font)
{
    for (auto* readout : findChildren<widgets::NumericReadout*>()) {
        readout->SetColors(background, font);
    }
    m_voltageMin->SetColors(background, font);
    m_voltageMax->SetColors(background, font);
    m_gauge->SetColors(background, font);
    m_tapePrs->SetColors(background, font);
    m_tapeCsb->SetColors(background, font);
    // Relies on the object name given in BuildTopRow.
    auto* display = findChild<QGroupBox*>(QStringLiteral("gpb_dpy"));
    QPalette colors = display->palette();
    colors.setColor(QPalette::Window, background);
    display->setPalette(colors);
    display->setAutoFillBackground(true);
}

void TForm_state::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;  // restored from the task bar: nothing to reload
    }
    // Starts the timer on every non-spontaneous show.
    m_refreshTimer.start();
    // The fields take the record's bounds through the edit path, so showing also saves the main settings;
    // a bound outside a field's range comes back moved into it.
    m_voltageMin->SetValue(m_telemetry.VOTAGE1_MIN);
    MinimumEdited();
    m_voltageMax->SetValue(m_telemetry.VOTAGE1_MAX);
    MaximumEdited();
}

void TForm_state::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        m_refreshTimer.stop();
    }
}

}  // namespace telsoren::views

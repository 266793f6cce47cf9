/*
 * Builds the flight-control window and wires its parts together. Timer channel 0 sends one RC
 * frame per selected period, and timer channel 1 runs the 50 ms tick while the window is shown.
 * Each tick and each device report first copies the widgets into the ControlMapping, so edits
 * apply at once. The mapping's results go to the bars and readouts, and the RC frames are built
 * from those readouts. Keys reach the mapping through an application-wide event filter, and the
 * preset buttons move the widgets to and from the ini files.
 */
#include "control/control_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

#include "control/input_devices.h"
#include "platform/ini_file.h"
#include "widgets/led_bar.h"
#include "widgets/numeric_entry.h"
#include "widgets/numeric_readout.h"
#include "widgets/radio_group.h"
#include "widgets/round_led.h"

namespace telsoren::control {
namespace {

// Indexed by the period combo's item; item 1 gives 20 ms.
constexpr std::array<int, 4> kPeriodsMs = {10, 20, 50, 100};
// The bar reaches 50 beyond each channel limit, so values outside 1000 to 2000 fall on segments
// drawn in kOutOfRange.
constexpr double kBarMinimum = 950;
constexpr double kBarMaximum = 2050;
constexpr int kMaxSensitivity = 999;  ///< three digits
const QColor kInRange(0, 200, 0);
const QColor kOutOfRange(255, 210, 0);

struct ChannelRow {
    const char* caption;
    const char* name;
};
// In frame order, so row i shows ChannelValues[i]; name builds the object names.
constexpr std::array<ChannelRow, kChannelCount> kChannelRows = {{
    {"THR", "thr"},
    {"YAW", "yaw"},
    {"ROL", "rol"},
    {"PIT", "pit"},
    {"AUX1", "aux1"},
    {"AUX2", "aux2"},
    {"AUX3", "aux3"},
    {"AUX4", "aux4"},
    {"AUX5", "aux5"},
    {"AUX6", "aux6"},
}};
constexpr int kTunedChannels = 4;  ///< the AUX rows' sensitivity and reverse are shown but unused

struct FunctionRow {
    const char* caption;
    const char* name;
    const char* valueCaption;  ///< null: no value entry
    double minimum;
    double maximum;
    double initial;
};
// Indexed by the ButtonFunction value, so the rows must follow the enum's order. The numbers set
// the value entry's range and its start value.
constexpr std::array<FunctionRow, kButtonFunctionCount> kFunctionRows = {{
    {"油门+", "thr1", "变化量", 1, 100, 1},
    {"油门--", "thr2", "变化量", 1, 100, 1},
    {"YAW+", "yaw1", "YAW值", 1500, 2000, 1500},
    {"YAW--", "yaw2", "YAW值", 1000, 1500, 1000},
    {"一键起飞", "onekeyup", "油门量", 1000, 2000, 1000},
    {"一键停止", "onekeydown", "油门量", 1000, 2000, 1000},
    {"一键解锁", "unlock", nullptr, 0, 0, 0},
    {"一键锁定", "lock", nullptr, 0, 0, 0},
    {"一键翻滚", "onekeyfg", nullptr, 0, 0, 0},
    {"AUX1", "aux1", nullptr, 0, 0, 0},
    {"AUX2", "aux2", nullptr, 0, 0, 0},
    {"AUX3", "aux3", nullptr, 0, 0, 0},
    {"AUX4", "aux4", nullptr, 0, 0, 0},
    {"AUX5", "aux5", nullptr, 0, 0, 0},
    {"AUX6", "aux6", nullptr, 0, 0, 0},
}};

QString Name(const char* prefix, const char* name) { return QString::fromLatin1(prefix) + QString::fromLatin1(name); }

// Windows virtual-key code of a key event: letters and the main keyboard's digits share their ASCII codes;
// keypad digits are VK_NUMPAD0 + d, so they never step an AUX channel; anything else is "another key".
int VirtualKey(const QKeyEvent& event)
{
    // The keypad digit 5, for example, gives 0x65, which is outside 0x31 to 0x36.
    constexpr int kVkNumpad0 = 0x60;
    constexpr int kOtherKey = 0xFF;
    const int key = event.key();
    // Qt::Key_0 to Key_9 and Key_A to Key_Z have the ASCII codes 0x30 to 0x39 and 0x41 to 0x5A,
    // which equal the virtual-key codes.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return event.modifiers().testFlag(Qt::KeypadModifier) ? kVkNumpad0 + (key - Qt::Key_0) : key;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return key;
    }
    return kOtherKey;
}

}  // namespace

// m_deps is declared before m_settings, so it is already moved in when m_settings reads
// settingsFolder.
TForm_control::TForm_control(ControlWindowDeps deps)
    : QWidget(nullptr, Qt::Window), m_deps(std::move(deps)), m_settings(m_deps.settingsFolder)
{
    setObjectName(QStringLiteral("TForm_control"));
    setWindowTitle(QStringLiteral("Telsoren地面站--飞行控制"));
    m_timers.setObjectName(QStringLiteral("iThreadTimers1"));
    BuildLayout();
    resize(sizeHint().expandedTo({860, 600}));

    // The RC output interval is set by SelectControlPeriod. Only the tick has a fixed interval.
    m_timers.SetHandler(kRcOutputChannel, [this] { SendRcFrame(); });
    m_timers.SetHandler(kControlTickChannel, [this] { ControlTick(); });
    m_timers.SetInterval(kControlTickChannel, kControlTickMs);
    // Screen coordinates of the pointer; tests replace this through SetCursorSource.
    m_cursor = [] { return QCursor::pos(); };

    // The combo is set before Connect, so no slot runs yet and the period is applied by the
    // explicit call that follows.
    m_period->setCurrentIndex(kDefaultPeriodItem);
    SelectControlPeriod();
    Connect();
    // At this point the mode combo sits on item 0, so no preset is loaded here; the next line
    // loads set 0 and syncs the mapping.
    SelectControlMode();
    LoadControlPreset();
    // Without a primary screen, the mapping keeps a screen size of zero.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        SetScreenSize(screen->geometry().size());
    }
    EnumerateHidDevices();
    // Removed in the destructor, because the filter sees every object's events in the application.
    qApp->installEventFilter(this);
}

TForm_control::~TForm_control() { qApp->removeEventFilter(this); }

void TForm_control::BuildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildTopRow());
    auto* middle = new QHBoxLayout;
    middle->addWidget(BuildChannelGroup(), 3);
    middle->addWidget(BuildButtonFunctionGroup(), 2);
    layout->addLayout(middle);
    layout->addWidget(BuildButtonStateGroup());
}

QWidget* TForm_control::BuildTopRow()
{
    auto* row = new QWidget(this);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);

    grid->addWidget(new QLabel(QStringLiteral("控制方式:"), row), 0, 0);
    m_mode = new QComboBox(row);
    m_mode->setObjectName(QStringLiteral("scbb_controltype"));
    m_mode->addItems({QStringLiteral("键盘鼠标控制"), QStringLiteral("飞行摇杆控制"), QStringLiteral("游戏手柄控制")});
    grid->addWidget(m_mode, 0, 1);

    grid->addWidget(new QLabel(QStringLiteral("控制周期:"), row), 1, 0);
    m_period = new QComboBox(row);
    m_period->setObjectName(QStringLiteral("scbb_controltime"));
    m_period->addItems(
        {QStringLiteral("10毫秒"), QStringLiteral("20毫秒"), QStringLiteral("50毫秒"), QStringLiteral("100毫秒")});
    grid->addWidget(m_period, 1, 1);

    grid->addWidget(new QLabel(QStringLiteral("HID设备:"), row), 0, 2, Qt::AlignTop);
    m_deviceList = new QListWidget(row);
    m_deviceList->setObjectName(QStringLiteral("lst_DevListBox"));
    m_deviceList->setMaximumHeight(70);
    grid->addWidget(m_deviceList, 0, 3, 2, 1);
    grid->setColumnStretch(3, 1);

    // Items 0 and 1 are the stick sets, and items 2 and 3 are the gamepad sets. SelectControlMode
    // picks 0 or 2.
    m_setNo = new RadioGroup(QStringLiteral("设置"),
                             {QStringLiteral("摇杆设置1"), QStringLiteral("摇杆设置2"), QStringLiteral("手柄设置1"),
                              QStringLiteral("手柄设置2")},
                             1, RadioGroup::Fill::RowByRow, row);
    m_setNo->setObjectName(QStringLiteral("rg_setno"));
    m_setNo->SetCurrentIndex(0);
    grid->addWidget(m_setNo, 0, 4, 2, 1);

    m_readButton = new QPushButton(QStringLiteral("读取\n设置"), row);
    m_readButton->setObjectName(QStringLiteral("btn_keysetread"));
    m_saveButton = new QPushButton(QStringLiteral("保存\n设置"), row);
    m_saveButton->setObjectName(QStringLiteral("btn_keysetsave"));
    grid->addWidget(m_readButton, 0, 5, 2, 1);
    grid->addWidget(m_saveButton, 0, 6, 2, 1);
    return row;
}

QWidget* TForm_control::BuildChannelGroup()
{
    auto* group = new QGroupBox(QStringLiteral("控制信息"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("灵敏度%"), group), 0, 3);
    const ChannelValues initial = InitialChannelValues();
    for (int i = 0; i < kChannelCount; ++i) {
        const ChannelRow& r = kChannelRows[static_cast<size_t>(i)];
        const int row = i + 1;
        grid->addWidget(new QLabel(QString::fromLatin1(r.caption), group), row, 0);

        auto* bar = new widgets::LedBar(Qt::Horizontal, group);
        bar->setObjectName(Name("iLedBar_stick_", r.name));
        bar->SetRange(kBarMinimum, kBarMaximum);
        // 44 segments over the 1100 span of 950 to 2050 gives 25 per segment.
        bar->SetSegmentCount(44);
        bar->SetBarColor(kOutOfRange);
        bar->SetSections({{kChannelMin, kChannelMax, kInRange}});
        bar->SetPosition(initial[static_cast<size_t>(i)]);
        bar->setMinimumSize(180, 14);
        grid->addWidget(bar, row, 1);
        m_bars[static_cast<size_t>(i)] = bar;

        auto* readout = new widgets::NumericReadout(group);
        readout->setObjectName(Name("iio_stick_", r.name));
        readout->SetPrecision(0);
        readout->SetValue(initial[static_cast<size_t>(i)]);
        readout->setMinimumWidth(52);
        grid->addWidget(readout, row, 2);
        m_readouts[static_cast<size_t>(i)] = readout;

        auto* sensitivity = new widgets::NumericEntry(group);
        sensitivity->setObjectName(Name("iio_keyscal_", r.name));
        sensitivity->SetPrecision(0);
        sensitivity->SetRange(0, kMaxSensitivity);
        sensitivity->SetValue(100);
        // Three characters fit the range 0 to 999.
        sensitivity->setMaxLength(3);
        sensitivity->setMaximumWidth(48);
        grid->addWidget(sensitivity, row, 3);
        m_sensitivity[static_cast<size_t>(i)] = sensitivity;

        auto* reverse = new QCheckBox(QStringLiteral("反向"), group);
        reverse->setObjectName(Name("chk_keyfx_", r.name));
        grid->addWidget(reverse, row, 4);
        m_reverse[static_cast<size_t>(i)] = reverse;

        // PresetFromControls reads only the first four rows, so the AUX rows' entries are
        // disabled.
        if (i >= kTunedChannels) {
            sensitivity->setEnabled(false);
            reverse->setEnabled(false);
        }
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(kChannelCount + 1, 1);
    return group;
}

QWidget* TForm_control::BuildButtonFunctionGroup()
{
    auto* group = new QGroupBox(QStringLiteral("按键功能"), this);
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(2);
    // Item n is button n, and item 0 is "Null", so a combo's currentIndex can be stored as
    // ButtonAssignment::button as it is.
    QStringList items{QStringLiteral("Null")};
    for (int n = 1; n <= kMappableButtons; ++n) {
        items << QString::number(n);
    }
    for (int f = 0; f < kButtonFunctionCount; ++f) {
        const FunctionRow& r = kFunctionRows[static_cast<size_t>(f)];
        grid->addWidget(new QLabel(QString::fromUtf8(r.caption), group), f, 0);
        auto* combo = new QComboBox(group);
        combo->setObjectName(Name("cbb_bf_", r.name));
        combo->addItems(items);
        combo->setCurrentIndex(0);
        grid->addWidget(combo, f, 1);
        m_functionButtons[static_cast<size_t>(f)] = combo;
        // Rows without a value caption leave m_functionValues null, and every later user checks
        // for that.
        if (r.valueCaption != nullptr) {
            grid->addWidget(new QLabel(QString::fromUtf8(r.valueCaption), group), f, 2);
            auto* value = new widgets::NumericEntry(group);
            value->setObjectName(Name("iao_bf_", r.name));
            value->SetPrecision(0);
            value->SetRange(r.minimum, r.maximum);
            value->SetValue(r.initial);
            value->setMaximumWidth(60);
            grid->addWidget(value, f, 3);
            m_functionValues[static_cast<size_t>(f)] = value;
        }
    }
    auto* note = new QLabel(QStringLiteral("注：此页功能只有在摇杆或手柄控制飞机\n时，才会生效。"), group);
    grid->addWidget(note, kButtonFunctionCount, 0, 1, 4);
    return group;
}

QWidget* TForm_control::BuildButtonStateGroup()
{
    auto* group = new QGroupBox(QStringLiteral("按键状态"), this);
    auto* grid = new QGridLayout(group);
    grid->setSpacing(2);
    constexpr int kPerRow = 20;
    for (int n = 1; n <= kMappableButtons; ++n) {
        // Two grid rows per 20 buttons: button 23 gets its LED at row 2, column 2, and its number
        // at row 3.
        const int row = (n - 1) / kPerRow * 2;
        const int column = (n - 1) % kPerRow;
        auto* led = new widgets::RoundLed(group);
        led->setFixedSize(led->sizeHint());
        led->setObjectName(QStringLiteral("ildrnd_stick_btn_%1").arg(n));
        grid->addWidget(led, row, column, Qt::AlignHCenter);
        auto* label = new QLabel(QString::number(n), group);
        label->setAlignment(Qt::AlignHCenter);
        grid->addWidget(label, row + 1, column);
        m_leds[static_cast<size_t>(n - 1)] = led;
    }
    return group;
}

void TForm_control::Connect()
{
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] { SelectControlMode(); });
    connect(m_period, &QComboBox::currentIndexChanged, this, [this] { SelectControlPeriod(); });
    connect(m_deviceList, &QListWidget::itemClicked, this, [this] { SelectHidDevice(); });
    connect(m_readButton, &QPushButton::clicked, this, &TForm_control::LoadControlPreset);
    connect(m_saveButton, &QPushButton::clicked, this, &TForm_control::SaveControlPreset);
    connect(&m_deps.devices, &InputDevices::devicesChanged, this, &TForm_control::EnumerateHidDevices);
    connect(&m_deps.devices, &InputDevices::report, this, &TForm_control::ProcessReport);
    // Lets the window stop RC output when the device in use goes away.
    connect(&m_deps.devices, &InputDevices::selectedDeviceLost, this, &TForm_control::OnSelectedDeviceLost);
}

void TForm_control::SetScreenSize(QSize size) { m_mapping.SetScreen(size.width(), size.height()); }

void TForm_control::SelectControlMode()
{
    // max guards against -1 from an empty combo. The cast relies on items 0 to 2 matching the
    // ControlMode values.
    const int mode = std::max(0, m_mode->currentIndex());
    m_mapping.SetMode(static_cast<ControlMode>(mode));
    m_deviceList->setEnabled(mode != 0);
    // Switching to a stick mode loads that mode's first set. Switching back to keyboard keeps the
    // widgets as they are.
    if (mode == 1) {
        m_setNo->SetCurrentIndex(0);
        LoadControlPreset();
    } else if (mode == 2) {
        m_setNo->SetCurrentIndex(2);
        LoadControlPreset();
    }
}

void TForm_control::SelectControlPeriod()
{
    const int item = m_period->currentIndex();
    // Skips -1 and any index beyond the table, leaving the interval unchanged.
    if (item >= 0 && item < static_cast<int>(kPeriodsMs.size())) {
        m_timers.SetInterval(kRcOutputChannel, kPeriodsMs[static_cast<size_t>(item)]);
    }
}

void TForm_control::EnumerateHidDevices()
{
    // The list's signals are blocked while it is refilled; the first row is then passed to the
    // devices by a direct call.
    const QSignalBlocker block(m_deviceList);
    m_deviceList->clear();
    for (const InputDeviceEntry& e : m_deps.devices.Devices()) {
        m_deviceList->addItem(DeviceListText(e.productName, e.vendorId, e.productId));
    }
    if (m_deviceList->count() > 0) {
        m_deviceList->setCurrentRow(0);
        SelectHidDevice();
    }
}

void TForm_control::SelectHidDevice()
{
    // The list is filled in the order of Devices(), so its row is the device index.
    if (m_deviceList->count() > 0 && m_deviceList->currentRow() >= 0) {
        m_deps.devices.Select(m_deviceList->currentRow());
    }
}

void TForm_control::ProcessReport(const std::vector<AxisInput>& axes, const std::vector<int>& pressed)
{
    // Picks up widget edits made since the last tick before this report is mapped.
    SyncSettings();
    m_mapping.ProcessReport(axes, pressed);
    // Only buttons 1 to 40 have LEDs; higher numbered buttons still reach the mapping but are not
    // shown.
    for (int n = 1; n <= kMappableButtons; ++n) {
        m_leds[static_cast<size_t>(n - 1)]->SetActive(m_mapping.ButtonDown(n));
    }
    // With RC output off the displays follow the stick at once; while it runs only the tick refreshes
    // them. The keyboard mode's displays belong to its tick: a device reporting a hundred times a
    // second would otherwise hide them.
    if (m_mapping.Mode() != ControlMode::KeyboardMouse && !m_deps.keyControlOn()) {
        ShowValues(m_mapping.ShowStickSet());
    }
}

void TForm_control::OnSelectedDeviceLost(const QString& listText)
{
    // Acts only when a stick mode feeds the RC frames; the keyboard mode does not depend on the
    // device.
    if (m_mapping.Mode() == ControlMode::KeyboardMouse || !m_deps.keyControlOn()) {
        return;
    }
    // The stick set would keep its last values, so the aircraft would go on flying them.
    m_deps.switchKeyControlOff();
    SetRcOutput(false);
    const QString line = QStringLiteral("HID设备\"%1\"已断开,飞行控制已停止!").arg(listText);
    // The log names the device by its list text.
    m_deps.log.AppendLogLine(line.toStdString());
}

void TForm_control::SyncSettings()
{
    // Rebuilt from the widgets on every call, so unsaved edits take effect on the next tick or
    // report.
    const ControlPreset p = PresetFromControls();
    m_mapping.SetTuning(p.tuning);
    ButtonTable table{};
    for (int f = 0; f < kButtonFunctionCount; ++f) {
        // The button is the combo index: 0 is "Null", and -1 means no item. The value is 0 for
        // functions without an entry.
        table[static_cast<size_t>(f)] = {p.buttons[static_cast<size_t>(f)], p.values[static_cast<size_t>(f)]};
    }
    m_mapping.SetButtonTable(table);
}

void TForm_control::ShowValues(const ChannelValues& values)
{
    for (int i = 0; i < kChannelCount; ++i) {
        m_bars[static_cast<size_t>(i)]->SetPosition(values[static_cast<size_t>(i)]);
        m_readouts[static_cast<size_t>(i)]->SetValue(values[static_cast<size_t>(i)]);
    }
}

ChannelValues TForm_control::ShownValues() const
{
    ChannelValues values{};
    for (int i = 0; i < kChannelCount; ++i) {
        // The readouts are the values that get sent, whether the tick or a report last set them.
        values[static_cast<size_t>(i)] = static_cast<int>(m_readouts[static_cast<size_t>(i)]->Value());
    }
    return values;
}

void TForm_control::ControlTick()
{
    SyncSettings();
    // Read once per tick, so the mouse is sampled at 50 ms intervals.
    const QPoint cursor = m_cursor();
    ShowValues(m_mapping.ControlTick(cursor.x(), cursor.y()));
}

void TForm_control::SendRcFrame()
{
    ++m_rcTicks;
    if (!m_deps.port.IsOpen()) {
        return;
    }
    const ChannelValues values = ShownValues();
    // The frame carries the ten readout values in frame order.
    const auto frame = link::BuildRcFrame(std::span<const int, link::kRcChannels>(values));
    // A failed write is not counted; a port that went away closes itself and turns the switch off.
    if (m_deps.port.WritePlain(frame)) {
        // Adds one frame's size per successful write.
        m_deps.counters.TxCount += link::kRcFrameSize;
    }
}

void TForm_control::SetRcOutput(bool on)
{
    // Polling is updated after the timer changes, so it sees the new state.
    m_timers.SetEnabled(kRcOutputChannel, on);
    UpdatePolling();
}

void TForm_control::UpdatePolling()
{
    // The devices matter while the window shows them (its tick runs) or their values are sent.
    m_deps.devices.SetPolling(m_timers.IsEnabled(kControlTickChannel) || RcOutputRunning());
}

bool TForm_control::DevicesPolled() const { return m_deps.devices.Polling(); }

bool TForm_control::RcOutputRunning() const { return m_timers.IsEnabled(kRcOutputChannel); }

ControlPreset TForm_control::PresetFromControls() const
{
    ControlPreset p;
    for (int f = 0; f < kButtonFunctionCount; ++f) {
        p.buttons[static_cast<size_t>(f)] = m_functionButtons[static_cast<size_t>(f)]->currentIndex();
        if (const widgets::NumericEntry* value = m_functionValues[static_cast<size_t>(f)]) {
            // For example, 1599.7 becomes 1599, which matches the stored "already truncated"
            // values.
            p.values[static_cast<size_t>(f)] = static_cast<int>(std::trunc(value->Value()));
        }
    }
    // The same order as rows 0 to 3: THR, YAW, ROL, PIT.
    ChannelTuning* channels[kTunedChannels] = {&p.tuning.throttle, &p.tuning.yaw, &p.tuning.roll, &p.tuning.pitch};
    for (int i = 0; i < kTunedChannels; ++i) {
        channels[i]->sensitivity = static_cast<int>(std::trunc(m_sensitivity[static_cast<size_t>(i)]->Value()));
        channels[i]->reversed = m_reverse[static_cast<size_t>(i)]->isChecked();
    }
    return p;
}

void TForm_control::ApplyPreset(const ControlPreset& p)
{
    for (int f = 0; f < kButtonFunctionCount; ++f) {
        if (static_cast<ButtonFunction>(f) == ButtonFunction::Flip) {
            continue;  // not stored: keeps its choice for the run
        }
        // A stored -1 leaves the combo with no item, and reading it back gives -1 again.
        m_functionButtons[static_cast<size_t>(f)]->setCurrentIndex(p.buttons[static_cast<size_t>(f)]);
        if (widgets::NumericEntry* value = m_functionValues[static_cast<size_t>(f)]) {
            value->SetValue(p.values[static_cast<size_t>(f)]);
        }
    }
    const ChannelTuning* channels[kTunedChannels] = {&p.tuning.throttle, &p.tuning.yaw, &p.tuning.roll,
                                                     &p.tuning.pitch};
    for (int i = 0; i < kTunedChannels; ++i) {
        m_sensitivity[static_cast<size_t>(i)]->SetValue(channels[i]->sensitivity);
        m_reverse[static_cast<size_t>(i)]->setChecked(channels[i]->reversed);
    }
}

void TForm_control::LoadControlPreset()
{
    // max guards against -1 when no set item is selected.
    const platform::IniFile ini(m_settings.FilePath(PresetFileName(std::max(0, m_setNo->CurrentIndex()))));
    if (!ini.IsReadable()) {
        // The file is still passed to the reader, which then returns the defaults.
        m_deps.log.AppendLogLine(ini.ErrorString().toStdString());
    }
    ApplyPreset(ReadControlPreset(ini));
    // Pushes the loaded values into the mapping at once instead of waiting for the next tick.
    SyncSettings();
}

void TForm_control::SaveControlPreset()
{
    const QString name = PresetFileName(std::max(0, m_setNo->CurrentIndex()));
    platform::IniFile ini(m_settings.FilePath(name));
    // Writes whatever the widgets show now; the flip combo is left out by WriteControlPreset.
    WriteControlPreset(ini, PresetFromControls());
    // A file that could not be read was said when it was loaded, and is left alone.
    if (!ini.Save() && ini.IsReadable()) {
        // Nothing else reports on the presets; a preset that silently did not save would surprise later.
        m_deps.log.AppendLogLine(QStringLiteral("%1保存失败：%2").arg(name, ini.ErrorString()).toStdString());
    }
}

void TForm_control::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every show, including a restore from minimised, starts the tick and lets the devices be
    // polled.
    m_timers.SetEnabled(kControlTickChannel, true);
    UpdatePolling();
}

void TForm_control::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window goes on refreshing; a closed one freezes its displays.
    if (!event->spontaneous()) {
        m_timers.SetEnabled(kControlTickChannel, false);
        UpdatePolling();
    }
}

bool TForm_control::eventFilter(QObject* watched, QEvent* event)
{
    // Keys reach the mapping whichever control of the window has the focus; the controls still get them.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && isActiveWindow() &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat sends release and press pairs; a tick between them would count a second press.
        if (!key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress) {
                // The mapping holds one key: pressing a second key replaces the first, and
                // releasing either key clears it.
                m_mapping.KeyDown(VirtualKey(*key));
            } else {
                m_mapping.KeyUp();
            }
        }
    }
    // The base filter does not stop the event, so the focused control still receives it.
    return QWidget::eventFilter(watched, event);
}

}  // namespace telsoren::control

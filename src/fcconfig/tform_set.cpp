/*
 * Runs the settings window: 17 rows of three spin edits kept in step with the PID table, group
 * load and save in a file under the settings folder, one-frame read and calibration commands, and
 * the angle-offset readouts. Spin edits write into the table, and the table's observer calls
 * ShowPid, which skips equal values so the two never loop. PidWriter's worker reaches the values
 * through ReadGroupValues, which runs the read on the user-interface thread and waits for it,
 * giving up when the write is stopped. Controls with no frame behind them are disabled by
 * MarkUnsupported.
 */
#include "fcconfig/tform_set.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "fcconfig/pid_groups.h"
#include "link/downlink_frames.h"
#include "widgets/control_colors.h"
#include "widgets/four_way_pad.h"
#include "widgets/numeric_readout.h"
#include "widgets/radio_group.h"

namespace telsoren::fcconfig {

namespace {

// Layout measures in pixels, used to place rows, columns and the two blocks.
constexpr int kRowHeight = 22;
constexpr int kSpinWidth = 58;
constexpr int kSpinHeight = 20;
constexpr int kLabelWidth = 44;
constexpr int kLeftRows = 10;  ///< ROLL to PID5; PID6 to PID12 form the right block
constexpr int kBlockWidth = 240;

// One label per row. The spin edit in row r and column c shows table entry r * 3 + c.
const char* const kRowLabels[] = {"ROLL", "PITCH", "YAW",  "ALT",  "POS",  "PID1",  "PID2",  "PID3", "PID4",
                                  "PID5", "PID6",  "PID7", "PID8", "PID9", "PID10", "PID11", "PID12"};

// The button takes the parent as owner; its object name lets other code find it.
QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, QRect geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

// A control kept for its place in the window that the FC's firmware gives nothing to do.
void MarkUnsupported(QWidget* control)
{
    control->setEnabled(false);
    control->setToolTip(QStringLiteral("飞控固件不提供此功能"));
}

QLabel* AddLabel(QWidget* parent, const QString& text, QRect geometry, Qt::Alignment align = Qt::AlignCenter)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setAlignment(align);
    return label;
}

// The worker's request for values, answered on the user-interface thread.
struct ValueReply {
    // Guards done and values between the worker and the user-interface thread.
    std::mutex mutex;
    // The _any variant is the one whose wait takes a stop_token, so a stopped write ends the wait.
    std::condition_variable_any answered;
    // Tells "answered" apart from "not yet answered", since an answer can itself be empty when the
    // port was closed.
    bool done = false;
    std::optional<std::vector<int>> values;
};

}  // namespace

// The writer gets this window as its PidValueSource.
TForm_set::TForm_set(const Deps& deps)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_state(deps.state),
      m_pids(deps.pids),
      m_port(deps.port),
      m_log(deps.log),
      m_settingsFolder(deps.settingsFolder),
      m_writer(deps.port, deps.state, deps.log, *this, deps.gate)
{
    setObjectName(QStringLiteral("TForm_set"));
    setWindowTitle(QStringLiteral("飞控设置"));
    setFixedSize(kClientWidth, kClientHeight);
    BuildLayout();
    // Fills every spin edit from the table before the observer is set, so the window opens showing
    // the current values.
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        ShowPid(i);
    }
    // The table is the one place the values live; the spin edits show it and write to it.
    m_pids.SetObserver([this](int index) { ShowPid(index); });
    // The writer is the last member, so its worker has ended before this window goes.
    m_writer.SetWrittenObserver([this] {
        QMetaObject::invokeMethod(
            this, [this] { emit pidWritten(); }, Qt::QueuedConnection);
    });
}

// Clears the observer so the table never calls ShowPid on a destroyed window.
TForm_set::~TForm_set() { m_pids.SetObserver({}); }

// The group file always lies in the settings folder given at construction.
QString TForm_set::PidSetPath() const { return QDir(m_settingsFolder).filePath(QLatin1String(kPidSetFile)); }

void TForm_set::BuildLayout()
{
    auto* pidBox = new QGroupBox(QStringLiteral("PID设置"), this);
    pidBox->setGeometry(5, 2, 600, 266);
    BuildPidBox(pidBox);

    auto* calBox = new QGroupBox(QStringLiteral("传感器校正"), this);
    calBox->setGeometry(611, 2, 271, 190);
    BuildCalibrationBox(calBox);

    auto* funBox = new QGroupBox(QStringLiteral("功能设置"), this);
    funBox->setGeometry(611, 196, 271, 72);
    // The FC's function settings have no frame.
    MarkUnsupported(AddButton(funBox, "btn_read_funset", QStringLiteral("读取设置"), {16, 28, 110, 30}));
    MarkUnsupported(AddButton(funBox, "btn_write_funset", QStringLiteral("写入设置"), {144, 28, 110, 30}));
}

void TForm_set::BuildPidBox(QWidget* box)
{
    const auto& names = link::PidTable::Names();
    for (int block = 0; block < 2; ++block) {
        const int x0 = 8 + block * kBlockWidth;
        for (int c = 0; c < 3; ++c) {
            AddLabel(box, QString(QLatin1Char("PID"[c])),
                     {x0 + kLabelWidth + c * (kSpinWidth + 4), 18, kSpinWidth, 16});
        }
    }
    for (int row = 0; row < 17; ++row) {
        // Rows 0 to 9 fill the left block, and rows 10 to 16 restart at the top of the right
        // block. Example: row 12 gives block 1, x0 = 8 + 240 = 248 and y = 36 + 2 * 22 = 80.
        const int block = row < kLeftRows ? 0 : 1;
        const int x0 = 8 + block * kBlockWidth;
        const int y = 36 + (row - block * kLeftRows) * kRowHeight;
        AddLabel(box, QLatin1String(kRowLabels[row]), {x0, y, kLabelWidth - 4, kSpinHeight},
                 Qt::AlignRight | Qt::AlignVCenter);
        for (int c = 0; c < 3; ++c) {
            const int index = row * 3 + c;
            auto* spin = new QSpinBox(box);
            spin->setObjectName(QString::fromLatin1(names[static_cast<size_t>(index)].data(),
                                                    static_cast<qsizetype>(names[static_cast<size_t>(index)].size())));
            spin->setRange(link::PidTable::kMin, link::PidTable::kMax);
            // Typing leaves only digits in range; leaving the box holds the value to the range.
            spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
            spin->setGeometry(x0 + kLabelWidth + c * (kSpinWidth + 4), y, kSpinWidth, kSpinHeight);
            // Each change reaches the table, including changes made by ShowPid; the table then
            // sees a value equal to the spin edit's, and ShowPid leaves it alone.
            connect(spin, &QSpinBox::valueChanged, this, [this, index](int value) { m_pids.SetValue(index, value); });
            m_spins[static_cast<size_t>(index)] = spin;
        }
    }

    QStringList items;
    // Group numbers from 1, five buttons per row.
    for (int n = 1; n <= kPidGroupCount; ++n) {
        items << QString::number(n);
    }
    m_groups = new RadioGroup(QStringLiteral("PID Group"), items, 5, RadioGroup::Fill::RowByRow, box);
    m_groups->setObjectName(QStringLiteral("rg_pidgroupnum"));
    // Placed in the right block, one row below the last right row, PID12 (row 7 of that block).
    m_groups->setGeometry(8 + kBlockWidth, 36 + 7 * kRowHeight + 6, 228, 70);
    // CurrentIndex is passed unchanged as the group to LoadPidGroup and SavePidGroup.
    m_groups->SetCurrentIndex(0);

    const int bx = 8 + 2 * kBlockWidth + 6;
    connect(AddButton(box, "btn_read_pidset", QStringLiteral("读取飞控"), {bx, 36, 100, 32}), &QPushButton::clicked,
            this, &TForm_set::ReadFromFc);
    connect(AddButton(box, "btn_write_pidset", QStringLiteral("写入飞控"), {bx, 76, 100, 32}), &QPushButton::clicked,
            this, &TForm_set::StartPidWrite);
    // Opened by the main window, which owns the tool windows.
    AddButton(box, "btn_form_step", QStringLiteral("阶跃响应"), {bx, 136, 100, 32});
    connect(AddButton(box, "btn_pidgroup_read", QStringLiteral("读PID"), {bx, 196, 100, 28}), &QPushButton::clicked,
            this, &TForm_set::LoadSelectedGroup);
    connect(AddButton(box, "btn_pidgroup_write", QStringLiteral("存PID"), {bx, 230, 100, 28}), &QPushButton::clicked,
            this, &TForm_set::SaveSelectedGroup);
}

void TForm_set::BuildCalibrationBox(QWidget* box)
{
    // One button per calibration, each stacked 40 pixels below the one before.
    const struct {
        const char* name;
        const char* caption;
        link::CalibrateCommand command;
    } calibrations[] = {
        {"btn_calacc", "加速度矫正", link::CalibrateCommand::Accelerometer},
        {"btn_calgyr", "陀螺仪矫正", link::CalibrateCommand::Gyroscope},
        {"btn_calmag", "罗盘矫正", link::CalibrateCommand::Compass},
        {"btn_calalt", "气压计归零", link::CalibrateCommand::ZeroBarometer},
    };
    int y = 22;
    for (const auto& c : calibrations) {
        auto* button = AddButton(box, c.name, QString::fromUtf8(c.caption), {8, y, 92, 30});
        // The caption is captured once, when the button is connected, and names the command in the
        // log and in the signal.
        connect(button, &QPushButton::clicked, this, [this, caption = button->text(), command = c.command] {
            // calibrationSent is emitted only when SendCommand reports the frame sent.
            if (SendCommand(caption, [this, command] {
                    return link::SendCalibrateCommand(m_port, m_state.counters, command);
                })) {
                emit calibrationSent(caption);
            }
        });
        y += 40;
    }

    // The offsets have no downlink frame: the pad and the offset buttons below are there for their place.
    m_pad = new widgets::FourWayPad(box);
    m_pad->setObjectName(QStringLiteral("iSwitchQuad_offset"));
    // Disabled by MarkUnsupported below; it is configured only to match its place.
    m_pad->SetSteps(1, 1);
    m_pad->SetArrowKeysEnabled(false);
    m_pad->setGeometry(108, 30, 64, 64);
    MarkUnsupported(m_pad);

    // Each offset gets a right-aligned caption and a readout with three decimals at the given
    // height.
    auto addOffset = [box](const char* name, const QString& caption, int y) {
        AddLabel(box, caption, {180, y, 30, 22}, Qt::AlignRight | Qt::AlignVCenter);
        auto* readout = new widgets::NumericReadout(box);
        readout->setObjectName(QLatin1String(name));
        readout->SetPrecision(3);
        readout->setGeometry(212, y, 54, 22);
        return readout;
    };
    m_offsetRoll = addOffset("iao_offset_rol", QStringLiteral("ROL"), 30);
    m_offsetPitch = addOffset("iao_offset_pit", QStringLiteral("PIT"), 60);
    MarkUnsupported(AddButton(box, "btn_read_offset", QStringLiteral("读"), {108, 110, 74, 30}));
    MarkUnsupported(AddButton(box, "btn_write_offset", QStringLiteral("写"), {190, 110, 74, 30}));
}

void TForm_set::ShowPid(int index)
{
    // Leaves the spin edit alone when it already shows the value, so valueChanged does not fire
    // again.
    QSpinBox* spin = m_spins[static_cast<size_t>(index)];
    const int value = m_pids.Value(index);
    if (spin->value() != value) {
        spin->setValue(value);
    }
}

void TForm_set::LoadSelectedGroup()
{
    QString error;
    // Loaded values go into the table, and its observer updates the spin edits. An error is logged
    // only when one was reported.
    LoadPidGroup(PidSetPath(), m_groups->CurrentIndex(), m_pids, &error);
    if (!error.isEmpty()) {
        m_log.AppendLogLine(error.toStdString());
    }
}

void TForm_set::SaveSelectedGroup()
{
    QString error;
    // Only a failed save is logged; a successful one leaves no log line.
    if (!SavePidGroup(PidSetPath(), m_groups->CurrentIndex(), m_pids, &error)) {
        m_log.AppendLogLine(QStringLiteral("PID_SET.INI保存失败：%1").arg(error).toStdString());
    }
}

void TForm_set::ReadFromFc()
{
    SendCommand(QStringLiteral("读取飞控PID"),
                [this] { return link::SendReadCommand(m_port, m_state.counters, link::ReadRequest::AllPid); });
}

bool TForm_set::SendCommand(const QString& what, const std::function<bool()>& send)
{
    // A command is one frame with no answer awaited: the log is the only sign that it went out.
    if (!m_port.IsOpen()) {
        // A closed port never calls send, so nothing is counted or written.
        m_log.AppendLogLine(QStringLiteral("串口未打开，未发送%1命令！").arg(what).toStdString());
        return false;
    }
    if (send()) {
        m_log.AppendLogLine(QStringLiteral("已发送%1命令").arg(what).toStdString());
        return true;
    }
    m_log.AppendLogLine(QStringLiteral("%1命令发送失败！").arg(what).toStdString());
    return false;
}

void TForm_set::StartPidWrite() { m_writer.StartPidWrite(); }

void TForm_set::SetAngleOffsets(double roll, double pitch)
{
    // The readouts show at most plus or minus kOffsetRange; larger angles are held at the edge.
    m_offsetRoll->SetValue(std::clamp(roll, -kOffsetRange, kOffsetRange));
    m_offsetPitch->SetValue(std::clamp(pitch, -kOffsetRange, kOffsetRange));
}

void TForm_set::ApplyColors(const QColor& background, const QColor& font)
{
    // Of the PID fields, only the first spin edit takes the colours.
    for (QWidget* control : {static_cast<QWidget*>(m_pad), static_cast<QWidget*>(m_offsetRoll),
                             static_cast<QWidget*>(m_offsetPitch), static_cast<QWidget*>(m_spins[0])}) {
        widgets::SetControlColors(*control, background, font);
    }
}

std::optional<std::vector<int>> TForm_set::ReadGroupValues(int group, std::stop_token stop)
{
    // Asked of the user-interface thread, so the values and the port's state are those of this moment
    // in the order of everything else that happens there.
    auto read = [this, group] {
        std::optional<std::vector<int>> values;
        if (m_port.IsOpen()) {
            // Each group owns nine table entries and reads PidValuesInGroup of them from its first
            // one. Example: group 2 starts at entry 9. A closed port yields nothing rather than an
            // empty list.
            const int first = (group - 1) * 9;
            values.emplace();
            for (int k = 0; k < link::PidValuesInGroup(group); ++k) {
                values->push_back(m_pids.Value(first + k));
            }
        }
        return values;
    };
    // On the window's own thread the read runs directly; queueing it and waiting here would block
    // the very thread that must run it.
    if (QThread::currentThread() == thread()) {
        return read();
    }
    // Shared so the queued call can still write its answer after a stopped worker has stopped
    // waiting and returned.
    auto reply = std::make_shared<ValueReply>();
    QMetaObject::invokeMethod(
        this,
        [reply, read] {
            std::optional<std::vector<int>> values = read();
            {
                std::lock_guard lock(reply->mutex);
                reply->values = std::move(values);
                reply->done = true;
            }
            // Notified after the lock is released, so the woken worker can take the lock at once.
            reply->answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(reply->mutex);
    // Returns once the answer is in or the stop is requested, whichever comes first.
    reply->answered.wait(lock, stop, [&] { return reply->done; });
    // Checked under the lock: a stop before the answer yields nothing, even if the answer arrives
    // later.
    return reply->done ? reply->values : std::nullopt;
}

}  // namespace telsoren::fcconfig

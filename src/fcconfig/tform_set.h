#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "fcconfig/pid_transfer.h"
#include "fcconfig/transfer_gate.h"
#include "fcconfig/transfer_port.h"
#include "link/link_sinks.h"
#include "link/pid_table.h"
#include "link/telemetry_state.h"

class QSpinBox;

namespace telsoren::widgets {
class NumericReadout;
class FourWayPad;
class RadioGroup;
}  // namespace telsoren::widgets

namespace telsoren::fcconfig {

using widgets::RadioGroup;

// The flight-controller settings window: the 51 PID spin edits over the PID table, ten PID groups in
// PID_SET.INI, reading and writing the FC's values, the calibration commands and the two angle offsets.
// Names fixed by the system: TForm_set and the object names of its controls.
class TForm_set : public QWidget, public link::AngleOffsetView, public PidValueSource {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 887;
    static constexpr int kClientHeight = 272;
    static constexpr double kOffsetRange = 30.0;

    struct Deps {
        link::LinkState& state;
        link::PidTable& pids;
        TransferPort& port;
        link::LogSink& log;
        TransferGate& gate;
        QString settingsFolder;
    };

    explicit TForm_set(const Deps& deps);
    ~TForm_set() override;

    // The group box's buttons.
    void LoadSelectedGroup();
    void SaveSelectedGroup();
    void ReadFromFc();
    void StartPidWrite();

    void SetAngleOffsets(double roll, double pitch) override;
    // The skin's colours for the offset pad and readouts and the first PID field.
    void ApplyColors(const QColor& background, const QColor& font);
    std::optional<std::vector<int>> ReadGroupValues(int group, std::stop_token stop) override;

    PidWriter& Writer() { return m_writer; }

signals:
    // A calibration command went out (caption of its button).
    void calibrationSent(const QString& caption);

public:
    QString PidSetPath() const;

signals:
    // A PID write was acknowledged whole: the FC flies the new gains from now on.
    void pidWritten();

private:
    void BuildLayout();
    void BuildPidBox(QWidget* box);
    void BuildCalibrationBox(QWidget* box);
    void ShowPid(int index);
    // Sends a one-frame command and says in the log whether it went out.
    bool SendCommand(const QString& what, const std::function<bool()>& send);

    link::LinkState& m_state;
    link::PidTable& m_pids;
    TransferPort& m_port;
    link::LogSink& m_log;
    QString m_settingsFolder;
    std::array<QSpinBox*, link::PidTable::kCount> m_spins{};
    RadioGroup* m_groups = nullptr;
    widgets::NumericReadout* m_offsetRoll = nullptr;
    widgets::NumericReadout* m_offsetPitch = nullptr;
    widgets::FourWayPad* m_pad = nullptr;
    PidWriter m_writer;  ///< last: its worker asks this window for values until it ends
};

}  // namespace telsoren::fcconfig

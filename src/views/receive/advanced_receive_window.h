#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>

#include "link/telemetry_state.h"
#include "link/user_decoder.h"
#include "link/user_frames.h"

namespace telsoren::link {
class LogSink;
}

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace telsoren::widgets {
class RadioGroup;
class TextView;
}  // namespace telsoren::widgets

namespace telsoren::views {

using widgets::RadioGroup;

// The advanced receive window: the frame dump, the user frame layouts and the slot map that feed the
// user-frame decoder, the value stream of one slot, and the switches of the frame assembler. The
// decoder works from the tables, never from the controls: an edit counts once its page is committed.
// Names fixed by the system: TForm_rx2, Load_Set, Save_Set, StoreFramePage, ShowFramePage,
// StoreDataSlot, ShowDataSlot, FrameCommitDelay and the control names.
class TForm_rx2 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCommitDelayMs = 100;

    // log takes a failed save of RX2SET.INI.
    TForm_rx2(link::LinkState& state, QString settingsFolder, link::LogSink* log = nullptr, QWidget* parent = nullptr);

    link::UserDecoder& Decoder() { return m_decoder; }
    widgets::TextView* Rx2View() const { return m_rx2; }
    widgets::TextView* DataShowView() const { return m_dataShow; }

    bool SumCheck() const;    ///< "数据校验"
    bool ShowErrors() const;  ///< "误码显示"
    bool DumpFrames() const;  ///< "功能帧显示"

    void Load_Set();
    // Writes the tables (not the controls) and "数据校验". False when the file could not be written.
    bool Save_Set();

    void StoreFramePage(int f);
    void ShowFramePage(int f);
    void StoreDataSlot(int k);
    void ShowDataSlot(int k);
    // The commit step that FrameCommitDelay runs once after a burst of tab changes and radio clicks.
    void CommitPages();
    QTimer& FrameCommitDelay() { return m_commitDelay; }

    const link::UserFrameConfig& Frames() const { return m_frames; }
    const link::UserDataSource& Slots() const { return m_slots; }
    int CurrentFramePage() const { return m_framePage; }
    int CurrentDataSlot() const { return m_dataSlot; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // To the main log, or to qWarning for a window made without one.
    void Log(const QString& line);
    QWidget* BuildFramePage();
    QWidget* BuildDataPage();
    QWidget* BuildSwitches();
    void DataTabChanged(int index);
    void ApplyTables();

    link::LinkState& m_state;
    QString m_settingsFolder;
    link::LogSink* m_log = nullptr;
    link::UserDecoder m_decoder;
    link::UserFrameConfig m_frames;
    link::UserDataSource m_slots;
    int m_framePage = 0;
    int m_dataSlot = 0;

    widgets::TextView* m_rx2 = nullptr;
    widgets::TextView* m_dataShow = nullptr;
    QTabBar* m_frameTabs = nullptr;
    QTabBar* m_dataTabs = nullptr;
    QCheckBox* m_frameEnable = nullptr;
    QCheckBox* m_frameShow = nullptr;
    QLineEdit* m_frameHead = nullptr;
    QLineEdit* m_frameFun = nullptr;
    std::array<QComboBox*, link::kUserItemCount> m_types{};
    QPushButton* m_saveButton = nullptr;
    RadioGroup* m_dataFrom = nullptr;
    RadioGroup* m_dataAddr = nullptr;
    QCheckBox* m_sumCheck = nullptr;
    QCheckBox* m_dataShowSwitch = nullptr;
    QCheckBox* m_funFrameShow = nullptr;
    QCheckBox* m_errCodeShow = nullptr;
    QTimer m_commitDelay;
};

}  // namespace telsoren::views

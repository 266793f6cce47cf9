#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "platform/thread_timers.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace telsoren::link {
class LogSink;
class TextSender;
}  // namespace telsoren::link

namespace telsoren::widgets {
class TextView;
}

namespace telsoren::views {

// The serial terminal: received bytes as hex or text, five send slots with their own periods. The receive
// box can be paused for reading (arrivals are kept and shown on resume) and searched (Ctrl+F).
// Names fixed by the system: TForm_rx1, Load_Set, Save_Set, SendSlot, UpdateAutoSend and the control names.
class TForm_rx1 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSlotCount = 5;
    static constexpr int kDefaultPeriodMs = 100;
    // What one send box holds. Laying out an unbroken line costs the square of its length (8 K characters
    // about 30 ms, 64 K over a second, each time the box is shown or typed in); 8 K still holds dozens of
    // the largest frames as hex. A longer paste or stored text is cut, with a line in the main log.
    static constexpr int kSendTextLimit = 8192;

    // autoSendOn reads the main window's master switch (swc_autosend); log, when given, is the main log.
    TForm_rx1(link::TextSender& sender, QString settingsFolder, std::function<bool()> autoSendOn,
              link::LogSink* log = nullptr, QWidget* parent = nullptr);

    // Where conversion errors of typed numbers are reported; the default shows a message box.
    void SetMessageBox(std::function<void(const QString&)> show) { m_messageBox = std::move(show); }

    widgets::TextView* Rx1View() const { return m_rx1; }
    // Received bytes become characters ("CHR格式") rather than hex digits.
    bool TerminalAsText() const;

    // Slots are numbered 1 to 5.
    void SendSlot(int n);
    void UpdateAutoSend();
    void Load_Set();
    // False, after the error message, when a period is not a whole number: the keys before it are
    // written, the rest are not, and the close that asked waits.
    bool Save_Set();

    // Timer channel n drives slot n.
    const platform::ThreadTimers& Timers() const { return m_timers; }

    // The find bar over the received text (Ctrl+F); Escape closes it.
    void OpenFindBar();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // To the main log, or to qWarning for a window made without one.
    void Log(const QString& line);
    struct Slot {
        QPlainTextEdit* text = nullptr;
        QRadioButton* hex = nullptr;
        QRadioButton* chr = nullptr;
        QCheckBox* autoSend = nullptr;
        QLineEdit* period = nullptr;
        QPushButton* send = nullptr;
    };

    QWidget* BuildSlot(int n);
    QString SettingsPath() const;
    // A period text as an integer; false, after the error message, when it is none.
    bool ReadPeriod(const QLineEdit* edit, int* ms);
    void SetOnTop(bool on);
    QWidget* BuildFindBar();
    void FindNext(bool backward);
    void ShowPausedCount(qint64 characters);

    link::TextSender& m_sender;
    QString m_settingsFolder;
    link::LogSink* m_log = nullptr;
    std::function<bool()> m_autoSendOn;
    std::function<void(const QString&)> m_messageBox;

    widgets::TextView* m_rx1 = nullptr;
    std::array<Slot, kSlotCount> m_slots{};
    QRadioButton* m_rxHex = nullptr;
    QRadioButton* m_rxChr = nullptr;
    QCheckBox* m_onTop = nullptr;
    QPushButton* m_pause = nullptr;
    QLabel* m_pausedCount = nullptr;
    QWidget* m_findBar = nullptr;
    QLineEdit* m_findText = nullptr;
    QLabel* m_findState = nullptr;
    platform::ThreadTimers m_timers;
};

}  // namespace telsoren::views

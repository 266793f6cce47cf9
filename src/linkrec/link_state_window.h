#pragma once

#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "link/link_health.h"

namespace telsoren::app {

// "链路状态": frames and bad sums per function code, bytes per second both ways and the share of
// received bytes lost to noise, refreshed once a second from the receive pass's counters. The totals
// start afresh with each port opening and each replay, and the window says so.
// Our own window: only its name follows the system's TForm_ windows, and every name here is ours to change.
class TForm_linkstate : public QWidget {
    Q_OBJECT

public:
    struct Sources {
        std::function<const link::LinkHealth&()> health;
        std::function<uint64_t()> sentBytes;
    };

    explicit TForm_linkstate(Sources sources);

    // A button "数据转发" under the table that runs open (the window that sends the link elsewhere).
    void AddRelayButton(std::function<void()> open);

    // One refresh; `seconds` since the previous one (the timer passes its own period).
    void Refresh(double seconds);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Puts text in a cell, keeping the item there: an unchanged text then repaints nothing.
    void SetCell(int row, int column, const QString& text);

    Sources m_sources;
    QTableWidget* m_table = nullptr;
    QLabel* m_rates = nullptr;
    QTimer m_timer;
    link::LinkHealth m_last;
    uint64_t m_lastSent = 0;
    bool m_primed = false;
};

// A name for a function code, for people.
QString UplinkCodeName(int code);

}  // namespace telsoren::app

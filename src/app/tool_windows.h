#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/function_switches.h"
#include "app/main_window.h"
#include "app/window_hooks.h"
#include "link/telemetry_state.h"

namespace telsoren::link {
class SerialPortService;
class PidTable;
class LogSink;
}  // namespace telsoren::link

namespace telsoren::widgets {
class TextView;
}

namespace telsoren::app {

// A window of its own beside the main window (its parent is the desktop), created hidden at start-up and
// alive until exit; closing it only hides it.
class ToolWindow : public QWidget {
    Q_OBJECT

public:
    ToolWindow(const QString& objectName, const QString& caption, QSize clientSize);
};

// A receive box over the fast text view: appends without adding line breaks, then shows the end.
class TextViewReceiveBox : public ReceiveTextBox {
public:
    explicit TextViewReceiveBox(widgets::TextView* view) : m_view(view) {}
    void AppendReceived(const QString& text) override;
    void ClearReceived() override;

private:
    widgets::TextView* m_view;
};

// What the tool windows are built from.
struct ToolWindowDeps {
    link::LinkState& state;
    FunctionSwitches& switches;
    link::SerialPortService& port;
    link::LogSink& log;
    link::PidTable& pids;
    QString settingsFolder;
    std::function<void()> saveMainSettings;  ///< the main window's Save_Set
    TForm_main* main = nullptr;              ///< the program settings dialog works on its skin and stay-on-top
};

// Owns every tool window, destroyed in reverse creation order.
class ToolWindows {
public:
    ToolWindows() = default;
    ToolWindows(ToolWindows&&) = default;
    ToolWindows& operator=(ToolWindows&&) = default;
    ~ToolWindows();

    const ToolWindowSet& Set() const { return m_set; }
    // Every tool window in start-up order, also those owned by another window.
    const std::vector<QWidget*>& All() const { return m_order; }

private:
    friend ToolWindows CreateToolWindows(const ToolWindowDeps& deps);
    template <typename W>
    W* Add(std::unique_ptr<W> window)
    {
        W* raw = window.get();
        m_order.push_back(raw);
        m_windows.push_back(std::move(window));
        return raw;
    }
    // A window that another window owns (the waveform settings dialog belongs to the waveform window).
    template <typename W>
    W* AddOwnedElsewhere(W* window)
    {
        m_order.push_back(window);
        return window;
    }
    // Kept on the heap so that a moved ToolWindows leaves the adapters' addresses alone.
    template <typename T>
    T* Keep(std::unique_ptr<T> helper)
    {
        T* raw = helper.get();
        m_helpers.push_back(std::shared_ptr<void>(std::move(helper)));
        return raw;
    }

    std::vector<std::unique_ptr<QWidget>> m_windows;
    std::vector<QWidget*> m_order;
    std::vector<std::shared_ptr<void>> m_helpers;
    ToolWindowSet m_set;
};

// Creates the tool windows, hidden, in start-up order. A real window replaces its stand-in here.
ToolWindows CreateToolWindows(const ToolWindowDeps& deps);

}  // namespace telsoren::app

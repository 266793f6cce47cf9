#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <functional>
#include <vector>

#include "platform/ini_file.h"

class QWidget;

namespace telsoren::app {

inline constexpr const char* kWindowPlacesFile = "WINPOS.INI";

// Keeps every tool window where the user last left it: its frame's corner, and its size when it can be
// resized, in a file of the program's own (one section per window, named like the window), restored
// onto a screen that exists. A window opened for the first time goes beside the main window. Closing a
// tool window only hides it, so that the window keeps its native window for the whole run.
class WindowPlaces : public QObject {
    Q_OBJECT

public:
    // A failed save is said through `log`, once per failure.
    WindowPlaces(const QString& filePath, std::function<void(const QString&)> log);

    // The file could not be read; ErrorString says why, and the file is then left as it is.
    bool IsReadable() const { return m_ini.IsReadable(); }
    QString ErrorString() const { return m_ini.ErrorString(); }

    void SetMainWindow(QWidget* main) { m_main = main; }
    // Moves the window to its saved place; called before the window is first shown.
    void Track(QWidget* window);
    // A window about to be shown for the first time, with no saved place, goes beside the main window.
    void PrepareToShow(QWidget* window);
    // Records the windows shown now and writes the file when a place changed (at the program's end).
    void SaveShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Record(QWidget* window);
    void Save();
    // A window's frame; before a window manager has framed it, as the main window's frame suggests.
    QRect FrameOf(const QWidget* window) const;
    QMargins LikelyMargins() const;
    QWidget* WidgetOf(const QObject* nativeWindow) const;

    platform::IniFile m_ini;
    std::function<void(const QString&)> m_log;
    QPointer<QWidget> m_main;
    std::vector<QWidget*> m_windows;
    QSet<const QWidget*> m_placed;  ///< restored from the file, or shown once: no longer a first opening
    bool m_dirty = false;
    bool m_forwarding = false;  ///< a dialog's close event on its way through this filter to the dialog
};

}  // namespace telsoren::app

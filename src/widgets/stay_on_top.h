#pragma once

#include <QWidget>
#include <QWindow>

namespace telsoren::widgets {

// Turns a top-level window's stay-on-top style on or off in place. setWindowFlag would hide the window
// and show it again (a window manager may then place it anew); the native window takes the changed flag
// as it is.
inline void SetStaysOnTop(QWidget& window, bool on)
{
    if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) {
        return;
    }
    const Qt::WindowFlags flags = window.windowFlags() ^ Qt::WindowStaysOnTopHint;
    window.overrideWindowFlags(flags);
    if (QWindow* native = window.windowHandle()) {
        native->setFlags(flags);
    }
}

}  // namespace telsoren::widgets

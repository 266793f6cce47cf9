#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace telsoren::widgets {

// Gives a plain control (an edit, a spin box, a pad) the skin's colours as a window's readouts take
// them: background behind and inside, font for captions and text.
inline void SetControlColors(QWidget& control, const QColor& background, const QColor& font)
{
    QPalette p = control.palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::WindowText, font);
    p.setColor(QPalette::Text, font);
    control.setPalette(p);
}

}  // namespace telsoren::widgets

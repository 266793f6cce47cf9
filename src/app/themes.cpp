#include "app/themes.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace telsoren::app {
namespace {

const QString kFusion = QStringLiteral("Fusion");

QPalette MakePalette(const QColor& window, const QColor& text, const QColor& base, const QColor& alternate,
                     const QColor& button, const QColor& highlight, const QColor& link, const QColor& disabledText)
{
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, link);
    p.setColor(QPalette::LinkVisited, link.darker(120));
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(120));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    return p;
}

QPalette LightPalette()
{
    return MakePalette(QColor(0xF3, 0xF5, 0xF8), QColor(0x1E, 0x23, 0x2A), Qt::white, QColor(0xEA, 0xEE, 0xF3),
                       QColor(0xE6, 0xEA, 0xF0), QColor(0x00, 0x72, 0xC6), QColor(0x00, 0x5A, 0xA0),
                       QColor(0x9A, 0xA0, 0xA8));
}

// Text and base colours keep a contrast of well over 7:1, so readouts and lists stay readable.
QPalette DarkPalette()
{
    return MakePalette(QColor(0x2B, 0x2E, 0x33), QColor(0xE8, 0xEA, 0xED), QColor(0x1E, 0x20, 0x24),
                       QColor(0x26, 0x29, 0x2E), QColor(0x45, 0x4A, 0x52), QColor(0x1F, 0x6A, 0xB0),
                       QColor(0x6C, 0xB8, 0xFF), QColor(0x80, 0x86, 0x8E));
}

}  // namespace

QStringList ThemeNames()
{
    QStringList names = QStyleFactory::keys();
    names << kLightTheme << kDarkTheme;
    return names;
}

bool IsThemeName(const QString& name) { return ThemeNames().contains(name, Qt::CaseInsensitive); }

QPalette ThemePalette(const QString& name)
{
    if (name.compare(kLightTheme, Qt::CaseInsensitive) == 0) {
        return LightPalette();
    }
    if (name.compare(kDarkTheme, Qt::CaseInsensitive) == 0) {
        return DarkPalette();
    }
    QStyle* style = QStyleFactory::create(name);
    if (style == nullptr) {
        return QApplication::palette();
    }
    const QPalette palette = style->standardPalette();
    delete style;
    return palette;
}

bool ApplyTheme(const QString& name)
{
    if (!IsThemeName(name)) {
        return false;
    }
    const bool ours =
        name.compare(kLightTheme, Qt::CaseInsensitive) == 0 || name.compare(kDarkTheme, Qt::CaseInsensitive) == 0;
    const QString styleName = ours ? kFusion : name;
    if (QApplication::style()->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(styleName);
    }
    QApplication::setPalette(ours ? ThemePalette(name) : QApplication::style()->standardPalette());
    return true;
}

}  // namespace telsoren::app

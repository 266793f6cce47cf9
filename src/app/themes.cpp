/*
 * Provides the application's skins: every style QStyleFactory offers, plus two of our own that
 * pair a Fusion-based proxy style with a hand-made light or dark palette. ThemeNames and
 * IsThemeName decide which names are valid, compared without regard to case; ThemePalette maps a
 * name to its palette; ApplyTheme installs the style, replacing it only when needed, and then sets
 * the palette. ThemeStyle takes its ring colour from the palette it is given, so one style serves
 * both skins.
 */
#include "app/themes.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace telsoren::app {
namespace {

const QString kFusion = QStringLiteral("Fusion");

QColor Mix(const QColor& a, const QColor& b, double share)
{
    // A linear blend per channel with share as a's weight: share 0.6 turns a channel of 1.0 in a
    // and 0.0 in b into 0.6. The result is opaque; alpha is not carried over.
    return QColor::fromRgbF(static_cast<float>(a.redF() * share + b.redF() * (1 - share)),
                            static_cast<float>(a.greenF() * share + b.greenF() * (1 - share)),
                            static_cast<float>(a.blueF() * share + b.blueF() * (1 - share)));
}

// Fusion outlines an empty check box or radio button in a shade of the window colour, which on a dark
// window is dark on dark. Our skins ring them in a colour halfway to the text's, which keeps a contrast
// of at least 3:1 against the window in both palettes.
class ThemeStyle : public QProxyStyle {
public:
    ThemeStyle() : QProxyStyle(QStyleFactory::create(kFusion)) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Fusion draws the indicator first, including any check mark, and the ring is then drawn
        // over its edge.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
            return;
        }
        const QPalette& p = option->palette;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(Mix(p.color(QPalette::WindowText), p.color(QPalette::Window), 0.6), 1));
        // Inset by half a pixel so the 1-pixel pen falls on pixel centres and the antialiased ring
        // stays inside the indicator's rect.
        const QRectF ring = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element == PE_IndicatorRadioButton) {
            painter->drawEllipse(ring);
        } else {
            painter->drawRoundedRect(ring, 1, 1);
        }
        painter->restore();
    }
};

bool IsOurTheme(const QString& name)
{
    return name.compare(kLightTheme, Qt::CaseInsensitive) == 0 || name.compare(kDarkTheme, Qt::CaseInsensitive) == 0;
}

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
    // Only these three text roles get a disabled colour; every other role keeps the same colour in
    // all groups.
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
    // An unknown name gives the application's current palette; a created style is only borrowed
    // for its standard palette and then deleted.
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
    const bool ours = IsOurTheme(name);
    if (ours) {
        // setStyle replaces the active style, so a ThemeStyle is built only when another style is
        // active; switching between the two skins keeps it and changes just the palette.
        if (dynamic_cast<ThemeStyle*>(QApplication::style()) == nullptr) {
            QApplication::setStyle(new ThemeStyle);
        }
    } else if (QApplication::style()->name().compare(name, Qt::CaseInsensitive) != 0 ||
               dynamic_cast<ThemeStyle*>(QApplication::style()) != nullptr) {
        QApplication::setStyle(name);
    }
    // A toolkit style gets its own standard palette, so leaving a dark skin resets the colours.
    QApplication::setPalette(ours ? ThemePalette(name) : QApplication::style()->standardPalette());
    return true;
}

}  // namespace telsoren::app

/*
 * A line edit that holds a double clamped into its bounds. The shown text is always rebuilt from
 * the value by ShowValue. Commit runs on editingFinished: it parses the text, then either restores
 * the old text or clamps the value, stores it and emits it.
 */
#include "widgets/numeric_entry.h"

#include <QLocale>
#include <algorithm>

namespace telsoren::widgets {

NumericEntry::NumericEntry(QWidget* parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::editingFinished, this, &NumericEntry::Commit);
    ShowValue();
}

void NumericEntry::SetRange(double minimum, double maximum)
{
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    // Re-clamps the current value into the new bounds and redisplays it, without emitting.
    SetValue(m_value);
}

void NumericEntry::SetPrecision(int decimals)
{
    m_precision = std::max(0, decimals);
    ShowValue();
}

void NumericEntry::SetValue(double value)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
    ShowValue();
}

void NumericEntry::SetColors(const QColor& background, const QColor& font)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Base, background);
    colors.setColor(QPalette::Text, font);
    setPalette(colors);
}

void NumericEntry::Commit()
{
    QString typed = text().trimmed();
    // A comma is taken as the decimal point, so "3,5" is read as 3.5.
    typed.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = typed.toDouble(&ok);
    if (!ok) {
        ShowValue();
        return;
    }
    SetValue(value);
    // Emits the clamped value, so with bounds 0..100, typing 150 shows and emits 100.
    emit ValueEdited(m_value);
}

void NumericEntry::ShowValue() { setText(QString::number(m_value, 'f', m_precision)); }

}  // namespace telsoren::widgets

#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "widgets/quick_text.h"

namespace telsoren::widgets {

// A sunken box showing one number with a fixed count of decimals and an optional unit, right-aligned.
// Precision 0 makes it an integer readout. Painted directly: dozens of these update every refresh.
class NumericReadout : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ Value WRITE SetValue)

public:
    explicit NumericReadout(QWidget* parent = nullptr);

    void SetValue(double value);
    double Value() const { return m_value; }
    void SetPrecision(int decimals);
    int Precision() const { return m_precision; }
    void SetUnit(const QString& unit);
    // Background and text are the palette's Base and Text colours.
    void SetColors(const QColor& background, const QColor& font);
    QColor BackgroundColor() const { return palette().color(QPalette::Base); }
    QColor FontColor() const { return palette().color(QPalette::Text); }

    // The text as shown, unit included.
    QString Text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Reformat();

    double m_value = 0;
    int m_precision = 2;
    QString m_unit;
    QString m_text;
    QuickText m_quickText;
};

}  // namespace telsoren::widgets

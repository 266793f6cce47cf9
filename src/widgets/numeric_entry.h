#pragma once

#include <QLineEdit>

namespace telsoren::widgets {

// An editable number with bounds and a fixed count of decimals. A typed value is taken when editing ends
// (Return or leaving the field): text that is not a number puts the last value back, a number outside the
// bounds is moved to the nearer bound. Only values taken from the user emit ValueEdited.
class NumericEntry : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(double value READ Value WRITE SetValue)

public:
    explicit NumericEntry(QWidget* parent = nullptr);

    void SetRange(double minimum, double maximum);
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    void SetPrecision(int decimals);

    // Sets the value (moved into the bounds) without emitting ValueEdited.
    void SetValue(double value);
    double Value() const { return m_value; }

    void SetColors(const QColor& background, const QColor& font);

signals:
    void ValueEdited(double value);

private:
    void Commit();
    void ShowValue();

    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 100;
    int m_precision = 2;
};

}  // namespace telsoren::widgets

#pragma once

#include <QAbstractButton>

namespace telsoren::app {

// An on/off slider. A click and SetOn both announce the new state with aboutToChange before the
// switch flips, then flip it (toggled follows), so handlers that must run first see the old state.
class OnOffSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit OnOffSwitch(QWidget* parent = nullptr);

    bool IsOn() const { return isChecked(); }
    // Does nothing when the switch already shows that state.
    void SetOn(bool on);

    QSize sizeHint() const override;

signals:
    void aboutToChange(bool on);

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace telsoren::app

#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

namespace telsoren::control {

// A captioned group of radio buttons with one item index, as a radio group control keeps it.
class RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ CurrentIndex WRITE SetCurrentIndex NOTIFY currentIndexChanged)

public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int CurrentIndex() const { return m_buttons.checkedId(); }
    void SetCurrentIndex(int index);

signals:
    void currentIndexChanged(int index);

private:
    QButtonGroup m_buttons;
};

}  // namespace telsoren::control

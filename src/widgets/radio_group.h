#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

namespace telsoren::widgets {

// A captioned box of radio buttons laid out in columns (one column: a plain list), filled row by row; the
// checked item is currentIndex.
class RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ CurrentIndex WRITE SetCurrentIndex NOTIFY currentIndexChanged)

public:
    RadioGroup(const QString& caption, const QStringList& items, int columns = 1, QWidget* parent = nullptr);

    int CurrentIndex() const { return m_buttons.checkedId(); }
    void SetCurrentIndex(int index);
    int Count() const { return static_cast<int>(m_buttons.buttons().size()); }

signals:
    void currentIndexChanged(int index);

private:
    QButtonGroup m_buttons;
};

}  // namespace telsoren::widgets

#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

namespace telsoren::widgets {

// A captioned box of radio buttons in columns (one column: a plain list); its state is the index of the
// checked entry, -1 for none. `clicked` comes from the person (or Click) only; `currentIndexChanged` from
// any change, SetCurrentIndex included.
class RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ CurrentIndex WRITE SetCurrentIndex NOTIFY currentIndexChanged)

public:
    // Row by row puts entries 1, 2, 3 side by side; column by column puts them one under the other.
    enum class Fill { RowByRow, ColumnByColumn };
    Q_ENUM(Fill)

    RadioGroup(const QString& caption, const QStringList& items, int columns, Fill fill, QWidget* parent = nullptr);

    int CurrentIndex() const { return m_buttons.checkedId(); }
    // An index outside the entries checks none.
    void SetCurrentIndex(int index);
    int Count() const { return static_cast<int>(m_buttons.buttons().size()); }
    // Clicks entry `index` as the person would.
    void Click(int index);

signals:
    void clicked(int index);
    void currentIndexChanged(int index);

private:
    QButtonGroup m_buttons;
};

}  // namespace telsoren::widgets

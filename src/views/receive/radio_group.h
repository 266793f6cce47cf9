#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

namespace telsoren::views {

// A captioned group of radio buttons in columns, filled column by column, whose state is the index of
// the checked entry (-1 for none). `clicked` comes from the person only; setting the index is silent.
class RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ CurrentIndex WRITE SetCurrentIndex)

public:
    RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);

    int CurrentIndex() const;
    // An index outside the entries checks none.
    void SetCurrentIndex(int index);
    int Count() const;
    // Clicks entry `index` as the person would.
    void Click(int index);

signals:
    void clicked(int index);

private:
    QButtonGroup* m_buttons;
};

}  // namespace telsoren::views

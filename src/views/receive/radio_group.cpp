/*
 * Wraps a QButtonGroup of radio buttons in a captioned box. Each button's id is its position in
 * `items`, so the checked id is the group's index, and idClicked is passed on as the `clicked`
 * signal.
 */
#include "views/receive/radio_group.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace telsoren::views {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), m_buttons(new QButtonGroup(this))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(0);
    // Rows are the item count divided by the columns, rounded up. With 10 items in 2 columns there
    // are 5 rows, and item i goes to row i % 5, column i / 5, so items 0 to 4 fill column 0 first.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_buttons->addButton(button, i);
        grid->addWidget(button, i % rows, i / rows);
    }
    // idClicked fires on clicks and on Click(), not on setChecked, which is why SetCurrentIndex
    // stays silent.
    connect(m_buttons, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
}

int RadioGroup::CurrentIndex() const { return m_buttons->checkedId(); }

void RadioGroup::SetCurrentIndex(int index)
{
    if (QAbstractButton* button = m_buttons->button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; let go of that rule to clear it.
    m_buttons->setExclusive(false);
    for (QAbstractButton* b : m_buttons->buttons()) {
        b->setChecked(false);
    }
    m_buttons->setExclusive(true);
}

int RadioGroup::Count() const { return static_cast<int>(m_buttons->buttons().size()); }

void RadioGroup::Click(int index)
{
    if (QAbstractButton* button = m_buttons->button(index)) {
        button->click();
    }
}

}  // namespace telsoren::views

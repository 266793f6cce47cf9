/*
 * Builds a captioned group box whose radio buttons sit in a grid and share one exclusive
 * QButtonGroup, each button's id being its entry index. The group's idClicked becomes clicked, and
 * its idToggled, filtered to the newly checked button, becomes currentIndexChanged.
 */
#include "widgets/radio_group.h"

#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

namespace telsoren::widgets {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, Fill fill, QWidget* parent)
    : QGroupBox(caption, parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(2);
    columns = std::max(1, columns);
    // Rows are the item count divided by columns, rounded up. With 7 items in 3 columns there are
    // (7 + 2) / 3 = 3 rows, so column by column puts item 4 at row 4 % 3 = 1, column 4 / 3 = 1.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_buttons.addButton(button, i);
        if (fill == Fill::RowByRow) {
            grid->addWidget(button, i / columns, i % columns);
        } else {
            grid->addWidget(button, i % rows, i / rows);
        }
    }
    connect(&m_buttons, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
    // idToggled fires both for the button losing its check and for the one gaining it, so a switch
    // from 0 to 2 emits only once, with 2.
    connect(&m_buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) {
            emit currentIndexChanged(id);
        }
    });
}

void RadioGroup::SetCurrentIndex(int index)
{
    // Checking an index that is already checked changes nothing, so no signal follows.
    if (QAbstractButton* button = m_buttons.button(index)) {
        button->setChecked(true);
        return;
    }
    QAbstractButton* checked = m_buttons.checkedButton();
    if (checked == nullptr) {
        return;
    }
    // An exclusive group keeps one button checked; let go of that rule to clear it.
    m_buttons.setExclusive(false);
    checked->setChecked(false);
    m_buttons.setExclusive(true);
    // Clearing only unchecks a button, so the lambda above stays silent and the -1 is sent here.
    emit currentIndexChanged(-1);
}

void RadioGroup::Click(int index)
{
    if (QAbstractButton* button = m_buttons.button(index)) {
        button->click();
    }
}

}  // namespace telsoren::widgets

/*
 * Shows one radio button per item in a captioned group box and keeps the checked button's item
 * position as the currentIndex property.
 */
#include "control/radio_group.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace telsoren::control {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent) : QGroupBox(caption, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // The id is the item position, so checkedId is the index, or -1 before any button is
        // checked.
        m_buttons.addButton(button, i);
        layout->addWidget(button);
    }
    // idToggled fires for the button losing its check too; only the newly checked one emits.
    connect(&m_buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) {
            emit currentIndexChanged(id);
        }
    });
}

void RadioGroup::SetCurrentIndex(int index)
{
    if (QAbstractButton* button = m_buttons.button(index)) {
        button->setChecked(true);
    }
}

}  // namespace telsoren::control

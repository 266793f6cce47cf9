#include "widgets/radio_group.h"

#include <QGridLayout>
#include <QRadioButton>

namespace telsoren::widgets {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setSpacing(columns > 1 ? 2 : 0);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_buttons.addButton(button, i);
        grid->addWidget(button, i / columns, i % columns);
    }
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

}  // namespace telsoren::widgets

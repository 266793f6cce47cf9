/*
 * Shows the skin list and two switches, reading every value from the main window and writing each
 * user change straight back to it. Each show the program asks for calls Refresh. Refresh reloads
 * the controls with m_refreshing set, so the change signals they emit do nothing. Only changes the
 * user makes reach SetSkin or SetMainOnTop. Turning the skin switch on shows the warning through
 * the m_messageBox seam before the skin is applied.
 */
#include "app/mainset_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QShowEvent>

#include "app/main_window.h"
#include "app/themes.h"
#include "widgets/message_title.h"
#include "widgets/on_off_switch.h"

namespace telsoren::app {

const QString TForm_mainset::kSkinWarning =
    QStringLiteral("因启用皮肤功能会占用大量内存和资源，容易造成上位机程序崩溃，若出现问题请关掉皮肤功能再次尝试。");

// Qt::Tool with no parent makes this a separate tool window. It holds only a reference to main, so
// main must outlive it.
TForm_mainset::TForm_mainset(TForm_main& main) : QWidget(nullptr, Qt::Tool), m_main(main)
{
    setObjectName(QStringLiteral("TForm_mainset"));
    setWindowTitle(QStringLiteral("Telsoren地面站--程序设置"));
    resize(332, 227);
    m_messageBox = [this](const QString& text) {
        QMessageBox::information(this, widgets::MessageTitle(windowTitle()), text);
    };

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setVerticalSpacing(18);
    grid->setColumnStretch(1, 1);

    m_skins = new QComboBox(this);
    m_skins->setObjectName(QStringLiteral("cbb_skin"));
    m_skinSwitch = new OnOffSwitch(this);
    m_skinSwitch->setObjectName(QStringLiteral("sSlider_skin"));
    m_onTopSwitch = new OnOffSwitch(this);
    m_onTopSwitch->setObjectName(QStringLiteral("sSlider_mainontop"));

    grid->addWidget(new QLabel(QStringLiteral("皮肤"), this), 0, 0);
    grid->addWidget(m_skins, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("启用皮肤"), this), 1, 0);
    grid->addWidget(m_skinSwitch, 1, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("主窗口前端显示"), this), 2, 0);
    grid->addWidget(m_onTopSwitch, 2, 1, Qt::AlignLeft);
    grid->setRowStretch(3, 1);

    connect(m_skins, &QComboBox::currentIndexChanged, this, &TForm_mainset::SkinChosen);
    connect(m_skinSwitch, &OnOffSwitch::aboutToChange, this, &TForm_mainset::SkinSwitchChanging);
    connect(m_onTopSwitch, &OnOffSwitch::toggled, this, [this](bool on) {
        if (!m_refreshing) {
            m_main.SetMainOnTop(on);
        }
    });
}

void TForm_mainset::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shows from the window system, such as restoring from minimised, are spontaneous; only a show
    // the program asks for reloads the values.
    if (!event->spontaneous()) {
        Refresh();
    }
}

// Setting the switch from the main window's state is not the user turning skins on, so it neither warns
// nor re-applies the skin.
void TForm_mainset::Refresh()
{
    m_refreshing = true;
    m_skins->clear();
    m_skins->addItems(TForm_main::SkinNames());
    // The match ignores case. A name not in the list gives -1, which leaves no item selected.
    m_skins->setCurrentIndex(m_skins->findText(m_main.SkinName(), Qt::MatchFixedString));
    m_skinSwitch->SetOn(m_main.SkinEnabled());
    m_onTopSwitch->SetOn(m_main.MainOnTop());
    m_refreshing = false;
    m_main.Obj_Color_Change();
}

void TForm_mainset::SkinChosen(int index)
{
    // Index -1 arrives when the list is cleared or has no match. Otherwise the skin's enabled
    // state is kept and only its name changes.
    if (m_refreshing || index < 0) {
        return;
    }
    m_main.SetSkin(m_main.SkinEnabled(), m_skins->itemText(index));
}

void TForm_mainset::SkinSwitchChanging(bool on)
{
    if (m_refreshing) {
        return;
    }
    if (on) {
        m_messageBox(kSkinWarning);
    }
    // A name no skin carries (an older MAINSET.INI) would switch on nothing: our light skin stands in.
    const QString name = IsThemeName(m_main.SkinName()) ? m_main.SkinName() : kLightTheme;
    // Example: switching on while the stored name is no theme applies kLightTheme and selects it
    // in the list. The selection is made with m_refreshing set, so SkinChosen does not apply the
    // skin a second time.
    m_main.SetSkin(on, name);
    m_refreshing = true;
    m_skins->setCurrentIndex(m_skins->findText(name, Qt::MatchFixedString));
    m_refreshing = false;
}

}  // namespace telsoren::app

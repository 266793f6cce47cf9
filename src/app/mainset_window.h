#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>

namespace telsoren::app {

class OnOffSwitch;
class TForm_main;

// The program settings dialog: the skin list, the skin switch and the main window's stay-on-top. It keeps
// nothing of its own; the main window holds the values and writes them to MAINSET.INI.
// Names fixed by the system: TForm_mainset, cbb_skin, sSlider_skin, sSlider_mainontop.
class TForm_mainset : public QWidget {
    Q_OBJECT

public:
    explicit TForm_mainset(TForm_main& main);

    // Seam for the skin warning; the default is a message box.
    void SetMessageBox(std::function<void(const QString&)> show) { m_messageBox = std::move(show); }

    static const QString kSkinWarning;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Refresh();
    void SkinChosen(int index);
    void SkinSwitchChanging(bool on);

    TForm_main& m_main;
    QComboBox* m_skins = nullptr;
    OnOffSwitch* m_skinSwitch = nullptr;
    OnOffSwitch* m_onTopSwitch = nullptr;
    std::function<void(const QString&)> m_messageBox;
    bool m_refreshing = false;  ///< the controls are being set from the main window, not by the user
};

}  // namespace telsoren::app

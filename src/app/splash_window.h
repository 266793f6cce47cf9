#pragma once

#include <QDialog>
#include <QImage>
#include <QParallelAnimationGroup>
#include <functional>

#include "app/web_addresses.h"

namespace telsoren::app {

class SplashText;

// The start-up window on which the user chooses the edition. Frameless, on top, centred; dragging
// anywhere moves it. A blue panel turns to face the user, the name slides in, the tag line and then the
// five texts fade in. The texts can be clicked at any time, also before they have appeared.
// Names fixed by the system: TForm_load, Text_gw, Text_lt, Text_tb, Text_ok_dz, Text_ok_kfz.
class TForm_load : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTurnMs = 1000;
    static constexpr int kNameDelayMs = 1000;
    static constexpr int kNameSlideMs = 800;
    static constexpr int kTagFadeMs = 800;
    static constexpr int kTextFadeMs = 700;
    static constexpr int kHoverMs = 800;
    static constexpr int kNameStartX = 500;  ///< in the panel: just off its right edge
    static constexpr int kNameEndX = 90;
    static constexpr int kLinkGap = 14;  ///< between the three link texts

    explicit TForm_load(const WebAddresses& addresses, std::function<void(const QString&)> openUrl,
                        QWidget* parent = nullptr);

    // APP_MODEL as chosen: 0 public edition, 1 developer edition; 0 when closed without a choice.
    int Model() const { return m_model; }

    // The animation's state, for a look from outside.
    bool AnimationRunning() const { return m_animation.state() == QAbstractAnimation::Running; }
    double PanelAngle() const { return m_angle; }  ///< degrees about the horizontal axis, 0 facing the user
    double NameX() const { return m_nameX; }
    double TagOpacity() const { return m_tagOpacity; }
    double TextOpacity() const { return m_textOpacity; }  ///< the logo's and the five texts'

    // Our own pictures, drawn at the size of their boxes.
    static QImage DrawLogo(QSize size);
    static QImage DrawName(QSize size);
    static QImage DrawTagLine(QSize size);

public slots:
    void done(int result) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildAnimation();
    void SetTextOpacity(double opacity);
    void Choose(int model);

    int m_model = 0;
    QPoint m_dragOffset;
    QImage m_logo;
    QImage m_name;
    QImage m_tagLine;
    double m_angle = 90;
    double m_nameX = kNameStartX;
    double m_tagOpacity = 0;
    double m_textOpacity = 0;
    std::vector<SplashText*> m_texts;
    QParallelAnimationGroup m_animation;
};

// Shows the splash modally and returns the chosen APP_MODEL.
int ChooseEdition(const WebAddresses& addresses);

}  // namespace telsoren::app

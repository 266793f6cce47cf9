#pragma once

#include <QDialog>
#include <functional>

#include "app/web_addresses.h"

namespace telsoren::app {

// The start-up window on which the user chooses the edition. Frameless, on top, centred; dragging
// anywhere moves it.
class TForm_load : public QDialog {
    Q_OBJECT

public:
    explicit TForm_load(const WebAddresses& addresses, std::function<void(const QString&)> openUrl,
                        QWidget* parent = nullptr);

    // APP_MODEL as chosen: 0 public edition, 1 developer edition; 0 when closed without a choice.
    int Model() const { return m_model; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Choose(int model);

    int m_model = 0;
    QPoint m_dragOffset;
};

// Shows the splash modally and returns the chosen APP_MODEL.
int ChooseEdition(const WebAddresses& addresses);

}  // namespace telsoren::app

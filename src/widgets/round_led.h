#pragma once

#include <QColor>
#include <QWidget>

namespace telsoren::widgets {

// A round lamp: its colour when active, a dark shade of it when not.
class RoundLed : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool active READ IsActive WRITE SetActive)

public:
    explicit RoundLed(QWidget* parent = nullptr);

    void SetActive(bool active);
    bool IsActive() const { return m_active; }
    void SetActiveColor(const QColor& color);
    QColor ActiveColor() const { return m_color; }
    QColor ShownColor() const;

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_active = false;
    QColor m_color{0, 255, 0};
};

}  // namespace telsoren::widgets

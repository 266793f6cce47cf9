#pragma once

#include <QWidget>

namespace telsoren::widgets {

// A step pad: four arrows around a centre. A click on an arrow moves the position by the step in that
// direction (up increases y); the arrow keys do the same while they are enabled.
class FourWayPad : public QWidget {
    Q_OBJECT

public:
    enum class Direction { None, Up, Down, Left, Right };

    explicit FourWayPad(QWidget* parent = nullptr);

    int X() const { return m_x; }
    int Y() const { return m_y; }
    void SetPosition(int x, int y);
    void SetSteps(int xStep, int yStep);
    void SetArrowKeysEnabled(bool enabled);
    // Which arrow lies under a point of the widget.
    Direction DirectionAt(const QPointF& point) const;

    QSize sizeHint() const override { return {64, 64}; }

signals:
    void Stepped(Direction direction);
    void PositionChanged(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Step(Direction direction);

    int m_x = 0;
    int m_y = 0;
    int m_xStep = 1;
    int m_yStep = 1;
    bool m_arrowKeys = false;
};

}  // namespace telsoren::widgets

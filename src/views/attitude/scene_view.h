#pragma once

#include <QElapsedTimer>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>
#include <array>

#include "views/attitude/quad_model.h"
#include "views/attitude/scene_math.h"

namespace telsoren::views {

// The attitude window's 3-D view, drawn with QPainter so it needs no GPU: a room of three grids, a
// swinging 3-D text and the aircraft on the pivot `Dummy_plane`, seen by a camera on two pivots, lit by one
// directional light. Faces are flat-shaded and drawn far to near. The right button turns the camera pivots,
// the wheel moves the camera nearer or farther.
class SceneView : public QWidget {
    Q_OBJECT

public:
    struct PointerDown {
        float X = 0;
        float Y = 0;
        float Z = 0;
    };

    explicit SceneView(QWidget* parent = nullptr);

    // Turns `Dummy_plane` to the attitude (degrees) and asks for a repaint.
    void SetAttitude(float angleX, float angleY, float angleZ);

    const SceneNode& Plane() const { return m_plane; }
    const SceneNode& CameraZ() const { return m_cameraZ; }
    const SceneNode& CameraX() const { return m_cameraX; }
    const SceneNode& Camera() const { return m_camera; }
    double CameraZAngle() const { return m_cameraZAngle; }
    double CameraXAngle() const { return m_cameraXAngle; }
    const PointerDown& Down() const { return m_down; }
    Vec3 LightDirection() const { return m_lightDirection; }
    double TextAngleY() const;

    // Seconds of the text's swing; the view runs its own clock unless a time is fixed (for reproducible images).
    void FixAnimationTime(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct View;

    void UpdateCameraPivots();
    void DrawGrid(QPainter& painter, const View& view, const SceneNode& grid) const;
    const QPixmap& Room(const View& view);
    void DrawText3D(QPainter& painter, const View& view) const;
    void DrawMesh(QPainter& painter, const View& view) const;

    SceneNode m_cameraZ;
    SceneNode m_cameraX;
    SceneNode m_camera;
    SceneNode m_plane;
    std::array<SceneNode, 3> m_grids;
    SceneNode m_text;
    double m_cameraZAngle = -20;
    double m_cameraXAngle = 25;
    Vec3 m_lightDirection;
    Mesh m_mesh;
    QRectF m_textBox;
    QList<QPolygonF> m_textOutline;  ///< the text's glyphs flattened once, mapped each frame
    QPixmap m_room;                  ///< background and grids, redrawn when the camera or the size changes
    bool m_roomValid = false;
    QElapsedTimer m_clock;
    double m_fixedTime = -1;
    PointerDown m_down;
};

}  // namespace telsoren::views

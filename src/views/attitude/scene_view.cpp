/*
 * Renders the attitude scene in software with QPainter. Each paint derives the camera's world
 * placement from its pivot chain into a View and blits a cached pixmap of background and grids. It
 * then draws the 3-D text and the aircraft mesh over the pixmap, each sorted far to near. Mouse
 * drags and the wheel change the camera and clear m_roomValid, so the room is rebuilt on the next
 * paint. SetAttitude turns only the plane pivot and leaves the cache as it is.
 */
#include "views/attitude/scene_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <numbers>

namespace telsoren::views {

namespace {

const QColor kBackground(0x30, 0x30, 0x30);
// Ambient share of the light: a face turned fully away still keeps 32/255, about 12.5 %, of its
// colour.
constexpr double kAmbient = 0x20 / 255.0;
const QColor kGridLine(0x50, 0x50, 0x50, 0x50);
const QColor kGridMark(0x70, 0x70, 0x70, 0xA0);
constexpr double kGridHalf = 5.0;  // 10 × 10 units
constexpr double kGridStep = 0.25;
// With a step of 0.25 and a mark every fourth line, the brighter lines fall on whole units.
constexpr int kGridMarkEvery = 4;
const QColor kTextColor(0x02, 0xA8, 0xFE, 0x70);
constexpr double kTextDepth = 0.3;
constexpr double kTextHeight = 1.3;
constexpr double kFieldOfView = 52.0;  // vertical, degrees
// Distance along the view direction below which lines are clipped and text layers or faces are
// skipped.
constexpr double kNear = 0.1;

}  // namespace

// Everything a paint needs to put a world point on the screen.
struct SceneView::View {
    Vec3 eye;
    Vec3 right;
    Vec3 up;
    Vec3 forward;
    double focal = 1;
    QPointF centre;

    Vec3 ToView(const Vec3& world) const
    {
        const Vec3 d = world - eye;
        return {d.Dot(right), d.Dot(up), d.Dot(forward)};
    }
    // Perspective divide by depth. Screen y grows downward, hence the minus. A v.z below kNear is
    // never passed here.
    QPointF Project(const Vec3& v) const { return {centre.x() + focal * v.x / v.z, centre.y() - focal * v.y / v.z}; }
};

SceneView::SceneView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("dxScene1"));

    m_cameraZ.name = "cameraz";
    m_cameraX.name = "camerax";
    // Pivot chain Camera1 → camerax → cameraz: the X tilt acts inside the Z turn. Dragging swings
    // the camera round the world Z axis and tilts it about its own X.
    m_cameraX.parent = &m_cameraZ;
    m_cameraX.position = {0.169573, 0.172569, 0};
    m_camera.name = "Camera1";
    m_camera.parent = &m_cameraX;
    // 21 units back along −Y and 4 up; the camera looks along its own +Y.
    m_camera.position = {0, -21, 4};
    UpdateCameraPivots();

    m_plane.name = "Dummy_plane";
    m_plane.position = {0, 0, 5};
    // Together with the mesh's own 1.3, an arm tip ends 2.6 units from the pivot.
    m_plane.scale = 2;

    m_grids[0].name = "Grid1";
    m_grids[1].name = "Grid3";
    m_grids[1].position = {0, 5, 5};
    // The floor grid lies at z = 0. These two turned grids stand at y = 5 and x = −5 as walls
    // rising from 0 to 10.
    m_grids[1].rotation = Rotation(Axis::X, 90);
    m_grids[2].name = "Grid2";
    m_grids[2].position = {-5, 0, 5};
    m_grids[2].rotation = Rotation(Axis::Y, 90);

    m_text.name = "Text3D1";
    m_text.position = {-4, 4, 10};

    // Light1 shines along its own Y axis.
    m_lightDirection = (EulerRotation({20.0614, 0, 43.435}) * Vec3{0, 1, 0}).Normalized();

    m_mesh = BuildQuadcopterMesh();

    // The text is laid out once into fill polygons in font pixels. DrawText3D only maps these
    // polygons each frame and never lays the text out again.
    QFont textFont(QStringLiteral("微软雅黑"));
    textFont.setPixelSize(100);
    textFont.setBold(true);
    QPainterPath textPath;
    textPath.addText(0, 0, textFont, QStringLiteral("KVR TC"));
    m_textBox = textPath.boundingRect();
    m_textOutline = textPath.toFillPolygons();
    m_clock.start();
}

void SceneView::SetAttitude(float angleX, float angleY, float angleZ)
{
    m_plane.rotation = AttitudeRotation(angleX, angleY, angleZ);
    update();
}

double SceneView::TextAngleY() const
{
    // A negative m_fixedTime, such as the initial −1, means no fixed time, so the running clock is
    // used.
    const double seconds = m_fixedTime >= 0 ? m_fixedTime : m_clock.elapsed() / 1000.0;
    return TextSwingAngle(seconds);
}

void SceneView::FixAnimationTime(double seconds)
{
    m_fixedTime = seconds;
    update();
}

void SceneView::UpdateCameraPivots()
{
    m_cameraZ.rotation = Rotation(Axis::Z, m_cameraZAngle);
    m_cameraX.rotation = Rotation(Axis::X, m_cameraXAngle);
    m_roomValid = false;
}

void SceneView::mousePressEvent(QMouseEvent* event)
{
    // Remembers the press point so the first move measures from it. Z is never read.
    m_down = {static_cast<float>(event->position().x()), static_cast<float>(event->position().y()), 0};
}

void SceneView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::RightButton)) {
        return;
    }
    const auto x = static_cast<float>(event->position().x());
    const auto y = static_cast<float>(event->position().y());
    // One pixel of drag is one degree of turn. The reference point follows each event, so each
    // movement is counted once.
    m_cameraZAngle += x - m_down.X;
    m_cameraXAngle += y - m_down.Y;
    m_down.X = x;
    m_down.Y = y;
    UpdateCameraPivots();
    update();
}

void SceneView::wheelEvent(QWheelEvent* event)
{
    // Away from the user (positive delta) brings the camera nearer. No bound: the user may fly through.
    m_camera.position.y += event->angleDelta().y() / 30.0 * 0.3;
    // One notch (120 units) moves the camera 1.2 along its own Y: 120 / 30 × 0.3. Because the
    // camera moved, the room is invalidated.
    m_roomValid = false;
    update();
    event->accept();
}

void SceneView::paintEvent(QPaintEvent*)
{
    const Placement camera = m_camera.World();
    View view;
    view.eye = camera.translation;
    // Camera axes are X right, Y forward and Z up, the same convention as the model.
    view.right = (camera.linear * Vec3{1, 0, 0}).Normalized();
    view.forward = (camera.linear * Vec3{0, 1, 0}).Normalized();
    view.up = (camera.linear * Vec3{0, 0, 1}).Normalized();
    // Focal length in pixels from the vertical field of view. At 400 px high it is 200 / tan 26° ≈
    // 410.
    view.focal = height() / 2.0 / std::tan(kFieldOfView / 2 * std::numbers::pi / 180.0);
    view.centre = QPointF(width() / 2.0, height() / 2.0);

    QPainter painter(this);
    // Room first, then text, then mesh, so the aircraft always covers the text whatever their
    // depths.
    painter.drawPixmap(0, 0, Room(view));
    DrawText3D(painter, view);
    DrawMesh(painter, view);
}

const QPixmap& SceneView::Room(const View& view)
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is in device pixels, so a new widget size or a new screen scale also forces a
    // rebuild.
    if (!m_roomValid || m_room.size() != size() * ratio) {
        m_room = QPixmap(size() * ratio);
        m_room.setDevicePixelRatio(ratio);
        m_room.fill(kBackground);
        QPainter painter(&m_room);
        for (const SceneNode& grid : m_grids) {
            DrawGrid(painter, view, grid);
        }
        m_roomValid = true;
    }
    return m_room;
}

void SceneView::DrawGrid(QPainter& painter, const View& view, const SceneNode& grid) const
{
    const Placement place = grid.World();
    // 10 / 0.25 + 1 = 41 lines each way, including both edges.
    const int lines = static_cast<int>(2 * kGridHalf / kGridStep) + 1;
    QList<QLineF> minor;
    QList<QLineF> major;
    auto addLine = [&](QList<QLineF>& lines, const Vec3& a, const Vec3& b) {
        Vec3 va = view.ToView(place.Apply(a));
        Vec3 vb = view.ToView(place.Apply(b));
        if (va.z < kNear && vb.z < kNear) {
            return;
        }
        if (va.z < kNear || vb.z < kNear) {
            Vec3& behind = va.z < kNear ? va : vb;
            const Vec3& front = va.z < kNear ? vb : va;
            // t locates where the segment crosses z = kNear, measured from the front end, and the
            // hidden end moves there. Example: front z 2, behind z −2 gives t = 0.475 and a new z
            // of 0.1.
            const double t = (kNear - front.z) / (behind.z - front.z);
            behind = front + (behind - front) * t;
        }
        lines.append(QLineF(view.Project(va), view.Project(vb)));
    };
    for (int i = 0; i < lines; ++i) {
        const double c = -kGridHalf + i * kGridStep;
        QList<QLineF>& target = i % kGridMarkEvery == 0 ? major : minor;
        addLine(target, {c, -kGridHalf, 0}, {c, kGridHalf, 0});
        addLine(target, {-kGridHalf, c, 0}, {kGridHalf, c, 0});
    }
    // A pen width of 0 draws cosmetic lines one pixel wide at any scale.
    painter.setPen(QPen(kGridLine, 0));
    painter.drawLines(minor);
    painter.setPen(QPen(kGridMark, 0));
    painter.drawLines(major);
}

void SceneView::DrawText3D(QPainter& painter, const View& view) const
{
    SceneNode text = m_text;
    // The X turn of −90 stands the flat text up out of its own plane. The Y swing angle is read
    // anew on each paint.
    text.rotation = EulerRotation({-90, TextAngleY(), 0});
    const Placement place = text.World();

    const QRectF box = m_textBox;
    // Font pixels are scaled so the box is 1.3 units high. Y is flipped because font y grows
    // downward.
    const double unit = kTextHeight / box.height();
    const QPolygonF source({box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()});
    auto local = [&](const QPointF& p, double depth) {
        return Vec3{(p.x() - box.center().x()) * unit, -(p.y() - box.center().y()) * unit, -depth};
    };

    struct Layer {
        double depth;
        QColor color;
        double distance;
    };
    // Three copies at depths 0.3, 0.15 and 0 give the text thickness. Each is sorted by the depth
    // of its centre, far first, so the nearest and brightest copy is painted last.
    std::array<Layer, 3> layers{
        {{kTextDepth, kTextColor.darker(220), 0}, {kTextDepth / 2, kTextColor.darker(160), 0}, {0, kTextColor, 0}}};
    for (Layer& layer : layers) {
        layer.distance = view.ToView(place.Apply(local(box.center(), layer.depth))).z;
    }
    std::sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) { return a.distance > b.distance; });

    for (const Layer& layer : layers) {
        QPolygonF target;
        for (const QPointF& corner : source) {
            const Vec3 v = view.ToView(place.Apply(local(corner, layer.depth)));
            if (v.z < kNear) {
                // Returning, not skipping, leaves this layer and every later one undrawn for this
                // frame.
                return;
            }
            target << view.Project(v);
        }
        QTransform mapping;
        // quadToQuad gives a projective mapping from the flat box to its projected quad, so the
        // glyphs foreshorten with it. Without a mapping, the rest of the text is skipped.
        if (!QTransform::quadToQuad(source, target, mapping)) {
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer.color);
        for (const QPolygonF& glyphs : m_textOutline) {
            painter.drawPolygon(mapping.map(glyphs), Qt::OddEvenFill);
        }
    }
}

void SceneView::DrawMesh(QPainter& painter, const View& view) const
{
    const Placement place = m_plane.World();
    std::vector<Vec3> world(m_mesh.vertices.size());
    std::vector<Vec3> viewed(m_mesh.vertices.size());
    // Each vertex is transformed once, and all faces sharing it reuse the result.
    for (size_t i = 0; i < world.size(); ++i) {
        world[i] = place.Apply(m_mesh.vertices[i]);
        viewed[i] = view.ToView(world[i]);
    }

    struct Shown {
        double depth;
        QColor color;
        QPolygonF outline;
    };
    std::vector<Shown> shown;
    shown.reserve(m_mesh.faces.size());
    for (const Mesh::Face& face : m_mesh.faces) {
        const Vec3& a = world[face.corners[0]];
        // Normal from the first three corners. With counter-clockwise winding seen from outside,
        // it points outward.
        Vec3 normal = (world[face.corners[1]] - a).Cross(world[face.corners[2]] - a).Normalized();
        const bool facing = normal.Dot(view.eye - a) > 0;
        if (!facing) {
            if (face.closed) {
                continue;
            }
            // An open face seen from behind takes the flipped normal, so its visible side is lit
            // as a front.
            normal = normal * -1;
        }
        double depth = 0;
        QPolygonF outline;
        outline.reserve(static_cast<qsizetype>(face.corners.size()));
        bool visible = true;
        for (int corner : face.corners) {
            const Vec3& v = viewed[corner];
            // A face with any corner nearer than kNear is dropped whole rather than clipped.
            if (v.z < kNear) {
                visible = false;
                break;
            }
            depth += v.z;
            outline << view.Project(v);
        }
        if (!visible) {
            continue;
        }
        // m_lightDirection points the way the light travels, so a face is lit when its normal
        // opposes it. Facing the light straight on gives 1; side-on or turned away gives only
        // kAmbient.
        const double light = kAmbient + (1 - kAmbient) * std::max(0.0, -normal.Dot(m_lightDirection));
        QColor color = face.color;
        color.setRgbF(static_cast<float>(std::min(1.0, face.color.redF() * light)),
                      static_cast<float>(std::min(1.0, face.color.greenF() * light)),
                      static_cast<float>(std::min(1.0, face.color.blueF() * light)), face.color.alphaF());
        // The mean view depth of the corners is the sort key.
        shown.push_back({depth / static_cast<double>(face.corners.size()), color, std::move(outline)});
    }
    std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.depth > b.depth; });
    for (const Shown& face : shown) {
        // Opaque faces get a one-pixel outline in their own colour; translucent faces are filled
        // without a pen.
        painter.setPen(face.color.alpha() == 255 ? QPen(face.color, 1) : QPen(Qt::NoPen));
        painter.setBrush(face.color);
        painter.drawPolygon(face.outline);
    }
}

}  // namespace telsoren::views

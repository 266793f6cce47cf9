#pragma once

#include <QColor>
#include <vector>

#include "views/attitude/scene_math.h"

namespace telsoren::views {

// Flat polygons in model space. A closed face is dropped when it looks away from the camera; an open one
// (a propeller disc) is drawn from both sides.
struct Mesh {
    struct Face {
        std::vector<int> corners;  ///< vertex indices, counter-clockwise seen from outside
        QColor color;
        bool closed = true;
    };
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
};

// Our quadcopter in "X" form, nose along +X, Z up, about 2 units across: body, canopy, four arms, motors,
// propeller discs, and a red nose wedge with red front props so that the heading shows.
Mesh BuildQuadcopterMesh();

}  // namespace telsoren::views

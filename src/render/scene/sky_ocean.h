// The sky and the ocean of a frame. The sky is drawn at half size into the
// render-target set's sky target from up to four sun textures; the ocean is
// the scene graph's 80 x 80 grid laid over the part of the sea plane the
// culling view sees, its near rows drawn with the full shader and its far
// rows optionally with the simple one. The plane intersections and the split
// row are plain maths here; the draws are SceneFrame::DrawSky and
// SceneFrame::DrawOcean.
//
// Threading: render thread for the draws; the maths is pure.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

class Material;
class Mesh;
struct SceneView;

inline constexpr uint32_t kOceanRowCount = 80;
inline constexpr uint32_t kOceanIndicesPerRow = 474;
inline constexpr uint32_t kOceanIndexCount = (kOceanRowCount - 1) * kOceanIndicesPerRow;  // 37,446

// The crossing of the segment a-b with the plane y = height, strictly
// between the ends, as a point with w = 1.
bool IntersectSegmentWithPlane(const vec3& a, const vec3& b, float height, vec4* out);

// The crossings of the plane y = height with the eight edges between the eye
// and the far corners of view's world frustum, in the edge order the ocean
// expects; true when exactly four were found (the rest are not looked for).
bool IntersectViewWithPlane(const SceneView& view, float height, vec4 (&out)[4]);

// The homogeneous point of the plane y = height under the screen ray through
// (x, y) of inverse (rectangle coordinates to world); y is lowered by 0.01 at
// a time until the point lies in front of the eye (w >= 0) or y reaches -1.
void ProjectScreenRayOnPlane(vec4* out, const Matrix44& inverse, float height, float x, float y);

// The first row drawn with the simple shader (1..79): a binary search over
// the grid's row positions (fractions between the near and far edges, their
// midpoints as homogeneous points) for the row whose distance from eye
// reaches simpleDistance.
uint32_t FindOceanSplitRow(const vec4& nearEdge, const vec4& farEdge, const vec3& eye, const float* rows,
                           float simpleDistance);

// One indexed draw of the ocean's rows.
struct OceanRowDraw {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t shader = 0;  // ShaderIds: RenderOcean or RenderOceanSimple
};
// The draws for a split row: the far rows (simple shader when simpleSwitch)
// unless the split is at the end, then the near rows unless it is at 0.
// Answers the count (0 to 2).
uint32_t PlanOceanRows(uint32_t splitRow, bool simpleSwitch, OceanRowDraw (&out)[2]);

// The scene graph's ocean mesh as the frame draws it (none until the grid
// is made into a mesh): the grid, its resolved materials and row positions.
struct OceanMesh {
    const Mesh* mesh = nullptr;
    const Material* const* materials = nullptr;
    uint32_t materialCount = 0;
    const float* rows = nullptr;  // kOceanRowCount fractions
    // Beyond this distance rows may use the simple shader (world units).
    float simpleDistance = 500.0f;
};

}  // namespace Yx

#include "navigation/path_obstruction.h"

#include <cmath>

namespace Yx {

namespace {

// Distances at or beyond this do not matter to patches.
constexpr float kFar = 4.0f;

}  // namespace

PathObstruction::PathObstruction(const vec3* points, uint32_t count, bool hard) : m_hard(hard) {
    if (points == nullptr || count == 0)
        return;
    m_points.Append(points, count);
    m_bounds = NavRect{points[0].x, points[0].z, points[0].x, points[0].z};
    for (uint32_t i = 0; i < count; ++i) {
        const vec3& p = points[i];
        const vec3& next = points[i + 1 < count ? i + 1 : 0];
        m_bounds.minX = p.x < m_bounds.minX ? p.x : m_bounds.minX;
        m_bounds.minZ = p.z < m_bounds.minZ ? p.z : m_bounds.minZ;
        m_bounds.maxX = p.x > m_bounds.maxX ? p.x : m_bounds.maxX;
        m_bounds.maxZ = p.z > m_bounds.maxZ ? p.z : m_bounds.maxZ;
        m_edges.PushBack(Segment2{p.x, p.z, next.x - p.x, next.z - p.z});
    }
}

float DistanceToObstruction(const NavRect& rectangle, const Segment2& segment, const PathObstruction& obstruction,
                            bool aheadOnly) {
    // A NaN overlap is not below 0: the negated test keeps NaN rectangles out.
    if (!(rectangle.Overlap(obstruction.Bounds()) >= 0.0f) || obstruction.Edges().IsEmpty())
        return kFar;
    float best = kFar * kFar;
    for (const Segment2& edge : obstruction.Edges()) {
        const float e = Segment2::DistanceSquared(segment, edge);
        if (!aheadOnly) {
            best = e < best ? e : best;
            continue;
        }
        if (!(e <= best))
            continue;
        float t = 0.0f;
        Segment2::ClosestParameter(segment.x, segment.z, edge, &t);
        const float px = edge.x + edge.dx * t - segment.x;
        const float pz = edge.z + edge.dz * t - segment.z;
        if (px * segment.dx + pz * segment.dz >= 0.0f)
            best = e;
    }
    return std::sqrt(best);
}

PathObstructionManager* PathObstructionManager::Get() { return nullptr; }

void PathObstructionManager::ApplyToTile(HLGTile&) {}

}  // namespace Yx

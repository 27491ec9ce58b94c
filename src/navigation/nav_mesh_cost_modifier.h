// NavMeshCostModifier: one mover on a navigation mesh: the narrowest edge
// it fits through (minWidth, its radius) and a band of triangle widths up
// to maxWidth in which triangles cost more, falling off quadratically from
// 8 cell steps at minWidth to nothing at maxWidth, so that paths keep to
// wide ground as far as the mover wishes. A triangle is priced by its cost
// clearance. An empty band (maxWidth not above minWidth) adds nothing.
//
// Ownership: as every NavGraphCostModifier. Threading: read-only once built.
#pragma once
#include <cstdint>

#include "navigation/nav_cost.h"
#include "navigation/nav_graph_cost_modifier.h"
#include "navigation/nav_mesh_graph.h"

namespace Yx {

class NavMeshCostModifier final : public NavGraphCostModifier {
public:
    NavMeshCostModifier(float minWidth, float maxWidth) : m_minWidth(minWidth), m_maxWidth(maxWidth) {}

    // False for kNoTriangle, a triangle past the mesh or a graph that is not
    // a mesh; else the triangle's cost plus the width penalty.
    bool RateNode(const NavigationGraph& graph, uint32_t node, int32_t& outCost) const override;
    // The edge's cost when its width is at least minWidth.
    bool RateEdge(const NavigationGraph& graph, uint32_t slot, uint32_t node, int32_t& outCost) const override;
    NavGraphCostModifier* Clone() const override;

    float GetMinWidth() const { return m_minWidth; }
    float GetMaxWidth() const { return m_maxWidth; }
    // The penalty of a triangle whose width is w: trunc((1 - t^2) * 8 *
    // 16384), t the place of w in the band, 0..1. Searches ask for every
    // triangle they reach, so the common cases are settled inline.
    int32_t WidthPenalty(float w) const {
        // Past the band, or an empty band (which would divide 0 by 0).
        if (w >= m_maxWidth || !(m_maxWidth > m_minWidth))
            return 0;
        return BandPenalty(w);
    }
    // RateNode on a known mesh and triangle.
    int32_t TriangleCost(const NavMeshGraph& mesh, uint32_t node) const {
        const NavMeshNodeCost& triangle = mesh.NodeCost(node);
        return NavCostAdd(triangle.cost, WidthPenalty(triangle.costClearance));
    }

private:
    // WidthPenalty inside a band that is not empty.
    int32_t BandPenalty(float w) const;

    float m_minWidth;
    float m_maxWidth;
};

}  // namespace Yx

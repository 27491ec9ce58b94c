/*
 * Prices a mover's way over a triangle mesh by width: edges narrower than the minimum are refused,
 * and BandPenalty charges more the closer a width lies to that minimum.
 */
#include "navigation/nav_mesh_cost_modifier.h"

#include <new>

#include "core/math_util.h"
#include "navigation/nav_cost.h"
#include "navigation/nav_mesh_graph.h"

namespace Yx {

int32_t NavMeshCostModifier::BandPenalty(float w) const {
    // Held to the band; NaN counts as the band's start.
    float held = w > m_minWidth ? w : m_minWidth;
    held = held < m_maxWidth ? held : m_maxWidth;
    // t runs from 0 at the minimum width to 1 at the maximum, so the penalty falls from 8 cell
    // steps (131072) through 98304 halfway to 0.
    const float t = (held - m_minWidth) / (m_maxWidth - m_minWidth);
    return FloatToInt32Saturating((1.0f - t * t) * 8.0f * float(kNavCellStepCost));
}

bool NavMeshCostModifier::RateNode(const NavigationGraph& graph, uint32_t node, int32_t& outCost) const {
    // The kind is tested first because the static_cast below is valid only for a mesh graph.
    if (graph.GetGraphKind() != kNavGraph_Mesh || node >= graph.GetNodeCount())
        return false;
    outCost = TriangleCost(static_cast<const NavMeshGraph&>(graph), node);
    return true;
}

bool NavMeshCostModifier::RateEdge(const NavigationGraph& graph, uint32_t slot, uint32_t node, int32_t& outCost) const {
    if (graph.GetGraphKind() != kNavGraph_Mesh || node >= graph.GetNodeCount() || slot >= 3)
        return false;
    const NavMeshEdge& edge = static_cast<const NavMeshGraph&>(graph).Triangle(node).edge[slot];
    // Written negated so that a NaN width is refused too.
    if (!(edge.width >= m_minWidth))
        return false;
    outCost = edge.cost;
    return true;
}

NavGraphCostModifier* NavMeshCostModifier::Clone() const { return new (std::nothrow) NavMeshCostModifier(*this); }

}  // namespace Yx

/*
 * Turns a mover's radius and avoid distance into a penalty table indexed by a cell's clearance
 * field, then rates cells and steps from it. The constructor does the arithmetic once, so RateNode
 * only checks graph kind and node range before RateCell adds class cost and penalty. A step costs
 * the same everywhere; terrain and wall distance are charged on the node.
 */
#include "navigation/terrain_graph_cost_modifier.h"

#include <cmath>
#include <new>

#include "core/math_util.h"
#include "navigation/nav_cost.h"
#include "navigation/terrain_graph.h"

namespace Yx {

namespace {

// ceil(x) for the table: negative and NaN give 0, huge values saturate far
// above the table.
uint32_t CeilNonNegative(float x) {
    // Negated so that NaN, which fails x > 0, lands here too.
    if (!(x > 0.0f))
        return 0;
    return uint32_t(FloatToInt32Saturating(std::ceil(x)));
}

float NonNegative(float x) { return x > 0.0f ? x : 0.0f; }

}  // namespace

TerrainGraphCostModifier::TerrainGraphCostModifier(float radius, float avoidDistance)
    : m_minClearance(CeilNonNegative(radius)),
      m_maxLayer(Min<uint32_t>(CeilNonNegative(avoidDistance), kTableSize - 1)),
      m_radius(NonNegative(radius)),
      m_avoidDistance(NonNegative(avoidDistance)) {
    // Capping at the table size keeps a radius of 32 or more inside the array: every entry becomes
    // impassable, and the band is skipped because m_maxLayer is at most 31.
    const uint32_t own = Min<uint32_t>(m_minClearance, kTableSize);
    for (uint32_t i = 0; i < own; ++i)
        m_penalty[i] = kNavImpassable;
    for (uint32_t i = own; i < kTableSize; ++i)
        m_penalty[i] = 0;
    if (m_maxLayer > m_minClearance) {
        const uint32_t n = m_maxLayer - m_minClearance;
        const float d = 1.0f / float(n);
        for (uint32_t e = 0; e < n; ++e) {
            // For radius 0 and avoid distance 8, field 4 has share 0.5, so a quarter of a step
            // times 8 makes two cell steps.
            const float share = 1.0f - d * float(e);
            const float scaled = share * share * float(kNavCellStepCost);
            m_penalty[m_minClearance + e] = FloatToInt32Saturating(scaled) * 8;
        }
    }
}

bool TerrainGraphCostModifier::RateCell(uint8_t cell, int32_t& outCost) const {
    const uint32_t field = cell & TerrainGraph::kFieldMask;
    if (field < m_minClearance)
        return false;
    outCost = NavCostAdd(TerrainGraph::ClassCost(cell), m_penalty[field]);
    return field < TerrainGraph::kFieldBlocked;
}

bool TerrainGraphCostModifier::RateNode(const NavigationGraph& graph, uint32_t node, int32_t& outCost) const {
    if (graph.GetGraphKind() != kNavGraph_Terrain || node >= TerrainGraph::kCellCount)
        return false;
    return RateCell(static_cast<const TerrainGraph&>(graph).GetCell(node), outCost);
}

bool TerrainGraphCostModifier::RateEdge(const NavigationGraph& graph, uint32_t slot, uint32_t node,
                                        int32_t& outCost) const {
    outCost = kNavCellStepCost;
    return graph.HasNeighbour(node, slot);
}

NavGraphCostModifier* TerrainGraphCostModifier::Clone() const {
    // Null when the allocation fails.
    return new (std::nothrow) TerrainGraphCostModifier(*this);
}

const TerrainGraphCostModifier& TerrainGraphCostModifier::Default() {
    static const TerrainGraphCostModifier modifier(0.0f, 8.0f);
    return modifier;
}

const TerrainGraphCostModifier& TerrainGraphCostModifier::RadiusOne() {
    static const TerrainGraphCostModifier modifier(1.0f, 8.0f);
    return modifier;
}

}  // namespace Yx

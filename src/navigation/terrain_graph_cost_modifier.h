// TerrainGraphCostModifier: one mover on a terrain graph: the smallest
// clearance field a cell needs for the mover to enter (ceil of its radius)
// and a band of clearances beyond it in which cells cost more, falling off
// quadratically from 8 cell steps, so that paths keep away from walls as far
// as the mover wishes.
//
// Cell cost for a mover: the cell's class cost + penalty[clearance field].
//
// Ownership: as every NavGraphCostModifier. The two shared instances live
// until exit. Threading: read-only once built.
#pragma once
#include <cstdint>

#include "navigation/nav_graph_cost_modifier.h"

namespace Yx {

class TerrainGraphCostModifier final : public NavGraphCostModifier {
public:
    static constexpr uint32_t kTableSize = 32;

    // Radius and avoid distance in world units; negative or NaN values count
    // as 0. Entries below the mover's own clearance are -1 (never read); a
    // radius of 32 or more refuses every cell.
    TerrainGraphCostModifier(float radius, float avoidDistance);

    bool RateNode(const NavigationGraph& graph, uint32_t node, int32_t& outCost) const override;
    bool RateEdge(const NavigationGraph& graph, uint32_t slot, uint32_t node, int32_t& outCost) const override;
    NavGraphCostModifier* Clone() const override;

    uint32_t GetMinClearance() const { return m_minClearance; }
    uint32_t GetMaxLayer() const { return m_maxLayer; }
    float GetRadius() const { return m_radius; }
    float GetAvoidDistance() const { return m_avoidDistance; }
    int32_t GetPenalty(uint32_t field) const { return m_penalty[field & (kTableSize - 1)]; }
    const int32_t* PenaltyTable() const { return m_penalty; }

    // The rule behind RateNode, for a cell byte: false (outCost untouched)
    // when the field is below the mover's clearance; otherwise the cost and
    // whether the cell is valid (field below 30).
    bool RateCell(uint8_t cell, int32_t& outCost) const;

    // The mover of every terrain graph's node cost and new searches: radius
    // 0, avoid distance 8.
    static const TerrainGraphCostModifier& Default();
    // Radius 1, avoid distance 8: the terrain patch's mover.
    static const TerrainGraphCostModifier& RadiusOne();

private:
    uint32_t m_minClearance;
    uint32_t m_maxLayer;
    float m_radius;
    float m_avoidDistance;
    int32_t m_penalty[kTableSize];
};

}  // namespace Yx

// NavGraphCostModifier: the cost model one mover brings to a search of a
// navigation graph: whether it may enter a node or cross an edge, and at
// which cost (16384 per cell step).
//
// Virtual operations in slot order: destructor, RateNode, RateEdge, Clone.
//
// Ownership: whoever received a modifier from a graph or from Clone owns it
// and deletes it through the base. A modifier is read-only once built, so
// searches on several threads may share one.
#pragma once
#include <cstdint>

namespace Yx {

class NavigationGraph;

class NavGraphCostModifier {
public:
    virtual ~NavGraphCostModifier() = default;
    // False when the mover may not enter node (outCost may be left as it
    // was); otherwise true with the node's cost.
    virtual bool RateNode(const NavigationGraph& graph, uint32_t node, int32_t& outCost) const = 0;
    // False when the mover may not cross the edge; otherwise true with its
    // cost. The edge slot comes before the node.
    virtual bool RateEdge(const NavigationGraph& graph, uint32_t slot, uint32_t node, int32_t& outCost) const = 0;
    // A new modifier of the same class and settings, or null when memory
    // runs out.
    virtual NavGraphCostModifier* Clone() const = 0;
};

}  // namespace Yx

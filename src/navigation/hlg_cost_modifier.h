// HLGCostModifier: the cost model of one high-level path request. The
// high-level search builds it out; the graphs read the one modifier it keeps
// for each graph kind, to clone it for the detail searches.
//
// Ownership: owns both modifiers. Threading: read-only once the request is
// made.
#pragma once
#include "navigation/nav_graph_cost_modifier.h"
#include "navigation/navigation_graph.h"

namespace Yx {

class HLGCostModifier {
public:
    HLGCostModifier() = default;
    // Takes ownership of both (either may be null).
    HLGCostModifier(NavGraphCostModifier* terrain, NavGraphCostModifier* mesh) : m_terrain(terrain), m_mesh(mesh) {}
    virtual ~HLGCostModifier() {
        delete m_terrain;
        delete m_mesh;
    }
    HLGCostModifier(const HLGCostModifier&) = delete;
    HLGCostModifier& operator=(const HLGCostModifier&) = delete;

    // The modifier held for graphs of kind (NavGraphKind), or null.
    const NavGraphCostModifier* GetGraphModifier(int32_t kind) const {
        return kind == kNavGraph_Terrain ? m_terrain : (kind == kNavGraph_Mesh ? m_mesh : nullptr);
    }

private:
    NavGraphCostModifier* m_terrain = nullptr;
    NavGraphCostModifier* m_mesh = nullptr;
};

}  // namespace Yx

// NavigationSystem: a level's navigation system, made by the game rules
// when the level data names a navigation-system graph and deleted when the
// level unloads. Every rules tick hands it the positions of players 0 to 3
// by index.
//
// Until path serving over the graph exists it keeps the graph reference and
// the last position of each of the four players, and answers nothing else.
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "navigation/navigation_system_graph.h"
#include "resources/rs_ref.h"

namespace Yx {

class NavigationSystem {
public:
    // Players whose positions it is given: indices 0 to 3.
    static constexpr int32_t kPlayerCount = 4;

    explicit NavigationSystem(const RsRef<NavigationSystemGraph>& graph) : m_graph(graph) {}
    virtual ~NavigationSystem() = default;
    NavigationSystem(const NavigationSystem&) = delete;
    NavigationSystem& operator=(const NavigationSystem&) = delete;

    const RsRef<NavigationSystemGraph>& Graph() const { return m_graph; }

    // The player's current position; indices outside 0 to 3 are ignored.
    virtual void UpdatePlayer(int32_t player, const vec3& position);
    // The last position given for player; false when none was.
    bool GetPlayerPosition(int32_t player, vec3& position) const;

private:
    RsRef<NavigationSystemGraph> m_graph;
    vec3 m_positions[kPlayerCount] = {};
    bool m_known[kPlayerCount] = {};
};

}  // namespace Yx

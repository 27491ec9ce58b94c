// NavigationSystem: a level's navigation system, made by the game rules
// when the level data names a navigation-system graph and deleted when the
// level unloads. Every rules tick hands it the positions of players 0 to 3
// by index.
//
// Missions hand it the footprints of the entities that block navigation
// (NavigationBlocker): applied to the graphs when a mission starts, queued as
// obstruction changes when it ends.
//
// Until path serving over the graph exists it keeps the graph reference, the
// last position of each of the four players and the queued obstruction
// changes; it finds no blockers and applies none. Threading: main thread
// only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "navigation/navigation_system_graph.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

// The footprint of an entity that blocks navigation: its corners in the
// horizontal plane (world units), in order around it.
struct NavigationBlocker {
    vec3 corners[4];
};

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

    // Appends the footprint of every entity of entities whose rigid body
    // blocks navigation; answers how many it appended. None yet.
    virtual uint32_t CollectBlockers(const EntityHandleArray& entities, Array<NavigationBlocker>& blockers) {
        return 0;
    }
    // Applies count footprints to every navigation graph. Nothing yet.
    virtual void ApplyBlockers(uint32_t count, const NavigationBlocker* blockers) {}
    // Appends count footprints to the pending obstruction changes, which
    // path serving applies later.
    virtual void QueueObstructionChanges(const NavigationBlocker* blockers, uint32_t count);
    const Array<NavigationBlocker>& PendingObstructionChanges() const { return m_pendingChanges; }
    // The waypoints of player's last path search (0 to 3), appended to out
    // in order; false when there are none. No path search is kept yet.
    virtual bool GetPlayerWaypoints(int32_t player, Array<vec3>& out) const { return false; }

private:
    RsRef<NavigationSystemGraph> m_graph;
    vec3 m_positions[kPlayerCount] = {};
    bool m_known[kPlayerCount] = {};
    Array<NavigationBlocker> m_pendingChanges{kMEMTAG_Navigation};
};

}  // namespace Yx

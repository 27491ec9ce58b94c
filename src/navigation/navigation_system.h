// NavigationSystem: a level's route guide over its navigation-system graph,
// made by the game rules when the level data names a graph and deleted when
// the level unloads. Every rules tick hands it the positions of players 0 to
// 3 by index; scripts set and clear one goal. For each player it keeps the
// nearest segment (looked up again once the player has moved more than 4
// units) and, while a goal is set, a route of waypoint ids from there to the
// goal, searched once, kept while it still starts at the player's segment
// and ends at the goal's, and trimmed from the front as the player passes
// its waypoints.
//
// Waypoints on a route carry an on-route mark that makes their segments win
// the nearest-segment look-up within about 40 units. The marks live here,
// one byte per waypoint, zero when the guide is made: the graph resource is
// read-only, so a graph kept resident across games starts every game alike
// on every peer. Routes hold waypoint ids, never pointers.
//
// Missions hand it the footprints of the entities that block navigation
// (NavigationBlocker): applied to the graphs when a mission starts, queued as
// obstruction changes when it ends. It finds no blockers and applies none
// yet.
//
// Simulation state: every peer runs it from Game-world positions in the
// rules' tick and Game-world scripts. Threading: main thread only.
#pragma once
#include <cstdint>
#include <memory>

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
    static constexpr int32_t kNone = -1;

    // Loads the graph (blocking) and holds it locked until destruction; a
    // null or failing reference leaves a guide that finds nothing.
    explicit NavigationSystem(const RsRef<NavigationSystemGraph>& graph);
    // Over a graph the caller keeps alive and unchanged (tests, benchmarks).
    explicit NavigationSystem(NavigationSystemGraph* graph);
    virtual ~NavigationSystem();
    NavigationSystem(const NavigationSystem&) = delete;
    NavigationSystem& operator=(const NavigationSystem&) = delete;

    const RsRef<NavigationSystemGraph>& Graph() const { return m_ref; }

    // The player's current position (indices outside 0 to 3 are ignored):
    // tracks its nearest segment and keeps its route to the goal.
    virtual void UpdatePlayer(int32_t player, const vec3& position);
    // The last position given for player; false when none was.
    bool GetPlayerPosition(int32_t player, vec3& position) const;

    // A goal within 1e-5 of the one set changes nothing; otherwise every
    // route is cleared and rebuilt by the players' next updates.
    void SetGoal(const vec3& position);
    void ClearGoal();
    // Unmarks the player's route and junction twins and empties both (marks
    // are shared: another route through those waypoints loses them too).
    void ClearRoute(int32_t player);

    // The segment (id of its first waypoint) nearest point, segments on a
    // route preferred; ties keep the earlier; kNone without segments.
    int32_t FindNearestSegment(const vec3& point) const;

    bool HasGoal() const { return m_hasGoal; }
    int32_t GoalSegment() const { return m_goalSegment; }
    int32_t PlayerSegment(int32_t player) const { return InRange(player) ? m_players[player].segment : kNone; }
    // The player's place in its route after the latest update; kNone when
    // it is not on it.
    int32_t Progress(int32_t player) const { return InRange(player) ? m_players[player].progress : kNone; }
    // Waypoint ids from the player's place to the goal, in travel order.
    const Array<int32_t>& Route(int32_t player) const;
    const Array<int32_t>& JunctionTwins(int32_t player) const;
    bool IsOnRoute(int32_t waypoint) const;
    // Route searches run so far (tests and benchmarks watch the cost).
    uint32_t SearchCount() const { return m_searches; }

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
    // The positions of the player's route waypoints (0 to 3), appended to
    // out in travel order; false when it has no route.
    virtual bool GetPlayerWaypoints(int32_t player, Array<vec3>& out) const;

private:
    struct Player {
        vec3 lastPosition;
        int32_t segment = kNone;
        int32_t progress = kNone;
        Array<int32_t> route = Array<int32_t>(kMEMTAG_Navigation);
        Array<int32_t> twins = Array<int32_t>(kMEMTAG_Navigation);
    };

    static bool InRange(int32_t player) { return player >= 0 && player < kPlayerCount; }
    void Attach(NavigationSystemGraph* graph);
    bool SamePlace(int32_t a, int32_t b) const;
    // The mark byte of a waypoint id; null for an id the graph lacks.
    uint8_t* Mark(int32_t waypoint);
    const uint8_t* Mark(int32_t waypoint) const;
    void RebuildRoute(Player& player);

    RsRef<NavigationSystemGraph> m_ref;
    bool m_locked = false;
    NavigationSystemGraph* m_graph = nullptr;
    std::unique_ptr<NavSystemGraphSearch> m_search;
    // Index of each polyline's first waypoint in m_marks.
    Array<uint32_t> m_firstMark = Array<uint32_t>(kMEMTAG_Navigation);
    Array<uint8_t> m_marks = Array<uint8_t>(kMEMTAG_Navigation);
    Player m_players[kPlayerCount];
    vec3 m_goal;
    int32_t m_goalSegment = kNone;
    bool m_hasGoal = false;
    uint32_t m_searches = 0;

    vec3 m_positions[kPlayerCount] = {};
    bool m_known[kPlayerCount] = {};
    Array<NavigationBlocker> m_pendingChanges{kMEMTAG_Navigation};
};

}  // namespace Yx

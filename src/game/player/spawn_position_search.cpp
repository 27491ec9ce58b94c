/*
 * Finds a place on the ground where a body of a given radius fits. A search walks candidates
 * around a start point, and each one is lowered to the navigation mesh or the terrain, swept with
 * a sphere to find its ground and then, on request, checked for overlapping objects. The test
 * reaches the world only through an interface, whose default implementation here asks the Game
 * world's physics and the navigation queries. A replaceable pointer and a navigation switch are
 * the shared state, and a static initialiser hands the single-point check to the spawn rules.
 */
#include "game/player/spawn_position_search.h"

#include <algorithm>
#include <cmath>

#include "core/math_constants.h"
#include "core/math_util.h"
#include "game/rules/game_rules.h"
#include "game/rules/spawn_event.h"
#include "navigation/nav_position_queries.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "world/level/terrain_tile.h"

namespace Yx {

namespace {

// A hit below this fraction means that the sphere already touches something where the sweep
// starts.
constexpr float kMinHitFraction = 1e-5f;
// cos 60 degrees: a steeper surface is no ground.
constexpr float kMinGroundNormalY = 0.5f;
// The motion kind (low five bits) of a rigid body that is never ground.
constexpr uint32_t kMotionKindMask = 0x1f;
constexpr uint32_t kNotGroundMotionKind = 16;

// The game's world: the Game world's physics and the level's navigation.
class GameSpawnSearchWorld final : public SpawnSearchWorld {
public:
    bool NavigationHeight(const vec3& point, float radius, bool roomCheck, float& height) const override {
        const NavigationGraph* graph = nullptr;
        uint32_t node = 0;
        if (!FindGraphNodeAt(point, graph, node))
            return false;
        // The room check needs the node found above, so the lookup has to come first.
        if (roomCheck && !IsNavigableAtNode(point, radius, node))
            return false;
        return GetNavigationHeight(point, height);
    }
    Entity* TileOwner(const vec3& point) const override {
        const KitPhysicsWorld* world = KitPhysicsWorld::Game();
        const auto* tile = world != nullptr ? dynamic_cast<const TerrainTile*>(world->GetTileAt(point)) : nullptr;
        Entity* owner = nullptr;
        // The tile holds a handle, not a pointer, and the owner counts only while that handle is
        // live.
        if (tile == nullptr || EntityHandleTable::Find(tile->TerrainEntity(), &owner) != EntityHandleTable::kLive)
            return nullptr;
        return owner;
    }
    bool GroundHeight(const vec3& point, float& height) const override {
        const KitPhysicsWorld* world = KitPhysicsWorld::Game();
        return world != nullptr && world->GetGroundHeight(point, &height);
    }
    void SweepSphere(const vec3& from, const vec3& to, float radius, Array<SpawnSweepHit>& hits) const override {
        const KitPhysicsWorld* world = KitPhysicsWorld::Game();
        // No hits are added without a world, and the candidate then fails for lack of ground.
        if (world == nullptr)
            return;
        Array<RayHit> found(kMEMTAG_Gameplay);
        world->LinearCastSphere(from, radius, to, found, uint32_t(kQUERY_Obstruction), false);
        // A contact 3 units along a sweep of length 12 gives the fraction 0.25; a sweep of no
        // length gives 0.
        const float length = (to - from).Length();
        for (RayHit& hit : found) {
            SpawnSweepHit record;
            // Linear casts give the contact distance: as a fraction of the sweep.
            record.fraction = length > 0.0f ? hit.fraction / length : 0.0f;
            record.position = hit.position;
            record.normal = hit.normal;
            record.entity = hit.entity.Get();
            hits.PushBack(record);
        }
    }
    SpawnHitBody BodyOf(Entity& entity) const override {
        // Characters are sorted out first, so one never reaches the rigid-body test below.
        if (const CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&entity))
            return character->immovable ? SpawnHitBody::kBlockingCharacter : SpawnHitBody::kCharacter;
        Component* physics = entity.GetCachedComponent(kEntityCache_Physics);
        if (physics == nullptr)
            return SpawnHitBody::kNoPhysics;
        // A physics component that is no rigid body gives null here and ends as kOther.
        const CoPhysicsRigidBody* body = RTTICast<CoPhysicsRigidBody>(physics);
        if (body != nullptr && body->IsStationary() && (body->GetMotionFlags() & kMotionKindMask) != kNotGroundMotionKind)
            return SpawnHitBody::kGroundBody;
        return SpawnHitBody::kOther;
    }
    void OverlapSphere(const vec3& centre, float radius, uint32_t max, Array<Entity*>& out) const override {
        const KitPhysicsWorld* world = KitPhysicsWorld::Game();
        if (world == nullptr)
            return;
        Array<TrackedEntry> found(kMEMTAG_Gameplay);
        world->GetEntitiesInRadius(centre, radius, found, uint32_t(kQUERY_Static));
        // The limit counts the entries looked at, so entries whose entity is gone use up places
        // and the result can be shorter than max.
        for (uint32_t i = 0; i < found.Count() && i < max; ++i)
            if (Entity* entity = found[i].entity.Get())
                out.PushBack(entity);
    }
};

GameSpawnSearchWorld g_gameSpawnSearchWorld;
// Null stands for the game's own world; GetSpawnSearchWorld makes the choice on each call.
SpawnSearchWorld* g_spawnSearchWorld = nullptr;
bool g_spawnSearchNavigationTest = true;

// The spawn events' spot check: the one candidate at the point, without
// the empty requirement and avoiding objects.
bool FindSpawnSpot(const vec3& point, float clearance, vec3& spot, bool snapToNavigation) {
    // Find has its own check for finite input, but TestCandidate has none, so this direct caller
    // has to make it.
    if (!IsFinite(point) || !std::isfinite(clearance))
        return false;
    SpawnSearchRequest request;
    request.start = point;
    request.radius = clearance;
    request.snapToNav = snapToNavigation;
    request.requireEmpty = false;
    request.avoidObjects = true;
    request.roomCheck = SpawnSearchRoomCheck();
    return SpawnPositionSearch(GetSpawnSearchWorld()).TestCandidate(point, request, spot);
}

// The constant exists for its initialiser, which installs the function before any spawn event can
// ask for it through a call in main.
const bool g_spawnPointSearchInstalled = [] {
    SetSpawnPointSearch(&FindSpawnSpot);
    return true;
}();

}  // namespace

SpawnSearchWorld& GetSpawnSearchWorld() {
    return g_spawnSearchWorld != nullptr ? *g_spawnSearchWorld : g_gameSpawnSearchWorld;
}

// Passing the returned pointer back in restores the earlier world.
SpawnSearchWorld* SetSpawnSearchWorld(SpawnSearchWorld* world) {
    SpawnSearchWorld* previous = g_spawnSearchWorld;
    g_spawnSearchWorld = world;
    return previous;
}

void SetSpawnSearchNavigationTest(bool on) { g_spawnSearchNavigationTest = on; }
bool SpawnSearchNavigationTest() { return g_spawnSearchNavigationTest; }

bool SpawnSearchRoomCheck() {
    // The switch is this machine's: with other peers it would move a spawn
    // on one of them only.
    return g_spawnSearchNavigationTest || GetNumSessionPlayers() > 1;
}

// Odd indices turn to the positive side, even ones to the negative. Index 3 gives 15 * (4 / 2) =
// 30; index 4 gives 5 / 2 = 2 in whole numbers and so -30; the last index, 24, gives -180.
float SpawnPositionSearch::CandidateAngle(int32_t index) {
    if (index <= 0)
        return 0.0f;
    const float step = 15.0f * float((index + 1) / 2);
    return index % 2 == 1 ? step : -step;
}

bool SpawnPositionSearch::Find(const SpawnSearchRequest& request, vec3& out) const {
    if (!IsFinite(request.start) || !std::isfinite(request.radius) || !std::isfinite(request.distance))
        return false;
    for (int32_t i = 0; i < kCandidateCount; ++i) {
        const float angle = DegToRad(CandidateAngle(i));
        // Angle 0 lies along +Z and 90 along +X. At a distance of 10 the first candidate is 10
        // units along +Z from the start, at the start's height.
        const vec3 candidate =
            request.start + vec3(request.distance * Sin(angle), 0.0f, request.distance * Cos(angle));
        if (TestCandidate(candidate, request, out))
            return true;
    }
    return false;
}

// Lowers the candidate to the mesh or the terrain, sweeps down for its ground and then looks for
// objects in the way. The steps build on each other: the sweep starts from the lowered height, and
// the overlap from the ground the sweep found.
bool SpawnPositionSearch::TestCandidate(const vec3& candidate, const SpawnSearchRequest& request, vec3& out) const {
    vec3 c = candidate;
    const float r = request.radius;
    bool snapped = false;
    float height = 0.0f;
    if (request.snapToNav && m_world.NavigationHeight(c, r, request.roomCheck, height) &&
        std::fabs(height - c.y) <= kHeightTolerance) {
        // The height can only go down: a mesh at 3 under a candidate at 5 gives 3, while a mesh at
        // 8 leaves it at 5. Both count as snapped.
        c.y = std::min(height, c.y);
        snapped = true;
    }
    Entity* tileOwner = m_world.TileOwner(c);
    if (!snapped) {
        if (m_world.GroundHeight(c, height) && std::fabs(height - c.y) < kHeightTolerance)
            c.y = std::min(height, c.y);
        // A request to snap accepts no substitute, so the terrain height serves only requests
        // without it.
        if (request.snapToNav)
            return false;
    }

    Array<SpawnSweepHit> hits(kMEMTAG_Gameplay);
    // With a radius of 1 and a height of 5 the centre travels from 7 down to -5.
    m_world.SweepSphere(vec3(c.x, c.y + 2.0f * r, c.z), vec3(c.x, c.y - kHeightTolerance, c.z), r, hits);
    const SpawnSweepHit* ground = nullptr;
    for (const SpawnSweepHit& hit : hits) {
        // These limits apply to every hit reached before the ground, so even a body that would be
        // passed over fails the candidate when its contact is too steep or too far off in height.
        if (hit.fraction < kMinHitFraction || std::fabs(hit.position.y - c.y) >= kHeightTolerance ||
            hit.normal.y < kMinGroundNormalY)
            return false;
        // Terrain, or a hit without an entity, is ground. The loop stops there, so hits after it
        // are not looked at.
        if (hit.entity == nullptr || hit.entity == tileOwner) {
            ground = &hit;
            break;
        }
        // What gets past the next two tests, a plain character without requireEmpty or a body of
        // kind kOther, is skipped, and the search for ground goes on.
        const SpawnHitBody body = m_world.BodyOf(*hit.entity);
        if (body == SpawnHitBody::kBlockingCharacter || (body == SpawnHitBody::kCharacter && request.requireEmpty))
            return false;
        if (body == SpawnHitBody::kNoPhysics || body == SpawnHitBody::kGroundBody) {
            ground = &hit;
            break;
        }
    }
    if (ground == nullptr)
        return false;

    if (request.avoidObjects) {
        Array<Entity*> overlaps(kMEMTAG_Gameplay);
        // The sphere's centre sits 1 unit above the ground whatever the radius, so a larger one
        // reaches below the surface; the tile's owner is therefore left out of the test.
        m_world.OverlapSphere(ground->position + vec3(0.0f, 1.0f, 0.0f), r, kMaxOverlaps, overlaps);
        for (const Entity* entity : overlaps)
            if (entity != tileOwner)
                return false;
    }
    // The only write to out, so a failed candidate leaves it untouched.
    out = ground->position;
    return true;
}

}  // namespace Yx

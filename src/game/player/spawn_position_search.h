// The spawn-position search of the mission scripts: candidates on a circle
// around a start point at the angles 0, 15, -15, 30, -30, ... 180, -180
// degrees, each tested against the navigation mesh, the terrain, a downward
// sphere sweep and an overlap; the first candidate that passes gives its
// ground point. The spawn events' spot check (the rules' FindSpawnPoint) is
// the test of the one candidate at the point, installed at static
// initialisation.
//
// The search reads the world through SpawnSearchWorld, so that tests can
// script what the physics and the navigation answer; the game's own (over
// the Game world's physics and the level's navigation) is installed by
// default.
//
// Lock-step: the angles are walked in a fixed order, the hits in the order
// the world gives them, and the only machine-local input (the navigation
// test switch) counts as on in a game of more than one player.
// Threading: main thread, inside the Game tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"

namespace Yx {

class Entity;

// One hit of a sweep, in the order the world reports them. fraction: along
// the sweep in [0, 1]; position: the contact point; entity: null for a hit
// without one.
struct SpawnSweepHit {
    float fraction = 1.0f;
    vec3 position;
    vec3 normal;
    Entity* entity = nullptr;
};

// What an entity met by a sweep is to the test.
enum class SpawnHitBody : int32_t {
    // No physics component: counts as ground.
    kNoPhysics,
    // A physics character (fails the test with requireEmpty).
    kCharacter,
    // A physics character that blocks: always fails the test.
    kBlockingCharacter,
    // A settled rigid body whose motion kind is not 16: counts as ground.
    kGroundBody,
    // Any other body: passed over.
    kOther,
};

class SpawnSearchWorld {
public:
    virtual ~SpawnSearchWorld() = default;
    // The height of the navigation-mesh polygon under point; with roomCheck
    // only where the mesh has room for radius (world units) there. False
    // where there is none.
    virtual bool NavigationHeight(const vec3& point, float radius, bool roomCheck, float& height) const = 0;
    // The entity of the terrain tile under point, or null.
    virtual Entity* TileOwner(const vec3& point) const = 0;
    // The ground height at point; false where there is none.
    virtual bool GroundHeight(const vec3& point, float& height) const = 0;
    // Appends the hits of a sphere of radius swept from `from` to `to`
    // (collision filter 28), in the world's order.
    virtual void SweepSphere(const vec3& from, const vec3& to, float radius, Array<SpawnSweepHit>& hits) const = 0;
    virtual SpawnHitBody BodyOf(Entity& entity) const = 0;
    // Appends at most max entities that a sphere of radius at centre
    // overlaps (collision filter 21).
    virtual void OverlapSphere(const vec3& centre, float radius, uint32_t max, Array<Entity*>& out) const = 0;
};

// The installed world (never null: the game's when none); Set answers the
// previous one (null: the game's). Not owned.
SpawnSearchWorld& GetSpawnSearchWorld();
SpawnSearchWorld* SetSpawnSearchWorld(SpawnSearchWorld* world);

// This machine's navigation test switch (on by default): off skips the
// navigation mesh's room check, but only in a game of one player.
void SetSpawnSearchNavigationTest(bool on);
bool SpawnSearchNavigationTest();

struct SpawnSearchRequest {
    vec3 start;
    // The radius of the body to place; world units.
    float radius = 1.0f;
    // The circle's radius around start; world units.
    float distance = 0.0f;
    bool snapToNav = false;
    bool requireEmpty = false;
    bool avoidObjects = true;
    // Whether the room check runs (see SetSpawnSearchNavigationTest).
    bool roomCheck = true;
};

class SpawnPositionSearch {
public:
    // Candidates per search: 0, then +-15 ... +-180 degrees.
    static constexpr int32_t kCandidateCount = 25;
    // Height differences this large (world units) fail a snap or a hit.
    static constexpr float kHeightTolerance = 10.0f;
    static constexpr uint32_t kMaxOverlaps = 8;

    explicit SpawnPositionSearch(const SpawnSearchWorld& world) : m_world(world) {}

    // The angle of candidate index in degrees (0, 15, -15, ... 180, -180).
    static float CandidateAngle(int32_t index);
    // The first passing candidate's ground point in out; false when none
    // passes (out untouched) or an argument is not finite.
    bool Find(const SpawnSearchRequest& request, vec3& out) const;
    // The test of one candidate; its ground point in out when it passes.
    bool TestCandidate(const vec3& candidate, const SpawnSearchRequest& request, vec3& out) const;

private:
    const SpawnSearchWorld& m_world;
};

// The request's roomCheck as this machine's switch and the player count
// give it.
bool SpawnSearchRoomCheck();

}  // namespace Yx

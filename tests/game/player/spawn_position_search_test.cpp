// The spawn-position search over a scripted world: the order of the
// candidates, the test of one candidate step by step, and what a failed
// search answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/player/spawn_position_search.h"
#include "game/rules/spawn_event.h"
#include "object/entity/entity.h"

namespace Yx {
namespace {

// A world whose answers the test scripts; it records the sweeps' starts.
class ScriptedSpawnWorld : public SpawnSearchWorld {
public:
    // Fails when there is no mesh, or when the caller wants room and navRoom is off; with
    // roomCheck false, navRoom is ignored. On failure height keeps the caller's value.
    bool NavigationHeight(const vec3& point, float radius, bool roomCheck, float& height) const override {
        if (!hasNav || (roomCheck && !navRoom))
            return false;
        height = navHeight;
        return true;
    }
    Entity* TileOwner(const vec3&) const override { return tileOwner; }
    // Unlike NavigationHeight, this writes the height whatever it returns, so a caller has to go
    // by the result.
    bool GroundHeight(const vec3&, float& height) const override {
        height = groundHeight;
        return hasGround;
    }
    // Hits come back in the scripted order, neither sorted by fraction nor filtered by the sweep's
    // range, so a test decides which hit the search meets first. The sweep is recorded even when
    // it finds nothing, which lets failed candidates be counted.
    void SweepSphere(const vec3& from, const vec3& to, float radius, Array<SpawnSweepHit>& out) const override {
        sweeps.push_back(from);
        sweepEnds.push_back(to);
        // Each hit is copied, so moving it onto the sweep's line leaves the script intact for the
        // next sweep.
        for (SpawnSweepHit hit : hits) {
            // Hits without a height of their own lie on the sweep's line.
            hit.position = vec3(from.x, hit.position.y, from.z);
            out.PushBack(hit);
        }
    }
    // An entity missing from the table counts as kOther, so tests that put entities into hits call
    // DeclareBodies first.
    SpawnHitBody BodyOf(Entity& entity) const override {
        for (const auto& [known, body] : bodies)
            if (known == &entity)
                return body;
        return SpawnHitBody::kOther;
    }
    // Centre and radius do not filter anything; only max cuts the scripted list short.
    void OverlapSphere(const vec3& centre, float radius, uint32_t max, Array<Entity*>& out) const override {
        overlapCentres.push_back(centre);
        for (uint32_t i = 0; i < overlaps.size() && i < max; ++i)
            out.PushBack(overlaps[i]);
    }

    // By default there is no mesh, the ground lies at 0 and sweeps hit nothing, so a candidate
    // fails until a test scripts a hit.
    bool hasNav = false;
    bool navRoom = true;
    float navHeight = 0.0f;
    Entity* tileOwner = nullptr;
    bool hasGround = true;
    float groundHeight = 0.0f;
    std::vector<SpawnSweepHit> hits;
    std::vector<std::pair<Entity*, SpawnHitBody>> bodies;
    std::vector<Entity*> overlaps;
    // Mutable because the queries that record into these are const.
    mutable std::vector<vec3> sweeps;
    mutable std::vector<vec3> sweepEnds;
    mutable std::vector<vec3> overlapCentres;
};

// Only the height matters in the position, since SweepSphere replaces x and z. The defaults
// describe level ground met halfway down the sweep.
SpawnSweepHit GroundHit(float y, Entity* entity = nullptr, float fraction = 0.5f, float normalY = 1.0f) {
    SpawnSweepHit hit;
    hit.fraction = fraction;
    hit.position = vec3(0.0f, y, 0.0f);
    hit.normal = vec3(0.0f, normalY, 0.0f);
    hit.entity = entity;
    return hit;
}

class SpawnPositionSearchTest : public ::testing::Test {
protected:
    // The fixture owns its six entities; the scripted world only borrows pointers to them.
    void TearDown() override {
        for (Entity* entity : {owner, character, blocker, body, moving, bare})
            delete entity;
    }
    // Entities are created without a simulation world or domain, so TearDown can delete them
    // directly.
    static Entity* Make(const char* name) { return Entity::Create(Name::Intern(name), nullptr, nullptr); }
    // The tile owner is left out on purpose: BodyOf then answers kOther for it, and it can count
    // as ground only through TileOwner.
    void DeclareBodies() {
        world.bodies = {{character, SpawnHitBody::kCharacter},
                        {blocker, SpawnHitBody::kBlockingCharacter},
                        {body, SpawnHitBody::kGroundBody},
                        {moving, SpawnHitBody::kOther},
                        {bare, SpawnHitBody::kNoPhysics}};
    }

    Entity* owner = Make("TileOwner");
    Entity* character = Make("Character");
    Entity* blocker = Make("Blocker");
    Entity* body = Make("SettledBody");
    Entity* moving = Make("MovingBody");
    Entity* bare = Make("Bare");
    ScriptedSpawnWorld world;
};

TEST_F(SpawnPositionSearchTest, CandidatesTurnBothWaysByFifteenDegreesUpToAHalfCircle) {
    // In degrees: index 0 is straight ahead, an odd i gives 15 * (i + 1) / 2 and an even i gives
    // -15 * i / 2. So 5 gives 45, 6 gives -45, and the last two, 180 and -180, name the same
    // point.
    const float expected[] = {0, 15, -15, 30, -30, 45, -45, 60, -60, 75, -75, 90, -90,
                              105, -105, 120, -120, 135, -135, 150, -150, 165, -165, 180, -180};
    for (int32_t i = 0; i < SpawnPositionSearch::kCandidateCount; ++i)
        EXPECT_EQ(SpawnPositionSearch::CandidateAngle(i), expected[i]) << i;

    // Every candidate fails (no hit): 25 sweeps on the circle, in that order.
    SpawnSearchRequest request;
    request.start = vec3(10.0f, 0.0f, 20.0f);
    request.distance = 4.0f;
    request.radius = 0.5f;
    // A recognisable value, to show that a failed search leaves the output untouched.
    vec3 out(7.0f, 7.0f, 7.0f);
    EXPECT_FALSE(SpawnPositionSearch(world).Find(request, out));
    EXPECT_EQ(out, vec3(7.0f, 7.0f, 7.0f));
    ASSERT_EQ(world.sweeps.size(), 25u);
    for (size_t i = 0; i < world.sweeps.size(); ++i) {
        // The factor turns degrees into radians. Angle 0 points along +z and positive angles turn
        // towards +x: index 11, at 90 degrees, gives x 14 and z 20.
        const float angle = expected[i] * 0.017453292f;
        EXPECT_NEAR(world.sweeps[i].x, 10.0f + 4.0f * std::sin(angle), 1e-4f) << i;
        EXPECT_NEAR(world.sweeps[i].z, 20.0f + 4.0f * std::cos(angle), 1e-4f) << i;
        // From two radii above the candidate down to 10 below it.
        EXPECT_FLOAT_EQ(world.sweeps[i].y, 1.0f);
        EXPECT_FLOAT_EQ(world.sweepEnds[i].y, -10.0f);
    }
}

TEST_F(SpawnPositionSearchTest, DistanceZeroTestsTheStartTwentyFiveTimesOrStopsAtTheFirst) {
    SpawnSearchRequest request;
    request.start = vec3(3.0f, 2.0f, 4.0f);
    // With the overlap test off, the sweep's hits alone decide the outcome.
    request.avoidObjects = false;
    vec3 out;
    EXPECT_FALSE(SpawnPositionSearch(world).Find(request, out));
    ASSERT_EQ(world.sweeps.size(), 25u);
    // With a distance of zero every angle lands on the same point.
    for (const vec3& start : world.sweeps)
        EXPECT_EQ(start, world.sweeps[0]);

    // Forget the 25 failed sweeps, so the count below belongs to the second search alone.
    world.sweeps.clear();
    world.hits = {GroundHit(0.0f)};
    ASSERT_TRUE(SpawnPositionSearch(world).Find(request, out));
    EXPECT_EQ(world.sweeps.size(), 1u);
    // The ground height 0 pulls the candidate down; the answer is the hit.
    EXPECT_EQ(out, vec3(3.0f, 0.0f, 4.0f));
}

TEST_F(SpawnPositionSearchTest, EachStepOfTheCandidateTestCanFailIt) {
    DeclareBodies();
    struct Case {
        const char* name;
        std::function<void(ScriptedSpawnWorld&, SpawnSearchRequest&)> setUp;
        bool passes;
    };
    // Local copies, because a lambda can capture these by name but not the fixture's members.
    Entity* const o = owner;
    Entity* const c = character;
    Entity* const b = blocker;
    Entity* const g = body;
    Entity* const m = moving;
    Entity* const n = bare;
    const Case cases[] = {
        {"plain ground", [](auto& w, auto&) { w.hits = {GroundHit(0.0f)}; }, true},
        {"no hit at all", [](auto&, auto&) {}, false},
        {"snap to nav without a polygon", [](auto& w, auto& r) { r.snapToNav = true; w.hits = {GroundHit(0.0f)}; },
         false},
        {"snap to nav on a polygon",
         [](auto& w, auto& r) {
             r.snapToNav = true;
             w.hasNav = true;
             w.hits = {GroundHit(0.0f)};
         },
         true},
        {"nav polygon too far below",
         [](auto& w, auto& r) {
             r.snapToNav = true;
             w.hasNav = true;
             // The candidate stands at y 1, so the mesh is 12 below it. The hit at 0 would pass by
             // itself, which pins the failure on the snap.
             w.navHeight = -11.0f;
             w.hits = {GroundHit(0.0f)};
         },
         false},
        {"no room on the mesh",
         [](auto& w, auto& r) {
             r.snapToNav = true;
             w.hasNav = true;
             w.navRoom = false;
             w.hits = {GroundHit(0.0f)};
         },
         false},
        {"no room, the room check off",
         [](auto& w, auto& r) {
             r.snapToNav = true;
             // The mesh still has no room, but the scripted world consults navRoom only when the
             // check is on.
             r.roomCheck = false;
             w.hasNav = true;
             w.navRoom = false;
             w.hits = {GroundHit(0.0f)};
         },
         true},
        {"ground out of reach stays unsnapped",
         [](auto& w, auto&) {
             // The ground is 21 below the candidate. Unlike a failed navigation snap, this does
             // not reject it: the candidate keeps its height and the hit at 0 is accepted.
             w.groundHeight = -20.0f;
             w.hits = {GroundHit(0.0f)};
         },
         true},
        {"hit at fraction 0", [](auto& w, auto&) { w.hits = {GroundHit(0.0f, nullptr, 0.0f)}; }, false},
        {"hit 10 below", [](auto& w, auto&) { w.hits = {GroundHit(-10.0f)}; }, false},
        {"too steep", [](auto& w, auto&) { w.hits = {GroundHit(0.0f, nullptr, 0.5f, 0.49f)}; }, false},
        {"blocking character", [b](auto& w, auto&) { w.hits = {GroundHit(0.0f, b), GroundHit(0.0f)}; }, false},
        {"character passed over", [c](auto& w, auto&) { w.hits = {GroundHit(0.0f, c), GroundHit(0.0f)}; }, true},
        {"character with requireEmpty",
         [c](auto& w, auto& r) {
             // Same hits as the case before, but now the character rejects the candidate instead
             // of being skipped in favour of the ground behind it.
             r.requireEmpty = true;
             w.hits = {GroundHit(0.0f, c), GroundHit(0.0f)};
         },
         false},
        {"tile owner is ground", [o](auto& w, auto&) { w.tileOwner = o; w.hits = {GroundHit(0.0f, o)}; }, true},
        {"entity without physics is ground", [n](auto& w, auto&) { w.hits = {GroundHit(0.0f, n)}; }, true},
        {"settled rigid body is ground", [g](auto& w, auto&) { w.hits = {GroundHit(0.0f, g)}; }, true},
        {"rigid body of motion kind 16 only",
         [m](auto& w, auto&) { w.hits = {GroundHit(0.0f, m)}; }, false},
        {"object in the overlap",
         [n](auto& w, auto&) {
             w.hits = {GroundHit(0.0f)};
             // The same entity passes as ground when swept, yet blocks the spot when it turns up
             // in the overlap.
             w.overlaps = {n};
         },
         false},
        {"tile owner in the overlap",
         [o](auto& w, auto&) {
             w.tileOwner = o;
             w.hits = {GroundHit(0.0f)};
             w.overlaps = {o};
         },
         true},
        {"object in the overlap, not avoided",
         [n](auto& w, auto& r) {
             r.avoidObjects = false;
             w.hits = {GroundHit(0.0f)};
             w.overlaps = {n};
         },
         true},
    };
    for (const Case& test : cases) {
        // A fresh world and request per case, so no script or recorded call leaks into the next.
        ScriptedSpawnWorld scripted;
        scripted.bodies = world.bodies;
        SpawnSearchRequest request;
        request.start = vec3(0.0f, 1.0f, 0.0f);
        test.setUp(scripted, request);
        vec3 out;
        // Calling the candidate test directly leaves out the circle of angles, so each case runs
        // it exactly once.
        EXPECT_EQ(SpawnPositionSearch(scripted).TestCandidate(request.start, request, out), test.passes) << test.name;
        // A rejected candidate may stop before the overlap, so its centre is checked only where
        // the test must have reached it.
        if (test.passes && request.avoidObjects) {
            // The overlap sits 1 above the ground point.
            ASSERT_EQ(scripted.overlapCentres.size(), 1u) << test.name;
            EXPECT_FLOAT_EQ(scripted.overlapCentres[0].y, out.y + 1.0f) << test.name;
        }
    }
}

TEST_F(SpawnPositionSearchTest, ANonFiniteRequestSearchesNothing) {
    SpawnSearchRequest request;
    request.start = vec3(NAN, 0.0f, 0.0f);
    // This hit would let a finite candidate pass, so the failures below come from the request's
    // values.
    world.hits = {GroundHit(0.0f)};
    vec3 out;
    EXPECT_FALSE(SpawnPositionSearch(world).Find(request, out));
    // The start is made finite again, leaving the distance as the only bad value.
    request.start = vec3(0.0f, 0.0f, 0.0f);
    request.distance = INFINITY;
    EXPECT_FALSE(SpawnPositionSearch(world).Find(request, out));
    EXPECT_TRUE(world.sweeps.empty());
}

// The spawn events reach the search through the rules' FindSpawnPoint: one
// candidate at the point itself, objects avoided, a character in the way
// allowed, the navigation snap as asked.
TEST_F(SpawnPositionSearchTest, TheSpawnEventsSpotCheckTestsTheOneCandidateAtThePoint) {
    DeclareBodies();
    // The search world is shared global state; the previous one is put back at the end, before the
    // fixture's world goes away.
    SpawnSearchWorld* previous = SetSpawnSearchWorld(&world);
    const vec3 point(5.0f, 1.0f, -2.0f);
    vec3 spot;
    world.hits = {GroundHit(0.0f, character), GroundHit(0.0f)};
    EXPECT_TRUE(FindSpawnPoint(point, 0.75f, spot, false));
    EXPECT_EQ(spot, vec3(5.0f, 0.0f, -2.0f));
    ASSERT_EQ(world.sweeps.size(), 1u);
    // The ground pulls the candidate from y 1 to 0, then 2 * 0.75 is added; without that pull the
    // sweep would start at 2.5.
    EXPECT_FLOAT_EQ(world.sweeps[0].y, 1.5f);  // two clearances above the ground
    EXPECT_EQ(world.overlapCentres.size(), 1u);

    world.overlaps = {bare};
    EXPECT_FALSE(FindSpawnPoint(point, 0.75f, spot, false));
    world.overlaps.clear();
    EXPECT_FALSE(FindSpawnPoint(point, 2.0f, spot, true));  // no navigation mesh to snap to
    world.hasNav = true;
    EXPECT_TRUE(FindSpawnPoint(point, 2.0f, spot, true));
    // The mesh is available by now, so only the NaN can make this call fail.
    EXPECT_FALSE(FindSpawnPoint(vec3(NAN, 0.0f, 0.0f), 2.0f, spot, true));
    // Of the five calls, the first, the one blocked by the overlap and the successful snap each
    // swept once; the missing mesh and the NaN ended the search before any sweep.
    EXPECT_EQ(world.sweeps.size(), 3u);
    SetSpawnSearchWorld(previous);
}

}  // namespace
}  // namespace Yx

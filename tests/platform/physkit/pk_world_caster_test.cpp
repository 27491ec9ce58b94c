/*
 * Tests casting a shape through a world, finding what it penetrates and finding the points closest
 * to it, with collectors gathering the results. The fixture starts the kit, then holds a world and
 * a reference to each object its helpers make, and gives them back before the kit stops. A linear
 * cast runs from the query's own transform to input.to; its hits carry a fraction of that motion,
 * while start points and closest points carry a distance. Several tests compare whole result
 * lists: a memory against the plain caster, one world against another, and four threads against
 * one.
 */
#include "platform/physkit/pk_world_caster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_heightfield_shape.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx::test {
namespace {

// Fixed boxes added in the order given.
class PkWorldCasterTest : public PkKitTest {
protected:
    void SetUp() override {
        PkKitTest::SetUp();
        world = MakeTestWorld();
        sphere = PkSphereShape::Create(0.5f);
    }
    // The base comes last: it shuts the kit down and then expects no live block, so an object,
    // shape or world still held here would fail the test.
    void TearDown() override {
        for (PkWorldObject* o : objects)
            PkRelease(o);
        PkRelease(sphere);
        PkRelease(world);
        PkKitTest::TearDown();
    }
    // The returned pointer is borrowed: the reference from Create goes into objects and is dropped
    // in TearDown, so a test must not release it. The shape's local reference can go at once
    // because the box holds its own.
    PkWorldObject* AddBox(const vec3& at, const vec3& half, PkWorld* into = nullptr) {
        PkBoxShape* shape = PkBoxShape::Create(half, 0.0f);
        PkWorldObject* box = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, {at, quat()}, 0);
        PkRelease(shape);
        (into ? into : world)->AddObject(box);
        objects.push_back(box);
        return box;
    }
    // The probe is not added to the world, so casts do not meet it and several can stand in the
    // same place.
    PkWorldObject* Probe(const vec3& at) {
        PkWorldObject* probe = PkWorldObject::Create(PkBroadPhaseType::Entity, sphere, {at, quat()}, 0);
        objects.push_back(probe);
        return probe;
    }

    PkWorld* world = nullptr;
    PkSphereShape* sphere = nullptr;
    std::vector<PkWorldObject*> objects;
};

TEST_F(PkWorldCasterTest, FractionsRunFromStartToTarget) {
    const PkWorldObject* wall = AddBox(vec3(5, 0, 0), vec3(0.5f, 3, 3));
    PkLinearCastInput input;
    input.to = vec3(10, 0, 0);
    PkAllCdPointCollector hits;
    PkWorldCaster().LinearCast(*world, Probe(vec3())->Collidable(), input, hits);
    ASSERT_EQ(hits.HitCount(), 1);
    const PkRootContactPoint& hit = hits.Hit(0);
    EXPECT_NEAR(hit.Distance(), 0.4f, 2e-3f);  // the sphere's surface meets x = 4.5 with its centre at 4
    // The contact lies on the wall's near face, and the normal points from the wall back to the
    // probe.
    EXPECT_NEAR(hit.position.x, 4.5f, 2e-3f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
    EXPECT_EQ(hit.collidableB, &wall->Collidable());

    input.to = vec3(3.9f, 0, 0);  // stops short
    // Without the reset the earlier hit would still count. At x = 3.9 the sphere reaches 4.4,
    // short of the face at 4.5.
    hits.Reset();
    PkWorldCaster().LinearCast(*world, Probe(vec3())->Collidable(), input, hits);
    EXPECT_EQ(hits.HitCount(), 0);
}

TEST_F(PkWorldCasterTest, ATouchingWallGoesToTheStartPointsNotTheHits) {
    AddBox(vec3(1.0f, 0, 0), vec3(0.5f, 3, 3));  // face at x = 0.5, touching the probe
    PkLinearCastInput input;
    input.startPointTolerance = 0.1f;
    PkAllCdPointCollector hits;
    PkAllCdPointCollector starts;
    struct Case {
        vec3 to;
        bool hit;
    };
    // Away from the wall, along it, and into it.
    const Case cases[] = {{vec3(-2, 0, 0), false}, {vec3(0, 0, 2), false}, {vec3(2, 0, 0), true}};
    // The start point comes back whatever the direction, since it describes the pose before the
    // motion. Only the motion into the wall adds a hit; leaving it or sliding along it gives none
    // although the shapes touch.
    for (const Case& c : cases) {
        hits.Reset();
        starts.Reset();
        input.to = c.to;
        PkWorldCaster().LinearCast(*world, Probe(vec3())->Collidable(), input, hits, &starts);
        ASSERT_EQ(starts.HitCount(), 1);
        EXPECT_NEAR(starts.Hit(0).Distance(), 0.0f, 2e-3f);
        EXPECT_EQ(hits.HitCount(), c.hit ? 1 : 0) << c.to.x << " " << c.to.z;
    }
}

// A character's own phantom stands where its cast starts: ignored, it is
// neither a start point nor a hit, and the wall beyond still is.
TEST_F(PkWorldCasterTest, AnIgnoredCollidableIsNeverMet) {
    const PkWorldObject* own = AddBox(vec3(), vec3(0.5f, 0.5f, 0.5f));
    const PkWorldObject* wall = AddBox(vec3(5, 0, 0), vec3(0.5f, 3, 3));
    PkLinearCastInput input;
    input.to = vec3(10, 0, 0);
    input.startPointTolerance = 0.1f;
    // The null run shows that the box around the probe is otherwise a start point, so the 0 in the
    // second run is due to ignore. The cast gives both entries one pointer type, which the braced
    // list needs.
    for (const PkCollidable* ignore : {static_cast<const PkCollidable*>(nullptr), &own->Collidable()}) {
        input.ignore = ignore;
        PkAllCdPointCollector hits;
        PkAllCdPointCollector starts;
        PkWorldCaster().LinearCast(*world, Probe(vec3())->Collidable(), input, hits, &starts);
        EXPECT_EQ(starts.HitCount(), ignore != nullptr ? 0 : 1);
        ASSERT_EQ(hits.HitCount(), 1);
        EXPECT_EQ(hits.Hit(0).collidableB, &wall->Collidable());
    }
}

// A floor of 200 small triangles under the probe: the triangles beyond the
// start points' reach are left out unmeasured, but never one the motion
// reaches or one within the start points' tolerance.
TEST_F(PkWorldCasterTest, AFloorsFarTrianglesAreLeftOutButNoneTheCastReaches) {
    std::vector<vec3> corners;
    std::vector<uint32_t> indices;
    constexpr int kCells = 10;
    constexpr float kCell = 0.5f;
    for (int z = 0; z <= kCells; ++z)
        for (int x = 0; x <= kCells; ++x)
            corners.push_back(vec3(kCell * float(x - kCells / 2), 0.0f, kCell * float(z - kCells / 2)));
    for (int z = 0; z < kCells; ++z)
        for (int x = 0; x < kCells; ++x) {
            // a and b are neighbours in x, c and d the same two one row on in z. Both triangles
            // wind so that their normals point up.
            const uint32_t a = uint32_t(z * (kCells + 1) + x), b = a + 1, c = a + kCells + 1, d = c + 1;
            // Cell (x, z) adds its triangles as numbers 2 * (10 * z + x) and the next, which gives
            // 110 for the first one of cell (5, 5).
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    Ref<PkTriangleCollectionShape> plate(PkTriangleCollectionShape::Create(
        corners.data(), int(corners.size()), indices.data(), int(indices.size() / 3)));
    PkWorldObject* floor = PkWorldObject::Create(PkBroadPhaseType::Entity, plate.get(), {vec3(), quat()}, 0);
    world->AddObject(floor);
    objects.push_back(floor);
    struct Case {
        const char* name;
        float gap;   // between the probe's bottom and the floor
        vec3 move;   // the cast's motion
        bool start;  // a start point within 0.15
        float hit;   // the hit's fraction, or -1 for none
    };
    // A hit's fraction is the gap over the fall: 0.05 / 0.5, 0.6 / 1.2 and 3 / 4. The last three
    // rows start outside the tolerance, so leaving triangles out by that distance alone would lose
    // the two falls that land.
    const Case cases[] = {
        {"resting, moving along", 0.05f, vec3(0.3f, 0, 0), true, -1.0f},
        {"resting, moving down", 0.05f, vec3(0, -0.5f, 0), true, 0.1f},
        {"above the tolerance, falling onto it", 0.6f, vec3(0, -1.2f, 0), false, 0.5f},
        {"above the tolerance, falling short", 0.6f, vec3(0, -0.5f, 0), false, -1.0f},
        {"far above, falling a long way", 3.0f, vec3(0.2f, -4.0f, 0), false, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The radius is 0.5, so the bottom is c.gap above the floor. The long fall drifts 0.2 *
        // 0.75 = 0.15 in x before contact, which keeps it over the same triangle.
        const vec3 at(0.1f, 0.5f + c.gap, 0.1f);
        PkLinearCastInput input;
        input.to = at + c.move;
        input.startPointTolerance = 0.15f;
        PkAllCdPointCollector hits;
        PkAllCdPointCollector starts;
        PkWorldCaster().LinearCast(*world, Probe(at)->Collidable(), input, hits, &starts);
        // Every point is on the triangle under the probe's path: the lower
        // one of cell (5, 5), the plate's triangle 110.
        constexpr PkShapeKey kUnder = 110;
        ASSERT_EQ(starts.HitCount(), c.start ? 1 : 0);
        if (c.start) {
            EXPECT_NEAR(starts.Hit(0).Distance(), c.gap, 2e-3f);
            EXPECT_EQ(starts.Hit(0).keysB[0], kUnder);
            EXPECT_EQ(starts.Hit(0).keysB[1], kPkKeyEnd);
        }
        ASSERT_EQ(hits.HitCount(), c.hit >= 0.0f ? 1 : 0);
        if (c.hit >= 0.0f) {
            EXPECT_NEAR(hits.Hit(0).Distance(), c.hit, 2e-3f);
            EXPECT_EQ(hits.Hit(0).collidableB, &floor->Collidable());
            EXPECT_EQ(hits.Hit(0).keysB[0], kUnder);
            EXPECT_EQ(hits.Hit(0).keysA[0], kPkKeyEnd);
        }
    }
}

// Every point a collector holds, bit for bit.
std::string Points(const PkAllCdPointCollector& points) {
    std::string text;
    for (int i = 0; i < points.HitCount(); ++i) {
        const PkRootContactPoint& p = points.Hit(i);
        char line[256];
        // %a prints a float's exact value, so a difference in the last bit changes the text.
        // normal.w is the contact's distance.
        std::snprintf(line, sizeof line, "%u:%u %a %a %a %a %a %a %a %u %u|", p.collidableA->HandleId(),
                      p.collidableB->HandleId(), p.position.x, p.position.y, p.position.z, p.normal.x, p.normal.y,
                      p.normal.z, p.normal.w, p.keysA[0], p.keysB[0]);
        text += line;
    }
    return text;
}

// A capsule resting on a bumpy heightfield beside a box, cast down through
// a memory: after every kind of change its points are the caster's, bit
// for bit, and only the candidates that changed are cast again.
TEST_F(PkWorldCasterTest, AMemoryCastsOnlyWhatChangedAndGivesTheCastersPoints) {
    PkSampledHeightFieldShape::Settings settings;
    settings.xResolution = 9;
    settings.zResolution = 9;
    settings.minHeight = -1.0f;
    settings.maxHeight = 1.0f;
    // The test goes on using field after giving up its reference below, which works because ground
    // holds the shape until TearDown.
    auto* field = new TestHeightField(settings);
    for (int z = 0; z < 9; ++z)
        for (int x = 0; x < 9; ++x)
            field->SetHeight(x, z, 0.05f * float((x * 7 + z * 3) % 5));
    PkWorldObject* ground = PkWorldObject::Create(PkBroadPhaseType::Entity, field, {vec3(-4, 0, -4), quat()}, 0);
    field->RemoveReference();
    world->AddObject(ground);
    objects.push_back(ground);
    // The box's near face is at x = 0.75 and the capsule's side at 0.3 + 0.4 = 0.7, a gap of 0.05
    // and so within the tolerance. The capsule's bottom goes from 0.3 down to -0.1, below the
    // lowest height of the field.
    PkWorldObject* box = AddBox(vec3(1.0f, 0.9f, 0.3f), vec3(0.25f, 0.5f, 0.25f));
    Ref<PkCapsuleShape> capsule(PkCapsuleShape::Create(vec3(0, -0.5f, 0), vec3(0, 0.5f, 0), 0.4f));
    Ref<PkWorldObject> query(
        PkWorldObject::Create(PkBroadPhaseType::Entity, capsule.get(), {vec3(0.3f, 1.2f, 0.3f), quat()}, 0));
    PkLinearCastInput input;
    input.to = vec3(0.3f, 0.8f, 0.3f);
    input.startPointTolerance = 0.5f;
    PkLinearCastMemo memo;
    struct Step {
        const char* what;
        std::function<void()> change;
        uint32_t cast;  // candidates cast, and answered from the memory
        uint32_t kept;
    };
    // The order matters, since each step changes the state left by the one before and then casts.
    // The two candidates are the ground and the box, so cast and kept add up to 2 until the box
    // leaves. A new pose or target for the capsule affects both pairs, so nothing is kept then.
    const Step steps[] = {
        {"the first cast", [] {}, 2, 0},
        {"the same again", [] {}, 0, 2},
        {"the box moved", [&] { box->SetTransform({vec3(1.0f, 0.9f, 0.35f), quat()}); }, 1, 1},
        {"a height changed", [&] { field->SetHeight(4, 4, 0.3f); }, 1, 1},
        {"the capsule moved", [&] { query->SetTransform({vec3(0.3f, 1.25f, 0.3f), quat()}); }, 2, 0},
        {"the same again", [] {}, 0, 2},
        {"another target", [&] { input.to = vec3(0.4f, 0.7f, 0.3f); }, 2, 0},
        {"the box left the world", [&] { world->RemoveObject(box); }, 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The memory's counters run on from cast to cast, so a step's share is a difference.
        const uint32_t cast = memo.CastCount();
        const uint32_t kept = memo.KeptCount();
        PkAllCdPointCollector hits, starts, castersHits, castersStarts;
        memo.LinearCast(*world, query->Collidable(), input, hits, &starts);
        PkWorldCaster().LinearCast(*world, query->Collidable(), input, castersHits, &castersStarts);
        EXPECT_EQ(Points(hits), Points(castersHits));
        EXPECT_EQ(Points(starts), Points(castersStarts));
        // Two empty lists would also compare equal, so some point must have been found.
        EXPECT_FALSE(starts.HitCount() == 0 && hits.HitCount() == 0);
        EXPECT_EQ(memo.CastCount() - cast, step.cast);
        EXPECT_EQ(memo.KeptCount() - kept, step.kept);
    }
}

// A capsule beside one triangle, off its edge by less than its radius:
// the rounded end reaches over the edge, so however the capsule lies, the
// triangle is measured (a start point at 0.05, a hit when it moves in),
// and one out of reach is not met.
TEST_F(PkWorldCasterTest, ACapsuleBesideATrianglesEdgeStillMeetsIt) {
    // The tested edge lies along x at z = 0 and the triangle extends towards +z, so a probe at
    // negative z is beside it, not above it.
    const vec3 corners[] = {vec3(-2, 0, 0), vec3(2, 0, 0), vec3(0, 0, 2)};
    const uint32_t indices[] = {0, 1, 2};
    Ref<PkTriangleCollectionShape> plate(PkTriangleCollectionShape::Create(corners, 3, indices, 1));
    PkWorldObject* floor = PkWorldObject::Create(PkBroadPhaseType::Entity, plate.get(), {vec3(), quat()}, 0);
    world->AddObject(floor);
    objects.push_back(floor);
    constexpr float kRadius = 0.35f;
    Ref<PkCapsuleShape> capsule(PkCapsuleShape::Create(vec3(0, -0.5f, 0), vec3(0, 0.5f, 0), kRadius));
    // The segment's nearest point is 0.3 off the edge across and `up`
    // above the plane: sqrt(up^2 + 0.3^2) - radius = 0.05.
    const float up = std::sqrt(0.4f * 0.4f - 0.3f * 0.3f);
    // A quarter turn about z lays the capsule's axis along x, parallel to the edge.
    const quat lying = quat::FromAxisAngle(vec3(0, 0, 1), 1.5707964f);
    struct Case {
        const char* name;
        vec3 at;
        quat rotation;
        vec3 move;
        float start;  // the start point's distance, or -1 for none
        float hit;    // the hit's fraction, or -1 for none
    };
    // Upright, the segment's lower end is 0.5 below the centre, hence up + 0.5; lying, the whole
    // segment is at the centre's height. Moving in, contact comes at an offset of sqrt(0.1225 -
    // 0.07) = 0.229, so the fraction is (0.3 - 0.229) / 0.5, about 0.14. At 0.6 across, the
    // distance is sqrt(0.07 + 0.36) - 0.35, about 0.31, past the tolerance of 0.15.
    const Case cases[] = {
        {"upright, moving along the edge", vec3(0, up + 0.5f, -0.3f), quat(), vec3(0.1f, 0, 0), 0.05f, -1.0f},
        {"lying along the edge", vec3(0, up, -0.3f), lying, vec3(0.1f, 0, 0), 0.05f, -1.0f},
        // Meets the edge where the offset across is sqrt(0.35^2 - up^2).
        {"upright, moving in", vec3(0, up + 0.5f, -0.3f), quat(), vec3(0, 0, 0.5f),
         0.05f, (0.3f - std::sqrt(kRadius * kRadius - up * up)) / 0.5f},
        {"upright, out of reach", vec3(0, up + 0.5f, -0.6f), quat(), vec3(0.1f, 0, 0), -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PkWorldObject* probe = PkWorldObject::Create(PkBroadPhaseType::Entity, capsule.get(), {c.at, c.rotation}, 0);
        objects.push_back(probe);
        PkLinearCastInput input;
        input.to = c.at + c.move;
        input.startPointTolerance = 0.15f;
        PkAllCdPointCollector hits;
        PkAllCdPointCollector starts;
        PkWorldCaster().LinearCast(*world, probe->Collidable(), input, hits, &starts);
        ASSERT_EQ(starts.HitCount(), c.start >= 0.0f ? 1 : 0);
        if (c.start >= 0.0f) {
            EXPECT_NEAR(starts.Hit(0).Distance(), c.start, 2e-3f);
        }
        ASSERT_EQ(hits.HitCount(), c.hit >= 0.0f ? 1 : 0);
        if (c.hit >= 0.0f) {
            EXPECT_NEAR(hits.Hit(0).Distance(), c.hit, 5e-3f);
        }
    }
}

TEST_F(PkWorldCasterTest, APenetratedObjectIsHitOnlyBeyondTheExtraPenetration) {
    AddBox(vec3(0.9f, 0, 0), vec3(0.5f, 3, 3));  // 0.1 into the probe
    PkLinearCastInput input;
    input.to = vec3(0.05f, 0, 0);  // 0.05 deeper
    struct Case {
        float maxExtra;
        bool hit;
    };
    // The extra 0.05 is within an allowance of 0.1 and gives no hit, but exceeds 0.01 and gives
    // one.
    for (const Case c : {Case{0.1f, false}, Case{0.01f, true}}) {
        input.maxExtraPenetration = c.maxExtra;
        PkAllCdPointCollector hits;
        PkWorldCaster().LinearCast(*world, Probe(vec3())->Collidable(), input, hits);
        EXPECT_EQ(hits.HitCount(), c.hit ? 1 : 0) << c.maxExtra;
    }
}

TEST_F(PkWorldCasterTest, TiesSortByIdAndTheClosestCollectorAgrees) {
    // Added far one first, then two at the same distance: uids 1, 2, 3.
    const PkWorldObject* far = AddBox(vec3(8, 0, 0), vec3(0.5f, 0.5f, 0.5f));
    const PkWorldObject* b = AddBox(vec3(5, 0, 0.7f), vec3(0.5f, 0.5f, 0.5f));
    const PkWorldObject* a = AddBox(vec3(5, 0, -0.7f), vec3(0.5f, 0.5f, 0.5f));
    // At 4 wide in z this shape meets both boxes at z = 0.7 and -0.7. Its front at x = 0.5 reaches
    // their faces at 4.5 after 4 of 10 units, and that of far at 7.5 after 7.
    PkBoxShape* wide = PkBoxShape::Create(vec3(0.5f, 0.5f, 2.0f), 0.0f);
    PkWorldObject* probe = PkWorldObject::Create(PkBroadPhaseType::Entity, wide, Transform(), 0);
    objects.push_back(probe);
    PkRelease(wide);
    PkLinearCastInput input;
    input.to = vec3(10, 0, 0);
    PkAllCdPointCollector all;
    PkWorldCaster().LinearCast(*world, probe->Collidable(), input, all);
    ASSERT_EQ(all.HitCount(), 3);
    // Equal distances fall back on the id: b was added before a and so comes first.
    all.Sort();
    EXPECT_EQ(all.Hit(0).collidableB, &b->Collidable());
    EXPECT_EQ(all.Hit(1).collidableB, &a->Collidable());
    EXPECT_EQ(all.Hit(2).collidableB, &far->Collidable());
    // The comparison is exact, because a difference in the last bit would let distance decide the
    // order instead of the id.
    EXPECT_EQ(all.Hit(0).Distance(), all.Hit(1).Distance());
    PkClosestCdPointCollector closest;
    PkWorldCaster().LinearCast(*world, probe->Collidable(), input, closest);
    ASSERT_TRUE(closest.HasHit());
    EXPECT_EQ(closest.Hit().collidableB, &b->Collidable());
}

TEST_F(PkWorldCasterTest, PenetrationsAndClosestPoints) {
    // This face is at x = 0.45, 0.05 inside the probe. The next box is 0.05 clear of it, and the
    // third is 2 below, too far for either query.
    const PkWorldObject* touching = AddBox(vec3(0.95f, 0, 0), vec3(0.5f, 0.5f, 0.5f));
    const PkWorldObject* near = AddBox(vec3(0, 1.05f, 0), vec3(0.5f, 0.5f, 0.5f));
    AddBox(vec3(0, -3, 0), vec3(0.5f, 0.5f, 0.5f));
    const PkCollidable& probe = Probe(vec3())->Collidable();
    PkAllCdBodyPairCollector pairs;
    PkWorldCaster().GetPenetrations(*world, probe, pairs);
    ASSERT_EQ(pairs.HitCount(), 1);
    EXPECT_EQ(pairs.Hit(0).b, &touching->Collidable());
    PkFirstCdBodyPairCollector first;
    PkWorldCaster::PairPenetration(probe, near->Collidable(), first);
    EXPECT_FALSE(first.HasHit());

    PkAllCdPointCollector points;
    PkWorldCaster().GetClosestPoints(*world, probe, points);
    ASSERT_EQ(points.HitCount(), 2);
    // Depth counts as negative distance, so the overlapping box sorts before the one that is
    // clear.
    points.Sort();
    EXPECT_EQ(points.Hit(0).collidableB, &touching->Collidable());
    EXPECT_NEAR(points.Hit(0).Distance(), -0.05f, 2e-3f);
    EXPECT_NEAR(points.Hit(1).Distance(), 0.05f, 2e-3f);
}

TEST_F(PkWorldCasterTest, QueryShapesNeedNotBeConvex) {
    // A list of 20 spheres in a row along z, the last one lowest, and a
    // mesh plate in the y = 0 plane: each is cast, and queried, against a
    // box whose top is at y = -1, and the piece that meets it is named.
    std::vector<PkShape*> balls;
    // Ball 19 reaches 0.5 + 0.25 = 0.75 below the row's origin and the others 0.25, so it is the
    // first to meet the floor.
    for (int i = 0; i < 20; ++i) {
        PkSphereShape* ball = PkSphereShape::Create(0.25f);
        PkConvexTranslateShape* placed =
            PkConvexTranslateShape::Create(ball, vec3(0, i == 19 ? -0.5f : 0.0f, 0.6f * static_cast<float>(i)));
        // The placed shape holds the ball from here on, as the list later holds the placed shapes.
        PkRelease(ball);
        balls.push_back(placed);
    }
    Ref<PkListShape> row(PkListShape::Create(balls.data(), static_cast<int>(balls.size())));
    for (PkShape* b : balls)
        PkRelease(b);
    const vec3 corners[] = {vec3(-1, 0, -1), vec3(1, 0, -1), vec3(1, 0, 1), vec3(-1, 0, 1)};
    const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    Ref<PkTriangleCollectionShape> plate(PkTriangleCollectionShape::Create(corners, 4, indices, 2));
    const PkWorldObject* floor = AddBox(vec3(0, -2, 0), vec3(20, 1, 20));
    struct Case {
        const char* name;
        PkShape* shape;
        float lowest;  // below the shape's origin
        PkShapeKey key;
    };
    // For the mesh, kPkKeyEnd means that either triangle will do, since the flat plate lands with
    // both at once.
    const Case cases[] = {{"list", row.get(), 0.75f, 19}, {"mesh", plate.get(), 0.0f, kPkKeyEnd}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<PkWorldObject> query(PkWorldObject::Create(PkBroadPhaseType::Phantom, c.shape, {vec3(0, 1, 0), quat()}, 0));
        PkLinearCastInput input;
        input.to = vec3(0, -3, 0);
        PkAllCdPointCollector hits;
        PkWorldCaster().LinearCast(*world, query->Collidable(), input, hits);
        // There is one hit for the pair of objects, even though the other balls would also reach
        // the floor later in the motion. The list meets it at (2 - 0.75) / 4 = 0.3125 and the
        // plate at 0.5.
        ASSERT_EQ(hits.HitCount(), 1);
        // The origin travels 4; the lowest point meets y = -1 after 2 - lowest.
        EXPECT_NEAR(hits.Hit(0).Distance(), (2.0f - c.lowest) / 4.0f, 2e-3f);
        EXPECT_EQ(hits.Hit(0).collidableB, &floor->Collidable());
        if (c.key != kPkKeyEnd)
            EXPECT_EQ(hits.Hit(0).keysA[0], c.key);
        else
            EXPECT_NE(hits.Hit(0).keysA[0], kPkKeyEnd);  // one of the plate's triangles

        // Sunk 0.05 into the floor: a penetration and a closest point.
        query->SetTransform({vec3(0, -1.05f + c.lowest, 0), quat()});
        PkAllCdBodyPairCollector pairs;
        PkWorldCaster().GetPenetrations(*world, query->Collidable(), pairs);
        EXPECT_EQ(pairs.HitCount(), 1);
        PkAllCdPointCollector points;
        PkWorldCaster().GetClosestPoints(*world, query->Collidable(), points);
        ASSERT_EQ(points.HitCount(), 1);
        EXPECT_NEAR(points.Hit(0).Distance(), -0.05f, 2e-3f);
    }
    EXPECT_EQ(reports->Count(kPkReportInvalidCall), 0);
}

TEST_F(PkWorldCasterTest, PenetrationPairsComeInOneOrderAtAnyAddresses) {
    // Fills a world with a 4 by 3 grid of boxes and returns the ids of those the probe penetrates,
    // in the order found. The farthest box is 0.05 from the probe's centre, well within its
    // radius, so all 12 overlap.
    auto pairsOf = [&](PkWorld* w) {
        for (int i = 0; i < 12; ++i)
            AddBox(vec3(static_cast<float>(i % 4) * 0.3f, 0, static_cast<float>(i / 4) * 0.3f), vec3(0.4f, 0.4f, 0.4f),
                   w);
        PkAllCdBodyPairCollector pairs;
        PkWorldCaster().GetPenetrations(*w, Probe(vec3(0.45f, 0, 0.3f))->Collidable(), pairs);
        std::vector<uint32_t> ids;
        for (int i = 0; i < pairs.HitCount(); ++i)
            ids.push_back(pairs.Hit(i).b->HandleId());
        return ids;
    };
    const std::vector<uint32_t> first = pairsOf(world);
    std::vector<void*> blocks;
    // Blocks of 24 to 423 bytes, a third of them freed again, leave gaps in the heap, so the
    // second world's objects are likely to get addresses in another order.
    for (int i = 0; i < 500; ++i)
        blocks.push_back(std::malloc(static_cast<size_t>(24 + (i * 53) % 400)));
    // The freed slots become null, which free ignores, so the last loop can run over the whole
    // vector.
    for (size_t i = 0; i < blocks.size(); i += 3)
        std::free(std::exchange(blocks[i], nullptr));
    Ref<PkWorld> other(MakeTestWorld());
    // This relies on two fresh worlds giving the same ids for the same order of adding. The size
    // check below keeps two empty lists from passing.
    EXPECT_EQ(pairsOf(other.get()), first);
    EXPECT_EQ(first.size(), 12u);
    for (void* block : blocks)
        std::free(block);
}

TEST_F(PkWorldCasterTest, MoveAndCastSeesTheRowThroughThePhantomsList) {
    // The near faces are at x = 2.5, 4.5 and on to 10.5, so the sphere's centre has gone 2, 4 and
    // on to 10 of its 12 units at contact.
    for (int i = 0; i < 5; ++i)
        AddBox(vec3(3.0f + 2.0f * i, 0, 0), vec3(0.5f, 0.5f, 0.5f));
    AddBox(vec3(6, 5, 0), vec3(0.5f, 0.5f, 0.5f));  // off the path
    Ref<PkShapePhantom> phantom(PkShapePhantom::Create(PkPhantomType::SimpleShape, sphere, Transform(), 0));
    world->AddObject(phantom.get());
    PkLinearCastInput input;
    input.to = vec3(12, 0, 0);
    PkAllCdPointCollector hits;
    PkPhantomMoveAndCast(*phantom, {vec3(0, 0, 0), quat()}, input, hits);
    // The overlaps cover the path to the target but not the box at y = 5. Afterwards the phantom
    // stands at the start pose, not at the target.
    EXPECT_EQ(phantom->OverlapCount(), 5);
    EXPECT_EQ(phantom->Position().x, 0.0f);
    ASSERT_EQ(hits.HitCount(), 5);
    hits.Sort();
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(hits.Hit(i).Distance(), (2.0f + 2.0f * i) / 12.0f, 2e-3f);
}

// Casts, penetrations and closest points over a field of boxes, as one
// list of numbers.
std::vector<float> RunQueries(const PkWorld& world, const PkBoxPhantom& phantom, PkShape* shape, int seed) {
    // The numbers go in by a fixed order of queries. The cast hits are not sorted first, so a
    // change in their order shows up too, while the rays are sorted.
    std::vector<float> out;
    for (int i = 0; i < 40; ++i) {
        // The position follows from i and seed alone, with x from -6 to 6 and z from -5 to 5, so a
        // seed repeats the same queries on whichever thread runs it.
        const float x = static_cast<float>((i * 7 + seed) % 13) - 6.0f;
        const float z = static_cast<float>((i * 5 + seed) % 11) - 5.0f;
        // Each probe refers to the shared shape, so threads also take and drop references to it at
        // the same time.
        Ref<PkWorldObject> probe(PkWorldObject::Create(PkBroadPhaseType::Entity, shape, {vec3(x, 0, z), quat()}, 0));
        PkLinearCastInput input;
        input.to = vec3(-x, 0.3f, z + 2);
        input.startPointTolerance = 0.2f;
        PkAllCdPointCollector hits;
        PkAllCdPointCollector starts;
        PkWorldCaster caster;
        caster.LinearCast(world, probe->Collidable(), input, hits, &starts);
        for (int h = 0; h < hits.HitCount(); ++h)
            out.push_back(hits.Hit(h).Distance());
        out.push_back(static_cast<float>(starts.HitCount()));
        PkAllCdBodyPairCollector pairs;
        caster.GetPenetrations(world, probe->Collidable(), pairs);
        out.push_back(static_cast<float>(pairs.HitCount()));
        PkAllCdPointCollector points;
        caster.GetClosestPoints(world, probe->Collidable(), points);
        for (int p = 0; p < points.HitCount(); ++p)
            out.push_back(points.Hit(p).Distance());
        // The rover's rays through its box phantom.
        PkRayInput ray;
        ray.from = vec3(x, 2, z);
        ray.to = vec3(-x, -1, z);
        PkAllRayHitCollector rays;
        phantom.CastRay(ray, rays);
        rays.SortHits();
        for (int h = 0; h < rays.HitCount(); ++h)
            out.push_back(rays.Hit(h).fraction);
    }
    return out;
}

TEST_F(PkWorldCasterTest, FourThreadsQueryingAtOnceMatchOneThreadConcurrency) {
    for (int i = 0; i < 60; ++i)
        AddBox(vec3(static_cast<float>(i % 12) - 6.0f, static_cast<float>(i % 3) * 0.2f,
                    static_cast<float>(i / 12) * 2.0f - 5.0f),
               vec3(0.3f, 0.3f, 0.3f));
    Ref<PkBoxPhantom> phantom(PkBoxPhantom::Create(Box3(vec3(-4, -1, -6), vec3(4, 2, 6)), 0));
    world->AddObject(phantom.get());
    ASSERT_GT(phantom->OverlapCount(), 10);
    std::vector<std::vector<float>> expected;
    for (int t = 0; t < 4; ++t)
        expected.push_back(RunQueries(*world, *phantom, sphere, t));
    // Sized before the threads start, so each one writes its own element and the vector does not
    // reallocate under them.
    std::vector<std::vector<float>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it; the rest can be references since the
        // threads are joined before these locals go. An ASSERT that returned before the join would
        // destroy running threads and end the program.
        threads.emplace_back([&, t] { got[t] = RunQueries(*world, *phantom, sphere, t); });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_FALSE(expected[t].empty());
        // The floats are compared exactly, so running in parallel may not change even a last bit.
        EXPECT_EQ(got[t], expected[t]) << "thread " << t;
    }
}

// Callers filter a collector in place: the last hit moves into the gap,
// also once the hits live outside the inline room.
TEST_F(PkWorldCasterTest, CollectorRemovesHitsByMovingTheLastIntoTheirPlace) {
    for (int count : {5, PkAllCdPointCollector::kInline + 5}) {
        PkAllCdPointCollector hits;
        for (int i = 0; i < count; ++i) {
            PkRootContactPoint p;
            p.normal.w = float(i);
            hits.AddCdPoint(p);
        }
        // The last hit, at distance count - 1, takes slot 1: distances 0 1 2 3 4 become 0 4 2 3.
        hits.RemoveHitSwap(1);
        ASSERT_EQ(hits.HitCount(), count - 1);
        EXPECT_EQ(hits.Hit(1).Distance(), float(count - 1));
        // Hits gives the stored hits for writing, and Hit must read the same storage.
        hits.Hits()[0].normal.w = 42.0f;
        EXPECT_EQ(hits.Hit(0).Distance(), 42.0f);
        // Here the gap is the last slot itself, so there is nothing to move. Once emptied, the
        // collector must still accept a hit.
        while (hits.HitCount() > 0)
            hits.RemoveHitSwap(hits.HitCount() - 1);
        EXPECT_FALSE(hits.HasHit());
        hits.AddCdPoint(PkRootContactPoint());
        EXPECT_EQ(hits.HitCount(), 1);
    }
}

}  // namespace
}  // namespace Yx::test

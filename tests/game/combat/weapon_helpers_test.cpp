// The weapon code's shared helpers.
#include "game/combat/weapon_helpers.h"

#include <gtest/gtest.h>

#include "core/euler.h"
#include "game/combat/test_damageable_fixture.h"
#include "object/entity/entity_handle.h"

namespace Yx {
namespace {

// Calls the helpers directly and checks what they return or leave behind. The first two tests let
// pending shots, entity references and ray hits refer to real entities, then cut the arrays down.
// Both finish by destroying the entities and processing the destroy list, so a reference that was
// not released shows as a handle count above zero. The last test needs no world.
class WeaponHelpers : public test::DamageableFixture {};

TEST_F(WeaponHelpers, RemovingAPendingShotReleasesItsTwoHandles) {
    Entity* first = Make("First", nullptr);
    Entity* last = Make("Last", nullptr);
    const uint32_t used = EntityHandleTable::UsedCount(WORLD_Game);
    Array<PendingShot> shots;
    for (int i = 0; i < 3; ++i) {
        PendingShot shot;
        shot.delay = float(i);
        shot.firstHit.entity.Set(first);
        shot.lastHit.entity.Set(last);
        EXPECT_EQ(PendingShotList::Add(shots, shot), i);
    }
    PendingShotList::RemoveAt(shots, 1);
    ASSERT_EQ(shots.Count(), 2u);
    EXPECT_EQ(shots[1].delay, 2.0f);  // later records move down
    PendingShotList::RemoveAt(shots, 0);
    // The second shot has moved down to index 0, so the same index is removed twice.
    PendingShotList::RemoveAt(shots, 0);
    EXPECT_TRUE(shots.IsEmpty());
    world.DestroyAllEntities();
    world.ProcessDestroyList();
    EXPECT_LE(EntityHandleTable::UsedCount(WORLD_Game), used);
    // shots is still in scope here, so its destructor cannot have helped: the removals alone must
    // have released the handles.
    EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Game), 0u);
}

TEST_F(WeaponHelpers, ResizingHandleArraysReleasesWhatIsCut) {
    Entity* target = Make("Target", nullptr);
    Array<EntityRef> refs;
    ResizeEntityRefs(refs, 3, false);
    EXPECT_TRUE(refs[2].IsEmpty());
    refs[2].Set(target);
    Array<RayHit> hits;
    RayHit hit;
    hit.entity.Set(target);
    EXPECT_EQ(PushBackRayHit(hits, hit), 0);
    ResizeRayHits(hits, 4);
    EXPECT_TRUE(hits[3].entity.IsEmpty());
    // This local outlives the count at the end, so its own reference has to be dropped by hand.
    hit.entity.Reset();
    ResizeRayHits(hits, 0);
    ResizeEntityRefs(refs, 0, true);
    EXPECT_EQ(refs.Capacity(), 0u);
    world.DestroyAllEntities();
    world.ProcessDestroyList();
    EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Game), 0u);
}

TEST(WeaponMath, ForwardAxisBasisSphereAndBox) {
    for (const Euler& angles : {Euler(0, 0, 0), Euler(30, 45, 10), Euler(-80, 170, -45), Euler(90, -90, 0)}) {
        const quat q = quat::FromEuler(angles);
        // Turning the Z axis by the quaternion is the long way to the same vector.
        const vec3 expected = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), q);
        const vec3 forward = QuatForwardAxis(q);
        EXPECT_NEAR(forward.x, expected.x, 1e-5f);
        EXPECT_NEAR(forward.y, expected.y, 1e-5f);
        EXPECT_NEAR(forward.z, expected.z, 1e-5f);
    }
    const Matrix44 m = BasisToMatrix(vec3(1, 2, 3), vec3(4, 5, 6), vec3(7, 8, 9));
    const float rows[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], rows[r][c]) << r << "," << c;
    Transform t;
    t.position = vec3(1.0f, 2.0f, 3.0f);
    // The offset goes onto y alone: 2 + 1.5 = 3.5. The radius comes back in w.
    const vec4 sphere = TransformBoundingSphere(t, 1.5f, 4.0f);
    EXPECT_EQ(sphere.y, 3.5f);
    EXPECT_EQ(sphere.x, 1.0f);
    EXPECT_EQ(sphere.w, 4.0f);
    const Aabb box = AabbFromSphere(vec3(1.0f, -2.0f, 0.5f), 2.0f);
    EXPECT_EQ(box.min, vec3(-1.0f, -4.0f, -1.5f));
    EXPECT_EQ(box.max, vec3(3.0f, 0.0f, 2.5f));
    Array<uint32_t> values{4, 7, 7};
    // Of the two sevens the first is reported.
    EXPECT_EQ(FindIndex(values, 7), 1);
    EXPECT_EQ(FindIndex(values, 5), -1);
    PhysicsRayQuery query;
    // Set beforehand, so that the false below proves Init clears it.
    query.hit = true;
    Array<RayHit> out;
    query.Init(nullptr, 29, &out, true);
    EXPECT_FALSE(query.hit);
    EXPECT_EQ(query.output, &out);
    EXPECT_EQ(query.filter, 29u);
    EXPECT_TRUE(query.flag);
}

}  // namespace
}  // namespace Yx

#include <gtest/gtest.h>

#include <cmath>

#include "platform/physkit/pk_collision_events.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"

namespace Yx::test {
namespace {

// Two unit cubes without gravity, one fixed: the distance of the pair's new
// contact after one step (the contact distance is 0.1), or none.
class PkBoxBoxTest : public PkKitTest {
protected:
    bool ContactDistance(const quat& lower, const quat& upper, float upperHeight, float* distance) {
        Ref<PkWorld> world(MakeTestWorld());
        world->SetGravity(vec3());
        Ref<PkRigidBody> a(PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(), lower}, 0));
        a->SetMotionType(PkMotionType::Fixed);
        Ref<PkRigidBody> b(PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(0, upperHeight, 0), upper}, 0));
        world->AddObject(a.get());
        world->AddObject(b.get());
        world->Step(1.0f / 30.0f);
        if (world->CollisionEvents().LiveCount() == 0)
            return false;
        EXPECT_EQ(world->CollisionEvents().LiveCount(), 1);
        *distance = world->CollisionEvents().Slot(0).distance;
        return true;
    }
};

// Each case puts the nearest features the given distance apart; the test
// grows the boxes to find them and must give the real boxes' distance back,
// also where a turned box's features move further than the growth.
TEST_F(PkBoxBoxTest, ContactsWithinTheContactDistanceKeepTheRealDistance) {
    constexpr float kPi = 3.14159265f;
    constexpr float kHalfDiagonal = 0.70710678f;  // a unit cube's centre to an edge, turned 45 degrees
    const quat none;
    const quat yaw = quat::FromAxisAngle(vec3(0, 1, 0), kPi / 6);
    const quat edgeAlongZ = quat::FromAxisAngle(vec3(0, 0, 1), kPi / 4);
    const quat edgeAlongX = quat::FromAxisAngle(vec3(1, 0, 0), kPi / 4);
    struct Case {
        const char* name;
        quat lower;
        quat upper;
        float upperHeight;
        bool touches;
        float distance;
    };
    const Case cases[] = {
        {"faces 0.05 apart", none, none, 1.05f, true, 0.05f},
        {"turned faces 0.08 apart", none, yaw, 1.08f, true, 0.08f},
        {"faces overlapping by 0.02", none, none, 0.98f, true, -0.02f},
        {"edge 0.03 above a face", none, edgeAlongZ, 0.5f + kHalfDiagonal + 0.03f, true, 0.03f},
        {"crossed edges 0.04 apart", edgeAlongX, edgeAlongZ, 2 * kHalfDiagonal + 0.04f, true, 0.04f},
        {"faces 0.15 apart", none, none, 1.15f, false, 0.0f},
        {"edge 0.12 above a face", none, edgeAlongZ, 0.5f + kHalfDiagonal + 0.12f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float distance = 0.0f;
        ASSERT_EQ(ContactDistance(c.lower, c.upper, c.upperHeight, &distance), c.touches);
        if (c.touches) {
            EXPECT_NEAR(distance, c.distance, 1e-4f);
        }
    }
}

}  // namespace
}  // namespace Yx::test

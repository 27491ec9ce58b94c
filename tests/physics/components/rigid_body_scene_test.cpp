// A small scene of rigid bodies: crates and smaller crates fall onto a fixed
// floor and against a fixed wall, playing their impact effects. Two fresh
// runs of the Game world, one after the other, give the same state bit for
// bit and the same trace, whether sounds come back live or not.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "object/entity/entity_handle.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/components/impact_effects_test_services.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/components/rigid_body_fixture.h"

namespace Yx {
namespace {

struct SceneResult {
    uint64_t hash = 0;
    std::string trace;
    int effects = 0;
    int sounds = 0;
    float lowest = 0.0f;
};

class RigidBodyScene : public test::RigidBodyTest {
protected:
    struct TimeAccess : SimWorld {
        static void Advance(SimWorld& w, float s) { (w.*(&TimeAccess::AdvanceTime))(s); }
    };

    static void Mix(uint64_t& hash, float value) {
        hash ^= std::bit_cast<uint32_t>(value);
        hash *= 1099511628211ull;
    }

    SceneResult Run(bool liveSounds) {
        test::ImpactServicesScope services(liveSounds);
        const PhysicsHooks hooks = InstallPhysicsComponentHooks();
        test::TraceText trace;
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        // Each run hands out the handles of a fresh process, as a new game does.
        EXPECT_TRUE(EntityHandleTable::ResetTable(world->Index()));
        world->Init();
        TimeAccess::Advance(*world, 1.0f);

        Add("Floor", vec3(0, -8, 0), [](test::CrateBody& b) {
            b.SetFixed(true);
            b.SetUniformScale(16.0f);
        });
        Add("Wall", vec3(7, 2, 0), [](test::CrateBody& b) {
            b.SetFixed(true);
            b.SetUniformScale(4.0f);
        });
        std::vector<test::CrateBody*> bodies;
        char name[32];
        for (int i = 0; i < 12; ++i) {
            const bool small = i % 3 == 2;
            std::snprintf(name, sizeof name, small ? "Barrel%02d" : "Crate%02d", i);
            const vec3 at(float(i % 4) * 1.5f - 3.0f, 1.0f + float(i / 4) * 1.6f, float(i % 2) * 0.3f);
            test::CrateBody* body = Add(name, at, [&](test::CrateBody& b) {
                b.GetImpactEffects() = test::MakeImpactEffects(1.0f, 0.5f);
                if (small)
                    b.SetUniformScale(0.7f);
            });
            body->PushVelocity(vec3(i % 2 == 0 ? 4.0f : 0.0f, 0, 0));  // some go for the wall
            bodies.push_back(body);
        }
        for (int tick = 0; tick < 90; ++tick) {
            TimeAccess::Advance(*world, SimWorld::kBaseStep);
            world->StepUpdate(SimWorld::kBaseStep);
        }

        SceneResult result;
        result.hash = 14695981039346656037ull;
        result.lowest = 100.0f;
        for (test::CrateBody* body : bodies) {
            const vec3 p = body->GetAbsPosition();
            const quat q = body->GetAbsOrientation();
            const vec3 v = body->GetVelocity();
            for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z})
                Mix(result.hash, f);
            result.lowest = std::min(result.lowest, p.y);
        }
        result.effects = test::Impacts().effects;
        result.sounds = test::Impacts().sounds;
        domain.DestroyEntities();
        world->ProcessDestroyList();
        SetSyncTraceSink(previous);
        result.trace = trace.lines;
        SetPhysicsHooks(hooks);
        return result;
    }
};

TEST_F(RigidBodyScene, TwoFreshRunsAgreeBitForBit) {
    const SceneResult first = Run(true);
    // A fresh Game world and kit world for the second run.
    TearDown();
    SetUp();
    const SceneResult second = Run(false);

    EXPECT_EQ(first.hash, second.hash);
    EXPECT_TRUE(first.trace == second.trace);
    EXPECT_EQ(first.effects, second.effects);
    EXPECT_EQ(first.sounds, second.sounds);
    // The bodies came to rest on the floor, and each played at least once
    // but no more often than its interval allows over three seconds.
    EXPECT_GT(first.lowest, -0.1f);
    EXPECT_GE(first.effects, 12);
    EXPECT_LE(first.effects, 12 * 6);
    EXPECT_NE(first.trace.find("Entity::Create "), std::string::npos);
    EXPECT_NE(first.trace.find("Creating RigidBodyListener in CoPhysicsRigidBody::OnAdded Crate00 \n"),
              std::string::npos);
}

}  // namespace
}  // namespace Yx

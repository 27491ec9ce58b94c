#include "physics/character/co_physics_rover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/math_util.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "physics/character/phantom_delete_listener.h"
#include "physics/character/physics_character_hooks.h"
#include "physics/character/rover_scene.h"
#include "platform/physkit/pk_phantom.h"
#include "support/trace_text.h"

namespace Yx {
namespace {

constexpr float kTick = 1.0f / 30.0f;

class CoPhysicsRoverTest : public test::RoverScene {};

// Added on the floor it settles on the surface and rests there; driven at
// (5, 0, 0) it moves 5 x tick along x each tick and stays on ground.
TEST_F(CoPhysicsRoverTest, RollsOverLevelGroundAtVelocityTimesTick) {
    AddFloor();
    CoPhysicsRover* rover = AddRover("Rover", vec3(0, 0, 0));
    EXPECT_FALSE(rover->IsOnGround());
    Ticks(2);
    EXPECT_EQ(rover->GetAbsPosition(), vec3(0, 0, 0));
    EXPECT_TRUE(rover->IsStationary());
    EXPECT_EQ(*rover->GetAuxVector(), vec3(0, 1, 0));

    rover->SetVelocity(vec3(5, 0, 0));
    for (int i = 1; i <= 10; ++i) {
        Ticks(1);
        EXPECT_NEAR(rover->GetAbsPosition().x, 5.0f * kTick * float(i), 1e-4f) << i;
        EXPECT_EQ(rover->GetAbsPosition().y, 0.0f);
        EXPECT_TRUE(rover->IsOnGround());
    }
}

// A walkable slope (up to 50 degrees, whose cosine is a literal that the
// core's cosine agrees with) is climbed along its surface; a steeper one
// stops the rover at its foot.
TEST_F(CoPhysicsRoverTest, ClimbsWalkableSlopesAndStopsAtSteepOnes) {
    EXPECT_EQ(CoPhysicsRover::kWalkableCosine, Cos(0.78539816f + 0.0872665f));
    struct Case {
        float degrees;
        bool climbs;
    };
    for (const Case c : {Case{40.0f, true}, Case{55.0f, false}}) {
        SCOPED_TRACE(c.degrees);
        TearDown();
        rovers.clear();
        SetUp();
        AddFloor();
        AddRamp(1.0f, c.degrees);
        CoPhysicsRover* rover = AddRover("Rover", vec3(0, 0, 0), vec3(5, 0, 0));
        float highest = 0.0f, farthest = 0.0f;
        for (int i = 0; i < 45; ++i) {
            Ticks(1);
            highest = std::max(highest, rover->GetAbsPosition().y);
            farthest = std::max(farthest, rover->GetAbsPosition().x);
        }
        if (c.climbs) {
            const vec3 at = rover->GetAbsPosition();
            // On the ramp's surface: height over the foot follows the slope.
            EXPECT_GT(at.y, 2.0f);
            EXPECT_NEAR(at.y, (at.x - 1.0f) * std::tan(c.degrees * 3.14159265f / 180.0f), 0.05f);
            EXPECT_TRUE(rover->IsOnGround());
        } else {
            EXPECT_LT(highest, 0.5f);
            EXPECT_LT(farthest, 1.5f);
        }
    }
}

// Off a ledge too high for the probe box: one tick at the edge, then down
// by fall speed x tick (and along by its velocity) each tick until the
// ground probe finds the floor, where it lands.
TEST_F(CoPhysicsRoverTest, FallsOffALedgeAtFallSpeedUntilItLands) {
    AddFloor(1.0f);
    AddBox(vec3(5, 2, 5), vec3(-4, 2, 0));  // top at 4, edge at x = 1
    CoPhysicsRover* rover = AddRover("Rover", vec3(0.5f, 4, 0));
    Ticks(2);
    ASSERT_TRUE(rover->IsOnGround());
    rover->SetVelocity(vec3(5, 0, 0));
    std::vector<vec3> path;
    for (int i = 0; i < 20; ++i) {
        Ticks(1);
        path.push_back(rover->GetAbsPosition());
    }
    size_t first = 0;
    while (first + 1 < path.size() && path[first + 1].y == 4.0f)
        ++first;
    size_t falls = 0;
    for (size_t i = first + 1; i < path.size() && path[i].y > 1.0f; ++i, ++falls) {
        EXPECT_NEAR(path[i].y - path[i - 1].y, -16.0f * kTick, 1e-4f) << i;
        EXPECT_NEAR(path[i].x - path[i - 1].x, 5.0f * kTick, 1e-4f) << i;
    }
    EXPECT_GE(falls, 3u);
    EXPECT_EQ(path.back().y, 1.0f);
    EXPECT_TRUE(rover->IsOnGround());
}

// A wall nearer than a quarter of the step does not stop the move probe:
// the ground probe decides where the ray met the wall. A wall farther off
// stops the rover where it is, still on the floor it stands on.
TEST_F(CoPhysicsRoverTest, WallsWithinAQuarterStepAreLeftToTheGroundProbe) {
    struct Case {
        float gap;
        float moved;
    };
    for (const Case c : {Case{0.01f, 0.01f}, Case{0.1f, 0.0f}, Case{1.0f, 5.0f * kTick}}) {
        SCOPED_TRACE(c.gap);
        TearDown();
        rovers.clear();
        SetUp();
        AddFloor();
        AddBox(vec3(0.5f, 2, 2), vec3(c.gap + 0.5f, 2, 0));
        CoPhysicsRover* rover = AddRover("Rover", vec3(0, 0, 0));
        Ticks(2);
        rover->SetVelocity(vec3(5, 0, 0));
        for (int i = 0; i < 3; ++i) {
            Ticks(1);
            EXPECT_NEAR(rover->GetAbsPosition().x, c.gap < 0.5f ? c.moved : c.moved * float(i + 1), 1e-4f) << i;
            EXPECT_EQ(rover->GetAbsPosition().y, 0.0f);
            EXPECT_TRUE(rover->IsOnGround());
            EXPECT_EQ(*rover->GetAuxVector(), vec3(0, 1, 0));
        }
    }
}

// Nothing under it, not even terrain: it stays, and claims no ground.
TEST_F(CoPhysicsRoverTest, WithoutAnyGroundItStaysAndIsNotOnGround) {
    CoPhysicsRover* rover = AddRover("Rover", vec3(0, 5, 0), vec3(5, 0, 0));
    Ticks(3);
    EXPECT_EQ(rover->GetAbsPosition(), vec3(0, 5, 0));
    EXPECT_FALSE(rover->IsStationary());
    const vec3 normal = *rover->GetAuxVector();
    EXPECT_EQ(normal, CoPhysicsRover::kNoGround);
    EXPECT_TRUE(std::signbit(normal.x) && std::signbit(normal.z));
}

// Velocity and move lines for the Game world only; the move line after the
// completion, with the position and rotation.
TEST_F(CoPhysicsRoverTest, TracesVelocityAndMovesForTheGameWorldOnly) {
    AddFloor();
    test::TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    CoPhysicsRover* rover = AddRover("Rover", vec3(0, 0, 0));
    trace.lines.clear();
    rover->SetVelocity(vec3(1, 0, 0));
    EXPECT_EQ(trace.lines, "Rover  rover velocity  < 0x3F800000 0x00000000 0x00000000 > \n");
    trace.lines.clear();
    Ticks(1);
    EXPECT_EQ(trace.lines.rfind("Rover  rover  < ", 0), 0u) << trace.lines;
    EXPECT_NE(trace.lines.find("[ 0x00000000 0x00000000 0x00000000 0x3F800000 ]"), std::string::npos);

    SimWorld local(WORLD_LocalGame);
    Entity* entity = Entity::Create(Name::Intern("LocalRover"), &local, &domain);
    auto* localRover = new CoPhysicsRover;
    ASSERT_TRUE(entity->AddComponent(localRover));
    trace.lines.clear();
    localRover->SetVelocity(vec3(1, 0, 0));
    EXPECT_EQ(localRover->GetVelocity(), vec3(1, 0, 0));
    EXPECT_EQ(trace.lines, "");
    entity->Destroy();
    local.ProcessDestroyList();
    SetSyncTraceSink(previous);
}

// The phantoms: the sphere is the body and others' queries see the
// entity; a batch removal lists the sphere only; the filter keeps the
// sphere on the AI layer.
TEST_F(CoPhysicsRoverTest, PhantomsJoinAndLeaveTheWorldTogether) {
    CoPhysicsRover* rover = AddRover("Rover", vec3(1, 2, 3));
    PkShapePhantom* sphere = rover->GetSpherePhantom();
    PkBoxPhantom* probe = rover->GetProbePhantom();
    ASSERT_NE(sphere, nullptr);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(rover->GetBody(), sphere);
    EXPECT_EQ(sphere->World(), &Kit());
    EXPECT_EQ(probe->World(), &Kit());
    EXPECT_EQ(GetEntityOfObject(*sphere), rover->GetEntity());
    EXPECT_EQ(GetEntityOfObject(*probe), rover->GetEntity());
    EXPECT_EQ(sphere->Collidable().GetTransform().position, vec3(1, 2.45f, 3));
    const Box3& box = probe->GetBox();
    EXPECT_NEAR(box.max.x - box.min.x, 2.0f * (5.0f * kTick * 1.05f + 1.0f), 1e-5f);
    EXPECT_NEAR(box.max.y, 2.35f + 16.0f * kTick * 1.05f + 5.0f * kTick * 1.05f + 1.0f, 1e-5f);

    rover->SetCollisionFilter(0xABCD0018u | 3u);
    rover->PushCollisionFilter();
    EXPECT_EQ(sphere->Collidable().FilterInfo(), 0xABCD0007u);
    EXPECT_EQ(probe->Collidable().FilterInfo(), 0xABCD001Bu);

    const uint64_t removed = PhantomDeleteListener::Instance().RemovedCount();
    Array<PkWorldObject*> batch;
    rover->RemoveFromWorld(&batch);
    ASSERT_EQ(batch.Count(), 1u);
    EXPECT_EQ(batch[0], sphere);
    EXPECT_EQ(sphere->World(), nullptr);
    EXPECT_EQ(probe->World(), nullptr);
    EXPECT_EQ(rover->GetKitWorld(), nullptr);
    EXPECT_EQ(PhantomDeleteListener::Instance().RemovedCount(), removed + 2);

    batch.Clear();
    EXPECT_TRUE(rover->AddToWorld(physics, &batch, 0));
    EXPECT_EQ(batch.Count(), 2u);
    EXPECT_FALSE(rover->IsOnGround());
    Kit().AddObjects(batch.Data(), int(batch.Count()));
}

// Registered by name under CoPhysics, its two attributes after the base's;
// a new pathing radius lifts the sphere at the next flush.
TEST_F(CoPhysicsRoverTest, AttributesFollowTheBasesAndResizeThePhantoms) {
    const RTTIType* type = TypeRegistry::FindByName("CoPhysicsRover");
    ASSERT_EQ(type, &CoPhysicsRover::StaticType());
    EXPECT_EQ(type->Parent(), &CoPhysics::StaticType());
    const AttributeList& list = type->GetAttributeList();
    const uint32_t base = CoPhysics::StaticType().GetAttributeList().Count();
    ASSERT_EQ(list.Count(), base + 2);
    EXPECT_STREQ(list[base]->GetName().CStr(), "MaxSpeed");
    EXPECT_STREQ(list[base + 1]->GetName().CStr(), "PathingRadius");

    CoPhysicsRover* rover = AddRover("Rover", vec3(0, 0, 0));
    EXPECT_TRUE(list[base]->IsDefault(rover));
    ASSERT_NE(list[base + 1]->GetAny(rover).Get<float>(), nullptr);
    EXPECT_EQ(*list[base + 1]->GetAny(rover).Get<float>(), 0.35f);
    EXPECT_TRUE(list[base + 1]->SetAny(rover, Any::MakeFloat(1.0f)));
    rover->ApplyPendingChanges();
    EXPECT_EQ(rover->GetSpherePhantom()->Collidable().GetTransform().position, vec3(0, 1.1f, 0));
    Box3 aabb;
    rover->GetLocalAabb(aabb);
    EXPECT_EQ(aabb.max, vec3(1, 1, 1));
    EXPECT_EQ(rover->GetMass(), 1.0f);
    EXPECT_EQ(rover->GetSpeedLimit(), 1e9f);
    // It brakes at 40 a second squared, scaled (the locomotion's braking).
    EXPECT_EQ(rover->GetMaxDeceleration(1.0f), -40.0f);
    EXPECT_EQ(rover->GetMaxDeceleration(0.5f), -20.0f);
}

// Resting rovers cost no task; any velocity, or being off ground, does.
// The hook schedules rovers only.
TEST_F(CoPhysicsRoverTest, OnlyMovingOrAirborneRoversAreDispatched) {
    AddFloor();
    CoPhysicsRover* resting = AddRover("Resting", vec3(0, 0, 0));
    CoPhysicsRover* moving = AddRover("Moving", vec3(3, 0, 0));
    Ticks(2);
    moving->SetVelocity(vec3(0, 0, 0.1f));
    const PhysicsHooks previous = InstallPhysicsCharacterHooks();
    ThreadPool pool("Rovers", 0);
    TaskDispatcher dispatcher(0, 0, &pool, 8);
    physics->LockCriticalOperations();
    CoTransform notARover;
    GetPhysicsHooks().queueRoverUpdate(notARover, dispatcher);
    for (CoPhysicsRover* rover : rovers)
        GetPhysicsHooks().queueRoverUpdate(*rover, dispatcher);
    ASSERT_EQ(dispatcher.Tasks().Count(), 1u);
    EXPECT_EQ(dispatcher.Tasks()[0], &moving->GetTask());
    dispatcher.Wait(true);
    physics->UnlockCriticalOperations();
    EXPECT_GT(moving->GetAbsPosition().z, 0.0f);
    EXPECT_EQ(resting->GetAbsPosition(), vec3(0, 0, 0));
    SetPhysicsHooks(previous);
}

}  // namespace
}  // namespace Yx

// The character controller's tick: staggered full updates, impulses, the
// root motion and its read-back, the queued orientation, pushes onto other
// characters, the ragdoll branch and the broad-phase guard.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/co_ragdoll.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/character_scene.h"
#include "physics/character/physics_character_hooks.h"
#include "physics/world/physics_component_hooks.h"
#include "platform/physkit/pk_phantom.h"

namespace Yx {

// A ragdoll character whose tracked root the test places.
class SceneRagdollCharacter : public CoRagdollCharacter {
    YX_RTTI_DECLARE(SceneRagdollCharacter)
public:
    void SetImpactEffects(const ImpactEffectsData&) override {}
    vec3 GetTrackedRootPosition() const override { return root; }
    vec3 root;
};
YX_RTTI_DEFINE(SceneRagdollCharacter, CoRagdollCharacter)

namespace test {
namespace {

using C = CoPhysicsCharacter;

class CoPhysicsCharacterUpdateTest : public CharacterScene {
protected:
    CoPhysicsCharacter* Stander(const char* name, const vec3& at, uint32_t tickStep = 1, bool teammates = false) {
        return AddCharacter(name, at, [&](CoPhysicsCharacter& r) {
            r.initialState = Name::Intern("CoPhysicsCharacter::PhysOnGround");
            r.tickStep = tickStep;
            r.SetTeammateCollisionDisabled(teammates);
        });
    }
    void Reset() {
        characters.clear();
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }
};

// A character standing still casts only on its full updates: every tick
// with TickStep 1, every third with teammate collision off, every fifth
// with TickStep 3 and teammate collision off. A TickStep of 0 counts as 1.
TEST_F(CoPhysicsCharacterUpdateTest, FullUpdatesFollowTheTickStep) {
    AddHeightfield();
    struct Case {
        uint32_t tickStep;
        bool teammates;
        int casting;  // ticks with casts out of 15
    };
    for (const Case& k : {Case{1, false, 15}, Case{1, true, 5}, Case{3, true, 3}, Case{3, false, 5}, Case{0, false, 15}}) {
        SCOPED_TRACE(testing::Message() << k.tickStep << (k.teammates ? " teammates off" : ""));
        CoPhysicsCharacter* c = Stander("Still", vec3(0, 0, 0), k.tickStep, k.teammates);
        Ticks(3);
        ThreadPool pool("Steps", 0);
        TaskDispatcher dispatcher(0, 0, &pool, 8);
        int casting = 0;
        for (int tick = 0; tick < 15; ++tick) {
            const uint32_t before = c->GetProxy()->LinearCastCount();
            Tick(dispatcher);
            casting += c->GetProxy()->LinearCastCount() != before ? 1 : 0;
        }
        EXPECT_EQ(casting, k.casting);
        EXPECT_TRUE(c->IsOnGround());
        Reset();
    }
}

// A raised static friction decays by 6 a second, down to the character's
// floor of 0.1.
TEST_F(CoPhysicsCharacterUpdateTest, RaisedStaticFrictionDecaysBySixASecond) {
    CoPhysicsCharacter* c = Stander("Still", vec3(0, 20, 0));
    ASSERT_NE(c->GetProxy(), nullptr);
    c->GetProxy()->SetStaticFriction(3.0f);
    c->ScheduleUpdate(kDt, nullptr);  // without a dispatcher only the decay runs
    EXPECT_NEAR(c->GetProxy()->StaticFriction(), 2.8f, 1e-5f);
    for (int tick = 0; tick < 15; ++tick)
        c->ScheduleUpdate(kDt, nullptr);
    EXPECT_NEAR(c->GetProxy()->StaticFriction(), 0.1f, 1e-5f);
}

// An impulse reaches the next state velocity once, as impulse / max(mass, 1).
TEST_F(CoPhysicsCharacterUpdateTest, ImpulsesAddOnce) {
    struct Case {
        float mass;
        float added;
    };
    for (const Case& k : {Case{50.0f, 2.0f}, Case{0.5f, 100.0f}}) {
        SCOPED_TRACE(k.mass);
        CoPhysicsCharacter* pushed = AddCharacter("Pushed", vec3(0, 20, 0), [&](C& r) { r.SetMass(k.mass); });
        CoPhysicsCharacter* still = AddCharacter("Still", vec3(10, 20, 0), [&](C& r) { r.SetMass(k.mass); });
        Ticks(1);
        pushed->AddLinearImpulse(vec3(0, 0, 100));
        Ticks(1);
        EXPECT_NEAR(pushed->GetStateVelocity().z - still->GetStateVelocity().z, k.added, 1e-4f);
        EXPECT_EQ(pushed->GetImpulseVelocity(), vec3());
        const float carried = pushed->GetPhysicsVelocity().z;
        Ticks(1);
        // The next state velocity starts from what was integrated, nothing more.
        EXPECT_LE(pushed->GetStateVelocity().z, carried + 1e-4f);
        Reset();
    }
}

// Root motion moves the character and is removed from the velocity read
// back, so the next state does not integrate it again; its rotation turns
// the transform. A queued orientation is applied by the completion.
TEST_F(CoPhysicsCharacterUpdateTest, RootMotionAndQueuedOrientation) {
    AddHeightfield();
    CoPhysicsCharacter* c = Stander("Dancer", vec3(0, 0, 0));
    Ticks(2);
    ThreadPool pool("Root", 0);
    TaskDispatcher dispatcher(0, 0, &pool, 8);
    for (int tick = 0; tick < 30; ++tick) {
        c->ApplyRootMotion(vec3(0, 0, 0.1f), quat(), CoTransform::kRootMotion_Position);
        Tick(dispatcher);
    }
    EXPECT_NEAR(c->GetAbsPosition().z, 3.0f, 0.15f);
    EXPECT_LT(std::fabs(c->GetPhysicsVelocity().z), 0.05f);
    EXPECT_TRUE(c->IsOnGround());

    const quat quarter = quat::FromAxisAngle(vec3(0, 1, 0), 0.5f);
    c->ApplyRootMotion(vec3(), quarter, CoTransform::kRootMotion_Rotation);
    Tick(dispatcher);
    EXPECT_NEAR(c->GetAbsOrientation().y, quarter.y, 1e-5f);
    c->OnNoRootMotion();

    const quat turned = quat::FromAxisAngle(vec3(0, 1, 0), 1.0f);
    c->SetAbsOrientationV(turned);
    EXPECT_NEAR(c->GetAbsOrientation().y, quarter.y, 1e-5f);
    Tick(dispatcher);
    EXPECT_NEAR(c->GetAbsOrientation().y, turned.y, 1e-5f);
}

// Pushes onto another character: horizontal, 200 x max(MinPushStrength,
// (PushStrength + 1) / (other's + 1)) times the clamped speed term; none
// without PushStrength.
TEST_F(CoPhysicsCharacterUpdateTest, PushesOntoOtherCharacters) {
    AddHeightfield();
    struct Case {
        float push;
        float minPush;
    };
    float impulses[3] = {};
    int i = 0;
    for (const Case& k : {Case{1.0f, 0.0f}, Case{1.0f, 3.0f}, Case{0.0f, 0.0f}}) {
        SCOPED_TRACE(i);
        CoPhysicsCharacter* a = Stander("Pusher", vec3(0, 0, 0));
        CoPhysicsCharacter* b = Stander("Pushed", vec3(0.8f, 0, 0));
        for (CoPhysicsCharacter* c : {a, b}) {
            c->pushStrength = k.push;
            c->minPushStrength = k.minPush;
        }
        Ticks(2);
        a->SetVelocity(vec3(3, 0, 0));
        ThreadPool pool("Push", 0);
        TaskDispatcher dispatcher(0, 0, &pool, 8);
        float pushed = 0.0f;
        for (int tick = 0; tick < 10 && pushed == 0.0f; ++tick) {
            Tick(dispatcher);
            pushed = b->GetLinearImpulseSum().x;
            EXPECT_EQ(b->GetLinearImpulseSum().y, 0.0f);
        }
        impulses[i++] = pushed;
        Reset();
    }
    EXPECT_GT(impulses[0], 0.0f);
    EXPECT_NEAR(impulses[1], 3.0f * impulses[0], 1e-3f * impulses[1]);
    EXPECT_LE(impulses[0], 200.0f * 20.0f * 0.05f);
    EXPECT_EQ(impulses[2], 0.0f);
}

// A ragdoll drives the character: the proxy is not integrated and the
// velocity follows the ragdoll's root.
TEST_F(CoPhysicsCharacterUpdateTest, RagdollBranchTakesTheRootsVelocity) {
    AddHeightfield();
    CoPhysicsCharacter* c = Stander("Limp", vec3(0, 0, 0));
    Ticks(2);
    auto* ragdoll = new SceneRagdollCharacter;
    ASSERT_TRUE(c->GetEntity()->AddComponent(ragdoll));
    ragdoll->root = vec3(0.5f, 0.25f, 0);
    const uint32_t casts = c->GetProxy()->LinearCastCount();
    Ticks(1);
    EXPECT_EQ(c->GetProxy()->LinearCastCount(), casts);
    EXPECT_FALSE(c->IsProxyActive());
    const vec3 at = c->GetAbsPosition();
    ragdoll->root = at + vec3(0.1f, 0, 0);
    Ticks(1);
    EXPECT_NEAR(c->GetPhysicsVelocity().x, -0.1f * 30.0f, 1e-3f);
}

// The simulation's character seam schedules controllers and nothing else.
TEST_F(CoPhysicsCharacterUpdateTest, HookSchedulesControllers) {
    AddHeightfield();
    CoPhysicsCharacter* c = Stander("Hooked", vec3(0, 0, 0));
    const PhysicsHooks previous = InstallPhysicsCharacterHooks();
    ThreadPool pool("Hook", 0);
    TaskDispatcher dispatcher(0, 0, &pool, 8);
    physics->LockCriticalOperations();
    CoTransform plain;
    GetPhysicsHooks().queueCharacterUpdate(plain, dispatcher);
    GetPhysicsHooks().queueCharacterUpdate(*c, dispatcher);
    ASSERT_EQ(dispatcher.Tasks().Count(), 1u);
    EXPECT_EQ(dispatcher.Tasks()[0], &c->GetTask());
    dispatcher.Wait(false);
    physics->UnlockCriticalOperations();
    dispatcher.Wait(true);
    SetPhysicsHooks(previous);
}

// The physics world's refresh (a phantom that left the broad phase) takes a
// dirty character's transform again and leaves other components alone.
TEST_F(CoPhysicsCharacterUpdateTest, HookRefreshesADirtyCharacterTransform) {
    AddHeightfield();
    CoPhysicsCharacter* c = Stander("Refreshed", vec3(0, 0, 0));
    const PhysicsHooks previous = InstallPhysicsCharacterHooks();
    const auto refresh = GetPhysicsComponentHooks().refreshCharacterTransform;
    ASSERT_NE(refresh, nullptr);
    CoTransform plain;
    plain.SetRelPosition(vec3(1, 0, 0));
    ASSERT_TRUE(plain.IsDirty());
    refresh(plain);
    EXPECT_TRUE(plain.IsDirty());
    // A parent's move leaves the character dirty (its own moves refresh it).
    CoTransform parent;
    ASSERT_TRUE(c->SetParent(&parent));
    c->GetAbsPosition();
    parent.SetRelPosition(vec3(0.25f, 0, 0));
    ASSERT_TRUE(c->IsDirty());
    refresh(*c);
    EXPECT_FALSE(c->IsDirty());
    c->SetParent(nullptr);
    RemovePhysicsCharacterHooks();
    EXPECT_EQ(GetPhysicsComponentHooks().refreshCharacterTransform, nullptr);
    SetPhysicsHooks(previous);
}

// Walking off the broad phase stops at its edge; the character stays on
// the floor.
TEST_F(CoPhysicsCharacterUpdateTest, WalkingOffTheBroadPhaseStopsAtTheEdge) {
    AddBox(vec3(7.45f, 0.5f, 5), vec3(92.45f, -0.5f, 0));
    CoPhysicsCharacter* c = Stander("Edge", vec3(96, 0, 0));
    c->SetVelocity(vec3(5, 0, 0));
    Ticks(60);
    EXPECT_LT(c->GetAbsPosition().x, 100.0f);
    EXPECT_GT(c->GetAbsPosition().x, 98.5f);
    EXPECT_NEAR(c->GetAbsPosition().y, 0.0f, 0.1f);
}

}  // namespace
}  // namespace test
}  // namespace Yx

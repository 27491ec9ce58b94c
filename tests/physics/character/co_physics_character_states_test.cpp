// The character controller's states: the transitions table against a
// scripted support state and time, and the velocities and transitions of
// walking, falling, hovering and descending in the scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/entity/messages.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "physics/character/character_scene.h"

namespace Yx {

// Records the type names of the messages its entity receives.
class StateMessageRecorder : public Component {
    YX_RTTI_DECLARE(StateMessageRecorder)
public:
    void HandleMessage(Message& message) override { names.push_back(message.GetType().CStr()); }
    int Count(const char* name) const {
        int n = 0;
        for (const std::string& s : names)
            n += s == name ? 1 : 0;
        return n;
    }
    std::vector<std::string> names;
};
YX_RTTI_DEFINE(StateMessageRecorder, Component)

namespace test {
namespace {

using C = CoPhysicsCharacter;

class CoPhysicsCharacterStatesTest : public CharacterScene {
protected:
    StateMessageRecorder* Record(CoPhysicsCharacter* c) {
        auto* recorder = new StateMessageRecorder;
        EXPECT_TRUE(c->GetEntity()->AddComponent(recorder));
        return recorder;
    }
    // One state-machine tick without the pass.
    static void StateTick(CoPhysicsCharacter* c) { c->GetStateMachine()->Tick(kDt); }
    static int HighestSupport(uint8_t mask) { return mask & 4 ? 2 : mask & 2 ? 1 : 0; }
};

// Every row of the table, read as data: from its state, with the highest
// support state it accepts, the time just past its bound and its guard
// made to hold, the machine goes where the row says; just below the time
// bound it stays.
TEST_F(CoPhysicsCharacterStatesTest, TransitionsTableAsData) {
    CoPhysicsCharacter* c = AddCharacter("Scripted", vec3(0, 0, 0));
    for (uint32_t i = 0; i < C::kTransitionCount; ++i) {
        const C::Transition& row = C::kTransitions[i];
        SCOPED_TRACE(std::string(C::StateTypeName(row.from)) + " row " + std::to_string(i));
        for (const bool pastTime : {true, false}) {
            if (!pastTime && row.minTime < 0.0f)
                continue;
            c->SwitchToState(C::kPhysOnGround);
            c->SwitchToState(row.from);
            c->PushVelocity(vec3());
            if (row.guard == C::TransitionGuard::kTouchedDown)
                static_cast<C::PhysDescending*>(c->FindState(C::kPhysDescending))->touchedDown = true;
            if (row.guard == C::TransitionGuard::kGrounded)
                static_cast<C::PhysDescending*>(c->FindState(C::kPhysDescending))->grounded = true;
            c->SetSupportState(HighestSupport(row.supportMask));
            c->SetTimeInState(pastTime ? Max(row.minTime, 0.0f) + 0.01f : row.minTime - 0.01f);
            StateTick(c);
            const bool stays = row.to == C::kStateCount || !pastTime;
            EXPECT_STREQ(c->GetCurrentState()->GetType().CStr(), C::StateTypeName(stays ? row.from : row.to));
        }
    }
}

// A knocked-down character stays down while sliding or standing; only
// losing support makes it fall.
TEST_F(CoPhysicsCharacterStatesTest, KnockedDownStaysWhileSliding) {
    CoPhysicsCharacter* c = AddCharacter("Down", vec3(0, 0, 0));
    c->SwitchToState(C::kPhysKnockedDown);
    for (const int support : {1, 0, 1}) {
        c->SetSupportState(support);
        StateTick(c);
        EXPECT_TRUE(c->IsKnockedDown());
    }
    c->SetSupportState(2);
    StateTick(c);
    EXPECT_TRUE(c->IsFalling());
}

// A fall ends on walkable ground after three supported ticks, or at once
// when nearly still.
TEST_F(CoPhysicsCharacterStatesTest, LandingNeedsThreeSupportedTicksOrStillness) {
    CoPhysicsCharacter* c = AddCharacter("Lander", vec3(0, 0, 0));
    c->SwitchToState(C::kPhysFalling);
    c->PushVelocity(vec3(0, -5, 0));
    c->SetSupportState(0);
    StateTick(c);
    StateTick(c);
    EXPECT_TRUE(c->IsFalling());
    c->SetSupportState(2);  // a gap restarts the count
    StateTick(c);
    c->SetSupportState(0);
    StateTick(c);
    StateTick(c);
    EXPECT_TRUE(c->IsFalling());
    StateTick(c);
    EXPECT_TRUE(c->IsOnGround());

    c->SwitchToState(C::kPhysFalling);
    c->PushVelocity(vec3(0, -0.05f, 0));
    StateTick(c);
    EXPECT_TRUE(c->IsOnGround());
}

// A switch to the current state does nothing: no entry, no message, the
// time in state runs on. The descent's entry sends nothing either.
TEST_F(CoPhysicsCharacterStatesTest, RepeatedSwitchIsNothing) {
    CoPhysicsCharacter* c = AddCharacter("Repeat", vec3(0, 0, 0));
    StateMessageRecorder* recorder = Record(c);
    c->SwitchToState(C::kPhysFalling);
    EXPECT_EQ(recorder->Count("PhysicsStateChanged"), 1);
    c->SetTimeInState(0.5f);
    c->SwitchToState(C::kPhysFalling);
    EXPECT_EQ(recorder->Count("PhysicsStateChanged"), 1);
    EXPECT_EQ(c->GetTimeInState(), 0.5f);
    c->SwitchToState(C::kPhysDescending);
    EXPECT_EQ(recorder->Count("PhysicsStateChanged"), 1);
    EXPECT_EQ(c->GetTimeInState(), 0.5f);
}

// Off a ledge: PhysInAir the next tick, PhysFalling only once 0.35 s have
// passed with nothing within five ticks of travel below.
TEST_F(CoPhysicsCharacterStatesTest, LedgeGivesInAirThenFalling) {
    AddLedge(8.0f, 0.0f);
    CoPhysicsCharacter* c = AddCharacter("Walker", vec3(-0.6f, 8.0f, 0), [](CoPhysicsCharacter& k) {
        k.initialState = Name::Intern("CoPhysicsCharacter::PhysOnGround");
    });
    c->SetVelocity(vec3(3, 0, 0));
    ThreadPool pool("Ledge", 0);
    TaskDispatcher dispatcher(0, 0, &pool, 8);
    int leftGround = -1;
    int fell = -1;
    for (int tick = 0; tick < 40 && fell < 0; ++tick) {
        Tick(dispatcher);
        if (leftGround < 0 && !c->IsOnGround()) {
            leftGround = tick;
            EXPECT_TRUE(c->IsInAir());
            EXPECT_EQ(c->GetSupportState(), 2);
        }
        if (c->IsFalling())
            fell = tick;
    }
    ASSERT_GE(leftGround, 0);
    ASSERT_GE(fell, 0);
    EXPECT_GT(float(fell - leftGround) * kDt, 0.35f - 1e-4f);
    EXPECT_LE(fell - leftGround, 12);
}

// Ground velocities: any speed above the limit comes out at 1.5 times it;
// braking from more than four times the wanted speed is three times as
// hard.
TEST_F(CoPhysicsCharacterStatesTest, GroundSpeedRescaleAndBraking) {
    AddHeightfield();
    struct Case {
        float maxSpeed;
        vec3 had;
        vec3 desired;
        float speed;  // of the state's velocity, horizontally
    };
    const Case cases[] = {
        {5.0f, vec3(5, 0, 0), vec3(5, 0.2f, 0), 7.5f},  // just above 5
        {5.0f, vec3(20, 0, 0), vec3(20, 0, 0), 7.5f},
        {40.0f, vec3(30, 0, 0), vec3(5, 0, 0), 20.0f},   // 30 - 3 x 100 x dt
        {40.0f, vec3(19, 0, 0), vec3(5, 0, 0), 15.667f},  // 19 - 100 x dt
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.had.x);
        CoPhysicsCharacter* c = AddCharacter("Runner", vec3(0, 0, 0), [&](CoPhysicsCharacter& r) {
            r.initialState = Name::Intern("CoPhysicsCharacter::PhysOnGround");
            r.SetMaxGroundSpeed(k.maxSpeed);
        });
        Ticks(2);
        ASSERT_TRUE(c->IsOnGround());
        c->PushVelocity(k.had);
        c->SetVelocity(k.desired);
        Ticks(1);
        const vec3 v = c->GetStateVelocity();
        if (k.speed == 7.5f)
            EXPECT_NEAR(v.Length(), 7.5f, 1e-3f);
        else
            EXPECT_NEAR(v.x, k.speed, 0.02f);
        characters.clear();
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }
}

// Hovering pulls towards the bottom D = MinHoverHeight + max(W, F): the
// floor F is the ground, or the water above it, and W the rules' world
// minimum hover height. Ascending is capped at MaxHoverSpeed.
TEST_F(CoPhysicsCharacterStatesTest, HoverTargets) {
    AddHeightfield();
    struct Case {
        const char* name;
        float height;
        bool water;
        float floor;
        C::StateId state;
        float maxHover;
        float vy;
    };
    const Case cases[] = {
        {"above", 25.0f, false, -1.0f, C::kPhysHovering, 20.0f, -15.0f * kDt},
        {"below", 15.0f, false, -1.0f, C::kPhysHovering, 20.0f, 75.0f * kDt},
        {"water", 15.0f, true, -1.0f, C::kPhysHovering, 20.0f, 150.0f * kDt},
        {"world floor", 25.0f, false, 10.0f, C::kPhysHovering, 20.0f, 75.0f * kDt},
        {"ascending", 0.0f, false, -1.0f, C::kPhysAscending, 5.0f, 5.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tiles.hasWater = k.water;
        tiles.water = 5.0f;
        rules.hoverFloor = k.floor;
        CoPhysicsCharacter* c = AddCharacter("Hover", vec3(0, k.height, 0), [&](CoPhysicsCharacter& r) {
            r.initialState = Name::Intern(C::StateTypeName(k.state));
            r.SetMaxHoverSpeed(k.maxHover);
        });
        Ticks(1);
        EXPECT_NEAR(c->GetStateVelocity().y, k.vy, 1e-3f);
        EXPECT_EQ(c->IsHovering(), true);
        characters.clear();
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }
}

// A descent with gravity 9.81 sinks at most 0.25 x 9.81 per second. Moving
// into a wall (the terrain below unknown: the probes reach 500) it touches
// down once the wall is within one update's travel along its motion, sends
// PhysicsStopRootMotion and passes through PhysInAir to PhysOnGround.
// Straight down over a flat tile whose height range is known, the probes
// reach only the capsule: the regulator slows the descent near the ground,
// it never touches down but ends grounded, falls the last hair and lands.
TEST_F(CoPhysicsCharacterStatesTest, DescentTouchesDownOrEndsGrounded) {
    AddHeightfield();
    Kit().SetGravity(vec3(0, -9.81f, 0));
    AddBox(vec3(5, 2.5f, 5), vec3(8, 2.5f, 0));  // a wall 5 high from x = 3
    struct Case {
        const char* name;
        bool knownRange;
        vec3 from;
        vec3 velocity;
    };
    for (const Case& k : {Case{"into a wall", false, vec3(0, 3, 0), vec3(5, 0, 0)},
                          Case{"flat tile", true, vec3(-10, 10, 0), vec3()}}) {
        SCOPED_TRACE(k.name);
        tiles.tile.knowsRange = k.knownRange;
        CoPhysicsCharacter* c = AddCharacter("Lander", k.from, [](CoPhysicsCharacter& r) {
            r.initialState = Name::Intern("CoPhysicsCharacter::PhysDescending");
        });
        c->SetVelocity(k.velocity);
        StateMessageRecorder* recorder = Record(c);
        ThreadPool pool("Descent", 0);
        TaskDispatcher dispatcher(0, 0, &pool, 8);
        bool sawInAir = false;
        bool sawFalling = false;
        for (int tick = 0; tick < 400 && !c->IsOnGround(); ++tick) {
            const bool descending = c->IsDescending();
            Tick(dispatcher);
            if (descending) {
                EXPECT_GE(c->GetStateVelocity().y, -0.25f * 9.81f - 1e-4f) << tick;
            }
            sawInAir = sawInAir || c->IsInAir();
            sawFalling = sawFalling || c->IsFalling();
        }
        EXPECT_TRUE(c->IsOnGround());
        const bool touching = !k.knownRange;
        EXPECT_EQ(recorder->Count("PhysicsStopRootMotion"), touching ? 1 : 0);
        EXPECT_EQ(sawInAir, touching);
        EXPECT_EQ(sawFalling, !touching);
        characters.clear();
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }
}

// PhysStatic: zero velocity, no task, no proxy update; the support stays
// what it was.
TEST_F(CoPhysicsCharacterStatesTest, StaticDoesNoWork) {
    AddHeightfield();
    CoPhysicsCharacter* c = AddCharacter("Statue", vec3(0, 0, 0), [](CoPhysicsCharacter& r) {
        r.initialState = Name::Intern("CoPhysicsCharacter::PhysOnGround");
    });
    Ticks(2);
    ASSERT_EQ(c->GetSupportState(), 0);
    c->EnterPhysStatic();
    c->SetVelocity(vec3(3, 0, 0));
    EXPECT_EQ(c->FindState(C::kPhysStatic)->ComputeVelocity(kDt), vec3());
    const uint32_t casts = c->GetProxy()->LinearCastCount();
    const vec3 at = c->GetProxy()->Position();
    ThreadPool pool("Static", 0);
    TaskDispatcher dispatcher(0, 0, &pool, 8);
    physics->LockCriticalOperations();
    c->ScheduleUpdate(kDt, &dispatcher);
    EXPECT_EQ(dispatcher.Tasks().Count(), 0u);
    physics->UnlockCriticalOperations();
    Ticks(5);
    EXPECT_EQ(c->GetProxy()->LinearCastCount(), casts);
    EXPECT_EQ(c->GetProxy()->Position(), at);
    EXPECT_EQ(c->GetSupportState(), 0);
    EXPECT_TRUE(c->IsPhysStatic());
}

}  // namespace
}  // namespace test
}  // namespace Yx

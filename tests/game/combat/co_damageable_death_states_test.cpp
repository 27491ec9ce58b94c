// The death and knock-down states: the thrown body, getting back up, the
// death animation, the death explosion and the pool of ragdolls.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/animation_actions.h"
#include "animation/blend_stack.h"
#include "animation/ragdoll_pool.h"
#include "core/quat.h"
#include "game/combat/combat_physics.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_reaction_fixture.h"
#include "object/entity/action.h"
#include "physics/world/collision_layers.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {
namespace {

using test::D;

// Gravity 10 downward while it lives.
class Gravity10 : public CombatPhysics {
public:
    // SetCombatPhysics returns the provider it replaces. Keeping it lets the destructor put it
    // back, so the global does not go on pointing at a destroyed object.
    Gravity10() : m_previous(SetCombatPhysics(this)) {}
    ~Gravity10() override { SetCombatPhysics(m_previous); }
    vec3 Gravity() const override { return vec3(0.0f, -10.0f, 0.0f); }

private:
    CombatPhysics* m_previous;
};

// Supplies characters whose stance has a clip for each death and knock-down path, a way to enter a
// given state directly, and a readable list of the actions that state queues. The tests enter a
// state, then check the queue, the physics and the state after some ticks.
class DeathStates : public test::ReactionFixture {
protected:
    void SetUp() override {
        ReactionFixture::SetUp();
        // Separate clips of one second each. Belly and back must be different resources, because a
        // test tells the direction of the fall by which of them is pending.
        flail = Clip(1.0f);
        belly = Clip(1.0f);
        back = Clip(1.0f);
        death = Clip(1.0f);
    }
    void TearDown() override {
        // The skeletons go before the base fixture is taken down, the reverse of the order in
        // which they came up.
        skeletons.clear();
        ReactionFixture::TearDown();
    }
    // A character of mass 100 with a skeleton, in a stance that flails both
    // ways, gets up from its belly and back, and has a forward death clip.
    Entity* Body(const char* name, const std::function<void(Stance&)>& edit = {},
                 const std::function<void(CoDamageable&)>& setup = {}) {
        const StanceRef stance = MakeStance([&](Stance& s) {
            // One clip serves both directions: the tests depend on whether each slot is filled,
            // not on which clip plays.
            s.flailForwardAnim = flail;
            s.flailBackwardAnim = flail;
            s.getUpFromBellyAnim = belly;
            s.getUpFromBackAnim = back;
            s.deathAnims[kDIRECTION_Forward].PushBack(death);
            // Runs after the defaults are in place, so a test can clear a single clip and keep the
            // rest.
            if (edit)
                edit(s);
        });
        return Unit(name, stance, setup, true);
    }
    // Skips the choice of a reaction and hands the state straight to DoImpactResponse, which
    // reports whether it was entered. The directions are fixed to Forward and Left, matching the
    // one death clip in the stance, so the outcome depends on the impulse and the unit alone.
    static bool Enter(Entity* unit, const CoDamageable::BaseState& state, const vec3& impulse) {
        ImpactResult result(Hit(10.0f, kDAMAGE_Heavy, impulse));
        result.primaryDirection = kDIRECTION_Forward;
        result.secondaryDirection = kDIRECTION_Left;
        DamageReaction reaction;
        // The reaction holds a pointer, so the caller's state object must live through the call.
        reaction.state = &state;
        return D(unit).DoImpactResponse(reaction, result);
    }
    // The queued actions' types (and the powered flail's seconds).
    std::vector<std::string> Actions(Entity* unit) {
        std::vector<std::string> out;
        for (Action* a = Machine(unit).GetRootAction().FirstChild(); a != nullptr; a = a->NextSibling()) {
            std::string text = a->GetType().CStr();
            // std::to_string writes six decimals, so 1.2 becomes 1.200000 and the first four
            // characters are 1.20. The cut drops digits without rounding and suits values below
            // 10.
            if (a->IsA(PowerToPoseAction::StaticType()))
                text += " " + std::to_string(static_cast<PowerToPoseAction*>(a)->Seconds()).substr(0, 4);
            // Three characters are enough for the half-second waits: 0.500000 becomes 0.5.
            if (a->IsA(SleepAction::StaticType()))
                text += " " + std::to_string(static_cast<SleepAction*>(a)->Duration()).substr(0, 3);
            out.push_back(text);
        }
        return out;
    }
    static vec3 Forward(Entity* unit) {
        // Turns the local +z axis by the absolute orientation, so an unturned body gives (0, 0,
        // 1).
        return quat::Rotate(vec3(0.0f, 0.0f, 1.0f), unit->GetCoTransform()->GetAbsOrientation());
    }

    RsRef<AnimResource> flail;
    RsRef<AnimResource> belly;
    RsRef<AnimResource> back;
    RsRef<AnimResource> death;
    // A member, so the gravity is in place before SetUp and until after TearDown. The flight times
    // depend on it.
    Gravity10 gravity;
};

TEST_F(DeathStates, AThrownBodyFlailsForItsFlightTimeOfAtLeastOneSecond) {
    CoDamageable::Ragdoll ragdoll;
    struct Case {
        // The upward impulse. Divided by the mass of 100 it gives the launch speed.
        float up;
        const char* flight;
    };
    // 2 x 600 / (100 x 10) = 1.2 s; 300 would give 0.6 s, raised to 1 s.
    for (const Case& c : {Case{600.0f, "1.20"}, Case{300.0f, "1.00"}}) {
        SCOPED_TRACE(c.up);
        Entity* body = Body("Body");
        ASSERT_TRUE(ragdoll.CanEnter(D(body), ImpactResult()));
        ASSERT_TRUE(Enter(body, ragdoll, vec3(0.0f, c.up, 0.0f)));
        // The order is part of the check: the powered flail for the flight, a wait, the landing,
        // then another wait.
        EXPECT_EQ(Actions(body), (std::vector<std::string>{std::string("PowerToPoseAction ") + c.flight,
                                                           "SleepAction 0.5", "LandedAction", "SleepAction 0.5"}));
        // The launch speed is impulse over mass, 600 / 100 = 6 and 300 / 100 = 3. Raising the
        // short flight to one second does not raise the speed with it.
        EXPECT_EQ(CoPhysicsCharacter::Of(body)->GetDesiredVelocity(), vec3(0.0f, c.up / 100.0f, 0.0f));
        // The next row uses the same name, so this body is destroyed first.
        body->Destroy();
    }
}

TEST_F(DeathStates, TheBodyTurnsToFallAwayFromThePushUnlessItIsSteep) {
    CoDamageable::Ragdoll ragdoll;
    // The horizontal part that makes (side, 0.95, 0) a unit vector: the root of 1 - 0.9025 is
    // about 0.312. The steep impulse is then about (15.6, 47.5, 0), with length 50 like the other
    // two, so the angle alone separates it from them.
    const float side = std::sqrt(1.0f - 0.95f * 0.95f);
    struct Case {
        const char* name;
        bool forwardFlail;
        vec3 impulse;
        vec3 facing;
    };
    const Case cases[] = {
        // Forward: faces away from where the push came from.
        {"forward", true, vec3(50.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f)},
        // Without a forward flail the fall is backward: it faces the push.
        {"backward", false, vec3(50.0f, 0.0f, 0.0f), vec3(-1.0f, 0.0f, 0.0f)},
        {"steep", true, vec3(side * 50.0f, 0.95f * 50.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the forward flail is what selects the backward fall; the backward flail stays
        // set.
        Entity* body = Body("Body", [&](Stance& s) {
            if (!c.forwardFlail)
                s.flailForwardAnim = RsRef<AnimResource>();
        });
        ASSERT_TRUE(Enter(body, ragdoll, c.impulse));
        const vec3 forward = Forward(body);
        // The orientation comes out of floating-point rotation, so the facing is compared with a
        // small tolerance.
        EXPECT_NEAR(forward.x, c.facing.x, 1e-5f);
        EXPECT_NEAR(forward.z, c.facing.z, 1e-5f);
        const auto* state = static_cast<CoDamageable::Ragdoll*>(Machine(body).GetCurrentState());
        // The get-up must fit the way the body fell: forward onto its belly, backward onto its
        // back.
        EXPECT_EQ(state->pendingGetUp, c.forwardFlail ? belly : back);
        body->Destroy();
    }
}

// Until the get-up is queued a hit is absorbed by the running state; after that the same hit
// starts a new one. Comparing state pointers is how the test tells the two apart.
TEST_F(DeathStates, ASecondHitPushesALivingRagdollUntilItsGetUpIsQueued) {
    CoDamageable::Ragdoll ragdoll;
    Entity* body = Body("Body");
    ASSERT_TRUE(Enter(body, ragdoll, vec3(0.0f, 600.0f, 0.0f)));
    State* thrown = Machine(body).GetCurrentState();
    ASSERT_TRUE(Enter(body, ragdoll, vec3(200.0f, 0.0f, 0.0f)));
    EXPECT_EQ(Machine(body).GetCurrentState(), thrown);
    // The second push gives 200 / 100 = 2 along x, and the earlier 6 upward is gone: the new
    // velocity replaces the old one and is not added to it.
    EXPECT_EQ(CoPhysicsCharacter::Of(body)->GetDesiredVelocity(), vec3(2.0f, 0.0f, 0.0f));

    // Down and up: the get-up plays, then the body is idle again.
    Tick(body, 32);
    EXPECT_TRUE(static_cast<CoDamageable::Ragdoll*>(thrown)->getUpQueued);
    ASSERT_TRUE(Enter(body, ragdoll, vec3(200.0f, 0.0f, 0.0f)));
    EXPECT_NE(Machine(body).GetCurrentState(), thrown);
    // Ample time for the second flight, the landing and the one-second get-up clip.
    Tick(body, 200);
    EXPECT_STREQ(Current(body), "CoDamageable::Idle");
}

// A dead body hit during its ragdoll keeps the same state object, which changes from waiting for a
// get-up to lying dead.
TEST_F(DeathStates, AKillDuringARagdollTakesTheDeathPoseAndDropsTheGetUp) {
    CoDamageable::Ragdoll ragdoll;
    Entity* body = Body("Body");
    ASSERT_TRUE(Enter(body, ragdoll, vec3(0.0f, 600.0f, 0.0f)));
    auto* state = static_cast<CoDamageable::Ragdoll*>(Machine(body).GetCurrentState());
    EXPECT_TRUE(state->pendingGetUp.IsValid());
    // Set directly and not through damage, so the second entry meets a dead body while the first
    // ragdoll is still running.
    D(body).dead = true;
    ASSERT_TRUE(Enter(body, ragdoll, vec3(0.0f, 100.0f, 0.0f)));
    EXPECT_EQ(Machine(body).GetCurrentState(), state);
    // With no get-up pending the state has nothing to rise with, which is why the later ticks
    // leave the body in it.
    EXPECT_FALSE(state->pendingGetUp.IsValid());
    EXPECT_EQ(CoPhysicsCharacter::Of(body)->GetCollisionLayer(), kLAYER_FastDebris);
    BlendLayer* layer = CoSkeleton::Of(body)->GetRootBlendLayers()->GetLayer(2);
    // An ASSERT, because the entries are read through this pointer next.
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Entries().Count(), 1u);
    // Dead, it stays down.
    Tick(body, 200);
    EXPECT_STREQ(Current(body), "CoDamageable::Ragdoll");
}

TEST_F(DeathStates, ChoosingARagdollFreesNothingAndAFullPoolLeavesTheFlail) {
    CoDamageable::Ragdoll ragdoll;
    Entity* body = Body("Body");
    // CanEnter is a question asked while choosing a reaction. The count taken here shows that
    // asking neither takes a ragdoll nor gives one back.
    const int32_t free = FreeRagdolls();
    EXPECT_TRUE(ragdoll.CanEnter(D(body), ImpactResult()));
    EXPECT_EQ(FreeRagdolls(), free);
    // A limit of 0 makes the pool full without filling it. The setter returns the old limit, which
    // is kept for putting it back.
    const int32_t limit = SetMaxRagdolls(0);
    EXPECT_TRUE(ragdoll.CanEnter(D(body), ImpactResult()));  // the flail
    // The forward flail is still set here. For an empty ImpactResult it does not help: without the
    // backward flail and without a pooled ragdoll the state is refused.
    Entity* still = Body("Still", [](Stance& s) { s.flailBackwardAnim = RsRef<AnimResource>(); });
    EXPECT_FALSE(ragdoll.CanEnter(D(still), ImpactResult()));
    // Put back before the remaining checks, so that a full pool is not what refuses them; the
    // limit would otherwise also carry over to later tests.
    SetMaxRagdolls(limit);
    D(still).enableRagdoll = false;
    EXPECT_FALSE(ragdoll.CanEnter(D(still), ImpactResult()));
    // The same body was accepted twice above, so this flag is what turns the answer to false.
    CoPhysicsCharacter::Of(body)->immovable = true;
    EXPECT_FALSE(ragdoll.CanEnter(D(body), ImpactResult()));
}

// With no stance and no character there is no flail to queue and nothing to push, so the wait and
// the landing are what remains, and they still lead back to idle.
TEST_F(DeathStates, WithoutCharacterOrAnimationARagdollStillWaitsAndLands) {
    CoDamageable::Ragdoll ragdoll;
    Entity* bare = Unit("Bare", StanceRef());
    ASSERT_TRUE(Enter(bare, ragdoll, vec3(0.0f, 600.0f, 0.0f)));
    EXPECT_EQ(Actions(bare), (std::vector<std::string>{"SleepAction 0.5", "LandedAction"}));
    Tick(bare, 20);
    EXPECT_STREQ(Current(bare), "CoDamageable::Idle");
}

// Counts single ticks until the mesh is switched off and until the body is destroyed. The expected
// numbers are at 30 ticks a second: the one-second clip takes 30, and the three seconds after
// hiding take 90 more. Without a mesh there is nothing to hide, so the body goes when the clip
// ends.
TEST_F(DeathStates, ADeathAnimThatDestroysHidesTheBodyThenDestroysIt) {
    struct Case {
        const char* name;
        bool animation;
        bool mesh;
        uint32_t ticksToHide;     // 0: never hidden
        uint32_t ticksToDestroy;  // after entering
    };
    const Case cases[] = {
        // Hidden when the 1 s clip ends, destroyed 3 s later.
        {"mesh", true, true, 30, 30 + 90},
        {"no mesh", true, false, 0, 30},
        // No locomotion animation: no clip, done at once.
        {"no animation", false, true, 1, 1 + 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty stance provides no death clip, but the unit is still a character, so the
        // collision layer can be checked in each row.
        Entity* body = c.animation ? Body("Body") : Unit("Body", StanceRef(), {}, true);
        if (c.mesh) {
            ASSERT_TRUE(body->AddComponent(new CoRenderMesh()));
        }
        D(body).dead = true;
        CoDamageable::DeathAnim anim;
        anim.destroyWhenAnimCompletes = true;
        // Both ends are 1, so there is nothing left to chance in the playback and the clip keeps
        // its one second.
        anim.animPlaybackRange = Range<float>{1.0f, 1.0f};
        ASSERT_TRUE(Enter(body, anim, vec3()));
        EXPECT_EQ(CoPhysicsCharacter::Of(body)->GetCollisionLayer(), kLAYER_FastDebris);
        uint32_t tick = 0;
        uint32_t hidden = 0;
        // The bound keeps a body that is not destroyed from hanging the test: the loop ends at
        // 400, and the comparison with the expected count, 120 at most, fails.
        while (!body->IsDestroyed() && tick < 400) {
            Tick(body);
            ++tick;
            // Testing c.mesh first keeps the lookup away from a body without a render mesh, and
            // hidden == 0 keeps the first tick instead of a later one.
            if (hidden == 0 && c.mesh && !CoRenderMesh::Of(body)->IsActive())
                hidden = tick;
        }
        EXPECT_EQ(hidden, c.ticksToHide);
        EXPECT_EQ(tick, c.ticksToDestroy);
    }
}

// Checks the two ways to be destroyed at once, a total dismemberment with destroyOnTotalDismember
// set or derez disabled, against the body that stays behind as debris.
TEST_F(DeathStates, ADeathExplosionGoesAtOnceWhenTotalOrWithoutDerezElseDebris) {
    struct Case {
        const char* name;
        // The limit given to the explosion. The total and debris rows both use -1, and
        // destroyOnTotal is what separates them.
        int32_t joints;
        bool destroyOnTotal;
        bool derez;
        bool destroyed;
    };
    const Case cases[] = {
        {"total", -1, true, true, true},
        {"no derez", 0, false, false, true},
        {"debris", -1, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* body = Body("Body", {}, [&](CoDamageable& d) {
            d.explodeOnDeath = true;
            d.enableDerez = c.derez;
        });
        D(body).dead = true;
        CoDamageable::DeathExplosion explosion;
        explosion.maxJointsToDismember = c.joints;
        explosion.destroyOnTotalDismember = c.destroyOnTotal;
        EXPECT_TRUE(explosion.CanEnter(D(body), ImpactResult()));
        ASSERT_TRUE(Enter(body, explosion, vec3(0.0f, 0.0f, 30.0f)));
        EXPECT_EQ(body->IsDestroyed(), c.destroyed);
        auto* physics = CoPhysicsCharacter::Of(body);
        // Compares two truths: the body is on the debris layer exactly when it was not destroyed.
        // This is kLAYER_Debris, not the kLAYER_FastDebris that ragdolls and death animations use.
        EXPECT_EQ(physics->GetCollisionLayer() == kLAYER_Debris, !c.destroyed);
        // The surviving body receives the whole impulse of the hit; a body destroyed at once
        // receives none.
        EXPECT_EQ(physics->GetLinearImpulseSum(), c.destroyed ? vec3() : vec3(0.0f, 0.0f, 30.0f));
    }
    CoDamageable::DeathExplosion explosion;
    // This body is alive and its setup leaves explodeOnDeath untouched, so the state is refused,
    // while each row above was accepted.
    EXPECT_FALSE(explosion.CanEnter(D(Body("Calm")), ImpactResult()));
}

}  // namespace
}  // namespace Yx

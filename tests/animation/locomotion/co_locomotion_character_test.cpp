/*
 * Checks how a character turns throttle, facing and body state into movement: speeds, clip
 * weights, turning on the spot, stopping, landing and the sound of setting off. Walker() spawns a
 * character with ground, falling and flying stances on a test body whose velocity, orientation and
 * physics state the tests set by hand. Tick() runs one tick of the character directly, while the
 * fixture's Step() serves where fades or tick counts have to run on. Results are read from the
 * motion, locomotion, turn and stop nodes and from the blend stack. Several tests lift the moving
 * turn limit with an angle of 180, so that walking starts without a turn first.
 */
#include "animation/locomotion/co_locomotion_character.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "animation/blend_node_blend.h"
#include "animation/blend_node_motion.h"
#include "animation/locomotion/locomotion_fixture.h"
#include "core/math_util.h"
#include "object/reflection/attribute_list.h"
#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using C = CoLocomotionCharacter;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Turns about +Y. A character at identity faces +Z, and a negative angle turns it toward -X, which
// it faces exactly at -90.
quat Yaw(float degrees) { return quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), DegToRad(degrees)); }

class CoLocomotionCharacterTest : public test::LocomotionFixture {
protected:
    void SetUp() override {
        LocomotionFixture::SetUp();
        // A pass lasts 1 second, so the second value reads as units per second. walkFast's 4 is
        // the top speed that later tests expect, and a speed of 2 falls between the two walks and
        // blends them.
        walkSlow = Clip(1.0f, 1.5f);
        walkFast = Clip(1.0f, 4.0f);
        back = Clip(1.0f, 2.0f);
        strafe = Clip(1.0f, 2.0f);
        turn = Clip(1.0f, 0.0f, 3.1415927f);  // 180 degrees per pass
        stop0 = Clip(0.5f);
        stop5 = Clip(0.5f);
        land = Clip(0.5f);
        breathe = Clip(2.0f);
        ground = AddStance([&](Stance& s) {
            s.breatheAnim = breathe;
            s.forwardAnims.PushBack(walkSlow);
            s.forwardAnims.PushBack(walkFast);
            s.backwardAnims.PushBack(back);
            s.strafeLeftAnims.PushBack(strafe);
            s.strafeRightAnims.PushBack(strafe);
            s.turnLeftAnims.PushBack(turn);
            s.turnRightAnims.PushBack(turn);
            // The first value is the walk phase the clip belongs to; StopClipsFollowTheWalkPhase
            // releases the throttle near 0 and near 0.5 to get one or the other.
            s.stopAnims.PushBack(Stance::StopAnim(0.0f, stop0));
            s.stopAnims.PushBack(Stance::StopAnim(0.5f, stop5));
        });
        // The landing clip belongs to the stance that is left on landing, not to the ground stance
        // that follows.
        falling = AddStance([&](Stance& s) {
            s.breatheAnim = breathe;
            s.landAnim = land;
        });
        flying = AddStance([&](Stance& s) {
            s.breatheAnim = breathe;
            s.forwardAnims.PushBack(walkSlow);
        });
    }
    // A character on the ground in the ground stance; setup runs before it
    // is added.
    C* Walker(const std::function<void(C&)>& setup = {}) {
        // Each call replaces body, so tests that loop over cases always drive the newest walker.
        body = new test::BodyDouble;
        return Spawn<C>("Walker", new C, body, [&](C& c) {
            c.coreStances.groundStance = ground;
            c.coreStances.fallingStance = falling;
            c.coreStances.flyingStance = flying;
            if (setup)
                setup(c);
        });
    }
    // Faces kind 4 in a direction (mode 3) or at a point (mode 2).
    void Face(C& c, int32_t mode, const vec3& vector) {
        // Starts from slot -1 and drops whatever the call leaves in it, so a facing set here is
        // not taken back within the test.
        int32_t slot = -1;
        // With any mode but kFacing_Direction the vector is read as a point.
        c.SetLookAtPosition(slot, vector, CoLocomotion::kKind_Body, 5, mode == CoLocomotion::kFacing_Direction);
    }
    // Ticks the character directly with what world->Step() returns, so a test can set a state, run
    // one tick and check what that tick did.
    void Tick(C& c) { c.Tick(world->Step()); }

    test::BodyDouble* body = nullptr;
    RsRef<AnimResource> walkSlow, walkFast, back, strafe, turn, stop0, stop5, land, breathe;
    RsRef<Stance> ground, falling, flying;
};

TEST_F(CoLocomotionCharacterTest, AttributesReplaceTheDecelerationDefault) {
    const AttributeList& list = C::GetAttributeList();
    const Attribute* deceleration = list.FindByName("DecelerationMultiplier");
    ASSERT_NE(deceleration, nullptr);
    ASSERT_NE(deceleration->Default().Get<float>(), nullptr);
    EXPECT_EQ(*deceleration->Default().Get<float>(), 0.125f);
    // FindByName returns a single match, so only the count can show that the class's default took
    // the place of an existing entry instead of adding a second one.
    uint32_t count = 0;
    for (const Attribute* attribute : list)
        count += attribute->GetName() == Name::Intern("DecelerationMultiplier") ? 1u : 0u;
    EXPECT_EQ(count, 1u);
    for (const char* name : {"MinSpeed", "GroundSpeeds", "AirSpeed", "MaxMovingTurnAngle", "LegIKs", "BaseStance",
                             "MaxAngularVelocity"})
        EXPECT_NE(list.FindByName(name), nullptr) << name;
    // The attribute's default and a newly built object have to agree, or the speed of braking
    // would depend on how a character was made.
    EXPECT_EQ(C().GetDecelerationMultiplier(), 0.125f);
}

// A character brakes with its body's ground acceleration times its own
// deceleration multiplier: from 8 units per second within 4 units.
TEST_F(CoLocomotionCharacterTest, ACharacterBrakesWithItsGroundAcceleration) {
    C* walker = Walker();
    body->groundMaxAcceleration = 64.0f;
    EXPECT_FLOAT_EQ(walker->GetStoppingSpeed(4.0f, 0.0f, 1.0f), 8.0f);  // sqrt(2 x 64 x 0.125 x 4)
    // With no distance left the braking term is 0, and the second argument, 3, comes back
    // unchanged.
    EXPECT_FLOAT_EQ(walker->GetStoppingSpeed(0.0f, 3.0f, 1.0f), 3.0f);
}

// Speeds by case: the clips' maxima, ground speeds (a -1 entry falls back
// to the clips and moves at scale 1), the stance's overrides (not while
// hovering) and the air speed while hovering.
TEST_F(CoLocomotionCharacterTest, SpeedsComeFromClipsGroundSpeedsOverridesAndAirSpeed) {
    // Has no strafe clips, so the sideways speeds expected for it are the forward maximum of 4.
    const RsRef<Stance> overriding = AddStance([&](Stance& s) {
        s.forwardAnims.PushBack(walkFast);
        s.backwardAnims.PushBack(back);
        s.groundSpeedOverrides[kDIRECTION_Forward] = 3.0f;
    });
    // In ground and speeds, index 0 is forward, 1 is backward and the other two are sideways. A -1
    // means that no speed is given, for air as well.
    struct Case {
        const char* name;
        float ground[4];
        bool overrides;
        bool hover;
        float air;
        float speeds[4];
        float backwardScale;
    };
    // Without ground speeds, backward is 4 like forward, although the back clip itself moves at 2.
    // The backward clip is scaled only in the row that gives both forward and backward: 1.5 / 3 =
    // 0.5. If one of the two is missing, the scale stays 1.
    const Case cases[] = {
        {"clips", {-1, -1, -1, -1}, false, false, -1, {4, 4, 2, 2}, 1},
        {"forward none", {-1, 2, -1, -1}, false, false, -1, {4, 2, 2, 2}, 1},
        {"backward none", {3, -1, 1, 1}, false, false, -1, {3, 4, 1, 1}, 1},
        {"all given", {3, 1.5f, 1, 1}, false, false, -1, {3, 1.5f, 1, 1}, 0.5f},
        {"stance override", {-1, -1, -1, -1}, true, false, -1, {3, 4, 4, 4}, 1},
        {"override not hovering", {-1, -1, -1, -1}, true, true, -1, {4, 4, 4, 4}, 1},
        {"air speed", {-1, -1, -1, -1}, false, true, 10, {10, 10, 10, 10}, 1},
    };
    for (const Case& c : cases) {
        MakeWorld(WORLD_Game);
        C* character = Walker([&](C& w) {
            for (int d = 0; d < 4; ++d)
                w.groundSpeeds[d] = c.ground[d];
            if (c.air >= 0.0f)
                w.SetAirSpeed(c.air);
        });
        if (c.hover)
            body->SwitchToState(CoPhysicsCharacter::kPhysHovering);
        // The override fixes which stance is current, whatever stance the change to hovering may
        // have picked.
        character->SetOverrideStance(c.overrides ? overriding.Get() : ground.Get(), 0.0f);
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(character->GetCurrentSpeed(d), c.speeds[d]) << c.name << " " << d;
        ASSERT_NE(character->MotionNode(), nullptr);
        const auto& backward = character->MotionNode()->BackwardClips();
        ASSERT_FALSE(backward.IsEmpty());
        EXPECT_EQ(backward[0].node->TranslationScale().x, c.backwardScale) << c.name;
        EXPECT_GE(character->GetMaxSpeed(1.0f), 0.0f) << c.name;
    }
}

TEST_F(CoLocomotionCharacterTest, AThrottleOfHalfPlaysBothForwardClips) {
    C* c = Walker([](C& w) { w.SetMaxMovingTurnAngle(180.0f); });
    body->velocity = vec3(0.0f, 0.0f, 1.0f);
    c->SetThrottle(vec3(0.0f, 0.0f, 0.5f));
    // Half of the top speed of 4 is 2, which lies between the clips of 1.5 and 4, so the tick
    // below needs both a primary and a secondary clip.
    EXPECT_EQ(c->GetMaxSpeed(0.5f), 2.0f);
    Tick(*c);
    BlendNode_Motion* motion = c->MotionNode();
    EXPECT_EQ(motion->GetSpeed(), 2.0f);
    EXPECT_NE(motion->GetPrimary(), nullptr);
    EXPECT_NE(motion->GetSecondary(), nullptr);
}

// Backward throttle: facing the movement (mode 1) plays forward clips at the
// positive speed; facing a point or a direction plays the backward clips.
// Moving at 45 degrees cross-fades forward and strafe by the angle, except
// in mode 1.
TEST_F(CoLocomotionCharacterTest, FacingModesChooseClipsAndStrafeWeights) {
    struct Case {
        int32_t mode;
        vec3 throttle;
        float speedSign;
        float forwardWeight;
    };
    // The sine and cosine of 45 degrees. The forward child gets the cosine, 0.7071, as its weight,
    // which leaves 0.2929 for the strafe child.
    const float d = 0.70710678f;
    const Case cases[] = {
        {CoLocomotion::kFacing_Owner, vec3(0, 0, -1), 1.0f, 1.0f},
        {CoLocomotion::kFacing_Point, vec3(0, 0, -1), -1.0f, 1.0f},
        {CoLocomotion::kFacing_Direction, vec3(0, 0, -1), -1.0f, 1.0f},
        {CoLocomotion::kFacing_Direction, vec3(d, 0, d), 1.0f, d},
        {CoLocomotion::kFacing_Owner, vec3(d, 0, d), 1.0f, 1.0f},
    };
    for (const Case& t : cases) {
        MakeWorld(WORLD_Game);
        C* c = Walker([](C& w) { w.SetMaxMovingTurnAngle(180.0f); });
        body->velocity = vec3(0.0f, 0.0f, 1.0f);
        // A point 50 units ahead gives the same facing as the direction +Z, so both modes can
        // share their expectations. The kFacing_Owner rows make no request at all.
        if (t.mode == CoLocomotion::kFacing_Point)
            Face(*c, t.mode, vec3(0.0f, 0.0f, 50.0f));
        else if (t.mode == CoLocomotion::kFacing_Direction)
            Face(*c, t.mode, vec3(0.0f, 0.0f, 1.0f));
        c->SetThrottle(t.throttle);
        Tick(*c);
        EXPECT_EQ(c->MotionNode()->GetSpeed() > 0.0f ? 1.0f : -1.0f, t.speedSign) << t.mode;
        EXPECT_NEAR(c->LocomotionNode()->GetChildWeight(0), t.forwardWeight, 1e-4f) << t.mode;
        EXPECT_NEAR(c->LocomotionNode()->GetChildWeight(1), 1.0f - t.forwardWeight, 1e-4f) << t.mode;
    }
}

// Asked to move while facing 90 degrees away: the locomotion stays out, a
// turn clip turns in place, and walking starts only past both cosines.
TEST_F(CoLocomotionCharacterTest, AStandingCharacterTurnsBeforeItWalks) {
    C* c = Walker();
    // Facing and throttle both point to -X while the body looks along +Z, which makes the 90
    // degrees. -X is on the right of a character that looks along +Z, hence the right turn
    // expected below.
    Face(*c, CoLocomotion::kFacing_Direction, vec3(-1.0f, 0.0f, 0.0f));
    c->SetThrottle(vec3(-1.0f, 0.0f, 0.0f));
    body->SetAbsOrientation(quat::Identity());
    c->SetTurnRate(0.0f);  // the test turns the body
    Tick(*c);
    EXPECT_EQ(c->MotionNode()->GetSpeed(), 0.0f);
    ASSERT_NE(c->TurnNode(), nullptr);
    EXPECT_EQ(c->TurnNode()->GetClip(), turn);
    EXPECT_EQ(c->TurnDirection(), kDIRECTION_Right);
    EXPECT_EQ(Layer(*c, kAP_Turn), std::vector<BlendNode*>{c->TurnNode()});

    body->SetAbsOrientation(Yaw(-29.0f));  // 61 degrees left: past both limits of 60
    // The cosine of 61 degrees is about 0.485 and misses the limit, cos 60 = 0.5. At 59 degrees,
    // tried next, it is about 0.515 and the walk may start.
    Tick(*c);
    EXPECT_EQ(c->MotionNode()->GetSpeed(), 0.0f);
    body->SetAbsOrientation(Yaw(-31.0f));  // 59 degrees: within both
    Tick(*c);
    EXPECT_GT(c->MotionNode()->GetSpeed(), 0.0f);
}

// A character whose stance was stopped has no locomotion blend: standing
// or asked to move, its ticks fade nothing and warn of nothing.
TEST_F(CoLocomotionCharacterTest, ACharacterWithoutALocomotionBlendFadesNothing) {
    C* c = Walker();
    c->StopStance();
    ASSERT_EQ(c->LocomotionNode(), nullptr);
    // Made after StopStance, so it catches only what the two ticks report: one while standing, one
    // while asked to move.
    test::TraceCapture trace;
    Tick(*c);
    c->SetThrottle(vec3(0.0f, 0.0f, 1.0f));
    Tick(*c);
    EXPECT_FALSE(trace.Contains("not on this stack"));
    EXPECT_EQ(c->LocomotionNode(), nullptr);
}

TEST_F(CoLocomotionCharacterTest, TurnAngleAccessorsClampAndRefuseNonFiniteValues) {
    // The accessors need neither an entity nor a world, so a bare object will do.
    C c;
    EXPECT_TRUE(c.HasMovingTurnLimit());
    EXPECT_NEAR(c.GetMaxMovingTurnAngle(), 60.0f, 1e-3f);
    // 180 switches the limit off altogether and still reads back as 180.
    c.SetMaxMovingTurnAngle(180.0f);
    EXPECT_FALSE(c.HasMovingTurnLimit());
    // NaN is ignored: the limit stays off and the angle stays at 180.
    c.SetMaxMovingTurnAngle(kNaN);
    EXPECT_FALSE(c.HasMovingTurnLimit());
    EXPECT_NEAR(c.GetMaxMovingTurnAngle(), 180.0f, 1e-3f);
    // A small angle is raised to the lower bound of 5, and the limit is on again.
    c.SetMaxMovingTurnAngle(2.0f);
    EXPECT_TRUE(c.HasMovingTurnLimit());
    EXPECT_NEAR(c.GetMaxMovingTurnAngle(), 5.0f, 1e-3f);
    // A negative angle lifts this limit: with a cosine of -1 even a movement straight backward is
    // allowed.
    c.SetMaxMovementAngle(-1.0f);
    EXPECT_EQ(c.MovementCosine(), -1.0f);
    // 179 is cut to the upper bound of 175. The infinity that follows is refused, so 175 is still
    // there afterwards.
    c.SetMaxMovementAngle(179.0f);
    EXPECT_NEAR(c.GetMaxMovementAngle(), 175.0f, 1e-3f);
    c.SetMaxMovementAngle(std::numeric_limits<float>::infinity());
    EXPECT_NEAR(c.GetMaxMovementAngle(), 175.0f, 1e-3f);
}

// Releasing the throttle while walking fast: the stop clip of the window the
// walk phase lies in, or nothing until a window comes.
TEST_F(CoLocomotionCharacterTest, StopClipsFollowTheWalkPhase) {
    struct Case {
        float phase;
        const RsRef<AnimResource>* clip;
    };
    // The stop clips belong to the phases 0 and 0.5. The rows with 0.47 and 0.52 show that a
    // window reaches to both sides of its phase; 0.02 lies in the one at 0, and 0.3 lies in
    // neither.
    for (const Case& t : {Case{0.52f, &stop5}, Case{0.3f, nullptr}, Case{0.47f, &stop5}, Case{0.02f, &stop0}}) {
        MakeWorld(WORLD_Game);
        C* c = Walker([](C& w) { w.SetMaxMovingTurnAngle(180.0f); });
        body->velocity = vec3(0.0f, 0.0f, 4.0f);
        c->SetThrottle(vec3(0.0f, 0.0f, 1.0f));
        Step(6);  // the locomotion fades in fully
        ASSERT_GE(StackOf(*c).GetNodeFade(c->LocomotionNode()), 0.99999f);
        c->SetThrottle(vec3());
        // Set right before the tick, so that the tick decides on this phase and not on one the
        // walk has moved on to.
        c->MotionNode()->SetPhase(t.phase);
        Tick(*c);
        if (t.clip == nullptr) {
            EXPECT_EQ(c->StopNode(), nullptr) << t.phase;
            // The walk goes on at full weight, although the throttle is released, until a window
            // is reached.
            EXPECT_EQ(StackOf(*c).GetNodeFade(c->LocomotionNode()), 1.0f);
        } else {
            ASSERT_NE(c->StopNode(), nullptr) << t.phase;
            EXPECT_EQ(c->StopNode()->GetClip(), *t.clip) << t.phase;
            EXPECT_EQ(Layer(*c, kAP_Turn), std::vector<BlendNode*>{c->StopNode()});
        }
    }
}

TEST_F(CoLocomotionCharacterTest, TheTopSpeedOverrideScriptFunctions) {
    C* c = Walker();
    ScriptState state;
    ASSERT_TRUE(state.Create());
    lua_State* L = state.L();
    ASSERT_TRUE(OpenGameLibraries(L));
    // The script reaches the character through its entity, so the world is registered for the
    // length of the test and unregistered before the fixture lets go of it.
    EntityWorld::Register(world.get());
    LuaPushObject(L, c->GetEntity());
    lua_setglobal(L, "walker");
    const auto run = [&](const std::string& code) {
        lua_settop(L, 0);
        EXPECT_TRUE(LoadScriptBuffer(L, code.c_str(), code.size(), "=test") == 0 && lua_pcall(L, 0, 0, 0) == 0)
            << code;
    };
    // Read once, because every top speed is multiplied by it. Before scaling, the values are 4
    // from walkFast and 2 from the override.
    const float scaler = c->GetSpeedScaler();
    EXPECT_EQ(c->GetMaxSpeed(1.0f), 4.0f * scaler);
    // A missing speed and a NaN must both leave the override off, and neither may raise a Lua
    // error, as run() checks that too.
    run("game.EnableTopSpeedOverride(walker)");
    run("game.EnableTopSpeedOverride(walker, 0/0)");
    EXPECT_FALSE(c->topSpeedOverride);
    run("game.EnableTopSpeedOverride(walker, 2)");
    EXPECT_EQ(c->GetMaxSpeed(1.0f), 2.0f * scaler);
    // One argument too many, so the call does nothing and the override stays on.
    run("game.DisableTopSpeedOverride(walker, 1)");
    EXPECT_TRUE(c->topSpeedOverride);
    run("game.DisableTopSpeedOverride(walker)");
    EXPECT_EQ(c->GetMaxSpeed(1.0f), 4.0f * scaler);
    // Switching off also puts the stored speed back to -1, which stands for no override.
    EXPECT_EQ(c->overrideSpeeds[3], -1.0f);
    EntityWorld::Unregister(world.get());
}

TEST_F(CoLocomotionCharacterTest, ALandingClipPlaysOnceAfterFalling) {
    C* c = Walker();
    body->SwitchToState(CoPhysicsCharacter::kPhysFalling);
    // The state change alone picks the stance and sets what WasAirborne() reads; no tick runs in
    // between.
    EXPECT_EQ(c->GetCurrentStance(), falling.Get());
    EXPECT_TRUE(c->WasAirborne());
    body->SwitchToState(CoPhysicsCharacter::kPhysOnGround);
    EXPECT_EQ(c->GetCurrentStance(), ground.Get());
    // The landing clip goes on the kAP_AIAnim layer at the moment of the state change, next to the
    // ground stance that has just started.
    const std::vector<BlendNode*> landing = Layer(*c, kAP_AIAnim);
    ASSERT_EQ(landing.size(), 1u);
    EXPECT_EQ(static_cast<BlendNode_Control*>(landing[0])->GetClip(), land);

    // Walking off a ledge (in air, not falling) and landing plays nothing.
    MakeWorld(WORLD_Game);
    c = Walker();
    body->SwitchToState(CoPhysicsCharacter::kPhysInAir);
    EXPECT_FALSE(c->WasAirborne());
    // Puts the character in the stance that has the landing clip without a fall. Only
    // WasAirborne() now differs from the first half, so it has to be what holds the clip back.
    c->SetStance(falling.Get(), 0.0f);
    body->SwitchToState(CoPhysicsCharacter::kPhysOnGround);
    EXPECT_TRUE(Layer(*c, kAP_AIAnim).empty());
}

TEST_F(CoLocomotionCharacterTest, TheStartingSoundNeedsEightStandingTicks) {
    // With 8, the body stands for seven steps after moving at tick 1 and moves again at tick 9, a
    // gap of 8, so the sound plays. With 7 it moves again at tick 8, a gap of 7, and stays silent.
    for (const int standing : {8, 7}) {
        MakeWorld(WORLD_Game);
        test::SoundLog sounds;
        C* c = Walker([](C& w) {
            w.startingMovementSoundCue.name = Name::Intern("Start");
            w.SetMaxMovingTurnAngle(180.0f);
        });
        body->velocity = vec3(0.0f, 0.0f, 1.0f);
        c->SetThrottle(vec3(0.0f, 0.0f, 1.0f));
        Step();  // moving at tick 1 (after the first tick, the last moving tick is 0)
        // Drops whatever the first start may have played, since only the second start is under
        // test.
        sounds.played.clear();
        body->velocity = vec3();
        Step(standing - 1);
        body->velocity = vec3(0.0f, 0.0f, 1.0f);
        Step();
        EXPECT_EQ(sounds.played, standing >= 8 ? std::vector<std::string>{"Start"} : std::vector<std::string>{})
            << standing;
    }
}

TEST_F(CoLocomotionCharacterTest, StoppingRootMotionClearsTheMotionClipsTranslation) {
    C* c = Walker();
    for (const auto* clips : {&c->MotionNode()->ForwardClips(), &c->MotionNode()->BackwardClips()})
        for (const BlendNode_Motion::Clip& clip : *clips)
            clip.node->SetRootMotionFlags(BlendNode_Control::kRootMotionAll);  // as clips that move do
    PhysicsStopRootMotion stop;
    // Handed straight to the component. Only the translation goes: the rotation flag has to
    // survive on both the forward and the backward clips.
    c->HandleMessage(stop);
    for (const auto* clips : {&c->MotionNode()->ForwardClips(), &c->MotionNode()->BackwardClips()})
        for (const BlendNode_Motion::Clip& clip : *clips)
            EXPECT_EQ(clip.node->GetRootMotionFlags(), BlendNode_Control::kRootMotionRotation);
}

TEST_F(CoLocomotionCharacterTest, PredicatesOfTheCharacterController) {
    // The walker is spawned for its body's sake: the predicates take the body, not the character.
    C* c = Walker();
    (void)c;
    EXPECT_FALSE(IsSliding(*body));
    body->SwitchToState(CoPhysicsCharacter::kPhysSliding);
    EXPECT_TRUE(IsSliding(*body));
    body->SwitchToState(CoPhysicsCharacter::kPhysInAir);
    EXPECT_TRUE(IsInAir(*body));
    // The message's type decides, not its contents: both messages are built without arguments, and
    // only the state change is recognised.
    EXPECT_TRUE(IsPhysicsStateChangedMessage(PhysicsStateChanged()));
    EXPECT_FALSE(IsPhysicsStateChangedMessage(PhysicsStopRootMotion()));
}

}  // namespace
}  // namespace Yx

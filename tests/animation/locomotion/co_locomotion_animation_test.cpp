/*
 * Checks how a layer picks and plays its stance: the breathe clip, weighted idles with dialogue
 * and partners, blinks, head tracking, and the effect and simulation data tied to a stance. Most
 * tests spawn a StanceLayer through Standing(), which sets the base stance before the entity is
 * created, and then change a stance, a delay or the throttle and step the world. Results are read
 * from the layer's nodes, the blend stack, an effect log and a static dialogue log. Steps have to
 * be counted with care for idles, since the first one only starts the initial delay. One test
 * drives the override stance through Lua.
 */
#include "animation/locomotion/co_locomotion_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "animation/blend_node_blend.h"
#include "animation/blend_node_look_at.h"
#include "animation/locomotion/locomotion_fixture.h"
#include "object/script/lua_api.h"
#include "physics/simulation/co_custom_simulation.h"
#include "physics/simulation/simulation_data.h"
#include "object/script/script_loader.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state.h"
#include "support/script_names.h"

namespace Yx {
namespace {

// Static because the dialogue seam captures nothing. It keeps its entries from one test to the
// next, so SetUp empties it.
std::vector<std::string>& DialogueLog() {
    static std::vector<std::string> log;
    return log;
}

class CoLocomotionAnimationTest : public test::LocomotionFixture {
protected:
    void SetUp() override {
        LocomotionFixture::SetUp();
        DialogueLog().clear();
        FillSeams([](LocomotionSeams& seams) {
            seams.playIdleDialogue = [](Entity&, const Name& trigger) { DialogueLog().push_back(trigger.CStr()); };
        });
        breathe = Clip(2.0f);
        // The last argument gives this clip the loop window that IdleDialogueAndPartners needs for
        // its loop counts; idleB has none.
        idleA = Clip(1.0f, 0.0f, 0.0f, true);
        idleB = Clip(1.0f);
        // The last argument of an idle says whether the head may go on tracking while it plays:
        // only idleB allows it.
        stance = AddStance([&](Stance& s) {
            s.breatheAnim = breathe;
            s.idleAnims.PushBack(Stance::IdleAnim(0.3f, idleA, false));
            s.idleAnims.PushBack(Stance::IdleAnim(0.3f, idleB, true));
        });
        // Shares the breathe clip with stance, so a new breathe node after a switch comes from the
        // change of stance and not from a different clip.
        other = AddStance([&](Stance& s) { s.breatheAnim = breathe; });
    }
    // A stance layer standing in stance from its creation, idles at once.
    test::StanceLayer* Standing(const char* name = "Stander") {
        // The callback runs before the entity is created, which is what makes stance the first
        // one. Tests that need longer delays raise them afterwards.
        return Spawn<test::StanceLayer>(name, new test::StanceLayer, nullptr, [&](test::StanceLayer& layer) {
            layer.SetBaseStance(stance);
            layer.minInitialIdleTime = 0.0f;
            layer.minTimeBetweenIdles = 0.0f;
        });
    }
    float Now() const { return float(world->ElapsedTime()); }

    RsRef<AnimResource> breathe, idleA, idleB;
    RsRef<Stance> stance, other;
};

TEST_F(CoLocomotionAnimationTest, TheFirstStanceStartsWhenTheEntityIsCreated) {
    test::StanceLayer* layer = Standing();
    EXPECT_FALSE(layer->IsStancePending());
    EXPECT_EQ(layer->GetCurrentStance(), stance.Get());
    ASSERT_NE(layer->BreatheNode(), nullptr);
    EXPECT_EQ(Layer(*layer, kAP_Breathe), std::vector<BlendNode*>{layer->BreatheNode()});
    // The layer listens for the deletion of its own breathe node;
    // ANodeRemovedFromOutsideDestroysTheComponentAtItsNextTick depends on this link.
    EXPECT_EQ(layer->BreatheNode()->GetDeleteListener(), layer);

    // The same stance again, even with another blend, changes nothing.
    BlendNode_Control* node = layer->BreatheNode();
    layer->SetStance(stance.Get(), 0.7f);
    EXPECT_EQ(layer->BreatheNode(), node);
    // Another stance replaces the breathe node.
    layer->SetStance(other.Get(), 0.2f);
    EXPECT_NE(layer->BreatheNode(), node);
    EXPECT_EQ(layer->GetCurrentStance(), other.Get());
}

TEST_F(CoLocomotionAnimationTest, AnOverrideSetBeforeCreationIsTheFirstStance) {
    auto* layer = new test::StanceLayer;
    layer->SetBaseStance(stance);
    // The layer has no entity yet, so the override is only remembered. Spawn then starts it in
    // place of the base stance, and clearing it later brings the base stance back.
    layer->SetOverrideStance(other.Get(), 0.3f);
    EXPECT_EQ(layer->GetCurrentStance(), nullptr);  // pending: nothing plays yet
    Spawn<test::StanceLayer>("Early", layer);
    EXPECT_EQ(layer->GetCurrentStance(), other.Get());
    layer->SetOverrideStance(nullptr, 0.1f);
    EXPECT_EQ(layer->GetCurrentStance(), stance.Get());
}

// The idle draw: weights {0.3, 0.3}; a draw at or above 0.6 chooses none
// and waits MinTimeBetweenIdles, a draw in [0.3, 0.6) chooses the second.
TEST_F(CoLocomotionAnimationTest, IdlesAreDrawnByWeight) {
    // chosen points at one of the fixture's clips, or is null when the draw should give no idle.
    struct Case {
        float low, high;
        const RsRef<AnimResource>* chosen;
    };
    for (const Case& c : {Case{0.6f, 1.0f, nullptr}, Case{0.3f, 0.6f, &idleB}, Case{0.0f, 0.3f, &idleA}}) {
        MakeWorld(WORLD_Game);
        test::StanceLayer* layer = Standing();
        Step();  // the first idle time passes: the initial delay starts
        EXPECT_EQ(layer->IdleNode(), nullptr);
        // Raised only after the first step, so that it cannot hold back the draw under test. A
        // draw without a result at time t must then put the next attempt at t + 4.
        layer->minTimeBetweenIdles = 4.0f;
        // Prepared right before the step, because another draw from the same generator in between
        // would use it up.
        SeedNextDraw(c.low, c.high);
        Step();
        if (c.chosen == nullptr) {
            EXPECT_EQ(layer->IdleNode(), nullptr);
            EXPECT_FLOAT_EQ(layer->NextIdleTime(), Now() + 4.0f);
            continue;
        }
        ASSERT_NE(layer->IdleNode(), nullptr) << c.low;
        EXPECT_EQ(layer->IdleNode()->GetClip(), *c.chosen);
        EXPECT_EQ(layer->IdleAllowsHeadTracking(), c.chosen == &idleB);
        // Nobody shares the idle: it ends at once.
        EXPECT_TRUE(layer->IdleNode()->UsesDeferredPhase());
    }
}

TEST_F(CoLocomotionAnimationTest, WalkingThenStoppingWaitsTheInitialIdleTime) {
    test::StanceLayer* layer = Standing();
    Step();  // the initial delay (0) starts: the next idle is due
    // Two different delays show which one was used: the stop must give now + 5, where the wait
    // between idles would give now + 4.
    layer->minInitialIdleTime = 5.0f;
    layer->minTimeBetweenIdles = 4.0f;
    layer->SetThrottle(vec3(0.0f, 0.0f, 1.0f));
    Step();
    // The walking step cancels the idle that was due; the step after the release begins a new
    // initial delay.
    layer->SetThrottle(vec3());
    Step();
    EXPECT_EQ(layer->IdleNode(), nullptr);
    EXPECT_FLOAT_EQ(layer->NextIdleTime(), Now() + 5.0f);
}

TEST_F(CoLocomotionAnimationTest, IdleDialogueAndPartners) {
    // Six entries, so that index 5 exists, and all of them idleA for its loop window.
    const RsRef<Stance> six = AddStance([&](Stance& s) {
        for (int i = 0; i < 6; ++i)
            s.idleAnims.PushBack(Stance::IdleAnim(1.0f, idleA, false));
    });
    test::StanceLayer* a = Standing("A");
    test::StanceLayer* b = Standing("B");
    a->SetStance(six.Get(), 0.0f);
    b->SetStance(six.Get(), 0.0f);
    a->SetIdlePartner(b->GetEntity());
    b->SetIdlePartner(a->GetEntity());  // partners naming each other play once

    a->PlayIdleByIndex(5, 3);
    EXPECT_NE(a->IdleNode(), nullptr);
    EXPECT_TRUE(DialogueLog().empty());  // index 5: no dialogue

    a->idleSpeedRange = Range<float>{1.2f, 0.8f};  // the wrong way round: read as 0.8 to 1.2
    // The generator's next value has to be peeked before PlayIdleByIndex draws it. A unit of 0.5,
    // for example, would give a speed of 0.8 + 0.4 x 0.5 = 1.0.
    const float unit = float(world->Random().Peek()) * 2.3283064e-10f;
    a->PlayIdleByIndex(1, 3);
    EXPECT_EQ(a->IdleNode()->GetSpeed(), 0.8f + (1.2f - 0.8f) * unit);
    // Index 1 gives DT_Idle2, as the trigger names count from 1. The name is logged twice because
    // the partner plays the idle too.
    EXPECT_EQ(DialogueLog(), (std::vector<std::string>{"DT_Idle2", "DT_Idle2"}));
    ASSERT_NE(b->IdleNode(), nullptr);
    EXPECT_EQ(b->IdleNode()->GetClip(), idleA);
    // The clip has a loop window: both loop it the same number of times.
    EXPECT_EQ(a->IdleLoopCount(), 3);
    EXPECT_EQ(b->IdleLoopCount(), 3);
    // A loop of its own idle uses up one pass, 3 to 2, and is answered with true; the partner's
    // node is refused.
    EXPECT_TRUE(a->OnLoop(a->IdleNode(), 0.0f, true));
    EXPECT_EQ(a->IdleLoopCount(), 2);
    EXPECT_FALSE(a->OnLoop(b->IdleNode(), 0.0f, true));  // not its idle
}

TEST_F(CoLocomotionAnimationTest, HeadTrackingLimits) {
    // Only pitchLimit depends on the switch: a yaw-only head gets a limit of 0 but keeps its pitch
    // range of 65. The two layers have different names because they live in the same world.
    for (const bool yawOnly : {false, true}) {
        test::StanceLayer* layer = Spawn<test::StanceLayer>(
            yawOnly ? "YawOnly" : "Free", new test::StanceLayer, nullptr, [&](test::StanceLayer& l) {
                l.SetBaseStance(stance);
                l.headJoint = Name::Intern("Head");
                l.headYawOnly = yawOnly;
            });
        BlendNode_LookAt* look = layer->HeadLookNode();
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(Layer(*layer, kAP_HeadLook), std::vector<BlendNode*>{look});
        EXPECT_EQ(look->pitchLimit, yawOnly ? 0.0f : 65.0f);
        EXPECT_EQ(look->pitchRange, 65.0f);
        EXPECT_EQ(look->yawLimit, 65.0f);
        EXPECT_EQ(look->yawRange, 65.0f);
    }
}

TEST_F(CoLocomotionAnimationTest, BlinksMakeOneOverlapWithAClipPerJoint) {
    test::StanceLayer* layer = Standing();
    layer->SetAmbientAnimationEnabled(true);
    layer->eyeBlinkJoints.PushBack(Name::Intern("Head"));
    layer->eyeBlinkJoints.PushBack(Name::Intern("Spine"));
    layer->eyeBlinkAnim = Clip(0.2f);
    // Standing() sets this to 0, which would let idles start; 100 seconds keeps them out of a test
    // about blinks.
    layer->minInitialIdleTime = 100.0f;
    Step();
    const std::vector<BlendNode*> blinks = Layer(*layer, kAP_EyeBlink);
    ASSERT_EQ(blinks.size(), 1u);
    // The cast is unchecked and relies on a blink being an overlap node. Its children follow the
    // order of eyeBlinkJoints, so child 1 starts at Spine.
    const auto* overlap = static_cast<const BlendNode_Overlap*>(blinks[0]);
    ASSERT_EQ(overlap->ChildCount(), 2u);
    EXPECT_EQ(static_cast<BlendNode_Control*>(overlap->GetChild(1))->StartJoint(), Name::Intern("Spine"));
    EXPECT_GE(layer->NextBlinkTime(), Now() + 0.5f);
    Step();  // the next blink waits its time
    // The first blink may still be playing or may be gone, but the next is due no sooner than 0.5
    // seconds later, so a second one cannot have joined it.
    EXPECT_LE(Layer(*layer, kAP_EyeBlink).size(), 1u);
}

// A stance node removed from outside: the stack's listener only records the
// request; the component goes on the main thread at its next tick.
TEST_F(CoLocomotionAnimationTest, ANodeRemovedFromOutsideDestroysTheComponentAtItsNextTick) {
    test::StanceLayer* layer = Standing();
    // Fetched first, because the step below destroys the layer; after that step only the entity
    // may still be used.
    Entity* entity = layer->GetEntity();
    StackOf(*layer).FadeOutNode(layer->BreatheNode(), 0.0f);
    Step();  // the stack deletes the node in the skeleton pass; the locomotion pass follows
    EXPECT_EQ(entity->GetComponent<CoLocomotionAnimation>(), nullptr);
}

TEST_F(CoLocomotionAnimationTest, TheStanceEffectFollowsItsSwitchAndStoppingKeepsTheStanceCurrent) {
    test::EffectLog effects;
    const RsRef<Stance> lit = AddStance([&](Stance& s) {
        s.breatheAnim = breathe;
        s.effect.SetName("Effects/Glow");
    });
    test::StanceLayer* layer = Spawn<test::StanceLayer>(
        "Lit", new test::StanceLayer, nullptr, [&](test::StanceLayer& l) { l.SetBaseStance(lit); });
    EXPECT_EQ(effects.created.size(), 1u);
    // Switching off twice creates nothing. Only the change from off to on creates a new effect,
    // which takes the count from 1 to 2.
    layer->SetStanceEffectEnabled(false);
    layer->SetStanceEffectEnabled(false);
    EXPECT_EQ(effects.created.size(), 1u);
    layer->SetStanceEffectEnabled(true);
    EXPECT_EQ(effects.created.size(), 2u);

    // Stopping removes the node but leaves the stance current, which is why RestoreStance then
    // finds nothing to change.
    layer->StopStance();
    EXPECT_EQ(layer->BreatheNode(), nullptr);
    EXPECT_EQ(layer->GetCurrentStance(), lit.Get());
    layer->RestoreStance(0.1f);  // still current: nothing starts
    EXPECT_EQ(layer->BreatheNode(), nullptr);
    EXPECT_EQ(effects.created.size(), 2u);
}

// SetOverrideStance(entity, name [, blend]): other counts do nothing; an
// empty name clears the override; a blend that is not a finite number is 0.1.
TEST_F(CoLocomotionAnimationTest, TheScriptFunctionSetsTheOverrideStance) {
    test::StanceLayer* layer = Standing();
    ScriptState state;
    ASSERT_TRUE(state.Create());
    lua_State* L = state.L();
    ASSERT_TRUE(OpenGameLibraries(L));
    // Registered while the script holds the entity, and unregistered at the end of the test,
    // before the fixture lets go of the world.
    EntityWorld::Register(world.get());
    LuaPushObject(L, layer->GetEntity());
    lua_setglobal(L, "walker");
    // Loading and running must both succeed, so a call with a wrong argument count has to be
    // ignored without a Lua error. The stack is emptied before and after, so no call sees what
    // another left behind.
    const auto call = [&](const std::string& args) {
        const std::string code = "game.SetOverrideStance(" + args + ")";
        lua_settop(L, 0);
        EXPECT_TRUE(LoadScriptBuffer(L, code.c_str(), code.size(), "=test") == 0 && lua_pcall(L, 0, 0, 0) == 0)
            << code;
        lua_settop(L, 0);
    };
    layer->SetOverrideStance(other.Get(), 0.0f);
    call("walker");
    call("walker, '', 0.2, 4");
    EXPECT_EQ(layer->GetOverrideStance(), other.Get());  // wrong counts: nothing
    call("walker, ''");
    EXPECT_EQ(layer->GetOverrideStance(), nullptr);
    EXPECT_EQ(layer->GetCurrentStance(), stance.Get());  // back to SelectStance

    // In Lua 0/0 is NaN and 1/0 is infinity, so both fall back to 0.1 seconds, which is a rate of
    // 1 / 0.1 = 10. -2 is finite and is taken as 0 instead.
    for (const char* blend : {"0/0", "1/0", "-2"}) {
        // Set again in each round, so that clearing it is a real change of stance with a new
        // breathe node to look at.
        layer->SetOverrideStance(other.Get(), 0.0f);
        call(std::string("walker, '', ") + blend);
        BlendLayer* breathe = StackOf(*layer).GetLayer(kAP_Breathe);
        ASSERT_NE(breathe, nullptr);
        // Stays at -1 if the node is not in the layer, and that fails the comparison with 10.
        float rate = -1.0f;
        for (const auto& entry : breathe->Entries())
            if (entry.node == layer->BreatheNode())
                rate = entry.rate;
        if (std::string(blend) == "-2")
            EXPECT_EQ(StackOf(*layer).GetNodeFade(layer->BreatheNode()), 1.0f) << blend;  // blend 0: in at once
        else
            EXPECT_NEAR(rate, 10.0f, 1e-3f) << blend;  // 0.1 s
    }
    EntityWorld::Unregister(world.get());
}

// Leaving a stance sets a simulation switch not yet made back to the data
// the simulation started with.
TEST_F(CoLocomotionAnimationTest, StoppingAStanceResetsThePendingSimulationData) {
    Rs_Descriptor& descriptor = SimulationData::StaticRsDescriptor();
    // Each call makes a record and a row of its own, so base and cloth compare as different
    // although nothing in them is set.
    const auto addData = [&] {
        void* record = RsRecordManager<SimulationData>(kMEMTAG_GameRsrc).CreateObject(descriptor);
        RsRef<SimulationData> ref(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&descriptor, record))));
        ref.AddRef();
        return ref;
    };
    const RsRef<SimulationData> base = addData();
    const RsRef<SimulationData> cloth = addData();
    test::StanceLayer* layer = Standing();
    auto* simulation = new CoCustomSimulation;
    // Set before the component is added, so base is what the simulation starts with and what
    // StopStance has to return to.
    simulation->SetDataReference(base);
    ASSERT_TRUE(layer->GetEntity()->AddComponent(simulation));
    simulation->SetSimulationData(cloth);  // what a stance's override asks for
    // Shows that the switch is still waiting. Without this check the last comparison could hold
    // with nothing to undo.
    EXPECT_EQ(simulation->GetPendingData(), cloth);
    layer->StopStance();
    EXPECT_EQ(simulation->GetPendingData(), simulation->GetBaseData());
}

TEST(ScriptNamesOfOwner, AnimationLocomotionRegistersEveryNameNotPending) {
    test::ExpectScriptNamesOfOwner("animation/locomotion");
}

}  // namespace
}  // namespace Yx

/*
 * Checks an animator that keeps an idle clip looping on blend layer 1 of a prop's skeleton and
 * queues active clips and sleeps as actions of its state machine. The fixture builds props from
 * one idle and three active clips, then reads the outcome back from two places: the skeleton's
 * blend stack for the idle, the state machine's root action for the queue. Step advances both by
 * whole ticks. Random choices are predicted by a second generator with the same seed, so the order
 * of the draws is part of what is tested.
 */
#include "game/mechs/co_ambient_animator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/animation_actions.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "core/random_generator.h"
#include "game/combat/combat_messages.h"
#include "game/mechs/test_mech_fixture.h"
#include "object/entity/state_machine.h"

namespace Yx {
namespace {

// Thirty ticks make one second, so a half-second active clip lasts 15 ticks and the two-second
// idle 60.
constexpr float kTick = 1.0f / 30.0f;

class CoAmbientAnimatorTest : public test::MechFixture {
protected:
    void SetUp() override {
        MechFixture::SetUp();
        m_idle = AddAnim(2.0f);
        for (int i = 0; i < 3; ++i)
            m_active.push_back(AddAnim(0.5f));
    }

    RsRef<AnimResource> AddAnim(float seconds) {
        AnimResource* clip = AnimResource::Create();
        clip->SetDuration(seconds);
        RsRef<AnimResource> ref(AddRow(AnimResource::StaticRsDescriptor(), clip));
        ref.AddRef();
        return ref;
    }

    // An animated prop: a skeleton and the animator, configured by setup
    // before it is added.
    template <class F>
    CoAmbientAnimator& MakeProp(F&& setup) {
        Entity* entity = Make("Prop");
        // The skeleton goes in first, so that its blend layers are there when the animator is
        // added and starts the idle.
        EXPECT_TRUE(entity->AddComponent(new test::RiggedSkeleton()));
        auto* animator = new CoAmbientAnimator();
        animator->idleAnimation = m_idle;
        for (const RsRef<AnimResource>& clip : m_active)
            animator->activeAnimations.PushBack(clip);
        // Setup runs after the default clips are filled in, so it can clear them, and before
        // AddComponent, because the idle loop is already on layer 1 when MakeProp returns and a
        // flag changed later would miss that start.
        setup(*animator);
        EXPECT_TRUE(entity->AddComponent(animator));
        return *animator;
    }
    CoAmbientAnimator& MakeProp() {
        return MakeProp([](CoAmbientAnimator&) {});
    }

    // Needs a prop that has a skeleton, since the result of CoSkeleton::Of is dereferenced
    // unchecked.
    static BlendStack& Stack(const CoAmbientAnimator& animator) {
        return *CoSkeleton::Of(animator.GetEntity())->GetRootBlendLayers();
    }
    // Clip nodes on layer, fading ones left out unless asked for.
    static std::vector<BlendNode_Control*> Nodes(const CoAmbientAnimator& animator, int32_t layer,
                                                 bool fading = false) {
        std::vector<BlendNode_Control*> out;
        // A layer that was never made gives an empty list, the same as a layer whose nodes are all
        // fading out; Stack(...).LayerCount() tells the two apart.
        if (const BlendLayer* entries = Stack(animator).GetLayer(layer))
            for (const BlendLayer::Entry& entry : entries->Entries())
                if (entry.node != nullptr && (fading || entry.fadingOut == 0))
                    out.push_back(static_cast<BlendNode_Control*>(entry.node));
        return out;
    }
    // The queued actions: "play <index of the active clip, or idle>",
    // "loop <index>" for a play until aborted, "sleep".
    std::vector<std::string> Queued(const CoAmbientAnimator& animator) const {
        std::vector<std::string> out;
        // Other kinds of action are passed over, so an empty result means that no play and no
        // sleep is queued.
        for (Action* action = animator.GetStateMachine()->GetRootAction().FirstLiveChild(); action != nullptr;
             action = action->NextSibling()) {
            if (const auto* play = RTTICast<PlayAnimAction>(action)) {
                std::string clip = "idle";
                // A clip is known by its place in m_active; one not found there reads as "idle".
                for (size_t i = 0; i < m_active.size(); ++i)
                    if (play->GetClip() == m_active[i])
                        clip = std::to_string(i);
                out.push_back((play->LoopCount() == -1 ? "loop " : "play ") + clip);
            } else if (RTTICast<SleepAction>(action) != nullptr) {
                out.emplace_back("sleep");
            }
        }
        return out;
    }
    static void Step(CoAmbientAnimator& animator, uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; ++i) {
            // The state machine goes first, so a clip it starts is advanced in the same tick;
            // completions are notified last, once RunStep has moved the clips.
            animator.GetStateMachine()->Tick(kTick);
            Stack(animator).RunStep(kTick);
            Stack(animator).NotifyCompleted();
        }
    }

    RsRef<AnimResource> m_idle;
    std::vector<RsRef<AnimResource>> m_active;
};

TEST_F(CoAmbientAnimatorTest, ReflectsItsAttributesInOrder) {
    const AttributeList& list = CoAmbientAnimator::GetAttributeList();
    const char* names[] = {"IdleAnimation", "ActiveAnimations", "SleepRange", "AllowIdleInterruption",
                           "AutoActiveAnimations"};
    // The component's own attributes end the list, after the inherited ones, so the check starts
    // five from the end; the 5 must match the number of names above.
    uint32_t index = list.Count() - 5;
    for (const char* name : names)
        EXPECT_STREQ(list[index++]->GetName().CStr(), name);
    EXPECT_STREQ(list.FindByName("AutoActiveAnimations")->Description().CStr(),
                 "If false, the active animations will need to be triggered explicitly outside the component.");
    const CoAmbientAnimator defaults;
    EXPECT_EQ(defaults.sleepRange.min, 1.0f);
    EXPECT_EQ(defaults.sleepRange.max, 2.0f);
    EXPECT_TRUE(defaults.allowIdleInterruption);
    EXPECT_TRUE(defaults.autoActiveAnimations);
}

// The idle loop on layer 1, then an active clip and a sleep, drawn from the
// component's generator in that order.
TEST_F(CoAmbientAnimatorTest, LoopsTheIdleAndPlaysRandomActiveClips) {
    CoAmbientAnimator& animator = MakeProp();
    ASSERT_EQ(Nodes(animator, 1).size(), 1u);
    EXPECT_TRUE(Nodes(animator, 1)[0]->IsLooping());
    EXPECT_EQ(Nodes(animator, 1)[0]->GetClip(), m_idle);
    EXPECT_STREQ(animator.GetStateMachine()->GetCurrentState()->GetType().GetName().CStr(),
                 "CoAmbientAnimator::Idle");

    // Seeding after the prop is made discards whatever was drawn before, and both generators start
    // level.
    animator.GetRNG().Seed(9);
    RandomGenerator twin(9);
    for (int round = 0; round < 3; ++round) {
        Step(animator, 1);
        // The twin must draw in the component's order, clip index first and sleep second; swapped,
        // both values would differ.
        const uint32_t clip = twin.Next() % 3;
        const float sleep = twin.FloatInRange(1.0f, 2.0f);
        ASSERT_EQ(Queued(animator), (std::vector<std::string>{"play " + std::to_string(clip), "sleep"}));
        const auto* queued = RTTICast<SleepAction>(
            animator.GetStateMachine()->GetRootAction().FirstLiveChild()->NextSibling());
        EXPECT_EQ(queued->Duration(), sleep);
        // Empties the queue, so the next Step has to choose afresh instead of going on with the
        // clip and sleep already there.
        animator.GetStateMachine()->GetRootAction().AbortChildren();
    }

    // Without idle interruption: no idle loop, the idle clip follows instead.
    CoAmbientAnimator& plain = MakeProp([](CoAmbientAnimator& a) { a.allowIdleInterruption = false; });
    EXPECT_TRUE(Nodes(plain, 1).empty());
    Step(plain, 1);
    EXPECT_EQ(Queued(plain).back(), "play idle");
}

TEST_F(CoAmbientAnimatorTest, WithoutActiveClipsOnlyTheIdlePlays) {
    CoAmbientAnimator& animator = MakeProp([](CoAmbientAnimator& a) { a.activeAnimations.Clear(); });
    // The generator's index serves as a draw counter: unchanged after 30 ticks, it shows that an
    // animator with nothing to choose from takes no random numbers.
    const uint32_t draws = animator.GetRNG().GetIndex();
    Step(animator, 30);
    EXPECT_TRUE(Queued(animator).empty());
    EXPECT_EQ(Nodes(animator, 1).size(), 1u);
    EXPECT_EQ(animator.GetRNG().GetIndex(), draws);

    CoAmbientAnimator& bare = MakeProp([](CoAmbientAnimator& a) {
        a.activeAnimations.Clear();
        a.allowIdleInterruption = false;
        a.autoActiveAnimations = false;
    });
    EXPECT_EQ(Stack(bare).LayerCount(), 0u);
    GeneratorAffectingEntitiesMessage trigger;
    // Even an explicit trigger queues nothing when there is no active clip to pick.
    bare.HandleMessage(trigger);
    EXPECT_TRUE(Queued(bare).empty());
}

// Manual mode: only the generator's messages start and stop an active clip;
// turret messages change nothing. Automatic mode: they pause and resume.
TEST_F(CoAmbientAnimatorTest, MessagesDriveManualAndPauseAutomaticAnimators) {
    CoAmbientAnimator& manual = MakeProp([](CoAmbientAnimator& a) { a.autoActiveAnimations = false; });
    Step(manual, 30);
    EXPECT_TRUE(Queued(manual).empty());
    TurretDisableMessage disable;
    TurretEnableMessage enable;
    manual.HandleMessage(disable);
    EXPECT_FALSE(manual.IsPaused());
    GeneratorAffectingEntitiesMessage affecting;
    manual.HandleMessage(affecting);
    ASSERT_EQ(Queued(manual).size(), 1u);
    // Only the prefix is compared, because the generator is not seeded here and the index after it
    // may be 0, 1 or 2.
    EXPECT_EQ(Queued(manual)[0].substr(0, 5), "loop ");
    GeneratorAffectingNoEntitiesMessage none;
    manual.HandleMessage(none);
    EXPECT_TRUE(Queued(manual).empty());

    CoAmbientAnimator& automatic = MakeProp();
    // Paused before its first Step, so the queue starts empty and the ten ticks below show that
    // nothing is added.
    automatic.HandleMessage(disable);
    EXPECT_TRUE(automatic.IsPaused());
    // Pausing keeps the idle node on its layer at speed 0, so its time stands still until enabling
    // sets the speed back to 1.
    EXPECT_EQ(Nodes(automatic, 1)[0]->GetSpeed(), 0.0f);
    Step(automatic, 10);
    EXPECT_TRUE(Queued(automatic).empty());  // a paused animator thinks nothing new
    EXPECT_EQ(Nodes(automatic, 1)[0]->GetTime(), 0.0f);
    automatic.HandleMessage(enable);
    EXPECT_EQ(Nodes(automatic, 1)[0]->GetSpeed(), 1.0f);
    Step(automatic, 1);
    EXPECT_EQ(Queued(automatic).size(), 2u);
}

// Disabling aborts the queue and fades layer 1; a second enable adds no
// second idle node; re-enabling after a disable adds one again.
TEST_F(CoAmbientAnimatorTest, EnablingAddsOneIdleNode) {
    CoAmbientAnimator& animator = MakeProp();
    Step(animator, 1);
    animator.SetEnabled(true);
    animator.SetEnabled(true);
    // Fading nodes are counted as well, so an enable that faded out the old idle and started
    // another would show up as two.
    EXPECT_EQ(Nodes(animator, 1, true).size(), 1u);

    animator.SetEnabled(false);
    EXPECT_TRUE(Queued(animator).empty());
    // The idle may still be fading out on the layer; Nodes leaves it out by default.
    EXPECT_TRUE(Nodes(animator, 1).empty());
    Step(animator, 10);
    EXPECT_TRUE(Queued(animator).empty());

    animator.SetEnabled(true);
    EXPECT_EQ(Nodes(animator, 1).size(), 1u);
    animator.SetEnabled(true);
    EXPECT_EQ(Nodes(animator, 1).size(), 1u);

    // A prop without a skeleton is enabled and disabled quietly.
    Entity* bare = Make("Bare");
    // With no skeleton there are no blend layers to act on, and the calls below must cope with
    // that.
    auto* alone = new CoAmbientAnimator();
    ASSERT_TRUE(bare->AddComponent(alone));
    alone->SetEnabled(false);
    alone->SetEnabled(true);
    alone->SetPaused(true);
    // Pausing and enabling are separate states: the paused animator still counts as enabled.
    EXPECT_TRUE(alone->IsEnabled());
}

}  // namespace
}  // namespace Yx

#include "animation/animation_actions.h"

#include <gtest/gtest.h>

#include <memory>

#include "animation/animation_priority.h"
#include "animation/blend_node_blend.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/clip_resources.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/pose_matcher.h"
#include "animation/rig_rows.h"
#include "animation/skeleton_pass.h"
#include "animation/skeleton_test_support.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// At this step a clip of 0.5 s lasts 15 ticks and one of 2 s lasts 60; the tick bounds in the
// tests are worked out from it.
constexpr float kTick = 1.0f / 30.0f;

// One entity with a skeleton over the level rig in a world without workers;
// the stack is evaluated by hand, as the skeleton pass does each tick.
class PlayAnimActionTest : public test::ClipResourceTest {
protected:
    // The worker count and hooks are set before the world exists, and their old values are kept
    // for TearDown. The rig is set before the skeleton joins the entity. The last assertion
    // matters because Step and NodeAt use the root blend layers without a null check.
    void SetUp() override {
        ClipResourceTest::SetUp();
        m_workers = SimWorld::SetWorkerCount(0);
        m_hooks = InstallSkeletonPassHooks();
        world = std::make_unique<SimWorld>(WORLD_Game);
        world->Init();
        Entity* entity = Entity::Create(Name::Intern("Player"), world.get(), &domain);
        entity->AddComponent(new test::RecordingTransform);
        skeleton = new CoSkeleton;
        skeleton->SetRig(test::AddRigRow(&test::BuildLevelRig));
        ASSERT_TRUE(entity->AddComponent(skeleton));
        ASSERT_NE(skeleton->GetRootBlendLayers(), nullptr);
    }
    // Entities go while their world is still alive, then the world, then whatever is still queued
    // for destruction. The hooks and worker count are put back only after that, so the destruction
    // runs under the same settings as the test.
    void TearDown() override {
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        ProcessPendingDestroys();
        SetAnimationHooks(m_hooks);
        SimWorld::SetWorkerCount(m_workers);
        ClipResourceTest::TearDown();
    }
    RsRef<AnimResource> Clip(float duration) {
        test::ClipRecipe recipe;
        recipe.keyed = true;
        recipe.duration = duration;
        return AddClip(recipe);
    }
    // The stack's run and the completion listeners, then the action.
    Action::Status Step(Action& action) {
        // The order matters: the stack advances the nodes and reports completions first, so an
        // action whose clip ends in this tick can already answer Succeeded in the same step.
        BlendStack* stack = skeleton->GetRootBlendLayers();
        stack->Evaluate(kTick, nullptr);
        stack->NotifyCompleted();
        return action.Tick(kTick);
    }
    // Ticks until the action ends (at most 200); -1 when it does not succeed.
    int TicksToSuccess(Action& action) {
        // Counting starts at 1, so the result includes the step that succeeded. The limit of 200
        // steps is about 6.7 s of play and keeps an action that never ends from hanging the test.
        for (int ticks = 1; ticks <= 200; ++ticks) {
            const Action::Status status = Step(action);
            if (status != Action::InProgress)
                return status == Action::Succeeded ? ticks : -1;
        }
        return -1;
    }
    // Looks only at the first entry of the layer. A layer that does not exist and a layer without
    // entries both give null, so null means that nothing plays at that priority.
    BlendNode* NodeAt(int32_t priority) {
        BlendLayer* layer = skeleton->GetRootBlendLayers()->GetLayer(priority);
        return layer != nullptr && !layer->Entries().IsEmpty() ? layer->Entries()[0].node : nullptr;
    }

    // Declared before the world, so it is destroyed after it. The skeleton below is a plain
    // pointer that is not deleted here, since AddComponent hands it to the entity; it must not be
    // used after TearDown has destroyed the entities.
    Domain domain{Name::Intern("AnimActionDomain")};
    std::unique_ptr<SimWorld> world;
    CoSkeleton* skeleton = nullptr;

private:
    int m_workers = 0;
    AnimationHooks m_hooks{};
};

// The type of the second argument picks the meaning: the integer 3 is a loop count, while the
// float 2.0f is a play time and leaves the count at -1, which is endless. Writing 2 for 2.0f would
// silently ask for two loops. A default-made action has no root joint and counts as done.
TEST_F(PlayAnimActionTest, ConstructionForms) {
    const RsRef<AnimResource> clip = Clip(1.0f);
    const PlayAnimAction once(clip);
    const PlayAnimAction thrice(clip, 3);
    const PlayAnimAction timed(clip, 2.0f);
    const PlayAnimAction reflected;
    EXPECT_EQ(once.LoopCount(), 1);
    EXPECT_EQ(once.PlayTime(), -1.0f);
    EXPECT_EQ(thrice.LoopCount(), 3);
    EXPECT_EQ(timed.LoopCount(), -1);
    EXPECT_EQ(timed.PlayTime(), 2.0f);
    EXPECT_FALSE(once.IsDone());
    EXPECT_EQ(once.RootJoint(), BlendNode_Control::RootJointName());
    EXPECT_EQ(once.Priority(), kAP_AIAnim);
    EXPECT_TRUE(reflected.IsDone());
    EXPECT_TRUE(reflected.RootJoint().IsEmpty());
    EXPECT_EQ(&PlayAnimAction::StaticType(), &once.GetType());
}

TEST_F(PlayAnimActionTest, ACountOfThreePlaysTheClipThreeTimes) {
    const RsRef<AnimResource> clip = Clip(0.5f);
    PlayAnimAction play(clip, 3);
    play.SetOwner(skeleton);
    play.OnActivate();
    // Activation alone puts the node on the stack, before any evaluation. The node loops even
    // though the count is finite, because the action ends the looping itself by its answer to
    // OnLoop.
    auto* node = static_cast<BlendNode_Control*>(NodeAt(kAP_AIAnim));
    ASSERT_EQ(node, play.GetNode());
    EXPECT_TRUE(node->IsLooping());
    EXPECT_EQ(node->GetLoopListener(), &play);
    // Each wrap asks the loop listener: on after the first and second ends,
    // success and no more looping at the third.
    EXPECT_TRUE(play.OnLoop(node, 0.0f, false));
    EXPECT_TRUE(play.OnLoop(node, 0.0f, false));
    // A tick between two wraps leaves the play running, as only the third end uses up the count.
    EXPECT_EQ(play.Tick(kTick), Action::InProgress);
    EXPECT_FALSE(play.OnLoop(node, 0.0f, false));
    EXPECT_EQ(play.GetStatus(), Action::Succeeded);
    EXPECT_TRUE(play.IsDone());
    // On the last loop the action lets go of the node and takes its listeners off it. The node is
    // still on the stack, so a listener left behind would point at an action that may be gone.
    EXPECT_EQ(play.GetNode(), nullptr);
    EXPECT_EQ(node->GetLoopListener(), nullptr);
    EXPECT_EQ(node->GetDeleteListener(), nullptr);
}

TEST_F(PlayAnimActionTest, TheStackDrivesThreePlaysToTheEnd) {
    const RsRef<AnimResource> clip = Clip(0.5f);
    PlayAnimAction play(clip, 3);
    play.SetOwner(skeleton);
    play.SetBlendIn(0.0f);
    play.OnActivate();
    const int ticks = TicksToSuccess(play);
    // Three plays of 15 ticks each, give or take the tick the end lands in.
    EXPECT_GE(ticks, 44);
    EXPECT_LE(ticks, 47);
}

// Sixty ticks make up the 2 s, and one more is allowed for rounding. The clip lasts only 0.5 s, so
// it has to wrap several times before the time is up.
TEST_F(PlayAnimActionTest, ATimedPlayLoopsUntilItsTimeAndFadesOnDeactivation) {
    const RsRef<AnimResource> clip = Clip(0.5f);
    PlayAnimAction play(clip, 2.0f);
    play.SetOwner(skeleton);
    play.OnActivate();
    BlendNode* node = NodeAt(kAP_AIAnim);
    ASSERT_NE(node, nullptr);
    const int ticks = TicksToSuccess(play);
    EXPECT_GE(ticks, 60);
    EXPECT_LE(ticks, 61);
    // The play time asked for stays; the time left ran out.
    EXPECT_FLOAT_EQ(play.PlayTime(), 2.0f);
    EXPECT_LE(play.TimeLeft(), 0.0f);
    // Running out of time differs from running out of loops: the action succeeds but keeps its
    // node until OnDeactivate, which releases the node and sets the count to 0.
    ASSERT_EQ(play.GetNode(), node);  // still looping
    play.OnDeactivate();
    EXPECT_EQ(play.GetNode(), nullptr);
    EXPECT_EQ(play.LoopCount(), 0);
    EXPECT_TRUE(play.IsDone());
    // The node fades out over the blend-out: gone after 0.1 s of ticks.
    EXPECT_LT(skeleton->GetRootBlendLayers()->GetNodeFade(node), 1.0f + 1e-6f);
    // Five ticks are about 0.167 s, enough to pass the 0.1 s blend-out and have the node taken off
    // its layer.
    for (int i = 0; i < 5; ++i)
        skeleton->GetRootBlendLayers()->Evaluate(kTick, nullptr);
    EXPECT_EQ(NodeAt(kAP_AIAnim), nullptr);
}

TEST_F(PlayAnimActionTest, CompletionOrDeletionEndsThePlay) {
    const RsRef<AnimResource> clip = Clip(0.5f);
    // The callbacks are called directly here rather than by the stack, so the node stays valid in
    // both rounds and its cleared listener can still be read. Both ways of ending must leave the
    // action in the same state.
    for (const bool deleted : {false, true}) {
        PlayAnimAction play(clip);
        play.SetOwner(skeleton);
        play.OnActivate();
        BlendNode* node = play.GetNode();
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(static_cast<BlendNode_Control*>(node)->IsLooping());
        if (deleted)
            EXPECT_TRUE(play.OnNodeDelete(node));
        else
            play.OnNodeComplete(node);
        EXPECT_EQ(play.GetStatus(), Action::Succeeded);
        EXPECT_TRUE(play.IsDone());
        EXPECT_EQ(play.LoopCount(), 0);
        EXPECT_EQ(node->GetCompleteListener(), nullptr);
        // The action has already let go of the node, so the test stops it itself before the next
        // round starts a new play on the same layer.
        skeleton->GetRootBlendLayers()->StopNode(node);
    }
}

TEST_F(PlayAnimActionTest, WithoutAClipNothingPlays) {
    // A clipless play waits for its time limit (for ever without one); the
    // reflection-made one is done at once.
    PlayAnimAction none{RsRef<AnimResource>()};
    none.SetOwner(skeleton);
    none.OnActivate();
    EXPECT_EQ(NodeAt(kAP_AIAnim), nullptr);
    // A hundred ticks are over 3 s, well past any clip used here, and the play must still be
    // waiting.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(none.Tick(kTick), Action::InProgress);
    // This play has neither an owner nor an activation; its time limit works from Tick alone. Two
    // ticks of 0.05 s use up the 0.1 s exactly, and reaching the limit is enough to succeed.
    PlayAnimAction limited(RsRef<AnimResource>(), 1, 0.1f);
    EXPECT_EQ(limited.Tick(0.05f), Action::InProgress);
    EXPECT_EQ(limited.Tick(0.05f), Action::Succeeded);
    PlayAnimAction reflected;
    reflected.OnActivate();
    EXPECT_EQ(reflected.Tick(kTick), Action::Succeeded);
    // A clip of no length has no frame to show: done at once, no node.
    PlayAnimAction empty(Clip(0.0f));
    empty.SetOwner(skeleton);
    empty.OnActivate();
    EXPECT_EQ(empty.GetNode(), nullptr);
    EXPECT_EQ(empty.Tick(kTick), Action::Succeeded);
}

// The settings are made before OnActivate because that is where the node is created and receives
// them. No evaluation follows, so the node's time is still exactly the start time of 0.25 s.
TEST_F(PlayAnimActionTest, TheSettingsReachTheNode) {
    const RsRef<AnimResource> clip = Clip(1.0f);
    PlayAnimAction play(clip);
    play.SetOwner(skeleton);
    play.SetPriority(kAP_AIAnim + 1);
    play.SetSpeed(2.0f);
    play.SetStartTime(0.25f);
    play.SetNodeFlags(BlendNode_Control::kRootMotionTranslation);
    play.SetRootTranslationScale(vec3(1.0f, 0.0f, 2.0f));
    play.SetKeepAlive(true);
    play.OnActivate();
    auto* node = static_cast<BlendNode_Control*>(NodeAt(kAP_AIAnim + 1));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetSpeed(), 2.0f);
    EXPECT_EQ(node->GetTime(), 0.25f);
    EXPECT_EQ(node->GetRootMotionFlags(), BlendNode_Control::kRootMotionTranslation);
    EXPECT_EQ(node->TranslationScale().z, 2.0f);
    EXPECT_TRUE(node->KeepsAliveAfterEnd());
    play.OnDeactivate();
}

// For a clip with a window, here 0.2 to 0.6 s, an endless play turns on the loop window instead of
// looping the whole clip. OnLoop still answers true, as a count of -1 never runs out.
TEST_F(PlayAnimActionTest, ALoopingClipWithWindowsLoopsThroughItsWindow) {
    test::ClipRecipe recipe;
    recipe.keyed = true;
    recipe.windows = {{0.2f, 0.6f}};
    PlayAnimAction play(AddClip(recipe), -1);
    play.SetOwner(skeleton);
    play.OnActivate();
    ASSERT_NE(play.GetNode(), nullptr);
    EXPECT_FALSE(play.GetNode()->IsLooping());
    EXPECT_TRUE(play.GetNode()->IsLoopWindowActive());
    EXPECT_TRUE(play.OnLoop(play.GetNode(), 0.0f, true));
    play.OnDeactivate();
}

// A ragdoll without bodies.
class StillRagdoll : public CoRagdollCharacter {
public:
    void SetImpactEffects(const ImpactEffectsData&) override {}
};

using RemoveCoRagdollTest = PlayAnimActionTest;

TEST_F(RemoveCoRagdollTest, DestroysTheRagdollOnceAndAnswersWhetherThereWasOne) {
    Entity* entity = skeleton->GetEntity();
    EXPECT_FALSE(RemoveCoRagdoll(*entity));
    auto* ragdoll = new StillRagdoll;
    ASSERT_TRUE(entity->AddComponent(ragdoll));
    EXPECT_TRUE(RemoveCoRagdoll(*entity));
    // The pointer is still read after the removal: the component is marked as destroyed while
    // GetComponent no longer finds it. A second removal therefore answers false, just as on an
    // entity that never had a ragdoll.
    EXPECT_TRUE(ragdoll->IsDestroyed());
    EXPECT_EQ(entity->GetComponent<CoRagdoll>(), nullptr);
    EXPECT_FALSE(RemoveCoRagdoll(*entity));
}

// ---- The pose recovery.

// The physics character, locomotion and stance as the test sets them.
class RecoveryServices : public PoseRecoveryServices {
public:
    // Construction installs the object as the current services and remembers the previous ones;
    // destruction puts those back. Copying is deleted because a copy would restore the previous
    // services a second time, while the original might still be in use.
    RecoveryServices() : m_previous(SetPoseRecoveryServices(this)) {}
    ~RecoveryServices() override { SetPoseRecoveryServices(m_previous); }
    RecoveryServices(const RecoveryServices&) = delete;
    RecoveryServices& operator=(const RecoveryServices&) = delete;
    // The body is copied out even when the answer is false, so a caller has to go by the return
    // value and not by the contents.
    bool ReadBody(const Entity&, Body& out) const override {
        out = body;
        return hasBody;
    }
    void ForceOnGround(Entity&) const override { ++forcedOnGround; }
    bool HasLocomotion(const Entity&) const override { return locomotion; }
    // A slot of -1 means that no facing is held. One is handed out only with a locomotion and only
    // when none is held yet, so repeated calls keep the same slot.
    void HoldFacing(Entity&, int32_t& slot) const override {
        if (locomotion && slot == -1)
            slot = 2;
    }
    // Only the release of a held slot is counted. A second call finds -1 and adds nothing, so the
    // count gives real releases rather than calls.
    void ReleaseFacing(Entity&, int32_t& slot) const override {
        released += slot != -1 ? 1 : 0;
        slot = -1;
    }
    // Always answers true; a test leaves a clip out by making its reference empty.
    bool GetUpClips(const Entity&, RsRef<AnimResource>& backClip, RsRef<AnimResource>& bellyClip) const override {
        backClip = back;
        bellyClip = belly;
        return true;
    }

    bool hasBody = false;
    Body body;
    bool locomotion = true;
    RsRef<AnimResource> back;
    RsRef<AnimResource> belly;
    // Mutable because the service methods that count are const.
    mutable int forcedOnGround = 0;
    mutable int released = 0;

private:
    const PoseRecoveryServices* m_previous;
};

// A ragdoll still moving until the test says it rests.
class MovingRagdoll : public CoRagdollCharacter {
public:
    void SetImpactEffects(const ImpactEffectsData&) override {}
    bool IsAtRest() const override { return atRest; }
    bool atRest = false;
};

// A matcher whose answer the test sets.
int32_t g_scriptedBest = -1;
class ScriptedMatcher : public PoseMatcher {
public:
    using PoseMatcher::PoseMatcher;
    // Ignores the pose and returns the global, which lets a test change the answer after the
    // action has made its matcher. The answer is an index into the candidates, with -1 for no
    // match.
    int32_t FindBest(const JointTransform*, uint32_t) const override { return g_scriptedBest; }
};
PoseMatcher* MakeScriptedMatcher(uint8_t root, uint8_t shoulder, uint8_t spineTop, const vec3& up) {
    return new ScriptedMatcher(root, shoulder, spineTop, up);
}

class PoseRecoveryTest : public PlayAnimActionTest {
protected:
    // The factory is replaced before any action is started. The scripted answer is reset because a
    // global would carry over from an earlier test. The clips differ in length, 1 s and 2 s, so
    // the duration of a transition shows which one was picked.
    void SetUp() override {
        PlayAnimActionTest::SetUp();
        m_factory = PowerToBestPoseAction::SetMatcherFactory(&MakeScriptedMatcher);
        g_scriptedBest = -1;
        services.back = Clip(1.0f);
        services.belly = Clip(2.0f);
    }
    void TearDown() override {
        PowerToBestPoseAction::SetMatcherFactory(m_factory);
        PlayAnimActionTest::TearDown();
    }
    Entity* Owner() const { return skeleton->GetEntity(); }
    MovingRagdoll* AddRagdoll() {
        auto* ragdoll = new MovingRagdoll;
        // This is EXPECT and not ASSERT because a fatal assertion can only be used in a function
        // that returns void.
        EXPECT_TRUE(Owner()->AddComponent(ragdoll));
        return ragdoll;
    }
    // A ragdoll marked as destroyed counts as gone, even if the entity should still list it.
    bool HasRagdoll() const {
        const auto* ragdoll = Owner()->GetComponent<CoRagdoll>();
        return ragdoll != nullptr && !ragdoll->IsDestroyed();
    }
    void Start(Action& action) {
        action.SetOwner(skeleton);
        action.OnActivate();
    }

    // Installed when the fixture is constructed, before SetUp, and taken out by its destructor,
    // after TearDown. The entity is therefore destroyed while these services are still in place.
    RecoveryServices services;

private:
    PowerToBestPoseAction::MatcherFactory m_factory = nullptr;
};

// With the belly clip missing there is nothing to choose between, so no blend node is made and the
// ragdoll is not powered. The get-up still counts as run: it holds the facing, removes the ragdoll
// in its first step, and on deactivation has forced the character to the ground and released the
// slot once each.
TEST_F(PoseRecoveryTest, AGetUpWithOneClipPowersNothingAndStillRemovesTheRagdoll) {
    services.belly = RsRef<AnimResource>();
    CoRagdoll* ragdoll = AddRagdoll();
    GetUpAction getUp;
    Start(getUp);
    EXPECT_FALSE(getUp.IsSkipped());
    EXPECT_FALSE(ragdoll->IsPowered());
    EXPECT_EQ(getUp.GetNode(), nullptr);
    EXPECT_EQ(getUp.FacingSlot(), 2);
    EXPECT_EQ(Step(getUp), Action::Succeeded);
    EXPECT_FALSE(HasRagdoll());
    getUp.OnDeactivate();
    EXPECT_EQ(services.forcedOnGround, 1);
    EXPECT_EQ(services.released, 1);
}

TEST_F(PoseRecoveryTest, AGetUpRunsOnlyForARagdollAKnockdownOrALongFall) {
    // The limit of 4 s is exclusive, so 4.0 is skipped and 4.001 is not. Time in the air counts
    // only while falling: the standing case has 9 s and is still skipped. Without a character the
    // other values are not considered.
    const struct {
        const char* name;
        bool character;
        bool falling;
        bool knockedDown;
        float timeInAir;
        bool skipped;
    } cases[] = {
        {"falling exactly 4 s", true, true, false, 4.0f, true},
        {"falling longer", true, true, false, 4.001f, false},
        {"knocked down", true, false, true, 0.0f, false},
        {"standing", true, false, false, 9.0f, true},
        {"no character", false, true, false, 9.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.hasBody = c.character;
        services.body.falling = c.falling;
        services.body.knockedDown = c.knockedDown;
        services.body.timeInAir = c.timeInAir;
        GetUpAction getUp;
        Start(getUp);
        EXPECT_EQ(getUp.IsSkipped(), c.skipped);
        EXPECT_EQ(getUp.FirstChild() == nullptr, c.skipped);
        // No ragdoll is added in this test, so even a get-up that is not skipped has nothing to
        // power and succeeds in its first step.
        EXPECT_EQ(Step(getUp), Action::Succeeded);
        getUp.OnDeactivate();
    }
    // Two of the five cases were not skipped, and each forced the character to the ground once;
    // the skipped ones left it alone.
    EXPECT_EQ(services.forcedOnGround, 2);
}

TEST_F(PoseRecoveryTest, TheMatcherPicksTheCandidateWhoseClipTheTransitionPlays) {
    CoRagdoll* ragdoll = AddRagdoll();
    GetUpAction getUp;
    Start(getUp);
    ASSERT_NE(getUp.GetNode(), nullptr);
    ASSERT_NE(getUp.GetMatcher(), nullptr);
    EXPECT_EQ(getUp.GetMatcher()->CandidateCount(), 2u);
    EXPECT_TRUE(ragdoll->IsPowered());
    BlendNode_Blend* blend = getUp.GetNode();
    // Until the matcher gives an answer, the first candidate, the back clip, has the full weight.
    EXPECT_EQ(blend->GetChildWeight(0), 1.0f);
    EXPECT_EQ(blend->GetChildWeight(1), 0.0f);
    EXPECT_EQ(NodeAt(PowerToBestPoseAction::kLayer), blend);

    // Half way through the 0.75 s the belly fits better.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Step(getUp), Action::InProgress);
    g_scriptedBest = 1;
    ASSERT_EQ(Step(getUp), Action::InProgress);
    EXPECT_EQ(getUp.BestIndex(), 1);
    EXPECT_EQ(blend->GetChildWeight(0), 0.0f);
    EXPECT_EQ(blend->GetChildWeight(1), 1.0f);
    g_scriptedBest = -1;  // no answer changes nothing
    ASSERT_EQ(Step(getUp), Action::InProgress);
    EXPECT_EQ(getUp.BestIndex(), 1);

    // The sleep ends, the ragdoll goes and the belly clip plays its 2 s.
    int ticks = 12;
    // Twelve steps have been made so far: ten, one with the answer 1 and one with no answer. The
    // loop goes on until the sleep is no longer the first child, with 60 as a stop against
    // hanging.
    while (getUp.FirstChild() != nullptr && getUp.FirstChild()->IsA(SleepAction::StaticType()) && ticks < 60) {
        Step(getUp);
        ++ticks;
    }
    // 0.75 s is 22.5 ticks, so the sleep ends in the 23rd.
    EXPECT_EQ(ticks, 23);  // 0.75 s
    ASSERT_NE(getUp.FirstChild(), nullptr);
    const auto* transition = static_cast<const PowerToBestPoseAction::TransitionToAnimSubAction*>(getUp.FirstChild());
    ASSERT_TRUE(transition->IsA(PowerToBestPoseAction::TransitionToAnimSubAction::StaticType()));
    // Two seconds is the belly clip's length, where the back clip would give 1 s. The choice made
    // during the sleep therefore survived the later steps without an answer.
    EXPECT_FLOAT_EQ(transition->Duration(), 2.0f);
    EXPECT_FALSE(HasRagdoll());
    const int more = TicksToSuccess(getUp);
    EXPECT_GE(more, 59);
    EXPECT_LE(more, 61);
    getUp.OnDeactivate();
    EXPECT_EQ(getUp.GetNode(), nullptr);
}

TEST_F(PoseRecoveryTest, PowerToPoseLoopsForItsPowerAndExtraTimeUnlessTheBodyTouchesGround) {
    MovingRagdoll* ragdoll = AddRagdoll();
    for (const bool contact : {false, true}) {
        SCOPED_TRACE(contact ? "ground contact" : "in the air");
        // Both rounds share one ragdoll, so the contact left by an earlier round has to be cleared
        // first.
        ragdoll->SetGroundContact(false);
        PowerToPoseAction power(services.back, 1.5f);
        Start(power);
        ASSERT_NE(power.GetNode(), nullptr);
        EXPECT_TRUE(power.GetNode()->IsLooping());
        EXPECT_TRUE(ragdoll->IsPowered());
        int ticks = 0;
        while (power.GetNode() != nullptr && ticks < 100) {
            // Contact is set after ten steps, so the eleventh is the first that can see it, and
            // the power phase must end in that very step.
            if (contact && ticks == 10)
                ragdoll->SetGroundContact(true);
            Step(power);
            ++ticks;
        }
        // 1.6 s (the sleep's sum of steps lands a tick either side);
        // contact ends the power phase in the tick it is seen.
        if (contact) {
            EXPECT_EQ(ticks, 11);
        } else {
            // The power time of 1.5 s and the extra 0.1 s give 1.6 s, which is 48 ticks.
            EXPECT_NEAR(ticks, 48, 1);
        }
        // End mode 2: the ragdoll stays, the node fades; then success.
        EXPECT_TRUE(HasRagdoll());
        // The node is released one step before the action succeeds, and the ragdoll keeps its
        // power until OnDeactivate.
        EXPECT_EQ(Step(power), Action::Succeeded);
        power.OnDeactivate();
        EXPECT_FALSE(ragdoll->IsPowered());
    }
    // Without a locomotion nothing is powered and the first think succeeds.
    services.locomotion = false;
    PowerToPoseAction idle(services.back, 1.5f);
    Start(idle);
    EXPECT_EQ(idle.GetNode(), nullptr);
    EXPECT_FALSE(ragdoll->IsPowered());
    EXPECT_EQ(Step(idle), Action::Succeeded);
}

TEST_F(PoseRecoveryTest, LandedWaitsForRestOrAStoppedCharacter) {
    const struct {
        const char* name;
        bool character;
        bool onGround;
        bool supported;
        bool requireSupport;
        float speed;  // along x
        Action::Status expected;
    } cases[] = {
        {"no character", false, false, false, false, 1.0f, Action::Succeeded},
        {"in the air", true, false, false, false, 0.0f, Action::InProgress},
        // 0.1² is the threshold itself in single precision.
        {"landed, at the threshold", true, true, false, false, 0.1f, Action::InProgress},
        {"landed, below it", true, true, false, false, 0.0999f, Action::Succeeded},
        {"supported", true, false, true, true, 1.0f, Action::Succeeded},
        {"supported, not asked", true, false, true, false, 1.0f, Action::InProgress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.hasBody = c.character;
        services.body.onGround = c.onGround;
        services.body.supported = c.supported;
        // The upward speed of 5 is the same in each case, yet the landed case below the threshold
        // succeeds, so only the horizontal speed counts. Speed 0.1 still waits because the
        // comparison is strict. Support ends the wait at any speed, but only when the action was
        // asked to accept it.
        services.body.velocity = vec3(c.speed, 5.0f, 0.0f);
        LandedAction landed(c.requireSupport);
        landed.SetOwner(skeleton);
        EXPECT_EQ(landed.Tick(kTick), c.expected);
    }
    // A ragdoll waits until it rests, whatever the character says.
    services.hasBody = true;
    services.body.onGround = true;
    services.body.velocity = vec3();
    // The character now stands still on the ground, which would be enough on its own, so the wait
    // that follows can only come from the ragdoll.
    MovingRagdoll* ragdoll = AddRagdoll();
    LandedAction landed;
    landed.SetOwner(skeleton);
    EXPECT_EQ(landed.Tick(kTick), Action::InProgress);
    ragdoll->atRest = true;
    EXPECT_EQ(landed.Tick(kTick), Action::Succeeded);
}

}  // namespace
}  // namespace Yx

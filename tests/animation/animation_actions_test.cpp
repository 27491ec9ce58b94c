#include "animation/animation_actions.h"

#include <gtest/gtest.h>

#include <memory>

#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/clip_resources.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/rig_rows.h"
#include "animation/skeleton_pass.h"
#include "animation/skeleton_test_support.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

constexpr float kTick = 1.0f / 30.0f;

// One entity with a skeleton over the level rig in a world without workers;
// the stack is evaluated by hand, as the skeleton pass does each tick.
class PlayAnimActionTest : public test::ClipResourceTest {
protected:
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
        BlendStack* stack = skeleton->GetRootBlendLayers();
        stack->Evaluate(kTick, nullptr);
        stack->NotifyCompleted();
        return action.Tick(kTick);
    }
    // Ticks until the action ends (at most 200); -1 when it does not succeed.
    int TicksToSuccess(Action& action) {
        for (int ticks = 1; ticks <= 200; ++ticks) {
            const Action::Status status = Step(action);
            if (status != Action::InProgress)
                return status == Action::Succeeded ? ticks : -1;
        }
        return -1;
    }
    BlendNode* NodeAt(int32_t priority) {
        BlendLayer* layer = skeleton->GetRootBlendLayers()->GetLayer(priority);
        return layer != nullptr && !layer->Entries().IsEmpty() ? layer->Entries()[0].node : nullptr;
    }

    Domain domain{Name::Intern("AnimActionDomain")};
    std::unique_ptr<SimWorld> world;
    CoSkeleton* skeleton = nullptr;

private:
    int m_workers = 0;
    AnimationHooks m_hooks{};
};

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
    auto* node = static_cast<BlendNode_Control*>(NodeAt(kAP_AIAnim));
    ASSERT_EQ(node, play.GetNode());
    EXPECT_TRUE(node->IsLooping());
    EXPECT_EQ(node->GetLoopListener(), &play);
    // Each wrap asks the loop listener: on after the first and second ends,
    // success and no more looping at the third.
    EXPECT_TRUE(play.OnLoop(node, 0.0f, false));
    EXPECT_TRUE(play.OnLoop(node, 0.0f, false));
    EXPECT_EQ(play.Tick(kTick), Action::InProgress);
    EXPECT_FALSE(play.OnLoop(node, 0.0f, false));
    EXPECT_EQ(play.GetStatus(), Action::Succeeded);
    EXPECT_TRUE(play.IsDone());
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
    ASSERT_EQ(play.GetNode(), node);  // still looping
    play.OnDeactivate();
    EXPECT_EQ(play.GetNode(), nullptr);
    EXPECT_EQ(play.LoopCount(), 0);
    EXPECT_TRUE(play.IsDone());
    // The node fades out over the blend-out: gone after 0.1 s of ticks.
    EXPECT_LT(skeleton->GetRootBlendLayers()->GetNodeFade(node), 1.0f + 1e-6f);
    for (int i = 0; i < 5; ++i)
        skeleton->GetRootBlendLayers()->Evaluate(kTick, nullptr);
    EXPECT_EQ(NodeAt(kAP_AIAnim), nullptr);
}

TEST_F(PlayAnimActionTest, CompletionOrDeletionEndsThePlay) {
    const RsRef<AnimResource> clip = Clip(0.5f);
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
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(none.Tick(kTick), Action::InProgress);
    PlayAnimAction limited(RsRef<AnimResource>(), 1, 0.1f);
    EXPECT_EQ(limited.Tick(0.05f), Action::InProgress);
    EXPECT_EQ(limited.Tick(0.05f), Action::Succeeded);
    PlayAnimAction reflected;
    reflected.OnActivate();
    EXPECT_EQ(reflected.Tick(kTick), Action::Succeeded);
}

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
    EXPECT_TRUE(ragdoll->IsDestroyed());
    EXPECT_EQ(entity->GetComponent<CoRagdoll>(), nullptr);
    EXPECT_FALSE(RemoveCoRagdoll(*entity));
}

}  // namespace
}  // namespace Yx

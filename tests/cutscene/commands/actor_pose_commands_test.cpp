// The pose commands over the cutscene test world: a clip's totals, layer,
// holding and root motion by its settings, its end pose and place (also
// from a created actor's cached root and after the stack took the node),
// what plays while skipping, teardown in either order with the actor's
// stack; attaching and detaching through the action queue; control,
// physics, fades and facing requests held and given back.
#include "cutscene/commands/actor_pose_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "animation/blend_node_blend.h"
#include "animation/blend_node_control.h"
#include "animation/blend_node_pose.h"
#include "animation/co_ragdoll.h"
#include "cutscene/commands/game_cutscene_services.h"
#include "cutscene/commands/actor_move_commands.h"
#include "cutscene/commands/posed_actor_world.h"
#include "cutscene/cutscene_manager.h"
#include "cutscene/support/cutscene_registry.h"
#include "navigation/co_navigation.h"
#include "physics/simulation/co_simulation.h"
#include "game/ai/co_action_queue.h"
#include "navigation/co_locomotion.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "physics/character/co_physics_character.h"
#include "platform/physkit/pk_test_support.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_render_mesh.h"

namespace Yx::test {

// A locomotion whose facing requests a cutscene fills.
class FacingLocomotion : public CoLocomotion {
    YX_RTTI_DECLARE(FacingLocomotion)
public:
    // The same speed for any argument is enough, as the test only looks at which facing request
    // wins.
    float GetMaxSpeed(float) const override { return 4.0f; }
};
YX_RTTI_DEFINE(FacingLocomotion, CoLocomotion)

namespace {

constexpr float kPoseNaN = std::numeric_limits<float>::quiet_NaN();

// Makes clip commands, takes them through OnLoad and Start, and finds the stack entry that holds a
// given node.
class ActorPoseTest : public PosedActorTest {
protected:
    // Sets only the clip. A test fills in the other fields before LoadAndStart, so that OnLoad and
    // Start both see them.
    CcActorPlayAnim* Anim(const char* actor, const RsRef<AnimResource>& clip) {
        auto* command = Command<CcActorPlayAnim>(actor);
        command->animation = clip;
        return command;
    }
    // OnLoad as the load pass runs it, then Start as the timeline does.
    void LoadAndStart(CcActorPlayAnim& command) {
        {
            CurrentCutscene scope(&cutscene);
            command.OnLoad();
        }
        CurrentCutscene scope(&cutscene);
        // Start is called directly here, so the flag has to be set by hand before it.
        command.started = true;
        command.Start();
    }
    // Searches every layer, passing over those that do not exist, and gives null when none holds
    // the node. The result points into a layer's own list, so fetch it again after anything that
    // can change the stack.
    static const BlendLayer::Entry* EntryOf(BlendStack& stack, const BlendNode* node) {
        for (uint32_t layer = 0; layer < stack.LayerCount(); ++layer)
            if (const BlendLayer* held = stack.GetLayer(int32_t(layer)))
                for (const BlendLayer::Entry& entry : held->Entries())
                    if (entry.node == node)
                        return &entry;
        return nullptr;
    }
};

TEST_F(ActorPoseTest, AClipsSettingsGiveItsTotalsLayerHoldingAndRootMotion) {
    struct Case {
        const char* name;
        float clipSeconds;
        bool loop;
        // Frames at 30 a second: 75 of them make 2.5 s. A looping clip with 0 here has no end,
        // which shows as a total of 0.
        float loopFrames;
        // Also in frames. Easing out does not shorten the clip, which stays at 2 s, but it takes
        // away all of its root motion.
        float easeOut;
        const char* startJoint;
        // Used together with the start joint: index 1 finds a layer, while 4 and a negative number
        // find none.
        int32_t index;
        // The total is the clip's length divided by the speed, 2 / 0.5 = 4 s. A speed that is
        // infinite or not a number plays as 1, so the total stays 2 s.
        float speed;
        float total;
        // Whole loops are not counted: 2.5 s of a 1 s loop end half way through a pass, and 0.5 s
        // at 2 units a second is 1. Half speed takes longer but covers the same 4 units.
        float rootZ;  // of a 2 units a second clip
        // Without a start joint the clip goes to layer 17, and Spine1 with index 1 goes to 19. An
        // index out of range gets no node, though the totals are still worked out.
        int32_t layer;  // -1: no node
        // True only for a clip that neither loops nor starts at a priority joint.
        bool keepAlive;
        // 3 where a clip with an end moves the actor, and 0 for the endless loop and the eased-out
        // clip, which leave it in place.
        uint8_t rootMotion;
    } cases[] = {
        {"endless loop", 1.0f, true, 0.0f, 0.0f, "", 0, 1.0f, 0.0f, 0.0f, 17, false, 0},
        {"75 frames of a 1 s loop", 1.0f, true, 75.0f, 0.0f, "", 0, 1.0f, 2.5f, 1.0f, 17, false, 3},
        {"eased out", 2.0f, false, 0.0f, 15.0f, "", 0, 1.0f, 2.0f, 0.0f, 17, true, 0},
        {"plain", 2.0f, false, 0.0f, 0.0f, "", 0, 1.0f, 2.0f, 4.0f, 17, true, 3},
        {"half speed", 2.0f, false, 0.0f, 0.0f, "", 0, 0.5f, 4.0f, 4.0f, 17, true, 3},
        {"priority joint", 1.0f, false, 0.0f, 0.0f, "Spine1", 1, 1.0f, 1.0f, 2.0f, 19, false, 3},
        {"index past the layers", 1.0f, false, 0.0f, 0.0f, "Spine1", 4, 1.0f, 1.0f, 2.0f, -1, false, 0},
        {"negative index", 1.0f, false, 0.0f, 0.0f, "Spine1", -2147483647, 1.0f, 1.0f, 2.0f, -1, false, 0},
        {"speed not a number", 2.0f, false, 0.0f, 0.0f, "", 0, kPoseNaN, 2.0f, 4.0f, 17, true, 3},
        {"infinite speed", 2.0f, false, 0.0f, 0.0f, "", 0, std::numeric_limits<float>::infinity(), 2.0f, 4.0f, 17,
         true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* actor = Actor("Dancer");
        CoSkeleton* skeleton = Skeletal(*actor);
        auto* command = Anim("Dancer", Clip(c.clipSeconds));
        command->shouldLoop = c.loop;
        command->loopingPlaybackDuration = c.loopFrames;
        command->easeOutTime = c.easeOut;
        command->priorityAnimStartJoint = Name::Intern(c.startJoint);
        command->priorityIndex = c.index;
        command->playbackSpeed = c.speed;
        LoadAndStart(*command);
        EXPECT_FLOAT_EQ(command->totalDuration, c.total);
        EXPECT_NEAR(command->totalRootTranslation.z, c.rootZ, 1e-4f);
        // An endless loop counts as finished right after its start, although its node goes on
        // playing, as the layer checks below show.
        EXPECT_EQ(command->IsFinished(), c.total == 0.0f);
        if (c.layer < 0) {
            EXPECT_EQ(command->TopNode(), nullptr);
        } else {
            ASSERT_NE(command->ClipNode(), nullptr);
            EXPECT_EQ(command->Layer(), c.layer);
            const BlendLayer* layer = skeleton->GetBlendStack()->GetLayer(c.layer);
            ASSERT_NE(layer, nullptr);
            EXPECT_EQ(layer->Entries().Count(), 1u);
            EXPECT_EQ(command->ClipNode()->KeepsAliveAfterEnd(), c.keepAlive);
            EXPECT_EQ(command->ClipNode()->GetRootMotionFlags(), c.rootMotion);
            EXPECT_EQ(command->ClipNode()->IsLooping(), c.loop);
            // Compared with Speed() and not with the playbackSpeed field, which in one row is not
            // a number and would equal nothing.
            EXPECT_FLOAT_EQ(command->ClipNode()->GetSpeed(), command->Speed());
        }
        EndRun(cutscene, command);
        // The next row makes another actor with the same name.
        actor->Destroy();
    }
}

TEST_F(ActorPoseTest, AnEasedOutClipFadesForItsLastFramesAndEndsWithoutMotion) {
    Entity* actor = Actor("Dancer", vec3(1.0f, 0.0f, 0.0f));
    CoSkeleton* skeleton = Skeletal(*actor);
    auto* command = Anim("Dancer", Clip(2.0f));
    command->easeOutTime = 15.0f;
    LoadAndStart(*command);
    BlendStack& stack = *skeleton->GetBlendStack();
    // Fifteen frames are 0.5 s, so the fade of this 2 s clip is due at 1.5 s. The forty-fifth step
    // falls right on that time, so the checks are made on either side of it.
    for (int tick = 0; tick < 44; ++tick)  // 1.4666 s: more than 15 frames left
        Step(*command, 1.0f / 30.0f);
    EXPECT_FALSE(EntryOf(stack, command->TopNode())->weightDriven);
    for (int tick = 0; tick < 2; ++tick)  // 1.5333 s: 14 frames left
        Step(*command, 1.0f / 30.0f);
    // Looked up again, because the steps in between may have changed the layer's entries.
    const BlendLayer::Entry* entry = EntryOf(stack, command->TopNode());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->weightDriven && entry->fadingOut);
    // The rate is weight per second, set so that full weight reaches zero with the clip's end: 2 -
    // 46/30 leaves 0.467 s, which gives about -2.14.
    EXPECT_NEAR(entry->rate, -1.0f / (2.0f - 46.0f / 30.0f), 1e-3f);
    while (!command->IsFinished())
        Step(*command, 1.0f / 30.0f);
    {
        CurrentCutscene scope(&cutscene);
        // End is called on its own here, so that the actor's place can be checked before EndRun
        // does its part.
        command->End();
    }
    // Exact equality is right here: an eased-out clip must not move the actor at all.
    EXPECT_EQ(At(*actor), vec3(1.0f, 0.0f, 0.0f));
    EndRun(cutscene, command);
}

TEST_F(ActorPoseTest, AClipEndsWhereItsMotionTakesTheActorAndHoldsItsPose) {
    // Relative: the motion left from the clip's time; absolute: the cached
    // root with the whole motion, also once the stack has taken the node.
    struct Case {
        const char* name;
        bool absolute;
        bool interrupted;
        // The clip moves 4 units along z, 2 s at 2 units a second. The relative case adds them to
        // the actor's present (3, 0, 0), the absolute ones to the cached root at the origin.
        vec3 expected;
    } cases[] = {
        {"relative", false, false, vec3(3.0f, 0.0f, 4.0f)},
        {"absolute", true, false, vec3(0.0f, 0.0f, 4.0f)},
        {"absolute, interrupted", true, true, vec3(0.0f, 0.0f, 4.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* actor = Actor("Walker");
        CoSkeleton* skeleton = Skeletal(*actor);
        if (c.absolute) {
            // The root is cached while the actor is still at the origin, before the move below.
            // Cached after it, the absolute cases would also end at x = 3 and could not be told
            // from the relative one.
            skeleton->SetRootFollowsCache(true);
            skeleton->SyncRootToTransform(true);
        }
        // Moved since: the relative case goes on from here.
        actor->GetCoTransform()->SetAbsPosition(vec3(3.0f, 0.0f, 0.0f));
        auto* command = Anim("Walker", Clip(2.0f));
        command->holdLastFrame = true;
        LoadAndStart(*command);
        BlendStack& stack = *skeleton->GetBlendStack();
        if (c.interrupted) {
            // A fade of zero length and an empty step make the stack drop the node at once, after
            // which the command must no longer point at it.
            stack.FadeOutNode(command->TopNode(), 0.0f);
            stack.RunStep(0.0f);
            EXPECT_EQ(command->TopNode(), nullptr);
        }
        {
            CurrentCutscene scope(&cutscene);
            // No step has run, so the clip is still at time 0 and its whole motion is left to
            // apply.
            command->End();
        }
        EXPECT_NEAR((At(*actor) - c.expected).Length(), 0.0f, 1e-4f);
        // The clip holds its last frame; the pose node outlives the run.
        if (!c.interrupted) {
            ASSERT_NE(command->ClipNode(), nullptr);
            // End itself moves the clip to its last frame, without any steps in between.
            EXPECT_FLOAT_EQ(command->ClipNode()->GetTime(), 2.0f);
        }
        EndRun(cutscene, command);
        // An empty step lets the stack remove what EndRun released, so that the count below sees
        // only what stays.
        stack.RunStep(0.0f);
        BlendStack::Iterator nodes(stack);
        nodes.Begin();
        uint32_t poses = 0;
        uint32_t clips = 0;
        while (BlendNode* node = nodes.Next()) {
            poses += dynamic_cast<BlendNode_Pose*>(node) != nullptr ? 1 : 0;
            // Clips play through control nodes, so this counts the clips still on the stack.
            clips += node->IsControl() ? 1 : 0;
        }
        // A node the stack took before the end leaves no pose to hold.
        EXPECT_EQ(poses, c.interrupted ? 0u : 1u);
        // The clip's node is gone in every case; at most the pose taken from it remains.
        EXPECT_EQ(clips, 0u);
        actor->Destroy();
    }
}

TEST_F(ActorPoseTest, WhileSkippingOnlyAHeldBodyClipPlays) {
    // A held body clip has a last pose to leave behind, so it plays even while skipping. Without
    // holding nothing plays, and a facial clip does not play even when held.
    struct Case {
        bool hold;
        bool facial;
        bool plays;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hold) + " " + std::to_string(c.facial));
        Entity* actor = Actor("Skipped");
        Skeletal(*actor);
        auto* command = Anim("Skipped", Clip(1.0f));
        command->holdLastFrame = c.hold;
        command->facialAnimation = c.facial;
        // Set before LoadAndStart, so that the command is already skipping when it loads and
        // starts.
        command->skipFlag = true;
        LoadAndStart(*command);
        EXPECT_EQ(command->TopNode() != nullptr, c.plays);
        EndRun(cutscene, command);
        actor->Destroy();
    }
}

TEST_F(ActorPoseTest, AFacialClipOverlapsOnItsOwnLayerUntilTheRunEnds) {
    Entity* actor = Actor("Talker");
    CoSkeleton* skeleton = Skeletal(*actor);
    auto* command = Anim("Talker", Clip(1.0f));
    command->facialAnimation = true;
    command->holdLastFrame = true;
    LoadAndStart(*command);
    // A facial clip is wrapped: TopNode is the overlap node that sits in the layer, and ClipNode
    // is its single child. For such a clip the two must not be mixed up.
    auto* overlap = dynamic_cast<BlendNode_Overlap*>(command->TopNode());
    ASSERT_NE(overlap, nullptr);
    EXPECT_EQ(command->Layer(), CcActorPlayAnim::kFacialLayer);
    ASSERT_EQ(overlap->ChildCount(), 1u);
    EXPECT_EQ(overlap->GetChild(0), command->ClipNode());
    // The test sets no start joint, so Head is what the command chooses for a facial clip.
    EXPECT_STREQ(command->ClipNode()->StartJoint().CStr(), "Head");
    EXPECT_TRUE(command->ClipNode()->KeepsAliveAfterEnd());
    // The clip itself moves 2 units a second, but a facial one must not carry the actor along.
    EXPECT_EQ(command->totalRootTranslation, vec3());
    {
        CurrentCutscene scope(&cutscene);
        command->End();  // stays
    }
    EXPECT_NE(EntryOf(*skeleton->GetBlendStack(), overlap), nullptr);
    EndRun(cutscene, command);
    // EndRun only releases the node; the stack takes it out on its next step, even one of zero
    // time.
    skeleton->GetBlendStack()->RunStep(0.0f);
    EXPECT_EQ(skeleton->GetBlendStack()->GetLayer(CcActorPlayAnim::kFacialLayer)->Entries().Count(), 0u);
}

TEST_F(ActorPoseTest, TheNodeNeverCallsAGoneCommandWhicheverGoesFirst) {
    // Under the sanitizers: a command destroyed with its node alive, then
    // the actor's stack; and the stack gone first, then the command.
    for (bool commandFirst : {true, false}) {
        SCOPED_TRACE(commandFirst ? "command first" : "actor first");
        Entity* actor = Actor("Doomed");
        Skeletal(*actor);
        auto* command = Anim("Doomed", Clip(1.0f));
        LoadAndStart(*command);
        ASSERT_NE(command->TopNode(), nullptr);
        if (commandFirst) {
            // The command goes while its node is still in the actor's stack, so the node has to
            // lose its link to the command before the stack is torn down.
            EndRun(cutscene, command);
            actor->Destroy();
            world->game.DestroyAllEntities();
        } else {
            actor->Destroy();
            world->game.DestroyAllEntities();
            // With the stack gone the command must already have let go of its node, or EndRun
            // would reach into freed memory.
            EXPECT_EQ(command->TopNode(), nullptr);
            EndRun(cutscene, command);
        }
    }
}

TEST_F(ActorPoseTest, TheClipIsReferencedFromItsPreloadToItsShotsEnd) {
    const RsRef<AnimResource> clip = Clip(1.0f);
    const uint32_t before = manager->RefCount(clip.Row());
    auto* command = Anim("Anyone", clip);
    // No actor has this name, and none is needed to preload. The second call must not take a
    // second reference, which the count below shows.
    EXPECT_TRUE(command->Preload(1.0f, false));
    EXPECT_TRUE(command->Preload(0.5f, true));
    EXPECT_EQ(manager->RefCount(clip.Row()), before + 1);
    EndShot(cutscene, *command);
    EXPECT_EQ(manager->RefCount(clip.Row()), before);
    // Preloaded again after the shot has ended, so this time EndRun has to drop the reference
    // itself.
    EXPECT_TRUE(command->Preload(0.0f, false));
    EndRun(cutscene, command);  // a missing actor: nothing played
    EXPECT_EQ(manager->RefCount(clip.Row()), before);
}

// ---- Attaching, control, physics, fades and facing.

struct PoseKitScope {
    // The memory is a member, so it is built before this body runs and destroyed after the
    // destructor's body. The kit therefore has it from start to stop.
    PoseKitScope() { StartTestKit(memory); }
    ~PoseKitScope() { StopTestKit(memory); }
    CountingMemory memory;
};

// Adds a running physics kit and the game's own take-over services, which the tests with physics
// characters need.
class ActorTakeOverTest : public ActorPoseTest {
protected:
    void SetUp() override {
        // The kit starts before the world is set up and stops after it is torn down, so no
        // character outlives it.
        kit = std::make_unique<PoseKitScope>();
        ActorPoseTest::SetUp();
        world->services.takeOver = &services;
    }
    void TearDown() override {
        // The world must not point at the fixture's services while it is torn down.
        world->services.takeOver = nullptr;
        ActorPoseTest::TearDown();
        kit.reset();
    }
    // A falling-capable character bound under name, tilted and on the ground.
    CoPhysicsCharacter* Character(const char* name) {
        auto* character = new CoPhysicsCharacter;
        Entity* entity = world->Make(world->game, name);
        EXPECT_TRUE(entity->AddComponent(character));
        // The state is set by hand, so that a static, falling or root-only state seen later can
        // only come from a command.
        character->SwitchToState(CoPhysicsCharacter::kPhysOnGround);
        // Commands find their actor by this binding, which belongs to the fixture's own cutscene
        // only.
        cutscene.BindActor(Name::Intern(name), entity);
        // The character also serves as its entity's transform, so the tests read parent and
        // orientation straight from it.
        return character;
    }
    static const char* StateName(const Component& component) {
        // A machine without a state gives an empty string and not null, so the string comparisons
        // always have text to work on.
        const State* state = component.GetStateMachine()->GetCurrentState();
        return state != nullptr ? state->GetType().GetName().CStr() : "";
    }

    // Held by pointer so that SetUp and TearDown decide when the kit starts and stops, not the
    // fixture's own construction.
    std::unique_ptr<PoseKitScope> kit;
    GameCutsceneServices services;
};

TEST_F(ActorTakeOverTest, AnAttachedActorIsParentedAndFallsFreeUprightAtTheEnd) {
    Entity* carrier = Actor("Carrier", vec3(0.0f, 0.0f, 5.0f));
    Skeletal(*carrier);
    // Tilted: a rider detached from it keeps only its heading, a quarter
    // turn about Y.
    carrier->GetCoTransform()->SetAbsOrientation(quat::Multiply(
        quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.5707964f), quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), 0.5f)));
    CoPhysicsCharacter* rider = Character("Rider");
    struct Case {
        const char* joint;
        bool keep;
        bool onJoint;
    } cases[] = {{"", false, false}, {"Missing", false, false}, {"Spine1", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        auto* attach = Command<CcActorAttachToJoint>("Rider");
        attach->actorToAttachTo = Name::Intern("Carrier");
        attach->jointToAttachTo = Name::Intern(c.joint);
        attach->attachmentOffset = vec3(0.0f, 1.0f, 0.0f);
        attach->keepAttachedAfterCutscene = c.keep;
        StartCommand(cutscene, *attach);
        // Acted within Start, on a queue added for the run.
        EXPECT_EQ(rider->GetEntity()->GetComponent<CoActionQueue>() != nullptr, true);
        EXPECT_STREQ(StateName(*rider), "CoPhysicsCharacter::PhysStatic");
        ASSERT_NE(rider->GetParent(), nullptr);
        // A joint the carrier does not have falls back to the carrier's own transform; with Spine1
        // the parent is something else.
        EXPECT_EQ(rider->GetParent() == carrier->GetCoTransform(), !c.onJoint);
        EndRun(cutscene, attach);
        // The queue was added for the run and goes with it, also when the rider stays attached.
        EXPECT_EQ(rider->GetEntity()->GetComponent<CoActionQueue>(), nullptr);
        if (c.keep) {
            EXPECT_NE(rider->GetParent(), nullptr);
            // The rider is used again below, so the kept attachment is undone by hand; the checks
            // for falling do not apply to it.
            rider->SetParent(nullptr);
            continue;
        }
        EXPECT_EQ(rider->GetParent(), nullptr);
        EXPECT_STREQ(StateName(*rider), "CoPhysicsCharacter::PhysFalling");
        // The carrier leans by 0.5 radians, but the freed rider must stand upright and keep just
        // the quarter turn, which makes +x its forward axis.
        const vec3 up = quat::Rotate(vec3(0.0f, 1.0f, 0.0f), rider->GetAbsOrientation());
        const vec3 forward = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), rider->GetAbsOrientation());
        EXPECT_NEAR((up - vec3(0.0f, 1.0f, 0.0f)).Length(), 0.0f, 1e-4f);
        EXPECT_NEAR((forward - vec3(1.0f, 0.0f, 0.0f)).Length(), 0.0f, 1e-4f);
    }

    // Detaching acts at once too and undoes nothing.
    auto* attach = Command<CcActorAttachToJoint>("Rider");
    attach->actorToAttachTo = Name::Intern("Carrier");
    // Kept, so that only the detach command can be what frees the rider.
    attach->keepAttachedAfterCutscene = true;
    StartCommand(cutscene, *attach);
    auto* detach = Command<CcActorDetachFromJoint>("Rider");
    StartCommand(cutscene, *detach);
    EXPECT_EQ(rider->GetParent(), nullptr);
    EXPECT_STREQ(StateName(*rider), "CoPhysicsCharacter::PhysFalling");
    EndRun(cutscene, detach);
    EndRun(cutscene, attach);
}

TEST_F(ActorTakeOverTest, ControlAndPhysicsAreHeldForTheRunAndTheRagdollGoesEitherWay) {
    for (bool stay : {false, true}) {
        SCOPED_TRACE(stay ? "stays in interactions" : "held");
        CoPhysicsCharacter* character = Character("Guard");
        Entity* guard = character->GetEntity();
        EXPECT_TRUE(guard->AddComponent(new CoRagdoll));
        auto* control = Command<CcActorDisableController>("Guard");
        control->stayInInteractions = stay;
        StartCommand(cutscene, *control);
        // The ragdoll is removed in Start with either setting, also when the guard stays in its
        // interactions.
        EXPECT_EQ(guard->GetComponent<CoRagdoll>(), nullptr);
        // Holding control has no length of its own, so the command is still unfinished after its
        // start.
        EXPECT_FALSE(control->IsFinished());
        auto* physics = Command<CcActorDisablePhysics>("Guard");
        StartCommand(cutscene, *physics);
        EXPECT_STREQ(StateName(*character), "CoPhysicsCharacter::PhysRootOnly");
        EndRun(cutscene, physics);
        // Only leaving the root-only state is required; which state follows is left open.
        EXPECT_STRNE(StateName(*character), "CoPhysicsCharacter::PhysRootOnly");
        EndRun(cutscene, control);
        guard->Destroy();
    }
    // The log tells the take-over from the ragdoll alone.
    EXPECT_EQ(std::count(world->log.begin(), world->log.end(), "disable controller Guard"), 1);
}

TEST_F(ActorPoseTest, AFadeFollowsItsSmoothstepAndKeepsItsEndValue) {
    Entity* ghost = Actor("Ghost");
    ghost->AddCoRenderMesh();
    CoRenderMesh* mesh = CoRenderMesh::Of(ghost);
    // The defaults fade from 1 to 0 in one second, as the steps below show.
    auto* fade = Command<CcActorFade>("Ghost");
    StartCommand(cutscene, *fade);
    Step(*fade, 0.25f);
    // At t = 0.25 smoothstep gives 0.0625 * (3 - 0.5) = 0.15625, and 1 - 0.15625 = 0.84375.
    EXPECT_FLOAT_EQ(mesh->opacity, 0.84375f);
    Step(*fade, 0.25f);
    EXPECT_FLOAT_EQ(mesh->opacity, 0.5f);
    Step(*fade, 0.5f);
    EXPECT_TRUE(fade->IsFinished());
    {
        CurrentCutscene scope(&cutscene);
        fade->End();
    }
    EndRun(cutscene, fade);
    EXPECT_FLOAT_EQ(mesh->opacity, 0.0f);  // never restored

    // Length 0 finishes in its start with the end value; a value that is not
    // a number is never written.
    auto* cut = Command<CcActorFade>("Ghost");
    cut->length = 0;
    cut->endingValue = 0.25f;
    StartCommand(cutscene, *cut);
    // Checked before any Step, so Start itself must have written the value.
    EXPECT_FLOAT_EQ(mesh->opacity, 0.25f);
    EndRun(cutscene, cut);
    auto* broken = Command<CcActorFade>("Ghost");
    broken->startingValue = kPoseNaN;
    StartCommand(cutscene, *broken);
    Step(*broken, 0.5f);
    // The 0.25 left by the cut is still there, so half way through the broken fade wrote neither
    // its start value nor anything mixed from it.
    EXPECT_FLOAT_EQ(mesh->opacity, 0.25f);
    EndRun(cutscene, broken);
}

TEST_F(ActorPoseTest, ALookAtOutranksTheTakeOverUntilItsShotOrRunEnds) {
    for (bool shotOnly : {false, true}) {
        SCOPED_TRACE(shotOnly ? "shot only" : "whole run");
        Entity* looker = Actor("Looker");
        auto* locomotion = new FacingLocomotion;
        ASSERT_TRUE(looker->AddComponent(locomotion));
        Actor("Target", vec3(0.0f, 0.0f, 10.0f));
        int32_t takeOver = -1;
        // Plays the part of the request a take-over makes. The call fills in takeOver, which
        // starts at -1, with the slot it was given, and the last check compares against it.
        locomotion->SetLookAtEntity(takeOver, nullptr, CoLocomotion::kAllChannels, 8, vec3());
        auto* look = Command<CcActorLookAt>("Looker");
        look->lookAtActor = Name::Intern("Target");
        look->currentShotOnly = shotOnly;
        StartCommand(cutscene, *look);
        ASSERT_GE(look->Slot(), 0);
        // The winner is chosen by this call, so it has to run again after each change of the
        // requests.
        locomotion->SelectFacingRequests();
        EXPECT_EQ(locomotion->WinningRequest(CoLocomotion::kKind_LookAt), look->Slot());
        EndShot(cutscene, *look);
        // A slot below zero means the request was given back, which at the shot's end holds only
        // for the shot-only command.
        EXPECT_EQ(look->Slot() >= 0, !shotOnly);
        EndRun(cutscene, look);
        locomotion->SelectFacingRequests();
        // The older request was only outranked and not replaced, so it wins again once the look-at
        // is gone.
        EXPECT_EQ(locomotion->WinningRequest(CoLocomotion::kKind_LookAt), takeOver);
        looker->Destroy();
    }
}

}  // namespace
}  // namespace Yx::test

namespace Yx::test {
namespace {

// Every take-over of these commands, in a cutscene skipped in its first
// shot or stopped half way, is given back when the run ends; only the end
// location stays (and the fade, which nothing restores).
TEST_F(ActorTakeOverTest, ASkippedOrStoppedRunGivesEveryActorBack) {
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skipped" : "stopped");
        CoPhysicsCharacter* character = Character("Hero");
        Entity* hero = character->GetEntity();
        hero->AddCoRenderMesh();
        Skeletal(*hero);
        auto* simulation = new CoSimulation;
        ASSERT_TRUE(hero->AddComponent(simulation));
        ASSERT_EQ(simulation->AddChain(Name::Intern("Hair"), 0, 0, 1.0f, 0.5f, 0.5f, 0.0f), 0);
        simulation->InitSimulations();
        simulation->AttachBlendNode(true);
        // The prop needs nothing but a transform, as the hero is attached to the entity and not to
        // a joint.
        Entity* prop = world->Make(world->game, "Prop");
        prop->AddComponent(new CoTransform);

        std::vector<CutsceneCommand*> commands;
        auto add = [&](CutsceneCommand* command) { commands.push_back(command); };
        add(Command<CcActorDisableController>("Hero"));
        add(Command<CcActorDisablePhysics>("Hero"));
        auto* attach = Command<CcActorAttachToJoint>("Hero");
        attach->actorToAttachTo = Name::Intern("Prop");
        add(attach);
        auto* hide = Command<CcActorSetVisible>("Hero");
        hide->visible = false;
        add(hide);
        add(Command<CcActorToggleSimulation>("Hero"));
        auto* weight = Command<CcActorSetSimulationWeight>("Hero");
        weight->baseJoint = Name::Intern("Hair");
        weight->weight = 0.0f;
        add(weight);
        add(Anim("Hero", Clip(4.0f)));
        auto* move = Command<CcActorSetTransform>("Hero");
        move->position = vec3(0.0f, 0.0f, 30.0f);
        move->duration = 3.0f;
        add(move);
        auto* end = Command<CcActorSetEndLocation>("Hero");
        // This place differs from the move's target at z = 30, so the last check can tell which of
        // the two the run ended with.
        end->position = vec3(5.0f, 0.0f, 5.0f);
        add(end);
        auto* walk = Command<CcActorTraverse>("Hero");
        walk->position = vec3(0.0f, 0.0f, 9.0f);
        add(walk);

        CutsceneRegistry registry(world->log);
        // In this test the name means the cutscene manager and hides the fixture's member of the
        // same name, which the clip test above uses to count references.
        CutsceneManager* manager = CutsceneManager::Get();
        CutsceneRef* run = manager->CreateCutsceneRef(
            registry.Add(skip ? "Skipped" : "Stopped", {{"shot", 0.0f, 0, true}, {"end", 4.0f}}, 0, false, commands),
            false);
        ASSERT_NE(run, nullptr);
        // This run has a cutscene instance of its own, so the bindings made on the fixture's
        // cutscene do not reach it. They are made before playing, so that the commands find their
        // actors when they start.
        run->Instance().BindActor(Name::Intern("Hero"), hero);
        run->Instance().BindActor(Name::Intern("Prop"), prop);
        manager->PlayCutscene(*run);
        // Two ticks stay in the first moments of the shot. Forty-five are 1.5 s, half way through
        // the 3 s move and well before the 4 s end.
        for (int tick = 0; tick < (skip ? 2 : 45); ++tick)
            manager->Tick(1.0f / 30.0f);
        // The take-overs must really be in force here, or finding everything given back afterwards
        // would prove nothing.
        EXPECT_NE(character->GetParent(), nullptr);
        EXPECT_FALSE(CutsceneTestWorld::Shown(hero));
        if (skip)
            manager->SkipAllCutscenes();
        else
            manager->StopCutscene(*run, true, false);
        // The manager may need a few ticks to finish the run. The limit keeps a run that never
        // ends from hanging the test, and the assert below then reports it.
        for (int tick = 0; tick < 3 && manager->CutsceneCount() > 0; ++tick)
            manager->Tick(1.0f / 30.0f);
        ASSERT_EQ(manager->CutsceneCount(), 0u);

        EXPECT_EQ(character->GetParent(), nullptr);
        EXPECT_STRNE(StateName(*character), "CoPhysicsCharacter::PhysRootOnly");
        EXPECT_TRUE(CutsceneTestWorld::Shown(hero));
        EXPECT_NE(simulation->GetNode(), nullptr);
        EXPECT_FLOAT_EQ(simulation->GetChain(0).weight, 1.0f);
        // Both the attachment and the walk use a queue, so neither of them may leave it behind.
        EXPECT_EQ(hero->GetComponent<CoActionQueue>(), nullptr);
        EXPECT_EQ(hero->GetComponent<CoNavigation>(), nullptr);
        BlendStack::Iterator nodes(*CoSkeleton::Of(hero)->GetBlendStack());
        // The step comes before Begin, so that the walk over the nodes sees the stack after the
        // released ones are gone.
        CoSkeleton::Of(hero)->GetBlendStack()->RunStep(0.0f);
        nodes.Begin();
        uint32_t clips = 0;
        while (BlendNode* node = nodes.Next())
            clips += node->IsControl() ? 1 : 0;
        // The clip was not set to hold its last frame, so nothing of it may go on playing.
        EXPECT_EQ(clips, 0u);
        // The end location applies whether the run is skipped or stopped, and it wins over
        // wherever the unfinished move and the attachment had left the hero.
        EXPECT_NEAR((At(*hero) - vec3(5.0f, 0.0f, 5.0f)).Length(), 0.0f, 1e-4f);
        hero->Destroy();
        prop->Destroy();
    }
}

}  // namespace
}  // namespace Yx::test

/*
 * Runs a dialogue line action from activation to its end against a voice the test controls. Say or
 * SayCue builds the action, makes the voice its owner and activates it; Tick then reports how it
 * stands. Completion arrives through the voice's EndLine or by calling OnVoiceLineCompleted
 * directly. The face and body clips play in the skeleton's blend layers 9 and 8, where they fade
 * out after OnDeactivate.
 */
#include "dialogue/say_line_action.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/rig_rows.h"
#include "animation/skeleton_pass.h"
#include "animation/test_rigs.h"
#include "animation/uncompressed_skeletal_animation.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "resources/rs_manager.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// A voice that takes or refuses lines, audible or not, as the test sets; a
// line it takes is said as its own cue (no string tables here).
class ScriptedVoice : public CoVoice {
public:
    // Goes through SayCue, so the takes and silent switches act on spoken lines and bare cues
    // alike.
    bool SayLine(LineCode line, int32_t priority, bool localOnly, bool* notAudible) override {
        SoundCue cue;
        cue.name = Name::Intern(line.GetName());
        return SayCue(cue, line, priority, 1.0f, localOnly, notAudible);
    }
    bool SayCue(const SoundCue& cue, LineCode line, int32_t priority, float volume, bool localOnly,
                bool* notAudible) override {
        // A refusal returns before the base class is reached, so the voice has no line to end and
        // notAudible is left as the caller set it.
        if (!takes)
            return false;
        // The base call makes this the voice's current line, which EndLine later completes. Its
        // result is dropped, and notAudible is written after it so that the test's setting has the
        // last word.
        CoVoice::SayCue(cue, line, priority, volume, localOnly, notAudible);
        *notAudible = silent;
        return true;
    }
    bool takes = true;
    bool silent = false;
};

// Keeps the trace lines written while alive.
class SayLineTrace : public SyncTraceSink {
public:
    // The sink is one shared setting, so the earlier one is remembered here and put back on
    // destruction.
    SayLineTrace() : m_previous(SetSyncTraceSink(this)) {}
    ~SayLineTrace() override { SetSyncTraceSink(m_previous); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};
// A speaker with a scripted voice and a skeleton of Root, Spine1 and Head.
class SayLineActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        // The worker count and the animation hooks outlive a test, so the old values are kept for
        // TearDown to restore.
        m_workers = SimWorld::SetWorkerCount(0);
        m_hooks = InstallSkeletonPassHooks();
        world = std::make_unique<SimWorld>(WORLD_Game);
        world->Init();
        speaker = Entity::Create(Name::Intern("Speaker"), world.get(), &domain);
        voice = new ScriptedVoice;
        ASSERT_TRUE(speaker->AddComponent(voice));
        skeleton = new CoSkeleton;
        skeleton->SetRig(test::AddRecordRow<Rig>([](Rig& rig) {
            // A parent index of -1 marks the root. The other two joints name the joint before
            // them, which makes a chain of indices 0, 1 and 2, and the single level counts all 3.
            rig.AddJoint(Name::Intern("Root"), -1, test::MakeJoint(vec3()));
            rig.AddJoint(Name::Intern("Spine1"), 0, test::MakeJoint(vec3(0.0f, 1.0f, 0.0f)));
            rig.AddJoint(Name::Intern("Head"), 1, test::MakeJoint(vec3(0.0f, 1.0f, 0.0f)));
            const uint8_t levels[1] = {3};
            rig.SetLevelJointCounts(levels, 1);
        }));
        ASSERT_TRUE(speaker->AddComponent(skeleton));
        body = Clip("Spine1");
        face = Clip("Head");
    }
    void TearDown() override {
        // The action points at the speaker and the voice, so it goes first. The entities are then
        // destroyed and the world's destroy list worked off while the world still exists, and the
        // resource system is shut down last.
        action.reset();
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        ProcessPendingDestroys();
        SetAnimationHooks(m_hooks);
        SimWorld::SetWorkerCount(m_workers);
        Rs_ClearMountedFiles();
        Rs_Shutdown();
    }
    RsRef<AnimResource> Clip(const char* joint) {
        return test::AddRecordRow<AnimResource>([&](AnimResource& resource) {
            UncompressedClipParts parts;
            parts.duration = 1.0f;
            parts.tracks.Resize(1);
            parts.tracks[0].name = Name::Intern(joint);
            resource.SetAnimation(
                std::unique_ptr<SkeletalAnimation>(new UncompressedSkeletalAnimation(std::move(parts))));
            // Ties the clip's one track to its joint's index in the rig above: Head gives 2 and
            // any other name gives 1, which is right for Spine1 alone.
            const uint8_t tracks[1] = {uint8_t(joint[0] == 'H' ? 2 : 1)};
            resource.SetTrackTables(tracks, 1, nullptr, 0);
            resource.SetDuration(1.0f);
        });
    }
    // The face clip comes before the body clip, and the last two arguments are their layers in the
    // same order, face 9 and body 8. Assigning the new action destroys the one from an earlier
    // call, so a test may call this more than once.
    SayLineAction& Say(LineCode line, bool animated = true) {
        const RsRef<AnimResource> none;
        action = std::make_unique<SayLineAction>(speaker, line, 3, animated ? face : none, animated ? body : none, true,
                                                 false, 9, 8);
        action->SetOwner(voice);
        action->OnActivate();
        return *action;
    }
    // With no line code given, the cue's name is what tells this action's completion from
    // another's.
    SayLineAction& SayCue(const char* cue) {
        SoundCue sound;
        sound.name = Name::Intern(cue);
        action = std::make_unique<SayLineAction>(speaker, sound, 3, RsRef<AnimResource>(), RsRef<AnimResource>(), false,
                                                 false, 9, 8);
        action->SetOwner(voice);
        action->OnActivate();
        return *action;
    }

    Domain domain{Name::Intern("SayLineDomain")};
    std::unique_ptr<SimWorld> world;
    Entity* speaker = nullptr;
    ScriptedVoice* voice = nullptr;
    CoSkeleton* skeleton = nullptr;
    RsRef<AnimResource> body;
    RsRef<AnimResource> face;
    std::unique_ptr<SayLineAction> action;

private:
    int m_workers = 0;
    AnimationHooks m_hooks{};
};

TEST_F(SayLineActionTest, ALineEndsOnlyWithItsOwnCompletion) {
    const LineCode line("DT_Greeting");
    Say(line, false);
    EXPECT_EQ(action->Tick(0.1f), Action::InProgress);
    EXPECT_EQ(action->BodyNode(), nullptr);  // without animations it only waits
    Entity* other = Entity::Create(Name::Intern("Other"), world.get(), &domain);
    // Neither call may end the action: the first has the right line from another speaker, the
    // second the right speaker with another line.
    action->OnVoiceLineCompleted(line, SoundCue(), other);
    action->OnVoiceLineCompleted(LineCode("DT_Other"), SoundCue(), speaker);
    EXPECT_EQ(action->Tick(0.1f), Action::InProgress);
    // The voice reports the line it was really given, so speaker and line both match and the next
    // tick succeeds.
    voice->EndLine(false);
    EXPECT_EQ(action->Tick(0.1f), Action::Succeeded);
}

TEST_F(SayLineActionTest, ACueLineEndsOnlyForItsOwnCue) {
    SayCue("Hello");
    SoundCue otherCue;
    otherCue.name = Name::Intern("Goodbye");
    // Both sides have a default line code here, so the cue name, Goodbye against Hello, is what
    // has to keep the action running.
    action->OnVoiceLineCompleted(LineCode(), otherCue, speaker);
    EXPECT_EQ(action->Tick(0.1f), Action::InProgress);
    voice->EndLine(false);
    EXPECT_EQ(action->Tick(0.1f), Action::Succeeded);
}

TEST_F(SayLineActionTest, ARefusedOrSilentLinePlaysNothing) {
    voice->takes = false;
    Say(LineCode("DT_Greeting"));
    EXPECT_FALSE(action->IsStarted());
    EXPECT_EQ(action->BodyNode(), nullptr);
    EXPECT_EQ(action->Tick(0.1f), Action::Failed);
    voice->takes = true;
    // Taken but not audible is no failure: no animation starts, yet the action stays in progress.
    voice->silent = true;
    Say(LineCode("DT_Greeting"));
    EXPECT_EQ(action->BodyNode(), nullptr);
    EXPECT_EQ(action->FaceNode(), nullptr);
    EXPECT_EQ(action->Tick(0.1f), Action::InProgress);
    // A speaker that is gone fails at the first tick.
    SayLineAction orphan(nullptr, LineCode("DT_Greeting"), 3, face, body, false, false, 9, 8);
    // Activation has to accept the null speaker, as the failure is reported by Tick.
    orphan.OnActivate();
    EXPECT_EQ(orphan.Tick(0.1f), Action::Failed);
}

TEST_F(SayLineActionTest, TheBodyAndFacePlayWhileItSpeaksAndFadeOnDeactivation) {
    SayLineTrace trace;
    Say(LineCode("DT_Greeting"));
    BlendNode_Control* bodyNode = action->BodyNode();
    BlendNode_Control* faceNode = action->FaceNode();
    ASSERT_NE(bodyNode, nullptr);
    ASSERT_NE(faceNode, nullptr);
    // Both clips last 1 s. The face loops and so can cover a longer line, while the body plays
    // through once.
    EXPECT_EQ(bodyNode->StartJoint(), Name::Intern("Spine1"));
    EXPECT_FALSE(bodyNode->IsLooping());
    EXPECT_EQ(bodyNode->GetRootMotionFlags(), 0);
    EXPECT_EQ(faceNode->StartJoint(), Name::Intern("Head"));
    EXPECT_TRUE(faceNode->IsLooping());
    const std::vector<std::string> expected = {
        "SayLineAction body begin Speaker \n", "SayLineAction body end Speaker \n",
        "SayLineAction face begin Speaker \n", "SayLineAction face end Speaker \n"};
    std::vector<std::string> own;
    // Searching backwards from position 0 can match at the start alone, so this keeps the lines
    // that begin with the action's name and drops what other systems trace.
    for (const std::string& line : trace.lines)
        if (line.rfind("SayLineAction", 0) == 0)
            own.push_back(line);
    EXPECT_EQ(own, expected);
    BlendStack* stack = skeleton->GetRootBlendLayers();
    for (int tick = 0; tick < 6; ++tick)  // past the blend-in
        stack->Evaluate(1.0f / 30.0f, nullptr);
    action->OnDeactivate();
    EXPECT_EQ(action->BodyNode(), nullptr);
    // The stack still holds the node while it fades, so reading it here is valid. With the
    // listener cleared, its later deletion does not reach the action.
    EXPECT_EQ(bodyNode->GetDeleteListener(), nullptr);
    // The body fades over 0.5 s, the face over its own 0.1 s.
    auto playing = [&](int32_t layer) {
        // A layer can be absent or be there with no entries, and both count as not playing.
        const BlendLayer* entries = stack->GetLayer(layer);
        return entries != nullptr && !entries->Entries().IsEmpty();
    };
    // 4 ticks make about 0.13 s, past the face's 0.1 s and short of the body's 0.5 s.
    for (int tick = 0; tick < 4; ++tick)
        stack->Evaluate(1.0f / 30.0f, nullptr);
    EXPECT_TRUE(playing(8));
    EXPECT_FALSE(playing(9));
    // 12 more ticks bring the total to 16, about 0.53 s, which is past the body's fade as well.
    for (int tick = 0; tick < 12; ++tick)
        stack->Evaluate(1.0f / 30.0f, nullptr);
    EXPECT_FALSE(playing(8));
    // The listener left the line: completing it now tells nobody.
    voice->EndLine(false);
    EXPECT_FALSE(action->IsCompleted());
}

TEST_F(SayLineActionTest, ADeletedNodeIsForgotten) {
    Say(LineCode("DT_Greeting"));
    BlendNode_Control* bodyNode = action->BodyNode();
    ASSERT_NE(bodyNode, nullptr);
    // Called by hand in place of a real deletion. Just the matching pointer is cleared, so the
    // deactivation below has to cope with one null node and one live one.
    EXPECT_TRUE(action->OnNodeDelete(bodyNode));
    EXPECT_EQ(action->BodyNode(), nullptr);
    EXPECT_NE(action->FaceNode(), nullptr);
    action->OnDeactivate();
}

}  // namespace
}  // namespace Yx

// The program's global names: each owner's name is the entry a run-time
// intern of its text finds, whatever the mode, and the static cues stay
// silent while their event is missing.
#include <gtest/gtest.h>

#include <string>

#include "animation/blend_node_control.h"
#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "core/name.h"
#include "game/components/co_commander.h"
#include "game/mechs/co_inventory.h"
#include "object/entity/domain.h"
#include "render/terrain/debug_shapes.h"

namespace Yx {
namespace {

TEST(GlobalNames, EachOwnersNameIsTheEntryOfItsText) {
    const struct {
        const Name& global;
        const char* text;
    } cases[] = {
        {Domain::DefaultName(), "DefaultDomain"},     {BlendNode_Control::RootJointName(), "Root"},
        {BlendNode_Control::HeadJointName(), "Head"}, {BlendNode_Control::Spine1JointName(), "Spine1"},
        {CoCommander::IdleRootJoint(), "Spine1"},     {DebugShapes::EntityName(), "DebugRenderEntity"},
    };
    for (const auto& c : cases) {
        // A copy of the text, so that no pointer comparison can pass by chance.
        const std::string text = c.text;
        EXPECT_EQ(Name::Intern(text.c_str()), c.global) << c.text;
        EXPECT_EQ(Name::Intern(text.c_str(), -1, kNAME_Lookup), c.global) << c.text;
        EXPECT_STREQ(c.global.CStr(), c.text);
    }
}

TEST(GlobalNames, TheSlotJointsAreTheTableInSlotOrderAndTheFirstTwoAreEmpty) {
    const char* const joints[CoInventory::kSlotCount] = {
        "",         "",         "Lf_Shoulder_A", "Lf_Shoulder_B", "Lf_Shoulder_C", "Lf_Arm_A",
        "Lf_Arm_B", "Lf_Arm_C", "Rt_Shoulder_A", "Rt_Shoulder_B", "Rt_Shoulder_C", "Rt_Arm_A",
        "Rt_Arm_B", "Rt_Arm_C",
    };
    const Name* names = CoInventory::SlotJointNames();
    for (int32_t slot = 0; slot < CoInventory::kSlotCount; ++slot)
        EXPECT_EQ(names[slot], Name::Intern(joints[slot], -1, kNAME_Keep)) << slot;  // literals: keep is safe
    EXPECT_EQ(names[0], Name::Empty());
    EXPECT_EQ(names[1], Name());
    EXPECT_TRUE(names[1].IsEmpty());
}

constexpr char kMissingCue[] = "InGameUI/Combat/NoSuchCue";

TEST(GlobalNames, AStaticCueWhoseEventIsMissingStaysUnresolvedAndSilent) {
    AudioManager audio;
    AudioStartSettings settings;
    settings.output = AudioOutputKind::Null;
    ASSERT_TRUE(audio.Init(settings));
    const SoundCue& cue = StaticSoundCue<kMissingCue>();
    EXPECT_EQ(&cue, &StaticSoundCue<kMissingCue>());  // one record for every play
    EXPECT_EQ(cue.name, Name::Intern(kMissingCue));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(audio.PlaySound(cue).IsNull());
        EXPECT_EQ(cue.id, -1);
        EXPECT_FALSE(cue.plainSample);
    }
}

}  // namespace
}  // namespace Yx

/*
 * Checks the Stance resource from its text record to the animations it picks at run time. Read
 * feeds record text to the descriptor's reader, and the tests then look at the fields, send the
 * stance through its munged and text forms, or call its pick methods. SetUp has to register the
 * direction enum and mount the clip names first, because the records use both. The pick tests
 * advance a private copy of the simulation generator beside the shared one, which shows how many
 * numbers a call draws as well as what it returns.
 */
#include "animation/stance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "resources/rs_munged_round_trip.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The clips the stances name, mounted so that their names resolve.
class StanceTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterDirectionsEnum();
        std::vector<test::MemRsFile::Entry> entries;
        for (const char* name : {"Anims/Die_Back", "Anims/Die_Any", "Anims/Shoot", "Anims/Walk", "Anims/Idle",
                                 "Anims/Flinch_L", "Anims/Stop"})
            entries.push_back({name, &AnimResource::StaticRsDescriptor(), "x"});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with clip
        // names that were never mounted.
        ASSERT_NE(AddFile("anims.~p", entries), nullptr);
    }

    // The record form as its resource reads it; false with the first error.
    static bool Read(const std::string& text, Stance& stance, std::string* error = nullptr) {
        TextInputDataStream stream(text.c_str(), text.size());
        // The reader takes the address of an object pointer; aiming it at the caller's stance
        // fills that object in place.
        void* holder = &stance;
        // Success needs both a true result and a stream without an error, so a reader that returns
        // true after an error was recorded still counts as failed.
        const bool ok = Stance::StaticRsDescriptor().reader(&holder, stream) && !stream.HasError();
        // error keeps its old content when the stream recorded nothing, even if the reader itself
        // returned false.
        if (error != nullptr && stream.HasError())
            *error = stream.FirstError().CStr();
        return ok;
    }

    // Resolves the name the way a resource reference is resolved, so the tests compare references
    // and not strings.
    static Stance::Clip Clip(const char* name) {
        return Stance::Clip(Rs_ResolveName(name, AnimResource::StaticRsDescriptor()));
    }
};

TEST_F(StanceTest, DescriptorAndDefaults) {
    const Rs_Descriptor& d = Stance::StaticRsDescriptor();
    EXPECT_STREQ(d.name, "Stance");
    EXPECT_STREQ(d.extensions, "Stnce");
    // objectSize is held to a literal and the manager's GetSize to sizeof(Stance). A changed
    // layout therefore needs a look at this number too.
    EXPECT_EQ(d.objectSize, 456u);
    EXPECT_EQ(d.categories, uint32_t(kRsCategoryAnimation));
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.version, 7u);
    Stance stance;
    EXPECT_EQ(d.manager->GetSize(&stance), sizeof(Stance));
    EXPECT_EQ(stance.overlayAnimPriority, kAP_Overlay);
    EXPECT_TRUE(stance.enableHeadTracking);
    EXPECT_TRUE(stance.enableLegIK);
    EXPECT_EQ(stance.breatheOffset, 1.0f);
    EXPECT_EQ(stance.breatheScale, 0.15f);
    for (const float speed : stance.groundSpeedOverrides)
        EXPECT_EQ(speed, -1.0f);
}

TEST_F(StanceTest, MungedRoundTripKeepsEveryAttribute) {
    Stance stance;
    ASSERT_TRUE(
        Read("{ ForwardAnims = [ \"Anims/Walk\" ]; StopAnims = [ <0.5, \"Anims/Stop\"> ]; "
             "IdleAnims = [ <0.25, \"Anims/Idle\", true> ]; RangedAttackAnims = [ <20, \"Anims/Shoot\"> ]; "
             "DeathAnims = { kDIRECTION_Backward = [ \"Anims/Die_Back\" ]; }; "
             "FlinchAnims = [ \"\", \"\", \"Anims/Flinch_L\" ]; OverlayJoint = \"Spine\"; "
             "OverlayAnimPriority = 4; EnableLegIK = false; GroundSpeedOverrides = { kDIRECTION_Left = 3; }; "
             "BreatheScale = 0.5; }",
             stance));
    EXPECT_EQ(stance.deathAnims[kDIRECTION_Backward][0], Clip("Anims/Die_Back"));
    // FlinchAnims is filled by position, and its third entry is the one found at kDIRECTION_Left.
    // DeathAnims and GroundSpeedOverrides name their direction keys instead.
    EXPECT_EQ(stance.flinchAnims[kDIRECTION_Left], Clip("Anims/Flinch_L"));
    EXPECT_EQ(stance.groundSpeedOverrides[kDIRECTION_Left], 3.0f);
    test::ExpectMungedRoundTrip(Stance::StaticRsDescriptor(), &stance);
    // The views are read, never written.
    const std::string text = test::RecordText(Stance::StaticRsDescriptor(), &stance);
    // The space and equals sign belong to the search: "RangedAttackAnims" contains "AttackAnim",
    // but an s follows it, so the list's own name does not match.
    EXPECT_EQ(text.find("AttackAnim ="), std::string::npos) << text;
    EXPECT_EQ(text.find("DeathAnim ="), std::string::npos) << text;
}

// Embedded in other data: the type name before the block, or the null
// token; read into a new stance with the defaults, or to null.
TEST_F(StanceTest, EmbeddedAsATypedRecord) {
    Stance stance;
    stance.breatheScale = 0.5f;
    Stance* held = &stance;
    TextOutputDataStream out(kMEMTAG_RsrcSystem);
    ASSERT_TRUE(TextValue<Stance*>::Write(out, held));
    const std::string text = out.Text().CStr();
    // rfind with start position 0 can match only at the very front, which makes this a starts-with
    // check.
    EXPECT_EQ(text.rfind("Stance {", 0), 0u) << text;

    Stance* read = nullptr;
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(TextValue<Stance*>::Read(in, read));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->breatheScale, 0.5f);
    EXPECT_EQ(read->overlayAnimPriority, kAP_Overlay);
    TextInputDataStream none("@", 1);
    // read still points to the stance from the first read here, so the token has to overwrite a
    // pointer that is not null.
    ASSERT_TRUE(TextValue<Stance*>::Read(none, read));
    EXPECT_EQ(read, nullptr);
}

TEST_F(StanceTest, DirectionKeysMustBeValueNames) {
    test::TraceCapture quiet;
    Stance stance;
    std::string error;
    // One bad key fails the whole record, not just its list. The message gives the value the key
    // came to, -1, beside the limit of 5.
    EXPECT_FALSE(Read("{ DeathAnims = { kDIRECTION_Up = [ \"Anims/Die_Any\" ]; }; }", stance, &error));
    EXPECT_EQ(error, "invalid enum value (kDIRECTION_Up = -1, limit 5)");
}

// AttackAnim and DeathAnim are single-clip views of entry 0 in rangedAttackAnims and in the
// forward death list. A write creates that entry if the list is empty and overwrites it otherwise,
// so of two DeathAnim lines the last one wins and the count stays 1.
TEST_F(StanceTest, AttackAndDeathAnimWritesReplaceTheFirstEntry) {
    Stance stance;
    ASSERT_TRUE(Read("{ AttackAnim = \"Anims/Shoot\"; DeathAnim = \"Anims/Die_Back\"; DeathAnim = \"Anims/Die_Any\"; }",
                     stance));
    ASSERT_EQ(stance.rangedAttackAnims.Count(), 1u);
    // The text gives only a clip, so the new entry's first field comes from the view itself.
    EXPECT_EQ(stance.rangedAttackAnims[0].Get<0>(), 1.0f);
    EXPECT_EQ(stance.GetAttackAnim(), Clip("Anims/Shoot"));
    ASSERT_EQ(stance.deathAnims[kDIRECTION_Forward].Count(), 1u);
    EXPECT_EQ(stance.GetDeathAnim(), Clip("Anims/Die_Any"));
    stance.SetAttackAnim(Clip("Anims/Walk"));
    ASSERT_EQ(stance.rangedAttackAnims.Count(), 1u);
    EXPECT_EQ(stance.GetAttackAnim(), Clip("Anims/Walk"));
}

TEST_F(StanceTest, PicksDrawFromTheSimulationGeneratorOnlyWhenTheySay) {
    Stance stance;
    stance.deathAnims[kDIRECTION_None].PushBack(Clip("Anims/Die_Any"));
    stance.deathAnims[kDIRECTION_None].PushBack(Clip("Anims/Die_Back"));
    // Only the no-direction list: one draw picks it, the variant its entry.
    RandomGenerator expected = SimRandom();
    // Variant 3 in a list of two picks index 1, as 3 % 2 does.
    EXPECT_EQ(stance.PickDirectionalAnim(kDIRECTION_Forward, kDIRECTION_None, 3), Clip("Anims/Die_Back"));
    expected.Next();
    // The copy was advanced once, so equal index and equal next value mean that the call drew
    // exactly one number.
    EXPECT_EQ(SimRandom().GetIndex(), expected.GetIndex());
    EXPECT_EQ(SimRandom().Peek(), expected.Peek());
    // A direction outside the enumeration gives none: the same one draw.
    EXPECT_EQ(stance.PickDirectionalAnim(Directions(9), Directions(-1), 0), Clip("Anims/Die_Any"));
    expected.Next();
    EXPECT_EQ(SimRandom().Peek(), expected.Peek());
    // The preferred list has entries: nothing drawn.
    stance.deathAnims[kDIRECTION_Forward].PushBack(Clip("Anims/Walk"));
    // Variant 7 wraps to the only entry, 7 % 1 = 0. The copy is not advanced before the
    // comparison.
    EXPECT_EQ(stance.PickDirectionalAnim(kDIRECTION_Forward, kDIRECTION_None, 7), Clip("Anims/Walk"));
    EXPECT_EQ(SimRandom().GetIndex(), expected.GetIndex());
    EXPECT_EQ(SimRandom().Peek(), expected.Peek());

    // Ranged attacks: one draw per call with clips, none without.
    Stance none;
    EXPECT_FALSE(none.PickRangedAttackAnim().IsValid());
    EXPECT_EQ(SimRandom().Peek(), expected.Peek());
    stance.rangedAttackAnims.PushBack(Stance::RangedAttackAnim(5.0f, Clip("Anims/Shoot")));
    stance.rangedAttackAnims.PushBack(Stance::RangedAttackAnim(9.0f, Clip("Anims/Idle")));
    // Both generators stand at the same point, so drawing from the copy first gives the number the
    // call is about to draw.
    const uint32_t draw = expected.Next();
    // With two clips the drawn number modulo 2 is the index; the 5 and 9 stored with the clips do
    // not affect the choice.
    EXPECT_EQ(stance.PickRangedAttackAnim(), draw % 2 == 0 ? Clip("Anims/Shoot") : Clip("Anims/Idle"));
    EXPECT_EQ(SimRandom().GetIndex(), expected.GetIndex());
    EXPECT_EQ(SimRandom().Peek(), expected.Peek());
}

TEST_F(StanceTest, GroundSpeedOverridesIgnoreTheNoDirectionEntry) {
    // Zero is a real override, and so is NaN. A check such as value >= 0 would miss NaN, because
    // ordered comparisons with it are false.
    const struct {
        Directions direction;
        float value;
        bool overrides;
    } cases[] = {
        {kDIRECTION_None, 5.0f, false},
        {kDIRECTION_Forward, 5.0f, true},
        {kDIRECTION_Right, 0.0f, true},
        {kDIRECTION_Left, std::nanf(""), true},
    };
    for (const auto& c : cases) {
        // A new stance starts with -1 in every entry, so the one entry changed below decides the
        // result.
        Stance stance;
        stance.groundSpeedOverrides[c.direction] = c.value;
        EXPECT_EQ(stance.HasGroundSpeedOverrides(), c.overrides) << c.direction;
    }
}

}  // namespace
}  // namespace Yx

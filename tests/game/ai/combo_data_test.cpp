/*
 * Checks the combo records as data: how they read from text, survive a round trip through the
 * munged form, and derive one damage window from their weapons. The fixture mounts a small
 * in-memory resource file with two clips of two seconds, and Read turns a text into a record that
 * the fixture owns until TearDown. Window results depend on the clip's length and the speed list,
 * so the cases refer to these clips by name. The enums are registered before any text is read,
 * because the texts name their values.
 */
#include "game/ai/combo_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "animation/anim_resource_stream.h"
#include "animation/uncompressed_skeletal_animation.h"
#include "object/reflection/type_registry.h"
#include "object/text/text_input_data_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/rs_munged_round_trip.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A clip of a given length as its resource file holds it.
test::MemRsFile::Entry ClipEntry(const char* name, float seconds) {
    // The clip is written out through the real resource writer, so loading it later takes the
    // normal path. The length goes both into the animation data and onto the resource.
    UncompressedClipParts parts;
    parts.duration = seconds;
    AnimResource* clip = AnimResource::Create();
    clip->SetAnimation(std::unique_ptr<SkeletalAnimation>(new UncompressedSkeletalAnimation(std::move(parts))));
    clip->SetDuration(seconds);
    MemFile main;
    MemFile blob;
    BinaryStream stream(main, false);
    EXPECT_TRUE(WriteAnimResourceFile(*clip, stream, &blob));
    // The entry takes its own copies of the written bytes, so the clip is no longer needed once
    // the file is made.
    AnimResource::Destroy(clip);
    return test::MemRsFile::Entry(name, &AnimResource::StaticRsDescriptor(),
                                  std::string(reinterpret_cast<const char*>(main.Data()), size_t(main.GetSize())),
                                  std::string(reinterpret_cast<const char*>(blob.Data()), size_t(blob.GetSize())));
}

class ComboDataTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterDamageTypesEnum();
        RegisterDirectionsEnum();
        RegisterInventorySlotsEnum();
        RegisterTargetModes();
        // Only the clips have real contents. The combo entries carry a one-byte body, and the
        // combos under test come from text instead.
        ASSERT_NE(AddFile("combos.~p", {ClipEntry("Anims/Slash", 2.0f),
                                        ClipEntry("Anims/Late", 2.0f),
                                        {"Gameplay/Combos/Slash", &ComboAnim::StaticRsDescriptor(), "x"},
                                        {"Gameplay/Combos/Stab", &ComboAnim::StaticRsDescriptor(), "x"},
                                        {"Gameplay/Combos/Ready", &ComboPose::StaticRsDescriptor(), "x"}}),
                  nullptr);
    }
    void TearDown() override {
        // Records are kept as untyped pointers, so each goes back to the manager of the descriptor
        // that made it. This happens before the base fixture takes the resource system down.
        for (const auto& [descriptor, object] : m_records)
            descriptor->manager->DestroyObject(*descriptor, object);
        test::RsFixture::TearDown();
    }

    // The record a text gives, owned by the fixture; null when it does not
    // read.
    template <class T>
    T* Read(const std::string& text) {
        TextInputDataStream stream(text.c_str(), text.size());
        stream.SetSourceName("Test");
        void* holder = nullptr;
        const Rs_Descriptor& descriptor = T::StaticRsDescriptor();
        // Both conditions count: a reader that answers true on a stream with an error is still a
        // failed read.
        const bool ok = descriptor.reader(&holder, stream) && !stream.HasError();
        // The record is kept even after a failed read, so that a partly filled one is destroyed
        // too. The caller gets null then and must not delete what it gets otherwise.
        if (holder != nullptr)
            m_records.emplace_back(&descriptor, holder);
        return ok ? static_cast<T*>(holder) : nullptr;
    }

private:
    std::vector<std::pair<const Rs_Descriptor*, void*>> m_records;
};

TEST_F(ComboDataTest, DescriptorsCarryTheirRegistrationRows) {
    const struct {
        // The sizes are literal numbers, so adding or removing a field in either record fails here
        // until the row is changed with it.
        const Rs_Descriptor& d;
        const char* name;
        const char* tag;
        const char* description;
        uint32_t size;
        uint32_t version;
    } rows[] = {
        {ComboAnim::StaticRsDescriptor(), "ComboAnim", "CbAnm", "An animation plus combat related data", 132, 0},
        {ComboPose::StaticRsDescriptor(), "ComboPose", "CbPos", "A node in a combo graph", 24, 1},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(row.d.name, row.name);
        EXPECT_STREQ(row.d.extensions, row.tag);
        EXPECT_STREQ(row.d.description, row.description);
        EXPECT_EQ(row.d.objectSize, row.size);
        EXPECT_EQ(row.d.categories, uint32_t(kRsCategoryAnimation));
        EXPECT_EQ(row.d.flags, 0u);
        EXPECT_EQ(row.d.version, row.version);
    }
    ComboPose pose;
    EXPECT_EQ(ComboPose::StaticRsDescriptor().manager->GetSize(&pose), sizeof(ComboPose));
}

TEST_F(ComboDataTest, MungedRoundTripsKeepEveryAttribute) {
    // The text fills nested lists, pairs with an empty side and enum values, so the round trip
    // covers references that are set as well as ones left empty. The second move sets little and
    // shows the defaults.
    ComboPose* pose = Read<ComboPose>(
        "{ Transitions = [ ComboMove { ComboAnimation = \"Gameplay/Combos/Slash\"; EndPose = "
        "\"Gameplay/Combos/Ready\"; "
        "Transitions = [ <\"Gameplay/Combos/Stab\", \"\">, <\"\", \"Gameplay/Combos/Ready\"> ]; "
        "TransitionUpgrades = [ <[ Sharpened, Heavy ], [ <\"Gameplay/Combos/Stab\", \"Gameplay/Combos/Ready\"> ]> ]; "
        "Directions = [ kDIRECTION_Forward ]; MinRange = 1; TargetMode = kTARGETMODE_ZTargeted; FinalMove = true; }, "
        "ComboMove { ComboAnimation = \"Gameplay/Combos/Stab\"; } ]; "
        "EvasionTransitions = [ ComboMove { RequiredSpeed = 4; } ]; }");
    ASSERT_NE(pose, nullptr);
    ASSERT_EQ(pose->transitions.Count(), 2u);
    EXPECT_EQ(pose->transitions[0].targetMode, kTARGETMODE_ZTargeted);
    ASSERT_EQ(pose->transitions[0].transitionUpgrades.Count(), 1u);
    // The first part of an upgrade is its list of names, here Sharpened and Heavy.
    EXPECT_EQ(pose->transitions[0].transitionUpgrades[0].Get<0>().Count(), 2u);
    // A move without TargetMode allows every mode and has no upper range.
    EXPECT_EQ(pose->transitions[1].targetMode, kTARGETMODE_All);
    EXPECT_EQ(pose->transitions[1].maxRange, std::numeric_limits<float>::max());
    test::ExpectMungedRoundTrip(ComboPose::StaticRsDescriptor(), pose);

    ComboAnim* anim = Read<ComboAnim>(
        "{ AttackVoiceOverride = Grunt_Attack; Animation = \"Anims/Slash\"; "
        "HotWeapons = [ HotWeapon { DamageWindow = <0.2, 0.4>; DamageType = kDAMAGE_Heavy; Slot = kSLOT_Melee; "
        "ImpulseDir = <0, 0, 3>; SwingSound = Sword_Swing; }, HotWeapon { DamageWindow = <0.3, 0.6>; } ]; "
        "ComboWindow = <0.5, 0.9>; NoDodgeWindows = [ <0, 0.25>, <0.5, 0.75> ]; "
        "PlaybackSpeeds = [ <0, 1>, <0.5, 2> ]; StopOnContact = false; Translation = <0, 0, 2>; }");
    ASSERT_NE(anim, nullptr);
    // The text gives (0, 0, 3) and the record holds (0, 0, 1), so reading normalises the direction
    // just as the setter does. The second weapon names no damage type and gets the normal one.
    EXPECT_EQ(anim->hotWeapons[0].GetImpulseDir(), vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(anim->hotWeapons[1].damageType, kDAMAGE_Normal);
    test::ExpectMungedRoundTrip(ComboAnim::StaticRsDescriptor(), anim);
}

TEST(HotWeapon, ImpulseDirIsNormalisedUnlessTiny) {
    const struct {
        vec3 given;
        // A zero vector has no direction and is stored as it is; dividing by its length would give
        // NaN.
        vec3 stored;
    } cases[] = {{{0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 1.0f}}, {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    for (const auto& c : cases) {
        HotWeapon weapon;
        weapon.SetImpulseDir(c.given);
        EXPECT_EQ(weapon.GetImpulseDir(), c.stored);
    }
    EXPECT_EQ(HotWeapon().GetImpulseDir(), vec3(0.0f, 0.0f, 1.0f));
}

TEST_F(ComboDataTest, DamageWindowJoinsTheWeaponsAndTimesThemOnTheClip) {
    // The joined window runs from the earliest start to the latest end, here 0.2 to 0.6. With a
    // clip of 2 seconds 0.25 becomes 0.5. With speeds each stretch counts its seconds times its
    // speed, so 0.75 becomes 0.5 * 2 * 1 + 0.25 * 2 * 2 = 2. Time before the first entry counts as
    // nothing: 0.1 gives 0, and 0.4 gives (0.4 - 0.2) * 2 = 0.4.
    const struct {
        const char* what;
        std::string text;
        float start;
        float end;
        bool valid;
    } cases[] = {
        {"no clip: fractions",
         "HotWeapons = [ HotWeapon { DamageWindow = <0.2, 0.4>; }, "
         "HotWeapon { DamageWindow = <0.3, 0.6>; } ];",
         0.2f, 0.6f, true},
        {"no weapons", "Animation = \"Anims/Slash\";", -2.0f, -2.0f, false},
        {"plain clip", "Animation = \"Anims/Slash\"; HotWeapons = [ HotWeapon { DamageWindow = <0.25, 0.75>; } ];",
         0.5f, 1.5f, true},
        {"speeds multiply",
         "Animation = \"Anims/Slash\"; HotWeapons = [ HotWeapon { DamageWindow = <0.25, 0.75>; } ]; "
         "PlaybackSpeeds = [ <0, 1>, <0.5, 2> ];",
         0.5f, 2.0f, true},
        {"before the first speed",
         "Animation = \"Anims/Slash\"; HotWeapons = [ HotWeapon { DamageWindow = <0.1, 0.4>; } "
         "]; PlaybackSpeeds = [ <0.2, 1> ];",
         0.0f, 0.4f, true},
        {"a NaN speed",
         "Animation = \"Anims/Slash\"; HotWeapons = [ HotWeapon { DamageWindow = <0.1, 0.4>; } ]; "
         "PlaybackSpeeds = [ <0, nan> ];",
         std::nanf(""), std::nanf(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TraceCapture trace;
        const ComboAnim* anim = Read<ComboAnim>("{ " + c.text + " }");
        ASSERT_NE(anim, nullptr);
        const ComboDamageWindow& window = anim->GetDamageWindow();
        // NaN is unequal to itself, so this case is told by isnan and checked by its single trace
        // line. A start of -2 marks a case whose times are not compared, only its valid flag.
        if (std::isnan(c.start)) {
            EXPECT_EQ(trace.Lines().size(), 1u);
        } else if (c.start > -2.0f) {
            EXPECT_FLOAT_EQ(window.start, c.start);
            EXPECT_FLOAT_EQ(window.end, c.end);
        }
        EXPECT_EQ(window.valid, c.valid);
        // A second call returns the same object, so a reference taken earlier still refers to the
        // record's window.
        EXPECT_EQ(&anim->GetDamageWindow(), &window);
    }
}

// The window does not depend on when the clip was loaded: a speed list
// whose first entry starts after the window leaves it empty in seconds.
TEST_F(ComboDataTest, DamageWindowIsTheSameWhetherOrNotTheClipWasLoaded) {
    // The window ends at 0.3, before the first speed entry at 0.5, so both ends come to 0 seconds.
    // A window without length is not valid.
    const std::string text =
        "{ Animation = \"Anims/Late\"; HotWeapons = [ HotWeapon { DamageWindow = <0.1, 0.3>; } ]; "
        "PlaybackSpeeds = [ <0.5, 1> ]; }";
    const ComboAnim* cold = Read<ComboAnim>(text);
    ASSERT_NE(cold, nullptr);
    // Copied by value, so the later comparison uses what was computed before the test itself
    // resolved the clip.
    const ComboDamageWindow first = cold->GetDamageWindow();
    EXPECT_FALSE(first.valid);
    EXPECT_EQ(first.start, 0.0f);
    EXPECT_EQ(first.end, 0.0f);
    // Now loaded and held: a second record gives the same.
    RsRef<AnimResource> clip = RsRef<AnimResource>::Resolve("Anims/Late");
    ASSERT_NE(clip.Get(), nullptr);
    const ComboAnim* warm = Read<ComboAnim>(text);
    ASSERT_NE(warm, nullptr);
    EXPECT_EQ(warm->GetDamageWindow().start, first.start);
    EXPECT_EQ(warm->GetDamageWindow().end, first.end);
    EXPECT_EQ(warm->GetDamageWindow().valid, first.valid);
}

TEST(DoingMeleeAttackMessage, IsMadeByName) {
    // The object is made from the class name alone, which works only if the type is registered.
    // The cast then confirms its type, and the caller owns the object and deletes it.
    RTTIObject* object = TypeRegistry::CreateDataObject("DoingMeleeAttackMessage");
    ASSERT_NE(object, nullptr);
    EXPECT_NE(RTTICast<DoingMeleeAttackMessage>(object), nullptr);
    delete object;
}

}  // namespace
}  // namespace Yx

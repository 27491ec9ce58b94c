/*
 * Checks how GibData records are loaded from text and from munged bytes, and how combat gets at
 * them through BuffsCombatGameplay. The text cases parse a short record and inspect the result,
 * while the munged cases start from a record built in code, write it to bytes and read it back or
 * damage it. Loading also adjusts a record once: parts on the ghost layer lose their rigid body,
 * and the cached flag keeps a later pass from doing it again. The references inside a record
 * resolve by name, so the fixture mounts their targets first.
 */
#include "game/buffs/gib_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/buffs/buffs_gameplay.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_munged_round_trip.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The reader creates the object and stores it in holder. If it fails, or the stream reports an
// error, whatever it left there is destroyed and the result is null. Otherwise the caller owns the
// record and must hand it to Destroy.
GibData* ReadGibData(const std::string& text) {
    TextInputDataStream stream(text.c_str(), text.size());
    void* holder = nullptr;
    const Rs_Descriptor& descriptor = GibData::StaticRsDescriptor();
    if (!descriptor.reader(&holder, stream) || stream.HasError()) {
        descriptor.manager->DestroyObject(descriptor, holder);
        return nullptr;
    }
    return static_cast<GibData*>(holder);
}

// The record was made through the descriptor, so it is given back to the descriptor's manager
// instead of being deleted.
void Destroy(GibData* data) {
    GibData::StaticRsDescriptor().manager->DestroyObject(GibData::StaticRsDescriptor(), data);
}

// The bodies and rigs the records name, mounted so that their names resolve.
class GibDataTest : public test::RsFixture {
protected:
    // The base set-up comes first because AddFile builds on it. The layer names are registered so
    // that text such as kLAYER_Ghost can be read.
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterCollisionLayerNames();
        ASSERT_NE(AddFile("parts.~p", {{"Gibs/Arm", &PhysicsRigidBody::StaticRsDescriptor(), "x"},
                                       {"Gibs/Leg", &PhysicsRigidBody::StaticRsDescriptor(), "x"},
                                       {"Rigs/Grunt_Arm", &Rig::StaticRsDescriptor(), "x"}}),
                  nullptr);
    }
};

// Builds three states with falling thresholds and two contrasting parts. It calls Rs_ResolveName,
// so it needs the files that the fixture mounts.
GibData MakeGibData() {
    GibData data;
    for (const float threshold : {0.75f, 0.5f, 0.25f}) {
        DamageState state;
        state.threshold = threshold;
        state.effectJoint = Name::Intern("Spine");
        state.effectOffset = vec3(0.0f, 1.0f, 0.0f);
        state.jointsToDismember.PushBack(Name::Intern("Arm_L"));
        state.entranceSound.name = Name::Intern("Metal_Crunch");
        data.damageStates.PushBack(state);
    }
    DismembermentInfo arm;
    arm.joint = Name::Intern("Arm_L");
    // This part gets no rigid body, because a load would take it away from a ghost part and the
    // record would no longer match its copy.
    arm.collisionLayer = kLAYER_Ghost;
    // The setter normalises, so a length of 2 is stored as (0, 0, 1).
    arm.SetDismembermentDirection(vec3(0.0f, 0.0f, 2.0f));
    arm.lifetime = Range<float>{2.0f, 3.0f};
    arm.liveDismemberment = true;
    data.dismembermentParts.PushBack(arm);
    DismembermentInfo leg;
    leg.joint = Name::Intern("Leg_R");
    leg.rigidBody = RsRef<PhysicsRigidBody>(Rs_ResolveName("Gibs/Leg", PhysicsRigidBody::StaticRsDescriptor()));
    leg.rig = RsRef<Rig>(Rs_ResolveName("Rigs/Grunt_Arm", Rig::StaticRsDescriptor()));
    leg.probability = 0.5f;
    data.dismembermentParts.PushBack(leg);
    // As a load leaves it.
    data.cached = true;
    return data;
}

TEST_F(GibDataTest, DescriptorCarriesItsRegistrationRow) {
    const Rs_Descriptor& d = GibData::StaticRsDescriptor();
    EXPECT_STREQ(d.name, "GibData");
    EXPECT_STREQ(d.extensions, "Gibs");
    EXPECT_STREQ(d.description, "Describes how to dismember an entity");
    EXPECT_EQ(d.objectSize, 36u);
    EXPECT_EQ(d.categories, uint32_t(kRsCategoryGameData));
    EXPECT_EQ(d.flags, uint32_t(kRsFlagUnloadUnreferenced));
    EXPECT_EQ(d.version, 1u);
    // Statistics count the class alone, whatever the record holds.
    GibData data = MakeGibData();
    EXPECT_EQ(d.manager->GetSize(&data), sizeof(GibData));
}

// The comparison can hold because the record is already in its loaded form: direction normalised,
// ghost part without a body, cached set.
TEST_F(GibDataTest, MungedRoundTripKeepsEveryAttribute) {
    GibData data = MakeGibData();
    test::ExpectMungedRoundTrip(GibData::StaticRsDescriptor(), &data);
}

// A length word beyond the bytes that follow (too long, or written in the
// other byte order) refuses the resource without reading past them.
TEST_F(GibDataTest, AMungedLengthBeyondTheDataIsRefused) {
    GibData data = MakeGibData();
    const std::string good = test::MungedBytes(GibData::StaticRsDescriptor(), &data);
    std::string longer = good;
    // The length word is the first four bytes. The cast keeps the addition unsigned, whatever the
    // sign of char.
    longer[0] = char(uint8_t(longer[0]) + 1);
    std::string swapped = good;
    // The two swaps reverse the four bytes. A little-endian length of 5, stored as 05 00 00 00,
    // would then read as 0x05000000, or 83,886,080, far more than the bytes that follow.
    std::swap(swapped[0], swapped[3]);
    std::swap(swapped[1], swapped[2]);
    for (const std::string& bytes : {longer, swapped}) {
        // A fresh capture for each input makes the count of one error apply to that input alone.
        test::TraceCapture trace;
        EXPECT_EQ(test::ConstructMunged(GibData::StaticRsDescriptor(), bytes), nullptr);
        EXPECT_EQ(trace.ErrorCount(), 1);
    }
}

TEST_F(GibDataTest, GhostLayerPartsLoseTheirRigidBodyOnce) {
    // Both parts name a body that resolves, so the layer alone decides which one loses it.
    GibData* data = ReadGibData(
        "GibData { DismembermentParts = [ { CollisionLayer = kLAYER_Ghost; RigidBody = \"Gibs/Arm\"; }, "
        "{ RigidBody = \"Gibs/Leg\"; } ]; }");
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->cached);
    EXPECT_FALSE(data->dismembermentParts[0].rigidBody.IsValid());
    EXPECT_TRUE(data->dismembermentParts[1].rigidBody.IsValid());
    // A second read pass finds the record cached and leaves it alone.
    data->dismembermentParts[0].rigidBody = data->dismembermentParts[1].rigidBody;
    TextInputDataStream none("", 0);
    data->PostRead(none);
    EXPECT_TRUE(data->dismembermentParts[0].rigidBody.IsValid());
    Destroy(data);
}

TEST_F(GibDataTest, DismembermentDirectionIsNormalisedUnlessTiny) {
    // The second vector has a length of 0.000005, too short to be scaled, and is stored as given.
    // The zero vector is kept too, which avoids a division by zero.
    const struct {
        vec3 given;
        vec3 stored;
    } cases[] = {
        {{0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.000005f, 0.0f}, {0.0f, 0.000005f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        DismembermentInfo part;
        part.SetDismembermentDirection(c.given);
        EXPECT_EQ(part.GetDismembermentDirection(), c.stored);
    }
    // Setting a stored direction again keeps its bits (a munged record reads
    // back as it was written).
    DismembermentInfo part;
    // The length is the square root of 2, so the stored components are rounded. Dividing them
    // again by a length not exactly 1 could change their last bits, hence the exact comparison.
    part.SetDismembermentDirection(vec3(1.0f, 1.0f, 0.0f));
    const vec3 once = part.GetDismembermentDirection();
    part.SetDismembermentDirection(once);
    EXPECT_EQ(part.GetDismembermentDirection(), once);
    // Reading from text must normalise just as the setter does.
    GibData* data = ReadGibData("GibData { DismembermentParts = [ { DismembermentDirection = <0, 0, 2>; } ]; }");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->dismembermentParts[0].dismembermentDirection, vec3(0.0f, 0.0f, 1.0f));
    Destroy(data);
}

TEST_F(GibDataTest, BindposeIsReadAndWrittenAsRig) {
    // Bindpose is accepted as another name for the rig attribute. It fills the same field, and
    // writing uses only the name Rig.
    GibData* data = ReadGibData("GibData { DismembermentParts = [ { Bindpose = \"Rigs/Grunt_Arm\"; } ]; }");
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->dismembermentParts[0].rig.IsValid());
    const std::string text = test::RecordText(GibData::StaticRsDescriptor(), data);
    EXPECT_NE(text.find("Rig = "), std::string::npos) << text;
    EXPECT_EQ(text.find("Bindpose"), std::string::npos) << text;
    Destroy(data);
}

// Combat's seam hands the damageable the states in order, resolved by name.
TEST_F(GibDataTest, HandsTheStatesAndPartsInOrder) {
    GibData data = MakeGibData();
    // The record is mounted as munged bytes, so combat's reference loads its own copy by name
    // instead of seeing the local object.
    ASSERT_NE(AddFile("gibs.~p", {{"Gameplay/Gibs/Test", &GibData::StaticRsDescriptor(),
                                   test::MungedBytes(GibData::StaticRsDescriptor(), &data)}}),
              nullptr);
    GibDataRef ref;
    ref.SetName("Gameplay/Gibs/Test");
    BuffsCombatGameplay gameplay;
    ASSERT_EQ(gameplay.GibDamageStateCount(ref), 3u);
    const float thresholds[] = {0.75f, 0.5f, 0.25f};
    for (uint32_t i = 0; i < 3; ++i) {
        // A new state each time round keeps the joint count at 1 even if a call were to append to
        // the array it is given.
        GibDamageState state;
        ASSERT_TRUE(gameplay.GetGibDamageState(ref, i, state));
        EXPECT_EQ(state.threshold, thresholds[i]);
        EXPECT_EQ(state.effectJoint, Name::Intern("Spine"));
        EXPECT_EQ(state.jointsToDismember.Count(), 1u);
    }
    GibDamageState beyond;
    // With three states the valid indices are 0 to 2; index 3 must answer false.
    EXPECT_FALSE(gameplay.GetGibDamageState(ref, 3, beyond));
    ASSERT_EQ(gameplay.GibPartCount(ref), 2u);
    GibDismembermentPart part;
    ASSERT_TRUE(gameplay.GetGibPart(ref, 0, part));
    EXPECT_EQ(part.joint, Name::Intern("Arm_L"));
    EXPECT_EQ(part.dismembermentDirection, vec3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(part.liveDismemberment);

    // A reference without a name counts as empty, and so does one whose name finds no resource.
    GibDataRef missing;
    EXPECT_EQ(gameplay.GibDamageStateCount(missing), 0u);
    // Declared before the unknown name is set, so that anything traced from there on is captured.
    test::TraceCapture quiet;
    missing.SetName("Gameplay/Gibs/Missing");
    EXPECT_EQ(gameplay.GibPartCount(missing), 0u);
}

}  // namespace
}  // namespace Yx

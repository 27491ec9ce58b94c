/*
 * Round-trips the locomotion setup records through their text form, first one record at a time and
 * then as members of a holder. WriteValue and ReadValue put a single value through the text
 * streams, while the last test fills a whole object from its attribute list. A member the text
 * leaves out keeps its default, and most checks lean on that. Stance references are resolved by
 * name, so the tests that use them add a file of stance rows first.
 */
#include "animation/locomotion_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "animation/leg_setup.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "resources/rs_test_support.h"

namespace Yx {

// Holds the records the way the locomotion component does: by value and as
// an array.
struct LocomotionSetupHolder : Object {
    YX_RECORD_DECLARE(LocomotionSetupHolder)
public:
    // The AttributeListHolder is static, so every call goes through the same holder object, and
    // the returned reference stays good after the call.
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<LocomotionSetupHolder, Object>([](AttributeDeclarer<LocomotionSetupHolder>& d) {
            // These strings are the keys the reader looks for, so the text in the last test must
            // spell them the same way; the C++ member names don't appear there.
            d.Member("CoreStances", &LocomotionSetupHolder::stances);
            d.Member("GetUpSetup", &LocomotionSetupHolder::getUp);
            d.Member("LegIKs", &LocomotionSetupHolder::legs);
        });
    }
    CoreStanceSet stances;
    GetUpSetup getUp;
    Array<LegSetup> legs;
};

YX_RECORD_DEFINE(LocomotionSetupHolder)

namespace {

template <class T>
std::string WriteValue(const T& value) {
    // A failed write is recorded as a test failure but doesn't stop the function, so the caller
    // still gets whatever text was produced.
    TextOutputDataStream out;
    EXPECT_TRUE(TextValue<T>::Write(out, value));
    return out.Text().CStr();
}

template <class T>
bool ReadValue(const std::string& text, T& value, std::string* error = nullptr) {
    TextInputDataStream in(text.data(), text.size());
    // Success needs both a true answer from Read and a stream without a recorded error.
    const bool ok = TextValue<T>::Read(in, value) && !in.HasError();
    // The error text is overwritten on success too, so one string can serve several reads in a
    // row.
    if (error != nullptr)
        *error = in.FirstError().CStr();
    return ok;
}

TEST(LegSetup, AnElementWithOnlyItsJointsKeepsTheOtherDefaults) {
    Array<LegSetup> legs;
    std::string error;
    ASSERT_TRUE(ReadValue("[ LegSetup { HipJoint = HipL; KneeJoint = KneeL; AnkleJoint = AnkleL; } ]", legs, &error))
        << error;
    ASSERT_EQ(legs.Count(), 1u);
    const LegSetup& leg = legs[0];
    EXPECT_EQ(leg.ankleJoint, Name::Intern("AnkleL"));
    EXPECT_TRUE(leg.toeJoint.IsEmpty());
    // The limits are cosines, so the smaller angle has the larger number: 0.95 is about 18 degrees
    // and -0.99 about 172 degrees. The minimum is therefore numerically above the maximum.
    EXPECT_FLOAT_EQ(leg.kneeMinCosAngle, 0.95f);
    EXPECT_FLOAT_EQ(leg.kneeMaxCosAngle, -0.99f);
    EXPECT_FLOAT_EQ(leg.footPlantedScale, 0.07f);
    EXPECT_FLOAT_EQ(leg.footRaisedScale, 0.3f);
    EXPECT_FLOAT_EQ(leg.maxExtensionScale, 1.3f);
    EXPECT_TRUE(leg.kneeFwd);
    EXPECT_TRUE(leg.triggerFX);
    EXPECT_TRUE(leg.triggerSound);

    // Without its brackets the array is refused.
    Array<LegSetup> refused;
    EXPECT_FALSE(ReadValue("LegSetup { HipJoint = HipL; }", refused, &error));
    EXPECT_NE(error.find("expected token '[', got something else"), std::string::npos) << error;
}

class CoreStanceSetTest : public test::RsFixture {};

TEST_F(CoreStanceSetTest, AttributesInDeclarationOrderAndATextRoundTrip) {
    const Rs_Descriptor* stance = &Stance::StaticRsDescriptor();
    // The rows carry empty data; the test needs their names and type so that Resolve can give
    // distinct references.
    ASSERT_NE(AddFile("stances.pak", {{"Stances/Walk", stance, ""}, {"Stances/Jet", stance, ""},
                                     {"Stances/Block", stance, ""}}),
              nullptr);
    const char* names[] = {"GroundStance", "BoostStance",       "SlidingStance", "FallingStance",
                           "FlyingStance", "UnderGroundStance", "BlockStance"};
    const AttributeList& list = CoreStanceSet::GetAttributeList();
    // Has to stop the test on a mismatch, because the loop and the description checks below index
    // the list up to 6.
    ASSERT_EQ(list.Count(), 7u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(list[i]->GetName().CStr(), names[i]);
    EXPECT_STREQ(list[1]->Description().CStr(), "The stance set to play while boosting.");
    EXPECT_STREQ(list[5]->Description().CStr(), "The stance used while burrowing under ground.");

    CoreStanceSet set;
    set.groundStance = RsRef<Stance>::Resolve("Stances/Walk");
    set.boostStance = RsRef<Stance>::Resolve("Stances/Jet");
    set.blockStance = RsRef<Stance>::Resolve("Stances/Block");
    // Without this, two invalid references could compare equal further down and the round trip
    // would prove nothing.
    ASSERT_TRUE(set.groundStance.IsValid());
    const std::string text = WriteValue(set);
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means the text opens with the type name.
    EXPECT_EQ(text.rfind("CoreStanceSet", 0), 0u) << text;
    CoreStanceSet read;
    std::string error;
    ASSERT_TRUE(ReadValue(text, read, &error)) << error << "\n" << text;
    EXPECT_EQ(read.groundStance, set.groundStance);
    EXPECT_EQ(read.boostStance, set.boostStance);
    EXPECT_EQ(read.blockStance, set.blockStance);
    // Members left unset before writing must come back invalid, not pointing at one of the three
    // rows.
    EXPECT_FALSE(read.fallingStance.IsValid());
    EXPECT_FALSE(read.underGroundStance.IsValid());
}

TEST(GetUpSetup, DefaultJointsAndTheirTextForm) {
    GetUpSetup setup;
    EXPECT_EQ(setup.rootJoint, Name::Intern("Root"));
    EXPECT_EQ(setup.shoulderJoint, Name::Intern("Rt_Shoulder"));
    EXPECT_EQ(setup.spineTopJoint, Name::Intern("SpineTop"));
    GetUpSetup read;
    std::string error;
    ASSERT_TRUE(ReadValue("GetUpSetup { ShoulderJoint = Lt_Shoulder; }", read, &error)) << error;
    EXPECT_EQ(read.rootJoint, Name::Intern("Root"));
    EXPECT_EQ(read.shoulderJoint, Name::Intern("Lt_Shoulder"));
    setup.spineTopJoint = Name::Intern("Chest");
    // So far read was given just a shoulder joint, so Chest can come only from the text written
    // here.
    ASSERT_TRUE(ReadValue(WriteValue(setup), read, &error)) << error;
    EXPECT_EQ(read.spineTopJoint, Name::Intern("Chest"));
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

TEST_F(CoreStanceSetTest, TheRecordsAsAComponentHoldsThem) {
    const Rs_Descriptor* stance = &Stance::StaticRsDescriptor();
    ASSERT_NE(AddFile("stances.pak", {{"Stances/Walk", stance, ""}}), nullptr);
    const std::string text =
        "{ CoreStances = CoreStanceSet { GroundStance = Stance \"Stances/Walk\"; };"
        " GetUpSetup = GetUpSetup { RootJoint = Pelvis; };"
        " LegIKs = [ LegSetup { HipJoint = HipL; }, LegSetup { HipJoint = HipR; KneeFwd = false; } ]; }";
    LocomotionSetupHolder holder;
    TextInputDataStream in(text.data(), text.size());
    // Unlike ReadValue, this fills an existing object through its attribute list, so the text
    // opens with a bare brace instead of a type name.
    ASSERT_TRUE(ReadAttributes(in, &holder, LocomotionSetupHolder::GetAttributeList())) << in.FirstError().CStr();
    EXPECT_EQ(holder.stances.groundStance, RsRef<Stance>::Resolve("Stances/Walk"));
    EXPECT_EQ(holder.getUp.rootJoint, Name::Intern("Pelvis"));
    EXPECT_EQ(holder.getUp.spineTopJoint, Name::Intern("SpineTop"));
    ASSERT_EQ(holder.legs.Count(), 2u);
    EXPECT_TRUE(holder.legs[0].kneeFwd);
    // The first leg stays true while the second turns false, which shows that each array element
    // starts from its own defaults.
    EXPECT_FALSE(holder.legs[1].kneeFwd);
    EXPECT_FLOAT_EQ(holder.legs[1].maxExtensionScale, 1.3f);
}

}  // namespace
}  // namespace Yx

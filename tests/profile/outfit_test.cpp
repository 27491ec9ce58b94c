/*
 * Checks the outfit data on three paths: attributes set through reflection, a sample outfit loaded
 * from a resource pack, and an outfit written to text and read back. The fixture registers the
 * resources the sample refers to with empty contents, so references are compared by name instead
 * of by loaded object. An accessory's detach direction is changed on its way in, which is why the
 * expected directions after a set, a load or a round trip have unit length. The tests without the
 * fixture need no resource system and look at plain objects.
 */
#include "profile/outfit.h"

#include <gtest/gtest.h>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

constexpr const char* kSampleOutfit = "Gameplay/Outfits/Infantry.Outft";
constexpr const char* kBody = "Art/Characters/Infantry/Body.Mtrl";
constexpr const char* kWoodland = "Art/Characters/Infantry/BodyWoodland.Mtrl";
constexpr const char* kDesert = "Art/Characters/Infantry/BodyDesert.Mtrl";
constexpr const char* kHelmetBody = "Art/Characters/Infantry/Helmet.RgBdy";
constexpr const char* kHelmetMesh = "Art/Characters/Infantry/Helmet.MshSt";
constexpr const char* kPing = "Art/Effects/MetalPing.FxTbl";

// The rows the sample outfit names; none of their types loads yet.
class OutfitTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        Rs_Descriptor* material = &Material::StaticRsDescriptor();
        Rs_Descriptor* meshSet = &MeshSet::StaticRsDescriptor();
        // A failed assertion here is fatal inside SetUp, and GoogleTest then skips the test body,
        // so no test goes on to resolve names against a pack that was not added.
        ASSERT_NE(AddFile("art.pack", {{kBody, material, ""},
                                       {kWoodland, material, ""},
                                       {kDesert, material, ""},
                                       {"Art/Characters/Infantry/Helmet.Mtrl", material, ""},
                                       {"Art/Characters/Infantry/HelmetScuffed.Mtrl", material, ""},
                                       {kHelmetBody, &PhysicsRigidBody::StaticRsDescriptor(), ""},
                                       {kHelmetMesh, meshSet, ""},
                                       {"Art/Characters/Infantry/Radio.MshSt", meshSet, ""},
                                       {kPing, &EffectTable::StaticRsDescriptor(), ""}}),
                  nullptr);
    }
};

TEST(AccessoryInfo, DetachDirectionIsNormalisedUnlessNearZero) {
    struct Case {
        vec3 given;
        vec3 stored;
    };
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8); -0.5 on one axis becomes -1. A zero vector
    // has no direction to scale, and one of length 0.000001 counts as near zero, so both are
    // stored as given.
    const Case cases[] = {
        {vec3(3.0f, 0.0f, 4.0f), vec3(0.6f, 0.0f, 0.8f)},
        {vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f)},
        {vec3(0.0f, 0.000001f, 0.0f), vec3(0.0f, 0.000001f, 0.0f)},
        {vec3(0.0f, -0.5f, 0.0f), vec3(0.0f, -1.0f, 0.0f)},
    };
    const Attribute* attribute = AccessoryInfo::GetAttributeList().FindByName("DetachDirection");
    ASSERT_NE(attribute, nullptr);
    // The cast is not checked at run time, so it holds only as long as DetachDirection is declared
    // as a vec3 attribute.
    const auto* typed = static_cast<const TypedAttribute<vec3>*>(attribute);
    for (const Case& c : cases) {
        AccessoryInfo info;
        typed->Set(&info, c.given);  // through the reflection, as data sets it
        const vec3 stored = typed->Get(&info);
        // The tolerance absorbs rounding in the division, yet stays far below the gap between
        // 0.000001 and the 1.0 that normalising the third case would produce.
        EXPECT_NEAR(stored.x, c.stored.x, 1e-6f);
        EXPECT_NEAR(stored.y, c.stored.y, 1e-6f);
        EXPECT_NEAR(stored.z, c.stored.z, 1e-6f);
    }
}

// Pins the values an accessory has before data sets anything. The direction is the exception among
// the zeros: it starts as +Y, already of unit length.
TEST(AccessoryInfo, StartsEmpty) {
    const AccessoryInfo info;
    EXPECT_TRUE(info.accessoryName.IsEmpty());
    EXPECT_FALSE(info.prototype);
    EXPECT_FALSE(info.rigidBody.IsValid());
    EXPECT_FALSE(info.meshSet.IsValid());
    EXPECT_EQ(info.materials.Count(), 0u);
    EXPECT_FALSE(info.impactEffects.IsSet());
    EXPECT_TRUE(info.joint.IsEmpty());
    EXPECT_TRUE(info.attachmentPoint.IsEmpty());
    EXPECT_EQ(info.probability, 0.0f);
    EXPECT_EQ(info.GetDetachDirection(), vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(info.posOffset, vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(info.rotOffset, vec3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(info.canBeDetached || info.skinned || info.shadowCaster || info.destroyOnGib);
    const Outfit outfit;
    EXPECT_EQ(outfit.materials.Count(), 0u);
    EXPECT_EQ(outfit.accessories.Count(), 0u);
}

TEST_F(OutfitTest, SampleOutfitLoadsThroughTheResourceSystem) {
    const std::string text = test::SampleText(kSampleOutfit);
    // Stops on an empty text before a pack is built from it, so a sample that yields nothing is
    // told apart from an outfit that fails to load.
    ASSERT_FALSE(text.empty());
    ASSERT_NE(AddFile("outfits.pack", {{kSampleOutfit, &Outfit::StaticRsDescriptor(), test::Munged(text)}}), nullptr);
    const Outfit* outfit = RsRef<Outfit>::Resolve(kSampleOutfit).Get();
    ASSERT_NE(outfit, nullptr);

    // A table keyed by a material reference, with weighted candidates.
    ASSERT_EQ(outfit->materials.Count(), 1u);
    // The key is found by resolving the same name again, although the material behind it has no
    // loaded object, as the last check of this test shows.
    const Array<WeightedMaterial>* body = outfit->materials.Find(MaterialRef::Resolve(kBody));
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->Count(), 2u);
    // Element 0 of a candidate is the material and element 1 its weight. The order of the list is
    // kept, and the weight stays the plain 3, not a share of the total.
    EXPECT_STREQ((*body)[0].Get<0>().GetName(), kWoodland);
    EXPECT_EQ((*body)[0].Get<1>(), 3.0f);
    EXPECT_STREQ((*body)[1].Get<0>().GetName(), kDesert);

    ASSERT_EQ(outfit->accessories.Count(), 2u);
    const AccessoryInfo& helmet = outfit->accessories[0];
    EXPECT_STREQ(helmet.accessoryName.CStr(), "Helmet");
    EXPECT_STREQ(helmet.rigidBody.GetName(), kHelmetBody);
    EXPECT_STREQ(helmet.meshSet.GetName(), kHelmetMesh);
    EXPECT_EQ(helmet.materials.Count(), 1u);
    EXPECT_TRUE(helmet.impactEffects.IsSet());
    EXPECT_STREQ(helmet.impactEffects.GetEffects().GetName(), kPing);
    EXPECT_STREQ(helmet.impactEffects.GetSound().name.CStr(), "Helmet_Ping");
    EXPECT_EQ(helmet.impactEffects.minImpactSpeed, 2.5f);
    // 0.6 squared plus 0.8 squared is 1, so this is a unit vector; the tolerance allows for
    // rounding.
    EXPECT_NEAR(helmet.GetDetachDirection().y, 0.6f, 1e-6f);
    EXPECT_NEAR(helmet.GetDetachDirection().z, 0.8f, 1e-6f);
    EXPECT_TRUE(helmet.canBeDetached && helmet.shadowCaster && helmet.destroyOnGib);
    EXPECT_FALSE(helmet.skinned);
    // The radio is the sparse counterpart of the helmet: with no rigid body and no impact effects,
    // its references must report themselves as unset, and its direction equals the default.
    const AccessoryInfo& radio = outfit->accessories[1];
    EXPECT_FALSE(radio.rigidBody.IsValid());
    EXPECT_FALSE(radio.impactEffects.IsSet());
    EXPECT_EQ(radio.GetDetachDirection(), vec3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(radio.skinned);
    // The named records stay names until their subsystems load them.
    EXPECT_EQ(MaterialRef::Resolve(kBody).Get(), nullptr);
}

TEST_F(OutfitTest, RoundTripsThroughText) {
    Outfit outfit;
    // The pointer leads into the table's own storage, so both candidates are pushed before
    // anything else touches the table.
    Array<WeightedMaterial>* candidates = outfit.materials.FindOrInsert(MaterialRef::Resolve(kBody));
    ASSERT_NE(candidates, nullptr);
    candidates->PushBack(WeightedMaterial(MaterialRef::Resolve(kDesert), 0.5f));
    // A candidate without a material must keep its place and its weight in the text, or the list
    // would come back shorter than it was written.
    candidates->PushBack(WeightedMaterial(MaterialRef(), 1.5f));
    AccessoryInfo accessory;
    accessory.accessoryName = Name::Intern("Visor");
    accessory.rigidBody = RsRef<PhysicsRigidBody>::Resolve(kHelmetBody);
    accessory.impactEffects.SetEffects(EffectTableRef::Resolve(kPing));
    // The setter normalises as well: length 2 is divided out and (0, 0, -1) is stored, which the
    // text then carries.
    accessory.SetDetachDirection(vec3(0.0f, 0.0f, -2.0f));
    outfit.accessories.PushBack(accessory);
    // A second accessory with nothing but defaults checks that such an element is still written,
    // and that reading it back restores +Y and not zero.
    outfit.accessories.PushBack(AccessoryInfo());

    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<Outfit>::Write(out, outfit));
    const String text = out.TakeText();
    Outfit read;
    TextInputDataStream in(text.CStr(), text.Length());
    // On failure the message shows the reader's first error followed by the whole text, since the
    // text exists nowhere else.
    ASSERT_TRUE(TextValue<Outfit>::Read(in, read)) << in.FirstError().CStr() << "\n" << text.CStr();

    const Array<WeightedMaterial>* body = read.materials.Find(MaterialRef::Resolve(kBody));
    ASSERT_NE(body, nullptr) << text.CStr();
    ASSERT_EQ(body->Count(), 2u);
    EXPECT_STREQ((*body)[0].Get<0>().GetName(), kDesert);
    EXPECT_FALSE((*body)[1].Get<0>().IsValid());
    EXPECT_EQ((*body)[1].Get<1>(), 1.5f);
    ASSERT_EQ(read.accessories.Count(), 2u);
    EXPECT_STREQ(read.accessories[0].accessoryName.CStr(), "Visor");
    EXPECT_STREQ(read.accessories[0].rigidBody.GetName(), kHelmetBody);
    EXPECT_STREQ(read.accessories[0].impactEffects.GetEffects().GetName(), kPing);
    EXPECT_EQ(read.accessories[0].GetDetachDirection(), vec3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(read.accessories[1].GetDetachDirection(), vec3(0.0f, 1.0f, 0.0f));
}

}  // namespace
}  // namespace Yx

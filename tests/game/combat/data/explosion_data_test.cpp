// ExplosionData: its attributes in writing order with their help texts, the
// normalising impulse direction, copies, the embedded and the optional owned
// text forms, the resource type, and the refusal of non-finite numbers.
#include "game/combat/data/explosion_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/compiled_attributes.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"
#include "support/test_support.h"

namespace Yx {

// An owner of both forms, as weapons and damageables hold them.
struct ExplosionOwnerRecord : Object {
    YX_RECORD_DECLARE(ExplosionOwnerRecord)
public:
    // Binds each text name to its member. The list is kept in a function-local static, and the
    // names given here are the keys used in the owner texts below.
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<ExplosionOwnerRecord, Object>([](AttributeDeclarer<ExplosionOwnerRecord>& d) {
            d.Member("Embedded", &ExplosionOwnerRecord::embedded);
            d.Member("Owned", &ExplosionOwnerRecord::owned);
        });
    }
    ExplosionOwnerRecord() = default;
    // The record belongs to this owner, whichever of the reading paths made it. Null is fine to
    // delete.
    ~ExplosionOwnerRecord() { delete owned; }
    // A copied pointer would be deleted by both owners, so copying is ruled out.
    ExplosionOwnerRecord(const ExplosionOwnerRecord&) = delete;
    ExplosionOwnerRecord& operator=(const ExplosionOwnerRecord&) = delete;

    ExplosionData embedded;
    ExplosionData* owned = nullptr;
};

YX_RECORD_DEFINE(ExplosionOwnerRecord)

namespace {

// A failed write is reported but does not stop the test, and whatever text was produced is still
// returned.
template <class T>
std::string WriteValue(const T& value) {
    TextOutputDataStream stream;
    EXPECT_TRUE(TextValue<T>::Write(stream, value));
    return stream.Text().CStr();
}

// Succeeds only if the read returns true and the stream has recorded no error. The value is not
// reset first, so attributes absent from the text keep what the caller's object already held.
template <class T>
bool ReadValue(const std::string& text, T& value) {
    TextInputDataStream stream(text.c_str(), text.size());
    return TextValue<T>::Read(stream, value) && !stream.HasError();
}

class ExplosionDataTest : public ::testing::Test {
protected:
    // Damage types are written and read by enumerator name, as in kDAMAGE_Fire, so the enum is
    // registered before any text is handled. This runs before each test and may therefore repeat
    // within one process.
    void SetUp() override { RegisterDamageTypesEnum(); }
};

TEST_F(ExplosionDataTest, DeclaresItsAttributesInWritingOrderWithTheStoredHelpTexts) {
    struct Expected {
        const char* name;
        const char* help;
    };
    // Compared character by character and in this order, so the leading and trailing blanks in the
    // two DamageResponse help texts count. A new attribute needs its entry at the matching place.
    const Expected expected[] = {
        {"Radius", "The radius of the explosion"},
        {"InnerRadius", "If specified, additional damage is done for entities in this radius."},
        {"DamageAmount", "How much damage the explosion does"},
        {"AdditionalInnerDamageAmount", "How much damage the explosion does to the inner radius."},
        {"DamageType", "What kind of damage the explosion does"},
        {"ImpulseDir", "The direction of the impulse (z forward, y up)"},
        {"ImpulseMag", "The magnitude of the explosion impulse"},
        {"Buff", "Buff applied to all units hit within the explosion radius"},
        {"Effect", "The effect to play"},
        {"AllowFriendlyFire", "Does this explosion hurt allies or not?"},
        {"DamageResponseTime", " For flinch and stun type damage, how long the effect lasts "},
        {"DamageResponseDistance", " For flinch damage"},
        {"CameraShake", "Camera shake caused by the explosion"},
    };
    const AttributeList& list = ExplosionData::GetAttributeList();
    // Stops the test on a count mismatch, because the loop below indexes expected by the list's
    // count.
    ASSERT_EQ(list.Count(), std::size(expected));
    for (uint32_t i = 0; i < list.Count(); ++i) {
        EXPECT_STREQ(list[i]->CStr(), expected[i].name) << i;
        EXPECT_STREQ(list[i]->Description().CStr(), expected[i].help) << i;
    }
    // Get hands back a pointer to the stored default, so it is checked for null before its value
    // is read.
    const bool* friendly = list.FindByName("AllowFriendlyFire")->Default().Get<bool>();
    ASSERT_NE(friendly, nullptr);
    EXPECT_FALSE(*friendly);
    EXPECT_EQ(CheckAttributeList(list, sizeof(ExplosionData), "ExplosionData"), 0u);

    const ExplosionData fresh;
    EXPECT_EQ(fresh.radius, 0.0f);
    // The inner radius is optional according to its help text, and -1 stands for not specified.
    // Zero would not be told apart from a given radius of 0.
    EXPECT_EQ(fresh.innerRadius, -1.0f);
    EXPECT_EQ(fresh.damageType, kDAMAGE_Explosion);
    // Forward, in the help text's terms of z forward and y up.
    EXPECT_EQ(fresh.GetImpulseDir(), vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(fresh.damageResponseDistance, -1.0f);
    EXPECT_EQ(fresh.damageResponseTime, -1.0f);
    EXPECT_FALSE(fresh.cameraShake.Shakes());
    EXPECT_TRUE(fresh.effect.IsEmpty());
    EXPECT_TRUE(fresh.buff.IsEmpty());
}

TEST_F(ExplosionDataTest, TheImpulseDirectionIsNormalisedUnlessNearlyZero) {
    ExplosionData explosion;
    // The length of (0, 3, 4) is 5, which gives 3 / 5 = 0.6 and 4 / 5 = 0.8.
    explosion.SetImpulseDir(vec3(0.0f, 3.0f, 4.0f));
    EXPECT_FLOAT_EQ(explosion.GetImpulseDir().x, 0.0f);
    EXPECT_FLOAT_EQ(explosion.GetImpulseDir().y, 0.6f);
    EXPECT_FLOAT_EQ(explosion.GetImpulseDir().z, 0.8f);
    // A zero vector has no length to divide by. It is stored as zero and does not fall back to the
    // default direction (0, 0, 1).
    explosion.SetImpulseDir(vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(explosion.GetImpulseDir(), vec3(0.0f, 0.0f, 0.0f));
    // Through the text as well: the accessor normalises what data gives.
    ASSERT_TRUE(ReadValue("ExplosionData { ImpulseDir = <0, 3, 4>; }", explosion));
    EXPECT_FLOAT_EQ(explosion.GetImpulseDir().y, 0.6f);
}

TEST_F(ExplosionDataTest, ACopyEqualsItsSourceAndBothFormsReadBackWhatWasWritten) {
    // Each declared attribute is given a value, so one that gets lost on the way through the text
    // leaves the reread record different from the source.
    ExplosionData source;
    source.radius = 12.0f;
    source.innerRadius = 3.0f;
    source.damageAmount = 40.0f;
    source.additionalInnerDamageAmount = 15.0f;
    source.damageType = kDAMAGE_Fire;
    // Stored as (0, -1, 0), which the text can carry without rounding, so the exact comparison
    // after reading back holds.
    source.SetImpulseDir(vec3(0.0f, -5.0f, 0.0f));
    source.impulseMag = 7.5f;
    source.effect.SetName("Effects/Boom");
    source.buff.SetName("Buffs/Burning");
    source.allowFriendlyFire = true;
    source.damageResponseDistance = 2.0f;
    source.damageResponseTime = 0.5f;
    source.cameraShake.strength = 0.8f;
    source.cameraShake.innerOuterRange = {5.0f, 20.0f};
    const ExplosionData copy = source;
    EXPECT_TRUE(copy == source);
    ExplosionData assigned;
    assigned = source;
    EXPECT_TRUE(assigned == source);

    // Embedded: a nested record under its type name, attributes in order;
    // the references of types not loaded here keep their names.
    const std::string text = WriteValue(source);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("ExplosionData {", 0), 0u) << text;
    // Buff comes before Effect as in the attribute list, although the source was given its effect
    // first.
    EXPECT_LT(text.find("Buff = Buff \"Buffs/Burning\""), text.find("Effect = Effect \"Effects/Boom\"")) << text;
    EXPECT_NE(text.find("DamageType = kDAMAGE_Fire"), std::string::npos) << text;
    ExplosionData read;
    ASSERT_TRUE(ReadValue(text, read)) << text;
    EXPECT_TRUE(read == source) << text;

    // Owned: the type name before the record, the null value (@) for none; reading null
    // makes nothing, reading a record makes one, and a held record is read
    // into in place.
    ExplosionOwnerRecord owner;
    EXPECT_NE(WriteValue(owner).find("Owned = @;"), std::string::npos) << WriteValue(owner);
    ASSERT_TRUE(ReadValue("ExplosionOwnerRecord { Owned = @; }", owner));
    EXPECT_EQ(owner.owned, nullptr);
    ASSERT_TRUE(ReadValue("ExplosionOwnerRecord { Owned = ExplosionData { Radius = 2; }; }", owner));
    ASSERT_NE(owner.owned, nullptr);
    // Remembers the address, so that the later read can be shown to reuse this record and not
    // replace it.
    const ExplosionData* held = owner.owned;
    EXPECT_EQ(held->radius, 2.0f);
    // Only Radius was in the text. The new record's other fields come from its default
    // constructor.
    EXPECT_EQ(held->damageType, kDAMAGE_Explosion);
    ASSERT_TRUE(ReadValue("ExplosionOwnerRecord { Owned = ExplosionData { DamageAmount = 9; }; }", owner));
    EXPECT_EQ(owner.owned, held);
    // Reading into a held record merges: the text named only DamageAmount, so the radius of 2 from
    // the earlier read survives.
    EXPECT_EQ(owner.owned->radius, 2.0f);
    EXPECT_EQ(owner.owned->damageAmount, 9.0f);
    const std::string ownerText = WriteValue(owner);
    EXPECT_NE(ownerText.find("Owned = ExplosionData {"), std::string::npos) << ownerText;
    ExplosionOwnerRecord again;
    ASSERT_TRUE(ReadValue(ownerText, again)) << ownerText;
    ASSERT_NE(again.owned, nullptr);
    EXPECT_TRUE(*again.owned == *owner.owned);

    // Compiled (as prototype keys are): the same forms, each apply making
    // its own record.
    const auto compile = [](const char* text, CompiledAttributes& record) {
        TextInputDataStream stream(text, std::strlen(text));
        return CompiledAttributes::Read(nullptr, stream, record, typeid(ExplosionOwnerRecord));
    };
    CompiledAttributes withRecord;
    ASSERT_TRUE(compile("ExplosionOwnerRecord { Owned = ExplosionData { Radius = 3; }; }", withRecord));
    ExplosionOwnerRecord first;
    ExplosionOwnerRecord second;
    ASSERT_TRUE(CompiledAttributes::Apply(&first, withRecord));
    ASSERT_TRUE(CompiledAttributes::Apply(&second, withRecord));
    ASSERT_NE(first.owned, nullptr);
    ASSERT_NE(second.owned, nullptr);
    // Had both owners received the same pointer, each destructor would delete it.
    EXPECT_NE(first.owned, second.owned);
    EXPECT_EQ(second.owned->radius, 3.0f);
    CompiledAttributes withNull;
    ASSERT_TRUE(compile("ExplosionOwnerRecord { Owned = @; }", withNull));
    // Here first already holds a record, unlike the owner that read null above, so this covers
    // going from a record back to none.
    ASSERT_TRUE(CompiledAttributes::Apply(&first, withNull));
    EXPECT_EQ(first.owned, nullptr);
}

TEST_F(ExplosionDataTest, IsAResourceTypeOfItsOwnFoundByName) {
    const Rs_Descriptor* type = Rs_FindDescriptor("ExplosionData");
    ASSERT_NE(type, nullptr);
    // Compared by address: the lookup by name must yield the very descriptor the type itself
    // returns, not an equal one.
    EXPECT_EQ(type, &ExplosionData::StaticRsDescriptor());
    EXPECT_STREQ(type->extensions, "Xplod");
    EXPECT_STREQ(type->description, "Wraps explosion data in to a resource.");
    // A literal and not sizeof, so a change in the record's layout shows up here.
    EXPECT_EQ(type->objectSize, 124u);
    // Its files are the bare record.
    void* holder = nullptr;
    const std::string text = "ExplosionData { Radius = 6; DamageAmount = 20; }";
    TextInputDataStream stream(text.c_str(), text.size());
    // The holder goes in null and the reader makes the object, handing it back untyped. That is
    // why the casts below are needed.
    ASSERT_TRUE(type->reader(&holder, stream));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(static_cast<ExplosionData*>(holder)->radius, 6.0f);
    EXPECT_EQ(static_cast<ExplosionData*>(holder)->damageAmount, 20.0f);
    // The object came from the descriptor's reader, so it goes back through the descriptor's
    // manager and not through delete.
    type->manager->DestroyObject(*type, holder);
}

// Data cannot make a radius, an amount or an impulse non-finite: the value
// is refused with one line naming the record and the field, and the field
// keeps its default; the rest of the record is read.
TEST_F(ExplosionDataTest, RefusesNonFiniteNumbersWithOneLineEach) {
    // The refused value stands before DamageAmount in each text, so reading 5 proves that the rest
    // was still parsed. 1e39 is an ordinary number in the text but exceeds the largest float,
    // about 3.4e38. The last case places the bad number inside a nested record.
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"ExplosionData { Radius = nan; DamageAmount = 5; }", "Radius"},
        {"ExplosionData { Radius = 1e39; DamageAmount = 5; }", "Radius"},
        {"ExplosionData { ImpulseMag = -inf; DamageAmount = 5; }", "ImpulseMag"},
        {"ExplosionData { ImpulseDir = <nan, 0, 1>; DamageAmount = 5; }", "ImpulseDir"},
        {"ExplosionData { CameraShake = CameraShakeData { Strength = nan; }; DamageAmount = 5; }", "Strength"},
    };
    for (const auto& c : cases) {
        // Made anew for each case and before the read, so the line count below belongs to this
        // case alone.
        test::TraceCapture capture;
        ExplosionData explosion;
        TextInputDataStream stream(c.text, std::strlen(c.text));
        // A refused number is not a failed read, so the result is still true.
        EXPECT_TRUE(TextValue<ExplosionData>::Read(stream, explosion)) << c.text;
        // Compares the whole record with a default one whose damage amount is 5, so the refused
        // field must hold its default, such as (0, 0, 1) for ImpulseDir. A NaN that slipped
        // through would compare unequal even to itself.
        EXPECT_TRUE(explosion == [] {
            ExplosionData expected;
            expected.damageAmount = 5.0f;
            return expected;
        }()) << c.text;
        const auto lines = capture.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_NE(lines[0].text.find(c.field), std::string::npos) << lines[0].text;
        // The shared ending matches both ExplosionData and CameraShakeData, so one check serves
        // the nested case as well.
        EXPECT_NE(lines[0].text.find("Data"), std::string::npos) << lines[0].text;
    }
}

}  // namespace
}  // namespace Yx

/*
 * Checks attribute modifiers in their two stages. A description names an attribute and carries a
 * value, modes and a curve; Bind turns it into a separate copy tied to one attribute of a list, or
 * gives null when the attribute does not fit. Only the bound copy changes a settings object:
 * SetWeight and Update adjust it, then Apply writes. The tests share AmSettings as the target and
 * Describe to build descriptions, and the last one checks the attribute lists and type records of
 * the modifiers themselves.
 */
#include "object/reflection/typed_attribute_modifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"

namespace Yx {
namespace {

// A settings record of the kind overrides modify.
class AmSettings : public RTTIObject {
    YX_RTTI_DECLARE(AmSettings)
public:
    static const AttributeList& GetAttributeList();
    float exposure = 1.0f;
    vec3 tint{1.0f, 1.0f, 1.0f};
    bool enabled = false;
    Name lut;
    String label;
    int32_t count = 0;
};
YX_RTTI_DEFINE(AmSettings, RTTIObject)

const AttributeList& AmSettings::GetAttributeList() {
    // Static because the list is handed out by reference and has to outlive the call.
    static AttributeListHolder holder;
    return holder.Get<AmSettings, RTTIObject>([](AttributeDeclarer<AmSettings>& d) {
        d.Member("Exposure", &AmSettings::exposure);
        d.Member("Tint", &AmSettings::tint);
        d.Member("Enabled", &AmSettings::enabled);
        d.Member("Lut", &AmSettings::lut);
        d.Member("Label", &AmSettings::label);
        d.Member("Count", &AmSettings::count);
        // Brightness has a getter and no setter, so it can be read (2.0 at the default exposure)
        // but not bound. Its type is float like the modifier's in the read-only row below, so only
        // the missing setter can refuse that bind.
        d.Accessor<float>("Brightness", [](const AmSettings& s) { return s.exposure * 2.0f; });
    });
}

// Bind passes ownership of its copy to the caller, and Bound frees it through the base pointer at
// the end of the scope. A refused bind can be held as well, since unique_ptr does not call its
// deleter on null.
struct ModifierDeleter {
    void operator()(AttributeModifier* m) const { delete m; }
};
using Bound = std::unique_ptr<AttributeModifier, ModifierDeleter>;

// Builds an unbound modifier that targets an attribute by interned name. The name is not checked
// here: one that no list has, such as "Gamma", shows only when Bind returns null.
template <class M>
std::unique_ptr<M> Describe(const char* attribute) {
    auto modifier = std::make_unique<M>();
    modifier->SetAttributeName(Name::Intern(attribute));
    return modifier;
}

// A bind needs a known name, a writable attribute and a value type equal to the modifier's.
// Nothing is converted, so float on the int32_t Count is refused just like vec2 on vec3 or String
// on Name.
TEST(AttributeModifier, BindFindsTheAttributeByNameAndType) {
    const AttributeList& list = AmSettings::GetAttributeList();
    struct Case {
        const char* what;
        std::unique_ptr<AttributeModifier> description;
        bool binds;
    };
    Case cases[] = {
        {"float on float", Describe<FloatAttributeModifier>("Exposure"), true},
        {"float on vec3", Describe<FloatAttributeModifier>("Tint"), false},
        {"float on int", Describe<FloatAttributeModifier>("Count"), false},
        {"unknown name", Describe<FloatAttributeModifier>("Gamma"), false},
        {"empty name", Describe<FloatAttributeModifier>(""), false},
        {"read-only", Describe<FloatAttributeModifier>("Brightness"), false},
        {"vec3 on vec3", Describe<Vec3AttributeModifier>("Tint"), true},
        {"vec2 on vec3", Describe<Vec2AttributeModifier>("Tint"), false},
        {"bool on bool", Describe<BoolAttributeModifier>("Enabled"), true},
        {"Name on Name", Describe<NameAttributeModifier>("Lut"), true},
        {"String on String", Describe<StringAttributeModifier>("Label"), true},
        {"String on Name", Describe<StringAttributeModifier>("Lut"), false},
    };
    for (Case& c : cases) {
        Bound bound(c.description->Bind(list));
        EXPECT_EQ(bound != nullptr, c.binds) << c.what;
        if (bound) {
            // The copy must share its description's type record, and its memory must carry the
            // attribute tag. Both checks stay inside the null test because a refused row has no
            // copy to ask.
            EXPECT_EQ(&bound->GetType(), &c.description->GetType()) << c.what;
            EXPECT_EQ(Memory::BlockTag(bound.get()), kMEMTAG_Attribute);
        }
    }
}

// A description has a value but no target, so Apply leaves exposure at 1 both before and after the
// binds. The copy took the value 5 along when it was bound, and it alone writes.
TEST(AttributeModifier, ApplyThroughAnUnboundModifierDoesNothing) {
    AmSettings settings;
    auto description = Describe<FloatAttributeModifier>("Exposure");
    description->SetValue(5.0f);
    description->Apply(&settings);
    EXPECT_EQ(settings.exposure, 1.0f);

    // Two binds give independent copies; the description stays unbound.
    Bound first(description->Bind(AmSettings::GetAttributeList()));
    Bound second(description->Bind(AmSettings::GetAttributeList()));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(description->BoundAttribute(), nullptr);
    description->Apply(&settings);
    EXPECT_EQ(settings.exposure, 1.0f);
    first->Apply(&settings);
    EXPECT_EQ(settings.exposure, 5.0f);
}

// The weight moves the target from its old value towards the full result of the mode: old +
// (result - old) * weight. From 2 with value 4, Set at 0.5 gives 2 + (4 - 2) * 0.5 = 3, Add at
// 0.25 gives 2 + (6 - 2) * 0.25 = 3 and Multiply at 0.5 gives 2 + (8 - 2) * 0.5 = 5. Weight 0
// keeps the old value in the modes tried with it.
TEST(AttributeModifier, ModesAndBlendWeight) {
    struct Case {
        AttributeModifierMode mode;
        float weight;
        float expected;  // from exposure 2 and value 4
    } cases[] = {
        {kAMM_Set, 1.0f, 4.0f},  {kAMM_Set, 0.5f, 3.0f},      {kAMM_Set, 0.0f, 2.0f},      {kAMM_Add, 1.0f, 6.0f},
        {kAMM_Add, 0.25f, 3.0f}, {kAMM_Multiply, 1.0f, 8.0f}, {kAMM_Multiply, 0.5f, 5.0f}, {kAMM_Multiply, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        auto description = Describe<FloatAttributeModifier>("Exposure");
        description->SetValue(4.0f);
        description->SetModifierMode(c.mode);
        // Value and mode are set before Bind so that the copy carries them; the weight is then set
        // on the copy itself.
        Bound bound(description->Bind(AmSettings::GetAttributeList()));
        ASSERT_TRUE(bound);
        bound->SetWeight(c.weight);
        AmSettings settings;
        settings.exposure = 2.0f;
        bound->Apply(&settings);
        EXPECT_FLOAT_EQ(settings.exposure, c.expected) << c.mode << " w " << c.weight;
    }

    // Vectors combine component by component, and a weight that was not set acts as 1: {3, 3, 3}
    // times {2, 0, 1} gives {6, 0, 3}.
    auto tint = Describe<Vec3AttributeModifier>("Tint");
    tint->SetValue({2.0f, 0.0f, 1.0f});
    tint->SetModifierMode(kAMM_Multiply);
    Bound bound(tint->Bind(AmSettings::GetAttributeList()));
    AmSettings settings;
    settings.tint = {3.0f, 3.0f, 3.0f};
    bound->Apply(&settings);
    EXPECT_EQ(settings.tint, vec3(6.0f, 0.0f, 3.0f));
}

// The mode turns elapsed time into a position on the curve, and the sample there scales Value.
// Once holds the end, so 3.0 gives 10. Loop wraps, so 1.25 samples at 0.25 and gives 2.5. PingPong
// runs back, so 1.75 samples at 2 - 1.75 = 0.25 and gives 2.5. Constant ignores both time and
// curve and gives the full 10.
TEST(AttributeModifier, AnimationModesFollowTheCurve) {
    struct Case {
        AttributeAnimationMode mode;
        float elapsed;   // seconds at Rate 1
        float expected;  // Value 10 times the linear curve 0 -> 1
    } cases[] = {
        {kAAM_Constant, 0.3f, 10.0f}, {kAAM_Once, 0.25f, 2.5f},    {kAAM_Once, 3.0f, 10.0f},
        {kAAM_Loop, 1.25f, 2.5f},     {kAAM_PingPong, 0.5f, 5.0f}, {kAAM_PingPong, 1.5f, 5.0f},
        {kAAM_PingPong, 1.75f, 2.5f},
    };
    for (const Case& c : cases) {
        auto description = Describe<FloatAttributeModifier>("Exposure");
        description->SetValue(10.0f);
        description->SetAnimationMode(c.mode);
        description->Curve().InitLinear(Range<float>{0.0f, 1.0f}, Range<float>{0.0f, 0.0f});
        Bound bound(description->Bind(AmSettings::GetAttributeList()));
        // Update has to come before Apply: it moves the copy's time on, and Apply writes the value
        // for that time. One step may pass the end of the curve, as 3.0 and 1.75 do.
        bound->Update(c.elapsed);
        AmSettings settings;
        bound->Apply(&settings);
        EXPECT_NEAR(settings.exposure, c.expected, 1e-5f) << c.mode << " at " << c.elapsed;
    }
}

// Values that do not blend are written as they stand: modes, curve and
// weight change nothing.
TEST(AttributeModifier, NonNumericValuesAreWrittenAsTheyStand) {
    auto enable = Describe<BoolAttributeModifier>("Enabled");
    enable->SetValue(true);
    // The target starts as false, and false times true would stay false, so a true result shows
    // that the mode was passed over.
    enable->SetModifierMode(kAMM_Multiply);
    enable->SetAnimationMode(kAAM_Once);
    Bound bound(enable->Bind(AmSettings::GetAttributeList()));
    bound->SetWeight(0.1f);
    bound->Update(0.5f);
    AmSettings settings;
    bound->Apply(&settings);
    EXPECT_TRUE(settings.enabled);
    // The step of 0.5 did not move the clock: a bool modifier keeps its time at 0 even in the Once
    // mode.
    EXPECT_EQ(bound->Time(), 0.0f);

    auto label = Describe<StringAttributeModifier>("Label");
    label->SetValue(String("night"));
    Bound boundLabel(label->Bind(AmSettings::GetAttributeList()));
    boundLabel->Apply(&settings);
    EXPECT_EQ(settings.label, "night");
}

TEST(AttributeModifier, ReflectedAttributesAndRegistration) {
    std::vector<std::string> names;
    for (const Attribute* attribute : FloatAttributeModifier::GetAttributeList())
        names.push_back(attribute->CStr());
    // Inherited attributes come first: the five of AttributeModifier, then Value. The order is
    // part of the check.
    EXPECT_EQ(names,
              (std::vector<std::string>{"AttributeName", "ModifierMode", "AnimationMode", "Curve", "Rate", "Value"}));
    EXPECT_EQ(AttributeModifier::GetAttributeList().Count(), 5u);
    // The two parent relations differ. The attribute list hangs under the template class, while
    // the type record checked in the loop below has AttributeModifier as its direct parent.
    EXPECT_EQ(*FindAttributeListParent(typeid(FloatAttributeModifier)), typeid(TypedAttributeModifier<float>));

    EXPECT_TRUE(AttributeModifier::StaticType().IsAbstract());
    for (const char* name :
         {"FloatAttributeModifier", "Vec2AttributeModifier", "Vec3AttributeModifier", "Vec4AttributeModifier",
          "NameAttributeModifier", "StringAttributeModifier", "BoolAttributeModifier"}) {
        const RTTIType* type = TypeRegistry::FindByName(name);
        ASSERT_NE(type, nullptr) << name;
        EXPECT_EQ(type->Parent(), &AttributeModifier::StaticType());
        RTTIObject* made = TypeRegistry::CreateDataObject(name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_EQ(made->GetType().GetName(), type->GetName());
        delete made;
    }
    // A copy made as the template type has no creating type of its own.
    RTTIObject* made = TypeRegistry::CreateDataObject("FloatAttributeModifier");
    auto* typed = static_cast<TypedAttributeModifier<float>*>(made);
    typed->SetAttributeName(Name::Intern("Exposure"));
    // The qualified name switches off virtual dispatch, so the template's own Bind makes the copy.
    // With no creating type to report, the copy answers GetType with the record of
    // AttributeModifier.
    Bound bound(typed->TypedAttributeModifier<float>::Bind(AmSettings::GetAttributeList()));
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->CreatingType(), nullptr);
    EXPECT_EQ(&bound->GetType(), &AttributeModifier::StaticType());
    delete made;
}

}  // namespace
}  // namespace Yx

/*
 * Checks the render-settings records mainly through their reflected attribute lists: the numbers a
 * new record holds, what SetZero leaves, and how text and modifiers write the fields. Numbers
 * flattens a float-valued attribute into a list so that ExpectRows can hold a record against a
 * table of attribute names. Blending and copying are checked directly on the records. Tests that
 * go through text or named resources use the RenderSettingsText fixture, where a pack has to be
 * added before a name in it is resolved.
 */
#include "render/scene/data/render_settings_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "object/reflection/attribute_list.h"
#include "object/reflection/typed_attribute_modifier.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "render/scene/data/visual_type.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The numbers of a float-valued attribute (float, vectors, ranges).
std::vector<float> Numbers(const AttributeList& list, const char* name, const void* object) {
    // An unknown name gives an empty list. Each row below expects at least one number, so a
    // renamed attribute shows up as a mismatch and does not pass unnoticed.
    const Attribute* a = list.FindByName(name);
    if (a == nullptr)
        return {};
    // The list hands out untyped attributes, so the value type is found by trying each cast in
    // turn. An attribute of some other type, such as a texture, falls through to the empty list at
    // the end.
    if (auto* f = dynamic_cast<const TypedAttribute<float>*>(a))
        return {f->Get(object)};
    if (auto* v = dynamic_cast<const TypedAttribute<vec2>*>(a)) {
        const vec2 x = v->Get(object);
        return {x.x, x.y};
    }
    if (auto* v = dynamic_cast<const TypedAttribute<vec3>*>(a)) {
        const vec3 x = v->Get(object);
        return {x.x, x.y, x.z};
    }
    if (auto* v = dynamic_cast<const TypedAttribute<vec4>*>(a)) {
        const vec4 x = v->Get(object);
        return {x.x, x.y, x.z, x.w};
    }
    // A range is flattened as min, then max: the default FogRange reads {500, 1000}.
    if (auto* r = dynamic_cast<const TypedAttribute<Range<float>>*>(a)) {
        const Range<float> x = r->Get(object);
        return {x.min, x.max};
    }
    return {};
}

// One attribute by name, with the numbers expected from a newly constructed record and from one
// after SetZero. The vectors are compared whole, so their length counts too: a vec3 attribute
// needs exactly three numbers.
struct Row {
    const char* name;
    std::vector<float> defaults;
    std::vector<float> neutral;
};

// T needs a default constructor, SetZero and a static GetAttributeList. Values are compared
// exactly, without tolerance. An attribute that has no row is not checked here, so a new field
// needs a row of its own.
template <class T>
void ExpectRows(const std::vector<Row>& rows) {
    T defaults;
    T neutral;
    neutral.SetZero();
    const AttributeList& list = T::GetAttributeList();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Numbers(list, row.name, &defaults), row.defaults);
        EXPECT_EQ(Numbers(list, row.name, &neutral), row.neutral);
    }
}

// SetZero mostly clears, but the two bloom deltas keep their defaults: BloomStrengthDelta stays
// 0.75 and BloomRangeDelta stays {1.2, 10}. The blending test further down depends on that.
TEST(RenderSettingsData, DefaultsAndNeutralFormsOfThePostFogAndPerformanceRecords) {
    ExpectRows<PostSettings>({
        {"Exposure", {1}, {0}},
        {"WhitePoint", {1}, {0}},
        {"BloomRangeDelta", {1.2f, 10}, {1.2f, 10}},
        {"BloomStrengthDelta", {0.75f}, {0.75f}},
        {"BloomColorMask", {1, 1, 1, 1}, {0, 0, 0, 0}},
        {"Saturation", {0}, {0}},
        {"Brightness", {0}, {0}},
        {"Contrast", {1}, {0}},
        {"PostDepthControl", {1}, {1e9f}},  // the stored reciprocal is 0
        {"SkyStrengthMultiplier", {1}, {0}},
        {"SunStrengthMultiplier", {1}, {0}},
        {"PostColor", {1, 1, 1}, {0, 0, 0}},
        {"PostIntensity", {1}, {0}},
        {"FilmicShoulderStrength", {0.3f}, {0}},
        {"FilmicLinearStrength", {0.3f}, {0}},
        {"FilmicLinearAngle", {0.1f}, {0}},
        {"FilmicToeStrength", {0.2f}, {0}},
        {"FilmicToeNumerator", {0.01f}, {0}},
        {"FilmicToeDenominator", {0.3f}, {0}},
        {"FilmicWhitePoint", {1.2f}, {0}},
        {"DOFBlurMultiplier", {1}, {0}},
        {"DOFPlaneOffsets", {0, 0}, {0, 0}},
        {"PostVignetteColor", {1, 1, 1}, {0, 0, 0}},
        {"PostNoiseTiling", {7.623f, 4.123f}, {0, 0}},
        {"PostNoiseIntensity", {0}, {0}},
    });
    PostSettings zero;
    zero.SetZero();
    // Looked at in the field itself, because the attribute turns the stored 0 into 1e9 when it is
    // read.
    EXPECT_EQ(zero.postDepthControlInverse, 0.0f);
    // Textures have no numbers for a row to hold, so their cleared state is checked on the record.
    EXPECT_FALSE(zero.postVignetteTexture.IsValid() || zero.postNoiseTexture.IsValid());
    ExpectRows<FogSettings>({
        {"FogColor", {1, 1, 1}, {0, 0, 0}},
        {"FogSunColor", {1, 1, 1}, {0, 0, 0}},
        {"FogDensity", {0, 0}, {0, 0}},
        {"FogBrightness", {1}, {0}},
        {"FogSunBrightness", {1}, {0}},
        {"FogRange", {500, 1000}, {0, 0}},
        {"FogHeightFade", {500, 600}, {0, 0}},
    });
    ExpectRows<PerfSettings>({
        {"DetailCullingScale", {1}, {0}},
        {"ShaderLODScale", {1}, {0}},
        {"ShadowRangeScale", {1}, {0}},
        {"AmbMeshDensityScale", {1}, {0}},
        {"MeshLODBias", {1}, {0}},
    });
}

// Each call passes when it returns 0. The record's size goes in along with its list, so both must
// belong to the same type.
TEST(RenderSettingsData, EveryRecordDeclaresEachFieldOnce) {
    EXPECT_EQ(CheckAttributeList(PostSettings::GetAttributeList(), sizeof(PostSettings), "PostSettings"), 0u);
    EXPECT_EQ(CheckAttributeList(FogSettings::GetAttributeList(), sizeof(FogSettings), "FogSettings"), 0u);
    EXPECT_EQ(CheckAttributeList(PerfSettings::GetAttributeList(), sizeof(PerfSettings), "PerfSettings"), 0u);
    EXPECT_EQ(CheckAttributeList(OceanData::GetAttributeList(), sizeof(OceanData), "OceanData"), 0u);
    EXPECT_EQ(CheckAttributeList(RSALight::GetAttributeList(), sizeof(RSALight), "RSALight"), 0u);
    EXPECT_EQ(CheckAttributeList(VisualTypeDefinition::GetAttributeList(), sizeof(VisualTypeDefinition),
                                 "VisualTypeDefinition"),
              0u);
    EXPECT_EQ(CheckAttributeList(VisualTypeDefinitions::GetAttributeList(), sizeof(VisualTypeDefinitions),
                                 "VisualTypeDefinitions"),
              0u);
    // Pins the number of ocean attributes; adding or removing one means changing this count too.
    EXPECT_EQ(OceanData::GetAttributeList().Count(), 39u);
}

// Both directions go through the reciprocal: writing 4 stores 0.25, and reading gives 1 / 0.25 =
// 4. The sign is kept, as -2 shows. Powers of two have exact binary reciprocals, so these cases
// can be compared without tolerance.
TEST(RenderSettingsData, DepthControlIsStoredAsItsReciprocal) {
    const Attribute* a = PostSettings::GetAttributeList().FindByName("PostDepthControl");
    const auto* depth = dynamic_cast<const TypedAttribute<float>*>(a);
    ASSERT_NE(depth, nullptr);
    const struct {
        float written, stored, read;
    } cases[] = {
        {4.0f, 0.25f, 4.0f},
        {-2.0f, -0.5f, -2.0f},
        // Too small to invert: stored as 1e9, which reads back as its own
        // reciprocal, close to what was written.
        {0.0f, 1e9f, 1e-9f},
        {1e-9f, 1e9f, 1e-9f},
    };
    for (const auto& c : cases) {
        // A new record for each case, so no stored value carries over from the one before.
        PostSettings post;
        depth->Set(&post, c.written);
        EXPECT_EQ(post.postDepthControlInverse, c.stored) << c.written;
        EXPECT_EQ(depth->Get(&post), c.read) << c.written;
    }
}

class RenderSettingsText : public test::RsFixture {};

// Takes a bare attribute block without a type name and reads it into an existing object;
// attributes the text leaves out keep their values. The result tells whether the text could be
// read, not whether every number was accepted: a refused number still gives true.
bool ReadText(const std::string& text, void* object, const AttributeList& list) {
    TextInputDataStream in(text.c_str(), text.size());
    return ReadStructAttributes(in, object, list);
}

TEST_F(RenderSettingsText, PostNoiseTextureIsOneFieldForTextAndOverrides) {
    // Names resolve against added packs, so this has to come before the text is read and before
    // Resolve is called.
    ASSERT_NE(AddFile("textures.pak",
                      {{"Noise", &Texture::StaticRsDescriptor(), "x"}, {"Grain", &Texture::StaticRsDescriptor(), "x"}}),
              nullptr);
    PostSettings post;
    ASSERT_TRUE(ReadText("{ PostNoiseTexture = \"Noise\"; }", &post, PostSettings::GetAttributeList()));
    EXPECT_EQ(post.postNoiseTexture, TextureRef::Resolve("Noise"));
    // The noise name must not end up in the other texture field.
    EXPECT_FALSE(post.postVignetteTexture.IsValid());

    // The description holds just a name and a value. Bind looks the name up in the record's list
    // and returns the modifier that can be applied, which the caller has to delete.
    TypedAttributeModifier<TextureRef> description;
    description.SetAttributeName(Name::Intern("PostNoiseTexture"));
    description.SetValue(TextureRef::Resolve("Grain"));
    AttributeModifier* bound = description.Bind(PostSettings::GetAttributeList());
    ASSERT_NE(bound, nullptr);
    // Overwrites the texture that came from the text, which shows that text and modifier reach the
    // same field.
    bound->Apply(&post);
    EXPECT_EQ(post.postNoiseTexture, TextureRef::Resolve("Grain"));
    delete bound;
}

TEST_F(RenderSettingsText, NonFiniteNumbersKeepTheFieldsValue) {
    PostSettings post;
    // Differs from the default of 0, so the check below can tell a kept value from one reset to
    // its default.
    post.saturation = 0.5f;
    test::TraceCapture trace(true);
    // The read succeeds although four of the five attributes are refused.
    ASSERT_TRUE(
        ReadText("{ WhitePoint = nan; Saturation = inf; PostDepthControl = -inf; Brightness = 0.25; "
                 "BloomRangeDelta = <1, nan>; }",
                 &post, PostSettings::GetAttributeList()));
    EXPECT_EQ(post.whitePoint, 1.0f);
    EXPECT_EQ(post.saturation, 0.5f);
    // The reciprocal of -inf would be a finite negative zero, so the number as written has to be
    // refused, not just a non-finite stored value.
    EXPECT_EQ(post.postDepthControlInverse, 1.0f);
    // One bad component refuses the whole vector: the valid 1 in <1, nan> does not replace 1.2.
    EXPECT_EQ(post.bloomRangeDelta, vec2(1.2f, 10.0f));
    EXPECT_EQ(post.brightness, 0.25f);  // finite values are taken as they are
    // One error for each refused attribute: WhitePoint, Saturation, PostDepthControl and
    // BloomRangeDelta.
    EXPECT_EQ(trace.ErrorCount(), 4);

    OceanData ocean;
    FogSettings fog;
    ASSERT_TRUE(ReadText("{ WaveData0 = <1, 2, inf, 4>; WaveHeight = 3; }", &ocean, OceanData::GetAttributeList()));
    ASSERT_TRUE(ReadText("{ FogRange = <nan, 5>; }", &fog, FogSettings::GetAttributeList()));
    // The inf in the third place also keeps out 1, 2 and 4.
    EXPECT_EQ(ocean.waveData0, vec4(0, 0, 0, 0));
    EXPECT_EQ(ocean.waveHeight, 3.0f);
    EXPECT_EQ(fog.fogRange.max, 1000.0f);

    // A modifier's result that is not finite is refused too.
    FloatAttributeModifier description;
    description.SetAttributeName(Name::Intern("Exposure"));
    // The description takes the NaN and still binds; the refusal shows when the modifier is
    // applied.
    description.SetValue(std::numeric_limits<float>::quiet_NaN());
    AttributeModifier* bound = description.Bind(PostSettings::GetAttributeList());
    ASSERT_NE(bound, nullptr);
    bound->Apply(&post);
    EXPECT_EQ(post.exposure, 1.0f);
    delete bound;
}

TEST(RenderSettingsData, DefaultWeatherBlendedAtWeightOne) {
    PostSettings post;
    post.SetZero();
    // Adds each value times the weight to what SetZero left. Exposure becomes 0 + 1 * 1 = 1, while
    // the bloom values are counted twice because SetZero keeps them: 1.2 + 1.2 = 2.4 and 10 + 10 =
    // 20.
    post.AddScaled(PostSettings(), 1.0f);
    EXPECT_EQ(post.exposure, 1.0f);
    EXPECT_EQ(post.bloomStrengthDelta, 1.5f);  // 0.75 kept plus 0.75
    EXPECT_EQ(post.bloomRangeDelta, vec2(2.4f, 20.0f));
    // The stored reciprocals are what add up, 0 + 1 = 1. Adding the values as read would have
    // started from 1e9.
    EXPECT_EQ(post.GetPostDepthControl(), 1.0f);
}

TEST(OceanData, AssignmentKeepsTheDestinationsHeight) {
    OceanData sea;
    EXPECT_EQ(sea.height, 0.0f);  // a new record has every number zero
    EXPECT_EQ(sea.waveHeight, 0.0f);
    sea.height = 5.0f;
    OceanData weather;
    weather.height = 2.0f;
    weather.waveHeight = 3.0f;
    // Plain assignment copies the wave data but leaves height alone, so sea stays at 5 and does
    // not take 2. Code that needs the height as well must use Assign or the copy constructor.
    sea = weather;
    EXPECT_EQ(sea.height, 5.0f);
    EXPECT_EQ(sea.waveHeight, 3.0f);
    const OceanData copy(weather);  // a new record takes it all
    EXPECT_EQ(copy.height, 2.0f);
    sea.Assign(weather);
    EXPECT_EQ(sea.height, 2.0f);
    // Unlike assignment, SetZero does clear the height.
    sea.SetZero();
    EXPECT_EQ(sea.height, 0.0f);
    EXPECT_EQ(sea.waveHeight, 0.0f);
}

TEST_F(RenderSettingsText, EmbeddedOceanIsItsTypeNameAndBlockOrNull) {
    OceanData ocean;
    ocean.waveHeight = 2.5f;
    TextOutputDataStream out;
    OceanData* held = &ocean;
    ASSERT_TRUE(TextValue<OceanData*>::Write(out, held));
    const std::string text = out.Text().CStr();
    // Searching backwards from position 0 can match nowhere but at the start, so the type name has
    // to come first.
    EXPECT_EQ(text.rfind("OceanData", 0), 0u) << text;
    EXPECT_NE(text.find("WaveHeight = 2.5"), std::string::npos) << text;

    OceanData* read = nullptr;  // none held: a default one is made and read into
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(TextValue<OceanData*>::Read(in, read));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->waveHeight, 2.5f);
    EXPECT_EQ(read->height, 0.0f);
    // The read allocated this record, and the caller owns it.
    delete read;

    TextOutputDataStream none;
    OceanData* nothing = nullptr;
    ASSERT_TRUE(TextValue<OceanData*>::Write(none, nothing));
    OceanData* stays = nullptr;
    // Reads back whatever text a null pointer was written as; that must succeed and create no
    // record.
    TextInputDataStream nullIn(none.Text().CStr(), none.Text().Length());
    EXPECT_TRUE(TextValue<OceanData*>::Read(nullIn, stays));
    EXPECT_EQ(stays, nullptr);
}

TEST_F(RenderSettingsText, OceanReferenceLoadsWhenAsked) {
    ASSERT_NE(AddFile("ocean.pak",
                      {{"Sea", &OceanData::StaticRsDescriptor(), test::MungedText("OceanData { Height = 7; }")}}),
              nullptr);
    const OceanDataRef ref = OceanDataRef::Resolve("Sea");
    ASSERT_TRUE(ref.IsValid());
    // Has to be checked before Get, since Get is what loads the resource. Resolving the name gives
    // a valid reference without loading it.
    EXPECT_FALSE(ref.IsLoaded());
    const OceanData* sea = ref.Get();  // blocking
    ASSERT_NE(sea, nullptr);
    EXPECT_EQ(sea->height, 7.0f);
    EXPECT_EQ(OceanDataRef().Get(), nullptr);
}

}  // namespace
}  // namespace Yx

/*
 * Checks how the input resources are read from text, written back and, for the controller
 * configuration, applied from a compiled record. Read and Write go through the reader and writer
 * in a type's resource descriptor, the same entry points for the three types. Enum names serve
 * both as indexes into fixed arrays and as values, so many cases concern elements that are not
 * named, are named wrongly or are given too often. The texture tests need a mounted file, because
 * their references resolve by name.
 */
#include "app/input/controller_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "object/text/compiled_attributes.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Reads text into object through its resource type's reader.
template <class T>
bool Read(const std::string& text, T& object, std::string* error = nullptr) {
    TextInputDataStream stream(text.c_str(), text.size());
    // The reader takes the address of an object pointer. Pointing it at an existing object makes
    // the reader fill that one, so elements the text leaves out keep what the caller put there.
    void* holder = &object;
    // Both conditions count: the reader must report success and the stream must have recorded no
    // error.
    const bool ok = T::StaticRsDescriptor().reader(&holder, stream) && !stream.HasError();
    // Filled on success as well, so a caller must look at the result and not at whether the text
    // was set.
    if (error != nullptr)
        *error = stream.FirstError().CStr();
    return ok;
}

// Returns the text form of the object. A failing writer is recorded as a test failure, but the
// text produced so far is still returned.
template <class T>
std::string Write(const T& object) {
    TextOutputDataStream stream;
    EXPECT_TRUE(T::StaticRsDescriptor().writer(&object, stream));
    return stream.Text().CStr();
}

// The later tests rely on this starting state when they expect unnamed actions to be invalid.
TEST(ControllerConfig, NewConfigIsUnassignedAndTypesAreRegistered) {
    ControllerConfig config;
    for (StickID stick : config.stickInputs)
        EXPECT_EQ(stick, kStick_Invalid);
    for (ButtonID button : config.buttonInputs)
        EXPECT_EQ(button, kButton_Invalid);
    const struct {
        const Rs_Descriptor& type;
        const char* extension;
    } types[] = {{ControllerConfig::StaticRsDescriptor(), "Ctrls"},
                 {InputTextures::StaticRsDescriptor(), "InpTx"},
                 {InputAliases::StaticRsDescriptor(), "InpAs"}};
    for (const auto& t : types) {
        EXPECT_STREQ(t.type.extensions, t.extension);
        EXPECT_EQ(t.type.version, 1u);
        // Comparing addresses shows that the lookup by name gives the very descriptor of the type,
        // not an equal copy.
        EXPECT_EQ(Rs_FindDescriptor(t.type.name), &t.type);
    }
}

TEST(ControllerConfig, KeyedFormSetsOnlyTheNamedActions) {
    ControllerConfig config;
    ASSERT_TRUE(
        Read("ControllerConfig { StickInputs = { kSI_Look = STICK_Left; }; ButtonInputs = { kBI_Reload = "
             "BUTTON_X; kBI_PushToTalk = BUTTON_PushToTalk; }; }",
             config));
    EXPECT_EQ(config.stickInputs[kSI_Move], kStick_Invalid);
    EXPECT_EQ(config.stickInputs[kSI_Look], kStick_Left);
    EXPECT_EQ(config.buttonInputs[kBI_Reload], kButton_X);
    // The text name and the enumerator differ here: BUTTON_PushToTalk is the spelling for
    // kButton_Extra16.
    EXPECT_EQ(config.buttonInputs[kBI_PushToTalk], kButton_Extra16);
    EXPECT_EQ(config.buttonInputs[kBI_Select], kButton_Invalid);
}

// The stick array has two elements and the text gives three values. The first goes to kSI_Move,
// the second to kSI_Look, and the third overwrites kSI_Look, so Right remains there and the read
// still succeeds.
TEST(ControllerConfig, ListFormFillsInOrderAndExtraValuesLandInTheLastElement) {
    ControllerConfig config;
    ASSERT_TRUE(Read("ControllerConfig { StickInputs = [ STICK_Left, STICK_Left, STICK_Right ]; }", config));
    EXPECT_EQ(config.stickInputs[kSI_Move], kStick_Left);
    EXPECT_EQ(config.stickInputs[kSI_Look], kStick_Right);
}

// An unknown index name is looked up as -1 and refused against the array's size, which is 2 for
// the sticks. An unknown value name and a bare value without brackets fail the read too.
TEST(ControllerConfig, BadIndexOrFormFailsTheRead) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"StickInputs = { kSI_Jump = STICK_Left; }", "invalid enum value (kSI_Jump = -1, limit 2)"},
        {"ButtonInputs = { kBI_Zoom = BUTTON_Nose; }", nullptr},
        {"StickInputs = STICK_Left", "expected token '[', got something else"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ControllerConfig config;
        std::string error;
        test::TraceCapture trace;
        EXPECT_FALSE(Read(std::string("ControllerConfig { ") + c.text + "; }", config, &error));
        // A row with a null error checks just that the read fails, not the wording.
        if (c.error != nullptr) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// The writer uses the list form with value names, invalid elements included,
// and what it writes reads back the same.
TEST(ControllerConfig, WriteThenReadGivesTheSameConfig) {
    ControllerConfig config;
    config.stickInputs[kSI_Move] = kStick_Right;
    config.buttonInputs[kBI_Select] = kButton_A;
    config.buttonInputs[kBI_Pause] = kButton_Start;
    const std::string text = Write(config);
    EXPECT_NE(text.find("StickInputs = [STICK_Right, STICK_Invalid]"), std::string::npos) << text;
    EXPECT_NE(text.find("BUTTON_Invalid"), std::string::npos) << text;
    ControllerConfig back;
    // Set beforehand to a value the written config does not have. The list form names the invalid
    // elements too, so reading must set this one back to invalid. If the writer skipped them,
    // kButton_B would survive and the comparison would fail.
    back.buttonInputs[kBI_Zoom] = kButton_B;
    ASSERT_TRUE(Read(text, back)) << text;
    // Compares whole arrays, so a stray change to an action this test does not mention is caught
    // as well.
    EXPECT_EQ(std::memcmp(back.stickInputs, config.stickInputs, sizeof(config.stickInputs)), 0);
    EXPECT_EQ(std::memcmp(back.buttonInputs, config.buttonInputs, sizeof(config.buttonInputs)), 0);
}

// Takes the same text down two paths, straight into one config and through a compiled record into
// another. It mixes the keyed form for sticks with the list form for buttons, so both kinds of
// record are applied.
TEST(ControllerConfig, CompiledFormAppliesLikeTheText) {
    const char* text =
        "ControllerConfig { StickInputs = { kSI_Look = STICK_Right; }; ButtonInputs = [ BUTTON_A, "
        "BUTTON_B ]; }";
    CompiledAttributes record;
    TextInputDataStream stream(text, std::strlen(text));
    ASSERT_TRUE(CompiledAttributes::Read(&ControllerConfig::StaticType(), stream, record, typeid(ControllerConfig)));
    ControllerConfig fromText;
    ASSERT_TRUE(Read(text, fromText));
    ControllerConfig compiled;
    ASSERT_TRUE(CompiledAttributes::Apply(&compiled, record));
    EXPECT_EQ(std::memcmp(compiled.stickInputs, fromText.stickInputs, sizeof(fromText.stickInputs)), 0);
    EXPECT_EQ(std::memcmp(compiled.buttonInputs, fromText.buttonInputs, sizeof(fromText.buttonInputs)), 0);
    // Not named in the text, so applying the record must leave the constructor's value alone.
    EXPECT_EQ(compiled.stickInputs[kSI_Move], kStick_Invalid);
    // The second value of the list lands on kBI_Cancel, the element with index 1.
    EXPECT_EQ(compiled.buttonInputs[kBI_Cancel], kButton_B);
}

// Texture names resolve to the rows of a mounted file.
class InputTexturesTest : public test::RsFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first, since AddFile belongs to it.
        RsFixture::SetUp();
        Rs_Descriptor* texture = &Texture::StaticRsDescriptor();
        ASSERT_NE(AddFile("Textures.~p",
                          {{"UI/Icons/RS", texture, ""}, {"UI/Icons/Chat", texture, ""}, {"UI/Pad/Fly", texture, ""}}),
                  nullptr);
    }
};

TEST_F(InputTexturesTest, ReadsIndexedReferencesAndWritesThemBack) {
    InputTextures textures;
    ASSERT_TRUE(
        Read("InputTextures { StickTextures = { STICK_Right = Texture \"UI/Icons/RS\"; }; ButtonTextures = { "
             "BUTTON_Chat = Texture \"UI/Icons/Chat\"; }; ControllerTexture_Flying = Texture \"UI/Pad/Fly\"; }",
             textures));
    // No texture was named for this stick, so its reference stays unset instead of failing the
    // read.
    EXPECT_FALSE(textures.stickTextures[kStick_Left].IsValid());
    EXPECT_STREQ(textures.stickTextures[kStick_Right].GetName(), "UI/Icons/RS");
    // BUTTON_Chat in the text is the element kButton_Extra17.
    EXPECT_STREQ(textures.buttonTextures[kButton_Extra17].GetName(), "UI/Icons/Chat");
    EXPECT_STREQ(textures.controllerFlying.GetName(), "UI/Pad/Fly");
    EXPECT_FALSE(textures.controllerGround.IsValid());

    InputTextures back;
    ASSERT_TRUE(Read(Write(textures), back));
    EXPECT_EQ(back.stickTextures[kStick_Right], textures.stickTextures[kStick_Right]);
    EXPECT_EQ(back.buttonTextures[kButton_Extra17], textures.buttonTextures[kButton_Extra17]);
    EXPECT_EQ(back.controllerFlying, textures.controllerFlying);

    std::string error;
    test::TraceCapture trace;
    InputTextures bad;
    // BUTTON_Invalid is a known name, but its value -1 cannot index the array. With a limit of 18
    // the accepted indexes run from 0 to 17.
    EXPECT_FALSE(Read("InputTextures { ButtonTextures = { BUTTON_Invalid = Texture \"X\"; }; }", bad, &error));
    EXPECT_NE(error.find("invalid enum value (BUTTON_Invalid = -1, limit 18)"), std::string::npos) << error;
}

TEST(InputAliases, ReadsPairsAndReleasesItsNames) {
    const Name fire = Name::Intern("AliasTestFire");
    // Taken while fire holds its own reference, so the checks below measure what the aliases add
    // and not a fixed total.
    const uint32_t refs = fire.RefCount();
    {
        InputAliases aliases;
        ASSERT_TRUE(
            Read("InputAliases { ButtonInputAliases = [ <AliasTestFire, kBI_RightFire> ]; "
                 "StickIDAliases = [ <Look, STICK_Right> ]; AdditionalAliases = [ <Esc, AliasTestFire> ]; }",
                 aliases));
        ASSERT_EQ(aliases.buttonInputAliases.Count(), 1u);
        EXPECT_EQ(aliases.buttonInputAliases[0].Get<0>(), fire);
        EXPECT_EQ(aliases.buttonInputAliases[0].Get<1>(), kBI_RightFire);
        ASSERT_EQ(aliases.stickIDAliases.Count(), 1u);
        EXPECT_EQ(aliases.stickIDAliases[0].Get<1>(), kStick_Right);
        ASSERT_EQ(aliases.additionalAliases.Count(), 1u);
        EXPECT_STREQ(aliases.additionalAliases[0].Get<0>().CStr(), "Esc");
        // The name is held twice: as the alias of the first list and as the target in the
        // additional list.
        EXPECT_EQ(fire.RefCount(), refs + 2);
        EXPECT_TRUE(aliases.buttonIDAliases.IsEmpty());

        InputAliases back;
        ASSERT_TRUE(Read(Write(aliases), back));
        EXPECT_EQ(back.stickIDAliases[0].Get<1>(), kStick_Right);
        EXPECT_EQ(back.additionalAliases[0].Get<1>(), fire);
    }
    // Both alias objects are gone at this point, so a reference that either had kept would leave
    // the count too high.
    EXPECT_EQ(fire.RefCount(), refs);
}

}  // namespace
}  // namespace Yx

/*
 * Checks the table that turns an alias into the name of a control. Aliases of actions go through
 * the controller configuration first, while aliases of buttons and sticks name their control
 * directly and additional aliases give its name as text. The tests build the table from objects
 * read from text, then load it from resources in a mounted file. They also fix which entry wins
 * for a repeated alias and what is left out.
 */
#include "app/input/input_alias_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/input/controller_config.h"
#include "object/text/text_input_data_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Returns void because the ASSERT macros require it. A failed read therefore ends this helper but
// not the test that called it.
template <class T>
void Read(const char* text, T& object) {
    TextInputDataStream stream(text, std::strlen(text));
    void* holder = &object;
    ASSERT_TRUE(T::StaticRsDescriptor().reader(&holder, stream));
    ASSERT_FALSE(stream.HasError());
}

// Find gives a pointer to the stored name, or null for an unknown alias. Turning null into
// "(none)" lets a missing alias be compared like the others.
std::string Lookup(const InputAliasTable& table, const char* alias) {
    const char* const* value = table.Find(alias);
    return value != nullptr ? *value : "(none)";
}

// Two routes can end at one stick with different names. Look goes through kSI_Look and gives
// STICK_Right, but RightThumb names the stick itself and gives BUTTON_StickRight.
TEST(BuildInputAliasTable, MapsEveryKindOfAliasToItsControlName) {
    ControllerConfig config;
    Read(
        "ControllerConfig { StickInputs = { kSI_Move = STICK_Left; kSI_Look = STICK_Right; }; "
        "ButtonInputs = { kBI_RightFire = BUTTON_TriggerRight; kBI_Select = BUTTON_A; }; }",
        config);
    InputAliases aliases;
    Read(
        "InputAliases { "
        "ButtonInputAliases = [ <Fire, kBI_RightFire>, <Shoot, kBI_RightFire>, <Accept, kBI_Select>, "
        "<Reload, kBI_Reload> ]; "
        "StickInputAliases = [ <Look, kSI_Look>, <Walk, kSI_Move> ]; "
        "ButtonIDAliases = [ <Chat, BUTTON_Chat> ]; "
        "StickIDAliases = [ <RightThumb, STICK_Right> ]; "
        "AdditionalAliases = [ <Menu, BUTTON_Start> ]; }",
        aliases);
    InputAliasTable table;
    ASSERT_TRUE(BuildInputAliasTable(&aliases, &config, table));
    const struct {
        const char* alias;
        const char* name;
    } expected[] = {
        {"Fire", "BUTTON_TriggerRight"},
        {"Shoot", "BUTTON_TriggerRight"},
        {"Accept", "BUTTON_A"},
        {"Look", "STICK_Right"},
        {"Walk", "STICK_Left"},
        {"Chat", "BUTTON_Chat"},
        {"RightThumb", "BUTTON_StickRight"},
        {"Menu", "BUTTON_Start"},
        // An action the configuration leaves unassigned adds no alias.
        {"Reload", "(none)"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Lookup(table, e.alias), e.name) << e.alias;
    // Nine aliases were read and Reload was dropped, which leaves 8. The count also shows that
    // nothing unexpected was added.
    EXPECT_EQ(table.Count(), 8u);
}

TEST(BuildInputAliasTable, LaterInsertionOfTheSameAliasWins) {
    ControllerConfig config;
    config.buttonInputs[kBI_Zoom] = kButton_LeftShoulder;
    InputAliases aliases;
    Read(
        "InputAliases { ButtonInputAliases = [ <Zoom, kBI_Zoom> ]; ButtonIDAliases = [ <Zoom, BUTTON_Y> ]; "
        "AdditionalAliases = [ <Back, BUTTON_B>, <Back, BUTTON_Back> ]; }",
        aliases);
    InputAliasTable table;
    ASSERT_TRUE(BuildInputAliasTable(&aliases, &config, table));
    // The action alias would give the left shoulder button, but the button alias for the same word
    // is inserted later and replaces it.
    EXPECT_EQ(Lookup(table, "Zoom"), "BUTTON_Y");
    // Within one list the later pair wins as well.
    EXPECT_EQ(Lookup(table, "Back"), "BUTTON_Back");
}

// A missing resource, or an element no value name stands for, adds nothing.
TEST(BuildInputAliasTable, MissingResourcesAndUnnamedValuesAddNothing) {
    ControllerConfig config;
    // The cast makes a value without a name, which unlike an invalid button does not come from the
    // defaults.
    config.buttonInputs[kBI_Select] = ButtonID(40);
    InputAliases aliases;
    Read("InputAliases { ButtonInputAliases = [ <Accept, kBI_Select> ]; }", aliases);
    InputAliasTable table;
    // A null resource makes the build return false, whichever of the two it is.
    EXPECT_FALSE(BuildInputAliasTable(nullptr, &config, table));
    EXPECT_FALSE(BuildInputAliasTable(&aliases, nullptr, table));
    // Here both resources exist, so the build succeeds even though its one alias is skipped.
    // Success does not mean that the table has entries.
    EXPECT_TRUE(BuildInputAliasTable(&aliases, &config, table));
    EXPECT_TRUE(table.IsEmpty());
}

// The game's two resources, munged by their own manager into a mounted file.
class LoadInputAliasTableTest : public test::RsFixture {
protected:
    template <class T>
    static std::string Munged(T& object) {
        MemFile file;
        T::StaticRsDescriptor().manager->WriteMunged(&object, T::StaticRsDescriptor(), file);
        // The size is passed explicitly because munged data is binary and may contain zero bytes,
        // which would cut off a string built from the pointer alone.
        return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
    }
};

TEST_F(LoadInputAliasTableTest, LoadsTheGamesAliasesAndControls) {
    ControllerConfig controls;
    controls.buttonInputs[kBI_LeftFire] = kButton_LeftTrigger;
    InputAliases aliases;
    Read("InputAliases { ButtonInputAliases = [ <FireLeft, kBI_LeftFire> ]; }", aliases);
    // Both rows carry the names that the loader looks for when it is given just the table.
    ASSERT_NE(AddFile("ui.~p", {{kInputAliasesName, &InputAliases::StaticRsDescriptor(), Munged(aliases)},
                                {kDefaultControlsName, &ControllerConfig::StaticRsDescriptor(), Munged(controls)}}),
              nullptr);
    InputAliasTable table;
    ASSERT_TRUE(LoadInputAliasTable(table));
    EXPECT_EQ(Lookup(table, "FireLeft"), "BUTTON_TriggerLeft");

    test::TraceCapture trace;
    InputAliasTable none;
    // The aliases can be found but the controls cannot. One missing resource is enough to fail the
    // load, and the table stays empty.
    EXPECT_FALSE(LoadInputAliasTable(none, kInputAliasesName, "Gameplay/Controls/Missing"));
    EXPECT_TRUE(none.IsEmpty());
}

}  // namespace
}  // namespace Yx

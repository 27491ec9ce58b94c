/*
 * Checks that shader names are interned to one record each, with ids running on after the built-in
 * ones, and that a program table still finds programs through records from before a reload. The
 * registry is static state shared by the tests, so the fixture registers the built-ins before each
 * test and releases everything after it.
 */
#include "render/device/shader_id.h"

#include <gtest/gtest.h>

#include <string>

#include "render/device/shader_program_table.h"

namespace Yx {
namespace {

class ShaderIdTest : public ::testing::Test {
protected:
    void SetUp() override { ShaderId::RegisterBuiltIns(); }
    void TearDown() override { ShaderId::ReleaseAll(); }
};

TEST_F(ShaderIdTest, InternsNamesAfterTheBuiltIns) {
    EXPECT_EQ(ShaderId::RegisteredCount(), kBuiltInShaderCount);
    EXPECT_EQ(ShaderId::Intern("RenderMesh"), &ShaderId::BuiltIn(ShaderIds::RenderMesh));
    EXPECT_EQ(ShaderId::Intern("RenderMesh")->id, 0u);
    EXPECT_STREQ(ShaderId::BuiltIn(120).name, "PatchRenderRunningLights");
    // Null and empty names get no record and use up no id: the next new name still receives 242.
    EXPECT_EQ(ShaderId::Intern(nullptr), nullptr);
    EXPECT_EQ(ShaderId::Intern(""), nullptr);

    std::string name = "MaterialShaderA";
    const ShaderId* first = ShaderId::Intern(name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 242u);
    name[0] = 'X';  // the registry kept its own copy
    EXPECT_STREQ(first->name, "MaterialShaderA");
    EXPECT_EQ(ShaderId::Intern("MaterialShaderA"), first);
    EXPECT_EQ(ShaderId::Intern("MaterialShaderB")->id, 243u);
    EXPECT_EQ(ShaderId::Intern("MaterialShaderC")->id, 244u);
    EXPECT_EQ(ShaderId::FindBuiltIn("RenderSkyBox")->id, uint32_t(ShaderIds::RenderSkyBox));
    EXPECT_EQ(ShaderId::FindBuiltIn("MaterialShaderA"), nullptr);
}

// After a reload ids restart at 242, so an old and a new record share an id;
// the program table keys names, and each finds its own program.
TEST_F(ShaderIdTest, ReloadKeepsOldRecordsFindingTheirPrograms) {
    const ShaderId* before = ShaderId::Intern("MaterialShaderA");
    ShaderProgramTable programs;
    programs.Set(*before, 5);

    ShaderId::ResetTable();
    programs.Clear();
    const ShaderId* after = ShaderId::Intern("MaterialShaderB");
    const ShaderId* again = ShaderId::Intern("MaterialShaderA");
    programs.Set(*after, 7);
    programs.Set(*again, 6);

    EXPECT_EQ(before->id, 242u);
    EXPECT_EQ(after->id, 242u);
    EXPECT_NE(again, before);
    EXPECT_STREQ(before->name, "MaterialShaderA");  // still valid after the reload
    // before and after share id 242, yet before finds 6: the lookup goes by the name
    // MaterialShaderA, whose program is now 6, not the cleared 5 or the 7 set for after.
    EXPECT_EQ(programs.Find(before), 6u);
    EXPECT_EQ(programs.Find(after), 7u);
    EXPECT_EQ(programs.Find(again), 6u);
    EXPECT_EQ(programs.Find(&ShaderId::BuiltIn(0)), 0u);
    // The cast picks the record overload, as Find also takes a name.
    EXPECT_EQ(programs.Find(static_cast<const ShaderId*>(nullptr)), 0u);
}

}  // namespace
}  // namespace Yx

/*
 * Follows a draw's inputs on their way to a shader program: SelectionKey turns them into a 64-bit
 * key of branch bits, the kind's cache maps the key to a program, and a PermutationMemo answers a
 * repeated key without asking the cache. The fixture registers the built-in names, then builds the
 * kinds and resolves their activations; a test that reads caches first fills them with
 * EnumeratePermutations or CopyPermutations. Program 0 stands for no program, so the numbers put
 * into the tables are nonzero. Expected names come from a checked-in list, which enumeration must
 * match exactly.
 */
#include "render/device/uber_shader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "render/device/shader_program_table.h"

namespace Yx {
namespace {

// Inputs with no condition true (a transparency of 1.0 is opaque).
PermutationInputs OpaqueInputs() {
    // Tests start from these inputs and change one or two, so a bit that appears in the key comes
    // from that change.
    PermutationInputs inputs;
    inputs.g_vTransparencyFloats[0] = 1.0f;
    return inputs;
}

// Flags are combined with OR, so their order and any duplicates make no difference; an empty list
// gives key 0.
uint64_t KeyOf(std::initializer_list<uint32_t> flags) {
    uint64_t key = 0;
    for (uint32_t flag : flags)
        key |= ShaderBranchBit(flag);
    return key;
}

// A table built, resolved and enumerated as the first render context does,
// over a program table holding the seventeen kinds' base programs.
class UberShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: the loop below asks for built-in ids by number.
        ShaderId::RegisterBuiltIns();
        // Kind id gets program 1000 + id, unique and never 0, so it cannot be confused with the
        // answer for a missing program.
        for (uint32_t id = 0; id < kBuiltInShaderCount; ++id)
            programs.Set(ShaderId::BuiltIn(id), 1000 + id);
        table.BuildBuiltIns();
        table.ResolveActivations(0);
    }
    // Undoes SetUp from the other end: the table goes before the ids it was built with are
    // released.
    void TearDown() override {
        table.Destroy();
        ShaderId::ReleaseAll();
    }

    // Dereferences without a check, so id must have an entry in the table; loops over all ids use
    // Get and test for null instead.
    const UberShader& Kind(uint32_t id) { return *table.Get(id); }

    ShaderProgramTable programs;
    UberShaderTable table;
    PermutationDefaults defaults;
};

// The multipliers are shifts and adds: 8193 is 2^13 + 1, 9 is 2^3 + 1 and 33 is 2^5 + 1. The
// 64-bit result is folded by adding its halves, with wrap in 32 bits. Key 0 stays 0 through each
// step, hence the second check.
TEST_F(UberShaderTest, HashesKeysAsTheEngineMix) {
    uint64_t v = 0x123456789ABCull * 8193u;
    v = (v ^ (v >> 7)) * 9u;
    v = (v ^ (v >> 17)) * 33u;
    EXPECT_EQ(ShaderPermutationCache::Hash(0x123456789ABCull), uint32_t(v) + uint32_t(v >> 32));
    EXPECT_EQ(ShaderPermutationCache::Hash(0), 0u);
}

TEST_F(UberShaderTest, SelectsTheDocumentedPermutations) {
    using namespace ShaderBranches;
    // Nine bits from two inputs: besides Bin and Dep, selection adds seven more. They do come from
    // these inputs, as the case "nothing" below gives key 0 for the same kind.
    const uint64_t depthKey = KeyOf({Bin, Dep, La1, Lmk, Nm1, Nm2, Rim, Shr, Spc});
    PermutationInputs binDep = OpaqueInputs();
    binDep.g_bBinaryAlpha = true;
    binDep.g_bDepth = true;
    EXPECT_EQ(Kind(ShaderIds::RenderMesh).SelectionKey(ShaderIds::RenderMesh, binDep, defaults), depthKey);
    // The name is the kind's own, followed by an underscore and the flag for each bit in the key.
    EXPECT_EQ(Kind(ShaderIds::RenderMesh).PermutationName(depthKey), "RenderMesh_Bin_Dep_La1_Lmk_Nm1_Nm2_Rim_Shr_Spc");

    // A bit in neither mask is not checked, so a case pins down only what its title is about. With
    // wanted 0 and absent ~0 the key must be exactly 0.
    struct Case {
        const char* what;
        uint32_t kind;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)(PermutationInputs&);
        uint64_t wanted;  // bits that must be in the key
        uint64_t absent;  // bits that must not
    };
    // Edges worth noticing: a negative transparency does not count as translucent though it is
    // below 1; -0.0 compares equal to 0 as a float, so its case needs a selection that tells the
    // two apart; and one terrain material sets none of the three Mt bits, just like zero
    // materials.
    const Case cases[] = {
        {"nothing", ShaderIds::RenderMesh, [](PermutationInputs&) {}, 0, ~0ull},
        {"transparency -0.5 is not translucent", ShaderIds::RenderMesh,
         [](PermutationInputs& in) { in.g_vTransparencyFloats[0] = -0.5f; }, 0, KeyOf({Trn})},
        {"transparency 0.999 is translucent", ShaderIds::RenderMesh,
         [](PermutationInputs& in) { in.g_vTransparencyFloats[0] = 0.999f; }, KeyOf({Trn, Spc}), 0},
        {"-0.0 counts as nonzero", ShaderIds::RenderMesh, [](PermutationInputs& in) { in.g_vSpecularColor[2] = -0.0f; },
         KeyOf({Spc}), 0},
        {"terrain with 0 materials", ShaderIds::RenderQuadTerrainDynamic,
         [](PermutationInputs& in) { in.g_iQTMaterialCount = 0; }, 0, KeyOf({Mt1, Mt2, Mt3})},
        {"terrain with 1 material", ShaderIds::RenderQuadTerrainDynamic,
         [](PermutationInputs& in) { in.g_iQTMaterialCount = 1; }, 0, KeyOf({Mt1, Mt2, Mt3})},
        {"terrain with 7 materials", ShaderIds::RenderQuadTerrainDynamic,
         [](PermutationInputs& in) { in.g_iQTMaterialCount = 7; }, KeyOf({Mt1, Mt2, Mt3}), 0},
        {"ambient shadow map without overlay", ShaderIds::RenderAmbMesh,
         [](PermutationInputs& in) { in.g_bShadowMap0 = true; }, KeyOf({SM0}), 0},
        {"ambient shadow map under the overlay", ShaderIds::RenderAmbMesh,
         [](PermutationInputs& in) {
             // The previous case gets SM0 from this input alone; with the overlay set as well, Sho
             // takes its place.
             in.g_bShadowMap0 = true;
             in.g_bShadowOverlay = true;
         },
         KeyOf({Sho}), KeyOf({SM0})},
        {"lit particles", ShaderIds::RenderParticleAdvanced, [](PermutationInputs& in) { in.g_eLightingModel = 1; },
         KeyOf({Lit, Lta}), 0},
        {"skinned light", ShaderIds::RenderLight, [](PermutationInputs& in) { in.g_bSkinning = true; }, KeyOf({Skn}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PermutationInputs inputs = OpaqueInputs();
        c.set(inputs);
        const uint64_t key = Kind(c.kind).SelectionKey(c.kind, inputs, defaults);
        // Comparing with the whole mask demands all wanted bits; a test for nonzero would accept
        // any one of them.
        EXPECT_EQ(key & c.wanted, c.wanted);
        EXPECT_EQ(key & c.absent, 0u);
    }
}

// Works by changing the cache behind the memo's back: if the old answer still comes out, the memo
// gave it. Each first call must therefore precede the change to that key's entry.
TEST_F(UberShaderTest, MemoAnswersRepeatsAndKeyZeroFallsBack) {
    using namespace ShaderBranches;
    table.EnumeratePermutations(programs);
    UberShader& mesh = *table.Get(ShaderIds::RenderMesh);
    // Key 0 is never enumerated; a planted entry shows whether the cache is asked.
    EXPECT_FALSE(mesh.Cache().Contains(0));
    // If the cache were asked for key 0, the selection below would return 99.
    mesh.Cache().Set(0, 99);
    PermutationMemo memo;
    const PermutationInputs opaque = OpaqueInputs();
    EXPECT_EQ(mesh.SelectPermutation(ShaderIds::RenderMesh, opaque, defaults, memo), 0u);  // from the fresh memo

    PermutationInputs skinned = opaque;
    skinned.g_bSkinning = true;
    const uint64_t skinKey = mesh.SelectionKey(ShaderIds::RenderMesh, skinned, defaults);
    // Makes sure the 0 below belongs to an enumerated key with no program, and not to a key
    // missing from the cache.
    ASSERT_TRUE(mesh.Cache().Contains(skinKey));
    const uint32_t program = mesh.SelectPermutation(ShaderIds::RenderMesh, skinned, defaults, memo);
    EXPECT_EQ(program, 0u);  // the library holds base programs only
    // A fresh lookup would now find 77, so getting the earlier program again proves the memo.
    mesh.Cache().Set(skinKey, 77);
    EXPECT_EQ(mesh.SelectPermutation(ShaderIds::RenderMesh, skinned, defaults, memo), program);  // memoised

    // A key no enumeration made gives 0, memoised too.
    PermutationInputs invalid = opaque;
    invalid.g_bFoliage = true;
    invalid.g_bSkinning = true;  // _Flg excludes _Skn
    const uint64_t invalidKey = mesh.SelectionKey(ShaderIds::RenderMesh, invalid, defaults);
    EXPECT_EQ(mesh.SelectPermutation(ShaderIds::RenderMesh, invalid, defaults, memo), 0u);
    mesh.Cache().Set(invalidKey, 55);
    EXPECT_EQ(mesh.SelectPermutation(ShaderIds::RenderMesh, invalid, defaults, memo), 0u);
}

TEST_F(UberShaderTest, LaterContextsCopyTheFirstCaches) {
    table.EnumeratePermutations(programs);
    // Counted after the first enumeration has registered its names; building and copying a second
    // table must add none.
    const uint32_t names = ShaderId::RegisteredCount();
    UberShaderTable second;
    second.BuildBuiltIns();
    second.ResolveActivations(0);
    second.CopyPermutations(table);
    EXPECT_EQ(ShaderId::RegisteredCount(), names);
    for (uint32_t id = 0; id < kBuiltInShaderCount; ++id) {
        const UberShader* first = table.Get(id);
        // Both tables must lack the same kinds. It is an assertion because the lines below
        // dereference both.
        ASSERT_EQ(first == nullptr, second.Get(id) == nullptr);
        if (first == nullptr)
            continue;
        // Equal counts, and each entry of the first found in the second, together mean the caches
        // are the same.
        EXPECT_EQ(second.Get(id)->Cache().Count(), first->Cache().Count());
        for (const auto& entry : first->Cache())
            EXPECT_EQ(*second.Get(id)->Cache().Find(entry.key), entry.value);
    }
}

// Every kind's enumeration against a library holding every permutation:
// the names are the checked-in list, each finds its program, and a kind
// without a base program gets none.
TEST_F(UberShaderTest, EnumeratesTheExpectedPermutations) {
    // The macro must be a string literal, since it is joined to the path by literal concatenation.
    std::ifstream file(YX_RENDER_DEVICE_TEST_DIR "/data/permutation_names.txt");
    ASSERT_TRUE(file.good());
    std::set<std::string> expected;
    for (std::string line; std::getline(file, line);) {
        // Blank lines and lines starting with # are not names.
        if (!line.empty() && line[0] != '#')
            expected.insert(line);
    }
    // Numbering starts at 1 so that no listed permutation has program 0. The programs must be in
    // place before the enumeration, which stores what it finds in the caches.
    uint32_t number = 1;
    for (const std::string& name : expected)
        programs.Set(*ShaderId::Intern(name.c_str()), number++);

    table.EnumeratePermutations(programs);
    std::set<std::string> enumerated;
    for (uint32_t id = 0; id < kBuiltInShaderCount; ++id) {
        const UberShader* kind = table.Get(id);
        if (kind == nullptr)
            continue;
        for (const auto& entry : kind->Cache()) {
            const std::string name = kind->PermutationName(entry.key);
            EXPECT_EQ(entry.value, programs.Find(name.c_str())) << name;
            enumerated.insert(name);
        }
    }
    // Set equality works both ways: a listed name that was not enumerated fails, and so does an
    // enumerated name that is not listed.
    EXPECT_EQ(enumerated, expected);

    // Holds a base program for RenderMesh alone. RenderSkyBox must then end with an empty cache,
    // while RenderMesh still gets entries although its other permutations have no program.
    ShaderProgramTable withoutSky;
    withoutSky.Set(ShaderId::BuiltIn(ShaderIds::RenderMesh), 1);
    UberShaderTable other;
    other.BuildBuiltIns();
    other.ResolveActivations(0);
    other.EnumeratePermutations(withoutSky);
    EXPECT_EQ(other.Get(ShaderIds::RenderSkyBox)->Cache().Count(), 0u);
    EXPECT_GT(other.Get(ShaderIds::RenderMesh)->Cache().Count(), 0u);
}

}  // namespace
}  // namespace Yx

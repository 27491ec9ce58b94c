// The project's shaders as the packer writes them (data/shaders → the data
// root's Win/Shaders): the eleven files load, the programs the passes need
// are found by name, the packer refuses names that do not exist, and
// corrupted copies never crash the reader.
#include "shaderpack/shader_pack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/device_state_cache.h"
#include "render/device/graphics_manager.h"
#include "render/device/shader_id.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"
#include "render/device/packed_shader_files.h"
#include "support/fixtures/shader_library_fixtures.h"
#include "resources/rs_blob.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Program names that three of the tests below look up. Names are matched whole, so a RenderMesh
// variant has to be listed with its complete suffix string, in the same order as the packed name.
const char* const kMinimumSet[] = {
    "ImageClear",  "ImageCopy",  "ImageSpriteCopy", "ImageSpriteCopyRotated", "ImageReloadSky", "RenderSkyBox",
    "RenderMesh",  "RenderMesh_Dep_La1_Lmk_Nm1_Nm2_Rim_Shr_Spc", "RenderMesh_La1_Lmk_Nm1_Nm2_Shr_Skn_Spc",
    "RenderDecal", "RenderDeferredLightStencil", "RenderDeferredPointLight", "ImageAddToneMapLDR", "RenderAmbMesh"};

// Looks a program up in two steps: the table turns the name into an index, the library turns the
// index into a record. Index 0 means the name is not bound, and an index past the library's count
// is also answered with null. The pointer refers into the library, so it must not be used after
// the library is gone.
const ShaderProgram* FindProgram(const ShaderLibrary& library, const ShaderProgramTable& table, const char* name) {
    const uint32_t index = table.Find(name);
    return index != 0 && index < library.ProgramCount() ? &library.Program(index) : nullptr;
}

TEST(ShaderPack, BuiltFilesLoadWithEveryProgramOfThePassesByName) {
    // The device is made outside the inner block so that the library, which holds shader objects
    // made with it, is destroyed before the leak check at the end.
    auto device = gfx::test::MakeDevice();
    {
        ShaderLibrary library;
        ShaderProgramTable table;
        test::LoadShaderFiles(library, test::ReadPackedShaderFiles(), device.get());
        // Loading never sees the table, so names resolve only after this call.
        library.RegisterProgramNames(table);
        ASSERT_EQ(library.FileCount(), 11u);
        EXPECT_EQ(library.File(0).programCount, 1u);  // AmbMesh: "RenderAmbMesh"
        for (const char* name : kMinimumSet) {
            const ShaderProgram* program = FindProgram(library, table, name);
            ASSERT_NE(program, nullptr) << name;
            EXPECT_NE(program->vertexShader, nullptr) << name;
            EXPECT_NE(program->pixelShader, nullptr) << name;
        }
        // Every binding item survived the reader's checks.
        for (uint32_t i = 1; i < library.ProgramCount(); ++i) {
            const ShaderProgram& program = library.Program(i);
            for (uint32_t k = 0; k < program.vertexCount; ++k)
                EXPECT_NE(program.vertexItems[k].slot, kDroppedBindingItem) << program.Name();
            for (uint32_t k = 0; k < program.pixelCount; ++k)
                EXPECT_NE(program.pixelItems[k].slot, kDroppedBindingItem) << program.Name();
            for (uint32_t k = 0; k < program.samplerCount; ++k)
                EXPECT_NE(program.samplerItems[k].slot, kDroppedBindingItem) << program.Name();
        }
        // The recipe: the depth permutation writes no colour on the default
        // block; the base kind is opaque.
        const ShaderProgram* depth = FindProgram(library, table, "RenderMesh_Dep_La1_Lmk_Nm1_Nm2_Rim_Shr_Spc");
        // An assert rather than an expect, since the lines below dereference the pointer.
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->stateBlock->words[kRSW_ColourWriteEnable], 0u);
        EXPECT_EQ(depth->stateBlock->words[kRSW_ZWriteEnable], 1u);
        const ShaderProgram* decal = FindProgram(library, table, "RenderDecal");
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(decal->stateBlock->words[kRSW_AlphaBlendEnable], 1u);
        EXPECT_EQ(decal->stateBlock->words[kRSW_ZWriteEnable], 0u);
        // A mask of 1 has only bit 0 set.
        EXPECT_EQ(decal->samplerMask, 1u);
    }
    gfx::test::DestroyExpectingNoLeaks(device);
}

// The graphics manager loads the eleven files from the mounts' Win/Shaders
// folder; one missing from the install is reported and the others load.
class ShaderPackResourceTest : public test::RsFixture {};

// One file is left out of the mounted pack on purpose, so the load has to give 11 - 1 = 10 files,
// a trace line naming the absent one, and every program of the minimum set. The set therefore must
// not rely on a program that only Particle.fxo holds.
TEST_F(ShaderPackResourceTest, GraphicsManagerLoadsTheFileListFromTheShaderFolder) {
    std::vector<test::MemRsFile::Entry> entries;
    const char* const* names = GraphicsManager::ShaderFileNames();
    for (uint32_t i = 0; i < GraphicsManager::kShaderFileCount; ++i) {
        // Compared before the skip below, so the name of the omitted file is checked too. The two
        // lists must agree entry by entry, not just in content.
        EXPECT_STREQ(names[i], test::kPackedShaderFiles[i]);
        if (std::string(names[i]) == "Particle.fxo")
            continue;  // a broken install
        const std::vector<uint8_t> bytes = test::ReadPackedShaderFile(names[i]);
        // The string is built from a byte range rather than a C string, so zero bytes inside the
        // shader file are kept.
        entries.push_back({std::string("Win/Shaders/") + names[i], &Blob::StaticRsDescriptor(),
                           std::string(bytes.begin(), bytes.end())});
    }
    ASSERT_NE(AddFile("Shaders.pack", entries), nullptr);
    int32_t width = 64;
    int32_t height = 64;
    GraphicsManager* manager = GraphicsManager::Create(width, height, 0, nullptr);
    ASSERT_NE(manager, nullptr);
    // Must exist before the load, or the message about the missing file would not be captured.
    test::TraceCapture trace;
    manager->LoadShaderFileList();
    EXPECT_EQ(manager->Shaders().FileCount(), 10u);
    EXPECT_TRUE(trace.Contains("Shader library Win/Shaders/Particle.fxo: missing (skipped)"));
    for (const char* name : kMinimumSet)
        EXPECT_NE(manager->Programs().Find(name), 0u) << name;
    GraphicsManager::Destroy();
}

// A reload empties the name registry while earlier records live on: every
// program is still bound by its name afterwards.
TEST(ShaderPack, ReloadedLibraryBindsEveryProgramByName) {
    // Holds copies of the names, because the first library is destroyed before they are compared.
    std::vector<std::string> names;
    {
        ShaderLibrary library;
        ShaderProgramTable table;
        // No device is passed: this test needs only names and indices, not shader objects.
        test::LoadShaderFiles(library, test::ReadPackedShaderFiles(), nullptr);
        library.RegisterProgramNames(table);
        for (uint32_t i = 1; i < library.ProgramCount(); ++i)
            names.push_back(library.Program(i).Name());
    }
    // Puts a label that is no program name into the registry before it is emptied, so the second
    // load does not simply repeat the first one's sequence of interned names.
    ShaderId::Intern("SomeLabelBeforeTheReload");
    ShaderId::ResetTable();
    ShaderLibrary library;
    ShaderProgramTable table;
    test::LoadShaderFiles(library, test::ReadPackedShaderFiles(), nullptr);
    library.RegisterProgramNames(table);
    // The extra one is index 0, which the loop above skipped.
    ASSERT_EQ(library.ProgramCount(), names.size() + 1);
    // names[0] came from program 1, so entry i must be found at i + 1. This holds only if both
    // loads number the programs alike and no name occurs twice.
    for (uint32_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(table.Find(names[i].c_str()), i + 1) << names[i];
    // The programs of built-in kinds are bound under their fixed ids (none
    // above 120 is relied on).
    for (const char* name : kMinimumSet) {
        const ShaderId* id = ShaderId::Intern(name);
        // The range check applies only to names that have a built-in id. The lookup by id below is
        // made for the whole set, whereas the loop above looked up by text.
        if (ShaderId::FindBuiltIn(name) != nullptr) {
            EXPECT_LT(id->id, kBuiltInShaderCount) << name;
        }
        EXPECT_NE(table.Find(id), 0u) << name;
    }
}

TEST(ShaderPack, ModifiersOfTheRecipesChangeTheirWord) {
    struct Case {
        const char* text;
        uint32_t word;
        uint32_t value;
    };
    // Each text is "name = value", and the value becomes the number stored in that word: true
    // gives 1, None gives 1, LessEqual gives 4, and a plain number such as 15 is stored as it is.
    // "Cullmode" is accepted although its capitals differ from the word's usual spelling.
    const Case cases[] = {{"AlphaTestEnable = true", kRSW_AlphaTestEnable, 1},
                          {"Cullmode = None", kRSW_CullMode, 1},
                          {"ColorWriteEnable = 0", kRSW_ColourWriteEnable, 0},
                          {"ColorWriteEnable = 15", kRSW_ColourWriteEnable, 15},
                          {"ZFunc = LessEqual", kRSW_ZFunc, 4}};
    for (const Case& c : cases) {
        // A new default block for each case, so a word set by one modifier cannot make a later
        // case pass.
        RenderStateBlock block = DefaultRenderStateBlock();
        std::string why;
        ASSERT_TRUE(shaderpack::ApplyStateModifier(c.text, block, why)) << c.text << ": " << why;
        EXPECT_EQ(block.words[c.word], c.value) << c.text;
    }
    // In order: an unknown name, an unknown value, a number just past the accepted 15, and a line
    // without the equals sign.
    const char* refused[] = {"Colour = 1", "ZFunc = Sometimes", "ColorWriteEnable = 16", "CullMode None"};
    for (const char* text : refused) {
        RenderStateBlock block = DefaultRenderStateBlock();
        std::string why;
        EXPECT_FALSE(shaderpack::ApplyStateModifier(text, block, why)) << text;
        // A refusal has to give its reason, as the packer's error messages rely on that text after
        // the file and line.
        EXPECT_FALSE(why.empty());
    }
}

// Typos in the build input stop the build with the file and the line.
TEST(ShaderPack, RefusesUnknownNamesWithFileAndLine) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("shader_pack_refusals_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string sources = YX_SHADER_SOURCES;
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the packer reads it. Writing to an existing name replaces its content.
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name) << text;
    };
    write("ok.frag", "out vec4 o_colour;\nvoid main() { o_colour = g_vImageClearColor; }\n");
    write("bad.frag", "out vec4 o_colour;\n\nvoid main() { o_colour = g_vImageClearColour; }\n");
    write("vertex_texture.vert", "void main() { gl_Position = texture(g_samAlbedo, vec2(0.0)); }\n");
    write("blocks.txt", "block A\nZFunc = Sometimes\n");
    write("good_blocks.txt", "block A\nZFunc = Less\n");
    // Two manifest lines. With the states line before them and "file A.fxo" after them, the next
    // line is number 5: 1 states, 2 shader VS, 3 shader PS, 4 file, 5 program. Adding a line here
    // shifts the numbers expected below.
    const std::string head = "shader VS vertex " + sources + "/screen.vert\nshader PS pixel ok.frag\n";
    struct Case {
        const char* manifest;
        const char* expected;
    };
    const std::string goodStates = "states good_blocks.txt\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {goodStates + head + "file A.fxo\nprogram P VS PS Missing\n", "m.manifest:5: unknown state block Missing"},
        {goodStates + head + "file A.fxo\nprogram P VS NoShader A\n", "m.manifest:5: unknown shader NoShader"},
        {goodStates + head + "file A.fxo\nprogram P PS PS A\n", "m.manifest:5: shader PS is of the other stage"},
        {goodStates + head + "file A.fxo\nprogram P VS PS A Cullmode = Sideways\n",
         "m.manifest:5: 'Sideways' is no value of CullMode"},
        {goodStates + head + "shader B pixel bad.frag\nfile A.fxo\nprogram P VS B A\n",
         "bad.frag:3: unknown shader variable g_vImageClearColour"},
        {goodStates + head + "shader T vertex vertex_texture.vert\nfile A.fxo\nprogram P T PS A\n",
         "vertex_texture.vert:1: vertex programs sample no textures: g_samAlbedo"},
        {goodStates + head + "file A.fxo\nuber RenderMesh Xyz\n", "m.manifest:5: RenderMesh has no branch Xyz"},
        {goodStates + head + "file A.fxo\nuber ImageCopy\n", "m.manifest:5: ImageCopy is no uber shader"},
        {goodStates + head + "file A.fxo\nprogram P VS PS A\nprogram P VS PS A\n",
         "m.manifest:6: program P is named twice"},
        {goodStates + "registers g_vNothing 2\n", "m.manifest:2: unknown shader variable g_vNothing"},
        {goodStates + "frobnicate\n", "m.manifest:2: unknown or short line 'frobnicate'"},
        {"states blocks.txt\n", "blocks.txt:2: 'Sometimes' is no value of ZFunc"},
    };
    for (const auto& [manifest, expected] : cases) {
        write("m.manifest", manifest);
        const shaderpack::PackResult result = shaderpack::PackShaders((folder / "m.manifest").string());
        EXPECT_FALSE(result.ok) << manifest;
        // The whole text is compared, so rewording a packer message means changing its case here.
        EXPECT_EQ(result.error, expected) << manifest;
    }
    // B.fxo is declared with no program after it, which is accepted and gives a file that is only
    // a header.
    write("m.manifest", goodStates + head + "file A.fxo\nprogram P VS PS A\nfile B.fxo\n");
    const shaderpack::PackResult result = shaderpack::PackShaders((folder / "m.manifest").string());
    // The file list is indexed below, so the test stops here if packing failed.
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].programs, std::vector<std::string>{"P"});
    EXPECT_EQ(result.files[1].bytes.size(), kShaderLibraryHeaderBytes);  // empty, yet a whole file
}

// Only what a stage compiles binds registers: a variable named in a comment
// or inside a branch the program's defines leave out gets none (else it
// would be uploaded at every draw), one in a taken branch does.
TEST(ShaderPack, VariablesOfBranchesLeftOutAndCommentsBindNothing) {
    // The folder name differs from the one in the refusals test, so the two do not share files
    // when they run in one process.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("shader_pack_branches_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const std::string& text) { std::ofstream(folder / name) << text; };
    write("blocks.txt", "block A\n");
    // One source with four variables: two named only in comments, one of them in a comment that
    // spans lines, and one on each side of the YX_WITH branch.
    write("branch.frag",
          "// g_vImageBlendColor is only named here.\n"
          "/* nor g_vScreenSize\n here */\n"
          "out vec4 o_colour;\n"
          "void main() {\n"
          "#ifdef YX_WITH\n"
          "    o_colour = g_vImageClearColor;\n"
          "#else\n"
          "    o_colour = g_vDiffuseColor;\n"
          "#endif\n"
          "}\n");
    // The same source is declared twice, without and with YX_WITH. Each variant goes into its own
    // output file, because the check below searches a whole file and could not tell two variants
    // in one file apart.
    write("m.manifest", "states blocks.txt\nshader VS vertex " + std::string(YX_SHADER_SOURCES) +
                            "/screen.vert\nshader Without pixel branch.frag\nshader With pixel branch.frag YX_WITH\n"
                            "file A.fxo\nprogram P VS Without A\nfile B.fxo\nprogram Q VS With A\n");
    const shaderpack::PackResult result = shaderpack::PackShaders((folder / "m.manifest").string());
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.files.size(), 2u);
    // A bound variable shows up in the packed bytes as a "#define" line with its name. The space
    // after the name stops a longer name that begins the same way from matching.
    auto binds = [](const shaderpack::PackedFile& file, const char* name) {
        const std::string text(file.bytes.begin(), file.bytes.end());
        return text.find(std::string("#define ") + name + " ") != std::string::npos;
    };
    EXPECT_TRUE(binds(result.files[0], "g_vDiffuseColor"));
    EXPECT_FALSE(binds(result.files[0], "g_vImageClearColor"));
    EXPECT_TRUE(binds(result.files[1], "g_vImageClearColor"));
    EXPECT_FALSE(binds(result.files[1], "g_vDiffuseColor"));
    // Both files also contain the vertex shader, so this holds only as long as screen.vert uses
    // neither of these variables.
    for (const shaderpack::PackedFile& file : result.files) {
        EXPECT_FALSE(binds(file, "g_vImageBlendColor"));
        EXPECT_FALSE(binds(file, "g_vScreenSize"));
    }
    // With an error code the removal does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Truncated files and files with fields pushed past their bounds are
// refused or clamped; a bounded run of random mutations never crashes.
TEST(ShaderPack, CorruptedCopiesOfThePackedFilesNeverCrashTheReader) {
    const std::vector<uint8_t> mesh = test::ReadPackedShaderFile("Mesh.fxo");
    // Guards the code below, which reads header fields by offset and takes a remainder by the
    // size.
    ASSERT_GT(mesh.size(), size_t(kShaderLibraryHeaderBytes));
    // Loads one file into a fresh library and returns its program count. A result of 1 means that
    // no program was taken, since index 0 is always counted.
    auto load = [](const std::vector<uint8_t>& bytes) {
        ShaderLibrary library;
        test::LoadShaderFiles(library, {bytes}, nullptr);
        return library.ProgramCount();
    };
    test::TraceCapture quiet;
    // Covers an empty file, a few bytes, the lengths 51 and 52, half the file, and a single byte
    // short. All must give 1: a file cut anywhere is refused whole, not read up to the cut.
    for (size_t length : {size_t(0), size_t(4), size_t(51), size_t(52), mesh.size() / 2, mesh.size() - 1})
        EXPECT_EQ(load(std::vector<uint8_t>(mesh.begin(), mesh.begin() + std::ptrdiff_t(length))), 1u) << length;
    // Each count and size of the header pushed past what the data holds.
    for (uint32_t offset : {kShaderHeaderPrograms, kShaderHeaderSamplers, kShaderHeaderParameters, kShaderHeaderListA,
                            kShaderHeaderListB, kShaderHeaderListC, kShaderHeaderDataBytes}) {
        std::vector<uint8_t> bad = mesh;
        // Sets the highest byte of a little-endian 32-bit field, making it at least 0x7F000000,
        // about 2.1 billion. That is far more than the file holds, yet still positive if read as
        // signed.
        bad[offset + 3] = 0x7F;
        EXPECT_LE(load(bad), 1u) << offset;
    }
    // Program records: list starts, counts and code offsets far out.
    auto count = [&](uint32_t offset) { return size_t(mesh[offset]) | size_t(mesh[offset + 1]) << 8; };
    // The program records come after the header, the sampler records and the parameter records, so
    // their start is the sum of those sizes.
    const size_t programs = kShaderLibraryHeaderBytes + sizeof(ShaderSamplerRecord) * count(kShaderHeaderSamplers) +
                            sizeof(ShaderParameterRecord) * count(kShaderHeaderParameters);
    // Byte offsets within the first program record, written as plain numbers. They have to follow
    // any change to the record's layout, or the test would damage other fields without failing.
    for (size_t field : {size_t(128), size_t(136), size_t(284), size_t(288), size_t(294), size_t(296)}) {
        std::vector<uint8_t> bad = mesh;
        // The bound keeps the write inside the copy if the record lies near its end.
        for (size_t k = 0; k < 4 && programs + field + k < bad.size(); ++k)
            bad[programs + field + k] = 0xFF;
        // The count is ignored, because a damaged record may be refused or clamped. Returning from
        // the load is what is tested.
        load(bad);
    }
    // The fixed seed gives the same mutations on each run, so a crash can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bad = mesh;
        // Up to eight bytes change in each round, fewer if a position is drawn twice. Each round
        // starts from the intact file, so damage does not build up.
        for (int k = 0; k < 8; ++k)
            bad[random() % bad.size()] = uint8_t(random());
        load(bad);
    }
}

}  // namespace
}  // namespace Yx

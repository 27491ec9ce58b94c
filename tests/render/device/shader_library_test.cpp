/*
 * Checks how ShaderLibrary turns program files into one table of programs, parameters and
 * samplers, and how it treats files it cannot use. Files come from ShaderLibraryWriter, except in
 * one test that lays out the bytes by hand and compares them with the writer's, which ties reader
 * and writer to the same format. The corruption test edits written files at known offsets. Program
 * 0 is an empty entry, so loaded programs count from 1 in file order.
 */
#include "render/device/shader_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/shader_id.h"
#include "render/device/shader_library_writer.h"
#include "render/device/shader_program_table.h"
#include "render/device/shader_var.h"
#include "resources/rs_blob.h"
#include "resources/rs_test_support.h"
#include "support/fixtures/shader_library_fixtures.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::ShaderBlob;

// One program "Lit" using g_vFogColor (vertex, register 4) and g_samAlbedo
// (sampler 1), and one "DepthOnly" without a vertex shader; the fog
// parameter is listed second so its file index differs from the library's
// when another file lists it first.
ShaderLibraryWriter TwoProgramFile(const std::string& prefix, bool fogFirst) {
    ShaderLibraryWriter writer;
    ShaderSamplerDesc sampler;
    sampler.name = "g_samAlbedo";
    writer.AddSampler(sampler);
    uint16_t fog = 0;
    uint16_t albedo = 0;
    // The order of the two calls decides the file index: fog is 0 here and 1 in the other branch.
    // Programs refer to parameters by these indices, so a loader that took them over untranslated
    // would mix up fog and albedo between files.
    if (fogFirst) {
        fog = uint16_t(writer.AddParameter({"g_vFogColor", ShaderParameterKind::kFloat, 1}));
        albedo = uint16_t(writer.AddParameter({"g_samAlbedo", ShaderParameterKind::kTexture, 0}));
    } else {
        albedo = uint16_t(writer.AddParameter({"g_samAlbedo", ShaderParameterKind::kTexture, 0}));
        fog = uint16_t(writer.AddParameter({"g_vFogColor", ShaderParameterKind::kFloat, 1}));
    }
    ShaderProgramDesc lit;
    lit.name = prefix + "Lit";
    lit.vertexBlob = ShaderBlob(gfx::ShaderStage::kVertex, "void main() {}");
    lit.pixelBlob = ShaderBlob(gfx::ShaderStage::kPixel, "void main() {}");
    lit.stateBlock.words[9] = 15;
    lit.vertexConstants = {{fog, 4}};
    lit.samplers = {{albedo, 1}};
    lit.samplerMask = 0x2;
    writer.AddProgram(lit);
    ShaderProgramDesc depth;
    depth.name = prefix + "DepthOnly";
    // The space between the braces makes this source differ from Lit's, and state word 7 against
    // Lit's 15 tells the two blocks apart in the checks.
    depth.pixelBlob = ShaderBlob(gfx::ShaderStage::kPixel, "void main() { }");
    depth.stateBlock.words[9] = 7;
    depth.pixelConstants = {{fog, 2}};
    writer.AddProgram(depth);
    return writer;
}

class ShaderLibraryTest : public ::testing::Test {
protected:
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeDevice();
    void TearDown() override {
        library.reset();
        gfx::test::DestroyExpectingNoLeaks(device);
    }
    std::unique_ptr<ShaderLibrary> library = std::make_unique<ShaderLibrary>();
};

TEST_F(ShaderLibraryTest, LoadsFilesIntoOneTable) {
    std::vector<uint8_t> old = TwoProgramFile("Old", true).Write();
    // Byte 4 is the low byte of the version field, which is 2 in a file the library accepts.
    old[4] = 1;  // version 1
    test::LoadShaderFiles(*library, {TwoProgramFile("A", true).Write(), old, TwoProgramFile("B", false).Write()},
                          device.get());

    // Program 0 is empty; the version-1 file is skipped and B's programs follow A's.
    ASSERT_EQ(library->ProgramCount(), 5u);
    const ShaderProgram& empty = library->Program(0);
    EXPECT_EQ(empty.record, nullptr);
    EXPECT_EQ(empty.stateBlock, nullptr);
    EXPECT_EQ(empty.vertexShader, nullptr);
    EXPECT_EQ(empty.pixelShader, nullptr);
    const char* names[] = {"ALit", "ADepthOnly", "BLit", "BDepthOnly"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(library->Program(i + 1).Name(), names[i]);
    EXPECT_EQ(library->FileCount(), 2u);

    // g_vFogColor has one library index although B lists it second.
    ASSERT_EQ(library->ParameterCount(), 2u);
    const int32_t fog = library->FindParameter("g_vFogColor");
    ASSERT_GE(fog, 0);
    EXPECT_EQ(library->Program(1).vertexItems[0].parameter, fog);
    // Program 3 is BLit. Its file stores fog as index 1, and the loader has translated that to the
    // library's index, the same as ALit's.
    EXPECT_EQ(library->Program(3).vertexItems[0].parameter, fog);
    EXPECT_EQ(library->Parameter(uint32_t(fog))->slot, ShaderVars::g_vFogColor);
    // The texture parameter names its sampler.
    EXPECT_EQ(library->Parameter(uint32_t(library->FindParameter("g_samAlbedo")))->sampler,
              library->FindSampler("g_samAlbedo"));
    EXPECT_EQ(library->SamplerCount(), 1u);

    // No vertex code: no vertex shader, but the state block and bindings stay.
    const ShaderProgram& depth = library->Program(2);
    EXPECT_EQ(depth.vertexShader, nullptr);
    EXPECT_NE(depth.pixelShader, nullptr);
    ASSERT_NE(depth.stateBlock, nullptr);
    EXPECT_EQ(depth.stateBlock->words[9], 7u);
    ASSERT_EQ(depth.pixelCount, 1u);
    EXPECT_EQ(depth.pixelItems[0].reg, 2u);
    EXPECT_EQ(library->Program(1).samplerMask, 0x2u);
    EXPECT_NE(library->Program(1).vertexShader, nullptr);
    // ALit and BLit make one vertex shader each, although their source is the same, and the
    // DepthOnly programs make none.
    EXPECT_EQ(device->TotalCounters().creations[uint32_t(gfx::ResourceKind::kVertexShader)], 2u);
}

TEST_F(ShaderLibraryTest, ReadsHandBuiltBytes) {
    // One sampler, one parameter, one program with one item in each list,
    // laid out by hand from the format's tables.
    std::vector<uint8_t> vertex = ShaderBlob(gfx::ShaderStage::kVertex, "v");
    // A sampler takes 292 bytes, a parameter 264, a program 304 and a list item 8; with one item
    // in each of three lists that is 884 bytes, followed by the vertex code. The 52-byte header
    // comes in front and is not part of the size stored at byte 40.
    const size_t data = 292 + 264 + 304 + 3 * 8 + vertex.size();
    std::vector<uint8_t> file(52 + data, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
    std::memcpy(&file[0], "bsxy", 4);
    put32(4, 2);
    put32(8, 1);   // T
    put32(12, 1);  // S
    put32(16, 1);  // P
    put32(20, 1);
    put32(24, 1);
    put32(28, 1);
    put32(40, uint32_t(data));
    size_t at = 52;
    std::strcpy(reinterpret_cast<char*>(&file[at]), "g_samGlow");
    // A sampler entry is a 256-byte name followed by the states, with the anisotropy at byte 286
    // and the sRGB flag at 288.
    put32(at + 256, 3);  // address U clamp
    file[at + 286] = 4;
    file[at + 288] = 1;
    at += 292;
    std::strcpy(reinterpret_cast<char*>(&file[at]), "g_samGlow");
    file[at + 256] = 2;
    at += 264;
    std::strcpy(reinterpret_cast<char*>(&file[at]), "Hand");
    // The vertex code lies at offset 0 of the code area. The 0xFFFFFFFF in the pixel code's offset
    // means no code, so this program gets no pixel shader.
    put32(at + 128, 0);
    put32(at + 136, 0xFFFFFFFF);
    // The state block starts at byte 144 of the entry, so word 34 lies at 144 + 136 = 280.
    put32(at + 144 + 4 * 34, 0xFFFFFFFF);
    // Mask 0x8 is 1 << 3, for sampler 3; the three bytes from 296 are the item counts of lists A,
    // B and C.
    put16(at + 292, 0x8);
    file[at + 296] = 1;
    file[at + 297] = 1;
    file[at + 298] = 1;
    at += 304;
    // Each item holds a parameter index in its first two bytes, left 0 here, and a register in the
    // next two. The lists follow one another, so A, B and C start at 0, 8 and 16 and the code at
    // 24.
    put16(at + 2, 3);       // list A: register 3
    put16(at + 8 + 2, 5);   // list B: register 5
    put16(at + 16 + 2, 3);  // list C: sampler 3
    std::memcpy(&file[at + 24], vertex.data(), vertex.size());

    test::LoadShaderFiles(*library, {file}, device.get());
    ASSERT_EQ(library->ProgramCount(), 2u);
    const ShaderProgram& hand = library->Program(1);
    EXPECT_STREQ(hand.Name(), "Hand");
    EXPECT_NE(hand.vertexShader, nullptr);
    EXPECT_EQ(hand.pixelShader, nullptr);
    EXPECT_EQ(hand.stateBlock->words[34], 0xFFFFFFFFu);
    EXPECT_EQ(hand.samplerMask, 0x8u);
    EXPECT_EQ(hand.samplerItems[0].reg, 3u);
    EXPECT_EQ(hand.samplerItems[0].parameter, 0u);
    EXPECT_EQ(library->Sampler(0)->states[0], 3u);
    EXPECT_EQ(library->Sampler(0)->maxAnisotropy, 4u);
    EXPECT_EQ(library->Sampler(0)->srgb, 1u);
    EXPECT_EQ(library->Parameter(0)->sampler, 0);
    EXPECT_EQ(library->Parameter(0)->slot, ShaderVars::g_samGlow);

    // The writer makes the same bytes.
    ShaderLibraryWriter writer;
    ShaderSamplerDesc sampler{"g_samGlow", {3}, 4, true};
    writer.AddSampler(sampler);
    writer.AddParameter({"g_samGlow", ShaderParameterKind::kTexture, 0});
    ShaderProgramDesc program;
    program.name = "Hand";
    program.vertexBlob = vertex;
    program.stateBlock.words[34] = 0xFFFFFFFF;
    program.samplerMask = 0x8;
    program.vertexConstants = {{0, 3}};
    program.pixelConstants = {{0, 5}};
    program.samplers = {{0, 3}};
    writer.AddProgram(program);
    // Compares whole files, so the bytes left at zero above must be zero in the writer's output
    // too.
    EXPECT_EQ(writer.Write(), file);
}

// Corrupt files: each edit is refused as stated while the good file after
// it still loads, and nothing reads past the buffer (AddressSanitizer).
TEST_F(ShaderLibraryTest, RefusesCorruptFiles) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        uint32_t programs;  // entries the corrupt file adds
        // True where only the code is refused: the program then has no vertex shader but keeps its
        // constant bindings.
        bool litKeepsVertexItem;
    };
    // Offsets into what TwoProgramFile writes: a header of 52, one sampler of 292 and two
    // parameters of 264 put the programs at 872; two entries of 304 bytes then put list A at 1480.
    const size_t programsAt = 52 + 292 + 2 * 264;
    const size_t listAAt = programsAt + 2 * 304;
    const Case cases[] = {
        {"shorter than its header", [](std::vector<uint8_t>& f) { f.resize(40); }, 0, false},
        {"other magic", [](std::vector<uint8_t>& f) { f[0] = 'x'; }, 0, false},
        {"less data than announced", [](std::vector<uint8_t>& f) { f.pop_back(); }, 0, false},
        {"counts past the data",
         [](std::vector<uint8_t>& f) {
             // Goes into one of the list counts; at 8 bytes an item it asks for about 134 million
             // bytes.
             const uint32_t huge = 0x00FFFFFF;
             std::memcpy(&f[20], &huge, 4);
         },
         0, false},
        {"list start past its list",
         [&](std::vector<uint8_t>& f) {
             // List A holds a single item, Lit's fog, so a start of 7 lies outside it.
             const uint32_t start = 7;
             std::memcpy(&f[programsAt + 284], &start, 4);
         },
         2, false},
        {"parameter index past the file's",
         [&](std::vector<uint8_t>& f) {
             const uint16_t index = 9;
             std::memcpy(&f[listAAt], &index, 2);
         },
         2, false},
        {"code offset past the code",
         [&](std::vector<uint8_t>& f) {
             const uint32_t offset = 0x7FFFFFF0;
             std::memcpy(&f[programsAt + 128], &offset, 4);
         },
         2, true},
        {"pixel code used as vertex code",
         [&](std::vector<uint8_t>& f) { std::memcpy(&f[programsAt + 128], &f[programsAt + 136], 4); }, 2, true},
        {"unterminated program name", [&](std::vector<uint8_t>& f) { std::memset(&f[programsAt], 'n', 128); }, 2,
         false},
        {"unterminated parameter name", [&](std::vector<uint8_t>& f) { std::memset(&f[52 + 292], 'p', 256); }, 2,
         false},
        {"registers past the vertex file",
         [&](std::vector<uint8_t>& f) {
             // Vertex float registers run from 0 to 255, so 256 is the first one outside.
             const uint16_t reg = 256;
             std::memcpy(&f[listAAt + 2], &reg, 2);
         },
         2, false},
        {"name outside the shader variables",
         [&](std::vector<uint8_t>& f) { std::memcpy(&f[52 + 292], "g_vNoSuchThing", 15); }, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = TwoProgramFile("Bad", true).Write();
        c.edit(bad);
        ShaderLibrary loaded;
        {
            test::TraceCapture capture;
            test::LoadShaderFiles(loaded, {bad, TwoProgramFile("Good", true).Write()}, device.get());
            EXPECT_FALSE(capture.Lines().empty());
        }
        // The empty program, the corrupt file's entries and the good file's two. A file refused as
        // a whole gives 1 + 0 + 2 = 3 with GoodLit at 1; one refused in part gives 5 with GoodLit
        // at 3.
        ASSERT_EQ(loaded.ProgramCount(), 1 + c.programs + 2);
        EXPECT_STREQ(loaded.Program(c.programs + 1).Name(), "GoodLit");
        EXPECT_EQ(loaded.Program(c.programs + 1).vertexItems[0].reg, 4u);
        if (c.programs == 2) {
            const ShaderProgram& lit = loaded.Program(1);
            if (c.litKeepsVertexItem) {
                EXPECT_EQ(lit.vertexShader, nullptr);
                EXPECT_NE(lit.vertexItems[0].parameter, kDroppedBindingItem);
            } else if (lit.record != nullptr) {
                // The refused item keeps its place in the program's list and is marked as dropped.
                // An entry without a record is not checked for this.
                EXPECT_EQ(lit.vertexItems[0].parameter, kDroppedBindingItem);
            }
        }
    }
}

// A file missing from the mounts is reported and skipped; nothing is looked
// for under another drive's folder.
class ShaderLibraryResourceTest : public test::RsFixture {};

TEST_F(ShaderLibraryResourceTest, LoadsMountedFilesAndReportsAMissingOne) {
    std::vector<uint8_t> a = TwoProgramFile("A", true).Write();
    std::vector<uint8_t> b = TwoProgramFile("B", true).Write();
    // B is mounted below d/ while the load asks for it without that prefix, so it must be reported
    // missing just like the file that was not mounted.
    ASSERT_NE(AddFile("Shaders.pack",
                      {{"Win/Shaders/A.fxo", &Blob::StaticRsDescriptor(), std::string(a.begin(), a.end())},
                       {"d/Win/Shaders/B.fxo", &Blob::StaticRsDescriptor(), std::string(b.begin(), b.end())}}),
              nullptr);
    ShaderLibrary library;
    const char* paths[] = {"Win/Shaders/A.fxo", "Win/Shaders/Missing.fxo", "Win/Shaders/B.fxo"};
    test::TraceCapture trace;
    // With a null device the table is still filled with names and bindings, but no vertex shader
    // is created.
    library.LoadFiles(paths, 3, nullptr);
    ASSERT_EQ(library.ProgramCount(), 3u);  // the empty program and A's two
    EXPECT_STREQ(library.Program(1).Name(), "ALit");
    EXPECT_EQ(library.Program(1).vertexShader, nullptr);  // no device
    EXPECT_TRUE(trace.Contains("Shader library Win/Shaders/Missing.fxo: missing (skipped)"));
    EXPECT_TRUE(trace.Contains("Shader library Win/Shaders/B.fxo: missing (skipped)"));
}

}  // namespace
}  // namespace Yx

/*
 * Drives a render context against a validating device and checks where each request ends up: in
 * the shader variable slots, in the context's input mirrors, in the wanted render state block, or
 * in the device's call trace and counters. The first fixture builds a two-program shader library
 * in memory, the second adds geometry and an open scene, and both tear down in dependency order
 * because the device checks for leaks as it is destroyed. Tests trace a window of calls or
 * subtract counters taken before and after, so setup traffic stays out of the result. The later
 * tests do the same through a graphics manager that owns several contexts, covering their shared
 * lists, defaults and frame bracket.
 */
#include "render/device/render_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/render_enums.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/uber_shader.h"
#include "support/fixtures/render_state_sequence.h"
#include "support/fixtures/shader_library_fixtures.h"
#include "render/device/render_device_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using StateCall = std::pair<uint32_t, uint32_t>;  // state number, value

// One program reading the variables under test from the vertex registers;
// its state block is the default block with a clockwise cull and alpha
// blending.
std::vector<uint8_t> ContextFile() {
    ShaderLibraryWriter writer;
    // The registers field counts four-float registers, not floats. It is 0 for the texture, which
    // takes a sampler index instead.
    struct Param {
        const char* name;
        ShaderParameterKind kind;
        uint8_t registers;
    };
    // Several sizes are chosen for the bounds tests. Six skinning registers hold two joints of
    // three registers each, eight shadow registers hold two 4-register matrices, and
    // g_vDiffuseColor has a single register to overflow.
    const Param params[] = {
        {"g_mCamWorldToProject", ShaderParameterKind::kFloat, 4},
        {"g_vDiffuseColor", ShaderParameterKind::kFloat, 1},
        {"g_fBlendTexelRatio", ShaderParameterKind::kFloat, 1},
        {"g_vScreenSize", ShaderParameterKind::kFloat, 1},
        {"g_iQTMaterialCount", ShaderParameterKind::kInt, 1},
        {"g_avSkinningMatrices", ShaderParameterKind::kFloat, 6},
        {"g_amViewToShadowTexture", ShaderParameterKind::kFloat, 8},
        {"g_vSourceAPixelRect", ShaderParameterKind::kFloat, 1},
        {"g_vSourceAPixelToTexel", ShaderParameterKind::kFloat, 1},
        {"g_vDestPixelRect", ShaderParameterKind::kFloat, 1},
        {"g_vDestPixelToTexel", ShaderParameterKind::kFloat, 1},
        {"g_bDepth", ShaderParameterKind::kBool, 1},
        {"g_samSourceA", ShaderParameterKind::kTexture, 0},
    };
    writer.AddSampler({"g_samSourceA", {1, 1, 1, 0, 2, 2, 2}, 1, false});
    ShaderProgramDesc program;
    program.name = "A";
    program.vertexBlob = test::ShaderBlob(gfx::ShaderStage::kVertex, "a");
    program.pixelBlob = test::ShaderBlob(gfx::ShaderStage::kPixel, "a");
    program.stateBlock = DefaultRenderStateBlock();
    // These two words are the only ones in which program A departs from the default block, so a
    // switch from A to B has exactly two states to send.
    program.stateBlock.words[kRSW_CullMode] = kCullClockwise;
    program.stateBlock.words[kRSW_AlphaBlendEnable] = 1;
    // Float and int variables are packed one after another from this running count: the projection
    // takes registers 0 to 3, g_vDiffuseColor register 4, g_fBlendTexelRatio register 5, and so on
    // up to 25. Overlapping ranges would let one variable overwrite another.
    uint16_t reg = 0;
    for (const Param& p : params) {
        const auto index = uint16_t(writer.AddParameter({p.name, p.kind, p.registers}));
        if (p.kind == ShaderParameterKind::kTexture) {
            program.samplers.push_back({index, 0});
        } else if (p.kind == ShaderParameterKind::kBool) {
            program.vertexConstants.push_back({index, 0});  // its own register file
        } else {
            program.vertexConstants.push_back({index, reg});
            // Advances by the size of the variable just placed, in registers. The texture and bool
            // branches leave the count alone, since neither occupies this range.
            reg = uint16_t(reg + p.registers);
        }
    }
    program.samplerMask = 1;
    writer.AddProgram(program);
    // Copied after the parameters are attached, so B reads the same variables at the same
    // registers as A. With only the name and state block different, a switch between them isolates
    // the state handling.
    ShaderProgramDesc plain = program;
    plain.name = "B";
    plain.stateBlock = DefaultRenderStateBlock();
    writer.AddProgram(plain);
    return writer.Write();
}

// Owns a device, a library with programs A and B, and a context over them. The helpers read the
// slots behind the context's binding and pick calls out of the device trace.
class RenderContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::LoadShaderFiles(library, {ContextFile()}, device.get());
        // The file adds two programs, yet three are counted: A is found at index 1 and B at index
        // 2, so index 0 belongs to neither. Tests that use library.Program(2) rely on this.
        ASSERT_EQ(library.ProgramCount(), 3u);
        library.RegisterProgramNames(programs);
        // The context receives plain pointers to the device, library and name table, so all three
        // have to outlive it.
        context = std::make_unique<RenderContext>(device.get(), &library, &programs);
    }
    // Users go before what they use: the context first, then the textures and the library, and the
    // device last. Anything still holding a device resource at that point would be reported as a
    // leak.
    void TearDown() override {
        context.reset();
        targets.clear();
        libraryOwner.reset();
        gfx::test::DestroyExpectingNoLeaks(device);
    }

    // Reaches the same slot object that the context's setters write to, so a test can both inspect
    // and reset it.
    ShaderSlot& Slot(uint32_t var) { return context->Binding()->Slot(var); }
    const float* Floats(uint32_t var) { return registers.Floats(Slot(var)); }
    int32_t FirstInt(uint32_t var) { return test::SlotRegisters::FirstInt(Slot(var)); }
    // Resets both marks, so that a mark seen after the next setter call can only come from that
    // call.
    void ClearMarks(uint32_t var) { Slot(var).vertexMark = Slot(var).pixelMark = 0; }

    // The fixture keeps ownership and frees the texture in TearDown. Each texture has its own
    // allocation, so the returned pointer stays valid when the vector grows.
    Texture* MakeTarget(uint32_t width, uint32_t height, int32_t format, uint32_t extraFlags = 0) {
        targets.push_back(std::make_unique<Texture>());
        Texture& texture = *targets.back();
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value
        // and cannot be used in a function that returns a pointer.
        EXPECT_TRUE(texture.Init(device.get(), kTextureRenderTarget | extraFlags, width, height, format, 1,
                                 kTEXTYPE_Bitmap, true));
        return &texture;
    }

    // Old entries are dropped first, so the calls collected later belong to this window alone.
    void StartTrace() {
        device->ClearTrace();
        device->StartTrace();
    }
    // Ends the trace before filtering it and keeps the device's call order. A test that wants
    // another window has to call StartTrace again, since nothing is recorded after this.
    std::vector<gfx::TraceEntry> Calls(gfx::CallKind kind) {
        device->StopTrace();
        std::vector<gfx::TraceEntry> out;
        for (const gfx::TraceEntry& entry : device->GetTrace().Entries())
            if (entry.kind == kind)
                out.push_back(entry);
        return out;
    }
    // Reduces the trace to pairs of state number and value, in the order sent, so a test can
    // compare order and content in one step.
    std::vector<StateCall> StateCalls() {
        std::vector<StateCall> out;
        for (const gfx::TraceEntry& entry : Calls(gfx::CallKind::kSetRenderState))
            out.emplace_back(entry.args[0], entry.args[1]);
        return out;
    }

    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeDevice(64, 64);
    std::unique_ptr<ShaderLibrary> libraryOwner = std::make_unique<ShaderLibrary>();
    // Bound to the object libraryOwner holds, so it must be declared after it. It must not be used
    // once TearDown has reset the owner. The indirection exists so that the library can be
    // destroyed before the device.
    ShaderLibrary& library = *libraryOwner;
    ShaderProgramTable programs;
    std::unique_ptr<RenderContext> context;
    std::vector<std::unique_ptr<Texture>> targets;
    test::SlotRegisters registers;
};

// A setter compares the incoming words with those in the slot and raises the marks only when they
// differ, which is what keeps repeated values from being uploaded again.
TEST_F(RenderContextTest, ChangeMarksFollowWordDifferences) {
    const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    context->SetShaderVector4(ShaderVars::g_vDiffuseColor, colour);
    EXPECT_NE(Slot(ShaderVars::g_vDiffuseColor).vertexMark, 0);
    EXPECT_NE(Slot(ShaderVars::g_vDiffuseColor).pixelMark, 0);
    ClearMarks(ShaderVars::g_vDiffuseColor);
    context->SetShaderVector4(ShaderVars::g_vDiffuseColor, colour);
    EXPECT_EQ(Slot(ShaderVars::g_vDiffuseColor).vertexMark, 0);
    // A difference only in the high half of a word still marks.
    const float other[4] = {-0.5f, 0.25f, 1.0f, 1.0f};
    // 0.5f is 0x3F000000 and -0.5f is 0xBF000000, so only the top bit changes. A comparison that
    // looked at the low 16 bits alone would miss it.
    context->SetShaderVector4(ShaderVars::g_vDiffuseColor, other);
    EXPECT_NE(Slot(ShaderVars::g_vDiffuseColor).vertexMark, 0);
    EXPECT_EQ(Floats(ShaderVars::g_vDiffuseColor)[0], -0.5f);

    // A bool lives in the slot's own boolValue field and not in float registers, and this setter
    // also updates the mirror in Inputs.
    context->SetShaderBool(ShaderVars::g_bDepth, true);
    EXPECT_EQ(Slot(ShaderVars::g_bDepth).boolValue, 1u);
    EXPECT_TRUE(context->Inputs().g_bDepth);
    ClearMarks(ShaderVars::g_bDepth);
    context->SetShaderBool(ShaderVars::g_bDepth, true);
    EXPECT_EQ(Slot(ShaderVars::g_bDepth).pixelMark, 0);

    // The cached setter writes both places: the slot's register and the mirror of the same name.
    context->SetShaderIntCached(ShaderVars::g_iQTMaterialCount, 3);
    EXPECT_EQ(FirstInt(ShaderVars::g_iQTMaterialCount), 3);
    EXPECT_EQ(context->Inputs().g_iQTMaterialCount, 3);
}

TEST_F(RenderContextTest, MirrorsAreWrittenWithoutTheVariableAndFlushed) {
    // g_vSpecularColor and g_fParticleOceanSoftness are in no program: only
    // the mirrors change.
    const float specular[3] = {0.0005f, 0.5f, -0.002f};
    // Tiny values are flushed to zero in the mirror by magnitude: 0.0005 becomes 0, while -0.002
    // survives with its sign. The cut-off therefore lies somewhere between those two sizes.
    context->SetShaderVector3(ShaderVars::g_vSpecularColor, specular);
    EXPECT_EQ(context->Inputs().g_vSpecularColor[0], 0.0f);
    EXPECT_EQ(context->Inputs().g_vSpecularColor[1], 0.5f);
    EXPECT_EQ(context->Inputs().g_vSpecularColor[2], -0.002f);
    // A variable that no program reads has no register storage, so a setter has to cope with a
    // null pointer here and still update the mirror.
    EXPECT_EQ(Slot(ShaderVars::g_vSpecularColor).registers, nullptr);
    context->SetShaderFloat(ShaderVars::g_fParticleOceanSoftness, 2.0f);  // no mirror through the plain setter
    EXPECT_EQ(context->Inputs().g_fParticleOceanSoftness, 0.0f);

    // Flushing concerns the mirror only. The slot keeps the exact 0.0005 for the shader, while the
    // mirror reads 0.
    context->SetShaderFloatFlushed(ShaderVars::g_fBlendTexelRatio, 0.0005f);
    EXPECT_EQ(Floats(ShaderVars::g_fBlendTexelRatio)[0], 0.0005f);
    EXPECT_EQ(context->Inputs().g_fBlendTexelRatio, 0.0f);
    context->SetLuminanceMaskFloats(0.25f, 0.0001f);
    EXPECT_EQ(context->Inputs().g_vLuminanceMaskFloats[0], 0.25f);
    EXPECT_EQ(context->Inputs().g_vLuminanceMaskFloats[1], 0.0f);
}

TEST_F(RenderContextTest, ConstantCopiesAreBoundedBySlotAndCaller) {
    // A 4-register matrix into the 8-register array slot: the rest stays.
    std::vector<float> eight(32, 7.0f);
    // Fills the whole slot, 8 registers of 4 floats, with a value the matrix does not contain at
    // the boundary, so an overrun of the next copy would show.
    context->SetShaderConstants(ShaderVars::g_amViewToShadowTexture, eight.data(), 8);
    float matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i);
    // The last argument counts registers: 4 registers cover floats 0 to 15. Float 16 is the first
    // of the fifth register and must keep its 7.
    context->SetShaderMatrix(ShaderVars::g_amViewToShadowTexture, matrix, 4);
    EXPECT_EQ(Floats(ShaderVars::g_amViewToShadowTexture)[15], 15.0f);
    EXPECT_EQ(Floats(ShaderVars::g_amViewToShadowTexture)[16], 7.0f);
    // Eight registers into the one-register slot take only its first.
    context->SetShaderConstants(ShaderVars::g_vDiffuseColor, eight.data(), 8);
    // Float 3 is the last one of the slot's single register. The copy length is the smaller of
    // what the caller offers and what the slot holds.
    EXPECT_EQ(Floats(ShaderVars::g_vDiffuseColor)[3], 7.0f);
}

TEST_F(RenderContextTest, ProjectionCarriesTheDepthOffset) {
    // Four rows of four floats: element 10 is 0.5, element 11 is 1 and element 14 is 2. The 1 in
    // column 3 is what lets the depth offset act on the third row.
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, 0, 0, 2, 0};
    context->SetShaderMatrix(ShaderVars::g_mCamWorldToProject, projection);
    EXPECT_EQ(Floats(ShaderVars::g_mCamWorldToProject)[10], 0.5f);
    context->SetDepthOffset(0.25f);
    // Column 2 gains column 3 times the offset: z' = z + 0.25 w.
    EXPECT_EQ(Floats(ShaderVars::g_mCamWorldToProject)[10], 0.75f);
    // Column 3 of the last row is 0, so this element gains 0.25 times 0 and stays at 2.
    EXPECT_EQ(Floats(ShaderVars::g_mCamWorldToProject)[14], 2.0f);
    // The matrix is kept without the offset. A new offset is applied to this copy, so successive
    // offsets replace each other instead of adding up.
    EXPECT_EQ(context->StoredProjection()[10], 0.5f);
    ClearMarks(ShaderVars::g_mCamWorldToProject);
    // Repeating the same offset yields the same words in the slot, so no mark is raised and
    // nothing needs uploading.
    context->SetDepthOffset(0.25f);
    EXPECT_EQ(Slot(ShaderVars::g_mCamWorldToProject).vertexMark, 0);
}

// Each joint takes 12 floats, or 3 registers. The index list picks which joint goes to each output
// position, and both the joint count and the slot's capacity limit the copy.
TEST_F(RenderContextTest, SkinningWritesIdentityPastTheJointsAndNothingPastTheSlot) {
    float joints[24];
    for (int i = 0; i < 24; ++i)
        joints[i] = float(i + 100);
    // One case per position: a valid joint, an index beyond the 2 supplied joints, and a valid
    // joint that no longer fits in the slot.
    const uint16_t indices[3] = {1, 5, 0};
    test::AssertCapture asserts;
    // The capture has to exist before this call, because the overflow at position 2 raises an
    // assertion that would otherwise go unrecorded.
    context->SetSkinningMatrices(joints, 2, indices, 3);
    const float* out = Floats(ShaderVars::g_avSkinningMatrices);
    // Joint 1 starts at source float 12, and the source was filled with i + 100, hence 112.
    EXPECT_EQ(out[0], 112.0f);  // joint 1
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(out + 12, identity, sizeof identity), 0);  // index 5 of 2 joints
    // Capacity two: position 2 is not written (the storage ends there) and
    // the first overflow is reported once.
    EXPECT_EQ(asserts.Count(), 1);
    // The same overflow happens again, but the count stays at 1. A context that skins every frame
    // would otherwise flood the log.
    context->SetSkinningMatrices(joints, 2, indices, 3);
    EXPECT_EQ(asserts.Count(), 1);
}

TEST_F(RenderContextTest, CommitSendsFrequentStatesFirstThenTheFixedOrder) {
    context->RequestShader(nullptr);
    DeviceStateCache& cache = context->Cache();
    // Unknown device state: all 26 states, frequent ones first.
    StartTrace();
    cache.Commit();
    const std::vector<StateCall> all = StateCalls();
    ASSERT_EQ(all.size(), kCachedRenderStateCount);
    using RS = gfx::RenderState;
    // The order is part of the expectation. Partial commits send their calls in this same relative
    // order, as the last part of the test shows.
    const RS order[] = {RS::kStencilRef,        RS::kCullMode,        RS::kAlphaTestEnable, RS::kFillMode,
                        RS::kAlphaBlendEnable,  RS::kAlphaFunc,       RS::kAlphaRef,        RS::kSrcBlend,
                        RS::kDestBlend,         RS::kBlendOp,         RS::kColourWriteEnable, RS::kZEnable,
                        RS::kZWriteEnable,      RS::kZFunc,           RS::kStencilEnable,   RS::kStencilMask,
                        RS::kStencilWriteMask,  RS::kStencilFunc,     RS::kStencilPass,     RS::kStencilFail,
                        RS::kStencilZFail,      RS::kTwoSidedStencilMode, RS::kCcwStencilFunc, RS::kCcwStencilPass,
                        RS::kCcwStencilFail,    RS::kCcwStencilZFail};
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].first, uint32_t(order[i])) << i;
    // A zero mask means the device copy is known and nothing is pending. Before the first commit
    // the contents of the device were unknown, which is why everything was sent.
    EXPECT_EQ(cache.ChangeMask(), 0u);

    // Equal blocks send nothing; word 28 alone sends nothing and clears.
    StartTrace();
    cache.Commit();
    // This word has no matching call in the list above. Its difference still has to be cleared by
    // the commit, or it would count as pending on each later one.
    cache.Wanted().words[kRSW_BackStencilMask] = 0xFF;
    cache.Commit();
    cache.Commit();
    EXPECT_TRUE(StateCalls().empty());
    EXPECT_EQ(cache.ChangeMask(), 0u);

    // One group member: only it; a stencil op: all three ops.
    StartTrace();
    // The words are written straight into the wanted block, with no setter in between, so Commit
    // has to find the changes by comparing blocks. They are also written with the depth function
    // ahead of the cull mode, to show that the send order does not depend on the write order.
    cache.Wanted().words[kRSW_ZFunc] = 7;
    cache.Wanted().words[kRSW_CullMode] = 1;
    cache.Wanted().words[kRSW_StencilFail] = 3;
    cache.Commit();
    // Three words changed but five calls result. The stencil operations travel as a group, so pass
    // and depth-fail are sent again with their unchanged value 1 next to the new fail value 3.
    const std::vector<StateCall> expected = {{uint32_t(RS::kCullMode), 1},    {uint32_t(RS::kZFunc), 7},
                                             {uint32_t(RS::kStencilPass), 1}, {uint32_t(RS::kStencilFail), 3},
                                             {uint32_t(RS::kStencilZFail), 1}};
    EXPECT_EQ(StateCalls(), expected);
}

TEST_F(RenderContextTest, ProgramWithoutStateBlockKeepsTheDeviceStates) {
    // Program 2 is B. Without a state block, binding it should leave whatever states the previous
    // program set on the device.
    library.Program(2).stateBlock = nullptr;
    // Runs the full bind path: pick the program by name, bind it, commit its variables, then
    // commit the render states. Device states do not change until the last step.
    const auto bind = [&](const char* name) {
        context->RequestShader(ShaderId::Intern(name, true));
        context->BindShader();
        context->Binding()->Commit();
        context->Cache().Commit();
    };
    const uint32_t cull = uint32_t(gfx::RenderStateSlot(uint32_t(gfx::RenderState::kCullMode)));
    bind("A");  // clockwise cull, blending
    EXPECT_EQ(context->ProgramIndex(), 1u);
    StartTrace();
    bind("B");
    EXPECT_EQ(context->ProgramIndex(), 2u);
    EXPECT_TRUE(StateCalls().empty());
    // The device still has A's clockwise cull, although B is now the bound program.
    EXPECT_EQ(device->State().renderStates[cull], kCullClockwise);
    // The wanted block went back to the defaults meanwhile; A again brings
    // the device in line with its own block, which it already holds.
    StartTrace();
    bind("A");
    EXPECT_TRUE(StateCalls().empty());
    // A program with a default block after A sends the differences.
    library.Program(2).stateBlock = &DefaultRenderStateBlock();
    StartTrace();
    bind("B");
    // The same two words that ContextFile changes for A return to their defaults: cull mode 3 and
    // blending off.
    const std::vector<StateCall> expected = {{uint32_t(gfx::RenderState::kCullMode), 3},
                                             {uint32_t(gfx::RenderState::kAlphaBlendEnable), 0}};
    EXPECT_EQ(StateCalls(), expected);
}

TEST_F(RenderContextTest, InvalidStateValuesFromBlocksAreRefusedByTheDevice) {
    // A raw word outside its enumeration is sent as it stands; the device
    // refuses it and keeps the previous value.
    context->Cache().Commit();
    // The commit before this has put valid values on the device, so there is a previous depth
    // function, 4, for it to fall back on.
    context->Cache().Wanted().words[kRSW_ZFunc] = 99;
    test::AssertCapture asserts;  // strict checks report the refusal
    // The cache does not check values; it forwards the 99. The refusal is then visible in three
    // ways: the captured assertion, the unchanged device state and one count against the state
    // value rule.
    context->Cache().Commit();
    EXPECT_EQ(device->State().renderStates[gfx::RenderStateSlot(uint32_t(gfx::RenderState::kZFunc))], 4u);
    EXPECT_EQ(device->CurrentFrameCounters().Rule(gfx::RuleId::kStateValue), 1u);
}

TEST_F(RenderContextTest, BlendModesWriteTheirWords) {
    // The mode passed in, followed by the seven words it must leave in the wanted block.
    struct Row {
        int32_t mode;
        uint32_t alphaTest, blend, src, op, dest, zWrite, marker;
    };
    // Mode 7 is given as a bare number and still has words of its own, unlike 42 below, which
    // changes nothing. The marker is 1 for the blended rows except kBLEND_Min.
    const Row rows[] = {
        {kBLEND_Opaque, 0, 0, 2, 1, 1, 1, 0},   {kBLEND_Alpha, 0, 1, 5, 1, 6, 0, 1},
        {kBLEND_Additive, 0, 1, 5, 1, 2, 0, 1}, {kBLEND_Multiply, 0, 1, 1, 1, 3, 0, 1},
        {kBLEND_Subtractive, 0, 1, 5, 3, 2, 0, 1}, {7, 0, 1, 2, 1, 6, 0, 1},
        {kBLEND_Min, 0, 1, 2, 4, 2, 0, 0},
    };
    // Taken once and read after each call, which works because SetBlendMode edits the wanted block
    // in place. No commit is needed to see the result.
    uint32_t* w = context->Cache().Wanted().words;
    // The block is not reset between rows, so a mode that forgot to write a word would show the
    // value of the row before. Blend operation 3 from the subtractive row, for example, must
    // become 1 in the next.
    for (const Row& row : rows) {
        context->SetBlendMode(row.mode);
        EXPECT_EQ(w[kRSW_AlphaTestEnable], row.alphaTest) << row.mode;
        EXPECT_EQ(w[kRSW_AlphaBlendEnable], row.blend) << row.mode;
        EXPECT_EQ(w[kRSW_SrcBlend], row.src) << row.mode;
        EXPECT_EQ(w[kRSW_BlendOp], row.op) << row.mode;
        EXPECT_EQ(w[kRSW_DestBlend], row.dest) << row.mode;
        EXPECT_EQ(w[kRSW_ZWriteEnable], row.zWrite) << row.mode;
        EXPECT_EQ(w[kRSW_BlendMarker], row.marker) << row.mode;
    }
    // Binary alpha keeps the blend factors; default and unknown modes
    // change nothing.
    context->SetBlendMode(kBLEND_BinaryAlpha);
    EXPECT_EQ(w[kRSW_AlphaTestEnable], 1u);
    EXPECT_EQ(w[kRSW_AlphaFunc], 5u);
    EXPECT_EQ(w[kRSW_AlphaBlendEnable], 0u);
    // Left over from kBLEND_Min, the last row above. Blending is off in this mode, so the stale
    // operation has no effect and is not rewritten.
    EXPECT_EQ(w[kRSW_BlendOp], 4u);
    // A copy, not a reference, so it can be compared with the live block after the two calls that
    // must do nothing.
    RenderStateBlock before = context->Cache().Wanted();
    context->SetBlendMode(kBLEND_Default);
    context->SetBlendMode(42);
    EXPECT_EQ(std::memcmp(&before, &context->Cache().Wanted(), sizeof before), 0);
}

TEST_F(RenderContextTest, StencilModesNeedADepthTarget) {
    uint32_t* w = context->Cache().Wanted().words;
    // Without a depth target there is no stencil buffer to test against, so the request for mode 1
    // leaves the stencil test disabled.
    context->SetStencilMode(1, 9);  // no depth target: off
    EXPECT_EQ(w[kRSW_StencilEnable], 0u);
    Texture* colour = MakeTarget(64, 64, kTEXFMT_8888);
    Texture* depth = MakeTarget(64, 64, kTEXFMT_D24S8);
    context->SetRenderTarget(colour, depth, false);
    context->SetStencilMode(1, 9);
    // Compared as one run of eight words starting at the enable word, so the test also depends on
    // their order in the block. The 9 is the second argument passed to SetStencilMode.
    const uint32_t on[8] = {1, 9, 0xFFFFFFFFu, 255, 8, 3, 1, 1};
    EXPECT_EQ(std::memcmp(w + kRSW_StencilEnable, on, sizeof on), 0);
    context->SetStencilMode(5, 1);  // unknown: unchanged
    EXPECT_EQ(std::memcmp(w + kRSW_StencilEnable, on, sizeof on), 0);
    context->SetStencilMode(0, 9);
    // Mode 0 ignores the 9 it is given and writes fixed values over everything mode 1 had changed,
    // so no stencil setting leaks into a later pass.
    const uint32_t off[8] = {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 8, 1, 1, 1};
    EXPECT_EQ(std::memcmp(w + kRSW_StencilEnable, off, sizeof off), 0);
}

TEST_F(RenderContextTest, TargetsSetViewportScreenSizeAndDepthRange) {
    Texture* colour = MakeTarget(64, 32, kTEXFMT_8888);
    // This floating-point depth format selects reversed depth. The viewport range then runs from 1
    // to 0, and depth comparisons have to flip with it.
    Texture* reversed = MakeTarget(64, 32, kTEXFMT_D24FS8);
    StartTrace();
    context->SetRenderTarget(colour, reversed, false);
    const auto viewports = Calls(gfx::CallKind::kSetViewport);
    ASSERT_EQ(viewports.size(), 1u);
    EXPECT_EQ(device->State().viewport.minZ, 1.0f);
    EXPECT_EQ(device->State().viewport.maxZ, 0.0f);
    // The variable holds width and height followed by their reciprocals: 64, 32, 1/64 and 1/32 for
    // this target.
    EXPECT_EQ(Floats(ShaderVars::g_vScreenSize)[0], 64.0f);
    EXPECT_EQ(Floats(ShaderVars::g_vScreenSize)[3], 1.0f / 32.0f);

    // Reversed depth: "less-equal" becomes greater-equal, sent at once.
    context->SetDepthFunction(false);
    EXPECT_EQ(context->Cache().Wanted().words[kRSW_ZFunc], 7u);
    // No commit stands between the call and this check: SetDepthFunction reaches the device
    // itself.
    EXPECT_EQ(device->State().renderStates[gfx::RenderStateSlot(uint32_t(gfx::RenderState::kZFunc))], 7u);
    context->Cache().Wanted().words[kRSW_ZFunc] = 3;  // a depth-equal pass
    // With true as argument, the equal comparison set just above is left alone instead of being
    // replaced.
    context->SetDepthFunction(true);
    EXPECT_EQ(context->Cache().Wanted().words[kRSW_ZFunc], 3u);

    // Unchanged targets touch neither viewport nor screen size.
    ClearMarks(ShaderVars::g_vScreenSize);
    StartTrace();
    // The same pair of targets again. Skipping the viewport matters beyond the saved call, since
    // setting it would discard a viewport chosen after the first bind.
    context->SetRenderTarget(colour, reversed, false);
    EXPECT_TRUE(Calls(gfx::CallKind::kSetViewport).empty());
    EXPECT_EQ(Slot(ShaderVars::g_vScreenSize).vertexMark, 0);

    // A null colour target 0 is recorded but never sent.
    StartTrace();
    context->SetRenderTarget(nullptr, reversed, false);
    EXPECT_TRUE(Calls(gfx::CallKind::kSetRenderTarget).empty());
    // The context remembers the null even though the device was not told, so its record and the
    // device's binding differ from here on.
    EXPECT_EQ(context->ColourTarget(0), nullptr);
    EXPECT_EQ(Floats(ShaderVars::g_vScreenSize)[0], 64.0f);  // from the depth target
}

TEST_F(RenderContextTest, ScreenSizeFollowsTheSupersamplingBits) {
    // A flag combination for the colour target and the screen size the context must report for a
    // 64 by 32 texture.
    struct Case {
        uint32_t flags;
        float width, height;
    };
    // The expected numbers are the rule here, more than the flag names. With all three flags only
    // the width halves, to 32 by 32; without the X flag both sides halve, to 32 by 16.
    const Case cases[] = {
        {0, 64, 32},
        {kTextureSupersampled | kTextureSupersampleX | kTextureSupersampleY, 32, 32},
        {kTextureSupersampled | kTextureSupersampleY, 32, 16},
        {kTextureSupersampleX, 64, 32},  // without bit 2 the size stands
    };
    for (const Case& c : cases) {
        Texture* colour = MakeTarget(64, 32, kTEXFMT_8888);
        // Added after the texture is created, so its real size stays 64 by 32 and only the
        // context's reading of the flags changes the result. The existing flags, among them the
        // render target flag, are kept.
        colour->flags |= c.flags;
        context->SetRenderTarget(colour, nullptr, false);
        EXPECT_EQ(Floats(ShaderVars::g_vScreenSize)[0], c.width) << c.flags;
        EXPECT_EQ(Floats(ShaderVars::g_vScreenSize)[1], c.height) << c.flags;
    }
}

// Four positions and twelve list indices on the device, inside a scene.
class RenderContextDrawTest : public RenderContextTest {
protected:
    void SetUp() override {
        RenderContextTest::SetUp();
        // A unit square as two triangles. The index list holds them twice, which gives 12 indices:
        // enough for four triangles, and a round number for the line cases.
        static constexpr float kPositions[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
        static constexpr uint16_t kIndices[12] = {0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3};
        ASSERT_TRUE(vertices.Fill(*device, {kPositions, 4, 0, kVERTTYPE_Position}, kVertexBufferManaged, 0));
        ASSERT_TRUE(declaration->InitForType(device.get(), kVERTTYPE_Position));
        ASSERT_TRUE(indices.SetData(*device, {kIndices, 12, false, kPrimitiveTriangleList}));
        device->BeginScene();
        // Geometry is bound once here, so a test may draw straight away. It comes after the
        // buffers and the declaration exist.
        context->SetGeometry(vertices, *declaration, &indices);
    }
    // The scene is closed first, then the buffers and the declaration are released, and only then
    // does the base class destroy the device, which checks for leaks.
    void TearDown() override {
        device->EndScene();
        indices.ReleaseHolder(device.get());
        vertices.ReleaseDevice();
        declaration.reset();
        RenderContextTest::TearDown();
    }
    // Returned by value, so a test can keep one snapshot and subtract it from a later one.
    gfx::DeviceCounters Counters() const { return device->CurrentFrameCounters(); }

    VertexBufferRecord vertices{kMEMTAG_Mesh};
    // Held by pointer so that TearDown can destroy it while the device still exists. As a plain
    // member it would live until after the device was gone.
    std::unique_ptr<VertexDeclarationRecord> declaration = std::make_unique<VertexDeclarationRecord>();
    IndexBufferRecord indices;
};

TEST_F(RenderContextDrawTest, PrimitiveCountsPerKind) {
    struct Case {
        int32_t kind;
        uint32_t indices;
        uint64_t primitives;  // 0: no draw
    };
    // Lists divide the index count by 2 or 3; a line strip gives one less than the count, and
    // triangle strips and fans two less. The short counts matter because the subtraction on an
    // unsigned number would wrap: a strip of 0 indices must not become a huge draw. Kind 5 is not
    // a known kind.
    const Case cases[] = {
        {kPrimitiveLineList, 12, 6},     {kPrimitiveLineList, 1, 0},      {kPrimitiveLineStrip, 12, 11},
        {kPrimitiveLineStrip, 1, 0},     {kPrimitiveLineStrip, 0, 0},     {kPrimitiveTriangleList, 12, 4},
        {kPrimitiveTriangleList, 2, 0},  {kPrimitiveTriangleStrip, 12, 10}, {kPrimitiveTriangleStrip, 2, 0},
        {kPrimitiveTriangleFan, 3, 1},   {kPrimitiveTriangleFan, 1, 0},   {5, 12, 0},
    };
    for (const Case& c : cases) {
        const gfx::DeviceCounters before = Counters();
        const uint64_t refused = context->RefusedDraws();
        context->DrawIndexed(c.kind, c.indices, 0, 4);
        const gfx::DeviceCounters after = Counters();
        EXPECT_EQ(after.draws - before.draws, c.primitives != 0 ? 1u : 0u) << c.kind << " " << c.indices;
        EXPECT_EQ(after.primitives - before.primitives, c.primitives) << c.kind << " " << c.indices;
        // A draw is either issued or counted as refused, so a draw that vanished without a trace
        // would fail here.
        EXPECT_EQ(context->RefusedDraws() - refused, c.primitives != 0 ? 0u : 1u);
    }
    // A range past the bound index buffer is refused before the device.
    const gfx::DeviceCounters before = Counters();
    // Starts at index 3 and asks for 12, so it would read up to index 15 of a buffer that has 12.
    context->DrawIndexed(kPrimitiveTriangleList, 12, 3, 4);
    EXPECT_EQ(Counters().draws, before.draws);
    // No validation error means that the context turned the draw down itself and the device never
    // saw it.
    EXPECT_EQ(Counters().Errors(), 0u);
}

TEST_F(RenderContextDrawTest, AnUnchangedDrawMakesOneDeviceCall) {
    const float colour[4] = {1, 0, 0, 1};
    // A typical draw with every setting repeated. The blend mode and cull come after the bind
    // because binding a program brings in its own state block, which would overwrite them.
    const auto draw = [&] {
        context->RequestShader(ShaderId::Intern("A", true));
        context->BindShader();
        context->SetShaderVector4(ShaderVars::g_vDiffuseColor, colour);
        context->SetBlendMode(kBLEND_Alpha);
        context->SetCull(kCullClockwise);
        context->DrawIndexed(kPrimitiveTriangleList, 12, 0, 4);
    };
    draw();
    const uint64_t calls = Counters().calls;
    draw();
    // The one remaining call is the draw itself. Program, colour and states all match what the
    // device already has and are filtered out.
    EXPECT_EQ(Counters().calls - calls, 1u);
    EXPECT_EQ(Counters().Errors(), 0u);
}

// Two instances of the four-vertex geometry: stream 0 repeats the indexed
// data per instance, stream 1 steps through per-instance offsets from the
// first instance on, and both frequencies return to 1 after the draw.
TEST_F(RenderContextDrawTest, DrawInstancedSetsStreamFrequenciesAndResetsThem) {
    // Three instance offsets, of which the draw uses the second and third, so that starting past
    // the first instance is also covered.
    static constexpr float kOffsets[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    VertexBufferRecord perInstance{kMEMTAG_Mesh};
    ASSERT_TRUE(perInstance.Fill(*device, {kOffsets, 3, 0, kVERTTYPE_Position}, kVertexBufferManaged, 0));
    const VertexElement offsetElement{kVEU_TexCoord, 1, kVCT_Float, 3};
    VertexFormat instanceFormat;
    instanceFormat.Init(1, &offsetElement);
    const VertexBufferRecord* buffers[1] = {&vertices};
    VertexDeclarationRecord instanced;
    ASSERT_TRUE(instanced.InitForStreams(device.get(), &instanceFormat, buffers, 1));
    const uint32_t stride = perInstance.Stride();

    const gfx::DeviceCounters before = Counters();
    StartTrace();
    // The last two arguments are the first and last instance, both included: 1 and 2 make two
    // instances.
    context->DrawInstanced(instanced, buffers, 1, indices, perInstance, 1, 2);
    device->StopTrace();
    // Each record starts with a tag: 0 for a stream source with its stream, offset and stride, 1
    // for a stream frequency, 2 for the draw. The flat form lets the whole sequence be compared at
    // once.
    std::vector<std::vector<uint32_t>> streams;  // kind, then the arguments
    for (const gfx::TraceEntry& entry : device->GetTrace().Entries()) {
        if (entry.kind == gfx::CallKind::kSetStreamSource)
            streams.push_back({0, entry.args[0], entry.args[2], entry.args[3]});
        else if (entry.kind == gfx::CallKind::kSetStreamSourceFreq)
            streams.push_back({1, entry.args[0], entry.args[1]});
        else if (entry.kind == gfx::CallKind::kDrawIndexedPrimitive)
            streams.push_back({2});
    }
    // Stream 0 is repeated for 2 instances, and stream 1 begins one stride in, at instance 1.
    // After the draw both frequencies go back to 1; left as they were, they would turn the next
    // ordinary draw into an instanced one.
    const std::vector<std::vector<uint32_t>> expected = {
        {0, 0, 0, vertices.Stride()},  {1, 0, gfx::kStreamIndexedData | 2u},
        {0, 1, stride * 1, stride},    {1, 1, gfx::kStreamInstanceData | 1u},
        {2},                           {1, 0, 1},
        {1, 1, 1},
    };
    EXPECT_EQ(streams, expected);
    EXPECT_EQ(Counters().draws - before.draws, 1u);
    // The 12 indices make 4 triangles. The counter takes them once per draw and does not multiply
    // by the number of instances.
    EXPECT_EQ(Counters().primitives - before.primitives, 4u);
    EXPECT_EQ(Counters().Errors(), 0u);

    // An empty instance range draws nothing and leaves the streams alone.
    StartTrace();
    // First instance 2, last instance 1: the range is empty. Taking last minus first plus one
    // gives 0, so the call has to return before touching the device.
    context->DrawInstanced(instanced, buffers, 1, indices, perInstance, 2, 1);
    device->StopTrace();
    EXPECT_EQ(device->GetTrace().Entries().Count(), 0u);
    // This buffer is local to the test and unknown to the fixture, so it is released here, before
    // TearDown looks for leaks.
    perInstance.ReleaseDevice();
}

TEST_F(RenderContextDrawTest, ScreenPassesSetRectanglesAndSkipBoundTargets) {
    Texture source;
    ASSERT_TRUE(source.Init(nullptr, 0, 512, 512, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, false));
    Texture* destination = MakeTarget(64, 64, kTEXFMT_8888);
    // Given as left, top, right and bottom fractions of the source, while the slot receives
    // position and size in pixels: 0.25 * 512 = 128 for the corner and (0.75 - 0.25) * 512 = 256
    // for the extent.
    const float normalized[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    context->SetupScreenQuad(destination, source, normalized, nullptr, nullptr);
    const float* rect = Floats(ShaderVars::g_vSourceAPixelRect);
    EXPECT_EQ(rect[0], 128.0f);
    EXPECT_EQ(rect[1], 128.0f);
    EXPECT_EQ(rect[2], 256.0f);
    EXPECT_EQ(rect[3], 256.0f);
    EXPECT_EQ(Floats(ShaderVars::g_vSourceAPixelToTexel)[0], 1.0f / 512.0f);
    EXPECT_EQ(Floats(ShaderVars::g_vSourceAPixelToTexel)[1], 1.0f / 512.0f);
    // Setting up the quad also binds its destination, which the draw further down relies on.
    EXPECT_EQ(context->ColourTarget(0), destination);

    // A null source binds and draws nothing.
    Texture* other = MakeTarget(32, 32, kTEXFMT_8888);
    StartTrace();
    // The check for a null source comes before the target is bound, so a failed pass leaves the
    // previous destination in place.
    EXPECT_FALSE(context->DrawScreenQuad(other, nullptr, ShaderId::Intern("A", true), nullptr, nullptr, nullptr));
    device->StopTrace();
    EXPECT_EQ(device->GetTrace().Entries().Count(), 0u);
    EXPECT_EQ(context->ColourTarget(0), destination);

    // Drawing into the bound target does not bind it again.
    StartTrace();
    const uint64_t draws = Counters().draws;
    EXPECT_TRUE(context->DrawScreenQuad(destination, &source, ShaderId::Intern("A", true), nullptr, nullptr, nullptr));
    EXPECT_TRUE(Calls(gfx::CallKind::kSetRenderTarget).empty());
    EXPECT_EQ(Counters().draws, draws + 1);
    EXPECT_FALSE(context->ScreenQuadActive());
    // The pass lets go of its source afterwards. A texture left in the slot could later be bound
    // for reading while it is being rendered to.
    EXPECT_EQ(Slot(ShaderVars::g_samSourceA).texture, nullptr);

    // No destination: the back buffer's rectangle (a sprite drawn over the
    // frame), not the one a previous pass left.
    context->backWidth = 256;
    context->backHeight = 144;
    // Fractions of the back buffer: 0.5 of 256 by 144 puts the corner at 128, 72, and the
    // remaining half gives a size of 128 by 72.
    const float sprite[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    context->SetupScreenQuad(nullptr, source, nullptr, sprite, nullptr);
    const float* destinationRect = Floats(ShaderVars::g_vDestPixelRect);
    EXPECT_EQ(destinationRect[0], 128.0f);
    EXPECT_EQ(destinationRect[1], 72.0f);
    EXPECT_EQ(destinationRect[2], 128.0f);
    EXPECT_EQ(destinationRect[3], 72.0f);
    // Taken from the 256 pixel back buffer. A value of 1/64 here would mean that the earlier
    // destination's size was still in use.
    EXPECT_EQ(Floats(ShaderVars::g_vDestPixelToTexel)[0], 1.0f / 256.0f);
    source.Release();
}

TEST(DeviceStateCache, RecordedSequenceStaysWithinItsCallBudget) {
    // Frozen at the count measured when the cache landed: a change that
    // sends more states for the same draws fails here.
    constexpr uint64_t kBudget = 724;
    auto device = gfx::test::MakeDevice();
    DeviceStateCache cache(device.get(), nullptr);
    const uint64_t before = device->CurrentFrameCounters().calls;
    for (const RenderStateBlock& block : test::RenderStateSequence(1000)) {
        // Replaces the whole wanted block, as a program bind would, and leaves it to Commit to
        // work out which states differ from the device.
        cache.Wanted() = block;
        cache.Commit();
    }
    // The comparison is exact, so a change that sends fewer calls fails as well and needs a new
    // budget.
    EXPECT_EQ(device->CurrentFrameCounters().calls - before, kBudget);
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

TEST(GraphicsManagerSizedTargets, CachedBySizeAndLevelClamped) {
    test::DeviceManager manager;
    Texture source;
    // 256 halves to 1 in eight steps, which makes 9 levels, numbered 0 to 8.
    ASSERT_TRUE(source.Init(nullptr, 0, 256, 64, kTEXFMT_8888, 9, kTEXTYPE_Bitmap, false));
    Texture* level3 = manager->GetSizedTarget(source, 3);
    ASSERT_NE(level3, nullptr);
    // 256 >> 3 is 32 and 64 >> 3 is 8. The second request for the same size below must return this
    // very texture.
    EXPECT_EQ(level3->width, 32u);
    EXPECT_EQ(level3->height, 8u);
    EXPECT_EQ(manager->GetSizedTarget(source, 3), level3);
    Texture* level7 = manager->GetSizedTarget(source, 7);
    EXPECT_EQ(level7->width, 2u);
    // 64 >> 7 is 0, so the height is held at 1; a texture cannot have an empty side.
    EXPECT_EQ(level7->height, 1u);
    // Past the texture's levels (and past any shift): its last level.
    Texture* far = manager->GetSizedTarget(source, 40);
    // Level 40 is limited to 8, the last one. The limit has to come before the shift, because
    // shifting a 32-bit number by 40 is undefined in C++.
    EXPECT_EQ(far->width, 1u);
    EXPECT_EQ(far->height, 1u);
    manager->ReleaseSizedTargets();
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

// A made context draws on the manager's device over its library and program
// table, is listed (texture unbinding reaches it), and is destroyed with its
// screen quad either by DestroyRenderContext or at the manager's end.
TEST(GraphicsManagerRenderContexts, MadeListedUnbindingAndDestroyed) {
    test::DeviceManager manager(96, 48);
    RenderContext* first = manager->CreateRenderContext();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Device(), manager.device.get());
    ASSERT_NE(first->Binding(), nullptr);
    EXPECT_EQ(&first->Binding()->Library(), &manager->Shaders());
    // Taken from the size the manager was built with, 96 by 48. Passes without a destination use
    // these fields.
    EXPECT_EQ(first->backWidth, 96u);
    EXPECT_EQ(first->backHeight, 48u);
    EXPECT_EQ(manager->FirstRenderContext(), first);
    RenderContext* second = manager->CreateRenderContext();
    Texture source;
    ASSERT_TRUE(source.Init(nullptr, 0, 16, 16, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, false));
    // Setting up a quad on each context makes it create its quad buffers, which the counts below
    // depend on.
    for (RenderContext* context : {first, second})
        context->SetupScreenQuad(nullptr, source, nullptr, nullptr, nullptr);
    // Each quad's two vertex buffers and index buffer are in the manager's
    // lists, sharing its one declaration.
    EXPECT_EQ(manager->VertexBufferCount(), 4u);
    EXPECT_EQ(manager->IndexBufferCount(), 2u);
    const uint64_t quadBuffers = manager.Live(gfx::ResourceKind::kVertexBuffer, gfx::Pool::kManaged).objects;
    EXPECT_EQ(quadBuffers, 4u);

    // Unbinding a texture everywhere clears the vertex samplers of both.
    {
        Texture bound;
        ASSERT_TRUE(bound.Init(manager.device.get(), 0, 4, 4, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
        manager.device->ClearTrace();
        manager.device->StartTrace();
        manager->UnbindTextureEverywhere(bound);
        manager.device->StopTrace();
        uint32_t cleared = 0;
        for (const gfx::TraceEntry& entry : manager.device->GetTrace().Entries())
            cleared += entry.kind == gfx::CallKind::kSetTexture ? 1u : 0u;
        // Four vertex samplers in each of two contexts. The texture was not bound by this test, so
        // the clearing calls do not depend on it being found in a slot.
        EXPECT_EQ(cleared, 8u);
    }

    // Takes the pointer by reference and nulls it, so the caller is not left with a dangling one.
    manager->DestroyRenderContext(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(manager->FirstRenderContext(), second);
    // The released quad waits in the release lists for two flushes.
    EXPECT_EQ(manager->VertexBufferCount(), 2u);
    EXPECT_EQ(manager->PendingVertexBufferCount(), 2u);
    // The manager's list has already dropped to 2, but the device still holds all 4 objects: the
    // two released buffers are parked in the pending list and not yet destroyed.
    EXPECT_EQ(manager.Live(gfx::ResourceKind::kVertexBuffer, gfx::Pool::kManaged).objects, 4u);
    manager->FlushDeferredReleases();
    EXPECT_EQ(manager.Live(gfx::ResourceKind::kVertexBuffer, gfx::Pool::kManaged).objects, 2u);
    // second is left to the manager's end (the device checks for leaks).
}

TEST(DeviceStateCache, TwoContextsShareOneSceneBracket) {
    auto device = gfx::test::MakeDevice();
    // Neither context has a library or program table. Frame handling has to work on the device and
    // state cache alone.
    RenderContext first(device.get(), nullptr, nullptr);
    RenderContext second(device.get(), nullptr, nullptr);
    device->BeginScene();
    // Each context opens its frame and ends its cache's part inside the bracket that the test
    // itself opened. If either call began or ended the device's scene, the scene count below would
    // not be 1.
    for (RenderContext* context : {&first, &second}) {
        context->BeginFrame();
        context->Cache().EndScene();  // unbinds streams and indices only
    }
    device->EndScene();
    device->Present();
    EXPECT_EQ(device->FrameCounters().scenes, 1u);
    EXPECT_EQ(device->FrameCounters().Errors(), 0u);
}

// A new context gets its own permutation set (the second copies the
// first's caches), the manager's default textures and unit box as they are
// now, and the back buffer with its depth target as its targets.
TEST(GraphicsManagerRenderContexts, NewContextsTakeTheManagersDefaultsAndTargets) {
    test::DeviceManager manager(96, 48, kDisplayDepthTarget | kDisplayDeviceOnly);
    // Created before the contexts, because a context picks up the manager's targets at the moment
    // it is made.
    ASSERT_TRUE(manager->CreateBackBufferTarget());
    ASSERT_NE(manager->BackBufferTarget(), nullptr);
    ASSERT_NE(manager->DepthTarget(), nullptr);
    EXPECT_EQ(manager->DepthTarget()->width, 96u);
    EXPECT_EQ(manager->DepthTarget()->height, 48u);
    // Only white and normal are set. The black default stays empty, to show that a missing default
    // reaches the context as null.
    Texture* white = manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    Texture* normal = manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    manager->SetDefaultTextureObject(kDefaultTextureWhite, white);
    manager->SetDefaultTextureObject(kDefaultTextureNormal, normal);
    Mesh* box = manager->CreateMesh();
    static constexpr float kCorners[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    static constexpr uint16_t kTriangles[6] = {0, 1, 2, 2, 1, 3};
    // One subset is enough here: the contexts take their unit box from the first subset of this
    // mesh.
    ASSERT_NE(box->AddSubset(*manager.manager, Box3{}, Sphere{}, 0, {kCorners, 4, 0, kVERTTYPE_Position},
                             {kTriangles, 6, false, kPrimitiveTriangleList}),
              nullptr);
    manager->SetBoxModel(box);

    RenderContext* first = manager->CreateRenderContext();
    RenderContext* second = manager->CreateRenderContext();
    for (RenderContext* context : {first, second}) {
        EXPECT_EQ(context->ColourTarget(0), manager->BackBufferTarget());
        EXPECT_EQ(context->DepthTarget(), manager->DepthTarget());
        EXPECT_EQ(context->defaultTextures[kDefaultTextureWhite], white);
        EXPECT_EQ(context->defaultTextures[kDefaultTextureBlack], nullptr);
        EXPECT_EQ(context->defaultTextures[kDefaultTextureNormal], normal);
        // Pointer equality: the context shares the mesh's buffers and declaration instead of
        // copying them, so the mesh has to stay alive as long as they are used.
        EXPECT_EQ(context->unitBox.indices, box->subsets[0]->indices);
        EXPECT_EQ(context->unitBox.vertices, box->subsets[0]->streams[0]);
        EXPECT_EQ(context->unitBox.declaration, box->subsets[0]->declaration);
        EXPECT_EQ(context->lighting.rimWidth, 1.0f);
        EXPECT_EQ(context->lighting.sunFactors[7], 1.0f);
        ASSERT_NE(context->PermutationSet(), nullptr);
        // The context's own lookup must agree with its set for each built-in id, including those
        // for which both return null.
        for (uint32_t id = 0; id < kBuiltInShaderCount; ++id)
            EXPECT_EQ(context->PermutationInstance(id), context->PermutationSet()->Get(id)) << id;
    }
    // Separate sets, even though the second is filled from the first. Sharing one would tie the
    // two contexts' shader state together.
    EXPECT_NE(first->PermutationSet(), second->PermutationSet());
    uint32_t uberShaders = 0;
    for (uint32_t id = 0; id < kBuiltInShaderCount; ++id)
        uberShaders += first->PermutationInstance(id) != nullptr ? 1u : 0u;
    // Not every built-in id has an instance, so code that looks one up must expect null for the
    // rest.
    EXPECT_EQ(uberShaders, 17u);

    // Releasing the back buffer unbinds it from every context.
    manager->ReleaseBackBufferTarget();
    EXPECT_EQ(manager->BackBufferTarget(), nullptr);
    // Checked on the colour target of one context and the depth target of the other; releasing the
    // back buffer clears both kinds of reference, which would otherwise dangle.
    EXPECT_EQ(first->ColourTarget(0), nullptr);
    EXPECT_EQ(second->DepthTarget(), nullptr);
    // The mesh leaves the manager's list before it is destroyed, so the list does not keep a
    // pointer to freed memory.
    manager->RemoveMesh(box);
    Mesh::Destroy(*manager.manager, box);
    manager->ReleaseTexture(white);
    manager->ReleaseTexture(normal);
}

// The manager's frame: one scene bracket however many contexts, each
// context's cache reset at the start and its streams unbound at the end;
// an end without a begin does nothing.
TEST(GraphicsManagerRenderContexts, FramesBracketEveryContextOnce) {
    test::DeviceManager manager;
    RenderContext* first = manager->CreateRenderContext();
    RenderContext* second = manager->CreateRenderContext();
    manager.device->ClearTrace();
    manager.device->StartTrace();
    // The trace is already running, so the empty trace checked next proves that a refused end
    // makes no device call at all.
    EXPECT_FALSE(manager->EndFrame());
    EXPECT_EQ(manager.device->GetTrace().Entries().Count(), 0u);

    // Its address serves as any non-null material pointer, used to see whether the frame calls
    // clear the field.
    int marker = 0;
    for (RenderContext* context : {first, second}) {
        context->currentMaterial = &marker;
        context->Cache().flags[1] = 1;
        context->Cache().Commit();  // the change mask is known after a commit
    }
    // Only the second context is named as the frame's context, yet the loop below expects both to
    // have been reset.
    ASSERT_TRUE(manager->BeginFrame(second));
    EXPECT_EQ(manager->FrameContext(), second);
    for (RenderContext* context : {first, second}) {
        EXPECT_EQ(context->currentMaterial, nullptr);
        EXPECT_EQ(context->Cache().flags[1], 0);
        // The device state counts as unknown again, so the first commit of the frame sends every
        // state and does not trust what was cached before.
        EXPECT_EQ(context->Cache().ChangeMask(), kStateMaskUnknown);
        // Set again so that the check after EndFrame shows a clearing done by the end of the frame
        // and not by its start.
        context->currentMaterial = &marker;
    }
    EXPECT_TRUE(manager->EndFrame());
    EXPECT_EQ(manager->FrameContext(), nullptr);
    EXPECT_EQ(first->currentMaterial, nullptr);
    // Ending the frame also closes it for good: a second end is refused in the same way as the one
    // before any begin.
    EXPECT_FALSE(manager->EndFrame());
    manager.device->StopTrace();
    uint32_t begins = 0;
    uint32_t ends = 0;
    for (const gfx::TraceEntry& entry : manager.device->GetTrace().Entries()) {
        begins += entry.kind == gfx::CallKind::kBeginScene ? 1u : 0u;
        ends += entry.kind == gfx::CallKind::kEndScene ? 1u : 0u;
    }
    // One begin and one end for two contexts, with the two refused ends adding nothing.
    EXPECT_EQ(begins, 1u);
    EXPECT_EQ(ends, 1u);
    EXPECT_EQ(manager.device->FrameCounters().Errors(), 0u);
}

}  // namespace
}  // namespace Yx

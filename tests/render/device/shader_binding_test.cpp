/*
 * Drives a ShaderBinding against a validating device and reads the device's call trace to see
 * which calls a commit makes. A library of three programs is built in memory and loaded, and the
 * binding takes its slots from it; the tests write values into slots, mark them changed, select a
 * program and commit. The expected counts rest on what earlier commits left on the device, so the
 * steps within a test cannot be reordered.
 */
#include "render/device/shader_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/shader_library.h"
#include "render/device/texture.h"
#include "support/fixtures/shader_library_fixtures.h"

namespace Yx {
namespace {

using test::ShaderBlob;

// Three programs over one file: A and B share a vertex shader; A samples
// 0, 1 and 2, B samples 0 and 2 and reads g_vDiffuseColor from another
// register; C has its own vertex shader and reads g_vFogColor from register
// 8 instead of 4.
std::vector<uint8_t> BindingFile() {
    ShaderLibraryWriter writer;
    // Each sampler carries seven state values, then its anisotropy and its sRGB flag, nine
    // settings together; the counts of 9 and 27 in the tests come from this. Only g_samAlbedo is
    // sRGB, and its anisotropy of 8 lies above the binding's limit of 2 so that the clamping
    // shows.
    writer.AddSampler({"g_samAlbedo", {1, 1, 1, 0, 2, 2, 2}, 8, true});
    writer.AddSampler({"g_samGloss", {3, 3, 3, 0, 1, 1, 0}, 1, false});
    writer.AddSampler({"g_samGlow", {1, 1, 1, 0, 2, 2, 2}, 4, false});
    const uint16_t fog = uint16_t(writer.AddParameter({"g_vFogColor", ShaderParameterKind::kFloat, 1}));
    const uint16_t model = uint16_t(writer.AddParameter({"g_mModelToCamWorld", ShaderParameterKind::kFloat, 4}));
    const uint16_t diffuse = uint16_t(writer.AddParameter({"g_vDiffuseColor", ShaderParameterKind::kFloat, 1}));
    const uint16_t depth = uint16_t(writer.AddParameter({"g_bDepth", ShaderParameterKind::kBool, 1}));
    const uint16_t materials = uint16_t(writer.AddParameter({"g_iQTMaterialCount", ShaderParameterKind::kInt, 1}));
    const uint16_t albedo = uint16_t(writer.AddParameter({"g_samAlbedo", ShaderParameterKind::kTexture, 0}));
    const uint16_t gloss = uint16_t(writer.AddParameter({"g_samGloss", ShaderParameterKind::kTexture, 0}));
    const uint16_t glow = uint16_t(writer.AddParameter({"g_samGlow", ShaderParameterKind::kTexture, 0}));
    const auto vertex = ShaderBlob(gfx::ShaderStage::kVertex, "shared");
    ShaderProgramDesc a;
    a.name = "A";
    a.vertexBlob = vertex;
    a.pixelBlob = ShaderBlob(gfx::ShaderStage::kPixel, "a");
    // Each pair is a parameter and its first register. The matrix fills float registers 0 to 3, so
    // fog starts at 4; the material count's 2 is an integer register and does not collide with
    // them.
    a.vertexConstants = {{model, 0}, {fog, 4}, {materials, 2}};
    a.pixelConstants = {{diffuse, 0}, {depth, 1}};
    a.samplers = {{albedo, 0}, {gloss, 1}, {glow, 2}};
    // One bit for each sampler register used: 0, 1 and 2 give 1 + 2 + 4 = 7. B, without register
    // 1, has 1 + 4 = 5.
    a.samplerMask = 0x7;
    writer.AddProgram(a);
    ShaderProgramDesc b = a;
    b.name = "B";
    b.pixelBlob = ShaderBlob(gfx::ShaderStage::kPixel, "b");
    b.pixelConstants = {{diffuse, 3}};
    b.samplers = {{albedo, 0}, {glow, 2}};
    b.samplerMask = 0x5;
    writer.AddProgram(b);
    // C starts as a copy of A and so keeps A's pixel blob, pixel constants and three samplers. Its
    // vertex constants lose the material count, which leaves two float uploads and no integer one.
    ShaderProgramDesc c = a;
    c.name = "C";
    c.vertexBlob = ShaderBlob(gfx::ShaderStage::kVertex, "c");
    c.vertexConstants = {{model, 0}, {fog, 8}};
    writer.AddProgram(c);
    return writer.Write();
}

// Holds one loaded library and one binding per test. Programs are numbered from 1 in the order
// BindingFile adds them, so A, B and C are 1, 2 and 3; index 0 is the empty program that brings
// the count to 4.
class ShaderBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::LoadShaderFiles(library, {BindingFile()}, device.get());
        ASSERT_EQ(library.ProgramCount(), 4u);
        binding = std::make_unique<ShaderBinding>(library, device.get());
        srgbTexture = MakeTexture(true);
        plainTexture = MakeTexture(false);
        otherSrgbTexture = MakeTexture(true);
    }
    // The fixture's members outlive this call, so the binding, the textures and the library are
    // released by hand before the leak check destroys the device. The reference named library must
    // not be used afterwards.
    void TearDown() override {
        binding.reset();
        textures.clear();
        libraryOwner.reset();
        gfx::test::DestroyExpectingNoLeaks(device);
    }

    const TextureInternal* MakeTexture(bool srgb) {
        gfx::Texture* texture = nullptr;
        device->CreateTexture(4, 4, 1, 0, gfx::Format::kA8R8G8B8, gfx::Pool::kManaged, &texture);
        textures.push_back(std::make_unique<TextureInternal>(texture, true, false, srgb));
        return textures.back().get();
    }

    // The render context's setters, as far as these tests need them.
    void SetFloat4(uint32_t var, float x, float y = 0, float z = 0, float w = 0) {
        ShaderSlot& slot = binding->Slot(var);
        const float value[4] = {x, y, z, w};
        std::memcpy(slot.registers, value, sizeof value);
        // Marks both stages as changed without comparing with the old value, unlike SetTexture,
        // which marks only when the pointer differs.
        slot.vertexMark = slot.pixelMark = 1;
    }
    void SetTexture(uint32_t var, const TextureInternal* texture) {
        ShaderSlot& slot = binding->Slot(var);
        if (slot.texture != texture)
            slot.vertexMark = slot.pixelMark = 1;
        slot.texture = texture;
    }
    void Bind(uint32_t program) {
        binding->SetProgram(&library.Program(program));
        binding->Commit();
    }
    // The calls of one commit of program.
    std::string Calls(uint32_t program) {
        device->ClearTrace();
        device->StartTrace();
        Bind(program);
        device->StopTrace();
        return device->TraceText().CStr();
    }
    uint64_t CallCount(const std::string& calls, const std::string& name) {
        uint64_t n = 0;
        // Counts plain substrings, so callers end a name with a space where it also begins a
        // longer one: "SetVertexShader " does not match SetVertexShaderConstantF.
        for (size_t at = calls.find(name); at != std::string::npos; at = calls.find(name, at + 1))
            ++n;
        return n;
    }

    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeDevice();
    std::unique_ptr<ShaderLibrary> libraryOwner = std::make_unique<ShaderLibrary>();
    ShaderLibrary& library = *libraryOwner;
    std::unique_ptr<ShaderBinding> binding;
    std::vector<std::unique_ptr<TextureInternal>> textures;
    const TextureInternal* srgbTexture = nullptr;
    const TextureInternal* plainTexture = nullptr;
    const TextureInternal* otherSrgbTexture = nullptr;
};

TEST_F(ShaderBindingTest, BuildsSlotsFromTheLibrary) {
    // Fog, matrix and diffuse colour account for 1 + 4 + 1 registers, so the bool and the int
    // together add just one more: 7 registers of 16 bytes, 112 in total.
    EXPECT_EQ(binding->ConstantBytes(), (1 + 4 + 1 + 1) * 16u);
    const ShaderSlot& model = binding->Slot(ShaderVars::g_mModelToCamWorld);
    EXPECT_EQ(model.kind, uint8_t(ShaderParameterKind::kFloat));
    EXPECT_EQ(model.registerCount, 4u);
    EXPECT_NE(model.registers, nullptr);
    EXPECT_EQ(binding->Slot(ShaderVars::g_samAlbedo).kind, uint8_t(ShaderParameterKind::kTexture));
    // The loaded file has no parameter g_vSunColor, yet the variable still has a slot, of unknown
    // kind and without register storage.
    EXPECT_EQ(binding->Slot(ShaderVars::g_vSunColor).kind, uint8_t(ShaderParameterKind::kUnknown));
    EXPECT_EQ(binding->Slot(ShaderVars::g_vSunColor).registers, nullptr);
    const ShaderProgram& a = library.Program(1);
    EXPECT_EQ(a.vertexItems[1].slot, ShaderVars::g_vFogColor);
    EXPECT_EQ(a.samplerItems[1].slot, ShaderVars::g_samGloss);
    EXPECT_EQ(a.samplerItems[1].sampler, library.FindSampler("g_samGloss"));
    EXPECT_EQ(library.Parameter(uint32_t(library.FindParameter("g_bDepth")))->slot, ShaderVars::g_bDepth);
    EXPECT_EQ(binding->AnisotropyLimit(), 2u);
}

TEST_F(ShaderBindingTest, CommitsOnlyWhatChanged) {
    SetTexture(ShaderVars::g_samAlbedo, srgbTexture);
    SetTexture(ShaderVars::g_samGloss, plainTexture);
    SetTexture(ShaderVars::g_samGlow, plainTexture);
    SetFloat4(ShaderVars::g_vFogColor, 0.5f);

    // First commit: both shaders, every constant, every sampler with its states.
    std::string calls = Calls(1);
    EXPECT_EQ(CallCount(calls, "SetVertexShader "), 1u);
    EXPECT_EQ(CallCount(calls, "SetPixelShader "), 1u);
    // One call per parameter, not per register: the four-register matrix and fog make two. The
    // material count and g_bDepth go through the integer and bool calls.
    EXPECT_EQ(CallCount(calls, "SetVertexShaderConstantF"), 2u);
    EXPECT_EQ(CallCount(calls, "SetVertexShaderConstantI"), 1u);
    EXPECT_EQ(CallCount(calls, "SetPixelShaderConstantB"), 1u);
    EXPECT_EQ(CallCount(calls, "SetTexture"), 3u);
    EXPECT_EQ(CallCount(calls, "SetSamplerState"), 27u);
    EXPECT_NE(calls.find("SetSamplerState 0 MAXANISOTROPY 2"), std::string::npos) << calls;  // min(8, limit 2)
    EXPECT_NE(calls.find("SetSamplerState 0 SRGBTEXTURE 1"), std::string::npos);
    EXPECT_EQ(binding->BoundSamplerMask(), 0x7u);

    // Nothing changed: no call.
    EXPECT_EQ(Calls(1), "");
    // The same texture again under the same record: no call.
    binding->Slot(ShaderVars::g_samAlbedo).pixelMark = 1;
    EXPECT_EQ(Calls(1), "");

    // B shares A's vertex shader: its vertex constants stay except the
    // marked one; its pixel constants and samplers go again, and sampler 1,
    // which B does not use, is unbound.
    SetFloat4(ShaderVars::g_vFogColor, 0.25f);
    calls = Calls(2);
    EXPECT_EQ(CallCount(calls, "SetVertexShader "), 0u);
    EXPECT_EQ(CallCount(calls, "SetPixelShader "), 1u);
    // Only the marked fog goes, since the matrix sent for A still holds while the vertex shader
    // stays the same. The trace gives first register and count, here 4 and 1.
    EXPECT_EQ(CallCount(calls, "SetVertexShaderConstantF"), 1u);
    EXPECT_NE(calls.find("SetVertexShaderConstantF 4 1"), std::string::npos) << calls;
    EXPECT_NE(calls.find("SetPixelShaderConstantF 3 1"), std::string::npos);
    EXPECT_EQ(CallCount(calls, "SetTexture"), 1u);  // samplers 0 and 2 hold the same textures
    EXPECT_NE(calls.find("SetTexture 1 null"), std::string::npos) << calls;
    EXPECT_EQ(binding->BoundSamplerMask(), 0x5u);

    // C reads the unchanged g_vFogColor from another register: uploaded again.
    calls = Calls(3);
    EXPECT_NE(calls.find("SetVertexShaderConstantF 8 1"), std::string::npos) << calls;
    EXPECT_EQ(CallCount(calls, "SetVertexShader "), 1u);

    // After an invalidation everything of the program goes again.
    binding->Invalidate();
    calls = Calls(3);
    EXPECT_EQ(CallCount(calls, "SetVertexShader "), 1u);
    EXPECT_EQ(CallCount(calls, "SetPixelShader "), 1u);
    EXPECT_EQ(CallCount(calls, "SetVertexShaderConstantF"), 2u);
    EXPECT_EQ(CallCount(calls, "SetPixelShaderConstantF"), 1u);
    EXPECT_EQ(CallCount(calls, "SetPixelShaderConstantB"), 1u);
    EXPECT_EQ(CallCount(calls, "SetSamplerState"), 27u);
    // And so after drawing outside the engine.
    ShaderBinding::InvalidateAll();
    EXPECT_EQ(CallCount(Calls(3), "SetVertexShader "), 1u);
}

// The record of g_samAlbedo is sRGB, and a texture whose flag disagrees with it makes the commit
// write the nine settings again. The rows run in order on one binding, and neighbouring rows name
// different textures, because SetTexture marks nothing for the texture already held.
TEST_F(ShaderBindingTest, RewritesSamplerStatesWhenTheSrgbFlagsDiffer) {
    SetTexture(ShaderVars::g_samAlbedo, srgbTexture);
    Bind(1);
    struct Case {
        const TextureInternal* const* texture;
        uint32_t samplerStates;  // 9 when the states are written again
    };
    const Case cases[] = {
        {&plainTexture, 9},      // a non-sRGB texture under the sRGB record
        {&otherSrgbTexture, 0},  // sRGB again: the texture alone
        {&plainTexture, 9},      // every such rebinding rewrites them
    };
    for (const Case& c : cases) {
        SetTexture(ShaderVars::g_samAlbedo, *c.texture);
        const std::string calls = Calls(1);
        EXPECT_EQ(CallCount(calls, "SetSamplerState"), c.samplerStates) << calls;
        EXPECT_EQ(CallCount(calls, "SetTexture 0"), 1u);
        if (c.samplerStates != 0) {
            EXPECT_NE(calls.find("SetSamplerState 0 SRGBTEXTURE 0"), std::string::npos);
        }
    }
}

// UnbindTexture and ResetTextures reach the device at once, without a commit, which is why the
// trace surrounds the calls themselves.
TEST_F(ShaderBindingTest, ResetsAndUnbindsTextures) {
    SetTexture(ShaderVars::g_samAlbedo, srgbTexture);
    SetTexture(ShaderVars::g_samGlow, plainTexture);
    Bind(1);

    device->ClearTrace();
    device->StartTrace();
    binding->UnbindTexture(plainTexture);
    device->StopTrace();
    // plainTexture sits only in g_samGlow, which A reads at sampler 2, so one unit is cleared,
    // that slot is emptied and bit 2 of the mask (0x4) drops.
    EXPECT_EQ(std::string(device->TraceText().CStr()), "SetTexture 2 null\n");
    EXPECT_EQ(binding->Slot(ShaderVars::g_samGlow).texture, nullptr);
    EXPECT_EQ(binding->Slot(ShaderVars::g_samAlbedo).texture, srgbTexture);
    EXPECT_EQ(binding->BoundSamplerMask() & 0x4u, 0u);

    device->ClearTrace();
    device->StartTrace();
    binding->ResetTextures();
    device->StopTrace();
    EXPECT_EQ(CallCount(device->TraceText().CStr(), "SetTexture"), 16u);
    EXPECT_EQ(binding->Slot(ShaderVars::g_samAlbedo).texture, nullptr);
    // The reset counts each of the 16 units as bound, 0xFFFF, so the next commit has them all to
    // unbind and ends with a mask of 0.
    EXPECT_EQ(binding->BoundSamplerMask(), 0xFFFFu);
    // The next commit unbinds what the program samples and what it does not.
    const std::string calls = Calls(1);
    EXPECT_EQ(CallCount(calls, "SetSamplerState"), 0u);
    EXPECT_EQ(binding->BoundSamplerMask(), 0u);
}

}  // namespace
}  // namespace Yx

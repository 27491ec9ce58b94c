// A render context on a validating device whose shader library holds one
// program per given name, each binding every given variable, for the tests
// of the draw routines: they read the variables back from the context's
// slots and the device calls from the trace.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/device_state_cache.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_library.h"
#include "render/device/shader_library_writer.h"
#include "render/device/shader_program_table.h"
#include "render/device/shader_var.h"
#include "render/device/texture.h"
#include "support/fixtures/shader_library_fixtures.h"

namespace Yx::test {

struct DrawVariable {
    const char* name;
    ShaderParameterKind kind;
    uint8_t registers = 1;
};

class DrawContext {
public:
    // external: a device someone else owns (and checks for leaks); null
    // makes one.
    DrawContext(const std::vector<std::string>& programNames, const std::vector<DrawVariable>& variables,
                gfx::ValidatingDevice* external = nullptr)
        : owned(external == nullptr ? gfx::test::MakeDevice(64, 64) : nullptr),
          device(external != nullptr ? external : owned.get()) {
        ShaderLibraryWriter writer;
        ShaderProgramDesc program;
        program.vertexBlob = ShaderBlob(gfx::ShaderStage::kVertex, "v");
        program.pixelBlob = ShaderBlob(gfx::ShaderStage::kPixel, "p");
        program.stateBlock = DefaultRenderStateBlock();
        uint16_t floatRegister = 0;
        uint16_t boolRegister = 0;
        uint16_t sampler = 0;
        for (const DrawVariable& v : variables) {
            const auto index = uint16_t(writer.AddParameter({v.name, v.kind, v.registers}));
            if (v.kind == ShaderParameterKind::kTexture) {
                writer.AddSampler({v.name, {1, 1, 1, 0, 2, 2, 2}, 1, false});
                program.samplers.push_back({index, sampler});
                program.samplerMask = uint16_t(program.samplerMask | (1u << sampler));
                ++sampler;
            } else if (v.kind == ShaderParameterKind::kBool) {
                program.pixelConstants.push_back({index, boolRegister++});
            } else {
                program.vertexConstants.push_back({index, floatRegister});
                floatRegister = uint16_t(floatRegister + v.registers);
            }
        }
        for (const std::string& name : programNames) {
            program.name = name;
            writer.AddProgram(program);
        }
        LoadShaderFiles(*library, {writer.Write()}, device);
        library->RegisterProgramNames(programs);
        context = std::make_unique<RenderContext>(device, library.get(), &programs);
    }
    ~DrawContext() {
        context.reset();
        textures.clear();
        library.reset();
        if (owned != nullptr)
            gfx::test::DestroyExpectingNoLeaks(owned);
    }
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    ShaderSlot& Slot(uint32_t var) { return context->Binding()->Slot(var); }
    const float* Floats(uint32_t var) { return reinterpret_cast<const float*>(Slot(var).registers); }
    bool Bool(uint32_t var) { return Slot(var).boolValue != 0; }
    // The program bound last, by name ("" for none).
    std::string BoundProgram() const {
        const uint32_t index = context->ProgramIndex();
        return index != 0 && index < library->ProgramCount() ? library->Program(index).Name() : "";
    }

    // A texture with a device object (4x4 plain by default; flags
    // kTextureRenderTarget makes a target, with a depth format a depth one).
    Texture* MakeTexture(uint32_t flags = 0, int32_t format = kTEXFMT_8888, uint32_t side = 4) {
        textures.push_back(std::make_unique<Texture>());
        Texture& texture = *textures.back();
        EXPECT_TRUE(texture.Init(device, flags, side, side, format, 1, kTEXTYPE_Bitmap, true));
        return &texture;
    }

    void StartTrace() {
        device->ClearTrace();
        device->StartTrace();
    }
    std::vector<gfx::TraceEntry> Calls(gfx::CallKind kind) {
        device->StopTrace();
        std::vector<gfx::TraceEntry> out;
        for (const gfx::TraceEntry& entry : device->GetTrace().Entries())
            if (entry.kind == kind)
                out.push_back(entry);
        device->StartTrace();
        return out;
    }

    std::unique_ptr<gfx::ValidatingDevice> owned;
    gfx::ValidatingDevice* device;
    std::unique_ptr<ShaderLibrary> library = std::make_unique<ShaderLibrary>();
    ShaderProgramTable programs;
    std::unique_ptr<RenderContext> context;
    std::vector<std::unique_ptr<Texture>> textures;
};

}  // namespace Yx::test

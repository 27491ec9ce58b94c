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
#include "render/device/render_device_test_support.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_library.h"
#include "render/device/shader_library_writer.h"
#include "render/device/shader_program_table.h"
#include "render/device/shader_var.h"
#include "render/device/texture.h"
#include "support/fixtures/draw_programs.h"

namespace Yx::test {

class DrawContext {
public:
    // external: a device someone else owns (and checks for leaks); null
    // makes one.
    DrawContext(const std::vector<std::string>& programNames, const std::vector<DrawVariable>& variables,
                gfx::ValidatingDevice* external = nullptr)
        : owned(external == nullptr ? gfx::test::MakeDevice(64, 64) : nullptr),
          device(external != nullptr ? external : owned.get()) {
        LoadDrawPrograms(*library, programs, programNames, variables, device);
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
    const float* Floats(uint32_t var) { return registers.Floats(Slot(var)); }
    int32_t FirstInt(uint32_t var) { return SlotRegisters::FirstInt(Slot(var)); }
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
    SlotRegisters registers;
};

}  // namespace Yx::test

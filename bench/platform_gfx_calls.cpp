// The price of validation: SetRenderState and a 1,000-index draw on the
// validating device (no backend), with its call trace off and on, beside the
// same calls on a bare device that only forwards them (keeps the state and
// counts the draw), so that budgets in device calls can be turned into time.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>

#include "core/array.h"
#include "platform/gfx/shader_blob.h"
#include "platform/gfx/validating_device.h"

namespace {

using namespace Yx;
using namespace Yx::gfx;

// Each kind of call has one Run function that takes any Device, so the validating and the bare
// device go through the same loop and their times can be subtracted. The loop calls through a
// pointer from Opaque and then lets KeepTraceRoom empty the trace when needed, a check that is
// part of the measured time. Draws on the validating device first need a StripScene, which creates
// and binds the resources and opens a scene; the bare device looks at no bindings and runs without
// one. The device must outlive its StripScene, whose destructor releases the resources.
constexpr uint32_t kIndices = 1000;
// Twelve bytes of float3 position and four of colour, as the vertex elements below lay them out.
constexpr uint32_t kStride = 16;
constexpr uint32_t kTraceEntries = 1u << 16;

// A device that does the least a forwarding layer does: takes the call,
// keeps its arguments, answers ok. It makes no objects.
class BareDevice final : public Device {
public:
    Result AttachThread() override { return Result::kOk; }
    Result DetachThread() override { return Result::kOk; }
    // The creation calls answer kInvalidCall through None and leave the out pointer as the caller
    // set it, so a caller must not use the object afterwards.
    Result CreateVertexBuffer(uint32_t, uint32_t, Pool, VertexBuffer**, const char*) override { return None(); }
    Result CreateIndexBuffer(uint32_t, uint32_t, Format, Pool, IndexBuffer**, const char*) override { return None(); }
    Result CreateVertexDeclaration(const VertexElement*, uint32_t, const uint32_t*, uint32_t, VertexDeclaration**,
                                   const char*) override {
        return None();
    }
    Result CreateTexture(uint32_t, uint32_t, uint32_t, uint32_t, Format, Pool, Texture**, const char*) override {
        return None();
    }
    Result CreateCubeTexture(uint32_t, uint32_t, uint32_t, Format, Pool, CubeTexture**, const char*) override {
        return None();
    }
    Result CreateVolumeTexture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, Format, Pool, VolumeTexture**,
                               const char*) override {
        return None();
    }
    Result CreateDepthStencilSurface(uint32_t, uint32_t, Format, uint32_t, Surface**, const char*) override {
        return None();
    }
    Result CreateVertexShader(const void*, uint32_t, Shader**, const char*) override { return None(); }
    Result CreatePixelShader(const void*, uint32_t, Shader**, const char*) override { return None(); }
    Result GetBackBuffer(Surface**) override { return None(); }
    Result SetRenderTarget(uint32_t, Surface*) override { return Result::kOk; }
    Result SetDepthStencilSurface(Surface*) override { return Result::kOk; }
    Result SetViewport(const Viewport&) override { return Result::kOk; }
    Result SetScissorRect(const Rect&) override { return Result::kOk; }
    Result Clear(uint32_t, uint32_t, float, uint32_t) override { return Result::kOk; }
    Result StretchRect(Surface*, Surface*, TextureFilter) override { return Result::kOk; }
    Result SetRenderState(RenderState state, uint32_t value) override {
        // The remainder keeps the write inside the array for any state number; a number at or
        // above the limit shares a slot with a lower one.
        m_states[static_cast<uint32_t>(state) % kRenderStateNumberLimit] = value;
        return Result::kOk;
    }
    Result SetTexture(uint32_t, BaseTexture*) override { return Result::kOk; }
    Result SetSamplerState(uint32_t, SamplerState, uint32_t) override { return Result::kOk; }
    Result SetVertexShader(Shader*) override { return Result::kOk; }
    Result SetPixelShader(Shader*) override { return Result::kOk; }
    Result SetVertexShaderConstantF(uint32_t, const void*, uint32_t) override { return Result::kOk; }
    Result SetVertexShaderConstantI(uint32_t, const void*, uint32_t) override { return Result::kOk; }
    Result SetVertexShaderConstantB(uint32_t, const int32_t*, uint32_t) override { return Result::kOk; }
    Result SetPixelShaderConstantF(uint32_t, const void*, uint32_t) override { return Result::kOk; }
    Result SetPixelShaderConstantI(uint32_t, const void*, uint32_t) override { return Result::kOk; }
    Result SetPixelShaderConstantB(uint32_t, const int32_t*, uint32_t) override { return Result::kOk; }
    Result SetVertexDeclaration(VertexDeclaration*) override { return Result::kOk; }
    Result SetStreamSource(uint32_t, VertexBuffer*, uint32_t, uint32_t) override { return Result::kOk; }
    Result SetStreamSourceFreq(uint32_t, uint32_t) override { return Result::kOk; }
    Result SetIndices(IndexBuffer*) override { return Result::kOk; }
    Result DrawIndexedPrimitive(PrimitiveType, int32_t, uint32_t, uint32_t, uint32_t, uint32_t count) override {
        // The count is in primitives, so a strip draw here adds 998.
        m_primitives += count;
        return Result::kOk;
    }
    Result DrawPrimitive(PrimitiveType, uint32_t, uint32_t count) override {
        m_primitives += count;
        return Result::kOk;
    }
    Result BeginScene() override { return Result::kOk; }
    Result EndScene() override { return Result::kOk; }
    Result Present() override { return Result::kOk; }
    Result Reset(const PresentParams&) override { return Result::kOk; }
    Result TestCooperativeLevel() override { return Result::kOk; }
    Result SetPresentInterval(PresentInterval) override { return Result::kOk; }
    Result ReadBack(Surface*, RgbaImage*) override { return None(); }

private:
    static Result None() { return Result::kInvalidCall; }

    uint32_t m_states[kRenderStateNumberLimit] = {};
    // 64 bits wide because 32 would wrap after about 4.3 million draws of 998 primitives, which a
    // long run can pass.
    uint64_t m_primitives = 0;
};

// The caller owns the device. The null argument stands for the absent backend, and the small back
// buffer is there only because the parameters ask for a size.
std::unique_ptr<ValidatingDevice> MakeValidatingDevice(bool traced) {
    PresentParams params;
    params.windowed = true;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    std::unique_ptr<ValidatingDevice> device = CreateValidatingDevice(AdapterDescription(), nullptr, params);
    // The capacity is the same constant that KeepTraceRoom compares with, so the two must change
    // together.
    if (traced)
        device->StartTrace(kTraceEntries);
    return device;
}

// Keeps the trace's buffer from filling: a full buffer only counts drops,
// which would make the traced call cheaper than it is.
void KeepTraceRoom(ValidatingDevice* device) {
    // The bare device passes null and has no trace to watch. At 65,534 entries nothing happens; at
    // 65,535 the trace is emptied while one place is still free.
    if (device != nullptr && device->GetTrace().Entries().Count() >= kTraceEntries - 1)
        device->ClearTrace();
}

// Calls go through an interface pointer the compiler cannot see through, as
// the renderer's do.
Device* Opaque(Device& device) {
    // BareDevice is final and its object is local to the benchmark, so without this the compiler
    // could resolve the virtual calls and inline their bodies, leaving almost nothing to time.
    Device* pointer = &device;
    benchmark::DoNotOptimize(pointer);
    return pointer;
}

// validating is either the same object as target, passed again for its trace, or null when target
// has none.
void RunSetRenderState(benchmark::State& state, Device& target, ValidatingDevice* validating) {
    Device* device = Opaque(target);
    uint32_t value = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(device->SetRenderState(RenderState::kZFunc, value));
        // 3 ^ 7 is 4 and 4 ^ 7 is 3, so no call repeats the value set just before it and each one
        // is a real change of state.
        value ^= 7;  // less-equal and equal in turn
        KeepTraceRoom(validating);
    }
}

void BM_SetRenderStateValidated(benchmark::State& state) {
    std::unique_ptr<ValidatingDevice> device = MakeValidatingDevice(state.range(0) != 0);
    RunSetRenderState(state, *device, device.get());
}
BENCHMARK(BM_SetRenderStateValidated)->ArgName("traced")->Arg(0)->Arg(1);

void BM_SetRenderStateBare(benchmark::State& state) {
    BareDevice device;
    RunSetRenderState(state, device, nullptr);
}
BENCHMARK(BM_SetRenderStateBare);

// A strip of 1,000 indices over 1,000 vertices, all bound, inside a scene.
struct StripScene {
    // The Create calls fill the members through their addresses, and the rest of the constructor
    // and the destructor use all five, so each creation has to succeed.
    explicit StripScene(ValidatingDevice& device) {
        device.CreateVertexBuffer(kIndices * kStride, 0, Pool::kManaged, &vertices);
        // Two bytes per 16-bit index, 2,000 in all; the highest index, 999, fits easily.
        device.CreateIndexBuffer(kIndices * 2, 0, Format::kIndex16, Pool::kManaged, &indices);
        void* data = nullptr;
        indices->Lock(0, 0, 0, &data);
        auto* words = static_cast<uint16_t*>(data);
        for (uint32_t i = 0; i < kIndices; ++i)
            words[i] = static_cast<uint16_t>(i);
        indices->Unlock();
        // The position starts at byte 0 of stream 0 and the colour at byte 12, right behind its
        // three floats.
        const VertexElement elements[] = {{0, 0, DeclType::kFloat3, DeclUsage::kPosition, 0},
                                          {0, 12, DeclType::kColour, DeclUsage::kColour, 0}};
        device.CreateVertexDeclaration(elements, 2, &kStride, 1, &declaration);
        static constexpr char kText[] = "void main() {}";
        Array<uint8_t> blob;
        // sizeof counts the terminating zero, so one is taken off to pass just the 14 characters
        // of the text.
        WriteShaderBlob(ShaderStage::kVertex, kText, sizeof kText - 1, blob);
        device.CreateVertexShader(blob.Data(), blob.Count(), &vertexShader);
        // The array is used again for the second stage, which is possible because the vertex
        // shader has already been created from it.
        WriteShaderBlob(ShaderStage::kPixel, kText, sizeof kText - 1, blob);
        device.CreatePixelShader(blob.Data(), blob.Count(), &pixelShader);
        device.SetVertexDeclaration(declaration);
        device.SetStreamSource(0, vertices, 0, kStride);
        device.SetIndices(indices);
        device.SetVertexShader(vertexShader);
        device.SetPixelShader(pixelShader);
        // The scene stays open through the timed loop, as draws belong between BeginScene and
        // EndScene.
        device.BeginScene();
    }
    ~StripScene() {
        // Gives back the creation references. The five pointers have different types, so the list
        // names their common base.
        for (Resource* object :
             std::initializer_list<Resource*>{vertices, indices, declaration, vertexShader, pixelShader})
            object->Release();
    }

    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;
    Shader* vertexShader = nullptr;
    Shader* pixelShader = nullptr;
};

void RunStrip(benchmark::State& state, Device& target, ValidatingDevice* validating) {
    Device* device = Opaque(target);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            device->DrawIndexedPrimitive(PrimitiveType::kTriangleStrip, 0, 0, kIndices, 0, kIndices - 2));
        KeepTraceRoom(validating);
    }
    state.SetItemsProcessed(state.iterations() * kIndices);
}

void BM_Draw1000IndicesValidated(benchmark::State& state) {
    std::unique_ptr<ValidatingDevice> device = MakeValidatingDevice(state.range(0) != 0);
    // Declared after the device, so it is destroyed first and its objects are released while the
    // device still exists.
    StripScene scene(*device);
    RunStrip(state, *device, device.get());
    // A refused draw could return early and pass for a cheap one. No Present runs in between, so
    // the current frame's counters cover the setup and all the draws.
    if (device->CurrentFrameCounters().Errors() != 0)
        state.SkipWithError("the draw was refused");
}
BENCHMARK(BM_Draw1000IndicesValidated)->ArgName("traced")->Arg(0)->Arg(1);

void BM_Draw1000IndicesBare(benchmark::State& state) {
    BareDevice device;
    RunStrip(state, device, nullptr);
}
BENCHMARK(BM_Draw1000IndicesBare);

}  // namespace

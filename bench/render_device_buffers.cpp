// The graphics manager's buffer paths on the validating device (no
// backend): finding a shared vertex declaration among 50, and copying 10,000
// vertices of 60 bytes from one buffer record into another, beside a plain
// memcpy of the same bytes. Each reports the device calls it makes, from the
// device's own counters, as the budget the renderer's frames rely on: a
// declaration hit makes none, a copy two locks and two unlocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"
#include "render/device/vertex_format.h"
#include "render_device_bench_support.h"

namespace {

using namespace Yx;

constexpr uint32_t kDeclarations = 50;
constexpr uint32_t kCopyVertices = 10000;

// A manager on a small validating device for the whole benchmark.
struct Fixture : bench::DeviceManager {
    VertexBufferRecord* Buffer(int32_t kind, int32_t type, uint32_t count, const void* data = nullptr) {
        VertexDescription description;
        description.data = data;
        description.count = count;
        description.vertexType = type;
        return manager->CreateVertexBuffer(kMEMTAG_Mesh, kind, description);
    }
};

void BM_DeclarationHitAmongFifty(benchmark::State& state) {
    Fixture f;
    // 18 single-stream layouts, then 32 of a position stream with one
    // per-instance element (texture coordinates 0 to 7, one to four floats).
    // The memory-export layouts (17 and 18) are never bound as a stream and
    // have no device declaration: the renderer asks for none.
    uint32_t made = 0;
    for (int32_t type = 0; type < kVertexFormatTypeCount && made < 18; ++type)
        if (type != kVERTTYPE_MemExport && type != kVERTTYPE_MemExport + 1)
            made += f.manager->GetVertexDeclaration(type) != nullptr ? 1 : 0;
    VertexBufferRecord* position = f.Buffer(kVertexBufferManaged, kVERTTYPE_Position, 4);
    const VertexBufferRecord* streams[] = {position};
    std::vector<VertexFormat> instances(32);
    for (uint32_t i = 0; i < 32; ++i) {
        const VertexElement element{kVEU_TexCoord, i % 8, kVCT_Float, 1 + i / 8};
        instances[i].Init(1, &element);
        made += f.manager->GetVertexDeclarationForStreams(streams, 1, &instances[i]) != nullptr ? 1 : 0;
    }
    if (made != kDeclarations || f.manager->DeclarationCount() != kDeclarations) {
        state.SkipWithError("the 50 declarations were not made");
        return;
    }
    // The last one made: the walk passes every other record first.
    const VertexFormat* last = &instances.back();
    const uint64_t callsBefore = f.device->TotalCounters().calls;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.manager->GetVertexDeclarationForStreams(streams, 1, last));
    state.counters["device_calls_per_hit"] =
        double(f.device->TotalCounters().calls - callsBefore) / double(state.iterations());
    f.manager->ReleaseVertexBuffer(position);
}
BENCHMARK(BM_DeclarationHitAmongFifty);

void BM_CopyVerticesFrom(benchmark::State& state) {
    Fixture f;
    std::vector<uint8_t> bytes(size_t(kCopyVertices) * GetVertexStride(kVERTTYPE_Mesh_Expand));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    VertexBufferRecord* source = f.Buffer(kVertexBufferManaged, kVERTTYPE_Mesh_Expand, kCopyVertices, bytes.data());
    VertexBufferRecord* destination = f.Buffer(kVertexBufferDynamic, kVERTTYPE_Mesh_Expand, kCopyVertices);
    const gfx::DeviceCounters before = f.device->TotalCounters();
    for (auto _ : state)
        benchmark::DoNotOptimize(destination->CopyVerticesFrom(0, *source));
    const gfx::DeviceCounters after = f.device->TotalCounters();
    state.counters["locks_per_copy"] = double(after.locks - before.locks) / double(state.iterations());
    state.counters["device_calls_per_copy"] = double(after.calls - before.calls) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    f.manager->ReleaseVertexBuffer(source);
    f.manager->ReleaseVertexBuffer(destination);
}
BENCHMARK(BM_CopyVerticesFrom);

// The peer: the same bytes copied with memcpy between two plain blocks.
void BM_CopyVerticesMemcpyPeer(benchmark::State& state) {
    const size_t size = size_t(kCopyVertices) * GetVertexStride(kVERTTYPE_Mesh_Expand);
    std::vector<uint8_t> from(size, 1);
    std::vector<uint8_t> to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_CopyVerticesMemcpyPeer);

}  // namespace

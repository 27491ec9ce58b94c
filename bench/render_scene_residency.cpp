// The render residency's hot paths over one headless world of 10,000 loaded
// textures and 2,000 held material lists: texture reference adds and
// releases from 1, 4 and 8 threads (stripe contention), the render thread's
// Sweep and Update, one MakeRoom over idle textures, and interning 10,000
// material lists beside a std::unordered_map of handle vectors (the peer:
// the same lookups without intrusive records or the table's own hash).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "render/device/graphics_manager.h"
#include "render/device/material.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

constexpr uint32_t kTextures = 10000;
constexpr uint32_t kLists = 2000;
constexpr uint32_t kListLength = 4;

// Built once and kept for the program's life.
struct ResidencyWorld {
    ResidencyWorld() {
        Rs_Init();
        int32_t width = 64;
        int32_t height = 64;
        GraphicsManager::Create(width, height, 0, nullptr);
        MaterialList::InitTable();
        RenderResidency::Create();
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        for (uint32_t i = 0; i < kTextures; ++i) {
            Texture* texture = Texture::Create(kMEMTAG_Texture);
            texture->ownRef = RsRefFromRow(uint32_t(rows->AddInstance(&Texture::StaticRsDescriptor(), texture)));
            GraphicsManager::Get()->Textures().Add(texture);
            RsRefBase(texture->ownRef).AddRef();
            textures.push_back(texture->ownRef);
        }
        for (uint32_t i = 0; i < kLists * kListLength; ++i) {
            auto* material = new Material;
            material->textures[Material::kSlotDiffuse] = TextureRef(textures[i % kTextures]);
            materials.push_back(
                MaterialRef(RsRefFromRow(uint32_t(rows->AddInstance(&Material::StaticRsDescriptor(), material)))));
        }
        for (uint32_t i = 0; i < kLists; ++i) {
            MaterialList* list = MaterialList::Intern(&materials[i * kListLength], kListLength);
            RenderResidency::HoldMaterialList(list);
            lists.push_back(list);
        }
    }

    std::vector<uint32_t> textures;
    std::vector<MaterialRef> materials;
    std::vector<MaterialList*> lists;
};

ResidencyWorld& World() {
    static ResidencyWorld world;
    return world;
}

// Each thread adds and releases references on textures drawn from its own
// run (so threads meet on stripes as chance has it), each already held once
// (so nothing queues): two operations an iteration.
void BM_AddReleaseRefs(benchmark::State& state) {
    ResidencyWorld& world = World();
    const uint32_t threads = uint32_t(state.threads());
    const uint32_t share = kTextures / threads;
    const uint32_t first = uint32_t(state.thread_index()) * share;
    if (state.thread_index() == 0)
        RenderResidency::AddRefs(kTextures, world.textures.data());
    uint32_t draw = 0x9E3779B9u * uint32_t(state.thread_index() + 1);
    for (auto _ : state) {
        draw ^= draw << 13;
        draw ^= draw >> 17;
        draw ^= draw << 5;
        const uint32_t handle = world.textures[first + draw % share];
        RenderResidency::AddRefs(1, &handle);
        RenderResidency::ReleaseRefs(&handle, 1);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    if (state.thread_index() == 0)
        RenderResidency::ReleaseRefs(world.textures.data(), kTextures);
    if (state.thread_index() == 0)
        RenderResidency::Sweep();
}
BENCHMARK(BM_AddReleaseRefs)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// The render thread's pass over 10,000 textures' worth of releases.
void BM_Sweep(benchmark::State& state) {
    ResidencyWorld& world = World();
    for (auto _ : state) {
        state.PauseTiming();
        RenderResidency::AddRefs(kTextures, world.textures.data());
        RenderResidency::ReleaseRefs(world.textures.data(), kTextures);
        state.ResumeTiming();
        RenderResidency::Sweep();
    }
    state.SetItemsProcessed(state.iterations() * kTextures);
}
BENCHMARK(BM_Sweep)->Unit(benchmark::kMicrosecond);

// Update with 2,000 held lists (all ready) and 10,000 textures resident.
void BM_Update(benchmark::State& state) {
    World();
    for (auto _ : state)
        RenderResidency::Update();
    state.SetItemsProcessed(state.iterations() * kLists);
}
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond);

// 10,000 interns of four-material lists, most of them new (each released
// again, so the sweep every 50 creations frees them).
void BM_MaterialListIntern(benchmark::State& state) {
    ResidencyWorld& world = World();
    const uint32_t count = uint32_t(world.materials.size()) - kListLength;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 10000; ++i) {
            MaterialList* list = MaterialList::Intern(&world.materials[i % count], kListLength);
            list->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MaterialListIntern)->Unit(benchmark::kMillisecond);

// 10,000 interns that find one of the 2,000 held lists: the lookup alone.
void BM_MaterialListInternFound(benchmark::State& state) {
    ResidencyWorld& world = World();
    for (auto _ : state) {
        for (uint32_t i = 0; i < 10000; ++i) {
            MaterialList* list = MaterialList::Intern(&world.materials[(i % kLists) * kListLength], kListLength);
            list->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MaterialListInternFound)->Unit(benchmark::kMillisecond);

struct HandleVectorHash {
    size_t operator()(const std::vector<uint32_t>& handles) const {
        size_t h = 0x811C9DC5u;
        for (uint32_t handle : handles)
            h = h * 0x01000193u + (handle >> 4);
        return h;
    }
};

// The peer: the same 10,000 lookups-or-inserts into a map of vectors.
void BM_UnorderedMapIntern(benchmark::State& state) {
    ResidencyWorld& world = World();
    const uint32_t count = uint32_t(world.materials.size()) - kListLength;
    std::unordered_map<std::vector<uint32_t>, int32_t, HandleVectorHash> table;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 10000; ++i) {
            std::vector<uint32_t> key(kListLength);
            for (uint32_t k = 0; k < kListLength; ++k)
                key[k] = world.materials[i % count + k].Value();
            ++table[std::move(key)];
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_UnorderedMapIntern)->Unit(benchmark::kMillisecond);

// One MakeRoom without a range allocator: every age, two flushes and a
// compaction request over 10,000 idle (never-counted or held) textures.
void BM_MakeRoom(benchmark::State& state) {
    World();
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderResidency::MakeRoom(1 << 20));
}
BENCHMARK(BM_MakeRoom)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx

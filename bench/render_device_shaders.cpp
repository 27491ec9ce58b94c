// The shader paths a draw takes: choosing an uber shader's permutation (a
// memo hit, and a memo miss answered by the permutation cache, whose lookup
// is also timed beside absl's flat_hash_map where it is installed), the
// enumeration of each kind's permutations at context creation (with the key
// count), and the program binding's Commit of a program with 20 constants
// and 6 samplers when nothing changed and when everything did, with the
// device calls each makes (the validating device's counters) as the budget
// the renderer's draws rely on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "platform/gfx/validating_device.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture.h"
#include "render/device/uber_shader.h"
#include "support/fixtures/shader_library_fixtures.h"

#ifdef YX_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#endif

namespace {

using namespace Yx;

// The registry and a table enumerated as the first render context does,
// over a program table holding every base kind.
struct PermutationFixture {
    // The order matters. Ids are registered before they name anything, the program table is filled
    // before the enumeration that reads it, and the kinds are built and their activations resolved
    // before their permutations are listed.
    PermutationFixture() {
        ShaderId::RegisterBuiltIns();
        // Id n gets program n + 1, so id 0 maps to program 1 and no entry is given the value 0.
        for (uint32_t id = 0; id < kBuiltInShaderCount; ++id)
            programs.Set(ShaderId::BuiltIn(id), id + 1);
        table.BuildBuiltIns();
        table.ResolveActivations(0);
        table.EnumeratePermutations(programs);
        inputs.g_vTransparencyFloats[0] = 1.0f;
    }
    // Undoes the constructor in reverse: the table goes while the ids it was built from are still
    // registered.
    ~PermutationFixture() {
        table.Destroy();
        ShaderId::ReleaseAll();
    }
    ShaderProgramTable programs;
    UberShaderTable table;
    PermutationInputs inputs;
    PermutationDefaults defaults;
};

// Passes the same inputs and the same memo on each iteration, so after the first call has filled
// the memo the later ones repeat a question it has already answered.
void BM_SelectPermutationMemoHit(benchmark::State& state) {
    PermutationFixture f;
    const UberShader& mesh = *f.table.Get(ShaderIds::RenderMesh);
    f.inputs.g_bSkinning = true;
    f.inputs.g_vSpecularColor[0] = 0.5f;
    PermutationMemo memo;
    // Taken after the fixture and memo exist, so the counter shows just what the loop adds. It is
    // the total for the whole run, not an average per call.
    const int64_t heap = Memory::TotalBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(mesh.SelectPermutation(ShaderIds::RenderMesh, f.inputs, f.defaults, memo));
    state.counters["heap_bytes_added"] = double(Memory::TotalBytes() - heap);
}
BENCHMARK(BM_SelectPermutationMemoHit);

// Alternates two input sets that select different features, so no call repeats the inputs of the
// one before it while sharing its memo.
void BM_SelectPermutationMemoMiss(benchmark::State& state) {
    PermutationFixture f;
    const UberShader& mesh = *f.table.Get(ShaderIds::RenderMesh);
    PermutationInputs inputs[2] = {f.inputs, f.inputs};
    inputs[0].g_bSkinning = true;
    inputs[1].g_bBinaryAlpha = true;
    inputs[1].g_bDepth = true;
    PermutationMemo memo;
    uint32_t i = 0;
    const int64_t heap = Memory::TotalBytes();
    // The low bit of i picks the set: 0, 1, 0, 1 and so on. The choice costs almost nothing beside
    // the timed call, and i wrapping round would not break the alternation.
    for (auto _ : state)
        benchmark::DoNotOptimize(mesh.SelectPermutation(ShaderIds::RenderMesh, inputs[i++ & 1], f.defaults, memo));
    state.counters["heap_bytes_added"] = double(Memory::TotalBytes() - heap);
}
BENCHMARK(BM_SelectPermutationMemoMiss);

// The cache lookup alone over every key of "RenderMesh", ours and absl's.
std::vector<uint64_t> MeshKeys(const PermutationFixture& f) {
    // Copies the keys out in the cache's own iteration order. Both lookup benchmarks use this
    // list, so they search for the same keys in the same order and each search is for a key that
    // is present.
    std::vector<uint64_t> keys;
    for (const auto& entry : f.table.Get(ShaderIds::RenderMesh)->Cache())
        keys.push_back(entry.key);
    return keys;
}

void BM_PermutationCacheLookup(benchmark::State& state) {
    PermutationFixture f;
    const std::vector<uint64_t> keys = MeshKeys(f);
    const ShaderPermutationCache::Table& cache = f.table.Get(ShaderIds::RenderMesh)->Cache();
    size_t i = 0;
    for (auto _ : state) {
        // Reads keys[i] unchecked, so the enumeration must have left at least one key for this
        // kind.
        benchmark::DoNotOptimize(cache.Find(keys[i]));
        // Wraps with a comparison instead of a remainder, which keeps a division by a runtime
        // value out of the timed loop.
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_PermutationCacheLookup);

#ifdef YX_BENCH_ABSL
void BM_PermutationCacheLookupAbsl(benchmark::State& state) {
    PermutationFixture f;
    const std::vector<uint64_t> keys = MeshKeys(f);
    // Filled before timing starts with the same key and value pairs as the table it is compared
    // with, so just the search is measured.
    absl::flat_hash_map<uint64_t, uint32_t> cache;
    for (const auto& entry : f.table.Get(ShaderIds::RenderMesh)->Cache())
        cache.emplace(entry.key, entry.value);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.find(keys[i]));
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_PermutationCacheLookupAbsl);
#endif

// One kind's enumeration (argument: its id; the names are interned after the
// first run, as for every context after the first that did not copy).
void BM_EnumeratePermutations(benchmark::State& state) {
    PermutationFixture f;
    UberShader& kind = *f.table.Get(uint32_t(state.range(0)));
    for (auto _ : state) {
        // The enumeration has to start from an empty cache each time, as the fixture has already
        // filled it once. The cost of freeing is therefore part of the measured time.
        kind.Cache().Free();
        kind.EnumeratePermutations(&f.programs);
    }
    state.SetLabel(kind.Shader().name);
    // Read after the loop, when the cache holds the result of the last enumeration.
    state.counters["keys"] = double(kind.Cache().Count());
}
// Runs while the benchmarks are being registered, before any of them starts. It builds a throwaway
// table to learn which ids have an uber shader, adds one argument for each, then releases
// everything so that each fixture can register the ids itself.
BENCHMARK(BM_EnumeratePermutations)->Apply([](benchmark::internal::Benchmark* b) {
    UberShaderTable table;
    ShaderId::RegisterBuiltIns();
    table.BuildBuiltIns();
    for (uint32_t id = 0; id < kBuiltInShaderCount; ++id)
        if (table.Get(id) != nullptr)
            b->Arg(id);
    table.Destroy();
    ShaderId::ReleaseAll();
});

// A context's whole table from nothing: build, resolve and enumerate the
// seventeen kinds, names interned afresh each time.
void BM_EnumerateAllKinds(benchmark::State& state) {
    ShaderProgramTable programs;
    uint64_t keys = 0;
    for (auto _ : state) {
        ShaderId::RegisterBuiltIns();
        for (uint32_t id = 0; id < kBuiltInShaderCount; ++id)
            programs.Set(ShaderId::BuiltIn(id), id + 1);
        UberShaderTable table;
        table.BuildBuiltIns();
        table.ResolveActivations(0);
        table.EnumeratePermutations(programs);
        // Reset each round so that the counter reports one table's keys and not the sum over all
        // iterations.
        keys = 0;
        for (uint32_t id = 0; id < kBuiltInShaderCount; ++id)
            keys += table.Get(id) != nullptr ? table.Get(id)->Cache().Count() : 0;
        // Teardown is inside the timed loop, since the next round must find neither programs nor
        // registered ids.
        table.Destroy();
        programs.Clear();
        ShaderId::ReleaseAll();
    }
    state.counters["keys"] = double(keys);
}
BENCHMARK(BM_EnumerateAllKinds)->Unit(benchmark::kMillisecond);

// A program with 20 float constants (10 vertex, 10 pixel) and 6 samplers.
struct CommitFixture {
    // Builds the program as a shader file in memory and loads it through the library, then binds
    // it and commits once, so that the first full upload happens before any benchmark takes its
    // baseline.
    CommitFixture() {
        gfx::PresentParams params;
        params.backBufferWidth = 16;
        params.backBufferHeight = 16;
        params.windowed = true;
        device = gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, params);
        ShaderLibraryWriter writer;
        ShaderProgramDesc program;
        program.name = "Bench";
        program.vertexBlob = test::ShaderBlob(gfx::ShaderStage::kVertex, "v");
        program.pixelBlob = test::ShaderBlob(gfx::ShaderStage::kPixel, "p");
        const char* samplers[] = {"g_samAlbedo",  "g_samGloss",   "g_samGlow",
                                  "g_samNormal1", "g_samNormal2", "g_samLayer1"};
        // Parameter p is tied to sampler i and bit i is set in the mask, which ends as 0x3F after
        // six rounds.
        for (uint16_t i = 0; i < 6; ++i) {
            writer.AddSampler({samplers[i], {1, 1, 1, 0, 2, 2, 2}, 4, i == 0});
            const uint16_t p = uint16_t(writer.AddParameter({samplers[i], ShaderParameterKind::kTexture, 0}));
            program.samplers.push_back({p, i});
            program.samplerMask = uint16_t(program.samplerMask | (1u << i));
        }
        for (uint16_t i = 0; i < 20; ++i) {
            const char* name = ShaderVars::Get(ShaderVars::g_vPointLightColorA + i).name;
            // Variables 0 to 9 become vertex constants 0 to 9 and variables 10 to 19 become pixel
            // constants 0 to 9; i = 13, for instance, is pixel constant 3.
            const uint16_t p = uint16_t(writer.AddParameter({name, ShaderParameterKind::kFloat, 1}));
            (i < 10 ? program.vertexConstants : program.pixelConstants).push_back({p, uint16_t(i % 10)});
            slots.push_back(ShaderVars::g_vPointLightColorA + i);
        }
        writer.AddProgram(program);
        file = writer.Write();
        const ShaderFileBytes bytes{"bench.fxo", file.data(), file.size()};
        library.LoadMemoryFiles(&bytes, 1, device.get());
        binding = std::make_unique<ShaderBinding>(library, device.get());
        // Twelve textures make two sets of six. Textures 0 and 6 get the last flag, matching the
        // first sampler, the only one added with true.
        for (uint32_t i = 0; i < 2 * 6; ++i) {
            gfx::Texture* texture = nullptr;
            device->CreateTexture(4, 4, 1, 0, gfx::Format::kA8R8G8B8, gfx::Pool::kManaged, &texture);
            textures.push_back(std::make_unique<TextureInternal>(texture, true, false, i % 6 == 0));
        }
        SetTextures(0);
        binding->SetProgram(&library.Program(1));
        binding->Commit();
    }
    // The binding's slots hold raw pointers to the textures, so it goes first. The device,
    // declared first among the members, is destroyed after everything made from it.
    ~CommitFixture() {
        binding.reset();
        textures.clear();
        library.FreeFileData();
    }
    // Points the six sampler slots at one set: set 0 uses textures 0 to 5 and set 1 uses 6 to 11,
    // so set 1 gives the third slot texture 8. The variables must stay in the constructor's
    // sampler order.
    void SetTextures(uint32_t set) {
        const uint32_t vars[] = {ShaderVars::g_samAlbedo,  ShaderVars::g_samGloss,   ShaderVars::g_samGlow,
                                 ShaderVars::g_samNormal1, ShaderVars::g_samNormal2, ShaderVars::g_samLayer1};
        for (uint32_t i = 0; i < 6; ++i) {
            ShaderSlot& slot = binding->Slot(vars[i]);
            slot.texture = textures[set * 6 + i].get();
            // The slot is written directly, so its change marks have to be set by hand for both
            // stages.
            slot.vertexMark = slot.pixelMark = 1;
        }
    }
    // Overwrites just the first float of each constant, which is enough to make its value differ,
    // and marks the slot for both stages.
    void ChangeConstants(float value) {
        for (uint32_t var : slots) {
            ShaderSlot& slot = binding->Slot(var);
            std::memcpy(slot.registers, &value, sizeof value);
            slot.vertexMark = slot.pixelMark = 1;
        }
    }

    std::unique_ptr<gfx::ValidatingDevice> device;
    // Declared before the library so that the bytes handed to it outlive it.
    std::vector<uint8_t> file;
    ShaderLibrary library;
    std::unique_ptr<ShaderBinding> binding;
    std::vector<std::unique_ptr<TextureInternal>> textures;
    std::vector<uint32_t> slots;
};

void BM_CommitNothingChanged(benchmark::State& state) {
    CommitFixture f;
    // Baseline after the fixture's own commit, so setup calls are left out. kAvgIterations then
    // divides the difference by the number of commits.
    const uint64_t calls = f.device->TotalCounters().calls;
    for (auto _ : state)
        f.binding->Commit();
    state.counters["device_calls_per_commit"] =
        benchmark::Counter(double(f.device->TotalCounters().calls - calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommitNothingChanged);

void BM_CommitAllChanged(benchmark::State& state) {
    CommitFixture f;
    const uint64_t calls = f.device->TotalCounters().calls;
    uint32_t i = 0;
    for (auto _ : state) {
        f.ChangeConstants(float(++i));
        // i is 1 on the first pass, which selects set 1 while the fixture left set 0 bound, so all
        // six textures change from the very first commit.
        f.SetTextures(i & 1);
        f.binding->Commit();
    }
    state.counters["device_calls_per_commit"] =
        benchmark::Counter(double(f.device->TotalCounters().calls - calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommitAllChanged);

}  // namespace

// Loading generated N x N tiled levels: the level data read through the
// resource system with its fix-up (every tile's data and placed objects
// loaded at once), beside copying the same bytes (the I/O floor; there is
// no outside library to compare with).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/thread.h"
#include "object/prototype/prototype_library.h"
#include "physics/terrain/heightfield.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_system.h"
#include "sim/simulation_manager.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "worldgen/world_gen.h"

namespace Yx {
namespace {

constexpr float kTileSide = 64.0f;
constexpr uint32_t kObjectsPerTile = 4;

// A fresh resource system with the level mounted; nothing of it loaded.
// With ioThreads the reads go through the I/O threads, as in the game;
// without, the loading thread serves each read itself, as tools do.
struct MountedLevel {
    explicit MountedLevel(uint32_t tiles, bool ioThreads = true) {
        Rs_Init();
        if (ioThreads)
            Rs_InstanceMgr::Get()->Io()->StartThreads();
        RegisterBaseEntityPrototype();
        std::string error;
        ok = worldgen::Generate(worldgen::TiledDescription("Bench", tiles, kTileSide, kObjectsPerTile), *file, error);
    }
    ~MountedLevel() {
        Rs_Shutdown();
        ClearPrototypeTable();
    }
    std::unique_ptr<worldgen::WorldFile> file = std::make_unique<worldgen::WorldFile>("bench");
    bool ok = false;
};

void LevelDataWithFixUp(benchmark::State& state) {
    const auto tiles = uint32_t(state.range(0));
    const bool ioThreads = state.range(1) != 0;
    const std::string name = worldgen::LevelName("Bench");
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto level = std::make_unique<MountedLevel>(tiles, ioThreads);
        if (!level->ok) {
            state.SkipWithError("the level cannot be generated");
            break;
        }
        bytes = level->file->RecordBytes();
        state.ResumeTiming();
        const LevelData* data = LevelDataRef::Resolve(name.c_str()).Get();
        benchmark::DoNotOptimize(data);
        if (data == nullptr || data->aggregateTiles.Count() != tiles * tiles) {
            state.SkipWithError("the level does not load");
            break;
        }
        state.PauseTiming();
        level.reset();
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(tiles * tiles);
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
}
BENCHMARK(LevelDataWithFixUp)
    ->ArgNames({"side", "io_threads"})
    ->ArgsProduct({{1, 8, 32}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

// The whole load into the simulation (worlds, tile manager, global
// objects, the fixed bubble's tiles) through the simulation manager, then
// the unload (not timed).
void LevelLoad(benchmark::State& state) {
    const auto tiles = uint32_t(state.range(0));
    const Name name = Name::Intern(worldgen::LevelName("Bench").c_str());
    SetMainThreadId(OsCurrentThreadId());
    if (!StartPhysicsKit()) {
        state.SkipWithError("the physics kit does not start");
        return;
    }
    const PhysicsHooks physics = InstallPhysicsWorldHooks();
    const SimLevelFactory factory = InstallLevelFactory();
    for (auto _ : state) {
        state.PauseTiming();
        auto level = std::make_unique<MountedLevel>(tiles);
        auto manager = std::make_unique<OxilSimulationManager>();
        manager->Init();
        state.ResumeTiming();
        const bool loaded = level->ok && manager->LoadLevel(name, false, nullptr);
        state.PauseTiming();
        manager->UnloadLevel();
        manager->Reset();
        manager.reset();
        level.reset();
        state.ResumeTiming();
        if (!loaded) {
            state.SkipWithError("the level does not load");
            break;
        }
    }
    SetSimLevelFactory(factory);
    SetPhysicsHooks(physics);
    ShutdownPhysicsKit();
    state.counters["tiles"] = double(tiles * tiles);
}
BENCHMARK(LevelLoad)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// The floor: the bytes of the same entries (level, tiles, placed objects),
// copied out of memory.
void SameBytesCopied(benchmark::State& state) {
    const auto tiles = uint32_t(state.range(0));
    MountedLevel level(tiles, false);
    std::vector<const std::string*> served;
    for (const RsMemFile::Entry& entry : level.file->m_entries)
        if (entry.descriptor != &Heightfield::StaticRsDescriptor())
            served.push_back(&entry.bytes);
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const std::string* bytes : served) {
            buffer.resize(bytes->size());
            std::memcpy(buffer.data(), bytes->data(), bytes->size());
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["tiles"] = double(tiles * tiles);
    state.SetBytesProcessed(int64_t(level.file->RecordBytes()) * int64_t(state.iterations()));
}
BENCHMARK(SameBytesCopied)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx

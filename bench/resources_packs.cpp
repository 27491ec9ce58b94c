// Reading every entry of a 200 MB pack through the resource system (name
// resolution, the request, the I/O manager's read, expansion and the blob
// built from each entry), beside `cat` of the same data file: the disk and
// page-cache limit. Each run reports its time per pack and, as vs_cat, its
// ratio to `cat` of the pack (the best of three runs just before).
//
// The pack is generated once into the system's temporary folder: 200
// entries of 1 MiB, stored or zlib.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_smoke.h"
#include "core/string.h"
#include "resources/files/file_system.h"
#include "resources/rs_blob.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_pack_file.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_pack_writer.h"
#include "resources/rs_system.h"

namespace {

using namespace Yx;

// A smoke run reads small packs of its own (the packs outlive the process).
const uint32_t kEntries = Yx::bench::SmokeOr<uint32_t>(200, 4);
const size_t kEntryBytes = Yx::bench::SmokeOr<size_t>(size_t(1) << 20, size_t(1) << 14);

std::string Root() {
    return (std::filesystem::temp_directory_path() / (bench::SmokeRun() ? "yx_bench_packs_smoke" : "yx_bench_packs"))
        .string();
}

std::string EntryName(uint32_t i) { return "Data\\Bench\\Entry" + std::to_string(i) + ".bin"; }

// Writes Win/Packs/<name>.~p under Root() unless it is there already.
void EnsurePack(const char* name, uint32_t kind) {
    const std::string path = Root() + "/Win/Packs/" + name + ".~p";
    if (std::filesystem::exists(path) && std::filesystem::exists(Root() + "/Win/Packs/" + name + ".~h"))
        return;
    std::filesystem::create_directories(Root() + "/Win/Packs");
    std::string bytes(kEntryBytes, 0);
    uint32_t state = 12345;
    RsPackWriter writer;
    String error;
    bool ok = writer.Begin(path.c_str(), error);
    const RsHashRecord hash = {};
    for (uint32_t i = 0; ok && i < kEntries; ++i) {
        // Text-like bytes: zlib packs them to about a third.
        for (char& c : bytes) {
            state = state * 1664525u + 1013904223u;
            c = char('a' + (state >> 24) % 16);
        }
        ok = writer.Add(EntryName(i).c_str(), "Blob", nullptr, 0, bytes.data(), bytes.size(), kind, hash, error);
    }
    ok = ok && writer.Finish(error);
    if (!ok) {
        std::fprintf(stderr, "resources_packs: %s\n", error.CStr());
        std::abort();
    }
}

double CatSeconds(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "cat '" + path + "' > /dev/null";
    if (std::system(command.c_str()) != 0)
        return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ReadPack(benchmark::State& state, const char* name, uint32_t kind) {
    EnsurePack(name, kind);
    FileSystem::Init();
    FileSystem::SetReadRoot(Root().c_str());
    Rs_Init();
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    const std::string relative = std::string("Win/Packs/") + name + ".~p";
    if (Rs_MountPack(relative.c_str(), false) == nullptr) {
        state.SkipWithError("the pack does not mount");
        Rs_Shutdown();
        return;
    }
    Rs_Descriptor& blob = Blob::StaticRsDescriptor();
    // The best of three, so that a cold page cache does not flatter the ratio.
    double cat = CatSeconds(Root() + "/" + relative);
    for (int i = 0; i < 2; ++i)
        cat = std::min(cat, CatSeconds(Root() + "/" + relative));
    double seconds = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < kEntries; ++i) {
            const uint32_t ref = Rs_ResolveName(EntryName(i).c_str(), blob);
            const auto* loaded = static_cast<const Blob*>(
                manager->RequestInstance(RsRefRow(ref), blob, kRsPriorityBlocking, false, true, false));
            if (loaded == nullptr || loaded->size != kEntryBytes) {
                state.SkipWithError("an entry does not load");
                break;
            }
            bytes += loaded->size;
            manager->UnloadInstance(RsRefRow(ref), blob, false, false, false);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(int64_t(bytes));
    if (cat > 0 && state.iterations() > 0)
        state.counters["vs_cat"] = seconds / double(state.iterations()) / cat;
    Rs_Shutdown();
    FileSystem::Init();
}

void BM_ReadStoredPack(benchmark::State& state) { ReadPack(state, "BenchStored", 1); }
void BM_ReadZlibPack(benchmark::State& state) { ReadPack(state, "BenchZlib", 2); }

void BM_CatPack(benchmark::State& state) {
    EnsurePack("BenchStored", 1);
    const std::string path = Root() + "/Win/Packs/BenchStored.~p";
    for (auto _ : state)
        benchmark::DoNotOptimize(CatSeconds(path));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
}

BENCHMARK(BM_CatPack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStoredPack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadZlibPack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Loads through the I/O manager and its threads: 10,000 small blobs asked at
// once (loads per second) and 32 large ones (bytes per second), each beside
// a plain read of the same data file in 64 KiB pieces with stdio, the floor
// any loader pays. vs_fread is the ratio of the two times.
//
// The packs are generated once into the system's temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/string.h"
#include "resources/files/file_system.h"
#include "resources/rs_blob.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_pack_writer.h"
#include "resources/rs_system.h"

namespace {

using namespace Yx;

// A smoke run reads small packs of its own (the packs outlive the process).
std::string Root() {
    return (std::filesystem::temp_directory_path() / (bench::SmokeRun() ? "yx_bench_io_smoke" : "yx_bench_io"))
        .string();
}

// Both the pack writer and the name lookup in LoadAll build their names here, so the two agree by
// construction.
std::string EntryName(uint32_t i) { return "Data\\Io\\Entry" + std::to_string(i) + ".bin"; }

// An existing pack is reused on its name alone, without looking inside: a changed entry count,
// entry size or byte pattern takes effect only once the old files are deleted from the temporary
// folder.
void EnsurePack(const char* name, uint32_t entries, size_t entryBytes) {
    const std::string path = Root() + "/Win/Packs/" + name + ".~p";
    // Both halves must be present; if either is missing, the pair is written again.
    if (std::filesystem::exists(path) && std::filesystem::exists(Root() + "/Win/Packs/" + name + ".~h"))
        return;
    std::filesystem::create_directories(Root() + "/Win/Packs");
    std::string bytes(entryBytes, 0);
    // The generator runs on across entries rather than restarting, so the entries differ from one
    // another while every generation gives the same bytes.
    uint32_t state = 777;
    RsPackWriter writer;
    String error;
    bool ok = writer.Begin(path.c_str(), error);
    for (uint32_t i = 0; ok && i < entries; ++i) {
        for (char& c : bytes) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of a power-of-two congruential generator
            // repeat after short periods.
            c = char(state >> 24);
        }
        ok = writer.Add(EntryName(i).c_str(), "Blob", nullptr, 0, bytes.data(), bytes.size(), 1, RsHashRecord{}, error);
    }
    ok = ok && writer.Finish(error);
    if (!ok) {
        std::fprintf(stderr, "resources_io: %s\n", error.CStr());
        std::abort();
    }
}

// Returns 0 when the file does not open, which makes LoadAll leave out the vs_fread counter.
double FreadSeconds(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return 0;
    std::vector<char> buffer(65536);
    // A short read ends the loop; a file that is an exact multiple of 64 KiB ends on a read of 0
    // bytes.
    while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
    }
    std::fclose(file);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void LoadAll(benchmark::State& state, const char* name, uint32_t entries, size_t entryBytes) {
    EnsurePack(name, entries, entryBytes);
    FileSystem::Init();
    FileSystem::SetReadRoot(Root().c_str());
    Rs_Init();
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    const std::string relative = std::string("Win/Packs/") + name + ".~p";
    // The conditions short-circuit, so no thread starts unless the pack has mounted.
    if (Rs_MountPack(relative.c_str(), false) == nullptr || !manager->Io()->StartThreads() ||
        !manager->StartResourceThread()) {
        state.SkipWithError("the pack does not mount or the threads do not start");
        Rs_Shutdown();
        return;
    }
    Rs_Descriptor& blob = Blob::StaticRsDescriptor();
    std::vector<uint32_t> rows;
    // Names become rows before the clock starts, so the timed loop holds no name lookups.
    for (uint32_t i = 0; i < entries; ++i)
        rows.push_back(RsRefRow(Rs_ResolveName(EntryName(i).c_str(), blob)));
    double floor = FreadSeconds(Root() + "/" + relative);
    // The faster of two reads, since the first may have to fill the system's file cache.
    floor = std::min(floor, FreadSeconds(Root() + "/" + relative));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Everything is requested before the one wait, so the loads can overlap.
        for (uint32_t row : rows)
            manager->RequestInstance(row, blob, kRsPriorityPrefetch, false, false, false);
        manager->WaitForAllLoads(true);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // Each row is unloaded with the timer paused, so the next iteration has to load it again.
        for (uint32_t row : rows) {
            if (manager->InstanceWord(row) == 0)
                state.SkipWithError("an entry does not load");
            manager->UnloadInstance(row, blob, false, false, false);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * entries);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entries * entryBytes));
    // Mean seconds of an iteration over the floor: 0.6 s in 20 iterations is 0.03 s, and with a
    // floor of 0.01 s the ratio is 3.
    if (floor > 0 && state.iterations() > 0)
        state.counters["vs_fread"] = seconds / double(state.iterations()) / floor;
    Rs_Shutdown();
    FileSystem::Init();
}

void BM_SmallBlobs(benchmark::State& state) { LoadAll(state, "IoSmall", bench::SmokeOr(10000u, 100u), 256); }
void BM_LargeBlobs(benchmark::State& state) {
    // A full run loads 32 × 4 MiB = 128 MiB an iteration, a smoke run 2 × 64 KiB = 128 KiB.
    LoadAll(state, "IoLarge", bench::SmokeOr(32u, 2u), bench::SmokeOr(size_t(4) << 20, size_t(64) << 10));
}

}  // namespace

// Wall time is needed because the loading happens on other threads while this one waits, and its
// CPU time would miss that work.
BENCHMARK(BM_SmallBlobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargeBlobs)->Unit(benchmark::kMillisecond)->UseRealTime();

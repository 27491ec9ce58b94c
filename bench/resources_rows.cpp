// The resource row table's hot paths: the inline get of a loaded row, and
// name resolution over a pack of 50k entries (100k lookups per iteration,
// half of them misses).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/memory.h"
#include "platform/os/os_sync.h"
#include "resources/rs_blob.h"
#include "resources/rs_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace {

using namespace Yx;

const uint32_t kEntries = bench::SmokeOr(50000u, 500u);
const uint32_t kLookups = bench::SmokeOr(100000u, 1000u);

// A pack of blob names; nothing is ever read from it.
class NamePack final : public RsFile {
public:
    // The index alone keeps each name unique, and i % 97 spreads the names over 97 folders: entry
    // 100 becomes Data\Folder3\Entry100.bin.
    NamePack() : RsFile("bench") {
        char name[64];
        for (uint32_t i = 0; i < kEntries; ++i) {
            std::snprintf(name, sizeof name, "Data\\Folder%u\\Entry%u.bin", i % 97, i);
            names.emplace_back(name);
        }
    }
    // Packs the mounted slot and the entry index into each row's location, so the file must be
    // mounted before this runs.
    void RegisterNames() override {
        for (uint32_t i = 0; i < kEntries; ++i)
            Rs_InstanceMgr::Get()->RegisterName(names[i].c_str(), Blob::StaticRsDescriptor(),
                                                RsPackedLocation(uint32_t(GetMountedSlot()), i));
    }
    const char* GetName(uint32_t entry) const override { return names[entry].c_str(); }
    const Rs_Descriptor* GetDescriptor(uint32_t) const override { return &Blob::StaticRsDescriptor(); }
    uint32_t GetEntryCount() const override { return kEntries; }
    int GetDevice() const override { return 0; }
    File* AcquireDevice(uint32_t, int) override { return nullptr; }
    void ReleaseDevice(File*, int) override {}
    RsLocation GetLocation(uint32_t) override { return RsLocation(); }
    // Together with the null device above, this refuses every read: names resolve, but no entry
    // can be loaded from here.
    bool GetReadInfo(const void*, const Rs_Descriptor&, uint32_t, RsReadInfo&, int64_t, int64_t, uint32_t,
                     String*) override {
        return false;
    }
    bool Bind() override { return BindRows(); }

    // GetName hands out pointers into these strings, so the list stays unchanged once the
    // constructor has filled it.
    std::vector<std::string> names;
};

struct World {
    // The order matters: registration needs the manager from Rs_Init and the slot that mounting
    // gives. The mount lock is held from there to the end of the constructor.
    World() {
        Rs_Init();
        pack.EnsureBound();
        Rs_MountFile(&pack);
        OsLock hold(Rs_MountLock());
        pack.RegisterNames();
    }
    // The mount list holds a plain pointer to pack, so it is cleared while pack still exists;
    // members are destroyed only after this body.
    ~World() {
        Rs_ClearMountedFiles();
        Rs_Shutdown();
    }
    NamePack pack;
};

void BM_InlineGetLoaded(benchmark::State& state) {
    World world;
    // The row owns the blob; the manager frees it at shut-down.
    Blob* blob = new (Memory::New(sizeof(Blob), kMEMTAG_RsrcSystem)) Blob();
    uint32_t ref = kRsNullRef;
    // Must come before blobRef is built, which takes the value of ref at that moment.
    Rs_InstanceMgr::Get()->BindRuntimeInstance(ref, &Blob::StaticRsDescriptor(), blob);
    const BlobRef blobRef(ref);
    for (auto _ : state)
        benchmark::DoNotOptimize(blobRef.Get());
}
BENCHMARK(BM_InlineGetLoaded);

void BM_ResolveName(benchmark::State& state) {
    World world;
    std::vector<std::string> lookups;
    // Built before the timed loop, so string formatting is not measured. Even i are hits in
    // scattered order: i = 2 picks entry 15838 of 50000, and i = 8 wraps round to 13352. Odd i
    // give names that were not registered.
    for (uint32_t i = 0; i < kLookups; ++i)
        lookups.push_back(i % 2 == 0 ? world.pack.names[(i * 7919u) % kEntries] : "data/missing" + std::to_string(i));
    Rs_Descriptor& blob = Blob::StaticRsDescriptor();
    for (auto _ : state) {
        for (const std::string& name : lookups)
            benchmark::DoNotOptimize(Rs_ResolveName(name.c_str(), blob));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
BENCHMARK(BM_ResolveName)->Unit(benchmark::kMillisecond);

}  // namespace

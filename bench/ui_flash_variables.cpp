// What a HUD frame's variable writes cost through the Flash manager: 130
// numbers a frame with FlashMovieInstance::SetNumber, each taking the Flash
// lock and finding its handle by the interned name, beside the same writes
// through bare kit variable references held by the caller (without the
// lock, and with it taken per write). The per-write figure is the time of
// one frame over 130.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_flash_pack.h"
#include "platform/flash/var_ref.h"
#include "platform/os/os_sync.h"
#include "resources/files/mem_file.h"
#include "resources/rs_blob.h"
#include "resources/rs_manager.h"
#include "resources/rs_mem_file.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "ui/flash/flash_manager.h"

namespace Yx {
namespace {

constexpr int kVariables = 130;
constexpr const char* kMovieName = "UI/Flash/Hud/Hud";
constexpr const char* kMovieFile = "Data/UI/Hud/Opt/Hud.gfx";

using bench::Munged;

// A HUD movie declaring the variables, loaded through the manager from an
// in-memory pack; the key-icon movie beside it.
struct Hud {
    RsMemFile* file = nullptr;
    FlashManager* manager = nullptr;
    FlashMovieInstance* movie = nullptr;
    std::vector<Name> names;

    Hud() {
        Rs_Init();
        std::string text = "FlashMovieDescription { Variables = [";
        for (int i = 0; i < kVariables; ++i) {
            names.push_back(Name::Intern(("g_iHudValue" + std::to_string(i)).c_str()));
            text += std::string("{ Path = \"") + names.back().CStr() + "\"; Kind = \"number\"; },";
        }
        text += "]; }";
        const std::string record = std::string("DUIMovie { FlashFile = \"") + kMovieFile + "\"; }";
        file = bench::MountPack({{kMovieName, &DUIMovie::StaticRsDescriptor(), Munged(record)},
                                 {kMovieFile, &Blob::StaticRsDescriptor(), text},
                                 {FlashManager::kKeyIconMovieName, &DUIMovie::StaticRsDescriptor(), Munged(record)}});
        manager = FlashManager::Create(nullptr);
        manager->InitKit();
        const DUIMovieRef ref = DUIMovieRef::Resolve(kMovieName);
        movie = manager->LoadMovie(false, kFlashDefaultLayer, manager->CreateMovie(ref, 1, true), ref);
    }
};

Hud& TheHud() {
    static Hud hud;
    return hud;
}

void BM_ManagerSetNumber(benchmark::State& state) {
    Hud& hud = TheHud();
    float value = 0.0f;
    for (auto _ : state) {
        for (const Name& name : hud.names)
            hud.movie->SetNumber(name, value);
        value += 1.0f;
    }
    state.SetItemsProcessed(state.iterations() * kVariables);
}

std::vector<flashkit::VarRef> BareReferences(Hud& hud) {
    std::vector<flashkit::VarRef> refs;
    for (const Name& name : hud.names)
        refs.emplace_back(hud.movie->View(), name.CStr());
    return refs;
}

void BM_BareVarRefSetNumber(benchmark::State& state) {
    Hud& hud = TheHud();
    std::vector<flashkit::VarRef> refs = BareReferences(hud);
    double value = 0.0;
    for (auto _ : state) {
        for (flashkit::VarRef& ref : refs)
            benchmark::DoNotOptimize(ref.SetNumber(value));
        value += 1.0;
    }
    state.SetItemsProcessed(state.iterations() * kVariables);
}

void BM_BareVarRefSetNumberLocked(benchmark::State& state) {
    Hud& hud = TheHud();
    std::vector<flashkit::VarRef> refs = BareReferences(hud);
    double value = 0.0;
    for (auto _ : state) {
        for (flashkit::VarRef& ref : refs) {
            OsLock lock(FlashLock());
            benchmark::DoNotOptimize(ref.SetNumber(value));
        }
        value += 1.0;
    }
    state.SetItemsProcessed(state.iterations() * kVariables);
}

BENCHMARK(BM_ManagerSetNumber);
BENCHMARK(BM_BareVarRefSetNumber);
BENCHMARK(BM_BareVarRefSetNumberLocked);

}  // namespace
}  // namespace Yx

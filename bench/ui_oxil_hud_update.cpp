// What the mission HUD's frame update costs with a full game view (12
// weapons, 4 emplacements, 4 players, 8 markers, 3 headquarters) on the
// sample data's movies: the steady state where nothing changes, a frame
// where every value changes, and beside them the bare manager writes of the
// variables the changing frame writes (the ratio is the HUD's own cost).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_flash_pack.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "platform/os/os_sync.h"
#include "resources/files/mem_file.h"
#include "resources/rs_blob.h"
#include "resources/rs_manager.h"
#include "resources/rs_mem_file.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "sim/world_type.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/flash_resources.h"
#include "ui/hud_game_view.h"
#include "ui/oxil_hud.h"

namespace Yx {
namespace {

using bench::Munged;

// Reads the whole file through its stream buffer. A file that does not open gives an empty string
// here, not an error.
std::string SampleMovie(const std::string& name) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/UI/Movies/" + name + ".gfx");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every value moves by step each frame when changing.
class FullView : public HudGameView {
public:
    bool HasMech(const Entity&) const override { return true; }
    bool WeaponSlot(const Entity&, int32_t slot, HudWeaponSlot& out) const override {
        out.inLoadout = true;
        out.hasWeapon = true;
        out.icon = slot;
        // Classes cycle through 1 to 4 over the slots: slot 3 gives 4, slot 4 gives 1 again.
        out.weaponClass = 1 + slot % 4;
        out.ammo = 30 + step;
        // Counts up from 0 to 89 and wraps, so it stays below the total of 90: step 95 gives 5.
        out.reloadTicksLeft = step % 90;
        out.reloadTicksTotal = 90;
        out.dryFireCount = uint32_t(step);
        return true;
    }
    bool EmplacementSlot(const Entity&, int32_t index, HudEmplacementSlot& out) const override {
        // Nothing here depends on step, so an emplacement reads the same in every frame.
        out = {true, index + 1, 10.0f};
        return true;
    }
    bool Health(const Entity&, float& h, float& m) const override {
        // Falls from 100 to 51, then jumps back: step 49 gives 51, step 50 gives 100.
        h = 100.0f - float(step % 50);
        m = 100.0f;
        return true;
    }
    bool Scrap(const Entity&, float& s, int32_t& active) const override {
        s = float(step);
        active = step % 4;
        return true;
    }
    bool PlayerView(const Entity&, vec3& p, vec3& f) const override {
        p = vec3(float(step % 7), 0.0f, 0.0f);
        f = vec3(0.0f, 0.0f, 1.0f);
        return true;
    }
    bool Rules(HudRulesInfo& out) const override {
        out.bossHealthSum = float(step % 100);
        out.bossHealthTotal = 100.0f;
        out.headquartersCount = 3;
        return true;
    }
    bool Headquarters(int32_t index, HudHeadquarters& out) const override {
        // The index shifts the phase, so the three differ within a frame: at step 49 they hold 99,
        // 50 and 51.
        out = {true, float(50 + (step + index) % 50), 100.0f};
        return true;
    }
    bool NeedleTarget(vec3& out) const override {
        out = vec3(100.0f, 0.0f, 50.0f);
        return true;
    }
    int32_t PlayerCount() const override { return 4; }
    int32_t LocalPlayerIndex() const override { return 0; }
    bool Player(int32_t index, HudPlayer& out) const override {
        out = {true, true, vec3(float(index * 10), 0.0f, float(step % 13)), true, float(40 + step % 60), 100.0f};
        return true;
    }
    bool StagePosition(const Entity&, const vec3&, vec2& out) const override {
        // Ignores the position passed in: every point lands on the same stage spot, which moves
        // one unit right per step and wraps after 1279.
        out = vec2(float(step % 1280), 360.0f);
        return true;
    }
    int32_t step = 0;
};

// The world, domain and view are built before the constructor body runs, hence before Rs_Init. The
// view is held by value, so the pointer given to SetHudGameView stays good as long as the Setup
// does.
struct Setup {
    RsMemFile* file = nullptr;
    FlashManager* manager = nullptr;
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("BenchHudDomain")};
    Entity* owner = nullptr;
    FullView view;
    OxilHud* hud = nullptr;

    Setup() {
        Rs_Init();
        std::vector<RsMemFile::Entry> entries;
        for (const char* name : {"HUD", "Subtitles", "TextChat", "HUDAnnotations", "HUD3DSpace"}) {
            // Each movie needs two entries tied by the file path: a DUIMovie whose FlashFile names
            // the path, and a Blob under that path with the bytes. "HUD" gives UI/Flash/HUD/HUD
            // and Data/UI/HUD/Opt/HUD.gfx.
            const std::string movie = std::string("UI/Flash/") + name + "/" + name;
            const std::string file = std::string("Data/UI/") + name + "/Opt/" + name + ".gfx";
            entries.push_back(
                {movie, &DUIMovie::StaticRsDescriptor(), Munged("DUIMovie { FlashFile = \"" + file + "\"; }")});
            entries.push_back({file, &Blob::StaticRsDescriptor(), SampleMovie(name)});
        }
        // Points at the HUD blob added in the loop, so it needs no blob of its own.
        entries.push_back({FlashManager::kKeyIconMovieName, &DUIMovie::StaticRsDescriptor(),
                           Munged("DUIMovie { FlashFile = \"Data/UI/HUD/Opt/HUD.gfx\"; }")});
        file = bench::MountPack(std::move(entries));
        manager = FlashManager::Create(nullptr);
        manager->InitKit();
        owner = Entity::Create(Name::Intern("BenchMech"), &world, &domain);
        owner->AddComponent(new CoTransform);
        SetHudGameView(&view);
        hud = new OxilHud(owner);
        for (int i = 0; i < 8; ++i)
            hud->AddStatusSlot(vec3(float(i * 10), 0.0f, 20.0f));
        hud->SetState(2);
        // Runs one update during setup, so the work of the first frame stays out of the timed
        // loops.
        hud->Update(FlashManager::kStep);
    }
};

// Built on the first call and shared by all three benchmarks, so the view's step and the HUD's
// state carry over from one run to the next.
Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_HudUpdateSteady(benchmark::State& state) {
    Setup& s = TheSetup();
    // An earlier run may have left another step. The untimed update takes in the reset, so the
    // loop sees only unchanged values.
    s.view.step = 0;
    s.hud->Update(FlashManager::kStep);
    for (auto _ : state)
        s.hud->Update(FlashManager::kStep);
}

void BM_HudUpdateEverythingChanges(benchmark::State& state) {
    Setup& s = TheSetup();
    // WriteCount is a running total over the shared HUD, so only the difference belongs to this
    // run.
    const uint64_t before = s.hud->WriteCount();
    for (auto _ : state) {
        // Moves before the update, so even the first pass differs from the last frame shown. The
        // wrapping values change too, since neighbouring steps never share a remainder.
        ++s.view.step;
        s.hud->Update(FlashManager::kStep);
    }
    // kAvgIterations divides by the passes: 6000 writes over 300 passes would report 20.
    state.counters["writes"] =
        benchmark::Counter(double(s.hud->WriteCount() - before), benchmark::Counter::kAvgIterations);
}

// The bare writes: as many manager writes per frame as the changing
// update makes, to one declared number.
void BM_BareWritesOfAChangingFrame(benchmark::State& state) {
    Setup& s = TheSetup();
    const uint64_t before = s.hud->WriteCount();
    // One untimed changing frame supplies the number of writes that each timed pass repeats.
    ++s.view.step;
    s.hud->Update(FlashManager::kStep);
    const uint64_t writes = s.hud->WriteCount() - before;
    // Interned once outside the loop, so the timing holds the writes and not the name lookup.
    const Name name = Name::Intern("g_MaxHealth");
    float value = 0.0f;
    for (auto _ : state) {
        for (uint64_t i = 0; i < writes; ++i)
            s.hud->HudMovie()->SetNumber(name, value);
        // Each pass writes a different number from the one before, while the writes within a pass
        // all carry the same one.
        value += 1.0f;
    }
}

BENCHMARK(BM_HudUpdateSteady);
BENCHMARK(BM_HudUpdateEverythingChanges);
BENCHMARK(BM_BareWritesOfAChangingFrame);

}  // namespace
}  // namespace Yx

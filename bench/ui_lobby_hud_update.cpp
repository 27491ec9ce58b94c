// What the lobby HUD's frame update costs in the steady state (its movies
// made, walking the lobby, nothing changed) on the sample data's movies,
// beside the mission HUD's steady update on the same movies' manager (the
// mission HUD without a game view: its own frame work only), and the lobby
// bar's status update alone: steady (nothing changed, four players) and
// with every variable written again.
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
#include "resources/files/mem_file.h"
#include "resources/rs_blob.h"
#include "resources/rs_system.h"
#include "sim/world_type.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_resources.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/oxil_hud.h"

namespace Yx {
namespace {

using bench::Munged;

// Reads the whole file into a string. A file that cannot be opened yields an empty string and no
// error, so a wrong sample directory shows up only later, as a movie with no content.
std::string SampleMovie(const std::string& name) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/UI/Movies/" + name + ".gfx");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Four players, a mission selected and a countdown running.
struct BenchSession : LobbyHudSession {
    int32_t LocalPlayerIndex() override { return 0; }
    bool IsInLobby() override { return true; }
    int32_t PlayerSlotCount() override { return 4; }
    // Fills the outputs for any slot and lets the result say whether the slot exists: 0 to 3 do,
    // and of these 0 and 2 are ready. The name is a static built once, so the session adds little
    // to the time being measured.
    bool PlayerSlot(int32_t slot, WString& name, bool& human, bool& ready) override {
        static const WString kName(u"Player/One");
        name = kName;
        human = true;
        ready = slot % 2 == 0;
        return slot >= 0 && slot < 4;
    }
    // Every call gives the same view, with the countdown held at 30 seconds. A value that moved
    // would make the HUD write variables again, and the update would no longer be steady.
    bool ReadGameView(LobbyGameView& out) override {
        out.selectedMap = 1;
        out.missionId = 1;
        out.displayMap = 1;
        out.displayMission = 1;
        out.launchCountdown = 30.0f;
        return true;
    }
    bool IsSearching() override { return false; }
    bool IsTransmittingVoice() override { return false; }
};

// Shared by all the benchmarks below. The HUDs and the manager are held by plain pointers and stay
// alive until the process ends; the session is a member because SetLobbyHudSession is given its
// address.
struct Setup {
    BenchSession session;
    RsMemFile* file = nullptr;
    FlashManager* manager = nullptr;
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("BenchLobbyHudDomain")};
    Entity* avatar = nullptr;
    Entity* mech = nullptr;
    OxilLobbyHud* lobby = nullptr;
    OxilHud* mission = nullptr;

    Setup() {
        Rs_Init();
        std::vector<RsMemFile::Entry> entries;
        // Each name yields two pack entries: a DUIMovie record and the blob its FlashFile points
        // to. For "HUD" these are UI/Flash/HUD/HUD and Data/UI/HUD/Opt/HUD.gfx.
        for (const char* name : {"LobbyHUD", "HUD", "Subtitles", "TextChat", "HUDAnnotations", "HUD3DSpace", "MechBay",
                                 "CustomizeLobbyHUD", "MatchmakeLobbyHUD2", "PostMission", "RegimentUpdates",
                                 "Credits"}) {
            const std::string movie = std::string("UI/Flash/") + name + "/" + name;
            const std::string file = std::string("Data/UI/") + name + "/Opt/" + name + ".gfx";
            entries.push_back(
                {movie, &DUIMovie::StaticRsDescriptor(), Munged("DUIMovie { FlashFile = \"" + file + "\"; }")});
            entries.push_back({file, &Blob::StaticRsDescriptor(), SampleMovie(name)});
        }
        // Reuses the HUD blob already added by the loop, so no further file is read.
        entries.push_back({FlashManager::kKeyIconMovieName, &DUIMovie::StaticRsDescriptor(),
                           Munged("DUIMovie { FlashFile = \"Data/UI/HUD/Opt/HUD.gfx\"; }")});
        file = bench::MountPack(std::move(entries));
        manager = FlashManager::Create(nullptr);
        manager->InitKit();
        avatar = Entity::Create(Name::Intern("BenchAvatar"), &world, &domain);
        avatar->AddComponent(new CoTransform);
        mech = Entity::Create(Name::Intern("BenchMech"), &world, &domain);
        mech->AddComponent(new CoTransform);
        // Set before the lobby HUD is constructed and updated, so that its first frames already
        // find the four players.
        SetLobbyHudSession(&session);
        lobby = new OxilLobbyHud(avatar);
        // Past the session's start count: walking the lobby.
        for (int i = 0; i < 20; ++i)
            lobby->Update(FlashManager::kStep);
        mission = new OxilHud(mech);
        mission->SetState(2);
        // One update outside the timing takes the work of the first frame after the state change.
        mission->Update(FlashManager::kStep);
    }
};

// Built on the first call, so the loading falls before the timed loop of whichever benchmark runs
// first.
Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_LobbyHudUpdateSteady(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        s.lobby->Update(FlashManager::kStep);
}

void BM_MissionHudUpdateSteady(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        s.mission->Update(FlashManager::kStep);
}

// The flag is the only difference from BM_LobbyStatusEverySourceChanged: with false the unchanged
// session leaves nothing to write, with true every variable is written again.
void BM_LobbyStatusSteady(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        s.lobby->UpdateStatus(false);
}

void BM_LobbyStatusEverySourceChanged(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        s.lobby->UpdateStatus(true);
}

BENCHMARK(BM_LobbyHudUpdateSteady);
BENCHMARK(BM_LobbyStatusSteady);
BENCHMARK(BM_LobbyStatusEverySourceChanged);
BENCHMARK(BM_MissionHudUpdateSteady);

}  // namespace
}  // namespace Yx

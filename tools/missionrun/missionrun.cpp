// missionrun: plays a mission of the level list headless from the game's
// data root (named by the path file YxCONFIG, found as the game finds it)
// and prints what happened: one line per event and a result line.
//
//   missionrun --map N --mission M --seed S [--players 1|2] [--local-player I] [--hud] [--quiet]
//              [--ticks LIMIT] [--seams TICK] [--where TICK] [--pilot idle|turret|patrol] [--record FILE]
//              [--trace FILE]
//   missionrun --playback FILE [--hud] [--quiet] [--ticks LIMIT] [--trace FILE]
//
// --hud installs the mission HUD and prints its lines (objectives, waves,
// timers, notices) as they change; --quiet prints the result line alone
// (and errors). --seams prints the seam census line after tick TICK (the
// census test reads it); --where prints where each player's mech and enemy stands
// after tick TICK. --pilot plays every player's pad with a scripted
// pilot; --record writes the game's lock-step input and tick checks to
// FILE, which --playback plays again in place of the pads (its map,
// mission and seed are the recording's), checking every tick against it and
// printing its verdict after the result line. --trace writes the game's
// sync trace as text (every tick's block, in order) to FILE, to compare two
// plays line by line where their trace hashes part.
//
// Exit code 0 when the mission ended, 2 when the tick limit was reached
// first, 3 when a playback differed from its recording, 4 when a playback
// refused its recording because the body after the header is cut short or
// does not read (the log names the byte and what failed), 1 for a usage or
// data error (no data root, a map or mission the level list lacks, the
// lobby, a recording whose header is unreadable, a trace file that cannot
// be written).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "app/app_rules_services.h"
#include "app/data_paths.h"
#include "app/frontend.h"
#include "app/game_registration.h"
#include "app/level_registry.h"
#include "app/script_enum_export.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "game/combat/co_damageable.h"
#include "game/rules/game_rules.h"
#include "game/rules/team_entity_list.h"
#include "missionrun/mission_run.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/type_registry.h"
#include "platform/os/os_file.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace {

using Yx::missionrun::MissionRunOptions;

constexpr const char* kUsage =
    "usage: missionrun --map N --mission M --seed S [--players 1|2] [--local-player I] [--hud] [--quiet] "
    "[--ticks LIMIT] [--seams TICK] [--where TICK] [--pilot idle|turret|patrol] [--record FILE] [--trace FILE]\n"
    "       missionrun --playback FILE [--hud] [--quiet] [--ticks LIMIT] [--trace FILE]\n";

// An absolute form of a path given on the command line.
std::string AbsolutePath(const char* path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? std::string(path) : absolute.string();
}

// A whole decimal number in [low, high].
bool ParseNumber(const char* text, long long low, long long high, long long& out) {
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Prints "tick T player P at X Y Z" for each player's mech after tick at,
// then "tick T enemy I <prototype> at X Y Z" for each damageable of the
// hostile team (its units, not the weapons they hold) in its list order.
void PrintPlayersAt(const Yx::test::GameWorldRunnerCore& runner, uint32_t at, uint32_t tick) {
    if (tick != at)
        return;
    Yx::GameRules* rules = runner.Rules();
    const int32_t players = rules != nullptr ? int32_t(rules->PlayerCount()) : 0;
    const auto print = [tick](const char* kind, int32_t index, const char* name, const Yx::Entity* entity) {
        Yx::CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
        if (transform == nullptr)
            return;
        const Yx::vec3 p = transform->GetAbsPosition();
        std::printf("tick %u %s %d%s%s at %.2f %.2f %.2f\n", tick, kind, index, *name != '\0' ? " " : "", name,
                    double(p.x), double(p.y), double(p.z));
    };
    for (int32_t player = 0; player < players; ++player)
        print("player", player, "", rules->GetPlayerEntity(player));
    const Yx::TeamEntityList* hostile = rules != nullptr ? rules->GetTeamList(Yx::kTEAM_Hostile) : nullptr;
    if (hostile == nullptr)
        return;
    int32_t index = 0;
    for (const Yx::Entity* enemy : hostile->Entities())
        if (Yx::CoDamageable::Of(enemy) != nullptr)
            print("enemy", index++, enemy->GetPrototypeName().CStr(), enemy);
}

bool ParseArguments(int argc, char** argv, MissionRunOptions& options, bool& quiet, long long& whereTick,
                    std::string& tracePath) {
    bool map = false, mission = false, seed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--hud" || option == "--quiet") {
            (option == "--hud" ? options.hud : quiet) = true;
            continue;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long number = 0;
        bool ok = false;
        if (option == "--map") {
            ok = map = ParseNumber(value, 0, std::numeric_limits<int32_t>::max(), number);
            options.map = int32_t(number);
        } else if (option == "--mission") {
            ok = mission = ParseNumber(value, 0, std::numeric_limits<int32_t>::max(), number);
            options.mission = int32_t(number);
        } else if (option == "--seed") {
            ok = seed = ParseNumber(value, 0, std::numeric_limits<uint32_t>::max(), number);
            options.seed = uint32_t(number);
        } else if (option == "--players") {
            ok = ParseNumber(value, 1, 2, number);
            options.players = int32_t(number);
        } else if (option == "--local-player") {
            ok = ParseNumber(value, 0, 1, number);
            options.localPlayer = int32_t(number);
        } else if (option == "--ticks") {
            ok = ParseNumber(value, 1, std::numeric_limits<uint32_t>::max(), number);
            options.tickLimit = uint32_t(number);
        } else if (option == "--pilot") {
            ok = value != nullptr && Yx::missionrun::PilotByName(value, options.pilot);
        } else if (option == "--record" || option == "--playback") {
            ok = value != nullptr && *value != '\0';
            (option == "--record" ? options.recordPath : options.playbackPath) = ok ? AbsolutePath(value) : "";
        } else if (option == "--trace") {
            ok = value != nullptr && *value != '\0';
            tracePath = ok ? value : "";
            options.traceText = ok;
        } else if (option == "--where") {
            ok = ParseNumber(value, 0, std::numeric_limits<uint32_t>::max(), whereTick);
        } else if (option == "--seams") {
            ok = ParseNumber(value, 0, std::numeric_limits<uint32_t>::max(), number);
            const uint32_t at = uint32_t(number);
            options.whilePlaying = [at](uint32_t tick) {
                if (tick != at)
                    return;
                const std::vector<Yx::SeamCensusEntry> census = Yx::TakeSeamCensus();
                std::printf("%s\n%s\n", Yx::SeamCensusLine(census).c_str(), Yx::SeamCensusNamesLine(census).c_str());
            };
        }
        if (!ok) {
            std::fprintf(stderr, "missionrun: %s%s%s: not understood\n", option.c_str(), value != nullptr ? " " : "",
                         value != nullptr ? value : "");
            return false;
        }
        ++i;
    }
    if (!options.playbackPath.empty()) {
        if (map || mission || seed || options.players != 1 || options.pilot != Yx::missionrun::PilotKind::kNone ||
            !options.recordPath.empty()) {
            std::fprintf(stderr, "missionrun: --playback plays the recording's set-up, with no pilot or recording\n");
            return false;
        }
        return true;
    }
    if (!map || !mission || !seed)
        return false;
    if (options.localPlayer >= options.players) {
        std::fprintf(stderr, "missionrun: --local-player %d: a game of %d player(s)\n", options.localPlayer,
                     options.players);
        return false;
    }
    return true;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// Empty when the level list has map and its mission; else the one line
// that says why not, with the maps and missions it has.
std::string UnknownMission(const Yx::LevelRegistry& registry, int32_t map, int32_t mission) {
    if (uint32_t(map) == Yx::kLobbyLevelId)
        return "map " + std::to_string(map) + " is the lobby, which is not played headless";
    std::string maps;
    for (const Yx::LevelInfo& level : registry.Levels()) {
        maps += maps.empty() ? "" : ", ";
        maps += "map " + std::to_string(level.levelID);
        if (level.levelID == Yx::kLobbyLevelId) {
            maps += " (the lobby)";
            continue;
        }
        std::string missions;
        for (const Yx::MissionInfo& info : level.missions)
            missions += (missions.empty() ? "" : ", ") + std::to_string(info.missionID);
        maps += " (missions " + (missions.empty() ? std::string("none") : missions) + ")";
    }
    const Yx::LevelInfo* level = registry.FindLevel(uint32_t(map));
    if (level == nullptr)
        return "the level list has no map " + std::to_string(map) + "; it has " + maps;
    if (level->FindMission(uint32_t(mission)) == nullptr)
        return "map " + std::to_string(map) + " has no mission " + std::to_string(mission) + "; the level list has " +
               maps;
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    MissionRunOptions options;
    bool quiet = false;
    long long whereTick = -1;
    std::string tracePath;
    if (!ParseArguments(argc, argv, options, quiet, whereTick, tracePath)) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (quiet)
        Yx::TraceTag::SetLevel(Yx::TT_All, Yx::TL_Error);
    // The built data root, as the game finds it: its prototypes are what a
    // data root made by a build has and the source folder data/ lacks.
    const Yx::DataPathSurroundings surroundings = Yx::DataPathSurroundings::FromProcess();
    const Yx::String noData = Yx::MissingDataRoot(surroundings, "Data/All.proto");
    if (!noData.IsEmpty()) {
        std::fprintf(stderr, "missionrun: %s\n", noData.CStr());
        return 1;
    }
    const std::string root = Yx::OsNativePath(Yx::DataReadRoot(surroundings).CStr());
    if (!Yx::Rs_Init()) {
        std::fputs("missionrun: the resource system does not start\n", stderr);
        return 1;
    }
    // The types and enumerations, as the application registers them
    // before any record or prototype names one.
    Yx::RegisterCoreTypes();
    Yx::RegisterGameTypes();
    Yx::ExportScriptEnums();
    int code = 1;
    {
        // The simulation's passes and the camera registry, as the
        // application installs them before its worlds are made.
        const Yx::missionrun::MissionProgramHooks hooks;
        Yx::test::GameWorldRunnerCore runner;
        if (runner.Open()) {
            if (whereTick >= 0) {
                options.whilePlaying = [&runner, at = uint32_t(whereTick),
                                        census = std::move(options.whilePlaying)](uint32_t tick) {
                    if (census)
                        census(tick);
                    PrintPlayersAt(runner, at, tick);
                };
            }
            Yx::missionrun::MissionRun run(runner);
            std::string error;
            if (!run.Prepare(root, true, error)) {
                std::fprintf(stderr, "missionrun: %s\n", error.c_str());
            } else if (Yx::LevelRegistry* registry = Yx::LevelRegistry::Create()) {
                // The game's own level list, as the application reads it.
                registry->LoadAll();
                std::string unknown;
                if (!options.playbackPath.empty() && !Yx::missionrun::RecordedOptions(options.playbackPath, options, unknown))
                    unknown = unknown.empty() ? "the recording cannot be read" : unknown;
                if (unknown.empty())
                    unknown = UnknownMission(*registry, options.map, options.mission);
                if (!unknown.empty()) {
                    std::fprintf(stderr, "missionrun: %s\n", unknown.c_str());
                } else {
                    Yx::AppRulesLevelList levels;
                    run.UseLevelList(levels);
                    const Yx::missionrun::MissionRunReport report = run.Play(options);
                    std::fputs(quiet ? (report.ResultLine(options) + "\n").c_str() : report.Text(options).c_str(),
                               stdout);
                    if (quiet && !report.playback.empty())
                        std::printf("%s\n", report.playback.c_str());
                    const bool traceLost = !tracePath.empty() && !WriteText(tracePath, report.trace);
                    if (traceLost)
                        std::fprintf(stderr, "missionrun: the trace %s cannot be written\n", tracePath.c_str());
                    code = !report.started || traceLost                       ? 1
                           : report.playbackDamaged                              ? 4
                           : !options.playbackPath.empty() && !report.playbackAgreed ? 3
                           : report.ended                                       ? 0
                                                                                : 2;
                }
                run.Release();
                Yx::LevelRegistry::Destroy();
            }
        }
        runner.Close();
        Yx::Rs_ClearMountedFiles();
        Yx::Rs_Shutdown();
    }
    return code;
}

// missionrun: plays a mission of the level list headless from the game's
// data root (named by the path file YxCONFIG of the working folder, as for
// the game) and prints what happened: one line per event and a result line.
//
//   missionrun --map N --mission M --seed S [--players 1|2] [--local-player I] [--hud] [--ticks LIMIT]
//              [--seams TICK]
//
// --seams prints the seam census line after tick TICK (the census test
// reads it).
//
// Exit code 0 when the mission ended, 2 when the tick limit was reached
// first, 1 for a usage or data error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "app/app_rules_services.h"
#include "app/game_registration.h"
#include "app/level_registry.h"
#include "app/script_enum_export.h"
#include "app/seam_census.h"
#include "missionrun/mission_run.h"
#include "object/reflection/type_registry.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace {

using Yx::missionrun::MissionRunOptions;

constexpr const char* kUsage =
    "usage: missionrun --map N --mission M --seed S [--players 1|2] [--local-player I] [--hud] [--ticks LIMIT] "
    "[--seams TICK]\n";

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

bool ParseArguments(int argc, char** argv, MissionRunOptions& options) {
    bool map = false, mission = false, seed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--hud") {
            options.hud = true;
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
        } else if (option == "--seams") {
            ok = ParseNumber(value, 0, std::numeric_limits<uint32_t>::max(), number);
            const uint32_t at = uint32_t(number);
            options.whilePlaying = [at](uint32_t tick) {
                if (tick == at)
                    std::printf("%s\n", Yx::SeamCensusLine(Yx::TakeSeamCensus()).c_str());
            };
        }
        if (!ok) {
            std::fprintf(stderr, "missionrun: %s%s%s: not understood\n", option.c_str(), value != nullptr ? " " : "",
                         value != nullptr ? value : "");
            return false;
        }
        ++i;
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

// The read path of the working folder's path file (a line "read_path_pc
// <path>"; the last such line wins), under the working folder when
// relative; empty when there is none.
std::string DataRootFromPathFile() {
    std::ifstream file("YxCONFIG");
    std::string root;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string key, value;
        if (fields >> key >> value && key == "read_path_pc")
            root = value;
    }
    if (root.empty())
        return root;
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(root, error);
    return error ? std::string() : path.string();
}

}  // namespace

int main(int argc, char** argv) {
    MissionRunOptions options;
    if (!ParseArguments(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string root = DataRootFromPathFile();
    if (root.empty()) {
        std::fputs("missionrun: YxCONFIG: no read_path_pc in the working folder (run it in build/ or build-run/)\n",
                   stderr);
        return 1;
    }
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
        Yx::test::GameWorldRunnerCore runner;
        if (runner.Open()) {
            Yx::missionrun::MissionRun run(runner);
            std::string error;
            if (!run.Prepare(root, true, error)) {
                std::fprintf(stderr, "missionrun: %s\n", error.c_str());
            } else if (Yx::LevelRegistry* registry = Yx::LevelRegistry::Create()) {
                // The game's own level list, as the application reads it.
                registry->LoadAll();
                Yx::AppRulesLevelList levels;
                run.UseLevelList(levels);
                const Yx::missionrun::MissionRunReport report = run.Play(options);
                std::fputs(report.Text(options).c_str(), stdout);
                code = !report.started ? 1 : report.ended ? 0 : 2;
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

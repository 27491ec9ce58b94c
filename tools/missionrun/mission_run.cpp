// The play: the data root's preparation, the pilot's and the program's
// hooks, and a play's tick by tick report of phases, states, voices,
// cutscenes, script events and the HUD. What the game's notifications tell
// is in mission_run_tally.cpp, the report's text and the end state in
// mission_run_report.cpp.
#include "missionrun/mission_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "animation/skeleton_pass.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "cutscene/commands/game_cutscene_services.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/chatter_manager.h"
#include "dialogue/co_voice.h"
#include "dialogue/strings/game_stories.h"
#include "dialogue/strings/string_table_manager.h"
#include "game/buffs/buff.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/combat/damage_info.h"
#include "game/combat/damageable_listener.h"
#include "game/components/co_resource.h"
#include "game/components/co_shepherd.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/player/camera_registry.h"
#include "game/rules/data/experience.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/data/loot_table.h"
#include "game/rules/mission.h"
#include "game/rules/mission_data.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/shift_story.h"
#include "game/rules/spawn_event.h"
#include "game/rules/spawn_wave_data.h"
#include "game/rules/stat_list.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/test_sample_level_list.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "missionrun/mission_run_internal.h"
#include "navigation/navigation_hooks.h"
#include "navigation/navigation_system.h"
#include "net/setup_data.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/messages.h"
#include "object/reflection/languages.h"
#include "object/reflection/rtti_type.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "physics/character/physics_character_hooks.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/world/collision_layers.h"
#include "profile/data/achievement_ids.h"
#include "profile/extended_oxil_profile_data.h"
#include "render/device/graphics_manager.h"
#include "render/scene/material_list.h"
#include "resources/files/file_stream.h"
#include "resources/files/file_system.h"
#include "resources/rs_pack_mount.h"
#include "sim/game_enums.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_recording.h"
#include "sim/world_type.h"
#include "ui/flash/flash_manager.h"
#include "world/hint_manager.h"
#include "world/tutorial_cards.h"

namespace Yx::missionrun {

namespace {

// The mission scripts' folder below the data root, and the packs the
// missions read: the game's records and the missions' levels (the
// end-to-end level and the sample level, the hangar mission's).
constexpr const char* kScriptFolder = "Data/Script/Missions";
constexpr const char* kRecordPack = "Win/Packs/Game.~p";
constexpr const char* kLevelPack = "Win/Packs/E2E.~p";
constexpr const char* kSampleLevelPack = "Win/Packs/Sample.~p";
// The art: meshes, rigs and the clips the units walk by.
constexpr const char* kArtPack = "Win/Packs/Art.~p";
// The sounds' records: the voice banks' line lengths time the voices' lines.
constexpr const char* kAudioPack = "Win/Packs/Audio.~p";

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A mission script whose functions also append "<script> <event> [name]"
// to the global list MissionRunLog (once per table: a script that runs
// another keeps the other's record). The functions are called through as
// they were; a script without a closing "return <table>" is kept as it is.
std::string Instrumented(const std::string& text, const std::string& script) {
    const size_t at = text.rfind("\nreturn ");
    if (at == std::string::npos)
        return text;
    const std::string table = text.substr(at + 8, text.find_first_of(" \r\n", at + 8) - at - 8);
    const std::string wrap =
        "\nMissionRunLog = MissionRunLog or {}\n"
        "if not rawget(" +
        table +
        ", 'logged') then\n"
        "    rawset(" +
        table +
        ", 'logged', true)\n"
        "    for _, key in ipairs({'MissionStart', 'SubMissionComplete', 'notificationCallBack'}) do\n"
        "        local f = rawget(" +
        table +
        ", key)\n"
        "        if f then\n"
        "            " +
        table +
        "[key] = function(self, a, b, c)\n"
        "                local what = key == 'notificationCallBack' and b or key\n"
        "                if key == 'SubMissionComplete' then what = what .. ' ' .. tostring(a) end\n"
        "                if key == 'notificationCallBack' and (type(c) == 'number' or type(c) == 'string') then what = "
        "what .. ' ' .. c end\n"
        "                MissionRunLog[#MissionRunLog + 1] = '" +
        script +
        " ' .. what\n"
        "                return f(self, a, b, c)\n"
        "            end\n"
        "        end\n"
        "    end\n"
        "end";
    return text.substr(0, at) + wrap + text.substr(at);
}

const char* PhaseName(int32_t phase) {
    switch (phase) {
        case VantorRules::kPhase_None:
            return "none";
        case VantorRules::kPhase_PreMission:
            return "pre-mission countdown";
        case VantorRules::kPhase_Combat:
            return "combat";
        case VantorRules::kPhase_Outcome:
            return "outcome";
        case VantorRules::kPhase_Results:
            return "results";
        case VantorRules::kPhase_Exit:
            return "exit";
        default:
            return "unknown";
    }
}

const char* SpawnStateName(int32_t state) {
    switch (state) {
        case SpawnManager::kState_OpeningCalm:
            return "opening calm";
        case SpawnManager::kState_PlacingClosets:
            return "placing closets";
        case SpawnManager::kState_Calm:
            return "calm";
        case SpawnManager::kState_WaveStart:
            return "wave start";
        case SpawnManager::kState_Spawning:
            return "spawning";
        case SpawnManager::kState_WaveEnd:
            return "wave end";
        case SpawnManager::kState_Victory:
            return "victory";
        case SpawnManager::kState_Defeat:
            return "defeat";
        default:
            return "unknown";
    }
}

// The mission HUD's calls among the recording doubles' calls from first on,
// as "tick T hud <call>"; a call that repeats the last one of its kind (the
// same function) changes nothing a player sees and is left out.
void ReportHudCalls(const std::vector<std::string>& calls, size_t& first, const std::string& at,
                    std::map<std::string, std::string>& shown, MissionRunReport& report) {
    for (; first < calls.size(); ++first) {
        const std::string& call = calls[first];
        const size_t scope = call.find("Hud::");
        if (scope == std::string::npos || (scope != 0 && call.compare(0, scope, "Oxil") != 0))
            continue;
        std::string what = call.substr(scope + 5);
        const std::string kind = what.substr(0, what.find(' '));
        // The timer as a player reads it: whole seconds left.
        float seconds = 0.0f;
        int paused = 0;
        if (kind == "SetMissionTimer" && std::sscanf(what.c_str(), "SetMissionTimer %f %d", &seconds, &paused) == 2)
            what = kind + " " + std::to_string(std::max(0, int(std::ceil(seconds)))) + "s" + (paused ? " paused" : "");
        std::string& last = shown[kind];
        if (last == what)
            continue;
        last = what;
        report.events.push_back(at + " hud " + what);
    }
}

// The Flash layer over a headless device, which a tutorial card needs to
// come up; made for --hud only, whose lines tell the card. Nothing calls
// the movies' script commands (no keys are pressed), and no pause service
// is installed, so a card holds nothing here.
class HeadlessFlash {
public:
    HeadlessFlash() {
        if (GraphicsManager::Get() == nullptr) {
            int32_t width = 1280, height = 720;
            m_graphics = GraphicsManager::Create(width, height, 0, nullptr) != nullptr;
        }
        FlashManager* flash = FlashManager::Create(nullptr);
        if (flash != nullptr && !flash->InitKit())
            FlashManager::Shutdown();
    }
    ~HeadlessFlash() {
        FlashManager::Shutdown();
        if (m_graphics)
            GraphicsManager::Destroy();
    }
    HeadlessFlash(const HeadlessFlash&) = delete;
    HeadlessFlash& operator=(const HeadlessFlash&) = delete;

private:
    bool m_graphics = false;
};

// What the local HUD is given by the tutorial cards and the hints, which
// reach it past the recording HUD's calls: "hud card <name> shown", "hud
// card <name> unpaused" and "hud card hidden" as the card changes, and
// "hud hint <line>" as a hint becomes current.
struct GuidanceShown {
    Name card;
    bool paused = false;
    const Hint* hint = nullptr;
    std::vector<vec3> route;

    void Report(const GameRules& rules, const std::string& at, MissionRunReport& report) {
        const TutorialCardManager& cards = rules.Cards();
        if (cards.CurrentCardName() != card || cards.IsPaused() != paused) {
            if (cards.CurrentCardName().IsEmpty())
                report.events.push_back(at + " hud card hidden");
            else
                report.events.push_back(at + " hud card " + cards.CurrentCardName().CStr() +
                                        (cards.IsPaused() ? " shown" : " unpaused"));
            card = cards.CurrentCardName();
            paused = cards.IsPaused();
        }
        const Hint* current = rules.Hints().CurrentHint();
        if (current != nullptr && current != hint) {
            const char* line = current->text.GetName();
            report.events.push_back(at + " hud hint " + (line != nullptr ? line : "-"));
        }
        hint = current;
        // The first player's route: its next waypoint and how many are left.
        Array<vec3> waypoints;
        if (const NavigationSystem* guide = rules.GetNavigationSystem())
            guide->GetPlayerWaypoints(0, waypoints);
        const std::vector<vec3> now(waypoints.begin(), waypoints.end());
        const auto same = [](const vec3& a, const vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        if (now.size() != route.size() || !std::equal(now.begin(), now.end(), route.begin(), same)) {
            char line[96];
            if (now.empty())
                std::snprintf(line, sizeof line, " hud route none");
            else
                std::snprintf(line, sizeof line, " hud route next %.0f %.0f %.0f of %zu", double(now[0].x),
                              double(now[0].y), double(now[0].z), now.size());
            report.events.push_back(at + line);
            route = now;
        }
    }
};

}  // namespace

void HookPilot(test::GameWorldRunnerCore& runner, Pilot& pilot) {
    runner.pads = [&pilot](int32_t player, uint32_t tick) { return pilot.PadFor(player, tick); };
    runner.cameras = [&pilot](int32_t player, uint32_t tick, vec3& position, quat& orientation) {
        return pilot.CameraFor(player, tick, position, orientation);
    };
    runner.beforeRemoteHeartbeat = [&pilot](int32_t peer, uint32_t tick, DeterministicGateway& gateway) {
        pilot.SendWeaponOperations(peer, tick, gateway);
    };
}

void UnhookPilot(test::GameWorldRunnerCore& runner) {
    runner.pads = nullptr;
    runner.cameras = nullptr;
    runner.beforeRemoteHeartbeat = nullptr;
}

MissionProgramHooks::MissionProgramHooks() {
    InstallPhysicsComponentHooks();
    InstallPhysicsCharacterHooks();
    m_animation = InstallSkeletonPassHooks();
    InstallNavigationHooks();
    CameraRegistry::Create();
    // The program's cutscene services: the override camera is released when
    // a cutscene leaves cutscene mode.
    m_cutsceneServices = &GetCutsceneGameServices();
    InstallGameCutsceneServices();
}

MissionProgramHooks::~MissionProgramHooks() {
    SetCutsceneGameServices(m_cutsceneServices);
    CameraRegistry::Destroy();
    RemoveNavigationHooks();
    SetAnimationHooks(m_animation);
    RemovePhysicsCharacterHooks();
    RemovePhysicsComponentHooks();
}
bool MissionRun::Prepare(const std::string& dataRoot, bool recordPack, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path root(dataRoot);
    // The game's enumerations that the sample prototypes and records name,
    // as the application registers them.
    RegisterMissionTypeNames();
    RegisterMissionStatusNames();

    RegisterCollisionLayerNames();
    RegisterEnemyInitialBehaviorEnum();
    RegisterDamageTypesEnum();
    RegisterArmorTypesEnum();
    RegisterWeaponCategoryEnum();
    RegisterDirectionsEnum();
    RegisterBuffSlotsEnum();
    RegisterInventorySlotsEnum();
    RegisterEmplacementSlotsEnum();
    RegisterWeaponOperationEnum();
    RegisterPlayerAbilitiesEnum();
    RegisterPlayerStartTypeEnum();
    RegisterAllMechItemEnums();
    RegisterAchievementIDTypesEnum();
    RegisterLanguagesEnum();

    const std::string prototypes = ReadText(root / "Data/All.proto");
    if (prototypes.empty()) {
        error = (root / "Data/All.proto").string() + ": missing or empty (is this a built data root?)";
        return false;
    }
    m_runner.prototypeFiles["Data/All.proto"] = prototypes;
    std::error_code failed;
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "Data/Prototypes", failed))
        if (entry.path().extension() == ".proto")
            found.push_back(entry.path());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / kScriptFolder, failed))
        if (entry.path().extension() == ".lua")
            found.push_back(entry.path());
    // A fixed order, whatever the folder's.
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
        const std::string name = fs::relative(path, root).generic_string();
        const std::string text = ReadText(path);
        if (path.extension() == ".proto") {
            m_runner.prototypeFiles[name] = text;
        } else {
            const std::string script = name.substr(std::char_traits<char>::length(kScriptFolder) + 1,
                                                   name.size() - std::char_traits<char>::length(kScriptFolder) - 5);
            m_runner.scripts->m_files[name] = Instrumented(text, script);
        }
    }
    if (m_runner.scripts->m_files.empty()) {
        error = (root / kScriptFolder).string() + ": no mission scripts";
        return false;
    }

    FileSystem::SetReadRoot(root.string().c_str());
    for (const char* pack : {kRecordPack, kLevelPack, kSampleLevelPack, kArtPack, kAudioPack})
        if ((recordPack || pack != kRecordPack) && Rs_MountPack(pack, false) == nullptr) {
            error = (root / pack).string() + ": the pack does not mount";
            return false;
        }
    m_previousList = SetRulesLevelList(&m_levels);
    // The render meshes of the art intern their material lists in the
    // table the application keeps; the run keeps it while it is prepared.
    m_ownsMaterialLists = !MaterialList::TableIsUp();
    MaterialList::InitTable();
    m_prepared = true;
    // The global game records, as the application takes them at its
    // game-data step.
    if (!Experience::LoadLevelUpTable()) {
        error = "the level-up table does not load";
        return false;
    }
    if (LootLookup::CreateGlobal() == nullptr) {
        error = "the loot lookup cannot be made";
        return false;
    }
    // The game's lines as the application starts them, in the base
    // language: the voices take their records and line lengths from them.
    if (StringTableManager::Get() == nullptr) {
        GameStories stories;
        stories.Request();
        m_ownsStringTables = stories.Start(kLANG_enUS, false, false) != nullptr;
    }
    return true;
}

void MissionRun::UseLevelList(const RulesLevelList& levels) {
    if (m_prepared)
        SetRulesLevelList(&levels);
}

void MissionRun::Release() {
    if (!m_prepared)
        return;
    m_prepared = false;
    m_runner.EndGame();
    if (m_ownsMaterialLists)
        MaterialList::ShutdownTable();
    LootLookup::DestroyGlobal();
    // Resources and statics of this process keep their line codes.
    if (m_ownsStringTables)
        StringTableManager::Destroy(StringTableManager::kKeepLineCodes);
    m_ownsStringTables = false;
    Experience::SetLevelUpTable(Array<uint32_t>());
    SetRulesLevelList(m_previousList);
}

MissionRunReport MissionRun::Play(const MissionRunOptions& options) {
    MissionRunReport report;
    test::RunnerSetup setup;
    // A playback is one peer: the recording brings every player's input
    // and, read as the game starts, the recorded set-up with its players.
    setup.players = options.playbackPath.empty() ? options.players : 1;
    setup.mapId = options.map;
    setup.missionId = options.mission;
    setup.randomSeed = options.seed;
    setup.rulesClass = "VantorRules";
    setup.profile.localPlayer = options.localPlayer;
    setup.profile.displayWidth = options.displayWidth;
    setup.profile.displayHeight = options.displayHeight;
    setup.profile.audio = options.audio;
    setup.profile.cameraPosition = options.listener;
    setup.profile.ticksPerFrame = options.ticksPerFrame;
    setup.traceText = options.traceText;
    setup.recordPath = options.recordPath;
    setup.playbackPath = options.playbackPath;
    ExtendedOxilProfileData progress;
    progress.xp = kStartingExperience;
    setup.progress.assign(size_t(std::max(options.players, 1)), progress);

    // This machine's profile and, when asked for, its mission HUD.
    test::RecordingGameProfile profile;
    const uint32_t creditsBefore = profile.extended.warChest.credits;
    // Made before the game and ended after it: the rules' end takes a card
    // up down through it.
    std::optional<HeadlessFlash> flash;
    if (options.hud)
        flash.emplace();
    std::optional<test::RecordingOxilHud> hud;

    // The pilot plays every player: the local one's pad through the
    // Game world's stream, the others' as their peers would send them.
    std::optional<Pilot> pilot;
    if (options.pilot != PilotKind::kNone && options.playbackPath.empty())
        HookPilot(m_runner, pilot.emplace(options.pilot));
    const auto unhook = [this] { UnhookPilot(m_runner); };
    // This machine's voice language for the play, the base one after it.
    StringTableManager* strings = StringTableManager::Get();
    const int32_t voiceBefore = strings != nullptr ? strings->VoiceLanguage() : kLanguageNone;
    if (strings != nullptr && options.voiceLanguage != voiceBefore &&
        !strings->LoadVoiceLanguage(options.voiceLanguage))
        report.events.push_back("tick 0 voice language " + std::to_string(options.voiceLanguage) + " not offered");
    struct VoiceBack {
        StringTableManager* strings;
        int32_t language;
        ~VoiceBack() {
            if (strings != nullptr && strings->VoiceLanguage() != language)
                strings->LoadVoiceLanguage(language);
        }
    } voiceBack{strings, voiceBefore};
    if (!m_runner.StartGame(setup)) {
        report.events.push_back("tick 0 no game (the level or the rules did not load)");
        report.calls = m_runner.EndGame().calls;
        unhook();
        return report;
    }
    report.started = true;
    // The recording HUD stands over the one the local player's controller
    // made as the game started, and goes before the game frees that one.
    if (options.hud)
        hud.emplace();
    PlayTally tally(report);
    if (GameRules* rules = m_runner.Rules())
        tally.Install(*rules);
    bool sawExit = false;
    bool over = false;
    size_t hudCalls = 0;
    std::map<std::string, std::string> hudShown;
    GuidanceShown guidance;
    uint32_t logged = 0;
    uint32_t commanderLines = 0;
    int32_t chatterLineStart = -1;
    bool inCutscene = false;
    m_runner.onTick = [&](uint32_t tick) {
        auto* rules = dynamic_cast<VantorRules*>(m_runner.Rules());
        if (rules == nullptr) {
            over = true;
            return;
        }
        tally.AfterTick(tick, rules->GetSpawnManager());
        const std::string at = "tick " + std::to_string(tick);
        if (rules->GetOutcome() != report.outcome) {
            report.outcome = rules->GetOutcome();
            report.events.push_back(at + " outcome " + (report.outcome == VantorRules::kOutcome_Won ? "won" : "lost"));
        }
        if (report.phases.empty() || rules->GetPhase() != report.phases.back()) {
            report.phases.push_back(rules->GetPhase());
            report.events.push_back(at + " phase " + std::to_string(rules->GetPhase()) + " (" +
                                    PhaseName(rules->GetPhase()) + ")");
        }
        // The commander's voice lines as they start.
        const Entity* commander = rules->Commander();
        const CoVoice* voice = commander != nullptr ? commander->GetComponent<CoVoice>() : nullptr;
        const VoiceLine* line = voice != nullptr ? voice->GetActiveLine() : nullptr;
        if (line != nullptr && voice->LinesStarted() != commanderLines)
            report.events.push_back(at + " commander says " + (line->line.IsValid() ? line->line.GetName() : "-"));
        if (voice != nullptr)
            commanderLines = voice->LinesStarted();
        // The battle chatter's lines as the manager chooses them.
        const ChatterCandidate* chatter = rules->GetChatterManager().Current();
        const int32_t chatterStart = chatter != nullptr ? chatter->lastSaidTick : -1;
        if (chatter != nullptr && chatterStart != chatterLineStart)
            report.events.push_back(at + " chatter " + chatter->lineCode.GetName());
        chatterLineStart = chatterStart;
        const SpawnManager& spawns = rules->GetSpawnManager();
        if (report.states.empty() || spawns.state != report.states.back()) {
            report.states.push_back(spawns.state);
            report.events.push_back(at + " spawn state " + std::to_string(spawns.state) + " (" +
                                    SpawnStateName(spawns.state) + ") wave " + std::to_string(spawns.currentWave));
        }
        // Cutscenes play in the Game world's tick: their start and end ticks
        // are the same on every run.
        const CutsceneManager* cutscenes = CutsceneManager::Get();
        const bool cutscenePlaying = cutscenes != nullptr && cutscenes->AnyPlaying();
        if (cutscenePlaying != inCutscene) {
            inCutscene = cutscenePlaying;
            report.events.push_back(at + (cutscenePlaying ? " cutscene starts" : " cutscene ends"));
        }
        lua_State* L = GameScriptState()->L();
        lua_getglobal(L, "MissionRunLog");
        for (; lua_istable(L, -1) && logged < lua_objlen(L, -1); ++logged) {
            lua_rawgeti(L, -1, int(logged + 1));
            const char* line = lua_tostring(L, -1);
            report.events.push_back(at + " script " + (line != nullptr ? line : "?"));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (hud) {
            ReportHudCalls(test::ServiceCalls(), hudCalls, at, hudShown, report);
            guidance.Report(*rules, at, report);
        }
        if (options.whilePlaying)
            options.whilePlaying(tick);
        sawExit = sawExit || rules->GetPhase() == VantorRules::kPhase_Exit;
        if (sawExit && rules->GetPhase() == VantorRules::kPhase_None)
            report.ended = over = true;
    };
    // A frame may run two ticks: the first frame after the Game world's time
    // scale drops (a time event) brings the step it had before. None means
    // the game stalled or ended.
    for (uint32_t ran = 1; ran != 0 && report.ticks < options.tickLimit && !over;) {
        ran = m_runner.Tick(1);
        report.ticks += ran;
    }
    m_runner.onTick = nullptr;
    report.sim = SimRandom().Peek();
    ReadEndState(m_runner, profile, creditsBefore, report);
    tally.Remove();
    const DeterministicGateway* gateway = m_runner.Gateway();
    const uint32_t checked = gateway != nullptr ? gateway->CheckedTicks() : 0;
    hud.reset();
    test::RunResult result = m_runner.EndGame();
    unhook();
    if (!options.playbackPath.empty()) {
        const PlaybackVerdict verdict = LastPlaybackVerdict();
        report.playbackAgreed = verdict == PlaybackVerdict::kAgreed;
        report.playbackDamaged = verdict == PlaybackVerdict::kDamaged;
        report.playback = "playback " + std::to_string(checked) + " ticks checked: " +
                          (verdict == PlaybackVerdict::kAgreed       ? "every tick agreed with the recording"
                           : verdict == PlaybackVerdict::kDiffered   ? "a tick differed from the recording"
                           : verdict == PlaybackVerdict::kEndedEarly ? "the play ended before the recording"
                           : verdict == PlaybackVerdict::kDamaged    ? "the recording is damaged and was refused"
                                                                     : "nothing was checked");
    }
    report.traceHash = result.TraceHash();
    report.trace = std::move(result.trace);
    report.checks = std::move(result.ticks);
    report.calls = std::move(result.calls);
    return report;
}

}  // namespace Yx::missionrun

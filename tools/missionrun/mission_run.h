// The sample missions played headless from the game's data root: the
// records, level packs, prototypes and mission scripts the build puts there,
// played under the mission rules through the headless Game-world runner
// until the rules leave their exit phase or a tick limit. What a play shows
// comes back as event lines and one result line; the mission scripts'
// events are seen by wrapping their tables' functions, which then log into
// a script list and call through. Used by the missionrun
// tool, the end-to-end tests of the sample mission and its benchmark.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cutscene/cutscene_helpers.h"
#include "game/rules/test_sample_level_list.h"
#include "missionrun/pilot.h"
#include "net/rules_level_list.h"
#include "object/reflection/languages.h"
#include "sim/sim_hooks.h"
#include "support/fixtures/game_world_runner_core.h"

namespace Yx::missionrun {

struct MissionRunOptions {
    int32_t map = 1;
    int32_t mission = 1;
    uint32_t seed = 7;
    // Human players (1 or 2); the others are played by loopback peers.
    int32_t players = 1;
    // The player this process is.
    int32_t localPlayer = 0;
    // The recording mission HUD is installed and its calls are events.
    bool hud = false;
    // This machine's display, which only the drawn view may read.
    int32_t displayWidth = 1280;
    int32_t displayHeight = 720;
    // This machine's sound (false: no audio manager, as with the sound
    // output disabled) and where its local camera, the listener, starts:
    // presentation, which no peer's simulation may read.
    bool audio = true;
    vec3 listener{0.0f, 10.0f, -20.0f};
    // This machine's voice language (a Languages value; the lines' sounds
    // and their recorded lengths in it) and its frame rate as the Game
    // ticks a frame runs (1, or 2 at half the tick rate): local choices
    // too.
    int32_t voiceLanguage = kLANG_enUS;
    uint32_t ticksPerFrame = 1;
    // Long enough for a defense whose second wave a brute leads, and for an
    // undefended headquarters to fall and the outcome's screens to pass on
    // every sample seed (the slowest fall seen: tick 3951).
    uint32_t tickLimit = 6000;
    // Who plays every player's pad (kNone: nobody, as idle but unnamed in
    // the result line).
    PilotKind pilot = PilotKind::kNone;
    // The game's recording goes to recordPath (absolute; empty: a scratch
    // file); with playbackPath (absolute) the recording there, of one or
    // two players, is played in place of the pads by one peer, as player 0,
    // and checked tick by tick (the options must be the recorded set-up,
    // RecordedOptions reads it).
    std::string recordPath;
    std::string playbackPath;
    // The trace's text is kept (MissionRunReport::trace), to read where two
    // plays part; else only each tick's block hash.
    bool traceText = false;
    // Called after each tick's checks while the game runs (tick from 0).
    std::function<void(uint32_t tick)> whilePlaying;
};

// What one play showed.
struct MissionRunReport {
    // "tick T <what>": phases and spawn states (number and name, the state
    // with the wave), the enemies made and dead (by prototype), the
    // scripts' mission events
    // and notification callbacks, the outcome; with the HUD, its calls as
    // they change ("hud <call>").
    std::vector<std::string> events;
    std::vector<int32_t> states;
    std::vector<int32_t> phases;
    bool started = false;
    // The rules reached phase -1 after their exit phase.
    bool ended = false;
    uint32_t ticks = 0;
    // VantorRules::kOutcome_*.
    int32_t outcome = 0;
    // Enemies (damageables of the hostile team) that joined and died.
    int32_t spawned = 0;
    int32_t died = 0;
    // The trace's text with MissionRunOptions::traceText, else empty.
    std::string trace;
    // Every tick's check (state checksum and trace block hash) and one hash
    // of the block hashes.
    std::vector<test::TickRecord> checks;
    uint32_t traceHash = 0;
    uint32_t sim = 0;
    // The local player's statistics at the end (absent ones: the zero
    // value; the medal "none").
    std::string medal = "none";
    uint32_t hqHealth = 0;
    int32_t waves = 0;
    bool firstWin = false;
    int32_t cash = 0;
    uint32_t xp = 0;
    uint32_t rank = 0;
    // What the local player's progress record keeps for the mission: its
    // best medal and best wave (0 when it keeps none).
    uint32_t storedMedal = 0;
    uint32_t storedBestWave = 0;
    // The local profile's war chest: credits and items gained by the play.
    uint32_t warChestCredits = 0;
    uint32_t items = 0;
    // What the game's notifications told of the fight: the players' shots
    // (their weapons' fired messages) and hits (impacts of theirs on the
    // enemies that did damage), the enemies' deaths by the kind of weapon
    // that dealt them (a weapon category, else the killing prototype;
    // "none" for a kill by script), the damage the defense targets took
    // (up to their health) and the pickups collected.
    uint32_t shots = 0;
    uint32_t hits = 0;
    std::map<std::string, int32_t> kills;
    uint32_t hqDamage = 0;
    uint32_t pickups = 0;
    // The enemies' shots (their weapons' fired messages).
    uint32_t enemyShots = 0;
    // The seconds a timed boss fight lasted (the medal goes by them; 0:
    // no boss fight, and the result line leaves them out).
    float bossSeconds = 0.0f;
    // The mission's first-win loot item resolves to an item (until items
    // load, a win grants none).
    bool firstWinItemLoads = false;
    // The recording doubles' calls of the game.
    std::vector<std::string> calls;
    // A playback's verdict: the recorded ticks checked and whether every
    // check agreed with the recording (empty without a playback).
    std::string playback;
    bool playbackAgreed = false;
    // The recording's body was cut or unreadable: the playback refused it.
    bool playbackDamaged = false;

    // "won", "lost" or "unfinished".
    const char* Verdict() const;
    std::string ResultLine(const MissionRunOptions& options) const;
    // The kills as "kind:count,..." by kind ("-" for none).
    std::string Kills() const;
    // The event lines and the result line, one a line.
    std::string Text(const MissionRunOptions& options) const;
    // The script events that start with what (a script's name, or with
    // its event), as "<script> <event> [name]".
    std::vector<std::string> Scripts(const std::string& script) const;
};

// The map, mission, seed and players of the recording at path (absolute)
// into options; false with error set when it is no readable recording or
// one of more than two players.
bool RecordedOptions(const std::string& path, MissionRunOptions& options, std::string& error);

// The progress record every player starts a play with: 950 experience, no
// medals.
inline constexpr uint32_t kStartingExperience = 950;

// Hands every player's pad and camera, and for the peers the runner stands
// in for their weapon operations, to pilot (which must outlive the hook)
// until UnhookPilot.
void HookPilot(test::GameWorldRunnerCore& runner, Pilot& pilot);
void UnhookPilot(test::GameWorldRunnerCore& runner);

// What the application installs before its worlds are made and a program
// that plays the missions installs too, while alive: the simulation's
// passes (the physics components' flush, the characters' steps, the
// skeletons' pass whose root motion moves the units, navigation) and the
// camera registry of every player's cameras (the player starts, the
// Game-world cameras the mechs aim through) with the cutscenes' game
// services over it. The runner's tests install what each needs themselves.
// Main thread; one at a time.
class MissionProgramHooks {
public:
    MissionProgramHooks();
    ~MissionProgramHooks();
    MissionProgramHooks(const MissionProgramHooks&) = delete;
    MissionProgramHooks& operator=(const MissionProgramHooks&) = delete;

private:
    AnimationHooks m_animation{};
    Yx::CutsceneGameServices* m_cutsceneServices = nullptr;
};

// The sample data over one runner: Prepare once (after the runner opened),
// Play any number of times, Release before the runner closes.
class MissionRun {
public:
    explicit MissionRun(test::GameWorldRunnerCore& runner) : m_runner(runner) {}
    ~MissionRun() { Release(); }
    MissionRun(const MissionRun&) = delete;
    MissionRun& operator=(const MissionRun&) = delete;

    // Reads the game data root at dataRoot (a system path): mounts its
    // level pack and, with recordPack, its pack of the game's records (every
    // type it holds must be registered, as in the application; a program
    // without the application's types mounts the records it reads itself,
    // before), takes its prototypes and mission scripts into the runner,
    // and takes the global game records (the level-up table, the loot
    // lookup) as the application does. False with error set when something
    // the missions need is missing.
    bool Prepare(const std::string& dataRoot, bool recordPack, std::string& error);
    // After Prepare: the missions come from levels in place of the sample
    // level list (the application's, over the game's own level list).
    void UseLevelList(const RulesLevelList& levels);
    MissionRunReport Play(const MissionRunOptions& options);
    // Puts back the level list and frees the global game records.
    void Release();

private:
    test::GameWorldRunnerCore& m_runner;
    bool m_prepared = false;
    bool m_ownsMaterialLists = false;
    bool m_ownsStringTables = false;
    // Map 1 and its missions as the sample level list gives them.
    test::SampleLevelList m_levels;
    const RulesLevelList* m_previousList = nullptr;
};

}  // namespace Yx::missionrun

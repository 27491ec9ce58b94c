// GameWorldRunner: the headless Game-world runner every gameplay test of
// the rules and the players is built on. A test fixture: it starts games
// as the game does and ticks them at the fixed step with scripted pads.
//
// - The level loads into the simulation manager (the five worlds made by
//   the load, deleted by the unload) with the physics hooks installed; the
//   level's records come from memory (AddFile; a one-tile level is there by
//   default), the prototype library from the test's text (prototypeFiles,
//   read through the library's loader), mission scripts from a map
//   (scripts).
// - A game is hosted in the loopback transport with the real gateway: one
//   human slot per player, the local player (0) on peer 0, every other
//   player on a loopback peer of its own that sends its scripted pads and
//   runs no simulation (the simulation is process-wide).
// - A game starts in the application's order (StartSessionGame), inside the
//   gateway's start as in the game, with rules of the class the set-up
//   names made by the session's rules factory.
// - Every tick each player's scripted pad goes the lock-step road: the
//   local pad through the Game world's gateway stream, the others as their
//   peers' heartbeats, into the Game world's controller states. An input
//   reaches the Game world in the tick it names, from InputLead() on.
// - The sync trace is on (every game is recorded, which is how the gateway
//   traces a game of one player too); each tick's trace block, its state
//   checksum (the checksum over every entity) and the calls of the recording
//   doubles are kept.
// - RunTwice plays one game twice in this process, the second from the
//   state the first left (LeaveGame), with a fresh script state and an
//   empty stat store: the two traces of a deterministic game are identical.
//   The second game may run with another local profile: what peers do not
//   share (the local player, gore, audio, the local camera's pose, the
//   display size, whether effects make instances, which resources were
//   loaded before the game, the worker count of the worlds' task pools)
//   must not change the Game world, so the traces stay identical.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/quat.h"
#include "core/random_generator.h"
#include "effects/event.h"
#include "game/rules/game_rules.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_start.h"
#include "game/rules/test_service_doubles.h"
#include "input/input_state.h"
#include "input/pad_source.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/type_registry.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "profile/sample_data.h"
#include "render/device/graphics_manager.h"
#include "resources/rs_test_support.h"
#include "sim/game_enums.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/lockstep_simulation.h"
#include "sim/lockstep/sync_manager.h"
#include "sim/lockstep/sync_trace_manager.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "support/temp_folder.h"
#include "world/climate/climate_manager.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/tile_data.h"

namespace Yx::test {

inline constexpr uint32_t ButtonBit(ButtonID button) { return 1u << uint32_t(button); }

// The lines of a trace that start with label, in order.
inline std::vector<std::string> TraceLinesOf(const std::string& trace, const std::string& label) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(label, 0) == 0)
            lines.push_back(line);
    return lines;
}

// One change of a player's pad: from tick on, the pressed and held buttons
// are down and the released ones up (the others keep their state), and the
// sticks (left, right; x, y in -127..127) are as given until the player's
// next change. A pressed button reaches the controller state as pressed in
// that tick; a held one is down without a new press.
struct ScriptedInput {
    uint32_t tick = 0;
    int32_t player = 0;
    uint32_t pressed = 0;
    uint32_t held = 0;
    uint32_t released = 0;
    int8_t sticks[2][2] = {{0, 0}, {0, 0}};
};
using InputScript = std::vector<ScriptedInput>;

// What one machine has of its own in a lock-step game, applied through the
// seams that hold it: the local player (the player whose peer this process
// is: it simulates, the others send their pads), the gore option (the gore
// source of the effects), audio (whether the process has an audio manager),
// the local camera's pose (the view entity of the presentation world that
// the climate reads), the display size (the graphics manager's back
// buffer), effects (cleared, the effect manager answers the null handle for
// every effect, as for an effect without events), preloads (set, the
// fixture's preloads run before the game; cleared, what they load is
// loaded on first use) and the workers of the Game and LocalGame worlds'
// task pools (0 runs their tasks on the main thread). None of it may reach
// the Game world.
struct LocalProfile {
    int32_t localPlayer = 0;
    bool gore = true;
    bool audio = true;
    vec3 cameraPosition{0.0f, 10.0f, -20.0f};
    quat cameraOrientation;
    int32_t displayWidth = 1280;
    int32_t displayHeight = 720;
    bool effects = true;
    bool preloads = false;
    int32_t workers = SimWorld::kWorkerCount;
};

struct RunnerSetup {
    // Human players, one loopback peer each; profile.localPlayer is the
    // local one.
    int32_t players = 1;
    uint32_t randomSeed = 1;
    int32_t mapId = 1;
    int32_t missionId = -1;
    // The saved game the set-up names (empty: none).
    std::string saveName;
    // The rules class the session's factory makes (a GameRules).
    std::string rulesClass = "GameRules";
    // Per player (missing entries: 0).
    std::vector<int32_t> teams;
    // Active AI players after the humans, by their teams; they have no peer
    // and send no input.
    std::vector<int32_t> aiTeams;
    LocalProfile profile;
};

// The check a tick starts with, as the tick checksum file writes it: the
// ticks run before it, the state checksum over every entity, and the hash of
// the trace block that just finished (the previous tick's lines and this
// tick's inputs). A game of n ticks has n + 1 checks: the last one is the
// state after the last tick.
struct TickRecord {
    uint32_t tick = 0;
    uint32_t checksum = 0;
    uint32_t blockHash = 0;
};

struct RunResult {
    bool levelLoaded = false;
    uint32_t ticksRun = 0;
    // The sync trace, every block in order.
    std::string trace;
    std::vector<TickRecord> ticks;
    // The recording doubles' calls from the start to the end of the game.
    std::vector<std::string> calls;
};

struct TwoRuns {
    RunResult first;
    RunResult second;
};

class GameWorldRunner : public RsFixture {
public:
    // The level every game loads unless the test names another.
    static constexpr const char* kLevelName = "Levels/Runner";
    // The stream of a peer that runs no simulation: it has no world to tick.
    class IdleSimulation : public LockstepSimulation {
    public:
        uint32_t GameTickCount() const override { return 0; }
        double GameElapsedTime() const override { return 0.0; }
        uint32_t SimRandomWord() const override { return 0; }
        void SetRunning(bool) override {}
        uint32_t StateChecksum() override { return 0; }
    };

protected:
    void SetUp() override {
        RsFixture::SetUp();
        m_previousUnloadSleep = GameRules::SetUnloadSleep(0);
        ASSERT_TRUE(StartPhysicsKit());
        m_physicsHooks = InstallPhysicsWorldHooks();
        m_levelFactory = InstallLevelFactory();
        manager.Init();
        scripts = std::make_unique<MapScriptSource>();
        doubles = std::make_unique<ServiceDoubles>();
        doubles->levels.levelPath = kLevelName;
        ASSERT_NE(AddFile("runner.pak",
                          {{kLevelName, &LevelData::StaticRsDescriptor(),
                            Munged("LevelData { Tiles = { <0, 0> = \"Tiles/Runner\"; }; Scale = <256, 100, 256>; }")},
                           {"Tiles/Runner", &TileData::StaticRsDescriptor(), Munged("TileData { }")}}),
                  nullptr);
    }

    void TearDown() override {
        EndGame();
        doubles.reset();
        scripts.reset();
        manager.Reset();
        SetSimLevelFactory(m_levelFactory);
        SetPhysicsHooks(m_physicsHooks);
        ShutdownPhysicsKit();
        if (m_prototypesLoaded) {
            SetPrototypeFileSource(m_previousPrototypeSource);
            ClearPrototypeTable();
        }
        GameRules::SetUnloadSleep(m_previousUnloadSleep);
        RsFixture::TearDown();
    }

public:
    // ---- One game, step by step.

    // Hosts and starts a game of setup with these inputs; false when its
    // level did not load (the game is then ended).
    bool StartGame(const RunnerSetup& setup, const InputScript& inputs = {}) {
        EndGame();
        if (!LoadPrototypes())
            return false;
        m_setup = setup;
        m_inputs = inputs;
        m_result = RunResult();
        m_sent.clear();
        m_checksums.clear();
        ServiceCalls().clear();
        StatStore::ClearAll();
        m_state = std::make_unique<ScriptState>();
        if (!m_state->Create() || !OpenGameLibraries(m_state->L()))
            return false;
        m_state->SetLockStep(true);
        m_previousScriptState = SetGameScriptState(m_state.get());
        m_recordings = std::make_unique<TempFolder>();
        m_traces = std::make_unique<SyncTraceManager>();

        s_runner = this;
        m_previousGatewayFactory = SetGatewayFactory(&MakeGateway);
        m_previousRulesFactory = SetRulesFactory(&MakeRules);
        m_previousPadSource = SetPadSource(&m_pads);
        SessionHooks hooks = GetSessionHooks();
        m_previousSessionHooks = hooks;
        hooks.isGameSessionActive = [] { return s_runner != nullptr && s_runner->m_running; };
        hooks.isGamePaused = [] {
            const DeterministicGateway* gateway = s_runner != nullptr ? s_runner->Gateway() : nullptr;
            return gateway != nullptr && gateway->IsPaused();
        };
        // Each tick's check as the gateway makes it at the tick's start.
        hooks.tickInput = [] {
            if (s_runner != nullptr)
                s_runner->RecordCheck();
            if (s_runner != nullptr && s_runner->m_previousSessionHooks.tickInput != nullptr)
                s_runner->m_previousSessionHooks.tickInput();
            if (s_runner != nullptr)
                s_runner->NotePeriodicChecksum();
        };
        SetSessionHooks(hooks);
        m_hooksInstalled = true;

        const int32_t players = setup.players > 0 ? setup.players : 1;
        m_local = setup.profile.localPlayer >= 0 && setup.profile.localPlayer < players ? setup.profile.localPlayer : 0;
        ApplyProfile(setup.profile);
        m_network = std::make_unique<LoopbackNetwork>(players, MakeSetupData(setup, players));
        m_previousSession = SetCurrentGameSession(&m_network->Peer(m_local));
        m_network->Peer(m_local).SetCallbacks(&m_callbacks);
        for (int32_t peer = 0; peer < players; ++peer) {
            LoopbackSession& session = m_network->Peer(peer);
            session.SetTraceSetting(true);
            // The delay every peer keeps: the lead of the start stays.
            session.SetTargetDelay(int32_t(kInitialDelay) - 1);
            if (!session.CreateGateway(kInitialDelay, false))
                return false;
        }
        // The local peer starts first (its gateway is the Game world's), and
        // the game's start runs inside its start, as in the game.
        m_running = true;
        for (int32_t i = 0; i < players; ++i)
            GatewayOf((m_local + i) % players).Update();
        m_network->DeliverAll();
        m_result.levelLoaded = m_levelLoaded;
        if (!m_levelLoaded) {
            EndGame();
            return false;
        }
        m_lead = uint32_t(Gateway()->HumanInputs()->CountQueuedHeartbeats(m_local));
        for (const ScriptedInput& input : inputs) {
            EXPECT_TRUE(input.player >= 0 && input.player < players) << "no player " << input.player;
            EXPECT_GE(input.tick, m_lead) << "the first " << m_lead << " ticks take no pads";
        }
        return true;
    }

    // Runs ticks Game ticks, one per frame of the fixed step; answers the
    // ticks run (fewer when the game stalled or ended).
    uint32_t Tick(uint32_t ticks) {
        uint32_t run = 0;
        for (uint32_t frame = 0; run < ticks && m_network && frame < ticks + kStallFrames; ++frame)
            run += Frame();
        return run;
    }

    // Leaves the game (LeaveGame: the level unloads, the worlds go) and
    // takes everything down; answers what was recorded. Nothing without a
    // game.
    RunResult EndGame() {
        if (!m_network && !m_hooksInstalled)
            return RunResult();
        if (m_network && m_levelLoaded)
            RecordCheck();
        if (m_network) {
            m_network->Peer(m_local).LeaveGame();
            m_network->Peer(m_local).SetCallbacks(nullptr);
        }
        m_running = false;
        RemoveProfile();
        SetCurrentGameSession(m_previousSession);
        m_previousSession = nullptr;
        m_network.reset();
        m_traces.reset();
        m_recordings.reset();
        if (m_hooksInstalled) {
            SetSessionHooks(m_previousSessionHooks);
            SetPadSource(m_previousPadSource);
            SetRulesFactory(m_previousRulesFactory);
            SetGatewayFactory(m_previousGatewayFactory);
            m_hooksInstalled = false;
        }
        s_runner = nullptr;
        SetGameScriptState(m_previousScriptState);
        m_previousScriptState = nullptr;
        m_state.reset();
        StatStore::ClearAll();
        m_result.calls = ServiceCalls();
        RunResult result = std::move(m_result);
        m_result = RunResult();
        return result;
    }

    // ---- Whole games.

    // Starts setup, runs ticks and ends the game.
    RunResult Run(const RunnerSetup& setup, const InputScript& inputs, uint32_t ticks) {
        if (StartGame(setup, inputs))
            Tick(ticks);
        return EndGame();
    }

    // The same game twice in this process, the second after the first left.
    TwoRuns RunTwice(const RunnerSetup& setup, const InputScript& inputs, uint32_t ticks) {
        return RunTwice(setup, inputs, ticks, setup.profile);
    }
    // The same, the second game with another local profile.
    TwoRuns RunTwice(const RunnerSetup& setup, const InputScript& inputs, uint32_t ticks,
                     const LocalProfile& secondProfile) {
        TwoRuns runs;
        runs.first = Run(setup, inputs, ticks);
        RunnerSetup second = setup;
        second.profile = secondProfile;
        runs.second = Run(second, inputs, ticks);
        return runs;
    }

    // ---- What a test reads while a game runs.
    LoopbackSession* LocalSession() { return m_network ? &m_network->Peer(m_local) : nullptr; }
    DeterministicGateway* Gateway() const {
        return m_network ? DeterministicGateway::Of(&m_network->Peer(m_local)) : nullptr;
    }
    // The gateway of a player's machine (the local one's is Gateway()), or
    // null.
    DeterministicGateway* PeerGateway(int32_t peer) {
        return m_network && peer >= 0 && peer < m_network->PeerCount() ? &GatewayOf(peer) : nullptr;
    }
    GameRules* Rules() const {
        return m_network ? dynamic_cast<GameRules*>(m_network->Peer(m_local).Rules()) : nullptr;
    }
    // The local player of the current game (its profile's).
    int32_t LocalPlayer() const { return m_local; }
    // The local camera entity of the current game (presentation world), or
    // null.
    Entity* LocalCamera() const { return m_camera; }
    SimWorld* GameWorld() const { return manager.World(WORLD_Game); }
    // Ticks run in the current game.
    uint32_t TicksRun() const { return m_result.ticksRun; }
    // The first tick a scripted pad reaches (the input delay of the start).
    uint32_t InputLead() const { return m_lead; }
    const RunResult& Result() const { return m_result; }
    // The pad a player's script gives for tick.
    InputState PadAt(int32_t player, uint32_t tick) const {
        InputState pad;
        for (const ScriptedInput& input : m_inputs) {
            if (input.player != player || input.tick > tick)
                continue;
            for (uint32_t button = 0; button < kButtonCount; ++button) {
                const uint32_t bit = 1u << button;
                const bool analog = button == kButton_LeftTrigger || button == kButton_RightTrigger;
                if ((input.pressed | input.held) & bit)
                    pad.buttons[button] = analog ? 255 : 1;
                if (input.released & bit)
                    pad.buttons[button] = 0;
            }
            for (int stick = 0; stick < 2; ++stick)
                for (int axis = 0; axis < 2; ++axis)
                    pad.stick[stick][axis] = input.sticks[stick][axis];
        }
        return pad;
    }

    // Called after every tick (the tick just run).
    std::function<void(uint32_t tick)> onTick;
    // Called before another player's peer sends the heartbeat that closes
    // tick: what it sends through gateway then is applied in that tick.
    std::function<void(int32_t peer, uint32_t tick, DeterministicGateway& gateway)> beforeRemoteHeartbeat;
    // What a profile with preloads loads before its game (resources, by
    // the test).
    std::vector<std::function<void()>> preloads;

    OxilSimulationManager manager;
    // Prototype files by path ("Data/All.proto"), read at the first start.
    std::map<std::string, std::string> prototypeFiles;
    std::unique_ptr<MapScriptSource> scripts;
    std::unique_ptr<ServiceDoubles> doubles;

private:
    static constexpr uint32_t kInitialDelay = 2;
    // Frames a game may stall (input not ready) before Tick gives up.
    static constexpr uint32_t kStallFrames = 8;

    class Prototypes : public PrototypeFileSource {
    public:
        explicit Prototypes(const std::map<std::string, std::string>& files) : m_files(files) {}
        bool ReadFile(const char* path, String& text) override {
            const auto found = m_files.find(path);
            if (found == m_files.end())
                return false;
            text.Assign(found->second.c_str(), int(found->second.size()));
            return true;
        }
        void ListFolder(const char* folder, Array<String>& names) override {
            const std::string prefix = std::string(folder) + "/";
            for (const auto& [path, text] : m_files)
                if (path.rfind(prefix, 0) == 0 && path.find('/', prefix.size()) == std::string::npos)
                    names.PushBack(String(path.c_str() + prefix.size()));
        }

    private:
        const std::map<std::string, std::string>& m_files;
    };

    // The local player's pad for the tick its heartbeat will reach: the
    // Game world's stream reads it after tick k ran, for tick k + lead.
    class LocalPads : public PadSource {
    public:
        explicit LocalPads(GameWorldRunner& runner) : m_runner(runner) {}
        void GetPadState(InputState& pad, int32_t) override {
            const SimWorld* game = m_runner.GameWorld();
            const uint32_t ran = game != nullptr ? game->ElapsedTicks() : 0;
            pad = m_runner.PadAt(m_runner.m_local, (ran > 0 ? ran - 1 : 0) + m_runner.m_lead);
        }
        int32_t ActivePad() const override { return 0; }

    private:
        GameWorldRunner& m_runner;
    };

    // The session's report that the gateway started its game: the game's
    // start, in the application's order.
    class StartCallbacks : public SessionManagerCallbacks {
    public:
        explicit StartCallbacks(GameWorldRunner& runner) : m_runner(runner) {}
        void OnGameStarted(GameSession& session) override {
            m_runner.m_levelLoaded = StartSessionGame(session, kDeterministicLevel);
            if (m_runner.m_levelLoaded)
                m_runner.PlaceLocalCamera();
        }
        void OnGameRunning(GameSession&) override {}
        void OnGameEnded(GameSession&) override {}
        void OnGamePaused(GameSession&) override {}
        void OnGameUnpaused(GameSession&) override {}

    private:
        GameWorldRunner& m_runner;
    };

    static SessionGateway* MakeGateway(GameSession& session) {
        GameWorldRunner* runner = s_runner;
        if (session.LocalPlayerIndex() != runner->m_local)
            return new DeterministicGateway(&session, &runner->m_idle);
        auto* gateway = new DeterministicGateway(&session);
        // A recorded game is traced whatever its player count.
        gateway->StartRecording(String((*runner->m_recordings / "game.rec").c_str()));
        return gateway;
    }

    static SessionRules* MakeRules(int32_t) {
        RTTIObject* object = TypeRegistry::CreateDataObject(s_runner->m_setup.rulesClass.c_str());
        GameRules* rules = object != nullptr ? RTTICast<GameRules>(object) : nullptr;
        EXPECT_NE(rules, nullptr) << "no rules class " << s_runner->m_setup.rulesClass;
        if (rules == nullptr)
            delete object;
        return rules;
    }

    static SetupData MakeSetupData(const RunnerSetup& setup, int32_t players) {
        SetupData data;
        for (int32_t i = 0; i < players; ++i) {
            SetupPlayer player;
            player.id = uint64_t(1000 + i);
            player.name = String::Format("Player%d", i);
            player.kind = kSetupPlayer_Human;
            player.slotStatus = kST_Human;
            player.team = size_t(i) < setup.teams.size() ? setup.teams[size_t(i)] : 0;
            data.players.PushBack(player);
        }
        for (size_t ai = 0; ai < setup.aiTeams.size(); ++ai) {
            SetupPlayer player;
            player.name = String::Format("AI%d", int(ai));
            player.kind = kSetupPlayer_AI;
            player.slotStatus = kST_ActiveAI;
            player.team = setup.aiTeams[ai];
            data.players.PushBack(player);
        }
        data.randomSeed = setup.randomSeed;
        data.levelId = setup.mapId;
        data.missionId = setup.missionId;
        data.game.saveName = String(setup.saveName.c_str());
        return data;
    }

    DeterministicGateway& GatewayOf(int32_t peer) { return *DeterministicGateway::Of(&m_network->Peer(peer)); }

    bool LoadPrototypes() {
        if (m_prototypesLoaded)
            return true;
        RegisterBaseEntityPrototype();
        // The game's enumerations that sample prototypes name, as the
        // application registers them.
        RegisterTeamTypeNames();
        RegisterChatterEmplacementTypeEnum();
        m_prototypeSource = std::make_unique<Prototypes>(prototypeFiles);
        m_previousPrototypeSource = SetPrototypeFileSource(m_prototypeSource.get());
        m_prototypesLoaded = true;
        PrototypeLibraryStats stats;
        const bool loaded = LoadPrototypeLibrary(*m_prototypeSource, &stats);
        EXPECT_TRUE(loaded) << stats.errors << " prototype errors";
        return loaded;
    }

    // One frame of the fixed step: the other players' pads, the local
    // gateway and the simulation's frame. Answers the Game ticks it ran.
    uint32_t Frame() {
        const uint32_t tick = m_result.ticksRun;
        const int32_t players = m_network->PeerCount();
        m_sent.resize(size_t(players), 0);
        for (int32_t peer = 0; peer < players; ++peer)
            if (peer != m_local)
                GatewayOf(peer).Update();
        m_network->DeliverAll();
        DeterministicGateway* local = Gateway();
        local->Update();
        SimWorld* game = GameWorld();
        if (game == nullptr || local->QuitState() != 0)
            return 0;
        const uint32_t before = game->ElapsedTicks();
        manager.Tick(game->Step());
        m_network->DeliverAll();
        const uint32_t ran = game->ElapsedTicks() - before;
        for (uint32_t i = 0; i < ran; ++i) {
            SendRemoteInputs(tick + i);
            m_result.ticksRun = tick + i + 1;
            if (onTick)
                onTick(tick + i);
        }
        m_network->DeliverAll();
        return ran;
    }

    // What the other players' peers send once tick has run, as a peer that
    // ran it would: the periodic checksum of its start (the same value the
    // local peer sent, since the peers agree), then the heartbeat whose pad
    // reaches tick + lead (its k-th heartbeat reaches tick k + lead). Which
    // player is local then changes no slot of any tick.
    void SendRemoteInputs(uint32_t tick) {
        for (int32_t peer = 0; peer < m_network->PeerCount(); ++peer) {
            DeterministicGateway& gateway = GatewayOf(peer);
            if (peer == m_local || !gateway.IsRunning())
                continue;
            for (const auto& [checked, checksum] : m_checksums) {
                if (checked != tick)
                    continue;
                auto* message = new InputMessage_Checksum();
                message->tick = checked;
                message->checksum = checksum;
                gateway.SendInputMessage(message);
            }
            for (uint32_t& sent = m_sent[size_t(peer)]; sent <= tick; ++sent) {
                if (beforeRemoteHeartbeat)
                    beforeRemoteHeartbeat(peer, sent + m_lead, gateway);
                auto* beat = new InputMessage_Heartbeat();
                beat->Pack(PadAt(peer, sent + m_lead));
                gateway.SendInputMessage(beat);
            }
        }
        std::erase_if(m_checksums, [tick](const auto& entry) { return entry.first <= tick; });
    }

    // The periodic checksum the local gateway has just sent at the start of
    // a tick.
    void NotePeriodicChecksum() {
        DeterministicGateway* gateway = Gateway();
        SimWorld* game = GameWorld();
        if (gateway == nullptr || game == nullptr || !gateway->IsRunning())
            return;
        const uint32_t tick = game->ElapsedTicks();
        if (tick % SyncManager::kChecksumPeriod == 0)
            m_checksums.emplace_back(tick, gateway->Sync().CurrentChecksum());
    }

    // ---- The local profile, through the seams that hold its values.
    void ApplyProfile(const LocalProfile& profile) {
        s_profile = profile;
        if (doubles)
            doubles->effects.nullHandles = !profile.effects;
        m_previousWorkers = SimWorld::SetWorkerCount(profile.workers);
        if (profile.preloads)
            for (const std::function<void()>& preload : preloads)
                preload();
        m_previousGore = SetGoreOptionSource([](bool& goreOn) {
            goreOn = s_profile.gore;
            return true;
        });
        m_previousView = ClimateManager::SetViewEntitySource(
            []() -> Entity* { return s_runner != nullptr ? s_runner->m_camera : nullptr; });
        if (doubles && profile.audio != doubles->audio.has_value()) {
            if (profile.audio)
                doubles->audio.emplace();
            else
                doubles->audio.reset();
        }
        if (GraphicsManager::Get() == nullptr) {
            int32_t width = profile.displayWidth;
            int32_t height = profile.displayHeight;
            m_ownsGraphics = GraphicsManager::Create(width, height, 0, nullptr) != nullptr;
        }
        m_profileApplied = true;
    }

    void RemoveProfile() {
        if (!m_profileApplied)
            return;
        m_profileApplied = false;
        m_camera = nullptr;
        if (doubles)
            doubles->effects.nullHandles = false;
        SimWorld::SetWorkerCount(m_previousWorkers);
        ClimateManager::SetViewEntitySource(m_previousView);
        SetGoreOptionSource(m_previousGore);
        if (doubles && !doubles->audio)
            doubles->audio.emplace();
        if (m_ownsGraphics)
            GraphicsManager::Destroy();
        m_ownsGraphics = false;
    }

    // The local view camera at the profile's pose, in the presentation
    // world the level made; its world deletes it with the level.
    void PlaceLocalCamera() {
        EntityWorld* local = EntityWorld::Get(WORLD_LocalGame);
        m_camera = local != nullptr ? Entity::Create(Name::Intern("RunnerLocalCamera"), local, nullptr) : nullptr;
        if (m_camera == nullptr)
            return;
        auto* transform = new CoTransform();
        if (!m_camera->AddComponent(transform)) {
            delete transform;
            return;
        }
        transform->SetAbsPosition(s_profile.cameraPosition);
        transform->SetAbsOrientation(s_profile.cameraOrientation);
    }

    // The check of the tick starting now: the state it starts from and the
    // trace block just finished (the last tick's lines and this tick's
    // inputs), as the tick checksum file and the recordings have it.
    void RecordCheck() {
        DeterministicGateway* gateway = Gateway();
        if (gateway == nullptr)
            return;
        TickCheck check;
        gateway->Sync().MakeTickCheck(m_result.ticksRun, true, check);
        m_result.trace.append(check.trace.CStr(), check.trace.Length());
        m_result.ticks.push_back(TickRecord{check.tick, check.checksum, check.blockHash});
    }

    static inline GameWorldRunner* s_runner = nullptr;
    static inline LocalProfile s_profile;

    RunnerSetup m_setup;
    InputScript m_inputs;
    RunResult m_result;
    bool m_levelLoaded = false;
    bool m_running = false;
    // The local player's peer (the one that simulates).
    int32_t m_local = 0;
    bool m_profileApplied = false;
    bool m_ownsGraphics = false;
    int m_previousWorkers = SimWorld::kWorkerCount;
    Entity* m_camera = nullptr;
    GoreOptionSource m_previousGore = nullptr;
    ClimateManager::EntitySource m_previousView = nullptr;
    uint32_t m_lead = 0;
    // Heartbeats each peer sent in this game.
    std::vector<uint32_t> m_sent;
    // The local gateway's periodic checksums not yet sent by the others:
    // (tick, checksum).
    std::vector<std::pair<uint32_t, uint32_t>> m_checksums;
    std::unique_ptr<LoopbackNetwork> m_network;
    std::unique_ptr<ScriptState> m_state;
    std::unique_ptr<SyncTraceManager> m_traces;
    std::unique_ptr<TempFolder> m_recordings;
    std::unique_ptr<Prototypes> m_prototypeSource;
    PrototypeFileSource* m_previousPrototypeSource = nullptr;
    bool m_prototypesLoaded = false;
    IdleSimulation m_idle;
    LocalPads m_pads{*this};
    StartCallbacks m_callbacks{*this};
    ScriptState* m_previousScriptState = nullptr;
    GameSession* m_previousSession = nullptr;
    GatewayFactory m_previousGatewayFactory = nullptr;
    RulesFactory m_previousRulesFactory = nullptr;
    PadSource* m_previousPadSource = nullptr;
    SessionHooks m_previousSessionHooks{};
    bool m_hooksInstalled = false;
    PhysicsHooks m_physicsHooks{};
    SimLevelFactory m_levelFactory = nullptr;
    uint32_t m_previousUnloadSleep = 0;
};

}  // namespace Yx::test

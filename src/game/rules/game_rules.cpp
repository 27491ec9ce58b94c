// GameRules: construction and destruction, the game's start and end, the
// tick, pausing and the level's load and unload; the session's rules factory
// and per-tick step, installed at static initialisation.
#include "game/rules/game_rules.h"

#include <cstring>
#include <new>

#include "audio/audio_manager.h"
#include "core/c_text.h"
#include "core/name.h"
#include "core/trace.h"
#include "cutscene/cutscene_manager.h"
#include "effects/effect_manager.h"
#include "game/rules/mission.h"
#include "game/rules/mission_script_functions.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/stat_list.h"
#include "input/input_manager.h"
#include "navigation/navigation_system.h"
#include "net/current_session.h"
#include "net/rules_level_list.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/compiled_prototype.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "object/script/lua_call.h"
#include "object/script/script_state.h"
#include "platform/os/os_thread.h"
#include "profile/game_profile.h"
#include "render/device/device_ownership.h"
#include "render/particles/particle_manager.h"
#include "render/scene/scene_graph.h"
#include "resources/files/file_system.h"
#include "resources/files/path_util.h"
#include "resources/rs_instance_mgr.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/sim_hooks.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "ui/hud.h"
#include "world/climate/climate_manager.h"
#include "world/hint_manager.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/tile_manager.h"
#include "world/tutorial_cards.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(GameRules, RTTIObject)

namespace {

constexpr const char kSceneSuffix[] = ".dae";
constexpr const char kLevelDataSuffix[] = ".LevelData";
constexpr const char kScenesFolder[] = "Scenes/";
// The effect lists the rules tick, in order: the Game world's, the FX and
// Debug worlds' and the global one (the LocalGame world ticks its own).
constexpr int32_t kTickedEffectLists[] = {0, 1, 2, 4};

bool ExistsUnderReadRoot(const char* name) { return FileExists(kRootRead, name); }

// Where every level's clock starts.
constexpr uint32_t kLevelStartHour = 10;
// The root mission of a game whose mission and level name no script.
constexpr const char kDefaultRootScript[] = "Oxil";
// The warning a failed saved-game load shows (line codes 13 and 68), with
// its one button.
constexpr const char kTitleWarningName[] = "kLC_TitleWarning";
constexpr const char kErrorSaveDataReadName[] = "kLC_ErrorSaveDataRead";
constexpr int32_t kDialogModeOk = 1;

// The rules factory is the game's (by the level's determinism mode); the
// base installs only its tick.
const bool g_installed = [] {
    SessionHooks hooks = GetSessionHooks();
    hooks.tickStep = TickGameRules;
    SetSessionHooks(hooks);
    SetRulesSyncHash(HashGameRulesSyncState);
    return true;
}();

}  // namespace

void TickGameRules(float step) {
    if (!IsNetSessionActive())
        return;
    SessionRules* rules = GetCurrentGameSession()->Rules();
    if (rules == nullptr)
        return;
    rules->Tick(step);
    if (GetRulesApplication().ShouldPauseGame())
        rules->Pause();
}

String LevelDataNameOf(const String& path, bool (*exists)(const char* name)) {
    const size_t length = size_t(path.Length());
    const size_t suffix = sizeof kSceneSuffix - 1;
    if (length < suffix || StrICmp(path.CStr() + length - suffix, kSceneSuffix) != 0)
        return path;
    const size_t stem = length - suffix;
    if (stem + sizeof kLevelDataSuffix > kMaxPathBytes)
        return path;
    char buffer[kMaxPathBytes];
    for (size_t i = 0; i < stem; ++i)
        buffer[i] = path.CStr()[i] == '\\' ? '/' : path.CStr()[i];
    std::memcpy(buffer + stem, kLevelDataSuffix, sizeof kLevelDataSuffix);
    const String name(buffer);
    if (exists != nullptr && exists(name.CStr()))
        return name;
    const char* scenes = std::strstr(name.CStr(), kScenesFolder);
    if (scenes == nullptr)
        return name;
    String shortened(name.CStr(), int(scenes - name.CStr()));
    shortened.Append(scenes + sizeof kScenesFolder - 1);
    return shortened;
}

GameRules::GameRules()
    : m_hints(new HintManager),
      m_cards(new TutorialCardManager([this](const Name& name) { return GetTutorialCard(name); })) {
    // A flag scripts set in an earlier game does not reach this one.
    ResetCancelTriggers();
    for (int32_t team = 0; team < TeamEntityList::kTeamCount; ++team)
        m_teams[team] = new TeamEntityList(team);
}

GameRules::~GameRules() {
    RemoveAllRespawnEntries();
    UnloadLevel();
    // The game-wide climate manager goes with the game: nothing of one
    // game's climate (its clock, scale, forced weather, layers) reaches the
    // next.
    delete ClimateManager::Get();
    for (TeamEntityList*& team : m_teams) {
        delete team;
        team = nullptr;
    }
    delete m_hints;
    delete m_rootMission;
    ReleaseMissionDomain();
    DeleteReleasedDomains();
    // A card still up is taken down as a hide would.
    delete m_cards;
    UseTutorialCardSet(RsRef<TutorialCardSet>());
    for (Hud* hud : m_playerHuds)
        delete hud;
}

GameRules* GameRules::Current() {
    GameSession* session = GetCurrentGameSession();
    return session != nullptr ? dynamic_cast<GameRules*>(session->Rules()) : nullptr;
}

bool GameRules::StartGame(GameSession& session) {
    const SetupData& setup = session.Setup();
    StatStore::ClearAll();
    SetFriendlyFireAllowed(false);
    SetRandomDamageModeOn(false);
    PublishSessionStats(setup);
    OnSessionSetup(setup);
    ClearRespawnPoints();
    CreateCutsceneManager();
    // The saved game to continue (a local choice: only the local player's
    // profile is read; the restore itself refuses a game of several
    // players).
    SaveLoad saveLoad = SaveLoad::kNone;
    if (!setup.Game().saveName.IsEmpty()) {
        DeviceBorrow device;
        GameProfile* profile = GameProfile::GetLocal();
        saveLoad = profile != nullptr && profile->LoadSaveGame(setup.Game().saveName.CStr(), m_checkpointText)
                       ? SaveLoad::kLoaded
                       : SaveLoad::kFailed;
    }
    const RulesLevelList& levels = GetRulesLevelList();
    RulesLevelInfo level;
    const bool levelKnown = setup.Game().mapID > 0 && levels.FindLevel(uint32_t(setup.Game().mapID), level);
    if (levelKnown)
        if (SceneGraph* scene = SceneGraph::Get())
            scene->Options().highMips = level.useHighMips ? 1 : 0;
    const String path = levels.LevelPath(setup.Game().mapID, setup.Game().missionID);
    if (path.IsEmpty())
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: no level of map %d in the level list", setup.Game().mapID);
    const bool loaded = !path.IsEmpty() && LoadLevel(path, saveLoad == SaveLoad::kLoaded);
    CreatePlayers(setup);
    PlayAmbientVignettes(setup);
    if (loaded)
        if (ClimateManager* climate = ClimateManager::Get())
            climate->PushUpdateOfDefaultClimate();
    InitPlayerRespawnPoints();
    if (GameProfile* profile = GameProfile::GetLocal())
        profile->ApplyOptions();
    SetRootMission(nullptr);
    if (saveLoad == SaveLoad::kLoaded) {
        RestoreSavedGame(m_checkpointText);
    } else if (saveLoad == SaveLoad::kFailed) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: the saved game '%s' cannot be read",
                      setup.Game().saveName.CStr());
        GetRulesApplication().DisplayModalDialog(kTitleWarningName, kErrorSaveDataReadName, kDialogModeOk,
                                                 &GameRules::LeaveAfterFailedSaveLoad, 0);
    }
    if (m_rootMission == nullptr)
        StartMissionByName(RootScriptName(setup));
    EnsureRootMission(m_rootMission, setup);
    CleanupDeletedDomains();
    if (EntityWorld* game = EntityWorld::Get(WORLD_Game))
        game->ProcessDestroyList();
    m_autoSaveCountdown = kAutoSavePeriod;
    OnGameStarted();
    return loaded;
}

Name GameRules::RootScriptName(const SetupData& setup) {
    const RulesLevelList& levels = GetRulesLevelList();
    RulesMissionInfo mission;
    if (setup.Game().mapID > 0 && setup.Game().missionID >= 0 &&
        levels.FindMission(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID), mission) &&
        !mission.luaScriptOverride.IsEmpty())
        return Name::Intern(mission.luaScriptOverride.CStr());
    RulesLevelInfo level;
    if (setup.Game().mapID > 0 && levels.FindLevel(uint32_t(setup.Game().mapID), level) && !level.luaScript.IsEmpty())
        return Name::Intern(level.luaScript.CStr());
    return Name::Intern(kDefaultRootScript);
}

void GameRules::LeaveAfterFailedSaveLoad(int32_t, int32_t) {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr || session->Rules() == nullptr)
        return;
    session->Quit();
    if (DeterministicGateway* gateway = DeterministicGateway::Of(session)) {
        gateway->Unpause(true);
        gateway->RequestQuit(true);
    } else {
        session->MarkQuitRequest();
    }
}

void GameRules::EndGame() {
    OnGameEnding();
    // Counted handles of the Game world go before its level does.
    RemoveAllRespawnEntries();
    DestroyCompiledPrototypes();
    if (SceneGraph* scene = SceneGraph::Get()) {
        scene->ClearSubmitBuffer(0);
        scene->ClearSubmitBuffer(1);
    }
    InputManager::Get().StopRumble();
    if (m_rootMission != nullptr) {
        Mission* root = m_rootMission;
        root->EndAsRoot();
        m_rootMission = nullptr;
        Mission::Delete(root);
    }
    // Before the level goes: their entity handles must not outlive it.
    ReleaseMissionDomain();
    DeleteReleasedDomains();
    UnloadLevel();
    StatStore::ClearAll();
    DestroyCutsceneManager();
}

void GameRules::Tick(float dt) {
    if (ScriptState* scripts = GameScriptState())
        ScriptSystem_Tick(scripts->L(), dt);
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    if (game != nullptr)
        m_pairCache.Prune(*game);
    if (ClimateManager* climate = ClimateManager::Get())
        climate->Tick(dt);
    if (EffectManager* effects = EffectManager::Get())
        for (int32_t list : kTickedEffectLists)
            effects->Tick(dt, list);
    if (ParticleManager* particles = ParticleManager::Get())
        particles->Tick(dt);
    // A game whose start made no root mission (no level, no script) is
    // ticked without one.
    if (m_rootMission != nullptr)
        m_rootMission->Tick(dt);
    if (m_restoreRecordPending) {
        m_restoreRecordPending = false;
        RestoreSavedGame(m_checkpointRecord.serializedCheckpoint);
    }
    if (m_restoreTextPending) {
        m_restoreTextPending = false;
        RestoreSavedGame(m_checkpointText);
    }
    WriteSyncTraceLine(game, "About to Update NavigationSystem");
    for (int32_t player = 0; m_navigation != nullptr && player < NavigationSystem::kPlayerCount; ++player) {
        Entity* entity = GetPlayerEntity(player);
        if (CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr)
            m_navigation->UpdatePlayer(player, transform->GetAbsPosition());
    }
    WriteSyncTraceLine(game, "NavigationSystem done");
    m_hints->Update(dt);
    TickRespawnEntries(dt);
    OnTick(dt);
    if (IsCheckpointSavingEnabled()) {
        m_autoSaveCountdown -= dt;
        if (m_autoSaveCountdown <= 0.0f) {
            m_autoSaveCountdown = kAutoSavePeriod;
            SaveCheckpoint(kCheckpoint_Automatic, false, nullptr, nullptr);
        }
    }
}

void GameRules::Pause() {
    // In a multiplayer game the rules never pause the simulation.
    if (IsMultiplayerGame())
        return;
    GameSession* session = GetCurrentGameSession();
    DeterministicGateway* gateway = DeterministicGateway::Of(session);
    if (gateway == nullptr)
        return;
    if (session->IsInPlay())
        gateway->Pause();
    else
        session->SetPauseAtStart(true);  // applied once the game is in play
}

void GameRules::Unpause() {
    if (IsMultiplayerGame())
        return;
    if (DeterministicGateway* gateway = DeterministicGateway::Of(GetCurrentGameSession()))
        gateway->Unpause(false);
}

bool GameRules::LoadLevel(const String& levelPath, bool fromSavedGame) {
    DeterministicGateway* gateway = DeterministicGateway::Of(GetCurrentGameSession());
    if (gateway != nullptr)
        gateway->SetLoading(true);
    const bool loaded = LoadLevelData(levelPath, fromSavedGame);
    if (gateway != nullptr)
        gateway->SetLoading(false);
    return loaded;
}

bool GameRules::LoadLevelData(const String& levelPath, bool fromSavedGame) {
    const String name = LevelDataNameOf(levelPath, &ExistsUnderReadRoot);
    const LevelDataRef ref = LevelDataRef::Resolve(name.CStr());
    const LevelData* data = ref.IsValid() ? ref.Acquire() : nullptr;
    SimulationManager* manager = SimulationManager::Get();
    if (data == nullptr || manager == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: level data '%s' cannot be loaded", name.CStr());
        if (data != nullptr)
            ref.Unlock();
        return false;
    }
    const bool untiled = data->activeWindowSize <= 0;
    CreateInputStreams();
    // A saved game starts the level in its own game state, at its place.
    SaveGameData saved;
    const bool fromSave = fromSavedGame && !m_checkpointText.IsEmpty() && ReadSavedGameHeader(m_checkpointText, saved);
    m_levelLoaded = manager->LoadLevel(Name::Intern(name.CStr()), untiled, fromSave ? &saved.playerPosition : nullptr);
    if (m_levelLoaded) {
        if (Level* level = Level::Current(); level != nullptr && fromSave) {
            level->SetGameState(saved.gameState);
            if (TileManager* tiles = level->GetTileManager())
                tiles->SetGameState(saved.gameState);
        }
        GetRulesPlayerSeams().SetDefaultCameraName(GetDefaultCameraName());
        if (AudioManager* audio = AudioManager::Get())
            audio->Update(0.0f);
        // Every peer's rules tick a climate, whatever this machine shows.
        ClimateManager* climate = ClimateManager::Get();
        if (climate == nullptr)
            climate = new (std::nothrow) ClimateManager;
        if (climate != nullptr) {
            climate->SetTimeOfDay(TimeOfDay::Make(kLevelStartHour, 0, 0.0f));
            climate->SetClimate(climate->DefaultLayer(), data->climate, false);
            climate->SetAudioEnvironment(data->defaultAudioEnvironment);
        }
        SceneGraph* scene = SceneGraph::Get();
        if (scene != nullptr)
            scene->ApplyLevelRenderSettings(scene->Environment().perf);
        if (data->navigationSystemGraph.IsValid())
            SetNavigationSystem(new (std::nothrow) NavigationSystem(data->navigationSystemGraph));
        if (scene != nullptr)
            scene->SetOceanData(data->ocean);
    }
    ref.Unlock();
    if (!m_levelLoaded) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: level '%s' failed to load", name.CStr());
        return false;
    }
    OnLevelLoaded(levelPath);
    Trace::Printf(TT_Gameplay, TL_Info, "!201 Level loaded.");
    return true;
}

void GameRules::UnloadLevel() {
    if (!m_levelLoaded)
        return;
    m_levelLoaded = false;
    if (CutsceneManager* cutscenes = CutsceneManager::Get())
        cutscenes->StopAllCutscenes(true);
    DeterministicGateway* gateway = DeterministicGateway::Of(GetCurrentGameSession());
    if (gateway != nullptr)
        gateway->SetLoading(true);
    OnLevelUnloading();
    SetNavigationSystem(nullptr);
    SceneGraph* scene = SceneGraph::Get();
    if (scene != nullptr) {
        // The render thread lets go of the old frame before the level goes.
        if (s_unloadSleepMs > 0)
            OsSleep(s_unloadSleepMs);
        scene->FrameLock().Enter();
        scene->FrameLock().Leave();
    }
    // Effect instances hold counted handles of their owners: they go with
    // the level, or an effect still playing would keep a handle as the
    // players' would.
    if (EffectManager* effects = EffectManager::Get())
        effects->DisableAndClear();
    if (ParticleManager* particles = ParticleManager::Get())
        particles->ClearAll();
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
        resources->WaitForAllLoads(true);
    // The players go with the level. Their handles are let go first: a
    // handle still held keeps the Game world's handle table from starting
    // the next game afresh, and a peer that played before would then hand
    // out other handles than one that did not.
    for (EntityRef& player : m_players)
        if (Entity* entity = player.Get())
            entity->discardMark = true;
    m_players.Clear();
    m_activeVolume.Reset();
    for (RespawnEntry& entry : m_respawnEntries)
        entry.entity.Reset();
    m_pairCache.Clear();
    if (ClimateManager* climate = ClimateManager::Get()) {
        climate->ClearClimates();
        climate->ClearAudioEnvironments();
    }
    // The cameras go before the worlds, their handles let go as the
    // players' are.
    GetRulesPlayerSeams().ClearCameras();
    if (SimulationManager* manager = SimulationManager::Get())
        manager->UnloadLevel();
    if (scene != nullptr) {
        RenderSettings& settings = scene->Settings();
        settings.fadeOn = false;
        settings.fadeLevel = 0.0f;
        settings.fadeFloor = 0.0f;
        settings.secondFadeOn = false;
        settings.secondFadeValue = 0.0f;
        settings.frameWord = 0;
    }
    // The level's streams go; the LocalGame world's carries local input and
    // is not the rules' to delete.
    InputRecords& records = InputRecords::Get();
    for (uint32_t world : {uint32_t(WORLD_Game), uint32_t(WORLD_FX), uint32_t(WORLD_Debug)})
        records.SetStream(world, nullptr);
    if (gateway != nullptr)
        gateway->SetLoading(false);
}

void GameRules::CreateInputStreams() { SetUpInputStreams(InputRecords::Get(), InputStreamRules::kEngine); }

void GameRules::SetHintManager(HintManager* hints) {
    if (hints == nullptr || hints == m_hints)
        return;
    delete m_hints;
    m_hints = hints;
}

void GameRules::UseTutorialCardSet(const RsRef<TutorialCardSet>& ref) {
    const TutorialCardSet* set = ref.IsValid() ? ref.Acquire() : nullptr;
    if (m_heldCardSet.IsValid())
        m_heldCardSet.Unlock();
    m_heldCardSet = set != nullptr ? ref : RsRef<TutorialCardSet>();
    m_tutorialCardSet = set;
}

void GameRules::SetNavigationSystem(NavigationSystem* navigation) {
    if (navigation == m_navigation)
        return;
    delete m_navigation;
    m_navigation = navigation;
}

bool GameRules::StorePairResult(uint64_t key) {
    return m_pairCache.Count() < m_pairCache.MaxCount() && m_pairCache.Store(key);
}

PairResultCache* GameRules::CurrentPairCache() {
    GameRules* rules = Current();
    return rules != nullptr ? &rules->m_pairCache : nullptr;
}

void GameRules::OnTick(float dt) {}

Name GameRules::GetDefaultCameraName() const {
    static const Name name = Name::Intern("ScriptCamera", -1, kNAME_Keep);
    return name;
}

void GameRules::CreateCutsceneManager() { ::Yx::CreateCutsceneManager(); }

void GameRules::DestroyCutsceneManager() { ::Yx::DestroyCutsceneManager(); }

}  // namespace Yx

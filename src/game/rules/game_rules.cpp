// GameRules: construction and destruction, the game's start and end, the
// tick, pausing and the level's load and unload; the session's rules factory
// and per-tick step, installed at static initialisation.
#include "game/rules/game_rules.h"

#include <cstring>
#include <new>

#include "core/c_text.h"
#include "core/name.h"
#include "core/trace.h"
#include "cutscene/cutscene_manager.h"
#include "effects/effect_manager.h"
#include "game/rules/mission.h"
#include "game/rules/mission_script_functions.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_level_list.h"
#include "game/rules/stat_list.h"
#include "navigation/navigation_system.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "object/script/lua_call.h"
#include "object/script/script_state.h"
#include "render/particles/particle_manager.h"
#include "resources/files/file_system.h"
#include "resources/files/path_util.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_hooks.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "ui/hud.h"
#include "world/climate/climate_manager.h"
#include "world/gameplay_hints.h"
#include "world/level/level_data.h"

namespace Yx {

YX_RTTI_DEFINE(GameRules, RTTIObject)

namespace {

constexpr const char kSceneSuffix[] = ".dae";
constexpr const char kLevelDataSuffix[] = ".LevelData";
constexpr const char kScenesFolder[] = "Scenes/";
// The class the session's factory makes: the game registers its own rules
// under this name.
constexpr const char kRulesClassName[] = "GameRules";
// The effect lists the rules tick, in order: the Game world's, the FX and
// Debug worlds' and the global one (the LocalGame world ticks its own).
constexpr int32_t kTickedEffectLists[] = {0, 1, 2, 4};

bool ExistsUnderReadRoot(const char* name) { return FileExists(kRootRead, name); }

SessionRules* MakeRules(int32_t) {
    RTTIObject* object = TypeRegistry::CreateDataObject(kRulesClassName);
    if (object == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "No rules class '%s': the session runs without rules", kRulesClassName);
        return nullptr;
    }
    GameRules* rules = RTTICast<GameRules>(object);
    if (rules == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "'%s' is not a rules class", kRulesClassName);
        delete object;
    }
    return rules;
}

// Where every level's clock starts.
constexpr uint32_t kLevelStartHour = 10;

const bool g_installed = [] {
    SetRulesFactory(MakeRules);
    SessionHooks hooks = GetSessionHooks();
    hooks.tickStep = TickGameRules;
    SetSessionHooks(hooks);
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

GameRules::GameRules() : m_hintList(new GameplayHintList), m_cardDisplay(new TutorialCardDisplay) {
    // A flag scripts set in an earlier game does not reach this one.
    ResetCancelTriggers();
    for (int32_t team = 0; team < TeamEntityList::kTeamCount; ++team)
        m_teams[team] = new TeamEntityList(team);
}

GameRules::~GameRules() {
    UnloadLevel();
    // The game-wide climate manager goes with the game: nothing of one
    // game's climate (its clock, scale, forced weather, layers) reaches the
    // next.
    delete ClimateManager::Get();
    for (TeamEntityList*& team : m_teams) {
        delete team;
        team = nullptr;
    }
    delete m_hintList;
    delete m_rootMission;
    ReleaseMissionDomain();
    DeleteReleasedDomains();
    delete m_cardDisplay;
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
    PublishSessionStats(setup);
    OnSessionSetup(setup);
    CreateCutsceneManager();
    const String path = GetRulesLevelList().LevelPath(setup.levelId, setup.missionId);
    if (path.IsEmpty())
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: no level of map %d in the level list", setup.levelId);
    const bool loaded = !path.IsEmpty() && LoadLevel(path, false);
    CreatePlayers(setup);
    PlayAmbientVignettes(setup);
    if (loaded)
        if (ClimateManager* climate = ClimateManager::Get())
            climate->PushUpdateOfDefaultClimate();
    m_autoSaveCountdown = kAutoSavePeriod;
    OnGameStarted();
    return loaded;
}

void GameRules::EndGame() {
    OnGameEnding();
    if (m_rootMission != nullptr) {
        m_rootMission->EndAllSubMissions();
        delete m_rootMission;
        m_rootMission = nullptr;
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
    m_hintList->Tick(dt);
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

bool GameRules::LoadLevel(const String& levelPath, bool) {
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
    m_levelLoaded = manager->LoadLevel(Name::Intern(name.CStr()), untiled, nullptr);
    if (m_levelLoaded) {
        // Every peer's rules tick a climate, whatever this machine shows.
        ClimateManager* climate = ClimateManager::Get();
        if (climate == nullptr)
            climate = new (std::nothrow) ClimateManager;
        if (climate != nullptr) {
            climate->SetTimeOfDay(TimeOfDay::Make(kLevelStartHour, 0, 0.0f));
            climate->SetClimate(climate->DefaultLayer(), data->climate, false);
        }
        if (data->navigationSystemGraph.IsValid())
            SetNavigationSystem(new (std::nothrow) NavigationSystem(data->navigationSystemGraph));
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
    OnLevelUnloading();
    SetNavigationSystem(nullptr);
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
    if (ClimateManager* climate = ClimateManager::Get())
        climate->ClearClimates();
    // Effect instances hold counted handles of their owners: they go with
    // the worlds too, or an effect still playing would keep a handle as the
    // players' would.
    if (EffectManager* effects = EffectManager::Get())
        effects->DisableAndClear();
    if (SimulationManager* manager = SimulationManager::Get())
        manager->UnloadLevel();
    // The level's streams go; the LocalGame world's carries local input and
    // is not the rules' to delete.
    InputRecords& records = InputRecords::Get();
    for (uint32_t world : {uint32_t(WORLD_Game), uint32_t(WORLD_FX), uint32_t(WORLD_Debug)})
        records.SetStream(world, nullptr);
}

void GameRules::CreateInputStreams() { SetUpInputStreams(InputRecords::Get(), InputStreamRules::kEngine); }

void GameRules::SetHintList(GameplayHintList* list) {
    if (list == nullptr || list == m_hintList)
        return;
    delete m_hintList;
    m_hintList = list;
}

void GameRules::SetCardDisplay(TutorialCardDisplay* display) {
    if (display == nullptr || display == m_cardDisplay)
        return;
    delete m_cardDisplay;
    m_cardDisplay = display;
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

void GameRules::TickRespawnEntries(float dt) {
    // By index: an entry's tick may change the list.
    for (uint32_t index = 0; index < m_respawnEntries.Count(); ++index)
        TickRespawnEntry(m_respawnEntries[index], dt, int32_t(index));
}

void GameRules::HandleMessage(Message&) {}

void GameRules::OnTick(float dt) { m_cardDisplay->Tick(dt); }

Name GameRules::GetDefaultCameraName() const {
    static const Name name = Name::Intern("ScriptCamera", -1, kNAME_Keep);
    return name;
}

void GameRules::CreateCutsceneManager() { ::Yx::CreateCutsceneManager(); }

void GameRules::DestroyCutsceneManager() { ::Yx::DestroyCutsceneManager(); }

}  // namespace Yx

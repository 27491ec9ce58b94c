#include "game/rules/game_rules.h"

#include <cstring>
#include <new>

#include "core/c_text.h"
#include "core/name.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "resources/files/file_system.h"
#include "resources/files/path_util.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_hooks.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "world/climate/climate_manager.h"
#include "world/level/level_data.h"

namespace Yx {

YX_RTTI_DEFINE(GameRules, RTTIObject)

namespace {

RulesLevelPathSource g_levelPathSource = nullptr;

constexpr const char kSceneSuffix[] = ".dae";
constexpr const char kLevelDataSuffix[] = ".LevelData";
constexpr const char kScenesFolder[] = "Scenes/";
// The class the session's factory makes: the game registers its own rules
// under this name.
constexpr const char kRulesClassName[] = "GameRules";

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

// The session layer's step at the end of every Game tick: the current
// session's rules.
void TickGameRules(float step) {
    GameSession* session = GetCurrentGameSession();
    if (session != nullptr && session->Rules() != nullptr)
        session->Rules()->Tick(step);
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

RulesLevelPathSource SetRulesLevelPathSource(RulesLevelPathSource source) {
    const RulesLevelPathSource previous = g_levelPathSource;
    g_levelPathSource = source;
    return previous;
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

GameRules::~GameRules() {
    UnloadLevel();
    delete m_ownedClimate;
}

bool GameRules::StartGame(GameSession& session) {
    const SetupData& setup = session.Setup();
    const String path = g_levelPathSource != nullptr ? g_levelPathSource(setup.levelId, setup.missionId) : String();
    if (path.IsEmpty())
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: no level of map %d in the level list", setup.levelId);
    const bool loaded = !path.IsEmpty() && LoadLevel(path, false);
    if (loaded)
        if (ClimateManager* climate = ClimateManager::Get())
            climate->PushUpdateOfDefaultClimate();
    OnGameStarted();
    return loaded;
}

void GameRules::EndGame() { UnloadLevel(); }

void GameRules::Tick(float dt) {
    if (ClimateManager* climate = ClimateManager::Get())
        climate->Tick(dt);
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
            climate = m_ownedClimate = new (std::nothrow) ClimateManager;
        if (climate != nullptr) {
            climate->SetTimeOfDay(TimeOfDay::Make(kLevelStartHour, 0, 0.0f));
            climate->SetClimate(climate->DefaultLayer(), data->climate, false);
        }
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
    if (ClimateManager* climate = ClimateManager::Get())
        climate->ClearClimates();
    if (SimulationManager* manager = SimulationManager::Get())
        manager->UnloadLevel();
    // The level's streams go; the LocalGame world's carries local input and
    // is not the rules' to delete.
    InputRecords& records = InputRecords::Get();
    for (uint32_t world : {uint32_t(WORLD_Game), uint32_t(WORLD_FX), uint32_t(WORLD_Debug)})
        records.SetStream(world, nullptr);
}

void GameRules::CreateInputStreams() { SetUpInputStreams(InputRecords::Get(), InputStreamRules::kEngine); }

}  // namespace Yx

// VantorRules: construction and destruction, the overrides of the base's
// operations, the tick with the scene's load scale, the game's start with
// the radio speakers, the player's creation and removal; the session's
// rules factory and the seams the mission rules fill, installed at static
// initialisation. The phases and pausing are in vantor_rules_phases.cpp.
#include "game/rules/vantor_rules.h"

#include <algorithm>
#include <new>

#include "audio/audio_manager.h"
#include "core/trace.h"
#include "dialogue/co_voice.h"
#include "dialogue/voice_settings.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/shift_story.h"
#include "input/input_manager.h"
#include "net/current_session.h"
#include "net/rules_level_list.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "physics/world/kit_physics_world.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_clump.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "ui/oxil_hud.h"

namespace Yx {

YX_RTTI_DEFINE(VantorRules, GameRules)

namespace {

constexpr const char kCountdownFontName[] = "OxilFont2";
constexpr int32_t kCountdownFontSize = 10;
constexpr const char kRootMissionName[] = "VantorMission";
constexpr const char kAIControllerType[] = "CoControllerAI";
// Priority class of the settings' prefetch.
constexpr int kSettingsPrefetchClass = 1;
// The rules of a level of deterministic or mixed mode are the mission
// rules; the other mode (the lobby's) gets the lobby rules.
constexpr int32_t kDeterministicMode = 0;
constexpr int32_t kMixedMode = 2;
constexpr const char kMissionRulesClass[] = "VantorRules";
constexpr const char kLobbyRulesClass[] = "LobbyRules";
// Seconds between the counts of the scene load scale, its rate per second
// and its bounds.
constexpr float kLoadScalePeriod = 0.5f;
constexpr float kLoadScaleRate = 0.1f;
constexpr float kLoadScaleMin = 0.5f;
constexpr float kLoadScaleMax = 1.2f;

SessionRules* MakeLevelRules(int32_t determinism) {
    const bool mission = determinism == kDeterministicMode || determinism == kMixedMode;
    const char* name = mission ? kMissionRulesClass : kLobbyRulesClass;
    RTTIObject* object = TypeRegistry::CreateDataObject(name);
    GameRules* rules = RTTICast<GameRules>(object);
    if (rules == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "No rules class '%s': the session runs without rules", name);
        delete object;
    }
    return rules;
}

Entity* MissionPlayer(int32_t playerIndex) {
    VantorRules* rules = GetVantorRules();
    return rules != nullptr ? rules->GetPlayerEntity(playerIndex) : nullptr;
}

bool IsMissionRulesCurrent() { return GetVantorRules() != nullptr; }

// What combat asks of the mission rules, answered by the current ones (the
// base rules' answers without them). A kill's experience and reward go to
// the game session; the decoys come with their package; a counted enemy's
// death reaches the spawn manager.
class MissionServices final : public MissionRulesServices {
public:
    bool IsMissionRules() const override { return GetVantorRules() != nullptr; }
    float EnemyHealthScale() const override {
        const VantorRules* rules = GetVantorRules();
        return rules != nullptr ? rules->enemyHealthScale : 0.0f;
    }
    float StunDurationMultiplier() const override {
        const VantorRules* rules = GetVantorRules();
        return rules != nullptr ? rules->stunDurationMultiplier : 1.0f;
    }
    bool AnnotationsEnabled() const override {
        const VantorRules* rules = GetVantorRules();
        return rules != nullptr && rules->annotationsEnabled;
    }
    ChatterManager* Chatter() override {
        VantorRules* rules = GetVantorRules();
        return rules != nullptr ? &rules->GetChatterManager() : nullptr;
    }
    void AwardExperience(uint32_t xp) override {
        if (const auto award = GetSessionAwardHooks().awardKillXP)
            award(xp);
    }
    void ShareReward(uint32_t amount) override {
        if (const auto share = GetSessionAwardHooks().shareReward)
            share(amount);
    }
    void OnCountedEnemyDied(Entity&) override {
        if (VantorRules* rules = GetVantorRules())
            rules->GetSpawnManager().OnEnemyRemoved();
    }
};

MissionServices g_missionServices;

const bool g_installed = [] {
    SetMissionRulesServices(&g_missionServices);
    SetRulesFactory(MakeLevelRules);
    InputMessageHooks hooks = GetInputMessageHooks();
    hooks.missionPlayer = &MissionPlayer;
    SetInputMessageHooks(hooks);
    OxilHud::SetMissionRulesQuery(&IsMissionRulesCurrent);
    return true;
}();

}  // namespace

VantorRules* GetVantorRules(GameSession* session) {
    return session != nullptr ? dynamic_cast<VantorRules*>(session->Rules()) : nullptr;
}

VantorRules* GetVantorRules() { return GetVantorRules(GetCurrentGameSession()); }

VantorRules::VantorRules()
    : m_spawnManager(new SpawnManager(this)),
      m_chatterManager(new ChatterManager),
      m_placedEmplacements(GetMissionGameplaySeams().CreatePlacedEmplacements()) {
    if (GraphicsManager* graphics = GraphicsManager::Get()) {
        DeviceBorrow device;
        m_countdownFont = graphics->CreateFont(kCountdownFontName, kCountdownFontSize);
    }
    m_gameSettings = GameSettingsRef::Resolve(kGameSettingsResource);
    if (m_gameSettings.IsValid()) {
        m_settingsClump = RsClumpInstance::Create(m_gameSettings);
        if (m_settingsClump != nullptr) {
            m_settingsClump->AddRef(1);
            m_settingsClump->Prefetch(kSettingsPrefetchClass);
        }
    }
    InputManager::Get().SetRumbleEnabled(false);
    if (const GameSession* session = GetCurrentGameSession()) {
        const SetupData& setup = session->Setup();
        RulesMissionInfo mission;
        if (setup.Game().mapID > 0 && setup.Game().missionID >= 0 &&
            GetRulesLevelList().FindMission(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID), mission))
            survival = mission.survival;
    }
}

VantorRules::~VantorRules() {
    delete m_shiftStory;
    if (m_settingsClump != nullptr) {
        m_settingsClump->AddRef(-1);
        delete m_settingsClump;
    }
    GetRulesApplication().DeleteAllPanels();
    m_countdownLabel = -1;
    if (m_countdownFont != nullptr)
        if (GraphicsManager* graphics = GraphicsManager::Get())
            graphics->ReleaseFont(m_countdownFont);
    if (m_duckingId != -1)
        if (AudioManager* audio = AudioManager::Get())
            audio->StopDucking(m_duckingId);
    // Rumble is the mission's to switch off and on; what comes after has it.
    InputManager::Get().SetRumbleEnabled(true);
    m_placedEmplacements->Clear();
    delete m_placedEmplacements;
    delete m_chatterManager;
    delete m_spawnManager;
}

bool VantorRules::GetTileGridOption() const { return GetRulesStartupConfig().worldBuilderMode; }

const GameSettings* VantorRules::GetGameSettings() {
    return m_gameSettings.IsValid() ? m_gameSettings.Get() : nullptr;
}

// ---- The tick.

void VantorRules::OnTick(float dt) {
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    WriteSyncTraceLine(game, "VantorRules::OnTick begin");
    RulesApplication& application = GetRulesApplication();
    application.UpdatePanels(dt);
    application.DrawPanels();
    SteerLoadScale(dt);
    UpdateDerezEntries(dt);
    m_phaseTimer -= dt;
    switch (m_phase) {
        case kPhase_PreMission: TickPreMission(dt); break;
        case kPhase_Combat: TickCombat(dt); break;
        case kPhase_Outcome: TickOutcome(dt); break;
        case kPhase_Results: TickResults(dt); break;
        case kPhase_Exit: TickExit(dt); break;
        default: break;
    }
    if (m_quitRequested && m_phase == kPhase_Combat) {
        m_quitRequested = false;
        GameSession* session = GetCurrentGameSession();
        if (session != nullptr && IsMultiplayerGame()) {
            // One peer may not end the match alone: it leaves the game, and
            // the others remove its player through the lock-step.
            if (DeterministicGateway* gateway = DeterministicGateway::Of(session))
                gateway->RequestQuit(false);
            else
                session->Quit();
        } else {
            m_won = false;
            if (OxilHud* hud = OxilHud::GetLocal())
                hud->ClearLineCodeSlots();
            SetPhase(kPhase_Outcome);
        }
    }
    WriteSyncTraceLine(game, "VantorRules::OnTick end");
}

uint32_t VantorRules::CountAIControllers() {
    SimulationManager* manager = SimulationManager::Get();
    const SimWorld* world = manager != nullptr ? manager->World(WORLD_Game) : nullptr;
    const RTTIType* type = TypeRegistry::FindByName(kAIControllerType);
    if (world == nullptr || type == nullptr)
        return 0;
    const int32_t list = world->FindComponentListIndex(*type);
    return list >= 0 ? world->TypeList(uint32_t(list)).Count() : 0;
}

float VantorRules::ComputeLoadScaleTarget(uint32_t players, uint32_t aiControllers) {
    // An empty array counts 2^32 - 1 players: the target clamps low.
    const uint32_t p = players - 1u;
    const float load = (5.0f * float(p) + float(aiControllers) - 20.0f) * 0.025f;
    return std::clamp(1.0f - load + 0.5f * load, kLoadScaleMin, kLoadScaleMax);
}

void VantorRules::SteerLoadScale(float dt) {
    SceneGraph* scene = SceneGraph::Get();
    m_loadScaleCountdown -= dt;
    if (m_loadScaleCountdown <= 0.0f) {
        m_loadScaleTarget = ComputeLoadScaleTarget(PlayerCount(), CountAIControllers());
        m_loadScaleCountdown = kLoadScalePeriod;
    }
    if (scene == nullptr)
        return;
    const float value = scene->LoadScale();
    const float step = kLoadScaleRate * dt;
    scene->SetLoadScale(value <= m_loadScaleTarget ? std::min(value + step, m_loadScaleTarget)
                                                   : std::max(value - step, m_loadScaleTarget));
}

// ---- The game.

bool VantorRules::StartGame(GameSession& session) {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetLoadScale(1.0f);
    return GameRules::StartGame(session);
}

void VantorRules::EndGame() {
    GameRules::EndGame();
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetLoadScale(1.0f);
}

void VantorRules::OnLevelLoaded(const String&) {
    m_lootTable = LootTableRef();
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return;
    const SetupData& setup = session->Setup();
    if (setup.Game().mapID > 0 && setup.Game().missionID >= 0)
        m_lootTable = LootTableInfo::GetLootTable(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID));
}

void VantorRules::OnLevelUnloading() {
    // Events queued after the last chatter tick (the exit phase destroys
    // the mission's entities) hold handles of the Game world, which must all
    // go before the level's worlds do.
    m_chatterManager->DropQueued();
}

void VantorRules::OnGameStarted() {
    SetPhase(kPhase_PreMission);
    // The chatter table decides what the simulation's chatter does, so every
    // peer must start with it: the settings load here (blocking) rather than
    // only when their prefetch happened to finish on this machine.
    const GameSettings* settings = m_gameSettings.IsValid() ? m_gameSettings.Get() : nullptr;
    m_chatterManager->LoadTable(settings != nullptr ? settings->lineBank : ChatterRef());
    // When a voice may start a dialog set again depends on this game alone.
    PrepareVoicesForGame();
    UseTutorialCardSet(settings != nullptr ? settings->tutorialCardSet : RsRef<TutorialCardSet>());
    CreateRadioSpeakers();
}

void VantorRules::OnGameEnding() {
    // Counted handles kept past the level would keep the Game world's handle
    // table from starting the next game afresh.
    m_commander.Reset();
    m_companion.Reset();
    m_bosses.Clear();
    DestroyBossEffect();
    m_markers.Clear();
    m_tutorialArrows.Clear();
    m_perchGroups.Clear();
    StopAllLoopingSounds();
    m_spawnManager->ReleaseEntities();
    m_placedEmplacements->Clear();
}

void VantorRules::CreateRadioSpeakers() {
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    Domain* domain = KnownDomainTable::Get(kKD_GameMission);
    const RTTIType* transformType = &CoTransform::StaticType();
    const RTTIType* voiceType = &CoVoice::StaticType();
    for (int32_t speaker = 0; speaker < 2; ++speaker) {
        EntityRef& ref = speaker == 0 ? m_commander : m_companion;
        if (ref.Get() != nullptr)
            continue;
        const Name name = Name::Intern(speaker == 0 ? kCommanderName : kCompanionName, -1, kNAME_Keep);
        Entity* entity = Entity::Create(name, game, domain);
        if (entity == nullptr)
            continue;
        entity->SetName(name);
        entity->AddComponentOfType(*transformType);
        if (CoVoice* voice = static_cast<CoVoice*>(entity->AddComponentOfType(*voiceType)))
            voice->companion = speaker == 1;
        ref.Set(entity);
    }
}

void VantorRules::CreateInputStreams() { SetUpInputStreams(InputRecords::Get(), InputStreamRules::kMission); }

void VantorRules::EnsureRootMission(Mission* rootMission, const SetupData&) {
    if (rootMission == nullptr)
        StartMissionByName(Name::Intern(kRootMissionName));
}

// ---- Players (the creation is in vantor_rules_players.cpp).

void VantorRules::EnsureTalkTimers(uint32_t count) {
    while (m_talkTimers.Count() < count)
        m_talkTimers.PushBack(0.0f);
}

void VantorRules::RemovePlayer(int32_t playerIndex) {
    GameRules::RemovePlayer(playerIndex);
    Entity* player = GetPlayerEntity(playerIndex);
    if (player == nullptr)
        return;
    if (Entity* driver = GetMissionGameplaySeams().MechDriver(*player))
        driver->Destroy();
    player->removed = true;
    player->Destroy();
}

void VantorRules::ForcePlayersMoving() {
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    for (uint32_t player = 0; player < PlayerCount(); ++player)
        if (Entity* entity = GetPlayerEntity(int32_t(player)))
            seams.ForceMovingState(*entity);
}

void VantorRules::AddDerezEntry(const vec3& position, float seconds) {
    if (seconds > 0.0f)
        m_derezEntries.PushBack(DerezEntry{position.x, position.z, seconds});
}

bool VantorRules::CanSpawnDerezEffect(const vec3& position) const {
    constexpr float kRadiusSquared = 75.0f * 75.0f;
    uint32_t near = 0;
    for (const DerezEntry& entry : m_derezEntries) {
        const float dx = entry.x - position.x;
        const float dz = entry.z - position.z;
        if (dx * dx + dz * dz <= kRadiusSquared && ++near > 2)
            return false;
    }
    return true;
}

void VantorRules::UpdateDerezEntries(float dt) {
    WriteSyncTraceLine(EntityWorld::Get(WORLD_Game), "VantorRules::UpdateDerezEntries ");
    for (uint32_t i = 0; i < m_derezEntries.Count();) {
        m_derezEntries[i].seconds -= dt;
        if (m_derezEntries[i].seconds > 0.0f) {
            ++i;
            continue;
        }
        m_derezEntries.RemoveAtSwap(i);
    }
}

}  // namespace Yx

// LobbyRules: construction, the overrides of the base's operations, the
// arrival (statistics, loot, script, climate, space dressing), the phases,
// the avatars' creation, the battle-station alarm and the commander's
// speech.
#include "game/rules/lobby_rules.h"

#include <cstring>

#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "audio/audio_manager.h"
#include "audio/music_player.h"
#include "audio/sound_instance.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "dialogue/co_voice.h"
#include "dialogue/dialog_sets.h"
#include "effects/co_effect.h"
#include "game/rules/rail_camera_seam.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/stat_list.h"
#include "net/current_session.h"
#include "net/net_message.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/languages.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_object_args.h"
#include "object/script/script_state.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/game_profile.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_clump.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/input_stream.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "ui/lobby_hud.h"
#include "ui/main_menu.h"
#include "world/climate/climate_manager.h"

namespace Yx {

YX_RTTI_DEFINE(LobbyRules, GameRules)

namespace {

constexpr const char kLargeFontName[] = "OxilFont";
constexpr int32_t kLargeFontSize = 48;
constexpr const char kSmallFontName[] = "OxilFont2";
constexpr int32_t kSmallFontSize = 10;
constexpr const char kPlayerPrototype[] = "LobbyPlayer";
constexpr const char kPlayerClump[] = "LobbyPlayer.Proto";
constexpr const char kFrontEndMusic[] = "Audio/Music/FrontEnd";
constexpr const char kSplashState[] = "Splash";
constexpr const char kMasterClump[] = "Gameplay/Master";
constexpr const char kRootMissionName[] = "LobbyMission";
constexpr const char kCameraName[] = "LobbyScriptCamera";
constexpr const char kLobbyCamera[] = "LobbyCamera";
constexpr const char kScriptChunkName[] = "LobbyRules";
constexpr const char kSpaceTriggerPrototype[] = "SpaceEnvironmentTrigger";
constexpr const char kEnvironmentTrigger[] = "EnvironmentTrigger";
constexpr const char kFlockType[] = "CoFlyingShepherd";
constexpr const char kDialogSetsResource[] = "Missions/MissionDescriptions";
constexpr const char* kSpaceFxNames[] = {"FX200711_00x00_0000", "FX212924_00x00_0001", "FX212925_00x00_0002",
                                         "FX212926_00x00_0003", "FX212927_00x00_0004", "FX212928_00x00_0005"};
constexpr float kLobbyShadowRange = 0.4f;
constexpr float kDefaultShadowRange = 1.0f;
constexpr float kSoundGroupUnloadDelay = 5.0f;
constexpr int32_t kPostLoadCountdown = 5;
constexpr uint32_t kPilotIntroMap = 5;
constexpr int32_t kLobbyAchievement = 1;
constexpr int kClumpPrefetchClass = 1;
// Counted from 0, so a stack needs at least eight layers before this one exists.
constexpr uint32_t kKlaxonLayer = 7;
constexpr float kKlaxonFadeSeconds = 0.1f;
// The lifts of the four bays idle on layer 1.
constexpr uint32_t kIdleLifts = 4;
constexpr uint32_t kLiftIdleLayer = 1;
constexpr float kLiftIdleBlendOut = 0.1f;
// The advertised mode while logged on (below it: offline modes).
constexpr int32_t kOnlineMode = 3;

// While this is null, FindLobbyController finds nothing for any entity, and the code below treats
// every player as having no controller.
LobbyControllerLookup g_controllerLookup = nullptr;
LobbyRulesServices g_defaultServices;
LobbyRulesServices* g_services = nullptr;

// A looping node of clip, starting now, on stack at layer; false when the
// stack refuses it.
bool AddLoopingClip(BlendStack& stack, const AnimResourceRef& clip, uint32_t layer, float blendIn, float blendOut) {
    // The stack takes over the node only when AddNode accepts it; a refused node still belongs to
    // this function and is deleted here.
    auto* node = new BlendNode_Control(clip, true);
    if (node == nullptr)
        return false;
    if (stack.AddNode(node, int32_t(layer), blendIn, blendOut))
        return true;
    delete node;
    return false;
}

// Takes one reference and starts the prefetch. Null passes straight through, so a failed create
// call can be wrapped without a check. A clump obtained here goes back through FreeClump.
RsClumpInstance* MakeClump(RsClumpInstance* clump) {
    if (clump != nullptr) {
        clump->AddRef(1);
        clump->Prefetch(kClumpPrefetchClass);
    }
    return clump;
}

// Drops the reference taken by MakeClump before deleting, then nulls the caller's pointer. That
// makes a second call do nothing, which the destructor relies on when OnGameEnding has already
// freed the master clump.
void FreeClump(RsClumpInstance*& clump) {
    if (clump == nullptr)
        return;
    clump->AddRef(-1);
    delete clump;
    clump = nullptr;
}

// An empty name gives null without a search, so an attribute left blank behaves like an entity
// that is not in the level.
Entity* FindNamed(const Name& name) { return name.IsEmpty() ? nullptr : FindEntityByName(name.CStr()); }

// The relay player counts as host too. The test for local >= 0 comes first so that a missing local
// player cannot match a host or relay index that is negative as well.
bool IsLocalHost(const GameSession& session) {
    const int32_t local = session.LocalPlayerIndex();
    return local >= 0 && (local == session.HostIndex() || local == session.RelayIndex());
}

// Answers the input stream's hook; when the current session runs other rules, or there is no
// session, the answer is false.
bool WantsLobbyTicks() {
    const LobbyRules* rules = GetLobbyRules();
    return rules != nullptr && rules->ShouldSendRPCSimTick();
}

// The lobby HUD's calls reach the current lobby rules (none: nothing).
class LobbyHudSide final : public LobbyHudRules {
public:
    void SetBattleStationMode(bool on) override {
        if (LobbyRules* rules = GetLobbyRules())
            rules->SetBattleStationMode(on);
    }
    void StopCommanderSpeech() override {
        if (LobbyRules* rules = GetLobbyRules())
            rules->StopCommanderSpeech();
    }
    void DescribeMission(uint32_t map, uint32_t mission) override {
        if (LobbyRules* rules = GetLobbyRules())
            rules->SpeakMissionDescription(map, mission);
    }
};

// Its address is handed out just below, so it needs static storage. It holds no state: each call
// looks up the current rules afresh, so no pointer to an ended lobby is kept.
LobbyHudSide g_hudSide;

// Runs during static initialisation. The hooks are read, changed in one field and written back, so
// hooks that others have already set are kept.
const bool g_installed = [] {
    SetLobbyHudRules(&g_hudSide);
    InputStreamHooks hooks = GetInputStreamHooks();
    hooks.wantsLobbyTicks = &WantsLobbyTicks;
    SetInputStreamHooks(hooks);
    return true;
}();

}  // namespace

// Returns the lookup it replaces, so a caller can put the earlier one back afterwards.
LobbyControllerLookup SetLobbyControllerLookup(LobbyControllerLookup lookup) {
    const LobbyControllerLookup previous = g_controllerLookup;
    g_controllerLookup = lookup;
    return previous;
}

LobbyPlayerController* FindLobbyController(Entity* entity) {
    return entity != nullptr && g_controllerLookup != nullptr ? g_controllerLookup(*entity) : nullptr;
}

// Hands out the installed services, or the built-in default object when none are installed, so
// callers can use the reference without a null check.
LobbyRulesServices& GetLobbyRulesServices() { return g_services != nullptr ? *g_services : g_defaultServices; }

// Passing null goes back to the default services. Only the pointer is kept, so the caller's object
// must outlive its use here.
LobbyRulesServices* SetLobbyRulesServices(LobbyRulesServices* services) {
    LobbyRulesServices* previous = g_services;
    g_services = services;
    return previous;
}
YX_SEAM("SetLobbyControllerLookup", "game/rules", g_controllerLookup != nullptr);
YX_SEAM("SetLobbyRulesServices", "game/rules", g_services != nullptr);

// The cast yields null when the session runs rules of another kind, so callers must test the
// result even while a session exists.
LobbyRules* GetLobbyRules() {
    GameSession* session = GetCurrentGameSession();
    return session != nullptr ? dynamic_cast<LobbyRules*>(session->Rules()) : nullptr;
}

// ---- Construction.

LobbyRules::LobbyRules() {
    if (GraphicsManager* graphics = GraphicsManager::Get()) {
        // Held until the end of this block, so that it covers both font creations.
        DeviceBorrow device;
        m_largeFont = graphics->CreateFont(kLargeFontName, kLargeFontSize);
        m_smallFont = graphics->CreateFont(kSmallFontName, kSmallFontSize);
    }
    // The content version of the attributes is tried first and the base resource only when that
    // one does not resolve. If both fail, Attributes() returns null and the lobby runs without
    // lifts, klaxons, loot, script or climate.
    m_attributes = LobbyRulesAttributesRef::Resolve(kContentLobbyRulesResource);
    if (!m_attributes.IsValid())
        m_attributes = LobbyRulesAttributesRef::Resolve(kLobbyRulesResource);
    // No fallback is needed here: ApplyClimate uses the base attributes' climates when these are
    // absent.
    m_contentAttributes = DLCLobbyAttributesRef::Resolve(kContentLobbyAttributesResource);
    m_playerClump = MakeClump(RsClumpInstance::CreateByName(kPlayerClump));
    if (m_attributes.IsValid())
        m_attributesClump = MakeClump(RsClumpInstance::Create(m_attributes));
    // The index is looked up once by name and kept. TickRunning skips the parameter when the index
    // is negative.
    if (const LobbyRulesAttributes* attributes = Attributes())
        m_launchParameter = attributes->battleStationLoopingSound.GetParameterIndex("launchstate");
}

// The alarm is stopped first, and the clumps may be null by now, which FreeClump accepts. The
// fonts are released only while a graphics manager still exists.
LobbyRules::~LobbyRules() {
    StopAlarmSound();
    FreeClump(m_masterClump);
    FreeClump(m_attributesClump);
    FreeClump(m_playerClump);
    if (GraphicsManager* graphics = GraphicsManager::Get()) {
        if (m_largeFont != nullptr)
            graphics->ReleaseFont(m_largeFont);
        if (m_smallFont != nullptr)
            graphics->ReleaseFont(m_smallFont);
    }
}

// Callers get null for an unresolved reference and check that one pointer, instead of testing the
// reference and then fetching it.
const LobbyRulesAttributes* LobbyRules::Attributes() const {
    return m_attributes.IsValid() ? m_attributes.Get() : nullptr;
}

const DLCLobbyAttributes* LobbyRules::ContentAttributes() const {
    return m_contentAttributes.IsValid() ? m_contentAttributes.Get() : nullptr;
}

// ---- Overrides.

void LobbyRules::Pause() {
    // The base's Pause is not called from here: pausing the lobby amounts to telling the local
    // HUD.
    if (LobbyHud* hud = LobbyHud::GetLocal())
        hud->OnPaused(true);
}

// True only in an active session with at least two connected players, while the local player's
// controller is in free roam. With one connected player the answer is false before the controller
// is even looked up.
bool LobbyRules::ShouldSendRPCSimTick() const {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr || !session->IsActive() || session->ConnectedPlayerCount() <= 1)
        return false;
    const LobbyPlayerController* controller =
        FindLobbyController(const_cast<LobbyRules*>(this)->GetPlayerEntity(session->LocalPlayerIndex()));
    return controller != nullptr && controller->IsInFreeRoam();
}

LobbyPlayerController* LobbyRules::LocalController() { return FindLobbyController(GetLocalPlayerEntity()); }

// Returns the controller it marked, or null when the local player has none.
LobbyPlayerController* LobbyRules::IgnoreNextPress() {
    LobbyPlayerController* controller = LocalController();
    if (controller != nullptr)
        controller->SetIgnoreNextPress();
    return controller;
}

void LobbyRules::RemovePlayer(int32_t player) {
    GameRules::RemovePlayer(player);
    // Clearing the bit lets AddPlayer fill the slot again. It is done before the PlayerCount test
    // below, so a slot beyond the current count is freed as well. Removing player 2, for instance,
    // clears bit 4 of the mask.
    if (player >= 0 && uint32_t(player) < kNetMaxPlayers)
        m_madePlayers &= ~(1u << player);
    if (player < 0 || uint32_t(player) >= PlayerCount())
        return;
    // Runs after the base's removal, so the entity may be gone already; the lookup then gives null
    // and the lift is left alone.
    if (LobbyPlayerController* controller = FindLobbyController(GetPlayerEntity(player)))
        controller->LowerLift();
    if (LobbyHud* hud = LobbyHud::GetLocal())
        hud->needsRefresh = true;
}

// Called for each set-up slot on every tick, so it must be cheap and repeatable: only a human slot
// whose bit in m_madePlayers is still clear gets as far as creating an avatar. The index is
// checked before it is used as a shift count.
void LobbyRules::AddPlayer(int32_t player) {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr || player < 0 || uint32_t(player) >= kNetMaxPlayers)
        return;
    const PlayerSetupData* slot = session->Setup().Player(player);
    const uint32_t bit = 1u << player;
    if (slot == nullptr || !slot->IsHuman() || (m_madePlayers & bit) != 0)
        return;
    // Marked first: a slot the base refuses (its team) is not tried again
    // every tick.
    m_madePlayers |= bit;
    CreatePlayerFromSetup(session->Setup(), player);
}

Name LobbyRules::GetDefaultCameraName() const { return Name::Intern(kCameraName); }

void LobbyRules::CreateInputStreams() { SetUpInputStreams(InputRecords::Get(), InputStreamRules::kLobby); }

// Starts the lobby's own mission only when the caller has no root mission yet, so an existing one
// is left running.
void LobbyRules::EnsureRootMission(Mission* rootMission, const SetupData&) {
    if (rootMission == nullptr)
        StartMissionByName(Name::Intern(kRootMissionName));
}

// Null covers a bad index and a player without a controller alike; the controller itself may also
// report no mech.
Entity* LobbyRules::GetPlayerLobbyMech(int32_t player) {
    if (player < 0 || uint32_t(player) >= PlayerCount())
        return nullptr;
    const LobbyPlayerController* controller = FindLobbyController(GetPlayerEntity(player));
    return controller != nullptr ? controller->LobbyMech() : nullptr;
}

// ---- The tick and the phases.

void LobbyRules::OnTick(float dt) {
    // Polling the slots instead of waiting for a join event means that a player whose slot is
    // filled later gets an avatar on the next tick.
    if (const GameSession* session = GetCurrentGameSession())
        for (int32_t player = 0; player < session->CountSetupSlots(); ++player)
            AddPlayer(player);
    RulesApplication& application = GetRulesApplication();
    application.UpdatePanels(dt);
    application.DrawPanels();
    // The starting phase lasts until the first tick after it was entered. Because of the else,
    // TickRunning first runs one tick later, after EnterRunning has done its work.
    if (m_phase == kPhase_Starting)
        SetPhase(kPhase_Running);
    else if (m_phase == kPhase_Running)
        TickRunning();
    if (application.IsCursorEnabled())
        if (LobbyHud* hud = LobbyHud::GetLocal())
            hud->needsRefresh = true;
}

// Setting the current phase again does nothing, so the enter steps do not repeat. On a change the
// old phase is left first, then the field is updated, then the new phase is entered; the enter
// functions therefore already see the new value. Only the starting phase has a step on leaving.
void LobbyRules::SetPhase(int32_t phase) {
    if (phase == m_phase)
        return;
    if (m_phase == kPhase_Starting)
        ExitStarting();
    m_phase = phase;
    if (phase == kPhase_Starting)
        EnterStarting();
    else if (phase == kPhase_Running)
        EnterRunning();
}

void LobbyRules::EnterStarting() {
    MusicPlayer& music = MusicPlayer::Get();
    const MusicSetRef set = MusicSetRef::Resolve(kFrontEndMusic);
    if (set.IsValid()) {
        music.SetCurrent(set, false);
        // Nothing when it plays already or the set lacks it.
        music.RequestState(kSplashState);
    }
    // The shop is copied once, so entering the phase again does not overwrite the copy. If the
    // resource did not resolve, the flag stays false and the next entry tries again.
    if (m_shopCopied)
        return;
    const RsRef<WarChest> shop = RsRef<WarChest>::Resolve(kShopWarChestName);
    if (shop.IsValid() && shop.Get() != nullptr) {
        m_shopWarChest.items = shop.Get()->items;
        m_shopWarChest.credits = shop.Get()->credits;
        m_shopCopied = true;
    }
}

// Goes over all players, not just the local one; those without a controller are skipped.
void LobbyRules::ExitStarting() {
    for (uint32_t player = 0; player < PlayerCount(); ++player)
        if (LobbyPlayerController* controller = FindLobbyController(GetPlayerEntity(int32_t(player))))
            controller->ForceMoving();
}

void LobbyRules::EnterRunning() {
    if (LobbyPlayerController* controller = LocalController())
        controller->PlayReturnToShipFront();
}

// Copies the local slot's loadout and outfit into the profile on every running tick, so that a
// change made in the set-up reaches the profile without a separate notification. A choice missing
// from the slot leaves the profile's value as it is.
void LobbyRules::TickRunning() {
    const GameSession* session = GetCurrentGameSession();
    GameProfile* profile = GameProfile::GetLocal();
    if (session != nullptr && profile != nullptr) {
        const PlayerSetupData* local = session->Setup().Player(session->LocalPlayerIndex());
        if (const Loadout* loadout = ExtendedOxilProfileData::SlotLoadout(local))
            profile->SetCurrentLoadout(*loadout);
        if (const DriverOutfit* outfit = ExtendedOxilProfileData::SlotOutfit(local))
            profile->SetCurrentOutfit(*outfit);
    }
    // UpdateAlarm also advances the countdown, so call it exactly once per tick. It stands outside
    // the sound test so that the alarm's states move on even when no sound could be played.
    const float value = UpdateAlarm();
    // The handle is resolved anew each tick because the sound may have ended since; a null result
    // just skips the parameter.
    if (SoundInstance* sound = ResolveSound(m_alarmSound); sound != nullptr && m_launchParameter >= 0)
        sound->SetParameter(m_launchParameter, value);
}

// ---- The level and the game.

void LobbyRules::OnLevelLoaded(const String&) {
    const LobbyRulesAttributes* attributes = Attributes();
    if (attributes != nullptr && attributes->liftDefaultAnim.IsValid()) {
        // A lift steered by another skeleton idles on that one's stack.
        for (uint32_t i = 0; i < kIdleLifts && i < attributes->mechLiftNames.Count(); ++i) {
            // A lift that is missing from the level or has no skeleton is passed over, and the
            // others still get their idle clip.
            Entity* lift = FindNamed(attributes->mechLiftNames[i]);
            CoSkeleton* skeleton = lift != nullptr ? lift->GetComponent<CoSkeleton>() : nullptr;
            if (BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr)
                AddLoopingClip(*stack, attributes->liftDefaultAnim, kLiftIdleLayer, 0.0f, kLiftIdleBlendOut);
        }
    }
    const int32_t language = CurrentLanguage();
    // Language 0 keeps the authored materials.
    if (attributes == nullptr || language == 0)
        return;
    for (const LobbyMaterialRemap& remap : attributes->materialRemaps) {
        // The replacement is looked up before the entity, so an entry without a material for this
        // language costs no search. Such an entry, or an entity without a mesh, keeps its authored
        // material.
        const MaterialRef* material = remap.newMaterialMap.Find(Languages(language));
        CoRenderMesh* mesh = material != nullptr ? CoRenderMesh::Of(FindNamed(remap.entityName)) : nullptr;
        if (mesh != nullptr)
            mesh->GetMeshInstance().SetMaterialRemap(remap.originalMaterial, *material);
    }
}

// The master clump is held from here until OnGameEnding; the destructor frees it if the game never
// got that far.
void LobbyRules::OnGameStarted() {
    m_masterClump = MakeClump(RsClumpInstance::CreateByName(kMasterClump));
    SetPhase(kPhase_Starting);
}

void LobbyRules::OnGameEnding() { FreeClump(m_masterClump); }

bool LobbyRules::StartGame(GameSession& session) {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetShadowRange(kLobbyShadowRange);
    // Both resources load on first use (Get loads in line).
    StartSoundGroups();
    // The arrival must be read before the climate is chosen below, because ChooseSessionClimate
    // looks at the arrival map first. Without it a returning player would get the climate of a
    // fresh lobby.
    ReadArrival();
    GrantLoot();
    RunLobbyScript();
    UpdateAdvertisedMode();
    const bool started = GameRules::StartGame(session);
    // ApplyClimate dereferences the attributes without testing them, so this check has to stay in
    // front of it. Neither this nor the achievement depends on whether the base reported success.
    if (Attributes() != nullptr)
        ApplyClimate(ChooseSessionClimate(&session), &session);
    if (GameProfile* profile = GameProfile::GetLocal())
        profile->UnlockAchievement(kLobbyAchievement);
    return started;
}

void LobbyRules::EndGame() {
    GameRules::EndGame();
    if (SceneGraph* scene = SceneGraph::Get()) {
        // Undoes what StartGame and the space dressing set: the shadow range goes from 0.4 back to
        // 1.0, and the scene switches that space turned off come back on.
        scene->SetShadowRange(kDefaultShadowRange);
        scene->SetLobbySwitches(true);
    }
    // Stopped by itself first so that the handle is cleared too; StopAllSounds knows nothing of
    // m_alarmSound. The sound groups are released last, once their sounds have been stopped.
    StopAlarmSound();
    if (AudioManager* audio = AudioManager::Get())
        audio->StopAllSounds(true);
    ReleaseSoundGroups();
}

void LobbyRules::StartSoundGroups() {
    const LobbyRulesAttributes* attributes = Attributes();
    AudioManager* audio = AudioManager::Get();
    if (attributes == nullptr || audio == nullptr)
        return;
    for (const Name& group : attributes->lobbySoundGroups)
        if (!group.IsEmpty())
            audio->LoadSoundGroup(group);
}

void LobbyRules::ReleaseSoundGroups() {
    const LobbyRulesAttributes* attributes = Attributes();
    AudioManager* audio = AudioManager::Get();
    if (attributes == nullptr || audio == nullptr)
        return;
    // A group may have no users, for example when there was no audio manager at the time of
    // loading. The user count guards against releasing what was not loaded.
    for (const Name& group : attributes->lobbySoundGroups)
        if (!group.IsEmpty() && audio->SoundGroupUsers(group) > 0)
            audio->ReleaseSoundGroup(group, kSoundGroupUnloadDelay);
}

// Without statistics the arrival fields keep their values. An arrival map of 0 is later taken to
// mean that the player does not come from a mission.
void LobbyRules::ReadArrival() {
    const StatTable* stats = GetLobbyRulesServices().LatestProfileStats();
    if (stats == nullptr)
        return;
    // A statistic of another type leaves its field.
    stats->Get(Name::Intern("FirstTimeWin"), m_firstWin);
    stats->Get(Name::Intern("Outcome"), m_arrivalOutcome);
    stats->Get(Name::Intern("MapID"), m_arrivalMap);
    stats->Get(Name::Intern("Mission"), m_arrivalMission);
}

// Gives items to the personas named in the attributes. It needs a profile with extended data, a
// platform login and a persona name; if one is missing, nothing is granted.
void LobbyRules::GrantLoot() {
    const LobbyRulesAttributes* attributes = Attributes();
    GameProfile* profile = GameProfile::GetLocal();
    ExtendedOxilProfileData* extended = profile != nullptr ? profile->Extended() : nullptr;
    if (attributes == nullptr || extended == nullptr || !GetLobbyRulesServices().IsPlatformLoggedOn())
        return;
    WString persona;
    if (!profile->GetPersonaName(persona))
        return;
    // The loop does not stop at a match, so several entries may name the same persona and each can
    // grant its item.
    for (const LootGrant& grant : attributes->lootGrants) {
        WString name;
        // The grant stores its name as narrow text, so it is widened before being compared with
        // the persona's wide string.
        name.AppendLatin1(grant.Get<0>().CStr());
        if (!(name == persona))
            continue;
        const MechItemRef& item = grant.Get<1>();
        // A negative index means that the war chest does not hold the item. This runs at each
        // lobby start, so without the test the same item would be added again every time.
        if (item.IsValid() && WarChest::IndexOfItem(item, extended->warChest) < 0)
            WarChest::AddItemRef(extended->warChest, item, true);
    }
}

void LobbyRules::RunLobbyScript() {
    const LobbyRulesAttributes* attributes = Attributes();
    ScriptState* state = GameScriptState();
    if (attributes == nullptr || state == nullptr || !state->IsOpen() || attributes->lobbyLua.IsEmpty())
        return;
    // Lua takes a chunk name that begins with @ as a file name, so its messages read "LobbyRules:"
    // followed by the line.
    const String chunkName = String::Format("@%s", kScriptChunkName);
    const String& text = attributes->lobbyLua;
    // On failure the message lies on top of the Lua stack. It is read for the warning first and
    // popped afterwards, which leaves the stack as it was.
    if (state->LoadBuffer(text.CStr(), size_t(text.Length()), chunkName.CStr()) != 0) {
        Trace::Printf(TT_Gameplay, TL_Warning, "LobbyRules: the lobby script does not load: %s",
                      lua_tostring(state->L(), -1));
        lua_pop(state->L(), 1);
        return;
    }
    // PCall logs the error; the lobby goes on without the script's work.
    if (state->PCall(0, 0) != 0)
        lua_pop(state->L(), 1);
}

// Brings the advertised mode into line with the login. Logged on, modes 0 and 1 become 3 while 2
// and above stay; logged off, modes above 1 become 0 while 0 and 1 stay.
void LobbyRules::UpdateAdvertisedMode() {
    LobbyRulesServices& services = GetLobbyRulesServices();
    const int32_t mode = services.AdvertisedMode();
    if (services.IsPlatformLoggedOn()) {
        if (mode < 2)
            services.SetAdvertisedMode(kOnlineMode);
    } else if (mode > 1) {
        services.SetAdvertisedMode(0);
    }
}

// ---- The climate and the space dressing.

LobbyClimate LobbyRules::ChooseClimate(uint32_t map, uint32_t mission, bool won) {
    // On maps 1 to 3, winning mission 7 moves the lobby on to the next climate: map 1 normally
    // gives Europe, but with mission 7 won it gives Africa, which is what map 2 gives by default.
    const bool lastWon = mission == 7 && won;
    switch (map) {
        case 1: return lastWon ? kLCL_Africa : kLCL_Europe;
        case 2: return lastWon ? kLCL_Pacific : kLCL_Africa;
        case 3: return lastWon ? kLCL_Swamp : kLCL_Pacific;
        // The outcome does not matter here: mission 1 gives Africa, mission 2 the swamp, any other
        // mission space.
        case 7: return mission == 1 ? kLCL_Africa : mission == 2 ? kLCL_Swamp : kLCL_Space;
        case 8:
            // Mission 1 is settled first: won gives space, otherwise the swamp. The remaining
            // missions give space, except mission 7 won, which gives the victory climate.
            if (mission == 1)
                return won ? kLCL_Space : kLCL_Swamp;
            return lastWon ? kLCL_Victory : kLCL_Space;
        // Takes the maps without a case of their own, such as 4, 5 and 6.
        default: return kLCL_Europe;
    }
}

// The value comes from the set-up as a plain number and is later used to index the climate tables,
// so anything outside 0 to kLCL_Num - 1 becomes Europe before the cast.
LobbyClimate LobbyRules::StoredClimate(int32_t stored) {
    return stored >= 0 && stored < kLCL_Num ? LobbyClimate(stored) : kLCL_Europe;
}

// The sources are tried in order: the mission just played, then the default mission if this
// machine hosts an active session, then the climate stored in the set-up. Europe is the answer
// when there is no session or the host has no default mission.
LobbyClimate LobbyRules::ChooseSessionClimate(GameSession* session) {
    if (m_arrivalMap != 0)
        return ChooseClimate(m_arrivalMap, m_arrivalMission, m_arrivalOutcome == 1);
    if (session == nullptr)
        return kLCL_Europe;
    // The host picks for itself, and ApplyClimate writes the pick into its set-up. Other players
    // go on to the last line and read that field.
    if (session->IsActive() && IsLocalHost(*session)) {
        uint32_t map = 0;
        uint32_t mission = 0;
        if (GetLobbyRulesServices().PickDefaultMission(map, mission))
            return ChooseClimate(map, mission, false);
        return kLCL_Europe;
    }
    return StoredClimate(session->Setup().Game().lobbyClimate);
}

void LobbyRules::ApplyClimate(LobbyClimate climate, GameSession* session) {
    m_climate = climate;
    // Must be set before DressForSpace, which takes no argument and decides by this flag.
    m_inSpace = climate == kLCL_Space;
    DressForSpace();
    const DLCLobbyAttributes* content = ContentAttributes();
    // The content's climates, when present, replace the base ones as a whole; there is no fallback
    // for a single entry. Otherwise Attributes() must not be null, which StartGame checks before
    // calling.
    const ClimateRef& ref = content != nullptr ? content->climates[climate] : Attributes()->climates[climate];
    if (ClimateManager* manager = ClimateManager::Get(); manager != nullptr && manager->LayerCount() > 0) {
        // Only the first layer is changed. The update with a zero step follows at once, so the
        // switch does not wait for the next regular update.
        manager->SetClimate(manager->LayerAt(0), ref, true);
        manager->UpdateClimate(0.0f);
    }
    // Only the host writes the choice; another player's own pick, made from its own arrival, must
    // not replace the shared value.
    if (session != nullptr && IsLocalHost(*session))
        session->Setup().Game().lobbyClimate = climate;
}

void LobbyRules::DressForSpace() {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetLobbySwitches(!m_inSpace);
    // Everything below removes or adds entities for space and is not undone if another climate is
    // applied later; only the scene switch above works in both directions.
    if (!m_inSpace)
        return;
    for (const char* name : kSpaceFxNames)
        if (Entity* entity = FindEntityByName(name))
            entity->Destroy();
    SimulationManager* manager = SimulationManager::Get();
    const SimWorld* world = manager != nullptr ? manager->World(WORLD_Game) : nullptr;
    const RTTIType* flockType = TypeRegistry::FindByName(kFlockType);
    if (world != nullptr && flockType != nullptr) {
        // Negative when the world keeps no list for this component type; the index must be checked
        // before it is converted to unsigned.
        const int32_t list = world->FindComponentListIndex(*flockType);
        if (list >= 0) {
            // Destroy only queues: the list stays as it is while we walk it.
            const Array<Component*>& flocks = world->TypeList(uint32_t(list));
            for (uint32_t i = 0; i < flocks.Count(); ++i)
                if (Entity* entity = flocks[i]->GetEntity())
                    entity->Destroy();
        }
    }
    // The level's own environment trigger goes before its space counterpart is created at the
    // origin, so that the two do not both remain in the level.
    if (Entity* trigger = FindEntityByName(kEnvironmentTrigger))
        trigger->Destroy();
    if (RTTIPrototype* prototype = FindPrototypeByName(kSpaceTriggerPrototype))
        Prototype::CreateEntity(vec3(0.0f, 0.0f, 0.0f), prototype, KnownDomainTable::Get(kKD_Player),
                                Prototype::kCreate_AddToWorld, quat(0.0f, 0.0f, 0.0f, 1.0f),
                                EntityWorld::Get(WORLD_Game));
}

// ---- Players.

void LobbyRules::_CreatePlayer(int32_t team, const vec3&, const quat&, const PlayerSetupData& playerSetup, int32_t,
                               RTTIPrototype*, int32_t, int32_t playerIndex, uint32_t, bool isLocal,
                               Entity*& outEntity) {
    // Null is the answer for every early return before the avatar exists. Once it is made,
    // outEntity is set at once, so later returns still hand it to the caller. The position and
    // rotation passed in are ignored: the avatar is made at the origin with no rotation.
    outEntity = nullptr;
    // Set here as well as in AddPlayer, so that an avatar made by another route is not made a
    // second time on the next tick.
    if (playerIndex >= 0 && uint32_t(playerIndex) < kNetMaxPlayers)
        m_madePlayers |= 1u << playerIndex;
    // A player made again replaces the earlier avatar. Its controller drops its lift nodes while
    // the entity is still there, and the removed flag is set by hand because Destroy only queues.
    if (Entity* previous = GetPlayerEntity(playerIndex)) {
        if (LobbyPlayerController* controller = FindLobbyController(previous))
            controller->DropLiftNodes();
        previous->removed = true;
        previous->Destroy();
    }
    RTTIPrototype* prototype = FindPrototypeByName(kPlayerPrototype);
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    if (prototype == nullptr || game == nullptr)
        return;
    Entity* avatar =
        Prototype::CreateEntity(vec3(0.0f, 0.0f, 0.0f), prototype, KnownDomainTable::Get(kKD_Player),
                                Prototype::kCreate_AddToWorld, quat(0.0f, 0.0f, 0.0f, 1.0f), game);
    if (avatar == nullptr)
        return;
    outEntity = avatar;
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    GameSession* session = GetCurrentGameSession();
    // A game of one player offers no regiment update.
    if (playerSetup.IsHuman() && session != nullptr && session->Setup().PlayerCount() == 1)
        MainMenu::Get().SetRegimentCheck(false);
    // Points at the session's own record, which playerSetup need not be. What the avatar was
    // really made with is written here; it is null when there is no session or the index lies
    // outside the set-up.
    PlayerSetupData* stored =
        session != nullptr && playerIndex >= 0 && uint32_t(playerIndex) < session->Setup().PlayerCount()
            ? &session->Setup().Players()[uint32_t(playerIndex)]
            : nullptr;
    // A slot's record then holds exactly what the avatar was made with:
    // the pilot's outfit (when the slot chose one) and the bay mech's
    // loadout.
    if (const DriverOutfit* chosen = ExtendedOxilProfileData::SlotOutfit(&playerSetup)) {
        // Works on a copy because playerSetup is const. What the copy holds after the call is what
        // goes into the record and, for the local player, into the profile, and only if the outfit
        // was applied.
        DriverOutfit outfit = *chosen;
        if (seams.ApplyPilotOutfit(*avatar, outfit)) {
            if (ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(stored))
                record->SetSlotOutfit(outfit);
            if (isLocal)
                if (GameProfile* profile = GameProfile::GetLocal())
                    profile->SetCurrentOutfit(outfit);
        }
    }
    seams.EnsureTeamComponent(*avatar, team);
    // Without a controller the avatar stays in the world, but gets no name, lift, mech or camera.
    LobbyPlayerController* controller = FindLobbyController(avatar);
    if (controller == nullptr)
        return;
    LobbyHud* hud = LobbyHud::GetLocal();
    if (hud != nullptr)
        hud->needsRefresh = true;
    // The pilot intro is for a player who arrives from map 5 and is alone in the session; with a
    // second connected player it is skipped.
    if (m_arrivalMap == kPilotIntroMap && session != nullptr && session->ConnectedPlayerCount() == 1) {
        controller->SetPilotIntro(true);
        if (hud != nullptr)
            hud->startScreenShown = false;
    }
    WString name;
    name = playerSetup.name;
    controller->SetPlayerName(name);
    controller->SetPrototypeName(Name::Intern(kPlayerPrototype));
    controller->SetPostLoadCountdown(kPostLoadCountdown);
    controller->SetMode(0);
    const LobbyRulesAttributes* attributes = Attributes();
    Entity* lift = nullptr;
    // The lift belongs to the player's index. An index without a name in the list leaves lift
    // null, and the controller is told so.
    if (attributes != nullptr && playerIndex >= 0 && uint32_t(playerIndex) < attributes->mechLiftNames.Count())
        lift = FindNamed(attributes->mechLiftNames[uint32_t(playerIndex)]);
    controller->SetLift(lift);
    // Stays at its default when the slot chose no loadout, and the mech is still spawned. What the
    // mech ended up with comes back in result, which may differ from this request.
    Loadout loadout;
    if (const Loadout* chosen = ExtendedOxilProfileData::SlotLoadout(&playerSetup))
        loadout = *chosen;
    Loadout result;
    controller->SpawnLobbyMech(loadout, result);
    // A slot that chose none keeps none unless the mech was made with a
    // real one: every peer makes every avatar, some before and some after
    // the player's record arrives, and their set-ups must agree.
    ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(stored);
    // An empty slot with an invalid result is left empty. An empty slot with a valid result is
    // filled, and a slot that already had a loadout is always overwritten with the result.
    if (record != nullptr && (!record->loadouts.IsEmpty() || result.IsValid()))
        record->SetSlotLoadout(result);
    if (isLocal)
        if (GameProfile* profile = GameProfile::GetLocal())
            profile->SetCurrentLoadout(result);
    // The camera options of the set-up's options text come with the
    // options record; until then the defaults.
    seams.AddCameraPlayer(*avatar, false, false, 1.0f, 1.0f, Name::Intern(kLobbyCamera), Name::Intern(kCameraName));
    // A rail camera in the first slot keeps abreast of the avatar.
    if (Entity* camera = seams.FirstSlotCamera(*avatar))
        SetRailCameraFollowedEntity(*camera, avatar);
    seams.TagPlayerBody(*avatar);
    // Mission comes before map here, the other way round from ChooseClimate; swapping the two
    // would compile without complaint.
    controller->SetArrival(m_arrivalMission, m_arrivalMap, m_firstWin);
}

// ---- Battle stations.

bool LobbyRules::IsAlarmPlaying() const { return ResolveSound(m_alarmSound) != nullptr; }

// Clears the handle even when the audio manager is already gone. Repeated calls do nothing, which
// matters because EndGame, the destructor and the switch-off of the battle stations all come
// through here.
void LobbyRules::StopAlarmSound() {
    if (m_alarmSound.IsNull())
        return;
    if (AudioManager* audio = AudioManager::Get())
        audio->StopSoundNow(m_alarmSound);
    m_alarmSound = SoundHandle();
}

namespace {

// Disabling is followed by an immediate stop, so that an effect already running does not play on
// to its end.
void SwitchEffect(Entity* entity, bool on) {
    CoEffect* effect = entity != nullptr ? entity->GetComponent<CoEffect>() : nullptr;
    if (effect == nullptr)
        return;
    effect->SetEnabled(on);
    if (!on)
        effect->StopEffectNow();
}

// Each source material of table takes its first replacement.
void ApplyMaterialTable(Entity& entity, const MaterialWeightTable& table) {
    CoRenderMesh* mesh = CoRenderMesh::Of(&entity);
    if (mesh == nullptr)
        return;
    // A source material whose replacement list is empty is left alone, so index 0 is read only
    // when it exists.
    for (const auto& entry : table)
        if (entry.value.Count() > 0)
            mesh->GetMeshInstance().SetMaterialRemap(entry.key, entry.value[0].Get<0>());
}

}  // namespace

// Switches the local player's path effect, then for each klaxon light its materials, effect and
// clip, and finally the alarm sound with its state. Without attributes nothing changes, the alarm
// state included.
void LobbyRules::SetBattleStationMode(bool on) {
    const LobbyRulesAttributes* attributes = Attributes();
    if (attributes == nullptr)
        return;
    const int32_t local = GetLocalPlayerIndex();
    // Only the path of the local player's index is switched, so each machine shows its own; the
    // klaxon lights below are switched for everyone.
    if (local >= 0 && uint32_t(local) < attributes->playerPathNames.Count())
        SwitchEffect(FindNamed(attributes->playerPathNames[uint32_t(local)]), on);
    for (const Name& name : attributes->klaxonLightNames) {
        Entity* light = FindNamed(name);
        if (light == nullptr)
            continue;
        // The two tables should cover the same source materials: one that is only in the active
        // table would keep its remap after switching off.
        ApplyMaterialTable(*light, on ? attributes->activeKlaxonMaterialMap : attributes->inactiveKlaxonMaterialMap);
        SwitchEffect(light, on);
        // On, the klaxon's looping clip plays on layer 7; off, whatever
        // plays there fades.
        const CoSkeleton* skeleton = light->GetComponent<CoSkeleton>();
        BlendStack* stack = skeleton != nullptr ? skeleton->GetBlendStack() : nullptr;
        if (stack == nullptr)
            continue;
        // The layer is faded only if the stack reaches it: with seven layers or fewer, index 7
        // does not exist.
        if (!on) {
            if (stack->LayerCount() > kKlaxonLayer)
                stack->FadeOutLayer(int32_t(kKlaxonLayer), kKlaxonFadeSeconds);
        } else if (attributes->klaxonAnimation.IsValid()) {
            AddLoopingClip(*stack, attributes->klaxonAnimation, kKlaxonLayer, kKlaxonFadeSeconds, kKlaxonFadeSeconds);
        }
    }
    if (!on) {
        // State 0 makes the launch value 0 again and stops UpdateAlarm from counting.
        StopAlarmSound();
        m_alarmState = 0;
        return;
    }
    // An alarm that is already sounding keeps its state and countdown, so a repeated call does not
    // start the sequence over.
    if (IsAlarmPlaying())
        return;
    if (AudioManager* audio = AudioManager::Get())
        m_alarmSound = audio->PlaySound(attributes->battleStationLoopingSound);
    // Set even when no sound came back, so the states run their course in silence. The countdown
    // starts with the rise time; UpdateAlarm loads the hold time afterwards.
    m_alarmState = 1;
    m_alarmCountdown = m_alarmRiseTicks;
}

// The countdown is lowered before it is tested, so a count of 2 goes 1, 0, -1 and the state
// changes on the third call. At most one change happens per call. State 3 has no countdown and
// lasts until the mode is switched again. The value returned belongs to the state after the
// change.
float LobbyRules::UpdateAlarm() {
    if (m_alarmState == 1 && --m_alarmCountdown < 0) {
        m_alarmState = 2;
        m_alarmCountdown = m_alarmHoldTicks;
    } else if (m_alarmState == 2 && --m_alarmCountdown < 0) {
        m_alarmState = 3;
    }
    return LaunchStateValue(m_alarmState);
}

float LobbyRules::LaunchStateValue(int32_t alarmState) {
    // States 1 and 2 sound alike, so the parameter changes only when the hold ends. With 2 rise
    // ticks and 3 hold ticks, 4.0 is returned for six calls and 2.0 from the seventh on.
    switch (alarmState) {
        case 1:
        case 2: return 4.0f;
        case 3: return 2.0f;
        default: return 0.0f;
    }
}

// ---- The commander.

Name LobbyRules::MissionDialogSetName(const Array<Array<Name>>& table, uint32_t map, uint32_t mission) {
    static constexpr uint32_t kColumns[] = {0, 0, 1, 2, 3, 0, 0, 4};  // by mission; 0 beside 1-4 and 7: none
    // Maps count from 1 and rows from 0. The test for 0 must come first, since map - 1 would wrap
    // round to a huge number.
    if (map == 0 || map - 1 >= table.Count() || mission == 0 || mission > 7)
        return Name();
    // Needed besides the table: missions 5 and 6 have column 0 there, which is also the column of
    // mission 1, and would otherwise be given its dialog.
    if (mission != 1 && mission != 2 && mission != 3 && mission != 4 && mission != 7)
        return Name();
    const Array<Name>& row = table[map - 1];
    // For example, map 2 and mission 7 lead to row 1, column 4. A row may be shorter than that, in
    // which case the answer is an empty name.
    const uint32_t column = kColumns[mission];
    if (column >= row.Count())
        return Name();
    // The name is cut where a fixed set-name buffer would end.
    const String text = String::Format("%.*s", int(kDialogSetNameMax), row[column].CStr());
    return Name::Intern(text.CStr());
}

// Speaks only for an unlocked mission, and only if the level has a commander with a voice. Each
// missing piece ends the call quietly, since the HUD may ask for any map and mission.
void LobbyRules::SpeakMissionDescription(uint32_t map, uint32_t mission) {
    const LobbyRulesAttributes* attributes = Attributes();
    if (attributes == nullptr || !GetLobbyRulesServices().IsMissionUnlocked(map, mission))
        return;
    Entity* commander = FindNamed(attributes->commanderName);
    CoVoice* voice = commander != nullptr ? commander->GetComponent<CoVoice>() : nullptr;
    if (voice == nullptr)
        return;
    const Name set = MissionDialogSetName(attributes->missionDescriptionDialogSet, map, mission);
    if (set.IsEmpty())
        return;
    // A set the voice lacks comes from the mission descriptions' dialog
    // sets; when they do not load, the commander says nothing.
    if (voice->FindDialogSet(set) == nullptr &&
        voice->AddDialogSet(set, DialogSetsRef::Resolve(kDialogSetsResource)) == nullptr)
        return;
    // By now the voice holds the set, either from before or just added; an added set is found
    // directly the next time.
    voice->PlayDialogSet(set);
}

// Looks the commander up again instead of remembering who spoke, so it can be called at any time,
// even when nothing was said.
void LobbyRules::StopCommanderSpeech() {
    const LobbyRulesAttributes* attributes = Attributes();
    Entity* commander = attributes != nullptr ? FindNamed(attributes->commanderName) : nullptr;
    if (CoVoice* voice = commander != nullptr ? commander->GetComponent<CoVoice>() : nullptr)
        voice->StopSpeaking(true);
}

}  // namespace Yx

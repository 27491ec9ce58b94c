// VantorRules: creating a player (the simulated player with its mech, pilot,
// team and slave camera on every peer; the local player entity and its
// cameras on the player's own machine) and choosing the player starts from
// the mission's entry in the level list.
//
// Lock-step: every peer runs the creation of every player in the set-up's
// order with the same steps and trace lines; only the local player entity
// (LocalGame world) and the local profile's writes depend on isLocal, and
// nothing here draws a random number.
#include <cstdint>

#include "core/trace.h"
#include "core/wstring.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/player_start_visitor.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/stat_list.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/vantor_rules.h"
#include "navigation/object_data.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/rules_level_list.h"
#include "net/setup_data.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/text/text_input_data_stream.h"
#include "physics/world/kit_physics_world.h"
#include "profile/data/game_options.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/game_profile.h"
#include "sim/game_enums.h"
#include "sim/lockstep/input_records.h"
#include "sim/world_type.h"

namespace Yx {

namespace vantor_players {

constexpr const char kSlavePlayerPrototype[] = "SlavePlayer";
constexpr const char kSlaveCameraPrototype[] = "SlaveCamera";
constexpr const char kLocalPlayerPrototype[] = "LocalPlayer";
constexpr const char kGameCamera[] = "GameCamera";
constexpr const char kScriptCamera[] = "ScriptCamera";
// The session's "extended player records" kind (NetMsgPlayerExtended).
constexpr int32_t kExtendedPlayerRecords = 8;
// The level whose player starts default to type 0 without a mission entry.
constexpr int32_t kDefaultStartLevel = 5;

const char* const kCreateTrace[10] = {
    "Start VantorRules::_CreatePlayer()",
    "  VantorRules::_CreatePlayer() SlavePlayer created",
    "  VantorRules::_CreatePlayer() Calling BuildMechFromLoadout",
    "  VantorRules::_CreatePlayer() Called BuildMechFromLoadout",
    "  VantorRules::_CreatePlayer() Configuring player",
    "  VantorRules::_CreatePlayer() Setting up cameras",
    "  VantorRules::_CreatePlayer() Cameras done",
    "  VantorRules::_CreatePlayer() About to conditionally create local player",
    "  VantorRules::_CreatePlayer() Local player done (or not created)",
    "  VantorRules::_CreatePlayer() done",
};

// Trace line n (1 to 10) of the creation.
void TraceStep(int n) { WriteGameSyncTraceLine(kCreateTrace[n - 1]); }

// The current session's mission entry; false without a session, the level
// or the mission.
bool FindMissionEntry(RulesMissionInfo& mission, int32_t* levelId = nullptr) {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    const SetupData& setup = session->Setup();
    if (levelId != nullptr)
        *levelId = setup.Game().mapID;
    if (setup.Game().mapID == 0 || setup.Game().missionID < 0)
        return false;
    RulesLevelInfo level;
    const RulesLevelList& list = GetRulesLevelList();
    return list.FindLevel(uint32_t(setup.Game().mapID), level) &&
           list.FindMission(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID), mission);
}

// The camera options of the set-up's options text; the defaults without
// one (or when it does not read).
void CameraOptions(const PlayerSetupData& setup, bool& invertX, bool& invertY, float& rotation, float& movement) {
    invertX = invertY = false;
    rotation = movement = 1.0f;
    if (setup.options.IsEmpty())
        return;
    GameOptions options;
    TextInputDataStream stream(setup.options.CStr(), setup.options.Length());
    if (!GameOptions::Read(options, stream))
        return;
    invertX = options.invertCameraX;
    invertY = options.invertCameraY;
    rotation = options.cameraRotationSensitivity;
    movement = options.cameraMoveSensitivity;
}

}  // namespace vantor_players

using namespace vantor_players;

void VantorRules::_CreatePlayer(int32_t team, const vec3& position, const quat& orientation,
                                const PlayerSetupData& playerSetup, int32_t, RTTIPrototype*, int32_t,
                                int32_t playerIndex, uint32_t, bool isLocal, Entity*& outEntity) {
    outEntity = nullptr;
    // One talk timer per player index: a restore or a second creation of an
    // index reuses its entry.
    EnsureTalkTimers(playerIndex >= 0 ? uint32_t(playerIndex) + 1 : 0);
    TraceStep(1);
    RTTIPrototype* prototype = FindPrototypeByName(kSlavePlayerPrototype);
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    if (prototype == nullptr || game == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "VantorRules: no prototype '%s': player %d is not made",
                      kSlavePlayerPrototype, playerIndex);
        return;
    }
    vec3 spawn = position;
    float ground = 0.0f;
    const KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    if (physics != nullptr && physics->GetGroundHeight(position, &ground))
        spawn.y = ground;
    Entity* entity = Prototype::CreateEntity(spawn, prototype, KnownDomainTable::Get(kKD_Player),
                                             Prototype::kCreate_AddToWorld, orientation, game);
    if (entity == nullptr)
        return;
    // The rules keep every player entity made, with a controller or not.
    outEntity = entity;
    TraceStep(2);

    // The mech's loadout and the pilot's outfit. A record that does not
    // validate leaves the mech as its prototype built it; what the
    // prototype built is what every peer keeps in the statistics, and the
    // local player's profile stores it.
    PlayerMechSeams& mech = GetPlayerMechSeams();
    GameProfile* profile = isLocal ? GameProfile::GetLocal() : nullptr;
    bool saveProfile = false;
    if (mech.HasMech(*entity)) {
        Loadout loadout;
        if (const Loadout* chosen = ExtendedOxilProfileData::SlotLoadout(&playerSetup))
            loadout = *chosen;
        if (mech.IsLoadoutValid(loadout)) {
            TraceStep(3);
            mech.SetMechLoadout(*entity, loadout);
            TraceStep(4);
        } else if (Loadout built; mech.GetMechLoadout(*entity, built)) {
            if (mech.IsLoadoutValid(built) && isLocal) {
                if (profile != nullptr)
                    profile->SetCurrentLoadout(built);
                saveProfile = true;
            }
            loadout = built;
        }
        SetPlayerStat(playerIndex, Name::Intern("MechLoadout"), loadout);
        Entity* driver = GetMissionGameplaySeams().MechDriver(*entity);
        if (driver != nullptr && mech.HasMechDriver(*driver)) {
            DriverOutfit outfit;
            if (const DriverOutfit* chosen = ExtendedOxilProfileData::SlotOutfit(&playerSetup))
                outfit = *chosen;
            if (mech.IsOutfitValid(outfit)) {
                mech.SetDriverOutfit(*driver, outfit);
            } else if (DriverOutfit worn; mech.GetDriverOutfit(*driver, worn)) {
                if (mech.IsOutfitValid(worn) && isLocal) {
                    if (profile != nullptr)
                        profile->SetCurrentOutfit(worn);
                    saveProfile = true;
                }
                outfit = worn;
            }
            SetPlayerStat(playerIndex, Name::Intern("DriverData"), outfit);
        }
    }
    // Once, however many records were defaulted.
    if (saveProfile)
        if (GameSession* session = GetCurrentGameSession())
            session->SendPlayerMessages(kExtendedPlayerRecords);

    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    seams.EnsureTeamComponent(*entity, team);
    if (TeamEntityList* list = GetTeamList(team))
        list->SetPlayerTeam(true);

    WString name;
    name = playerSetup.name;
    RulesPlayerController* controller = seams.GetPlayerController(*entity);
    if (controller != nullptr) {
        TraceStep(5);
        controller->SetPlayerName(name);
        controller->SetRecordedPrototype(prototype);
        // The mech is put back here when it leaves the playable box; left
        // at the origin it would land under the level's ground.
        controller->StoreFreshStartPosition();
        entity->removed = false;
        Entity* camera = Prototype::CreateEntity(vec3(0.0f, 0.0f, 0.0f), FindPrototypeByName(kSlaveCameraPrototype),
                                                 KnownDomainTable::Get(kKD_Player), 0, quat::Identity(), game);
        TraceStep(6);
        if (seams.AddCameraEntry(*entity) && seams.HasCameraEntry(*entity) && camera != nullptr)
            seams.InitCameraViewport(*entity, *camera);
        // Made apart from the world's lists; it joins them once registered.
        if (camera != nullptr)
            camera->AddComponentsToWorld();
        TraceStep(7);
        seams.TagPlayerBody(*entity);
    }
    // Every player comes back after going down, under its own index; one
    // without a controller at once.
    RegisterForRespawn(*entity, playerIndex, controller != nullptr ? controller->RespawnDelay() : 0.0f, false);

    TraceStep(8);
    if (isLocal) {
        // This machine's player: its entities live in the LocalGame world,
        // so the Game world's handles and trace stay alike on every peer.
        RTTIPrototype* localPrototype = FindPrototypeByName(kLocalPlayerPrototype);
        EntityWorld* localWorld = EntityWorld::Get(WORLD_LocalGame);
        Entity* local = localPrototype != nullptr && localWorld != nullptr
                            ? Prototype::CreateEntity(spawn, localPrototype, KnownDomainTable::Get(kKD_Player),
                                                      Prototype::kCreate_AddToWorld, orientation, localWorld)
                            : nullptr;
        if (local != nullptr) {
            seams.SetUpLocalPlayer(*local, *entity, name, localPrototype);
            bool invertX = false, invertY = false;
            float rotation = 1.0f, movement = 1.0f;
            CameraOptions(playerSetup, invertX, invertY, rotation, movement);
            seams.AddCameraPlayer(*local, invertX, invertY, rotation, movement, Name::Intern(kGameCamera),
                                  Name::Intern(kScriptCamera));
            InputRecords::Get().SetEntityForVG(*local, playerIndex);
        } else {
            Trace::Printf(TT_Gameplay, TL_Error, "VantorRules: no local player entity from '%s' for player %d",
                          kLocalPlayerPrototype, playerIndex);
        }
    }
    TraceStep(9);
    if (mech.HasInventory(*entity))
        mech.OnPlayerCreationComplete(*entity);
    if (mech.HasMech(*entity))
        mech.RefreshMech(*entity);
    if (mech.HasChassis(*entity) && isLocal)
        mech.StartLocalPlayerEffects(*entity);
    TraceStep(10);
}

// ---- Player starts.

int32_t VantorRules::GetPlayerStartType() const {
    RulesMissionInfo mission;
    return FindMissionEntry(mission) ? mission.playerStart : -1;
}

int32_t VantorRules::GetPreferredPlayerStartSet() const {
    RulesMissionInfo mission;
    return FindMissionEntry(mission) ? mission.storySet : -1;
}

void VantorRules::ChoosePlayerStartSet() {
    RulesMissionInfo mission;
    SetPlayerStartSet(FindMissionEntry(mission) ? mission.storySet : 0);
}

vec3 VantorRules::FindPlayerStartObject(const ObjectData* data) const {
    if (data == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    RulesMissionInfo mission;
    int32_t levelId = -1;
    int32_t type = FindMissionEntry(mission, &levelId) ? mission.playerStart : -1;
    if (levelId == kDefaultStartLevel && type == -1)
        type = kPST_Easy;
    static const Name startName = Name::Intern("PlayerStart", -1, kNAME_Keep);
    const RTTIPrototype* named = FindPrototypeByName(startName.CStr());
    for (const ObjectPrototypeRecord& record : data->prototypes) {
        const RTTIPrototype* prototype = record.prototype.Get();
        const RTTIPrototype* parent = prototype != nullptr ? prototype->GetParent() : nullptr;
        const bool qualifies = (parent != nullptr && parent->GetName() == startName) ||
                               (prototype != nullptr && prototype->GetName() == startName) ||
                               (prototype != nullptr && prototype == named) || record.name == startName;
        if (!qualifies)
            continue;
        DeterminePlayerStartType visitor;
        visitor.Visit(prototype);
        if (visitor.typeFound == type && visitor.setFound == PlayerStartSet())
            return vec3(record.placement.values[0], record.placement.values[1], record.placement.values[2]);
    }
    return vec3(0.0f, 0.0f, 0.0f);
}

}  // namespace Yx

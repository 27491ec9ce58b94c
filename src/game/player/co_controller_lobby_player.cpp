// CoControllerLobbyPlayer: registration, attach and detach, the tick, the
// arrival by lift, the node and cutscene events and the lobby rules' calls.
#include "game/player/co_controller_lobby_player.h"

#include <cmath>

#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "audio/audio_manager.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "core/seam_registry.h"
#include "core/string.h"
#include "dialogue/strings/string_table_manager.h"
#include "effects/effect_manager.h"
#include "game/combat/combat_gameplay.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/player/camera_registry.h"
#include "game/player/chase_camera_link.h"
#include "game/player/lobby_player_messages.h"
#include "game/rules/player_mech_seams.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/setup_data.h"
#include "object/entity/co_transform.h"
#include "object/entity/debug_entity_registry.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/prototype/prototype.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_object_args.h"
#include "physics/character/co_physics_character.h"
#include "sim/lockstep/input_records.h"
#include "sim/world_type.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"

namespace Yx {

// Drives one lobby avatar from its ride up on the lift to walking freely, and keeps the display
// mech, the lift clips, the cutscenes and the HUD in step with it. Tick advances a mode (m_mode),
// while two callbacks, the deletion of a blend node and a cutscene event, move it on between
// ticks. Calls to the session, the rules, animation and effects pass through a replaceable
// services object. SetArrival's values have to be in place before the arrival tick reads them.
// TransferToEntity moves the live component to another entity, and m_transferring tells OnRemoved
// to keep the mech and the lift during that move.
YX_RTTI_DEFINE(CoControllerLobbyPlayer, CoControllerPlayer)
YX_RTTI_DEFINE_ABSTRACT(CoControllerLobbyPlayer::BaseState, CoController::BaseState)
YX_RTTI_DEFINE(CoControllerLobbyPlayer::DoNothing, CoControllerLobbyPlayer::BaseState)
YX_RTTI_DEFINE(CoControllerLobbyPlayer::Moving, CoControllerLobbyPlayer::BaseState)

const char* const CoControllerLobbyPlayer::kSignNames[kSignCount] = {
    "Mech1_Sign", "Mech2_Sign", "Mech3_Sign", "Mech4_Sign", "Commander_Sign", "RadioRoom_Sign"};

namespace {

// The pilot-specific introductions by head type 1-4: the pilots of the
// pilot list, in head-type order.
constexpr const char* kPilotIntroKeys[4] = {"PilotIntroVeteran", "PilotIntroRecruit", "PilotIntroEngineer",
                                            "PilotIntroScout"};
constexpr const char* kPilotIntroHelp[4] = {
    "Veteran specific cutscene played after pilot intro.", "Recruit specific cutscene played after pilot intro.",
    "Engineer specific cutscene played after pilot intro.", "Scout specific cutscene played after pilot intro."};

LobbyPlayerServices g_defaultServices;
// Null means g_defaultServices is in effect. The pointer is not owned, so whoever installs a
// services object keeps it alive until another replaces it.
LobbyPlayerServices* g_services = nullptr;

// The cutscene origin of a transform: its rotation, then its position.
Matrix44 OriginOf(CoTransform& transform) {
    Matrix44 origin = Matrix44::FromQuat(transform.GetAbsOrientation());
    origin.SetTranslation(transform.GetAbsPosition());
    return origin;
}

Entity* FindNamed(const char* name) { return FindEntityByName(name); }

// The seams of the lower libraries that reach this controller.
LobbyPlayerController* LookUpLobbyController(Entity& entity) { return CoControllerLobbyPlayer::Of(&entity); }

// The value is not what matters: initialising it runs the lambda during static initialisation,
// which hands the lower library a way to find this controller without depending on its class.
const bool g_lookupInstalled = [] {
    SetLobbyControllerLookup(&LookUpLobbyController);
    return true;
}();

}  // namespace

// ---- Services.

BlendNode* LobbyPlayerServices::CreateClipNode(const RsRef<AnimResource>&, bool, const Name&, float, float) {
    // The base services make no clip. AddListenedNode then returns null, and an arrival without a
    // tutorial goes straight to the entrance countdown instead of waiting for a lift that cannot
    // rise.
    return nullptr;
}

// False means no stack took the node, either for want of a skeleton or stack or because the stack
// refused it. The node then still belongs to the caller, and both callers in this class delete it.
bool LobbyPlayerServices::AddNode(Entity& entity, BlendNode* node, int32_t layer, float blendIn, float blendOut) {
    CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetBlendStack() : nullptr;
    return stack != nullptr && stack->AddNode(node, layer, blendIn, blendOut);
}

void LobbyPlayerServices::StopNode(Entity& entity, BlendNode* node) {
    CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    if (BlendStack* stack = skeleton != nullptr ? skeleton->GetBlendStack() : nullptr)
        stack->StopNode(node);
}

// -1 stands for no session. IsLocal tests for it, so without a session no avatar counts as local.
int32_t LobbyPlayerServices::LocalPlayerIndex() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr ? session->LocalPlayerIndex() : -1;
}

Entity* LobbyPlayerServices::PlayerEntity(int32_t index) {
    LobbyRules* rules = GetLobbyRules();
    return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
}

int32_t LobbyPlayerServices::PlayerCount() {
    const LobbyRules* rules = GetLobbyRules();
    return rules != nullptr ? int32_t(rules->PlayerCount()) : 0;
}

void LobbyPlayerServices::SendEndIntro(int32_t localPlayer) { SendLobbyEndIntro(localPlayer); }

// An entity without a driver reports 0, which PilotIntroFor turns into the first introduction.
int32_t LobbyPlayerServices::PilotHeadType(Entity& entity) {
    const CoMechDriver* driver = entity.GetComponent<CoMechDriver>();
    return driver != nullptr ? int32_t(driver->GetHeadType()) : 0;
}

// The rules' entry changes only if the old entity is found among the players, but the input
// records are redirected in every case, even without lobby rules.
void LobbyPlayerServices::ReplacePlayerEntity(Entity& oldEntity, Entity& newEntity) {
    if (LobbyRules* rules = GetLobbyRules()) {
        int32_t index = -1;
        if (rules->GetPlayerIndex(index, &oldEntity))
            rules->SetPlayerEntity(index, &newEntity);
    }
    InputRecords::Get().ReplaceEntityForVG(oldEntity, &newEntity);
}

// Missing tables or an unknown code give an empty string, not an error.
WString LobbyPlayerServices::LineText(const char* code) {
    WString text;
    const StringTableManager* tables = StringTableManager::Get();
    if (const char* utf8 = tables != nullptr ? tables->GetLineCodeTextByName(code) : nullptr)
        text.AppendUtf8(utf8);
    return text;
}

void LobbyPlayerServices::PlayEffect(const RsRef<Effect>& effect, const vec3& position, const quat& orientation,
                                     int32_t world) {
    SpawnEffect(nullptr, world, effect, position, orientation);
}

int64_t LobbyPlayerServices::GameTick() {
    const EntityWorld* game = EntityWorld::Get(WORLD_Game);
    return game != nullptr ? int64_t(game->ElapsedTicks()) : 0;
}

LobbyPlayerServices& GetLobbyPlayerServices() { return g_services != nullptr ? *g_services : g_defaultServices; }

// Returns the raw earlier pointer, null if the defaults were in effect, so passing the result back
// in restores exactly the earlier situation.
LobbyPlayerServices* SetLobbyPlayerServices(LobbyPlayerServices* services) {
    LobbyPlayerServices* previous = g_services;
    g_services = services;
    return previous;
}
YX_SEAM("SetLobbyPlayerServices", "game/player", g_services != nullptr);

// ---- Registration.

const AttributeList& CoControllerLobbyPlayer::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoControllerLobbyPlayer, CoControllerPlayer>(
        [](AttributeDeclarer<CoControllerLobbyPlayer>& d) {
            using C = CoControllerLobbyPlayer;
            // Gives the float an explicit default besides its name. A null help text leaves the
            // description unset; the cutscene helper below treats null the same way.
            const auto number = [&](const char* name, float C::*member, float value, const char* help) {
                auto& attribute = d.Member(name, member).SetDefault(Any::MakeFloat(value));
                if (help != nullptr)
                    attribute.SetDescription(help);
            };
            const auto clip = [&](const char* name, RsRef<AnimResource> C::*member, const char* help) {
                d.Member(name, member).SetDescription(help);
            };
            const auto cutscene = [&](const char* name, CutsceneResRef C::*member, const char* help) {
                auto& attribute = d.Member(name, member);
                if (help != nullptr)
                    attribute.SetDescription(help);
            };
            d.Member("ExplorationCamSettings", &C::explorationCamSettings)
                .SetDescription("The camera used when in relaxed stance");
            number("RunSpeedMultiplier", &C::runSpeedMultiplier, 2.0f, "Muliplier for top speed when running.");
            number("SmoothingLookaheadTime", &C::smoothingLookaheadTime, 0.1f, nullptr);
            number("SmoothingThrottleScaler", &C::smoothingThrottleScaler, 3.0f, nullptr);
            number("SmoothingMaxDistScale", &C::smoothingMaxDistScale, 1.0f, nullptr);
            number("SmoothingMinDistScale", &C::smoothingMinDistScale, 0.025f, nullptr);
            number("SmoothingMinThrottle", &C::smoothingMinThrottle, 0.3f, nullptr);
            number("InteractionMaxDistance", &C::interactionMaxDistance, 15.0f, nullptr);
            // OnAdded overwrites this with 40 or 25 according to the display's aspect, so a value
            // set on the prototype does not outlast the attach.
            number("InteractionViewAngle", &C::interactionViewAngle, 40.0f, nullptr);
            clip("LiftBreatheAnim", &C::liftBreatheAnim, "Breathe animation for the lift.");
            clip("LiftUpAnim", &C::liftUpAnim, "Up animation for the lift.");
            clip("LiftDownAnim", &C::liftDownAnim, "Down animation for the lift.");
            d.Member("LiftSound", &C::liftSound);
            clip("ElevatorPoseAnim", &C::elevatorPoseAnim, "Animation to play on the driver when riding the elevator.");
            clip("EmptySaluteAnim", &C::emptySaluteAnim, "Salute animation to play when no hat is equipped.");
            clip("EmptyAltSaluteAnim", &C::emptyAltSaluteAnim, "Salute animation to play when no hat is equipped.");
            cutscene("DriverEntrance", &C::driverEntrance, "Cutscene to play for the driver entrance to the ship.");
            cutscene("ReturnToShipFront", &C::returnToShipFront,
                     "First cutscene to play for the driver returning to the ship.");
            cutscene("ReturnToShip", &C::returnToShip,
                     "Follow up cutscene to play for the driver returning to the ship.");
            cutscene("PilotIntroStart", &C::pilotIntroStart, "First cutscene to play after the tutorial.");
            // The four names come from the table PilotIntroKey reads, so the attribute names and
            // that lookup cannot drift apart. The table index is the head type minus one.
            d.Member(kPilotIntroKeys[0], &C::pilotIntro1).SetDescription(kPilotIntroHelp[0]);
            d.Member(kPilotIntroKeys[1], &C::pilotIntro2).SetDescription(kPilotIntroHelp[1]);
            d.Member(kPilotIntroKeys[2], &C::pilotIntro3).SetDescription(kPilotIntroHelp[2]);
            d.Member(kPilotIntroKeys[3], &C::pilotIntro4).SetDescription(kPilotIntroHelp[3]);
            cutscene("PilotIntroEnd", &C::pilotIntroEnd, "Cutscene played after pilot specific intro.");
            cutscene("FlakTutorial", &C::flakTutorial, nullptr);
            cutscene("HealTutorial", &C::healTutorial, nullptr);
            cutscene("MachineGunTutorial", &C::machineGunTutorial, nullptr);
            cutscene("MagnetMineLayerTutorial", &C::magnetMineLayerTutorial, nullptr);
            cutscene("MortarTutorial", &C::mortarTutorial, nullptr);
            cutscene("SniperTutorial", &C::sniperTutorial, nullptr);
        });
}

// Head type 1 gives entry 0 and 4 gives entry 3; 0 or 5 gives null. PilotIntroFor differs here: it
// answers an out-of-range head type with the first introduction.
const char* CoControllerLobbyPlayer::PilotIntroKey(int32_t headType) {
    return headType >= 1 && headType <= 4 ? kPilotIntroKeys[headType - 1] : nullptr;
}

// The channel order matters: OnAdded pairs channel 0 with emptySaluteAnim and channel 1 with
// emptyAltSaluteAnim.
CoControllerLobbyPlayer::CoControllerLobbyPlayer() {
    m_salutes[0].joint = Name::Intern("Rt_Clavicle");
    m_salutes[1].joint = Name::Intern("Lf_Clavicle");
}

// Nodes and the cutscene manager hold raw pointers to this object, so they must be cleared before
// it dies. Repeating the work after OnRemoved does no harm, as the node pointers are null by then.
CoControllerLobbyPlayer::~CoControllerLobbyPlayer() { LeaveListeners(); }

CoControllerLobbyPlayer* CoControllerLobbyPlayer::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoControllerLobbyPlayer>() : nullptr;
}

// ---- Attach and detach.

void CoControllerLobbyPlayer::OnAdded() {
    // This runs again when TransferToEntity adds the component to its new entity, so every step
    // below has to bear repetition on an object that already has state.
    CoControllerPlayer::OnAdded();
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    // Claims the entity's input only when nobody holds it. OnRemoved mirrors this by clearing the
    // input controller only if it is still this one.
    if (entity->GetInputController() == nullptr)
        entity->SetInputController(this);
    StateMachine& machine = GetOrCreateStateMachine();
    machine.AddState(DoNothing::StaticType());
    machine.AddState(Moving::StaticType());
    // With automatic selection off, the machine changes state only when told to, through
    // ForceMoving, SwitchToStartState or the forced switch below.
    machine.SetAutoSelect(false);
    if (State* start = machine.FindState(DoNothing::StaticType()))
        machine.ForceSwitch(start);

    // A 16:9 display has an aspect of about 1.78 and gets 40; a 4:3 display has about 1.33 and
    // gets 25.
    interactionViewAngle = GetLobbyPlayerServices().DisplayAspect() >= 1.4f ? 40.0f : 25.0f;

    m_salutes[0].fallback = emptySaluteAnim;
    m_salutes[1].fallback = emptyAltSaluteAnim;
    // Emptied first so that a second attach does not list the signs twice.
    m_signs.Clear();
    for (int32_t index = 0; index < kSignCount; ++index) {
        Entity* sign = FindNamed(kSignNames[index]);
        if (sign == nullptr)
            continue;
        // The index is stored because absent signs are skipped and list positions shift. If
        // Mech2_Sign is missing, Commander_Sign sits at position 3 but keeps index 4, which is
        // what SignEntity searches for.
        Sign entry;
        entry.entity.Set(sign);
        entry.index = index;
        m_signs.PushBack(entry);
        if (index == 4)
            m_commanderSign.Set(sign);
        else if (index == 5)
            m_radioRoomSign.Set(sign);
    }
}

// Has two courses. During a transfer only what is tied to the old avatar is let go: its salute
// nodes, look request and input binding. Otherwise the listeners are cut as well and the display
// mech is destroyed, since this controller spawned it and keeps it for its own avatar.
void CoControllerLobbyPlayer::OnRemoved() {
    if (m_transferring) {
        // The lift's nodes and the cutscenes stay listened to; what sits on
        // the old avatar stays behind.
        if (Entity* entity = GetEntity())
            for (SaluteChannel& channel : m_salutes)
                DropSaluteNode(*entity, channel);
        ReleaseLookRequest();
        if (Entity* entity = GetEntity(); entity != nullptr && entity->GetInputController() == this)
            entity->SetInputController(nullptr);
        CoControllerPlayer::OnRemoved();
        return;
    }
    LeaveListeners();
    ReleaseLookRequest();
    if (Entity* entity = GetEntity(); entity != nullptr && entity->GetInputController() == this)
        entity->SetInputController(nullptr);
    CoControllerPlayer::OnRemoved();
    // Reached only on a real removal; the transfer branch returned earlier, so the mech outlives a
    // change of avatar.
    if (Entity* mech = m_mech.Get())
        mech->Destroy();
    m_mech.Reset();
}

// Drops the pointers without deleting any node, as the blend stacks hold those. The address of
// each member is listed so the loop can null the member itself, and a node's listener is cleared
// only while it is still this object.
void CoControllerLobbyPlayer::LeaveListeners() {
    for (BlendNode** node : {&m_liftUp, &m_liftIdle, &m_liftDown, &m_salutes[0].node, &m_salutes[1].node}) {
        if (*node != nullptr && (*node)->GetDeleteListener() == this)
            (*node)->SetDeleteListener(nullptr);
        *node = nullptr;
    }
    if (CutsceneManager* cutscenes = CutsceneManager::Get())
        cutscenes->RemoveListener(*this);
    watched = nullptr;
    // Only forgotten, not stopped: a front cutscene that is still playing runs on.
    // StopFrontCutscene is the call that ends it.
    m_frontCutscene = nullptr;
}

// ---- The tick.

bool CoControllerLobbyPlayer::IsLocal() const {
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    const int32_t local = services.LocalPlayerIndex();
    // The test for an entity is needed because a player slot may have none either; without it, two
    // nulls would compare equal and a detached controller would pass as the local player.
    return local >= 0 && GetEntity() != nullptr && services.PlayerEntity(local) == GetEntity();
}

// Searches the player slots by entity and gives the first match. Without rules the count is 0, so
// the result is -1, as it is for a detached controller.
int32_t CoControllerLobbyPlayer::PlayerIndex() const {
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    const int32_t count = services.PlayerCount();
    for (int32_t index = 0; index < count; ++index)
        if (GetEntity() != nullptr && services.PlayerEntity(index) == GetEntity())
            return index;
    return -1;
}

Entity* CoControllerLobbyPlayer::SignEntity(int32_t index) const {
    for (const Sign& sign : m_signs)
        if (sign.index == index)
            return sign.entity.Peek();
    return nullptr;
}

void CoControllerLobbyPlayer::Tick(float dt) {
    Entity* avatar = GetEntity();
    if (avatar == nullptr)
        return;
    // OnNodeDelete raises this flag when the lowering clip goes. The avatar is destroyed here
    // instead of inside that callback, and Tick returns at once because this component belongs to
    // the entity being destroyed.
    if (m_destroyRequest) {
        avatar->discardMark = true;
        avatar->Destroy();
        return;
    }
    CoControllerPlayer::Tick(dt);
    // At most one of the two steps runs in a tick. An arrival that sets up the countdown therefore
    // has it handled from the next tick on.
    if (m_mode == kMode_IntroRequested)
        ArrivalStep(*avatar);
    else if (m_mode == kMode_EntranceCountdown)
        TickEntranceCountdown(*avatar);

    const bool local = IsLocal();
    if (local && m_force && m_mode == kMode_FreeRoam)
        UpdateMovement();

    if (m_labelsOn)
        TickLabels(*avatar, local, dt);

    // A countdown of 2 goes to 1, then to 0, and the call is made on that second tick. The test
    // for above 0 keeps it from being made again, and reaching free roam first freezes the
    // counter.
    if (m_mode != kMode_FreeRoam && m_postLoadCountdown > 0) {
        --m_postLoadCountdown;
        if (m_postLoadCountdown == 0 && local)
            GetLobbyPlayerServices().StartPostLoadCount();
    }
    TickSalutes(*avatar, dt);
    if (Entity* mech = m_mech.Get())
        if (CoMech* coMech = mech->GetComponent<CoMech>())
            CoMech::AlignAccessories(*coMech);
}

void CoControllerLobbyPlayer::TickEntranceCountdown(Entity& avatar) {
    // The decrement comes before the test, so a countdown of 0 starts the entrance on the first
    // call, and one of N on call N + 1.
    if (--m_entranceCountdown >= 0)
        return;
    // ArrivalStep hung the avatar on the lift's CharacterSlot joint. It has to be released before
    // the entrance, or it would go on following the lift.
    if (CoTransform* transform = avatar.GetCoTransform())
        transform->SetParent(nullptr);
    if (auto* character = avatar.GetComponent<CoPhysicsCharacter>()) {
        StateMachine& physics = character->GetOrCreateStateMachine();
        if (State* ground = physics.AddState(CoPhysicsCharacter::PhysOnGround::StaticType()))
            physics.ForceSwitch(ground);
    }
    static const char* const kActors[] = {"$MT_Driver"};
    Entity* const cast[] = {&avatar};
    PlayCutscene(driverEntrance, true, kActors, cast, 1, true);
    // Ends the looping elevator pose that ArrivalStep put on this layer. No pointer to that node
    // was kept, so the whole layer is faded.
    GetLobbyPlayerServices().FadeOutLayer(avatar, kLiftLayer, 0.0f);
    m_mode = kMode_Entrance;
}

// ---- Cutscenes.

CutsceneRef* CoControllerLobbyPlayer::PlayCutscene(const CutsceneResRef& cutscene, bool listen,
                                                   const char* const* actors, Entity* const* entities,
                                                   int32_t actorCount, bool detachPlayer) {
    // Returns null without a manager, a valid resource or an instance. Otherwise the cutscene is
    // placed at this avatar's transform, and actors[i] is played by entities[i], so both arrays
    // need actorCount entries.
    CutsceneManager* cutscenes = CutsceneManager::Get();
    if (cutscenes == nullptr || !cutscene.IsValid())
        return nullptr;
    CutsceneRef* instance = cutscenes->CreateCutsceneRef(cutscene);
    if (instance == nullptr)
        return nullptr;
    if (CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr)
        instance->SetOrigin(OriginOf(*transform));
    // A null entity leaves its actor unbound and the cutscene still plays, so callers may pass a
    // missing mech or the result of a failed lookup.
    for (int32_t i = 0; i < actorCount; ++i)
        if (entities[i] != nullptr)
            instance->Instance().BindActor(Name::Intern(actors[i]), entities[i]);
    instance->Instance().canNeverBeSkipped = true;
    instance->Instance().skippable = false;
    instance->Instance().detachPlayer = detachPlayer;
    if (listen) {
        // Removing first avoids a double registration. Only one cutscene is watched at a time: a
        // second listening call replaces the first.
        cutscenes->RemoveListener(*this);
        watched = instance;
        cutscenes->AddListener(*this);
    }
    // Playback starts after the listener is registered, so an event raised while it starts is not
    // missed.
    cutscenes->PlayCutscene(*instance);
    return instance;
}

// Unlike PlayCutscene, this binds no actors and registers no listener, so the end of such a
// cutscene does not advance the mode. Its origin is a named start point instead of the avatar.
CutsceneRef* CoControllerLobbyPlayer::PlayAtPlayerStart(const CutsceneResRef& cutscene) {
    CutsceneManager* cutscenes = CutsceneManager::Get();
    if (cutscenes == nullptr || !cutscene.IsValid())
        return nullptr;
    CutsceneRef* instance = cutscenes->CreateCutsceneRef(cutscene);
    if (instance == nullptr)
        return nullptr;
    // The names count from 1: local player 0 uses PlayerStart1. If no such entity exists, the
    // instance keeps the origin it was created with.
    const String start = String::Format("PlayerStart%d", GetLobbyPlayerServices().LocalPlayerIndex() + 1);
    if (Entity* entity = FindNamed(start.CStr()))
        if (CoTransform* transform = entity->GetCoTransform())
            instance->SetOrigin(OriginOf(*transform));
    instance->Instance().canNeverBeSkipped = true;
    instance->Instance().skippable = false;
    instance->Instance().detachPlayer = false;
    cutscenes->PlayCutscene(*instance);
    return instance;
}

void CoControllerLobbyPlayer::PlayReturnToShip() { PlayAtPlayerStart(returnToShip); }

void CoControllerLobbyPlayer::PlayReturnToShipFront() {
    const LobbyHud* hud = LobbyHud::GetLocal();
    if (hud != nullptr && hud->ownCutscene >= 0)
        return;
    // The pointer changes only on success, so a failed start does not lose track of a front
    // cutscene already playing.
    if (CutsceneRef* front = PlayAtPlayerStart(returnToShipFront))
        m_frontCutscene = front;
}

// The stored pointer may already be dangling, so it is only compared with the addresses the
// manager lists and not dereferenced. It is cleared whether or not a match was found.
void CoControllerLobbyPlayer::StopFrontCutscene() {
    CutsceneManager* cutscenes = CutsceneManager::Get();
    if (cutscenes != nullptr && m_frontCutscene != nullptr) {
        // Only while the manager still holds it: a finished one is freed.
        for (uint32_t index = 0; index < cutscenes->CutsceneCount(); ++index)
            if (cutscenes->CutsceneAt(index) == m_frontCutscene) {
                cutscenes->StopCutsceneAt(index, false);
                // Stops at the match, since the loop must not carry on through a list the stop may
                // have changed.
                break;
            }
    }
    m_frontCutscene = nullptr;
}

const CutsceneResRef& CoControllerLobbyPlayer::PilotIntroFor(int32_t headType) const {
    switch (headType) {
        case 2:
            return pilotIntro2;
        case 3:
            return pilotIntro3;
        case 4:
            return pilotIntro4;
        // Covers head type 1 and everything out of range, including the 0 reported for an avatar
        // without a driver.
        default:
            return pilotIntro1;
    }
}

// Null means the mission has no tutorial: on map 1, missions 5 and 6 give null and 7 gives
// machineGunTutorial. A non-null result may still refer to an unset resource, so ArrivalStep also
// checks IsValid.
const CutsceneResRef* CoControllerLobbyPlayer::TutorialFor(uint32_t map, uint32_t mission) const {
    if (map == 1) {
        switch (mission) {
            case 1:
                return &flakTutorial;
            case 2:
                return &mortarTutorial;
            case 3:
                return &magnetMineLayerTutorial;
            case 4:
                return &healTutorial;
            case 7:
                return &machineGunTutorial;
            default:
                return nullptr;
        }
    }
    if (map == 2 && mission == 1)
        return &sniperTutorial;
    return nullptr;
}

// ---- Arrival.

void CoControllerLobbyPlayer::AttachMechToLift() {
    // Does nothing until both mech and lift exist, so it can be called at several points of the
    // arrival. The zero offset and identity rotation put the mech exactly on the joint.
    Entity* mech = m_mech.Get();
    Entity* lift = m_lift.Get();
    if (mech == nullptr || lift == nullptr)
        return;
    CoSkeleton* skeleton = CoSkeleton::Of(lift);
    CoTransform* transform = mech->GetCoTransform();
    if (skeleton != nullptr && transform != nullptr)
        skeleton->AttachToJoint(*transform, Name::Intern("MechSlot"), Transform{vec3{}, quat::Identity()});
}

BlendNode* CoControllerLobbyPlayer::AddListenedNode(Entity& target, const RsRef<AnimResource>& clip, bool looping,
                                                    const Name& joint, float startTime, float speed, int32_t layer,
                                                    float blendIn, float blendOut) {
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    BlendNode* node = services.CreateClipNode(clip, looping, joint, startTime, speed);
    if (node == nullptr)
        return nullptr;
    // The listener is set before the node is handed over, so a deletion by the stack is reported
    // from the start.
    node->SetDeleteListener(this);
    if (!services.AddNode(target, node, layer, blendIn, blendOut)) {
        // Cleared before the delete, or OnNodeDelete would be called for a node that no member
        // refers to yet.
        node->SetDeleteListener(nullptr);
        delete node;
        return nullptr;
    }
    return node;
}

void CoControllerLobbyPlayer::AddLiftIdleNode() {
    Entity* lift = m_lift.Get();
    // The second test keeps a single breathing node, because both ArrivalStep and EnterFreeRoam
    // call this. OnNodeDelete nulls the member, after which a new node can be made.
    if (lift == nullptr || m_liftIdle != nullptr)
        return;
    m_liftIdle =
        AddListenedNode(*lift, liftBreatheAnim, true, Name(), 0.0f, 1.0f, kLiftIdleLayer, 0.0f, kLiftBlendOut);
}

// Runs for one tick: each path through it leaves the requested mode. It ends in the pilot
// introduction, the tutorial, the rising lift or the entrance countdown.
void CoControllerLobbyPlayer::ArrivalStep(Entity& avatar) {
    AttachMechToLift();
    AddLiftIdleNode();
    m_labelsOn = true;
    const bool local = IsLocal();
    LobbyHud* hud = local ? LobbyHud::GetLocal() : nullptr;
    // Only the local player's HUD is hidden; FinishIntro shows it again after the last cutscene.
    if (hud != nullptr)
        hud->SetShown(false);

    // The pilot introduction replaces the lift ride: no rising clip, sound or elevator pose is
    // started. Three cutscenes follow, each started by the end of the one before.
    if (m_pilotIntro) {
        StopFrontCutscene();
        static const char* const kActors[] = {"$LobbyPlayer", "$Lift", "$LobbyMech"};
        Entity* const cast[] = {&avatar, m_lift.Get(), m_mech.Get()};
        PlayCutscene(pilotIntroStart, true, kActors, cast, 3, true);
        m_mode = kMode_PilotIntroStart;
        return;
    }

    // Set before the tutorial choice and the clip, as both build on it: a tutorial overwrites it,
    // and the fallback below applies only while it still stands.
    m_mode = kMode_LiftUp;
    Entity* lift = m_lift.Get();
    if (lift != nullptr)
        if (CoSkeleton* skeleton = CoSkeleton::Of(lift))
            if (CoTransform* transform = avatar.GetCoTransform())
                skeleton->AttachToJoint(*transform, Name::Intern("CharacterSlot"),
                                        Transform{vec3{}, quat::Identity()});

    if (local && (hud == nullptr || hud->ownCutscene < 0)) {
        StopFrontCutscene();
        if (returnToShip.IsValid()) {
            bool tutorial = false;
            if (m_firstWin) {
                // A first win of mission 2 on map 1 picks mortarTutorial. If that resource is
                // unset or fails to play, tutorial stays false and the return cutscene plays at
                // once.
                const CutsceneResRef* choice = TutorialFor(m_arrivalMap, m_arrivalMission);
                if (choice != nullptr && choice->IsValid()) {
                    static const char* const kActors[] = {"$TurretLift", "$Commander"};
                    Entity* const cast[] = {FindNamed("TurretLift"), FindNamed("Commander1")};
                    tutorial = PlayCutscene(*choice, true, kActors, cast, 2, false) != nullptr;
                }
                // Spent even if no tutorial played, so a later arrival does not offer it again
                // unless SetArrival sets it anew.
                m_firstWin = false;
            }
            // With a tutorial running, the return cutscene waits for OnCutsceneEvent to start it.
            if (tutorial)
                m_mode = kMode_Tutorial;
            else
                PlayReturnToShip();
        }
    }

    // Without a lift or its clip nothing rises: the entrance starts at once.
    if (lift != nullptr)
        m_liftUp = AddListenedNode(*lift, liftUpAnim, false, Name(), 0.0f, 1.0f, kLiftLayer, 0.0f, kLiftBlendOut);
    // Restricted to the rising mode because in the tutorial mode the entrance is timed by the end
    // of the cutscene, whether or not the lift moves.
    if (m_liftUp == nullptr && m_mode == kMode_LiftUp) {
        m_mode = kMode_EntranceCountdown;
        m_entranceCountdown = 0;
    }
    if (lift != nullptr && liftSound.IsValid())
        if (CoTransform* transform = lift->GetCoTransform())
            if (AudioManager* audio = AudioManager::Get())
                audio->PlaySound3D(transform->GetAbsPosition(), liftSound);
    if (elevatorPoseAnim.IsValid() && CoSkeleton::Of(&avatar) != nullptr) {
        LobbyPlayerServices& services = GetLobbyPlayerServices();
        // No listener is set, so the end of this pose changes nothing here. A node the stack
        // refuses is deleted on the spot.
        if (BlendNode* pose = services.CreateClipNode(elevatorPoseAnim, true, Name(), 0.0f, 1.0f))
            if (!services.AddNode(avatar, pose, kLiftLayer, 0.0f, kLiftBlendOut))
                delete pose;
    }
}

// Matches the node by address against the members and clears the one that matches, so no pointer
// to a deleted node remains. What ended then decides the next step; an unknown node changes
// nothing.
bool CoControllerLobbyPlayer::OnNodeDelete(BlendNode* node) {
    for (SaluteChannel& channel : m_salutes)
        if (node == channel.node) {
            channel.node = nullptr;
            channel.target = 0.0f;
            channel.current = 0.0f;
            return true;
        }
    if (node == m_liftUp) {
        m_liftUp = nullptr;
        // The lift has arrived, so the entrance may start. Not so if a lowering clip exists,
        // because then the rise was cut short, nor in the tutorial, where the cutscene sets the
        // countdown.
        if (m_liftDown == nullptr && m_mode != kMode_Tutorial) {
            m_mode = kMode_EntranceCountdown;
            m_entranceCountdown = 0;
        }
    } else if (node == m_liftIdle) {
        m_liftIdle = nullptr;
    } else if (node == m_liftDown) {
        m_liftDown = nullptr;
        // Once the lift is down, the avatar is to go; the next Tick carries it out.
        m_destroyRequest = true;
    }
    return true;
}

void CoControllerLobbyPlayer::OnCutsceneEvent(CutsceneRef&) {
    // Unregistering comes before the switch because the cases below may call PlayCutscene, which
    // registers again. Done afterwards, it would cut off the cutscene just started.
    if (CutsceneManager* cutscenes = CutsceneManager::Get())
        cutscenes->RemoveListener(*this);
    watched = nullptr;
    Entity* avatar = GetEntity();
    if (avatar == nullptr)
        return;
    // The event's own argument is not used: as only one cutscene is watched at a time, the mode
    // alone tells which one it was.
    switch (m_mode) {
        case kMode_Tutorial:
            PlayReturnToShip();
            m_mode = kMode_EntranceCountdown;
            // Holds the entrance back for kTutorialCountdown ticks while the return cutscene runs,
            // then starts it on the tick after.
            m_entranceCountdown = kTutorialCountdown;
            return;
        case kMode_PilotIntroStart: {
            const int32_t head = GetLobbyPlayerServices().PilotHeadType(*avatar);
            static const char* const kActors[] = {"$Commander", "$LobbyPlayer"};
            Entity* const cast[] = {FindNamed("Commander1"), avatar};
            PlayCutscene(PilotIntroFor(head), true, kActors, cast, 2, true);
            m_mode = kMode_PilotIntro;
            return;
        }
        case kMode_PilotIntro: {
            static const char* const kActors[] = {"$Commander", "$LobbyPlayer"};
            Entity* const cast[] = {FindNamed("Commander1"), avatar};
            PlayCutscene(pilotIntroEnd, true, kActors, cast, 2, true);
            m_mode = kMode_PilotIntroEnd;
            return;
        }
        case kMode_Entrance:
        case kMode_PilotIntroEnd:
            // Only the local avatar goes on by itself. Any other keeps its mode until
            // EnterFreeRoam is called on it.
            if (IsLocal()) {
                FinishIntro(*avatar);
                m_mode = kMode_FreeRoam;
            }
            return;
        default:
            return;
    }
}

void CoControllerLobbyPlayer::PlayLobbyEffect() {
    Entity* mech = m_mech.Get();
    const CoMech* coMech = mech != nullptr ? mech->GetComponent<CoMech>() : nullptr;
    CoTransform* transform = mech != nullptr ? mech->GetCoTransform() : nullptr;
    if (coMech == nullptr || transform == nullptr || !coMech->lobbyEffect.IsValid())
        return;
    const EntityWorld* world = mech->GetWorld();
    // Plays in the mech's own world, or in the game world if the mech is in none.
    GetLobbyPlayerServices().PlayEffect(coMech->lobbyEffect, transform->GetAbsPosition(),
                                        transform->GetAbsOrientation(),
                                        int32_t(world != nullptr ? world->Index() : WORLD_Game));
}

void CoControllerLobbyPlayer::FinishIntro(Entity&) {
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    PlayLobbyEffect();
    // Sent before the HUD is looked up, so the end of the introduction is announced even if there
    // is no local lobby HUD.
    services.SendEndIntro(services.LocalPlayerIndex());
    LobbyHud* hud = LobbyHud::GetLocal();
    if (hud == nullptr)
        return;
    // Applies to a player alone in the lobby after map 5. The station is set and the own HUD
    // updated with zero elapsed time before it is shown, so its first visible frame already has
    // the new state.
    if (m_arrivalMap == 5 && services.PlayerCount() == 1) {
        if (const GameSession* session = GetCurrentGameSession())
            hud->ShowMissionProjection(int32_t(services.SelectedMap()), session->Setup().Game().missionID);
        hud->SetLobbyStation(5);
        if (Hud* own = GetHUD())
            own->Update(0.0f);
    }
    hud->SetShown(true);
    // The radio room's card follows a mission of map 1 (the HUD shows it
    // once).
    if (m_arrivalMap == 1 && m_arrivalMission > 0)
        hud->QueueRadioRoomTutorial();
}

// Goes directly to free roam without the entrance or its cutscenes, doing just the lift setup the
// arrival would have done. False means the avatar was there already and nothing was changed.
bool CoControllerLobbyPlayer::EnterFreeRoam() {
    if (m_mode == kMode_FreeRoam)
        return false;
    AttachMechToLift();
    AddLiftIdleNode();
    m_labelsOn = true;
    m_mode = kMode_FreeRoam;
    if (IsLocal())
        if (LobbyHud* hud = LobbyHud::GetLocal()) {
            hud->freeRoam = true;
            hud->UpdateVisibility();
        }
    return true;
}

// ---- The lobby rules' calls.

void CoControllerLobbyPlayer::SpawnLobbyMech(const Loadout& loadout, Loadout& result) {
    // Filled in first so that the caller gets the requested loadout back if the mech cannot be
    // created.
    result = loadout;
    Entity* avatar = GetEntity();
    Entity* mech = Prototype::CreateEntity(Name::Intern("LobbyMech"), vec3{});
    if (mech == nullptr)
        return;
    if (mech->GetComponent<CoMech>() != nullptr) {
        PlayerMechSeams& seams = GetPlayerMechSeams();
        // A valid loadout is applied to the mech. An invalid one is dropped: the mech keeps what
        // it was created with, and result reports that instead.
        if (seams.IsLoadoutValid(loadout))
            seams.SetMechLoadout(*mech, loadout);
        else
            seams.GetMechLoadout(*mech, result);
    }
    // The earlier mech goes only once its successor exists, so a failed creation leaves the old
    // one on display.
    if (Entity* previous = m_mech.Get(); previous != nullptr && previous != mech)
        previous->Destroy();
    m_mech.Set(mech);
    if (avatar != nullptr)
        if (CoMech* coMech = mech->GetComponent<CoMech>())
            coMech->SetLobbyOwner(avatar);
}

void CoControllerLobbyPlayer::PlaceMechAtSlot() { AttachMechToLift(); }

// With dropOnly the running clips are stopped but no lowering clip starts, so the avatar is not
// marked for destruction. The members are not cleared here; OnNodeDelete does that when the nodes
// go.
void CoControllerLobbyPlayer::LowerLift(bool dropOnly) {
    Entity* lift = m_lift.Get();
    if (lift == nullptr || CoSkeleton::Of(lift) == nullptr)
        return;
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    if (!dropOnly && m_liftDown == nullptr) {
        // Continues from where the rise had got to: at a phase of 0.75 the lowering clip starts at
        // 0.25, since a quarter of the way down is the same height if the clips mirror each other.
        const float start = m_liftUp != nullptr ? 1.0f - m_liftUp->GetPhase() : 0.0f;
        m_liftDown = AddListenedNode(*lift, liftDownAnim, false, Name(), start, 1.0f, kLiftLayer, 0.0f, kLiftBlendOut);
    }
    // Must follow the creation of m_liftDown. OnNodeDelete looks at that member to tell an
    // interrupted rise from a completed one, which would start the entrance.
    if (m_liftUp != nullptr)
        services.StopNode(*lift, m_liftUp);
    if (m_liftIdle != nullptr)
        services.StopNode(*lift, m_liftIdle);
}

void CoControllerLobbyPlayer::ForceMoving() {
    StateMachine& machine = GetOrCreateStateMachine();
    machine.SetAutoSelect(false);
    if (State* moving = machine.AddState(Moving::StaticType()))
        machine.ForceSwitch(moving);
}

// ArrivalStep uses all three to choose a tutorial, and FinishIntro reads the map and mission again
// for the HUD, so they have to stay unchanged until the introduction is over.
void CoControllerLobbyPlayer::SetArrival(uint32_t mission, uint32_t map, bool firstWin) {
    m_arrivalMission = mission;
    m_arrivalMap = map;
    m_firstWin = firstWin;
}

void CoControllerLobbyPlayer::FaceMech() {
    Entity* avatar = GetEntity();
    Entity* mech = m_mech.Get();
    CoTransform* transform = avatar != nullptr ? avatar->GetCoTransform() : nullptr;
    CoTransform* mechTransform = mech != nullptr ? mech->GetCoTransform() : nullptr;
    if (transform == nullptr || mechTransform == nullptr)
        return;
    vec3 direction = mechTransform->GetAbsPosition() - transform->GetAbsPosition();
    // Flattened so that the avatar turns without tilting. A mech offset of (3, 2, 4) becomes (3,
    // 0, 4), of length 5, and gives the direction (0.6, 0, 0.8).
    direction.y = 0.0f;
    // With the mech straight above or below, no horizontal direction is left, and the avatar keeps
    // its orientation.
    if (direction.Normalize() < 1e-5f)
        return;
    transform->SetAbsOrientation(quat::LookRotation(direction, vec3{0.0f, 1.0f, 0.0f}));
}

// ---- The HUD.

Hud* CoControllerLobbyPlayer::CreateHUD() {
    // Avatars of other players get no HUD, so callers must accept null.
    if (!IsLocal())
        return nullptr;
    Hud* hud = LobbyHud::Make(GetEntity());
    if (LobbyHud* lobby = LobbyHud::Of(hud)) {
        lobby->freeRoam = m_mode == kMode_FreeRoam;
        lobby->UpdateVisibility();
    }
    return hud;
}

Hud* CoControllerLobbyPlayer::CreateHud() {
    // SetHUD takes ownership and deletes the earlier HUD; for an avatar that is not local it is
    // given null. Returning null keeps the caller from taking the same HUD as its own.
    SetHUD(CreateHUD());
    return nullptr;
}

void CoControllerLobbyPlayer::SwitchToStartState() {
    StateMachine& machine = GetOrCreateStateMachine();
    if (State* start = machine.AddState(DoNothing::StaticType()))
        machine.ForceSwitch(start);
}

// ---- Control transfer.

void CoControllerLobbyPlayer::TransferToEntity(Entity*, Entity* newEntity, int32_t, bool) {
    // The entity passed in is ignored and the component's actual one used, so the steps below act
    // on where it really sits.
    Entity* oldEntity = GetEntity();
    if (newEntity == nullptr || oldEntity == nullptr || newEntity == oldEntity)
        return;
    // 1. The HUD and the debug display follow.
    if (Hud* hud = GetHUD())
        hud->SetOwner(newEntity);
    DebugEntityRegistry::RegisterEntity(newEntity);
    // 2. The team goes along when the new entity has none.
    if (oldEntity->GetCachedComponent(kEntityCache_Team) != nullptr &&
        newEntity->GetCachedComponent(kEntityCache_Team) == nullptr)
        GetCombatGameplay().SetTeam(*newEntity, oldEntity->GetTeamIndex(), false);
    // 3. The exploration slot lets go of the old avatar.
    if (ChaseCameraLink* chase = ChaseCamera())
        chase->ReleaseSettingsSlot(0, m_cameraSlot);
    // 4. The state's actions end; the new entity's own lobby controller goes.
    StateMachine& machine = GetOrCreateStateMachine();
    machine.GetRootAction().AbortChildren();
    if (CoControllerLobbyPlayer* other = Of(newEntity); other != nullptr && other != this) {
        // Has to go before this component is added, because both fill the same controller slot. It
        // is deleted here as it no longer has an entity to own it.
        newEntity->RemoveComponent(other);
        delete other;
    }
    ForceMoving();
    // 5. The component moves; the cameras, the rules' entry, the input
    // binding, the HUD and the mech's owner follow.
    m_transferring = true;
    // m_transferring is already set, so OnRemoved takes its short course and keeps the mech, the
    // lift nodes and the cutscene listener.
    oldEntity->RemoveComponent(this);
    const bool moved = newEntity->AddComponent(this);
    // The new entity refused the component. It goes back to the old one while the flag is still
    // set, so that it is not left without an entity.
    if (!moved)
        oldEntity->AddComponent(this);
    m_transferring = false;
    if (!moved) {
        machine.SetLocked(false);
        ForceMoving();
        return;
    }
    // From here on the move has succeeded. The outside references are switched only now, so that a
    // refused move leaves them all on the old avatar.
    if (CameraRegistry* registry = CameraRegistry::Get())
        registry->ReassignPlayer(oldEntity, newEntity);
    GetLobbyPlayerServices().ReplacePlayerEntity(*oldEntity, *newEntity);
    if (Hud* hud = GetHUD())
        hud->SetOwner(newEntity);
    if (Entity* mech = m_mech.Get())
        if (CoMech* coMech = mech->GetComponent<CoMech>())
            coMech->SetLobbyOwner(newEntity);
    // 6. The new body falls into place and counts as a player's.
    if (auto* character = newEntity->GetComponent<CoPhysicsCharacter>()) {
        StateMachine& physics = character->GetOrCreateStateMachine();
        if (State* falling = physics.AddState(CoPhysicsCharacter::PhysFalling::StaticType()))
            physics.ForceSwitch(falling);
    }
    GetRulesPlayerSeams().TagPlayerBody(*newEntity);
    // 7. The camera follows the new avatar at once.
    if (ChaseCameraLink* chase = ChaseCamera()) {
        // The target is set before the snap, or the camera would jump to the ideal position for
        // the old avatar.
        chase->SetChaseSlotTarget(m_cameraSlot, newEntity);
        chase->SnapChaseToIdeal();
    }
    // 8. Unlocked, the machine walks: attaching again forced DoNothing, and
    // a locked machine switched to nothing.
    machine.SetLocked(false);
    ForceMoving();
}

}  // namespace Yx

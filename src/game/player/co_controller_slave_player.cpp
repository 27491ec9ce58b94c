// CoControllerSlavePlayer: its reflection, lifecycle, listeners and the
// operations the rules, the scripts and the local player controller call.
#include "game/player/co_controller_slave_player.h"

#include <new>

#include "animation/locomotion/co_locomotion_character.h"
#include "core/math_util.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/data/explosion_data.h"
#include "game/player/camera_registry.h"
#include "game/rules/game_rules.h"
#include "game/rules/player_listeners.h"
#include "object/entity/co_transform.h"
#include "object/entity/debug_entity_registry.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/prototype/prototype.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "profile/game_profile.h"
#include "render/scene/co_light.h"
#include "sim/game_enums.h"
#include "sim/lockstep/input_records.h"
#include "ui/oxil_hud.h"

namespace Yx {

// Runs the simulated side of a player's mech: setting the controller up on an entity, switching
// its states, telling listeners about ability use, and moving it whole to another entity. OnAdded
// and OnRemoved wrap OnAttached and OnDetached, so TransferToEntity, which removes and re-adds the
// component, passes through the same tear-down and set-up as a first add. States are addressed by
// the strings in kStateNames, which registration, IsInState, SwitchToState and IsDowned have to
// spell alike. Simulation values such as scrap enter the sync hash, while the profile, HUD and
// achievement work is done only for the machine's own player.
YX_RTTI_DEFINE(CoControllerSlavePlayer, CoControllerPlayer)

const char* const CoControllerSlavePlayer::kStateNames[kStateCount] = {
    "CoControllerSlavePlayer::DoNothing",
    "CoControllerSlavePlayer::Moving",
    "CoControllerSlavePlayer::ButtStomp",
    "CoControllerSlavePlayer::Dash",
    "CoControllerSlavePlayer::LockdownEntry",
    "CoControllerSlavePlayer::Lockdown",
    "CoControllerSlavePlayer::LockdownExit",
    "CoControllerSlavePlayer::CreatingEmplacement",
    "CoControllerSlavePlayer::AttractingResources",
    "CoControllerSlavePlayer::DownedEntrance",
    "CoControllerSlavePlayer::DownedSleep",
    "CoControllerSlavePlayer::DownedMiniGameA",
    "CoControllerSlavePlayer::DownedMiniGameB",
    "CoControllerSlavePlayer::DownedMiniGameX",
    "CoControllerSlavePlayer::DownedMiniGameY",
    "CoControllerSlavePlayer::DownedMultiplayer",
    "CoControllerSlavePlayer::GetUp",
    "CoControllerSlavePlayer::AssistingDownedTeammate",
};

namespace {

// Starting scrap by the occupied player slots: 2 to 4 players share less.
constexpr float kSharedStartingScrap = 50.0f;
// Used for every count of occupied slots outside 2 to 4, and by Restore whatever the count is.
constexpr float kStartingScrap = 100.0f;
constexpr float kRestoreHeal = 9999.0f;

}  // namespace

// Declares the tunable data under the names that data files use. Each entry ties a name to a
// member and, where one is given, a default; renaming a string cuts the tie to data stored under
// the old name.
const AttributeList& CoControllerSlavePlayer::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoControllerSlavePlayer, CoControllerPlayer>([](AttributeDeclarer<CoControllerSlavePlayer>& d) {
        using C = CoControllerSlavePlayer;
        // Shorthand for float members, so that each one states its default beside its name.
        const auto number = [&](const char* name, float C::*member, float value, const char* help) {
            d.Member(name, member).SetDefault(Any::MakeFloat(value)).SetDescription(help);
        };
        // Shorthand for the HUD offsets, which share the default (3, 3).
        const auto offset = [&](const char* name, vec2 C::*member, const char* help) -> Attribute& {
            return d.Member(name, member).SetDefault(Any::MakeVec2(vec2(3.0f, 3.0f))).SetDescription(help);
        };
        number("EmplacementAnimFireTime", &C::emplacementAnimFireTime, 1.5f,
               "Time in the animation to spawn the emplacement.  Sunday Hack.");
        // The beacon, light and marker prototypes declared in this list have no default.
        // CreateMarkerEntity returns null for an unset one, so leaving a prototype out means no
        // marker and not a failure.
        d.Member("EmplacementAnimFireOffset", &C::emplacementAnimFireOffset)
            .SetDefault(Any::MakeVec3(vec3(0.0f, 0.0f, 0.0f)))
            .SetDescription("Offset from root of machine to spawn the emplacement.  Sunday Hack.");
        number("EmplacementFlareTossVelocity", &C::emplacementFlareTossVelocity, 50.0f,
               "Velocity of emplacement flare.");
        number("RunSpeedMultiplier", &C::runSpeedMultiplier, 1.5f, "Muliplier for top speed when running.");
        d.Member("AllowRunning", &C::allowRunning).SetDefault(Any::Make(false)).SetDescription("Self-explanatory.");
        number("EmplacementUpgradeDistance", &C::emplacementUpgradeDistance, 30.0f,
               "Maximum distance away to be able to upgrade an emplacement.");
        number("EmplacementUpgradeViewAngle", &C::emplacementUpgradeViewAngle, 30.0f,
               "View angle for upgradeable turrets.");
        offset("UpgradeHUDOffset", &C::upgradeHUDOffset, "World space offset for turrets to project the HUD from.");
        d.Member("UpgradeLightProto", &C::upgradeLightProto)
            .SetDescription("Entity that is used to show the an emplacement highlighted for upgrade.");
        d.Member("UpgradeLightTextures", &C::upgradeLightTextures)
            .SetDescription("Textures to use when visualizing the emplacement beacon.");
        d.Member("HealthNotificationSound", &C::healthNotificationSound)
            .SetDescription("Sound to play on intervals when the player is hurt.");
        // Declared unsigned, while the counter it feeds is signed; OnAttached limits the value
        // when it copies it.
        d.Member("HealthNotificationDuration", &C::healthNotificationDuration)
            .SetDefault(Any::Make(uint32_t(180)))
            .SetDescription("Amount of time in ticks before the health notification repeats.");
        d.Member("EmplacementBeaconProto", &C::emplacementBeaconProto)
            .SetDescription("Entity that is used to show the projected emplacement position.");
        d.Member("EmplacementBeaconTextures", &C::emplacementBeaconTextures)
            .SetDescription("Textures to use when visualizing the emplacement beacon.");
        d.Member("EmplacementRangeMarkerProto", &C::emplacementRangeMarkerProto)
            .SetDescription("Entity that is used to show the range of a potential turret.");
        number("EmplacementRangeMovementSpeed", &C::emplacementRangeMovementSpeed, 100.0f,
               "Speed at which the emplacement markers move.");
        d.Member("EmplacementRangeCreateSound", &C::emplacementRangeCreateSound)
            .SetDescription("Sound for when emplacement range markers are created.");
        number("AssistTeammateDistance", &C::assistTeammateDistance, 5.0f,
               "Distance [or closer] required to assist a teammate.");
        number("AssistTeammateViewAngle", &C::assistTeammateViewAngle, 30.0f, "View angle for assisting teammates.");
        offset("TeammateHUDOffset", &C::teammateHUDOffset, "World space offset for teammate to project the HUD from.");
        d.Member("VictoryCutscenes", &C::victoryCutscenes).SetDescription("List of victory cutscenes to play.");
        // OnAttached replaces this value with 50 or 100 the first time the controller is attached,
        // and leaves it alone on later attaches.
        number("Scrap", &C::scrap, 0.0f, "Amount of scrap to start with.");
        // The owned record's own form: reading fills the record held.
        d.Member("ButtStompExplosion", &C::buttStompExplosion)
            .SetDescription("Explosion created when butt stomp is triggered.");
        number("ButtStompExplosionTime", &C::buttStompExplosionTime, 0.0f, "Delay to trigger butt stomp explosion.");
        number("ButtStompCooldownTime", &C::buttStompCooldownTime, 2.0f,
               "Amount of time that needs to pass after leaving the butt stomp state until you can fire it again.");
        d.Member("ButtStompSound", &C::buttStompSound)
            .SetDescription("The sound played when the butt stomp is triggered.");
        number("DashCooldownTime", &C::dashCooldownTime, 2.0f,
               "Amount of time that needs to pass after leaving the dash state until you can fire it again.");
        d.Member("DashSound", &C::dashSound).SetDescription("The sound played when the dash is triggered.");
        // The name is turned into a parameter index once, in OnAttached. A name changed afterwards
        // has no effect until the controller is attached again.
        d.Member("DashSoundKeyOffName", &C::dashSoundKeyOffName)
            .SetDescription("The name of the parameter to be keyed off when the dash finishes");
        d.Member("DashEffect", &C::dashEffect).SetDescription("Effect to play while the player is dashing.");
        number("LockdownCooldownTime", &C::lockdownCooldownTime, 2.0f,
               "Amount of time that needs to pass after leaving the lockdown state until you can enter again.");
        number("LockdownArmorMultiplier", &C::lockdownArmorMultiplier, 2.0f,
               "Boost added to damageable armor when in lockdown state.");
        number("LockdownReloadMultiplier", &C::lockdownReloadMultiplier, 1.0f,
               "Boost added to reload speeds when in lockdown state.");
        d.Member("LockdownEntrySound", &C::lockdownEntrySound).SetDescription("The sound played when entering lockdown.");
        d.Member("LockdownExitSound", &C::lockdownExitSound).SetDescription("The sound played when exiting lockdown.");
        number("MinSuckRadius", &C::minSuckRadius, 3.0f, "The minimum radius the attract will reach.");
        number("MaxSuckRadius", &C::maxSuckRadius, 30.0f, "The maximum radius the attract will reach.");
        number("MaxSuckMultiplier", &C::maxSuckMultiplier, 2.0f,
               "The maximum force multiplier as scaled linearly as the radius increases.");
        number("SuckRadiusIncSpeed", &C::suckRadiusIncSpeed, 10.0f,
               "The speed at which the suck radius increases when holding the button.");
        number("SuckRadiusDecSpeed", &C::suckRadiusDecSpeed, 30.0f,
               "The speed at which the suck radius decreases when not holding the button.");
        d.Member("ResourceAttractSound", &C::resourceAttractSound)
            .SetDescription("Sound associated with the attract resource state.");
        d.Member("ResourceAttractEffect", &C::resourceAttractEffect)
            .SetDescription("Effect to play while resource attraction is active.");
        d.Member("NumMiniGamesWhenDowned", &C::numMiniGamesWhenDowned)
            .SetDefault(Any::Make(int32_t(1)))
            .SetDescription("Number of different button jam mini-games to do when downed.");
        number("MiniGameBaseJamAmount", &C::miniGameBaseJamAmount, 5.0f,
               "Base amount to have to jam before exiting a mini-game.");
        number("MiniGameMaxJamAmount", &C::miniGameMaxJamAmount, 10.0f,
               "Max amount to have to jam before exiting a mini-game (because it gets harder the more you fall).");
        d.Member("ZoomInSound", &C::zoomInSound).SetDescription("Sound to play when you zoooooooom.");
        d.Member("ZoomOutSound", &C::zoomOutSound).SetDescription("Sound to play when you zoooooooom (out).");
        d.Member("MechDownedSound", &C::mechDownedSound).SetDescription("Sound to play when the mech falls down.");
        d.Member("MechGetUpSound", &C::mechGetUpSound).SetDescription("Sound to play when the mech gets up.");
        // The centre, (0.5, 0.5), by default. CreateHUD copies it into the HUD when that is made,
        // so a later change does not move the reticle by itself.
        d.Member("ReticleLocation", &C::reticleLocation).SetDefault(Any::MakeVec2(vec2(0.5f, 0.5f)));
    });
}

// The explosion record is allocated here so that its attribute has an object to fill from the
// start.
CoControllerSlavePlayer::CoControllerSlavePlayer()
    : upgradeLightTextures(kMEMTAG_Gameplay),
      emplacementBeaconTextures(kMEMTAG_Gameplay),
      victoryCutscenes(kMEMTAG_Gameplay),
      buttStompExplosion(new ExplosionData()),
      playedMiniGames(kMEMTAG_Gameplay),
      m_inputListeners(kMEMTAG_Gameplay),
      m_abilityListeners(kMEMTAG_Gameplay),
      m_abilityListenerNames(kMEMTAG_Gameplay) {}

// The controller owns the record through a raw pointer. Code that puts another record in its place
// has to free the old one, and the new one must come from new.
CoControllerSlavePlayer::~CoControllerSlavePlayer() { delete buttStompExplosion; }

// Starts from the entity's player controller and then narrows the type, so an entity driven by
// another kind of CoControllerPlayer gives null.
CoControllerSlavePlayer* CoControllerSlavePlayer::Of(const Entity* entity) {
    return RTTICast<CoControllerSlavePlayer>(CoControllerPlayer::Of(entity));
}

// ---- Lifecycle.

void CoControllerSlavePlayer::OnAdded() {
    // The base comes first here and last in OnRemoved, so OnAttached and OnDetached both run while
    // the base part is in place.
    CoControllerPlayer::OnAdded();
    OnAttached();
}

void CoControllerSlavePlayer::OnRemoved() {
    OnDetached();
    CoControllerPlayer::OnRemoved();
}

void CoControllerSlavePlayer::OnSiblingAdded(Component& sibling) {
    // No region listener for the mech's controller: the base's is skipped.
    // A new component makes the locomotion animation refresh its bindings.
    Entity* entity = GetEntity();
    // Done for any sibling, whatever its type, because the animation may hold bindings to it.
    if (auto* animation = entity != nullptr ? entity->GetComponent<CoLocomotionAnimation>() : nullptr)
        animation->SetRefresh(true);
}

// Left empty, so nothing the base does on a sibling's removal runs for this controller, matching
// OnSiblingAdded, which skips the base too.
void CoControllerSlavePlayer::OnSiblingRemoved(Component& sibling) {}

// Makes a marker at the origin, in the owner's domain and world, and leaves placing it to the
// caller. The result is null without a prototype, an owning entity or a created marker.
Entity* CoControllerSlavePlayer::CreateMarkerEntity(const PrototypeRef& prototype) {
    Entity* entity = GetEntity();
    if (prototype.Get() == nullptr || entity == nullptr)
        return nullptr;
    Entity* marker = Prototype::CreateEntity(vec3(0.0f, 0.0f, 0.0f), prototype.Get(), entity->GetDomain(), 0, quat(),
                                             entity->GetWorld());
    // The light starts switched off, so the marker does not shine at the origin before it has been
    // placed. A marker without a projected light is returned all the same.
    if (marker != nullptr)
        if (auto* light = marker->GetComponent<CoProjectedLight>())
            light->enabled = false;
    return marker;
}

// Runs on every attach, including the second one inside TransferToEntity, so what must happen once
// per controller or once per marker is guarded by its own test.
void CoControllerSlavePlayer::OnAttached() {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    // A controller already bound is left in charge; OnDetached likewise unbinds only this one.
    if (entity->GetInputController() == nullptr)
        entity->SetInputController(this);
    StateMachine& machine = GetOrCreateStateMachine();
    // All states are registered before the switch below, which looks its target up by name and
    // would find nothing otherwise.
    for (const char* name : kStateNames)
        machine.AddState(Name::Intern(name));
    // Entry 0 is DoNothing, so every attach ends there until something asks for another state.
    // Keep DoNothing first in kStateNames; Restore and TransferToEntity name Moving themselves.
    if (State* start = machine.FindStateByTypeName(Name::Intern(kStateNames[0])))
        machine.ForceSwitch(start);

    // Made only when none is held. OnDetached destroys the beacon and empties the reference, so
    // the next attach makes a fresh one in the new owner's world.
    if (beaconEntity.Get() == nullptr)
        beaconEntity.Set(CreateMarkerEntity(emplacementBeaconProto));
    if (upgradeLightEntity.Get() == nullptr)
        upgradeLightEntity.Set(CreateMarkerEntity(upgradeLightProto));

    // Limits the unsigned duration to what the signed counter can hold: 180 stays 180, while
    // 3000000000 becomes 2147483647 instead of turning negative.
    lowHealthChatterCounter = int32_t(healthNotificationDuration > uint32_t(INT32_MAX) ? INT32_MAX
                                                                                      : healthNotificationDuration);
    scrapChatterCounter = scrapChatterPeriod;
    // The flag keeps a later attach from resetting the amount: a controller moved to another
    // entity with 37 scrap still has 37.
    if (!scrapInitialised) {
        scrapInitialised = true;
        const int32_t occupied = GetNumSessionPlayers();
        // One player starts with 100, and two, three or four start with 50 each. A count of 0 or
        // of 5 and more falls back to 100.
        scrap = occupied >= 2 && occupied <= 4 ? kSharedStartingScrap : kStartingScrap;
    }
    SanitizeData();
    // An empty name is stored as -1 and is not looked up in the sound.
    dashKeyOffParameter = dashSoundKeyOffName.IsEmpty() ? -1 : dashSound.GetParameterIndex(dashSoundKeyOffName.CStr());
}

void CoControllerSlavePlayer::OnDetached() {
    // The reference can already be empty or its entity gone, so it is tested before the destroy
    // and reset in either case.
    if (Entity* beacon = beaconEntity.Get())
        beacon->Destroy();
    beaconEntity.Reset();
    // Both sets of range markers go, one for each value of the argument.
    DestroyRangeMarkers(false);
    DestroyRangeMarkers(true);
    Entity* entity = GetEntity();
    // The debug display the move registered holds a handle: none may
    // outlive the Game world.
    if (entity != nullptr && DebugEntityRegistry::IsRegistered(entity))
        DebugEntityRegistry::UnregisterEntity(entity);
    // The rules keep the HUD past the Game world: it lets go of the mech
    // and every entity it marks now.
    if (Hud* hud = HudRecord(); hud != nullptr && hud->Owner() == entity) {
        // TransferToEntity gives the HUD to the new entity before it removes this component, so
        // the owner test above fails during a move and the HUD keeps its marks. Only when the
        // controller goes for good, with the HUD still on this entity, is everything let go.
        if (auto* mission = dynamic_cast<OxilHud*>(hud))
            mission->ReleaseEntities();
        // Comes after the release of the marked entities, and leaves the HUD alive without an
        // owner.
        hud->SetOwner(nullptr);
    }
    // By now the binding may belong to another controller, which keeps it.
    if (entity != nullptr && entity->GetInputController() == this)
        entity->SetInputController(nullptr);
}

// Sets scrap to 100 even in a shared session, where the first attach gave 50. The scrap and the
// state are reset even when the entity has no damageable.
void CoControllerSlavePlayer::Restore() {
    scrap = kStartingScrap;
    if (CoDamageable* damageable = CoDamageable::Of(GetEntity())) {
        // The heal comes before the damage states are updated, so that they are worked out from
        // the restored health and not from the old one.
        damageable->Heal(kRestoreHeal, false);
        damageable->UpdateDamageStates();
    }
    SwitchToState("CoControllerSlavePlayer::Moving");
}

// ---- States.

CoControllerSlavePlayer::BaseState* CoControllerSlavePlayer::CurrentState() const {
    StateMachine* machine = GetStateMachine();
    // Null without a machine or when the current state is not a BaseState. Callers such as
    // HandleInput read that as neither firing nor reloading being allowed.
    return machine != nullptr ? RTTICast<BaseState>(machine->GetCurrentState()) : nullptr;
}

bool CoControllerSlavePlayer::IsInState(const char* name) const {
    const BaseState* state = CurrentState();
    // Compares the exact type name, so a state derived from the named one does not match. No
    // current state answers false for every name.
    return state != nullptr && state->GetType().GetName() == Name::Intern(name);
}

// A missing machine or an unknown name leaves the current state as it is and reports nothing, so a
// misspelt name shows up only as a switch that does not happen.
void CoControllerSlavePlayer::SwitchToState(const char* name) {
    StateMachine* machine = GetStateMachine();
    if (machine == nullptr)
        return;
    if (State* state = machine->FindStateByTypeName(Name::Intern(name)))
        machine->ForceSwitch(state);
}

// GetUp is not in the list, so a mech that is rising already counts as no longer downed. A new
// downed state has to be added both here and in kStateNames.
bool CoControllerSlavePlayer::IsDowned() const {
    static const char* const kDowned[] = {
        "CoControllerSlavePlayer::DownedEntrance",  "CoControllerSlavePlayer::DownedSleep",
        "CoControllerSlavePlayer::DownedMiniGameA", "CoControllerSlavePlayer::DownedMiniGameB",
        "CoControllerSlavePlayer::DownedMiniGameX", "CoControllerSlavePlayer::DownedMiniGameY",
        "CoControllerSlavePlayer::DownedMultiplayer",
    };
    for (const char* name : kDowned)
        if (IsInState(name))
            return true;
    return false;
}

// ---- Listeners.

void CoControllerSlavePlayer::AddListener(PlayerInputListener* listener) {
    // A listener is stored once however often it is added, so one RemoveListener is enough to undo
    // any number of adds.
    if (listener != nullptr && m_inputListeners.Find(listener) < 0)
        m_inputListeners.PushBack(listener);
}

void CoControllerSlavePlayer::RemoveListener(PlayerInputListener* listener) {
    const int32_t index = m_inputListeners.Find(listener);
    if (index >= 0) {
        // The last entry fills the hole, so the order of the rest is not kept: removing the first
        // of A, B, C leaves C, B.
        m_inputListeners.RemoveAtSwap(uint32_t(index));
    }
}

void CoControllerSlavePlayer::AddAbilityListener(AbilityListener* listener, const char* name) {
    // Adding a known listener again changes nothing, and the name given first stays.
    if (listener == nullptr || m_abilityListeners.Find(listener) >= 0)
        return;
    // The two arrays run in parallel: entry i of the names belongs to entry i of the listeners.
    // Whatever adds or removes in one must do the same in the other.
    m_abilityListeners.PushBack(listener);
    // A null name is stored as an empty one, so that the arrays keep equal lengths.
    m_abilityListenerNames.PushBack(String(name != nullptr ? name : ""));
}

void CoControllerSlavePlayer::RemoveAbilityListener(AbilityListener* listener) {
    const int32_t index = m_abilityListeners.Find(listener);
    if (index < 0)
        return;
    // The last entry moves into the hole in both arrays.
    m_abilityListeners.RemoveAtSwap(uint32_t(index));
    // Uses the index found before the first removal. Both arrays make the same swap, so names and
    // listeners still match afterwards.
    m_abilityListenerNames.RemoveAtSwap(uint32_t(index));
}

// Records activity, settles the vertical look preference if that is still awaited, and then tells
// the listeners. The value matters only for the preference; listeners receive the ability bits
// alone.
void CoControllerSlavePlayer::NotifyAbilityUsed(float value, int32_t used) {
    // The abilities that count as activity. Camera movement is not among them, so looking around
    // does not renew lastActiveTick.
    constexpr int32_t kActive = kPA_Weapons | kPA_Emplacements | kPA_ResourceAttraction | kPA_SpecialAbility |
                                kPA_UpgradeEmplacement | kPA_AssistTeammate | kPA_Zoom;
    const Entity* entity = GetEntity();
    // One common bit is enough, so a call that reports several abilities at once counts as
    // activity if any of them is in the mask.
    if ((used & kActive) != 0 && entity != nullptr && entity->GetWorld() != nullptr)
        lastActiveTick = int32_t(entity->GetWorld()->ElapsedTicks());
    // Tests for equality and not for a bit: a call that reports vertical look together with
    // another ability does not settle the preference.
    if (awaitYAxisPreference && used == kPA_CameraUpDown) {
        // Every peer clears the flag in this tick; only the player's own
        // machine writes its profile and its chase camera.
        awaitYAxisPreference = false;
        if (Entity* local = GetLocalPlayerEntity()) {
            // The first vertical movement decides: -0.4 turns inversion on, while 0.4 or 0 turns
            // it off. The profile and the camera get the same answer, and either is skipped when
            // it does not exist.
            const bool invert = value < 0.0f;
            if (GameProfile* profile = GameProfile::GetLocal())
                profile->SetInvertVerticalLook(invert);
            if (CameraRegistry* registry = CameraRegistry::Get())
                registry->SetChaseCameraInvertVertical(local, invert);
        }
    }
    // Works on a copy, so a listener may add or remove listeners from within its callback without
    // disturbing the loop. One that is removed during the round may still be called from the copy,
    // so it has to stay alive until the round is over.
    const Array<AbilityListener*> listeners(m_abilityListeners);
    for (AbilityListener* listener : listeners)
        listener->OnAbilityUsed(used);
}

// Tells the listeners only. It carries no value, so it neither settles the look preference nor
// touches lastActiveTick. The array is copied for the same reason as in NotifyAbilityUsed.
void CoControllerSlavePlayer::NotifyCameraUpDown() {
    const Array<AbilityListener*> listeners(m_abilityListeners);
    for (AbilityListener* listener : listeners)
        listener->OnAbilityUsed(kPA_CameraUpDown);
}

void CoControllerSlavePlayer::DisableAbilities(int32_t mask) {
    abilities &= ~mask;
    // The mask is compared whole. One that joins an emplacement ability with an unrelated one,
    // such as zoom, clears the bits but leaves the beacon light and the throw state as they are.
    if (mask == kPA_EmplacementSelection || mask == kPA_EmplacementThrowing || mask == kPA_Emplacements) {
        SetBeaconLightOff();
        // Ends a throw in progress, which could not be carried on without the ability.
        throwState = kThrow_Idle;
    }
}

// Only the light is switched off; the beacon entity stays and can be lit again without being made
// anew.
void CoControllerSlavePlayer::SetBeaconLightOff() {
    if (Entity* beacon = beaconEntity.Get())
        if (auto* light = beacon->GetComponent<CoProjectedLight>())
            light->enabled = false;
}

// ---- Scrap and the HUD.

bool CoControllerSlavePlayer::IsLocalPlayerMech() const {
    GameRules* rules = GameRules::Current();
    const Entity* entity = GetEntity();
    // Goes by the rules' player entry, so after a transfer the answer follows the new entity once
    // that entry has been changed. It differs from peer to peer and must not steer anything that
    // enters the sync hash.
    return rules != nullptr && entity != nullptr && rules->GetPlayerEntity(GetLocalPlayerIndex()) == entity;
}

void CoControllerSlavePlayer::AddScrap(float amount) {
    // The amount is added as given, with no lower bound: 30 scrap and an amount of -50 give -20. A
    // caller that spends scrap has to check that there is enough.
    scrap += amount;
    // Only gains count toward the achievement, and only on the machine whose player owns the mech;
    // the scrap itself changes wherever this is called.
    if (amount > 0.0f && IsLocalPlayerMech())
        if (OxilAchievementTracker* tracker = OxilAchievementTracker::Get())
            tracker->UpdateProgress(kScrapAchievement, amount);
}

// Null for the mechs of other players and when the allocation fails, so the caller has to test the
// result. The new HUD is handed back and not stored here.
Hud* CoControllerSlavePlayer::CreateHUD() {
    if (!IsLocalPlayerMech())
        return nullptr;
    auto* hud = new (std::nothrow) OxilHud(GetEntity());
    if (hud != nullptr)
        hud->SetReticlePosition(vec3(reticleLocation.x, reticleLocation.y, 0.0f));
    return hud;
}

// ---- Look and position.

void CoControllerSlavePlayer::SetForcedLookDirection(bool on, const vec3& direction, bool fromScript) {
    // Switching off clears only the flag; the last direction and its source stay readable.
    // Switching on replaces both.
    forcedLook = on;
    if (on) {
        forcedLookFromScript = fromScript;
        forcedLookDirection = direction;
    }
}

void CoControllerSlavePlayer::StoreFreshStartPosition() {
    // Without a transform the position stored earlier is kept.
    if (CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr)
        freshStartPosition = transform->GetAbsPosition();
}

Entity* CoControllerSlavePlayer::GetLocalPlayerEntity() { return localPlayerEntity.Get(); }

void CoControllerSlavePlayer::EndLocalZoom() {
    // The zoom belongs to the local player's side, so it is reached through a hook. Without a
    // local player entity or an installed hook, nothing happens.
    if (Entity* local = GetLocalPlayerEntity())
        if (GetLocalPlayerHooks().endZoom != nullptr)
            GetLocalPlayerHooks().endZoom(*local);
}

// The indices are reset to -1 even when there is no animation to give them back to. They mean
// something only to the animation that issued them, so they must not be carried over to another
// entity.
void CoControllerSlavePlayer::ReleaseLookRequests() {
    auto* animation = GetEntity() != nullptr ? GetEntity()->GetComponent<CoLocomotionAnimation>() : nullptr;
    for (uint32_t i = 0; i < kLookRequestCount; ++i) {
        if (animation != nullptr)
            animation->ReleaseLookAtRequest(m_lookRequests[i]);
        m_lookRequests[i] = -1;
    }
}

// ---- Moving to another entity.

void CoControllerSlavePlayer::TransferToEntity(Entity*, Entity* newEntity, int32_t team, bool flag) {
    // Taken at the start, because GetEntity answers differently once the component has moved,
    // while the later steps still need the old entity.
    Entity* oldEntity = GetEntity();
    // Turns away a move to nothing, from nothing or onto the same entity before anything has been
    // changed.
    if (newEntity == nullptr || oldEntity == nullptr || newEntity == oldEntity)
        return;
    // 1. The HUD and the debug display follow (the display once the new
    // entity's own controller, which would let go of it, has gone: 5).
    if (Hud* hud = HudRecord())
        hud->SetOwner(newEntity);
    // 2. The look-at requests stay behind.
    ReleaseLookRequests();
    // 3. The team goes along when the new entity has none.
    if (oldEntity->GetCachedComponent(kEntityCache_Team) != nullptr && newEntity->GetCachedComponent(kEntityCache_Team) == nullptr)
        GetCombatGameplay().SetTeam(*newEntity, oldEntity->GetTeamIndex(), false);
    // 4. The state's actions end; the new entity's own controller goes.
    if (StateMachine* machine = GetStateMachine())
        machine->GetRootAction().AbortChildren();
    // Looks for the component by type and leaves this one out, so that the controller cannot
    // delete itself.
    if (CoControllerSlavePlayer* other = newEntity->GetComponent<CoControllerSlavePlayer>(); other != nullptr &&
                                                                                            other != this) {
        // Taken off the entity before it is deleted, so that its own detach can still run and the
        // entity is not left with a dangling pointer.
        newEntity->RemoveComponent(other);
        delete other;
    }
    // The old state is left while the component still sits on the old entity, so whatever it does
    // on exit applies to that body.
    SwitchToState("CoControllerSlavePlayer::Moving");
    // 5. The component moves, with the cameras and the entity bindings.
    oldEntity->RemoveComponent(this);
    // When the new entity refuses the component, it goes back to the old one and the method stops,
    // so cameras, input records and the player entry are not moved to an entity without this
    // controller.
    if (!newEntity->AddComponent(this)) {
        oldEntity->AddComponent(this);
        return;
    }
    DebugEntityRegistry::RegisterEntity(newEntity);
    // Attaching again started the machine over: the new body moves.
    SwitchToState("CoControllerSlavePlayer::Moving");
    // The cameras, input records and player entry follow only after the component is in place,
    // because each of them then points at the new entity.
    if (CameraRegistry* registry = CameraRegistry::Get())
        registry->ReassignPlayer(oldEntity, newEntity);
    InputRecords::Get().ReplaceEntityForVG(*oldEntity, newEntity);
    // 6. The rules' player entry and the HUD.
    if (GameRules* rules = GameRules::Current()) {
        int32_t index = -1;
        // An old entity that is no player's leaves the rules untouched; otherwise the new one
        // takes over the same index.
        if (rules->GetPlayerIndex(index, oldEntity))
            rules->SetPlayerEntity(index, newEntity);
    }
    if (Hud* hud = HudRecord())
        hud->SetOwner(newEntity);
    // 7. The new entity stays; the old one is left to its domain.
    if (CoDamageable* damageable = CoDamageable::Of(newEntity))
        damageable->enableDerez = false;
    // The marks are set in opposite ways: the body left behind may be discarded, the one in use
    // may not.
    oldEntity->discardMark = true;
    newEntity->discardMark = false;
    // 8. The new body falls into place.
    if (auto* character = CoPhysicsCharacter::Of(newEntity)) {
        StateMachine& physics = character->GetOrCreateStateMachine();
        // The switch needs the state that AddState hands back, and is skipped when there is none.
        // The respawned property is set in either case.
        if (State* falling = physics.AddState(CoPhysicsCharacter::PhysFalling::StaticType()))
            physics.ForceSwitch(falling);
        character->SetKitProperty(CoPhysicsCharacter::kPropertyRespawned, 1);
    }
    if (StateMachine* machine = GetStateMachine())
        machine->SetPending(false);
    (void)team;
    (void)flag;
}

// Feeds the values that have to agree on all peers. The order of the calls is part of the result,
// so a new value must be added at the same place in every peer's build.
void CoControllerSlavePlayer::HashSyncState(SyncStateHash& hash) const {
    CoControllerPlayer::HashSyncState(hash);
    hash.Float(scrap);
    // Targets are hashed by handle, so peers agree only if their handle tables give an entity the
    // same handle.
    hash.Int(assistTarget.Handle());
    hash.Int(aimHitEntity.Handle());
    // Packs eight flags into one word, one bit each: with only scrapInitialised and aimEnabled set
    // the word is 1 + 4 = 5. A further flag takes bit 8; sharing a bit would hide a difference
    // between peers.
    hash.Word(uint32_t(scrapInitialised) | uint32_t(canBeDowned) << 1 | uint32_t(aimEnabled) << 2 |
              uint32_t(weaponsFollowAim) << 3 | uint32_t(forcedLook) << 4 | uint32_t(lockedDown) << 5 |
              uint32_t(footStepExplosions) << 6 | uint32_t(downedInMultiplayer) << 7);
}

}  // namespace Yx

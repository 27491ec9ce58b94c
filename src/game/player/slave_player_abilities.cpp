// CoControllerSlavePlayer's movement and special-ability states: walking
// and running, the butt stomp, the dash, the lockdown family and the
// resource attraction. They run on every peer from the lock-step pad; the
// sounds and the dash effect are written, never read back.
#include <cmath>

#include "animation/animation_actions.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/math_util.h"
#include "effects/effect_instance.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/explosion.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/player_mech_seams.h"
#include "input/input_state.h"
#include "navigation/co_locomotion.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/character/co_physics_character.h"
#include "sim/game_enums.h"
#include "world/level_rules.h"

namespace Yx {

namespace {

// The pilot's animations (MechDriverAnimationType).
constexpr int32_t kMDA_ButtStomp = 8;
constexpr int32_t kMDA_Lockdown = 11;
constexpr int32_t kMDA_ScrapCollect = 13;
constexpr int32_t kMDA_Sprint = 14;
// The blend layers of the stomp and of the looping dash and lockdown.
constexpr int32_t kActionLayer = 7;
// Dash and Lockdown share this layer. That works because only one of the two states is current at
// a time, and it means that a fade of the layer clears whichever loop is on it.
constexpr int32_t kLoopLayer = 2;
constexpr float kBlend = 0.1f;  // seconds
// The look-at request's kind and priority while looking along the aim.
constexpr int32_t kAimLookKind = 1;
constexpr int32_t kAimLookPriority = 3;
// The cooldowns' ticks per second.
constexpr float kTicksPerSecond = 30.0f;

// May be null, when the entity carries no such component; every caller here tests for it.
CoLocomotionCharacter* CharacterOf(const CoControllerSlavePlayer& controller) {
    return CoLocomotionCharacter::Of(controller.GetEntity());
}

// Without an entity or transform this gives the world origin, so callers need no check of their
// own.
vec3 MechPosition(const CoControllerSlavePlayer& controller) {
    Entity* entity = controller.GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

// Turns seconds into simulation ticks: a cooldown of 2.0 seconds becomes 60 ticks.
int32_t CooldownTicks(float seconds) { return FloatToInt32Saturating(seconds * kTicksPerSecond); }

// The layer is tested first, so a state may ask for the fade even if its clip was never started.
void FadeLayer(CoControllerSlavePlayer& controller, int32_t layer, float seconds) {
    if (CoLocomotionCharacter* character = CharacterOf(controller); character != nullptr &&
                                                                     character->HasBlendLayer(layer))
        character->FadeOutLayer(layer, seconds);
}

// The special ability was taken away: the state's actions end, its layer
// fades at once and the mech walks again.
bool AbilityWithdrawn(CoControllerSlavePlayer& controller, CoControllerSlavePlayer::BaseState& state,
                      int32_t layer) {
    // With the ability bit still set this is only a test, so the states can call it on every tick.
    // A result of true means the switch to Moving has been asked for, and the caller should do
    // nothing more for its state.
    if ((controller.abilities & kPA_SpecialAbility) != 0)
        return false;
    // Null adds nothing and only aborts the running children, so that no sleep or animation of the
    // old state goes on.
    CoControllerSlavePlayer::SetStateAction(state, nullptr);
    // A negative layer stands for a state that started no clip on a layer, as LockdownEntry does.
    if (layer >= 0)
        FadeLayer(controller, layer, 0.0f);
    // This is an ordinary switch, so the old state's OnExit still does its part: the butt stomp
    // sets its cooldown there and Lockdown takes back its armour and reload amounts.
    controller.SwitchToState("CoControllerSlavePlayer::Moving");
    return true;
}

// The handle is emptied even when the sound has already ended, so a later call with it finds
// nothing to stop.
void StopSound(SoundHandle& handle) {
    if (SoundInstance* sound = ResolveSound(handle))
        sound->Stop();
    handle = SoundHandle();
}

// The lockdown family's tick (Lockdown and LockdownExit).
void LockdownTick(CoControllerSlavePlayer& controller, CoControllerSlavePlayer::BaseState& state) {
    // The look comes first because the check after it may leave the state.
    controller.LookAlongAim();
    AbilityWithdrawn(controller, state, kLoopLayer);
}

}  // namespace

// Plays the animation as the state's action, in place of whatever action ran before, and returns
// its length in seconds. Without a character or such an animation it returns 0 and leaves the
// state's actions alone; GetUp relies on that 0 to sleep instead.
float CoControllerSlavePlayer::PlayMechAnimation(BaseState& state, int32_t animation) {
    const CoLocomotionCharacter* character = CharacterOf(*this);
    if (character == nullptr || !character->HasMechAnimation(animation))
        return 0.0f;
    const float length = character->MechAnimationLength(animation);
    SetStateAction(state, new PlayAnimAction(character->mechAnimations[animation], 1, length));
    return length;
}

// ---- Shared.

void CoControllerSlavePlayer::LookAlongAim() {
    CoLocomotion* locomotion = CoLocomotion::Of(GetEntity());
    if (locomotion == nullptr)
        return;
    // The slot is read into a local, handed to the locomotion and stored again, so the next tick
    // carries on with the slot the call left there instead of losing track of the request.
    int32_t slot = GetLookRequest(0);
    locomotion->SetLookAtPosition(slot, aimDirection, kAimLookKind, kAimLookPriority, true);
    SetLookRequest(0, slot);
}

// Does nothing for an entity that is no mech, so the states can call it without asking first.
void CoControllerSlavePlayer::PlayPilotAnim(int32_t animation, int32_t priority, int32_t flag) {
    Entity* entity = GetEntity();
    PlayerMechSeams& mech = GetPlayerMechSeams();
    if (entity != nullptr && mech.HasMech(*entity))
        mech.PlayDriverAnim(*entity, animation, priority, flag);
}

void CoControllerSlavePlayer::PilotGoIdle(int32_t flag) {
    Entity* entity = GetEntity();
    PlayerMechSeams& mech = GetPlayerMechSeams();
    if (entity != nullptr && mech.HasMech(*entity))
        mech.DriverGoIdle(*entity, flag);
}

// The position is taken once, when the sound starts. A state whose sound lasts keeps the handle
// and moves the sound in its Tick, as Dash and AttractingResources do; the short sounds drop the
// handle. Without an audio manager the handle is empty.
SoundHandle CoControllerSlavePlayer::PlayAtMech(const SoundCue& cue) {
    AudioManager* audio = AudioManager::Get();
    return audio != nullptr ? audio->PlaySound3D(MechPosition(*this), cue) : SoundHandle();
}

// Takes over the action in every case: the root action receives it or, without a root, it is
// deleted here. Callers must not use the pointer afterwards.
void CoControllerSlavePlayer::SetStateAction(BaseState& state, Action* action) {
    Action* root = state.GetRootAction();
    if (root == nullptr) {
        delete action;
        return;
    }
    // Aborting first makes the new action replace the old ones. Added beside them, it would leave
    // the state waiting for both.
    root->AbortChildren();
    if (action != nullptr)
        root->AddChild(action);
}

// ---- Moving.

void CoControllerSlavePlayer::Moving::Tick(float) {
    if (CoControllerSlavePlayer* controller = Controller())
        controller->LookAlongAim();
}

void CoControllerSlavePlayer::Moving::HandleInput(const ControllerState& input) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // The input common to the states comes first and may switch to another one. The test after it
    // keeps this state from acting on the same pad reading once it is no longer current.
    controller->SharedInput(*this, input);
    if (controller->CurrentState() != this)
        return;
    // Y goes before running: while it is held, the top-speed override stays as it was. A downed
    // teammate in reach is preferred to upgrading an emplacement.
    if (input.held[kButton_Y]) {
        if (controller->assistTarget.Get() != nullptr)
            controller->SwitchToState("CoControllerSlavePlayer::AssistingDownedTeammate");
        else if (GetSlavePlayerHooks().upgradeTargetEmplacement != nullptr)
            GetSlavePlayerHooks().upgradeTargetEmplacement(*controller);
        return;
    }
    // The world-builder mode in force is off in a game of several players.
    CoLocomotionCharacter* character = CharacterOf(*controller);
    // If running is not allowed, neither branch below is reached, so this state neither sets nor
    // clears the override.
    if (!(controller->allowRunning || IsWorldBuilderModeInForce()) || character == nullptr)
        return;
    if (input.held[kButton_B]) {
        // Set only while no override is in force, so holding B does not multiply the speed again
        // on each reading. With a forward speed of 10 and a multiplier of 1.5 the override is 15.
        if (!character->topSpeedOverride)
            character->EnableTopSpeedOverride(controller->runSpeedMultiplier * character->GetForwardSpeed());
    } else {
        character->DisableTopSpeedOverride();
    }
}

// ---- ButtStomp.

void CoControllerSlavePlayer::ButtStomp::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // Both fields are reset before the animation is looked up, because OnThink reads them even for
    // a mech without a stomp animation.
    remainingAnimTime = 0.0f;
    exploded = false;
    CoLocomotionCharacter* character = CharacterOf(*controller);
    if (character != nullptr && character->HasMechAnimation(CoLocomotionCharacter::kMechAnim_ButtStomp)) {
        // The clip's time is split at the explosion. For a clip of 1.5 seconds and an explosion
        // time of 0.5, the state sleeps 0.5 seconds, explodes in OnThink and then sleeps the
        // remaining 1.0.
        remainingAnimTime = character->MechAnimationLength(CoLocomotionCharacter::kMechAnim_ButtStomp) -
                            controller->buttStompExplosionTime;
        character->AddClipNode(CoLocomotionCharacter::kMechAnim_ButtStomp, kActionLayer, 0.0f, kBlend, false);
        SetStateAction(*this, new SleepAction(controller->buttStompExplosionTime));
    }
    controller->PlayAtMech(controller->buttStompSound);
    controller->PlayPilotAnim(kMDA_ButtStomp, 1, 0);
    controller->EndLocalZoom();
}

void CoControllerSlavePlayer::ButtStomp::Tick(float) {
    if (CoControllerSlavePlayer* controller = Controller())
        AbilityWithdrawn(*controller, *this, kActionLayer);
}

// Runs twice in a complete stomp: the first pass sets off the explosion and sleeps out the clip,
// the second returns to Moving.
void CoControllerSlavePlayer::ButtStomp::OnThink(float) {
    CoControllerSlavePlayer* controller = Controller();
    Entity* entity = controller != nullptr ? controller->GetEntity() : nullptr;
    if (entity == nullptr)
        return;
    if (exploded) {
        controller->SwitchToState("CoControllerSlavePlayer::Moving");
        return;
    }
    // Marked even when there is no explosion data, so the next pass ends the state either way.
    exploded = true;
    if (controller->buttStompExplosion != nullptr)
        MakeExplosion(*entity, entity, MechPosition(*controller), *controller->buttStompExplosion, nullptr, 1.0f,
                      nullptr);
    SetStateAction(*this, new SleepAction(remainingAnimTime));
}

void CoControllerSlavePlayer::ButtStomp::OnExit() {
    // Set on exit and not at the end of the clip, so a stomp cut short by the loss of the ability
    // costs the cooldown too.
    if (CoControllerSlavePlayer* controller = Controller())
        controller->specialCooldownTicks = CooldownTicks(controller->buttStompCooldownTime);
}

// ---- Dash.

void CoControllerSlavePlayer::Dash::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    Entity* entity = controller != nullptr ? controller->GetEntity() : nullptr;
    if (entity == nullptr)
        return;
    // -1 means that no clip runs. HandleInput and OnExit test for it before they touch the node,
    // so a number from an earlier dash must not remain.
    dashNode = -1;
    if (CoLocomotionCharacter* character = CharacterOf(*controller)) {
        character->dashing = true;
        // Raised only when the legs bring foot-step explosions; OnExit lowers it under the same
        // condition.
        if (controller->footStepExplosions)
            character->footStepExplosions = true;
        if (character->HasMechAnimation(CoLocomotionCharacter::kMechAnim_Dash))
            dashNode = character->AddClipNode(CoLocomotionCharacter::kMechAnim_Dash, kLoopLayer, 0.0f, kBlend, true);
    }
    // The handle is kept because the sound lasts as long as the dash: Tick moves it along and
    // OnExit ends it.
    controller->dashSoundInstance = controller->PlayAtMech(controller->dashSound);
    // The effect is spawned only where this mech belongs to the machine's own player. It is
    // picture only, so the simulation must not depend on whether the handle is set.
    if (controller->IsLocalPlayerMech() && controller->dashEffect.IsValid() && entity->GetWorld() != nullptr) {
        CoTransform* transform = entity->GetCoTransform();
        controller->dashEffectInstance =
            SpawnEffect(entity, int32_t(entity->GetWorld()->Index()), controller->dashEffect,
                        transform->GetAbsPosition(), transform->GetAbsOrientation());
    }
    controller->PlayPilotAnim(kMDA_Sprint, 1, 0);
    controller->throwState = kThrow_Busy;
    controller->EndLocalZoom();
    finishing = false;
}

void CoControllerSlavePlayer::Dash::HandleInput(const ControllerState& input) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    controller->SharedInput(*this, input);
    // Holding A keeps the dash going. The test of finishing makes the release count once;
    // otherwise each later reading would start the closing sleep anew.
    if (controller->CurrentState() != this || input.held[kButton_A] || finishing)
        return;
    finishing = true;
    float rest = 0.0f;
    if (CoLocomotionCharacter* character = CharacterOf(*controller); character != nullptr && dashNode >= 0) {
        // The clip leaves its loop and plays to its end, and the state sleeps for just that time:
        // a clip of 1.2 seconds released at 0.5 leaves 0.7. Without a clip the rest stays 0.
        character->SetNodeLooping(dashNode, false);
        rest = character->MechAnimationLength(CoLocomotionCharacter::kMechAnim_Dash) - character->NodeTime(dashNode);
    }
    SetStateAction(*this, new SleepAction(rest));
}

void CoControllerSlavePlayer::Dash::Tick(float) {
    CoControllerSlavePlayer* controller = Controller();
    Entity* entity = controller != nullptr ? controller->GetEntity() : nullptr;
    if (entity == nullptr || entity->GetCoTransform() == nullptr)
        return;
    controller->LookAlongAim();
    CoTransform* transform = entity->GetCoTransform();
    // Sound and effect may have ended on their own, so both handles are resolved on each tick and
    // the result is tested.
    if (SoundInstance* sound = ResolveSound(controller->dashSoundInstance))
        sound->Set3DPosition(transform->GetAbsPosition());
    if (EffectInstance* effect = controller->dashEffectInstance.Get())
        effect->SetTransform(transform->GetAbsOrientation(), transform->GetAbsPosition());
    const CoPhysicsCharacter* physics = CoPhysicsCharacter::Of(entity);
    // Losing the ability or starting to fall ends the dash without playing out the clip. The
    // actions are aborted and finishing is set, which leaves the switch itself to OnThink.
    if ((controller->abilities & kPA_SpecialAbility) == 0 || (physics != nullptr && physics->IsFalling())) {
        finishing = true;
        SetStateAction(*this, nullptr);
    }
}

void CoControllerSlavePlayer::Dash::OnThink(float) {
    // A think that comes while A is still held finds finishing false and lets the dash go on.
    if (CoControllerSlavePlayer* controller = Controller(); controller != nullptr && finishing)
        controller->SwitchToState("CoControllerSlavePlayer::Moving");
}

void CoControllerSlavePlayer::Dash::OnExit() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // Set on exit, so every way out of the dash starts the cooldown, whether by release, fall or
    // loss of the ability.
    controller->specialCooldownTicks = CooldownTicks(controller->dashCooldownTime);
    if (controller->GetLocalPlayerEntity() != nullptr && !controller->dashEffectInstance.IsNull())
        if (EffectManager* effects = EffectManager::Get())
            effects->DestroyEffect(controller->dashEffectInstance, EffectEnd::kWindDown);
    // Emptied on every machine, also where no effect was spawned, so the next dash starts without
    // an old handle.
    controller->dashEffectInstance = EffectHandle();
    CoLocomotionCharacter* character = CharacterOf(*controller);
    if (character != nullptr && dashNode >= 0)
        character->StopNode(dashNode);
    dashNode = -1;
    // -1 stands for a sound without a key-off parameter, which is stopped outright. Otherwise the
    // sound gets its key-off and the handle is dropped, so this controller no longer moves it.
    if (controller->dashKeyOffParameter == -1) {
        StopSound(controller->dashSoundInstance);
    } else {
        if (SoundInstance* sound = ResolveSound(controller->dashSoundInstance))
            sound->KeyOffOrStop(controller->dashKeyOffParameter);
        controller->dashSoundInstance = SoundHandle();
    }
    if (character != nullptr) {
        character->dashing = false;
        if (controller->footStepExplosions)
            character->footStepExplosions = false;
    }
}

// ---- The lockdown family.

void CoControllerSlavePlayer::LockdownEntry::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // Raised at the start of the entry and lowered by LockdownExit or by going down.
    // AttractingResources reads it to decide which state to return to.
    controller->lockedDown = true;
    controller->PlayMechAnimation(*this, CoLocomotionCharacter::kMechAnim_LockdownEntry);
    controller->PlayAtMech(controller->lockdownEntrySound);
    controller->PlayPilotAnim(kMDA_Lockdown, 1, 1);
    controller->EndLocalZoom();
}

void CoControllerSlavePlayer::LockdownEntry::Tick(float) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    controller->LookAlongAim();
    // The entry animation runs as the state's action and not as a clip on a layer, so aborting the
    // action is enough and -1 asks for no fade.
    AbilityWithdrawn(*controller, *this, -1);
}

// The entry has played out, so the mech goes on into Lockdown, where the bonuses are added.
void CoControllerSlavePlayer::LockdownEntry::OnThink(float) {
    if (CoControllerSlavePlayer* controller = Controller())
        controller->SwitchToState("CoControllerSlavePlayer::Lockdown");
}

void CoControllerSlavePlayer::Lockdown::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    Entity* entity = controller != nullptr ? controller->GetEntity() : nullptr;
    if (entity == nullptr)
        return;
    if (CoLocomotionCharacter* character = CharacterOf(*controller);
        character != nullptr && character->HasMechAnimation(CoLocomotionCharacter::kMechAnim_Lockdown))
        character->AddClipNode(CoLocomotionCharacter::kMechAnim_Lockdown, kLoopLayer, 0.0f, kBlend, true);
    // The amounts go onto the raw values, so that the exit is symmetric
    // even where the effective value is clamped.
    addedArmor = controller->lockdownArmorMultiplier;
    // Both amounts are remembered here because SetLegsValues can change the controller's
    // multipliers during the lockdown. The exit must subtract what was added, not the current
    // values.
    addedReload = controller->lockdownReloadMultiplier;
    // Emptied first, so the exit touches only what this entry changed. A mech without a damageable
    // component leaves armored empty.
    armored.Reset();
    reloadWeapons.Clear();
    if (CoDamageable* damageable = CoDamageable::Of(entity)) {
        damageable->armorModifier.Add(addedArmor);
        armored.Set(entity);
    }
    PlayerMechSeams& mech = GetPlayerMechSeams();
    // Adds the reload amount once per weapon entity. A linked weapon may also sit in a slot of its
    // own or link back to the first; counted twice, an amount of 2.0 would become 4.0.
    const auto touch = [&](CoWeapon* weapon) {
        if (weapon == nullptr || weapon->GetEntity() == nullptr)
            return;
        for (EntityRef& done : reloadWeapons)
            if (done.Get() == weapon->GetEntity())
                return;
        weapon->ReloadSpeedModifier().Add(addedReload);
        // The weapon is remembered by its entity and not by pointer, so the exit can look it up
        // again and pass over one that is gone.
        EntityRef ref;
        ref.Set(weapon->GetEntity());
        reloadWeapons.PushBack(ref);
    };
    // Relies on the weapon slots being numbered without a gap from the first to the last named
    // here. A slot added outside this range would get no bonus, and EnterDowned's loop over the
    // same range would miss it too.
    for (int32_t slot = kSLOT_LeftShoulder1; slot <= kSLOT_RightArm3; ++slot) {
        CoWeapon* weapon = CoWeapon::Of(mech.SlotEntity(*entity, slot));
        touch(weapon);
        if (weapon != nullptr)
            touch(weapon->GetLinkedWeapon());
    }
}

void CoControllerSlavePlayer::Lockdown::HandleInput(const ControllerState& input) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // The shared input may leave Lockdown, so Y counts only while this state is still current.
    // Unlike Moving, it offers no assist of a downed teammate.
    controller->SharedInput(*this, input);
    if (controller->CurrentState() == this && input.held[kButton_Y] &&
        GetSlavePlayerHooks().upgradeTargetEmplacement != nullptr)
        GetSlavePlayerHooks().upgradeTargetEmplacement(*controller);
}

void CoControllerSlavePlayer::Lockdown::Tick(float) {
    if (CoControllerSlavePlayer* controller = Controller())
        LockdownTick(*controller, *this);
}

// Takes back exactly what OnEnter added, however the state is left. When AttractingResources later
// returns to Lockdown, OnEnter adds the amounts afresh.
void CoControllerSlavePlayer::Lockdown::OnExit() {
    if (CoDamageable* damageable = CoDamageable::Of(armored.Get()))
        damageable->armorModifier.Subtract(addedArmor);
    for (EntityRef& entry : reloadWeapons)
        if (CoWeapon* weapon = CoWeapon::Of(entry.Get()))
            weapon->ReloadSpeedModifier().Subtract(addedReload);
    armored.Reset();
    reloadWeapons.Clear();
}

void CoControllerSlavePlayer::LockdownExit::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    controller->PlayMechAnimation(*this, CoLocomotionCharacter::kMechAnim_LockdownExit);
    controller->PlayAtMech(controller->lockdownExitSound);
    controller->PilotGoIdle(1);
    controller->EndLocalZoom();
}

void CoControllerSlavePlayer::LockdownExit::Tick(float) {
    if (CoControllerSlavePlayer* controller = Controller())
        LockdownTick(*controller, *this);
}

void CoControllerSlavePlayer::LockdownExit::OnThink(float) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // Set here and not in OnExit, so the lockdown's cooldown starts only when the exit has run to
    // its end.
    controller->specialCooldownTicks = CooldownTicks(controller->lockdownCooldownTime);
    controller->SwitchToState("CoControllerSlavePlayer::Moving");
}

void CoControllerSlavePlayer::LockdownExit::OnExit() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    // In OnExit, so the flag also falls when this state is cut short.
    controller->lockedDown = false;
    // Lockdown leaves its looping clip running when it exits, and it plays on beneath the exit
    // animation. It is cleared here at once, under the same test that started it.
    if (CoLocomotionCharacter* character = CharacterOf(*controller);
        character != nullptr && character->HasMechAnimation(CoLocomotionCharacter::kMechAnim_Lockdown))
        FadeLayer(*controller, kLoopLayer, 0.0f);
}

// ---- AttractingResources.

void CoControllerSlavePlayer::AttractingResources::OnEnter() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    controller->attractSoundInstance = controller->PlayAtMech(controller->resourceAttractSound);
    controller->PlayPilotAnim(kMDA_ScrapCollect, 1, 1);
    controller->EndLocalZoom();
    // Blocks throwing while resources are drawn in; OnExit sets it back to idle.
    controller->throwState = kThrow_Busy;
}

void CoControllerSlavePlayer::AttractingResources::HandleInput(const ControllerState& input) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    controller->SharedInput(*this, input);
    // Letting go of the right shoulder button ends the attraction. The lockedDown flag brings a
    // mech that came from Lockdown back there and any other to Moving.
    if (controller->CurrentState() == this && !input.held[kButton_RightShoulder])
        controller->SwitchToState(controller->lockedDown ? "CoControllerSlavePlayer::Lockdown"
                                                         : "CoControllerSlavePlayer::Moving");
}

void CoControllerSlavePlayer::AttractingResources::Tick(float) {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    controller->LookAlongAim();
    // The sound was placed where the mech stood at the start, so it is moved along as the mech
    // walks.
    if (SoundInstance* sound = ResolveSound(controller->attractSoundInstance))
        sound->Set3DPosition(MechPosition(*controller));
}

void CoControllerSlavePlayer::AttractingResources::OnExit() {
    CoControllerSlavePlayer* controller = Controller();
    if (controller == nullptr)
        return;
    controller->throwState = kThrow_Idle;
    StopSound(controller->attractSoundInstance);
    controller->PilotGoIdle(0);
}

}  // namespace Yx

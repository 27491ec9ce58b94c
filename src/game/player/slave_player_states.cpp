// CoControllerSlavePlayer's states and the input handling they share. The
// states' own behaviour comes through SlavePlayerHooks; every switch here
// is an explicit one (StateMachine::ForceSwitch).
#include <cmath>

#include "audio/audio_manager.h"
#include "core/seam_registry.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/player_listeners.h"
#include "game/rules/player_mech_seams.h"
#include "input/input_state.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "sim/game_enums.h"

namespace Yx {

// Registers the controller's states for runtime type information, holds the two replaceable hook
// tables and turns one ControllerState into the player's actions. A state's HandleInput passes
// itself to SharedInput, which asks the state what it permits and combines that with the
// controller's ability bits. Movement, look and reload notices come first. Then the special
// ability, zoom, attraction and emplacement selection run in a fixed order, a state switch holding
// back the later ones. The throw hook and the input listeners run last, whether or not a switch
// happened.
YX_RTTI_DEFINE_ABSTRACT(CoControllerSlavePlayer::BaseState, CoController::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::DoNothing, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::Moving, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::ButtStomp, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::Dash, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::LockdownEntry, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::Lockdown, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::LockdownExit, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::CreatingEmplacement, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::AttractingResources, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::DownedEntrance, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::DownedSleep, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE_ABSTRACT(CoControllerSlavePlayer::DownedMiniGame, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::DownedMiniGameA, CoControllerSlavePlayer::DownedMiniGame)
YX_RTTI_DEFINE(CoControllerSlavePlayer::DownedMiniGameB, CoControllerSlavePlayer::DownedMiniGame)
YX_RTTI_DEFINE(CoControllerSlavePlayer::DownedMiniGameX, CoControllerSlavePlayer::DownedMiniGame)
YX_RTTI_DEFINE(CoControllerSlavePlayer::DownedMiniGameY, CoControllerSlavePlayer::DownedMiniGame)
YX_RTTI_DEFINE(CoControllerSlavePlayer::DownedMultiplayer, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::GetUp, CoControllerSlavePlayer::BaseState)
YX_RTTI_DEFINE(CoControllerSlavePlayer::AssistingDownedTeammate, CoControllerSlavePlayer::BaseState)

namespace {

// Both tables start with every hook null, so code that calls one must test it first, as
// SharedInput does with throwInput and toggleZoom.
SlavePlayerHooks g_slaveHooks{};
LocalPlayerHooks g_localHooks{};

// Movement below this squared length is no ability use.
constexpr float kMoveNotice = 0.001f;
// Look input below this is no camera notice; the mouse's vertical delta
// counts above this magnitude.
constexpr float kLookNotice = 0.001f;
// A vertical delta of exactly 1 or -1 gives no notice, since the comparison is strict.
constexpr float kMouseNotice = 1.0f;
// The chassis' sound parameters from the look input.
constexpr float kTurnMouseScale = 0.02f;
// Scaled deltas are added to the stick before the absolute value is taken: a vertical delta of 10
// with the stick at 0.2 gives 0.7, with the stick at -0.2 it gives 0.3.
constexpr float kTiltMouseScale = 0.05f;

// The d-pad in the order examined, and the emplacement slot of each.
constexpr int32_t kDPad[4] = {kButton_DPadUp, kButton_DPadRight, kButton_DPadDown, kButton_DPadLeft};
// Read in parallel with kDPad, so both arrays must keep the same order: Up is slot 0, Right 3,
// Down 1 and Left 2.
constexpr int32_t kDPadSlot[4] = {0, 3, 1, 2};

}  // namespace

// Replaces the whole table, not single hooks. To change one, start from a copy of
// GetSlavePlayerHooks(), else the others are overwritten too. The old table is copied out before
// the assignment, so a caller can put it back later.
SlavePlayerHooks SetSlavePlayerHooks(const SlavePlayerHooks& hooks) {
    const SlavePlayerHooks previous = g_slaveHooks;
    g_slaveHooks = hooks;
    return previous;
}
// The reference is to the live table, so it shows whatever a later SetSlavePlayerHooks installs;
// copy it to keep a snapshot.
const SlavePlayerHooks& GetSlavePlayerHooks() { return g_slaveHooks; }

LocalPlayerHooks SetLocalPlayerHooks(const LocalPlayerHooks& hooks) {
    const LocalPlayerHooks previous = g_localHooks;
    g_localHooks = hooks;
    return previous;
}
// Each entry pairs a hook's name with a test that it is set; a hook added to either table needs
// its own entry here.
YX_SEAM("SetSlavePlayerHooks.throwInput", "game/player", g_slaveHooks.throwInput != nullptr);
YX_SEAM("SetSlavePlayerHooks.upgradeTargetEmplacement", "game/player",
        g_slaveHooks.upgradeTargetEmplacement != nullptr);
YX_SEAM("SetSlavePlayerHooks.upgradeSearch", "game/player", g_slaveHooks.upgradeSearch != nullptr);
YX_SEAM("SetSlavePlayerHooks.rangeMarkers", "game/player", g_slaveHooks.rangeMarkers != nullptr);
YX_SEAM("SetLocalPlayerHooks.endZoom", "game/player", g_localHooks.endZoom != nullptr);
YX_SEAM("SetLocalPlayerHooks.toggleZoom", "game/player", g_localHooks.toggleZoom != nullptr);
YX_SEAM("SetLocalPlayerHooks.applyChaseCamera", "game/player", g_localHooks.applyChaseCamera != nullptr);
YX_SEAM("SetLocalPlayerHooks.applyChassisDownedCamera", "game/player",
        g_localHooks.applyChassisDownedCamera != nullptr);
YX_SEAM("SetLocalPlayerHooks.applyMultiplayerDownedCamera", "game/player",
        g_localHooks.applyMultiplayerDownedCamera != nullptr);
YX_SEAM("SetLocalPlayerHooks.setAssistForced", "game/player", g_localHooks.setAssistForced != nullptr);
YX_SEAM("SetLocalPlayerHooks.releaseDownedCamera", "game/player", g_localHooks.releaseDownedCamera != nullptr);
const LocalPlayerHooks& GetLocalPlayerHooks() { return g_localHooks; }

// ---- BaseState.

CoControllerSlavePlayer* CoControllerSlavePlayer::BaseState::Controller() const {
    // Null when the owner is not a CoControllerSlavePlayer, which is why callers test the result.
    return RTTICast<CoControllerSlavePlayer>(GetOwner());
}

// Passing the state itself lets the one shared routine follow each state's own Can... answers.
void CoControllerSlavePlayer::BaseState::HandleInput(const ControllerState& input) {
    if (CoControllerSlavePlayer* controller = Controller())
        controller->SharedInput(*this, input);
}

// Attracting while locked down must not release the mech from its place, so the controller's
// lockedDown flag decides.
bool CoControllerSlavePlayer::AttractingResources::CanMove() const {
    const CoControllerSlavePlayer* controller = Controller();
    return controller != nullptr && !controller->lockedDown;
}

// ---- The shared input handling.

void CoControllerSlavePlayer::SharedInput(BaseState& state, const ControllerState& input) {
    // Without an entity the whole call ends here, and the throw hook and listeners are skipped as
    // well.
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    // Set once the special ability or attraction changes state. The state parameter still refers
    // to the state that was active on entry, so its permissions no longer describe the current
    // one; steps 5 to 7 test this flag for that reason.
    bool switched = false;
    // 1. Only the player's own machine resolves its local controller.
    Entity* local = GetLocalPlayerEntity();
    PlayerMechSeams& mech = GetPlayerMechSeams();

    // 2. Movement.
    if (CoLocomotion* locomotion = CoLocomotion::Of(entity)) {
        // Stays zero when the state or the abilities forbid movement, and is still handed to
        // SetThrottle, so an earlier throttle does not carry on.
        vec3 move(0.0f, 0.0f, 0.0f);
        if (state.CanMove() && (abilities & kPA_Movement) != 0) {
            move = GetCameraRelativeDirection(input);
            // Compared squared, so the notice needs a length above about 0.032; smaller movement
            // still reaches the throttle.
            if (move.LengthSquared() > kMoveNotice)
                NotifyAbilityUsed(0.0f, kPA_Movement);
        }
        locomotion->SetThrottle(move);
        if (local == nullptr && mech.HasChassis(*entity))
            mech.SetChassisSoundValues(
                *entity, std::max(move.Length(), 1.0f),
                std::fabs(input.mouseDelta[0] * kTurnMouseScale + input.stick[kStick_Right][0]),
                std::fabs(input.mouseDelta[1] * kTiltMouseScale + input.stick[kStick_Right][1]));
    }

    // The camera notices, from the lock-step look stick and mouse delta on
    // every peer.
    const float lookX = input.stick[kStick_Right][0];
    const float lookY = input.stick[kStick_Right][1];
    const bool leftRight = (abilities & kPA_CameraLeftRight) != 0;
    const bool upDown = (abilities & kPA_CameraUpDown) != 0;
    // With both axes enabled the stick is tested by squared length, with one axis by plain
    // magnitude. A lookX of 0.02 gives 0.0004 and no notice here, but passes the 0.001 limit in
    // the left-right branch. The mouse counts only in the up-down branch.
    if (leftRight && upDown) {
        if (lookX * lookX + lookY * lookY > kLookNotice)
            NotifyAbilityUsed(0.0f, kPA_Camera);
    } else if (leftRight) {
        if (std::fabs(lookX) > kLookNotice)
            NotifyAbilityUsed(lookX, kPA_CameraLeftRight);
    } else if (upDown) {
        if (std::fabs(lookY) > kLookNotice)
            NotifyAbilityUsed(lookY, kPA_CameraUpDown);
        if (std::fabs(input.mouseDelta[1]) > kMouseNotice)
            NotifyAbilityUsed(-input.mouseDelta[1], kPA_CameraUpDown);
    }

    // 3. The reload notice (the reload itself is a weapon operation).
    if ((abilities & kPA_Reload) != 0 && state.CanReload() && input.held[kButton_X])
        NotifyAbilityUsed(0.0f, kPA_Reload);

    // 4. The special ability.
    if (state.CanUseSpecialAbility() && (abilities & kPA_SpecialAbility) != 0 && specialCooldownTicks < 1) {
        // A countdown entry on A blocks the ability even after it has reached 0; the entry is
        // removed only once the button is neither pressed nor held. A button kept down through the
        // countdown therefore has to be released first.
        if (input.pressed[kButton_A] && !HasCountdown(kButton_A)) {
            switched = true;
            switch (legsSpecialAbility) {
                case 1:
                    SwitchToState("CoControllerSlavePlayer::ButtStomp");
                    break;
                case 2:
                    SwitchToState("CoControllerSlavePlayer::Dash");
                    break;
                case 3:
                    // The same button toggles: from Lockdown it leads to the exit state, from any
                    // other state to the entry state.
                    SwitchToState(IsInState("CoControllerSlavePlayer::Lockdown")
                                      ? "CoControllerSlavePlayer::LockdownExit"
                                      : "CoControllerSlavePlayer::LockdownEntry");
                    break;
                default:
                    // No state was entered for this value, so the later steps stay open to the
                    // same input.
                    switched = false;
                    break;
            }
        } else if (!input.pressed[kButton_A] && !input.held[kButton_A] && GetCountdown(kButton_A) == 0) {
            RemoveCountdown(kButton_A);
        }
    }

    // 5. Zoom.
    if (state.CanZoom() && (abilities & kPA_Zoom) != 0 && !switched &&
        (throwState == kThrow_Idle || throwState == kThrow_Cancelled) && input.pressed[kButton_RightStick]) {
        NotifyAbilityUsed(0.0f, kPA_Zoom);
        // The notice above is given on every peer, while the zoom and its sound happen only where
        // a local player entity exists.
        if (local != nullptr && g_localHooks.toggleZoom != nullptr) {
            // The returned flag picks the sound: true plays the zoom-out sound, false the zoom-in
            // one.
            const bool slotFree = g_localHooks.toggleZoom(*local);
            if (AudioManager* audio = AudioManager::Get())
                audio->PlaySound3D(entity->GetCoTransform() != nullptr ? entity->GetCoTransform()->GetAbsPosition()
                                                                       : vec3(0.0f, 0.0f, 0.0f),
                                   slotFree ? zoomOutSound : zoomInSound);
        }
    }

    // 6. Resource attraction.
    if (state.CanAttractResources() && (abilities & kPA_ResourceAttraction) != 0 && !switched &&
        input.held[kButton_RightShoulder]) {
        // Keeps a d-pad button held at the same time from also changing the selected slot.
        switched = true;
        NotifyAbilityUsed(0.0f, kPA_ResourceAttraction);
        SwitchToState("CoControllerSlavePlayer::AttractingResources");
    }

    // 7. Emplacement selection: only the first held d-pad button counts.
    if (state.CanSelectEmplacement() && (abilities & kPA_EmplacementSelection) != 0 && !switched) {
        for (int32_t i = 0; i < 4; ++i) {
            if (!input.held[kDPad[i]])
                continue;
            const int32_t slot = kDPadSlot[i];
            // -1 allows every slot. With 2 allowed, holding Right (slot 3) changes nothing, and an
            // unfilled slot is passed over likewise.
            if ((allowedEmplacementSlot == -1 || allowedEmplacementSlot == slot) &&
                mech.EmplacementSlotFilled(*entity, slot)) {
                NotifyAbilityUsed(0.0f, kPA_EmplacementSelection);
                selectedEmplacementSlot = slot;
            }
            // Outside the test above on purpose: a held button whose slot is refused still ends
            // the search. With Up and Right both held, slot 0 is tried and slot 3 is not.
            break;
        }
    }

    // 8. Emplacement throwing.
    if (g_slaveHooks.throwInput != nullptr)
        g_slaveHooks.throwInput(*this, state, input, switched);

    // 9. The input listeners (a listener may remove itself meanwhile).
    const Array<PlayerInputListener*> listeners(m_inputListeners);
    // The copy holds plain pointers, so a listener taken off by an earlier one is still called in
    // this pass and must stay alive until it ends.
    for (PlayerInputListener* listener : listeners)
        listener->OnPlayerInput(input);
}

}  // namespace Yx

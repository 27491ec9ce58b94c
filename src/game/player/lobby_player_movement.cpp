// CoControllerLobbyPlayer: the states, the remote state and the movement
// update that steers toward it, the input handler, the input lock, the
// salute channels and the interaction prompt.
#include <algorithm>
#include <cmath>

#include "core/math_util.h"
#include "core/quat.h"
#include "core/string.h"
#include "game/player/camera_enums.h"
#include "game/player/chase_camera_link.h"
#include "game/player/co_controller_lobby_player.h"
#include "input/input_manager.h"
#include "input/input_state.h"
#include "navigation/co_locomotion.h"
#include "audio/voice_chat.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "ui/lobby_hud.h"

namespace Yx {

namespace {

// The facing request the movement update makes (body facing).
constexpr int32_t kFacingPriority = 8;
// Facing differences below this many degrees are not turned.
constexpr float kFacingTolerance = 1.0f;
// Seconds the talk icon stays after the player was heard.
constexpr float kTalkIndicatorSeconds = 0.5f;
// The salute node's time stays below the clip's end.
constexpr float kSaluteMaxTime = 0.99f;
// Indexed by salute channel: 0 follows the right salute weight and trigger, 1 the left.
constexpr int32_t kSaluteLayer[2] = {5, 6};
// The push-to-talk and chat buttons of the pad.
constexpr int32_t kButtonPushToTalk = kButton_Extra16;
constexpr int32_t kButtonChat = kButton_Extra17;

}  // namespace

bool LobbyPlayerServices::IsGamepadMode() { return InputManager::Get().IsGamepadMode(); }

// The outputs are written only on success; on false the interaction prompt's update gives up for
// that tick.
bool LobbyPlayerServices::ActiveCameraFrame(CoControllerLobbyPlayer& controller, vec3& position, vec3& forward) {
    Entity* camera = controller.CameraEntity();
    CoTransform* transform = camera != nullptr ? camera->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return false;
    position = transform->GetAbsPosition();
    forward = transform->GetForward();
    return true;
}

void LobbyPlayerServices::SetVoiceTransmit(bool record, bool speaking) { VoiceChat::SetTransmit(record, speaking); }

// ---- States.

CoControllerLobbyPlayer* CoControllerLobbyPlayer::BaseState::Controller() const {
    // Null when the owner is not a lobby player controller, so the callers test it before use.
    return RTTICast<CoControllerLobbyPlayer>(GetOwner());
}

void CoControllerLobbyPlayer::BaseState::OnEnter() {
    CoController::BaseState::OnEnter();
    // Cleared on each entry so that a flag set during an earlier stay in the state does not carry
    // over.
    ignoreInput = false;
}

// The state passes itself along because HandleInput needs its type and its CanMove answer.
void CoControllerLobbyPlayer::BaseState::ProcessInput(const ControllerState& input) {
    if (CoControllerLobbyPlayer* controller = Controller())
        controller->HandleInput(*this, input);
}

// The assist strength is zeroed again on each tick, so a value written in between does not last
// while this state runs.
void CoControllerLobbyPlayer::Moving::Tick(float dt) {
    BaseState::Tick(dt);
    if (CoControllerLobbyPlayer* controller = Controller())
        if (ChaseCameraLink* chase = controller->ChaseCamera())
            chase->Assist().strength = 0.0f;
}

// ---- The chase camera.

ChaseCameraLink* CoControllerLobbyPlayer::ChaseCamera() const { return FindChaseCameraLink(m_camera.Peek()); }

// Only camera slot 0 is followed. m_camera is set first because ChaseCamera looks the link up
// through it, and the held settings slot is released before a new one is taken, so adding the same
// camera twice does not keep two.
void CoControllerLobbyPlayer::OnCameraAdded(Entity* camera, uint32_t slot) {
    if (slot != 0)
        return;
    m_camera.Set(camera);
    if (ChaseCameraLink* chase = ChaseCamera()) {
        chase->ReleaseSettingsSlot(0, m_cameraSlot);
        m_cameraSlot = chase->SetSettingsSlot(explorationCamSettings.Get(), kCP_Exploration, GetEntity(), 2);
        chase->SnapChaseToIdeal();
    }
}

// The settings slot must be released before m_camera is reset, since ChaseCamera finds nothing
// afterwards. An index of -1 means no slot is held.
void CoControllerLobbyPlayer::OnCameraRemoved(Entity* camera, uint32_t slot) {
    if (slot != 0)
        return;
    if (ChaseCameraLink* chase = ChaseCamera())
        chase->ReleaseSettingsSlot(0, m_cameraSlot);
    m_cameraSlot = -1;
    m_camera.Reset();
}

// ---- Remote state and movement.

void CoControllerLobbyPlayer::ApplyRemoteState(const vec3& position, const vec3& direction, float facing,
                                               float rightSalute, float leftSalute, bool force) {
    // Mostly stores the state; UpdateMovement later steers toward it and TickSalutes moves the
    // salutes toward their targets. The per-tick message passes force as false, while the forced
    // move passes true with no direction and zero salutes.
    m_force = force;
    m_targetPosition = position;
    m_targetDirection = direction;
    m_targetFacing = facing;
    m_salutes[0].target = rightSalute;
    m_salutes[1].target = leftSalute;
    // When the call reports true, the avatar is put straight on the received position instead of
    // walking there from wherever it stood.
    if (EnterFreeRoam())
        if (CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr)
            transform->SetAbsPosition(position);
}

// Does nothing when no request is held, so it can be called on each update. The index is forgotten
// even if the locomotion component is gone.
void CoControllerLobbyPlayer::ReleaseLookRequest() {
    if (m_lookRequest < 0)
        return;
    if (CoLocomotion* locomotion = CoLocomotion::Of(GetEntity()))
        locomotion->ReleaseLookRequest(m_lookRequest);
    m_lookRequest = -1;
}

// Steers the avatar toward the stored target in three bands of distance: far away it jumps, in
// between it walks with a throttle that shrinks as it nears, and close by it stops and turns to
// the wanted facing.
void CoControllerLobbyPlayer::UpdateMovement() {
    Entity* avatar = GetEntity();
    CoTransform* transform = avatar != nullptr ? avatar->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    // Tells HandleInput to skip its next call, which would otherwise overwrite the throttle chosen
    // here with the stick's.
    m_skipNextInput = true;
    CoLocomotion* locomotion = CoLocomotion::Of(avatar);
    if (locomotion == nullptr) {
        transform->SetAbsPosition(m_targetPosition);
        return;
    }
    // A standing tick holds the marker in every throttle component, so testing x is enough.
    // Without this the marker would be taken for a huge direction.
    vec3 direction = m_targetDirection.x == kNoFacing ? vec3{0.0f, 0.0f, 0.0f} : m_targetDirection;
    // The length is the throttle amount and must be read before Normalize discards it.
    const float length = direction.Length();
    direction.Normalize();
    const float speed = locomotion->GetMaxSpeed(length);
    // Aims ahead of the last report to cover the time until the next: at a speed of 4 and a
    // lookahead of 0.25 the aim lies 1 unit further on.
    const vec3 predicted = m_targetPosition + direction * (speed * smoothingLookaheadTime);
    vec3 delta = predicted - transform->GetAbsPosition();
    // The distance is divided by the full speed, so the bands are in seconds of travel: 6 units at
    // a speed of 3 make d = 2.
    const float top = locomotion->GetMaxSpeed(1.0f);
    // A full speed of 0 or less (or not finite) from data cannot be
    // travelled at: the avatar goes to the prediction at once.
    const float d = top > 0.0f && std::isfinite(top) ? delta.Length() / top : INFINITY;
    bool facingRequested = false;
    if (d > smoothingMaxDistScale) {
        transform->SetAbsPosition(predicted);
    } else if (d > smoothingMinDistScale) {
        // The throttle grows with d: with a scaler of 2, d = 0.2 gives 0.4. The minimum keeps the
        // avatar from creeping, and it must not exceed 1 for the clamp to be valid.
        delta.Normalize();
        locomotion->SetThrottle(delta * std::clamp(d * smoothingThrottleScaler, smoothingMinThrottle, 1.0f));
    } else {
        locomotion->SetThrottle(vec3{0.0f, 0.0f, 0.0f});
        // The forced move ends on arrival. The facing is handled in this band alone, so a walking
        // avatar is not turned by it.
        m_force = false;
        if (m_targetFacing != kNoFacing) {
            const float yaw = DegToRad(m_targetFacing);
            // Yaw 0 faces +Z and yaw 90 faces +X.
            const vec3 wanted{Sin(yaw), 0.0f, Cos(yaw)};
            vec3 forward = transform->GetAbsZAxis();
            // Flattened so that a tilted body does not distort the angle about the vertical axis.
            forward.y = 0.0f;
            forward.Normalize();
            // The signed turn from the present to the wanted facing, within -180 to 180: from +Z
            // to +X the cross product's y is 1 and the dot product 0, which gives 90.
            const float angle =
                RadToDeg(Atan2(vec3::Cross(forward, wanted).y, vec3::Dot(forward, wanted)));
            if (std::fabs(angle) >= kFacingTolerance) {
                locomotion->SetLookAtPosition(m_lookRequest, wanted, CoLocomotion::kKind_Body, kFacingPriority,
                                              true);
                facingRequested = true;
            }
        }
    }
    // A jump, a walk or an already matching facing drops the earlier request, so the body is not
    // held to an old yaw.
    if (!facingRequested)
        ReleaseLookRequest();
}

// ---- Input.

void CoControllerLobbyPlayer::HandleInput(BaseState& state, const ControllerState& input) {
    // The skip lasts one call and covers everything below, voice and camera included.
    if (m_skipNextInput) {
        m_skipNextInput = false;
        return;
    }
    // Only the local avatar takes a pad: the others follow their peers'
    // states, and a remote pad must not switch this machine's voice.
    if (!state.IsA(Moving::StaticType()) || !IsLocal())
        return;
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    // Talk: Back toggles the latch; the latch goes with the gamepad.
    if (input.pressed[kButton_Back] != 0)
        m_talkLatch = !m_talkLatch;
    else if (!services.IsGamepadMode())
        m_talkLatch = false;
    // Talk is on while either button is held or the latch is set. Outside gamepad mode a latch set
    // by Back survives only until a call without a Back press.
    const bool talk = input.held[kButtonPushToTalk] != 0 || input.held[kButton_Back] != 0 || m_talkLatch;
    const bool voice = services.VoiceOption();
    const bool pushToTalk = services.PushToTalkOption();
    // With the voice option on, recording is constant without push-to-talk and follows talk with
    // it. This runs before the lock test below, so a locked avatar can still talk.
    services.SetVoiceTransmit(voice && (!pushToTalk || talk), pushToTalk && talk);

    if (m_inputLock || m_inputBlocked)
        return;
    // The flag waits until input is neither locked nor blocked, then becomes a single ignored
    // press, so a press in that first call does not also act in the lobby.
    if (m_inputResync) {
        m_inputResync = false;
        m_ignoreNextPress = true;
    }
    if (ChaseCameraLink* chase = ChaseCamera())
        chase->HandleChaseInput(input);

    Entity* avatar = GetEntity();
    CoLocomotion* locomotion = CoLocomotion::Of(avatar);
    if (locomotion != nullptr) {
        if (state.CanMove()) {
            // The player's own input takes over from a forced move, and the look request must go
            // or it would still hold the body's facing.
            m_force = false;
            ReleaseLookRequest();
            locomotion->SetThrottle(GetCameraRelativeDirection(input));
        } else {
            locomotion->SetThrottle(vec3{0.0f, 0.0f, 0.0f});
        }
    }
    // The triggers set targets just as a peer's weights do in ApplyRemoteState, so local and
    // remote salutes share the same path in TickSalutes.
    m_salutes[0].target = input.analog[kButton_RightTrigger];
    m_salutes[1].target = input.analog[kButton_LeftTrigger];

    // Swallows the chat, confirm and ready presses of one call; movement and salutes above are not
    // affected. The chain below runs one action per call, chat before confirm before ready.
    if (m_ignoreNextPress) {
        m_ignoreNextPress = false;
    } else if (LobbyHud* hud = LobbyHud::GetLocal()) {
        if (input.pressed[kButtonChat] != 0) {
            hud->OpenTextChat();
        } else if (input.pressed[kButton_A] != 0 || input.mouseButtonPressed[kMouse_Left] != 0) {
            hud->PromptConfirm();
        } else if (input.pressed[kButton_X] != 0 && hud->ready && services.PlayerCount() >= 2 &&
                   !services.IsLocalPlayerReady()) {
            hud->SendReadyToDeploy();
        }
    }

    // Running: the speed overrides are set once while A is held.
    if (avatar != nullptr && state.CanMove()) {
        const bool running = input.held[kButton_A] != 0;
        if (running != m_running) {
            m_running = running;
            services.SetRunOverrides(*avatar, running ? runSpeedMultiplier : -1.0f);
        }
    }
}

// An unchanged value returns early, so unlocking twice does not swallow a second press. Locking
// must zero the throttle because HandleInput then returns before setting it, and the last value
// would keep the avatar walking.
void CoControllerLobbyPlayer::SetInputLock(bool locked) {
    if (locked == m_inputLock)
        return;
    m_inputLock = locked;
    if (locked) {
        if (CoLocomotion* locomotion = CoLocomotion::Of(GetEntity()))
            locomotion->SetThrottle(vec3{0.0f, 0.0f, 0.0f});
    } else {
        m_ignoreNextPress = true;
    }
}

// A second switch, independent of the lock: HandleInput acts only when both are off. Releasing it
// arms the resync flag, which HandleInput turns into an ignored press.
void CoControllerLobbyPlayer::SetInputBlocked(bool blocked) {
    if (blocked == m_inputBlocked)
        return;
    m_inputBlocked = blocked;
    if (blocked) {
        if (CoLocomotion* locomotion = CoLocomotion::Of(GetEntity()))
            locomotion->SetThrottle(vec3{0.0f, 0.0f, 0.0f});
    } else {
        m_inputResync = true;
    }
}

// ---- Salutes.

void CoControllerLobbyPlayer::RefreshSaluteClips() {
    // Replaces the clips but not the playing nodes: TickSalutes reads a clip only when it starts a
    // node, so a salute in progress keeps its animation until it has ended.
    Entity* avatar = GetEntity();
    for (int32_t channel = 0; channel < 2; ++channel) {
        const RsRef<AnimResource> stance =
            avatar != nullptr ? GetLobbyPlayerServices().StanceSaluteClip(*avatar, channel) : RsRef<AnimResource>();
        m_salutes[channel].clip = stance.IsValid() ? stance : m_salutes[channel].fallback;
    }
}

// Takes effect when a channel next starts a node. An invalid clip is not an error: TickSalutes
// then looks for the stance's clip, and after that the fallback.
void CoControllerLobbyPlayer::SetHatSalutes(const RsRef<AnimResource>& salute, const RsRef<AnimResource>& altSalute) {
    m_salutes[0].clip = salute;
    m_salutes[1].clip = altSalute;
}

void CoControllerLobbyPlayer::DropSaluteNode(Entity& avatar, SaluteChannel& channel) {
    BlendNode* node = channel.node;
    if (node == nullptr)
        return;
    // The pointer and the delete listener are cleared before the stop, so the node's deletion does
    // not call back into a channel that has let go of it.
    channel.node = nullptr;
    node->SetDeleteListener(nullptr);
    GetLobbyPlayerServices().StopNode(avatar, node);
}

// Moves each channel's current weight toward its target at the clip's rate and uses it as the
// node's phase, so the trigger's depth sets how far the salute is raised.
void CoControllerLobbyPlayer::TickSalutes(Entity& avatar, float dt) {
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    for (int32_t index = 0; index < 2; ++index) {
        SaluteChannel& channel = m_salutes[index];
        // Both values must be 0 before the node is dropped; with just the target at 0, the salute
        // still plays backwards until it is fully lowered.
        if (channel.target <= 0.0f && channel.current <= 0.0f) {
            DropSaluteNode(avatar, channel);
            continue;
        }
        if (channel.node == nullptr) {
            // The clip is looked up on first use: the stance's own, else the channel's fallback.
            // With neither, the channel waits and tries again on the next tick.
            if (!channel.clip.IsValid()) {
                const RsRef<AnimResource> stance = services.StanceSaluteClip(avatar, index);
                channel.clip = stance.IsValid() ? stance : channel.fallback;
            }
            if (!channel.clip.IsValid())
                continue;
            channel.node = AddListenedNode(avatar, channel.clip, false, channel.joint, 0.0f, 0.0f,
                                           kSaluteLayer[index], kSaluteBlend, kSaluteBlend);
            // A failed start leaves the weight unchanged, so the salute begins from there once a
            // node can be added.
            if (channel.node == nullptr)
                continue;
            channel.rate = services.ClipRate(channel.clip);
        }
        services.StopLocomotionIdle(avatar);
        // With a rate of 0.5 and a dt of 0.1 the weight moves 0.05 per tick. The min and max below
        // stop it on the target, so it does not swing around it.
        const float step = channel.rate * dt;
        if (channel.current < channel.target)
            channel.current = std::min(channel.current + step, channel.target);
        else
            channel.current = std::max(channel.current - step, channel.target);
        // Only the phase is held to 0.99; the weight itself may reach 1, and lowering starts from
        // there.
        channel.node->SetPhase(std::min(channel.current, kSaluteMaxTime));
    }
}

// ---- Labels and the prompt.

void CoControllerLobbyPlayer::TickLabels(Entity& avatar, bool local, float dt) {
    // Called for local and remote avatars alike, but the icons go to the local player's HUD.
    LobbyHud* hud = LobbyHud::GetLocal();
    if (hud == nullptr)
        return;
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    const int32_t player = PlayerIndex();
    if (player >= 0) {
        // Player index 0 is shown as P1.
        const String icon = String::Format("P%d", player + 1);
        const vec3 overAvatar{0.0f, kAvatarIconHeight, 0.0f};
        if (!local) {
            hud->AddIcon(&avatar, icon.CStr(), "default", m_playerName, overAvatar, "");
            // Rearmed on each tick the player is heard, and counted down below, so the icon
            // bridges short pauses in speech instead of flickering.
            if (services.IsPlayerTalking(player))
                m_talkIndicator = kTalkIndicatorSeconds;
            if (m_talkIndicator > 0.0f) {
                WString blank;
                blank.AppendUtf8(" ");
                hud->AddIcon(&avatar, "player_comm", "default", blank, overAvatar, "Talk");
                m_talkIndicator -= dt;
            }
        }
        // Unlike the avatar's own icon, the mech's is shown for the local player too, with its own
        // text and style.
        if (Entity* mech = m_mech.Get())
            hud->AddIcon(mech, icon.CStr(), local ? "warning" : "default",
                         services.LineText(local ? "BOAT090TEXT" : "BOAT091TEXT"),
                         vec3{0.0f, kMechIconHeight, 0.0f}, "");
    }
    // The commander and radio room signs and the prompt belong to the local avatar, so remote ones
    // stop here and do not add them again.
    if (!local)
        return;
    if (Entity* commander = m_commanderSign.Get())
        hud->AddIcon(commander, "HQ_green", "default", services.LineText("BOAT073TEXT"), vec3{}, "");
    if (hud->HasRadioRoomNews())
        if (Entity* radio = m_radioRoomSign.Get())
            hud->AddSpecialIcon(radio, "Miniboss", "default", services.LineText("BOAT077TEXT"), vec3{});
    UpdateInteractionPrompt(avatar);
}

// Goes through the signs in their stored order and settles on the first usable one within reach,
// which need not be the nearest.
void CoControllerLobbyPlayer::UpdateInteractionPrompt(Entity& avatar) {
    LobbyHud* hud = LobbyHud::GetLocal();
    CoTransform* transform = avatar.GetCoTransform();
    if (hud == nullptr || transform == nullptr)
        return;
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    vec3 camera;
    vec3 forward;
    // Without a camera the prompt keeps its last state, since the clearing call at the end is not
    // reached.
    if (!services.ActiveCameraFrame(*this, camera, forward))
        return;
    const vec3 position = transform->GetAbsPosition();
    // Compared with squared lengths to spare the square root: a reach of 3 tests against 9.
    const float maxSquared = interactionMaxDistance * interactionMaxDistance;
    for (Sign& sign : m_signs) {
        Entity* entity = sign.entity.Get();
        CoTransform* signTransform = entity != nullptr ? entity->GetCoTransform() : nullptr;
        if (signTransform == nullptr)
            continue;
        // Indices 0 to 3 double as player indices; other signs skip the owner test.
        if (sign.index < 4) {
            // A mech sign counts only for a present player whose avatar roams.
            Entity* owner = services.PlayerEntity(sign.index);
            if (owner == nullptr)
                continue;
            const CoControllerLobbyPlayer* controller = Of(owner);
            if (controller != nullptr && !controller->IsInFreeRoam())
                continue;
        }
        const vec3 at = signTransform->GetAbsPosition();
        // A sign at exactly the maximum distance is out of reach.
        if ((at - position).LengthSquared() >= maxSquared)
            continue;
        // Distance is measured from the avatar but the angle from the camera, so the player must
        // stand near the sign and also look at it.
        vec3 view = at - camera;
        view.Normalize();
        const float angle = AcosClamped(vec3::Dot(forward, view));
        // A sign in reach but out of view is still reported, with false, and ends the search;
        // signs after it are not considered.
        hud->SetSignPrompt(sign.index, entity, angle < interactionViewAngle);
        return;
    }
    // Reached when no sign passed the tests, so walking away from the last one removes its prompt.
    hud->ClearInteractionPrompt();
}

}  // namespace Yx

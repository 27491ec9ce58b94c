// CoControllerLocalPlayer: reflection, lifecycle, the input of the tick
// and the chase camera's settings slots. The tick's aim and assist steps
// are in local_player_tick.cpp.
#include "game/player/co_controller_local_player.h"

#include "core/math_util.h"
#include "core/seam_registry.h"
#include "game/mechs/data/mech_item.h"
#include "game/player/camera_enums.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/game_rules.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/rules_application.h"
#include "game/rules/vantor_rules.h"
#include "input/input_manager.h"
#include "net/text_chat.h"
#include "audio/voice_chat.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "profile/data/game_options.h"
#include "sim/game_enums.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_world.h"
#include "ui/flash/local_game_options.h"
#include "ui/oxil_hud.h"

namespace Yx {

// Turns one tick's pad state into camera motion, weapon calls, chat and voice switching, and keeps
// the camera settings of the player's mech in place. Pad state enters through HandleInput, which
// stores a copy in input, reads the abilities and current state from the mech's simulated
// controller, and then runs the camera, weapon, chat and voice steps in that order. The mech and
// the tracked camera are held as handles and looked up again at each use, so an entity that has
// gone reads as null and the step is skipped. OnCameraAdded has to record a chase camera before
// the settings-slot methods do anything, and LeaveGameCamera undoes that on replacement, removal
// and destruction.
YX_RTTI_DEFINE(CoControllerLocalPlayer, CoControllerPlayer)

const AttributeList& CoControllerLocalPlayer::GetAttributeList() {
    static AttributeListHolder holder;
    // The defaults below repeat the in-class initialisers (0.25, 0.25, 3.5 and 50). Change both
    // together, or a controller built in code and one filled from the declared defaults start with
    // different values.
    return holder.Get<CoControllerLocalPlayer, CoControllerPlayer>(
        [](AttributeDeclarer<CoControllerLocalPlayer>& d) {
            using C = CoControllerLocalPlayer;
            const auto number = [&](const char* name, float C::*member, float value, const char* help) {
                d.Member(name, member).SetDefault(Any::MakeFloat(value)).SetDescription(help);
            };
            d.Member("ExplorationCamSettings", &C::explorationCamSettings)
                .SetDescription("The camera used when in relaxed stance.");
            d.Member("MultiplayerDownedCamSettings", &C::multiplayerDownedCamSettings)
                .SetDescription("The camera used when in the player goes down in multiplayer or boss fights.");
            number("StickyCamXPullScale", &C::stickyCamXPullScale, 0.25f, "Value to adjust the x-axis pull amount.");
            number("StickyCamYPullScale", &C::stickyCamYPullScale, 0.25f, "Value to adjust the y-axis pull amount.");
            number("StickyCamMaxPullAngle", &C::stickyCamMaxPullAngle, 3.5f,
                   "The maximum angle before pulling is not valid.");
            number("StickyCamMaxDistance", &C::stickyCamMaxDistance, 50.0f,
                   "The maximum distance before pulling is not valid.");
        });
}

// The three mounts of a group answer the same index, so button 6 drives all three left-shoulder
// mounts. Any other slot gives -1, which must not be used as an index; FireWeapons relies on its
// loop covering just the slots listed here.
int32_t CoControllerLocalPlayer::FireButtonOfMount(int32_t slot) {
    switch (slot) {
        case kSLOT_LeftShoulder1:
        case kSLOT_LeftShoulder2:
        case kSLOT_LeftShoulder3:
            return kButtonLeftShoulder;
        case kSLOT_LeftArm1:
        case kSLOT_LeftArm2:
        case kSLOT_LeftArm3:
            return kButtonLeftArm;
        case kSLOT_RightShoulder1:
        case kSLOT_RightShoulder2:
        case kSLOT_RightShoulder3:
            return kButtonRightShoulder;
        case kSLOT_RightArm1:
        case kSLOT_RightArm2:
        case kSLOT_RightArm3:
            return kButtonRightArm;
        default:
            return -1;
    }
}

namespace local_player_input {
// A free function, because the query is a plain function pointer and cannot bind the input
// manager's member function directly.
bool InputManagerGamepadMode() { return InputManager::Get().IsGamepadMode(); }
// Not null at any time: SetGamepadModeQuery puts the default back when it is given null, so
// SwitchVoice calls it without a test.
CoControllerLocalPlayer::GamepadModeQuery g_gamepadMode = &InputManagerGamepadMode;
}  // namespace local_player_input

// The previous query is returned so that a caller can install its own for a while and hand the old
// one back afterwards. Null restores the input manager's answer.
CoControllerLocalPlayer::GamepadModeQuery CoControllerLocalPlayer::SetGamepadModeQuery(GamepadModeQuery query) {
    const GamepadModeQuery previous = local_player_input::g_gamepadMode;
    local_player_input::g_gamepadMode = query != nullptr ? query : &local_player_input::InputManagerGamepadMode;
    return previous;
}
// The condition holds only while a query other than the default is installed.
YX_OPTIONAL_SEAM("CoControllerLocalPlayer::SetGamepadModeQuery", "game/player",
                 local_player_input::g_gamepadMode != &local_player_input::InputManagerGamepadMode);

// input is public and can be read before the first HandleInput, so it is initialised here.
CoControllerLocalPlayer::CoControllerLocalPlayer() { input.Init(); }

// The camera's listener list refers to this object, so the registration has to end before the
// memory goes. If OnRemoved ran first, the camera handle is already kNoEntity.
CoControllerLocalPlayer::~CoControllerLocalPlayer() {
    LeaveGameCamera();
    m_mech = kNoEntity;
}

CoControllerLocalPlayer* CoControllerLocalPlayer::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoControllerLocalPlayer>() : nullptr;
}

void CoControllerLocalPlayer::OnAdded() {
    CoControllerPlayer::OnAdded();
    // A controller already bound to the entity keeps its place. OnRemoved makes the matching test
    // and unbinds only itself.
    if (Entity* entity = GetEntity(); entity != nullptr && entity->GetInputController() == nullptr)
        entity->SetInputController(this);
}

void CoControllerLocalPlayer::OnRemoved() {
    LeaveGameCamera();
    // Another controller may hold the binding, since OnAdded does not displace one; only this
    // component's own binding is cleared.
    if (Entity* entity = GetEntity(); entity != nullptr && entity->GetInputController() == this)
        entity->SetInputController(nullptr);
    // The region listener the base made must not outlive the removal.
    CoControllerPlayer::OnRemoved();
}

// The order matters: GetGameCamera resolves m_gameCamera, so clearing the handle first would leave
// this object registered with a camera it can no longer find.
void CoControllerLocalPlayer::LeaveGameCamera() {
    if (ChaseCameraLink* chase = GetGameCamera())
        chase->RemovePreTickListener(this);
    m_gameCamera = kNoEntity;
}

ChaseCameraLink* CoControllerLocalPlayer::GetGameCamera() const {
    Entity* camera = nullptr;
    // Only a live entry counts. A handle whose entity has gone gives null here, so callers test
    // the result at each use and do not keep the pointer.
    return EntityHandleTable::Find(m_gameCamera, &camera) == EntityHandleTable::kLive ? FindChaseCameraLink(camera)
                                                                                       : nullptr;
}

// ---- The mech.

void CoControllerLocalPlayer::SetMech(Entity* mech) { m_mech = mech != nullptr ? mech->Handle() : kNoEntity; }

Entity* CoControllerLocalPlayer::GetMech() const {
    Entity* mech = nullptr;
    // The mech is a Game-world entity held uncounted, so it can vanish between two calls; the
    // answer is good only for the work at hand.
    return EntityHandleTable::Find(m_mech, &mech) == EntityHandleTable::kLive ? mech : nullptr;
}

CoControllerSlavePlayer* CoControllerLocalPlayer::GetSlaveController() const {
    return CoControllerSlavePlayer::Of(GetMech());
}

// Reading consumes the requests. With only randomDamageRequested set, the first call returns
// kFlag_RandomDamage and the next returns 0, so call this once for each supplement that is really
// sent.
uint8_t CoControllerLocalPlayer::TakeSupplementRequests() {
    uint8_t flags = 0;
    if (cameraLimitReached)
        flags |= InputMessage_PadSupplement::kFlag_CameraLimit;
    if (randomDamageRequested)
        flags |= InputMessage_PadSupplement::kFlag_RandomDamage;
    cameraLimitReached = false;
    randomDamageRequested = false;
    return flags;
}

// Asks the registry and not m_gameCamera, so input reaches the camera registered now, whether or
// not OnCameraAdded has recorded it.
Entity* CoControllerLocalPlayer::FindChaseCamera() const {
    CameraRegistry* registry = CameraRegistry::Get();
    return registry != nullptr ? registry->GetChaseCamera(GetEntity()) : nullptr;
}

CoCamera* CoControllerLocalPlayer::ActiveCoCamera() const {
    CameraRegistry* registry = CameraRegistry::Get();
    return registry != nullptr ? registry->GetActiveCoCamera(GetEntity()) : nullptr;
}

// ---- Input.

void CoControllerLocalPlayer::HandleInput(const ControllerState& state) {
    // The copy is taken first because ForwardToCamera zeroes the barred axes in input, while state
    // stays unfiltered for the weapon, chat and voice steps. Without a chase camera the copy keeps
    // its unfiltered axes.
    input = state;
    // The hidden test combination only asks: every peer switches the mode
    // when it applies the pad supplement that carries the request.
    if (GetRulesApplication().HiddenTestSwitch() && state.held[kButtonTalkAlt] && state.pressed[kButtonReload])
        randomDamageRequested = true;
    CoControllerSlavePlayer* slave = GetSlaveController();
    // Without a mech no ability is granted: weapons and reload stay off, but the chat and voice
    // steps below still run.
    const int32_t abilities = slave != nullptr ? slave->abilities : 0;
    ForwardToCamera(state);

    const CoControllerSlavePlayer::BaseState* current = slave != nullptr ? slave->CurrentState() : nullptr;
    // The left-arm button's ignore entry blocks every weapon until it has
    // run out with the button up; that is remembered here rather than
    // taken out of the simulated controller's (Game-world) table.
    const bool hasIgnore = slave != nullptr && slave->HasCountdown(uint32_t(kButtonLeftArm));
    const int32_t ignoreCount = slave != nullptr ? slave->GetCountdown(uint32_t(kButtonLeftArm)) : 0;
    // The remembered clearance belongs to one run of the countdown. A missing entry or a count
    // above zero resets it, so a new ignore entry blocks again.
    if (!hasIgnore || ignoreCount > 0)
        m_leftArmIgnoreCleared = false;
    // Computed before the flag is set further down, so the tick that first sees the button up is
    // still blocked. Trace: count 3 blocks; count 0 with the button held still blocks; count 0
    // with the button up blocks once more and sets the flag; the next tick may fire.
    const bool ignored = hasIgnore && !m_leftArmIgnoreCleared;
    const bool weaponsAllowed =
        (abilities & kPA_Weapons) != 0 && current != nullptr && current->CanFire() && !ignored;
    // The left-arm ignore entry does not hold back reloading, only firing.
    const bool reloadAllowed = (abilities & kPA_Reload) != 0 && current != nullptr && current->CanReload();
    if (!state.held[kButtonLeftArm] && hasIgnore && ignoreCount == 0)
        m_leftArmIgnoreCleared = true;

    // Called even when both permissions are false, because FireWeapons is also what ends the fire
    // of a button that is still held.
    FireWeapons(state, slave, weaponsAllowed, reloadAllowed);

    if (state.pressed[kButtonChat])
        if (TextChat* chat = TextChat::Get()) {
            chat->OpenEntry();
            Hud* hud = slave != nullptr ? slave->HudRecord() : nullptr;
            // The HUD recorded for the mech is preferred; the local one serves when there is no
            // mech or it has no record. With no text chat, neither is touched.
            if (hud == nullptr)
                hud = OxilHud::GetLocal();
            if (hud != nullptr)
                hud->SetChatInputShown(true);
        }
    SwitchVoice(state);
}

void CoControllerLocalPlayer::ForwardToCamera(const ControllerState& state) {
    Entity* camera = FindChaseCamera();
    ChaseCameraLink* chase = FindChaseCameraLink(camera);
    if (chase == nullptr)
        return;
    const CoControllerSlavePlayer* slave = GetSlaveController();
    // A missing simulated controller counts as no abilities, so both axes are zeroed below. The
    // camera is called all the same.
    const int32_t abilities = slave != nullptr ? slave->abilities : 0;
    const bool leftRight = (abilities & kPA_CameraLeftRight) != 0;
    const bool upDown = (abilities & kPA_CameraUpDown) != 0;
    // The camera notices come from the lock-step pad on every peer; here
    // only the filtering.
    if (!leftRight) {
        // Index 0 is the horizontal axis and index 1 the vertical one. Both sticks and the mouse
        // are cleared together, as any of them left alone would still reach the camera through
        // input.
        input.stick[1][0] = 0.0f;
        input.stick[0][0] = 0.0f;
        input.mouseDelta[0] = 0.0f;
    }
    if (!upDown) {
        input.stick[1][1] = 0.0f;
        input.stick[0][1] = 0.0f;
        input.mouseDelta[1] = 0.0f;
    }
    // Only the look axes are filtered; the rest of the pad state, buttons included, goes to the
    // camera as it came.
    chase->HandleChaseInput(input);
}

void CoControllerLocalPlayer::FireWeapons(const ControllerState& state, CoControllerSlavePlayer* slave,
                                          bool weaponsAllowed, bool reloadAllowed) {
    Entity* mech = slave != nullptr ? slave->GetEntity() : nullptr;
    if (mech == nullptr)
        return;
    PlayerMechSeams& seams = GetPlayerMechSeams();
    // Follows a mount to its item and then to the item's local twin, and gives null unless both
    // have a weapon. Every weapon call below acts on the twin and not on the item.
    const auto twinOf = [&](int32_t slot) -> Entity* {
        Entity* item = seams.SlotEntity(*mech, slot);
        if (item == nullptr || !seams.HasWeapon(*item))
            return nullptr;
        Entity* twin = seams.LocalTwin(*item);
        return twin != nullptr && seams.HasWeapon(*twin) ? twin : nullptr;
    };
    // Reload reacts to the held button, so the attempt is repeated on each call while it stays
    // down. This pass covers all mounts before the firing pass, which then asks the twins for
    // their state after the attempts.
    if (state.held[kButtonReload] && reloadAllowed)
        for (int32_t slot = kFirstMount; slot < kFirstMount + kMountCount; ++slot)
            if (Entity* twin = twinOf(slot))
                seams.AttemptReload(*twin);
    for (int32_t slot = kFirstMount; slot < kFirstMount + kMountCount; ++slot) {
        Entity* twin = twinOf(slot);
        if (twin == nullptr)
            continue;
        // Cannot be -1 here, since the loop runs over the twelve mounts that FireButtonOfMount
        // knows.
        const int32_t button = FireButtonOfMount(slot);
        if (state.held[button] && weaponsAllowed) {
            if (seams.IsReloading(*twin) || seams.IsEmptyWithoutAutoReload(*twin)) {
                // The dry fire answers the press edge only, so holding the button on an empty or
                // reloading weapon gives one dry fire and not one per tick.
                if (state.pressed[button])
                    seams.DryFire(*twin);
            } else if (seams.IsReadyToFire(*twin)) {
                // Reported only when a twin is ready and fire is about to begin; a dry fire does
                // not count as the local player having fired.
                if (VantorRules* rules = GetVantorRules())
                    rules->SetLocalPlayerFired();
                seams.BeginFire(*twin, 1);
            }
        } else if (state.released[button] || state.held[button]) {
            // Reached on release, and also while the button is held without permission. If the
            // weapons ability is lost in mid-burst, the twin is told to end its fire on every call
            // until the button goes up.
            seams.EndFire(*twin);
        }
    }
}

void CoControllerLocalPlayer::SwitchVoice(const ControllerState& state) {
    // With a gamepad a press toggles the latch: one press keeps talk on after the release, a
    // second ends it. Without a gamepad the latch set by the press is dropped on the next call
    // without a new press, so talk simply follows the held button.
    if (state.pressed[kButtonTalk])
        talkLatch = !talkLatch;
    else if (!local_player_input::g_gamepadMode())
        talkLatch = false;
    const bool talk = state.held[kButtonTalkAlt] || state.held[kButtonTalk] || talkLatch;
    const GameOptions* options = LocalGameOptions();
    const bool voice = options != nullptr && options->voiceEnabled;
    const bool pushToTalk = options == nullptr || options->pushToTalkEnabled;
    // With voice on and push-to-talk off this passes (true, false). With both on it passes (false,
    // false) when silent and (true, true) while talking. Missing options count as voice off and
    // push-to-talk on, so the first value is then false.
    VoiceChat::SetTransmit(voice && (!pushToTalk || talk), pushToTalk && talk);
}

// ---- The chase camera.

void CoControllerLocalPlayer::OnCameraAdded(Entity* camera, uint32_t slot) {
    if (slot != CameraRegistryEntry::kChaseSlot)
        return;
    // The old camera is left before the new one is examined, so this object listens to one camera
    // at most, and to none when the new entity has no chase link.
    LeaveGameCamera();
    ChaseCameraLink* chase = FindChaseCameraLink(camera);
    if (chase == nullptr)
        return;
    // The handle must be stored before UpdateChassisCamera, which finds the camera through it. The
    // snap comes after the settings request, so the camera does not jump before the chassis
    // settings have been asked for.
    m_gameCamera = camera->Handle();
    UpdateChassisCamera();
    chase->SnapChaseToIdeal();
    chase->AddPreTickListener(this);
}

void CoControllerLocalPlayer::OnCameraRemoved(Entity* camera, uint32_t slot) {
    if (slot != CameraRegistryEntry::kChaseSlot)
        return;
    ChaseCameraLink* link = FindChaseCameraLink(camera);
    if (link == nullptr)
        return;
    link->ReleaseSettingsSlot(0, chassisCamSlot);
    // When a camera other than the recorded one goes, the current registration stays.
    if (link == GetGameCamera())
        LeaveGameCamera();
}

// Copies the position only, not the rotation. As this runs before the camera's tick, a camera that
// follows this entity works from the mech's present position and not from the last one.
void CoControllerLocalPlayer::OnCameraPreTick() {
    Entity* entity = GetEntity();
    Entity* mech = GetMech();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    CoTransform* mechTransform = mech != nullptr ? mech->GetCoTransform() : nullptr;
    if (transform != nullptr && mechTransform != nullptr)
        transform->SetAbsPosition(mechTransform->GetAbsPosition());
}

const CameraSettings* CoControllerLocalPlayer::ChassisSettings(int32_t kind) const {
    const Entity* mech = GetMech();
    const Chassis* chassis = mech != nullptr ? GetPlayerMechSeams().ChassisItem(*mech) : nullptr;
    if (chassis == nullptr)
        return nullptr;
    // Any kind other than 0 and 1 selects the zoom settings. A null answer is possible, with no
    // mech or no chassis item, and callers pass it on to SetSettingsSlot untested.
    const CameraSettingsNamedRef& ref = kind == 0   ? chassis->chassisCamSettings
                                        : kind == 1 ? chassis->chassisDownedCamSettings
                                                    : chassis->chassisZoomCamSettings;
    // The cast has no run-time check; it relies on the three references naming CameraSettings
    // objects.
    return static_cast<const CameraSettings*>(ref.Get());
}

void CoControllerLocalPlayer::UpdateChassisCamera() {
    ChaseCameraLink* chase = GetGameCamera();
    if (chase == nullptr)
        return;
    // The old index is given back before the new one overwrites it; otherwise it would be lost and
    // its slot could not be released.
    chase->ReleaseSettingsSlot(0, chassisCamSlot);
    chassisCamSlot = chase->SetSettingsSlot(ChassisSettings(0), kCP_Exploration, GetEntity(), 2);
}

void CoControllerLocalPlayer::ApplyChassisDownedCamera() {
    ChaseCameraLink* chase = GetGameCamera();
    if (chase == nullptr)
        return;
    // The zoom slot is given up before the downed settings are requested. Unlike EndZoomCamera,
    // this uses mode 2 and starts no field-of-view blend.
    chase->ReleaseSettingsSlot(2, zoomCamSlot);
    chassisDownedCamSlot = chase->SetSettingsSlot(ChassisSettings(1), kCP_MovementOverride, GetEntity(), 0);
}

void CoControllerLocalPlayer::ApplyMultiplayerDownedCamera() {
    ChaseCameraLink* chase = GetGameCamera();
    if (chase == nullptr)
        return;
    chase->ReleaseSettingsSlot(2, zoomCamSlot);
    // These settings come from this component's own reference and not from the chassis item. The
    // index has a field of its own, so that ReleaseDownedCamera can tell the two downed views
    // apart.
    multiplayerDownedCamSlot =
        chase->SetSettingsSlot(multiplayerDownedCamSettings.Get(), kCP_MovementOverride, GetEntity(), 0);
}

// The index doubles as the toggle state: -1 means not zoomed. Without a camera nothing changes and
// the present state is reported.
bool CoControllerLocalPlayer::ToggleZoomCamera() {
    ChaseCameraLink* chase = GetGameCamera();
    if (chase == nullptr)
        return zoomCamSlot == -1;
    if (zoomCamSlot == -1) {
        // The sign of the blend speed gives the direction: 8.5 on the way in, -8.5 on the way out.
        zoomCamSlot = chase->SetSettingsSlot(ChassisSettings(2), kCP_Deployed, GetEntity(), 1);
        chase->StartFovBlend(kZoomBlendSpeed);
    } else {
        chase->ReleaseSettingsSlot(1, zoomCamSlot);
        chase->StartFovBlend(-kZoomBlendSpeed);
    }
    return zoomCamSlot == -1;
}

void CoControllerLocalPlayer::EndZoomCamera() {
    ChaseCameraLink* chase = GetGameCamera();
    // With no zoom slot held there is no zoom to undo, and a blend of -8.5 would run without an
    // earlier one to reverse.
    if (chase == nullptr || zoomCamSlot == -1)
        return;
    chase->ReleaseSettingsSlot(1, zoomCamSlot);
    chase->StartFovBlend(-kZoomBlendSpeed);
}

// The argument has to match the Apply method used before, because each of the two stores its index
// in a different field.
void CoControllerLocalPlayer::ReleaseDownedCamera(bool multiplayer) {
    if (ChaseCameraLink* chase = GetGameCamera())
        chase->ReleaseSettingsSlot(0, multiplayer ? multiplayerDownedCamSlot : chassisDownedCamSlot);
}

// ---- Finding the controller.

CoControllerLocalPlayer* FindLocalPlayerController() {
    SimWorld* local = SimWorldAt(WORLD_LocalGame);
    if (local == nullptr)
        return nullptr;
    const int32_t list = local->FindComponentListIndex(CoControllerLocalPlayer::StaticType());
    // The sign is tested before the conversion to unsigned, where -1 would become a huge index.
    // The empty test then guards the access to entry 0, since a list may exist with no component
    // in it.
    if (list < 0 || local->TypeList(uint32_t(list)).IsEmpty())
        return nullptr;
    return static_cast<CoControllerLocalPlayer*>(local->TypeList(uint32_t(list))[0]);
}

}  // namespace Yx

// CoControllerLobbyPlayer: the controller of a player's avatar in the lobby
// ship. The avatar arrives by lift in its mech bay, sees the arrival
// cutscenes (a tutorial after a first win, the pilot introduction on a
// first arrival), then roams freely and salutes with the triggers. One
// avatar exists per player on every peer; each owns its lobby mech.
//
// The lobby is not lock-step: each peer steers its own avatar from its pad
// and broadcasts its state; the other peers' avatars follow the received
// states through the movement update (ApplyRemoteState, then
// UpdateMovement every tick). Nothing here is checksummed.
//
// The controller listens to the blend nodes it adds (the lift's up, idle
// and down nodes, the salute nodes) and to the cutscenes it plays; detach
// and destruction leave every one of those, so that a later deletion or
// cutscene end never reaches a freed controller.
//
// Threading: main thread only (the Game world's tick, the input dispatch,
// network message handling). The entity owns the component.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/blend_node.h"
#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "core/wstring.h"
#include "cutscene/cutscene_manager.h"
#include "game/player/camera_settings.h"
#include "game/player/co_controller.h"
#include "game/rules/lobby_rules.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class ChaseCameraLink;
class CoControllerLobbyPlayer;
class ControllerState;
class Effect;
class RTTIPrototype;
struct quat;

// What the lobby controller needs of services that come later or that
// tests replace: the clip nodes and the blend stacks they play on, the
// session's local index and players, the display, voice chat and the
// intro's end message. The defaults do the least: no clip node is made
// (every clip counts as not loading), stacks are the entities' skeletons'.
class LobbyPlayerServices {
public:
    virtual ~LobbyPlayerServices() = default;
    // A new clip node for clip rooted at joint (empty: the whole body) at
    // time seconds, paused when speed is 0; null when the clip does not
    // load. The caller adds it to a stack or deletes it.
    virtual BlendNode* CreateClipNode(const RsRef<AnimResource>& clip, bool looping, const Name& joint,
                                      float startTime, float speed);
    // The clip's rate value (weight per second of a salute).
    virtual float ClipRate(const RsRef<AnimResource>& clip) { return 1.0f; }
    // Adds node to entity's blend stack at layer; false (the caller keeps
    // the node) without a stack.
    virtual bool AddNode(Entity& entity, BlendNode* node, int32_t layer, float blendIn, float blendOut);
    virtual void StopNode(Entity& entity, BlendNode* node);
    // Fades out a layer of entity's blend stack over seconds.
    virtual void FadeOutLayer(Entity& entity, int32_t layer, float seconds) {}
    // The current session's local player index; -1 without a session.
    virtual int32_t LocalPlayerIndex();
    // The rules' player entity at index (null: none).
    virtual Entity* PlayerEntity(int32_t index);
    // The rules' player count.
    virtual int32_t PlayerCount();
    // width / height of the display.
    virtual float DisplayAspect() { return 16.0f / 9.0f; }
    virtual bool IsPlayerTalking(int32_t player) { return false; }
    // The local player's intro ended: tells the session (NetMsgEndIntro).
    virtual void SendEndIntro(int32_t localPlayer);
    // Starts the session's post-load count.
    virtual void StartPostLoadCount() {}
    // The campaign map chosen in the lobby (the game record's); 0 without
    // one.
    virtual uint32_t SelectedMap() { return 0; }
    // The rules' player entry and input binding of oldEntity move to
    // newEntity (a control transfer).
    virtual void ReplacePlayerEntity(Entity& oldEntity, Entity& newEntity);
    // The head type (1-4) of entity's pilot (its CoMechDriver's head
    // item); 0 when unknown.
    virtual int32_t PilotHeadType(Entity& entity);
    // The Game world's current tick: the start mark of cutscenes.
    virtual int64_t GameTick();

    // ---- Input and voice.
    // Whether the gamepad is the active input device.
    virtual bool IsGamepadMode();
    // The profile's voice and push-to-talk options.
    virtual bool VoiceOption() { return true; }
    virtual bool PushToTalkOption() { return false; }
    virtual void SetVoiceTransmit(bool record, bool speaking);
    // The active camera's position and forward axis (the controller's
    // slot-0 camera by default); false without one.
    virtual bool ActiveCameraFrame(CoControllerLobbyPlayer& controller, vec3& position, vec3& forward);
    virtual bool IsLocalPlayerReady() { return false; }
    // Sets the four speed overrides of entity's locomotion to multiplier x
    // its base speed; -1 clears them.
    virtual void SetRunOverrides(Entity& entity, float multiplier) {}

    // ---- The avatar's animation.
    // The current stance's salute clip (channel 0) or alternate salute
    // (channel 1); empty when none.
    virtual RsRef<AnimResource> StanceSaluteClip(Entity& entity, int32_t channel) { return {}; }
    virtual void StopLocomotionIdle(Entity& entity) {}

    // ---- Texts and effects.
    // The text of the line code named code (the string tables'); empty
    // when it has none.
    virtual WString LineText(const char* code);
    // Plays effect once at position and orientation in world (the lobby
    // mech's effect at the intro's end).
    virtual void PlayEffect(const RsRef<Effect>& effect, const vec3& position, const quat& orientation,
                            int32_t world);
};
LobbyPlayerServices& GetLobbyPlayerServices();
LobbyPlayerServices* SetLobbyPlayerServices(LobbyPlayerServices* services);

class CoControllerLobbyPlayer : public CoControllerPlayer,
                                public BlendNode::DeleteListener,
                                public CutsceneManager::CutsceneListener,
                                public LobbyPlayerController,
                                public RulesPlayerController {
    YX_RTTI_DECLARE(CoControllerLobbyPlayer)
public:
    static const AttributeList& GetAttributeList();

    enum Mode : int32_t {
        kMode_Created = 0,
        kMode_IntroRequested = 1,
        kMode_LiftUp = 2,
        kMode_EntranceCountdown = 3,
        kMode_Entrance = 4,
        kMode_Tutorial = 5,
        kMode_PilotIntroStart = 6,
        kMode_PilotIntro = 7,
        kMode_PilotIntroEnd = 8,
        kMode_FreeRoam = 9,
    };
    // The "no facing" value of a state: the largest finite float.
    static constexpr float kNoFacing = 3.4028235e38f;
    static constexpr int32_t kSignCount = 6;
    static constexpr int32_t kTutorialCountdown = 150;
    static constexpr int32_t kLiftLayer = 7;
    static constexpr int32_t kLiftIdleLayer = 1;
    static constexpr float kLiftBlendOut = 0.1f;
    static constexpr float kSaluteBlend = 0.1f;
    // The icons' offsets: over the avatar and below the mech's origin.
    static constexpr float kAvatarIconHeight = 0.7f;
    static constexpr float kMechIconHeight = -5.0f;
    static const char* const kSignNames[kSignCount];

    // The states: DoNothing ignores input; Moving walks.
    class BaseState : public CoController::BaseState {
        YX_RTTI_DECLARE(BaseState)
    public:
        void OnEnter() override;
        void ProcessInput(const ControllerState& input) override;
        virtual bool CanMove() const { return false; }
        CoControllerLobbyPlayer* Controller() const;
        bool ignoreInput = false;
    };
    class DoNothing : public BaseState {
        YX_RTTI_DECLARE(DoNothing)
    };
    class Moving : public BaseState {
        YX_RTTI_DECLARE(Moving)
    public:
        void Tick(float dt) override;
        bool CanMove() const override { return true; }
    };

    struct SaluteChannel {
        RsRef<AnimResource> clip;
        RsRef<AnimResource> fallback;
        float target = 0.0f;
        float current = 0.0f;
        float rate = 0.0f;
        BlendNode* node = nullptr;
        Name joint;
    };

    CoControllerLobbyPlayer();
    // Leaves every node and cutscene it listens to.
    ~CoControllerLobbyPlayer() override;
    static CoControllerLobbyPlayer* Of(const Entity* entity);

    // ---- Component.
    // Attach: the states (DoNothing forced), the view angle, the signs.
    void OnAdded() override;
    // Detach: leaves every listener, destroys the mech.
    void OnRemoved() override;
    void Tick(float dt) override;

    // ---- Control transfer: the controller moves to newEntity with its
    // cameras, HUD, mech, listeners and rules entry (oldEntity is its
    // current entity; team and flag are unused here).
    void TransferToEntity(Entity* oldEntity, Entity* newEntity, int32_t team, bool flag) override;
    // The local avatar's lobby HUD (LobbyHud::Make), with its free-roam flag
    // as the mode says; null for the other avatars or without a maker.
    Hud* CreateHUD() override;

    // ---- RulesPlayerController: the base rules' calls. The controller
    // keeps its HUD itself (it goes along through a control transfer and is
    // deleted with the controller): CreateHud takes the new HUD and answers
    // null, so the rules hold none of it.
    RTTIPrototype* RecordedPrototype() const override { return m_recordedPrototype; }
    void SetRecordedPrototype(RTTIPrototype* prototype) override { m_recordedPrototype = prototype; }
    Hud* CreateHud() override;
    Hud* HeldHud() const override { return GetHUD(); }
    void SetHeldHud(Hud*) override {}
    // The attach state, DoNothing.
    void SwitchToStartState() override;
    Entity* InteractionEntity() const override { return m_interactor.Peek(); }
    float RespawnDelay() const override { return 0.0f; }
    void OnEntityRespawned(Entity* oldEntity, Entity& newEntity, int32_t team, bool flag) override {
        TransferToEntity(oldEntity, &newEntity, team, flag);
    }

    // ---- The camera registry's notifications; slot 0 only: the chase
    // camera takes the exploration settings (and snaps) or releases them.
    void OnCameraAdded(Entity* camera, uint32_t slot) override;
    void OnCameraRemoved(Entity* camera, uint32_t slot) override;
    // The chase camera of slot 0, or null.
    ChaseCameraLink* ChaseCamera() const;
    int32_t CameraSettingsHandle() const { return m_cameraSlot; }
    Entity* CameraEntity() const { return m_camera.Peek(); }

    // ---- Listeners.
    bool OnNodeDelete(BlendNode* node) override;
    void OnCutsceneEvent(CutsceneRef& cutscene) override;

    // ---- The lobby rules' calls (LobbyPlayerController).
    void SpawnLobbyMech(const Loadout& loadout, Loadout& result) override;
    Entity* LobbyMech() const override { return m_mech.Peek(); }
    void PlayReturnToShipFront() override;
    void LowerLift() override { LowerLift(false); }
    void ForceMoving() override;
    bool IsInFreeRoam() const override { return m_mode == kMode_FreeRoam; }
    void SetArrival(uint32_t mission, uint32_t map, bool firstWin) override;
    void SetMode(int32_t mode) override { m_mode = mode; }
    void SetLift(Entity* lift) override { m_lift.Set(lift); }
    void SetPostLoadCountdown(int32_t ticks) override { m_postLoadCountdown = ticks; }
    void SetPilotIntro(bool intro) override { m_pilotIntro = intro; }
    void SetIgnoreNextPress() override { m_ignoreNextPress = true; }
    void SetPlayerName(const WString& name) override { m_playerName = name; }
    const WString& PlayerName() const override { return m_playerName; }
    void SetPrototypeName(const Name& prototype) override { m_prototypeName = prototype; }
    void DropLiftNodes() override { LowerLift(true); }

    // ---- Arrival, free roam and the network.
    // dropOnly: only stop the lift-up and idle nodes.
    void LowerLift(bool dropOnly);
    // False when already roaming.
    bool EnterFreeRoam();
    // A received (or forced) state; the caller has checked the values.
    void ApplyRemoteState(const vec3& position, const vec3& direction, float facing, float rightSalute,
                          float leftSalute, bool force);
    // Steers toward the last received state (the remote avatars' step).
    void UpdateMovement();
    void HandleInput(BaseState& state, const ControllerState& input);
    void SetInputLock(bool locked);
    bool IsInputLocked() const { return m_inputLock; }
    // The lobby HUD's block of the avatar's own input while a screen or the
    // mech bay has the focus: blocking stops its throttle, unblocking asks
    // it to read its input afresh. Nothing when already so.
    void SetInputBlocked(bool blocked);
    // The avatar's own lobby state: 0 free, 1 blocked by the HUD.
    int32_t LobbyState() const { return m_inputBlocked ? 1 : 0; }
    // The next input frame only re-reads the pad: presses in it (the key
    // that closed the chat or a screen) are not acted on.
    void SetInputResync() { m_inputResync = true; }
    bool InputResync() const { return m_inputResync; }
    void FaceMech();
    void PlaceMechAtSlot();
    void RefreshSaluteClips();
    // The pilot's hat's two salutes become the channels' clips; a null one
    // leaves its channel to choose the stance's or the fallback again.
    void SetHatSalutes(const RsRef<AnimResource>& salute, const RsRef<AnimResource>& altSalute);
    void ClearForceFlag() { m_force = false; }
    // Releases the avatar's facing request.
    void ReleaseLookRequest();

    // ---- Reading.
    int32_t GetMode() const { return m_mode; }
    Entity* GetMechEntity() const { return m_mech.Peek(); }
    bool LabelsOn() const { return m_labelsOn; }
    bool IsForced() const { return m_force; }
    bool IsDestroyRequested() const { return m_destroyRequest; }
    int32_t EntranceCountdown() const { return m_entranceCountdown; }
    bool IsFirstWin() const { return m_firstWin; }
    bool IgnoresNextPress() const { return m_ignoreNextPress; }
    bool TalkLatch() const { return m_talkLatch; }
    const vec3& TargetPosition() const { return m_targetPosition; }
    float TargetFacing() const { return m_targetFacing; }
    const SaluteChannel& Salute(int32_t channel) const { return m_salutes[channel & 1]; }
    BlendNode* LiftUpNode() const { return m_liftUp; }
    BlendNode* LiftIdleNode() const { return m_liftIdle; }
    BlendNode* LiftDownNode() const { return m_liftDown; }
    Entity* SignEntity(int32_t index) const;
    int32_t SignListCount() const { return int32_t(m_signs.Count()); }
    // Whether the avatar is the local player's.
    bool IsLocal() const;
    // The player index of the avatar in the rules, -1 when none.
    int32_t PlayerIndex() const;
    // The attribute keys of the pilot-specific introductions (head types
    // 1-4).
    static const char* PilotIntroKey(int32_t headType);

    // ---- Attributes, in registration order.
    RsRef<CameraSettings> explorationCamSettings;
    float runSpeedMultiplier = 2.0f;
    float smoothingLookaheadTime = 0.1f;
    float smoothingThrottleScaler = 3.0f;
    float smoothingMaxDistScale = 1.0f;
    float smoothingMinDistScale = 0.025f;
    float smoothingMinThrottle = 0.3f;
    float interactionMaxDistance = 15.0f;
    float interactionViewAngle = 40.0f;  // degrees
    RsRef<AnimResource> liftBreatheAnim;
    RsRef<AnimResource> liftUpAnim;
    RsRef<AnimResource> liftDownAnim;
    SoundCue liftSound;
    RsRef<AnimResource> elevatorPoseAnim;
    RsRef<AnimResource> emptySaluteAnim;
    RsRef<AnimResource> emptyAltSaluteAnim;
    CutsceneResRef driverEntrance;
    CutsceneResRef returnToShipFront;
    CutsceneResRef returnToShip;
    CutsceneResRef pilotIntroStart;
    CutsceneResRef pilotIntro1;
    CutsceneResRef pilotIntro2;
    CutsceneResRef pilotIntro3;
    CutsceneResRef pilotIntro4;
    CutsceneResRef pilotIntroEnd;
    CutsceneResRef flakTutorial;
    CutsceneResRef healTutorial;
    CutsceneResRef machineGunTutorial;
    CutsceneResRef magnetMineLayerTutorial;
    CutsceneResRef mortarTutorial;
    CutsceneResRef sniperTutorial;

    // The pilot-specific introduction of a head type (others: the first).
    const CutsceneResRef& PilotIntroFor(int32_t headType) const;
    // The tutorial of a first win of map's mission, or null.
    const CutsceneResRef* TutorialFor(uint32_t map, uint32_t mission) const;

private:
    friend class BaseState;

    void ArrivalStep(Entity& avatar);
    void TickEntranceCountdown(Entity& avatar);
    void TickSalutes(Entity& avatar, float dt);
    // The talk indicator and the interaction prompt of the local avatar.
    void TickLabels(Entity& avatar, bool local, float dt);
    void UpdateInteractionPrompt(Entity& avatar);
    // Plays cutscene with the casting given; listened when listen.
    CutsceneRef* PlayCutscene(const CutsceneResRef& cutscene, bool listen, const char* const* actors,
                              Entity* const* entities, int32_t actorCount, bool detachPlayer);
    // cutscene at the local player's "PlayerStart%d" (not listened); null
    // when it is not set.
    CutsceneRef* PlayAtPlayerStart(const CutsceneResRef& cutscene);
    void PlayReturnToShip();
    void StopFrontCutscene();
    void FinishIntro(Entity& avatar);
    void PlayLobbyEffect();
    // Stops the channel's node on the avatar's stack and forgets it.
    void DropSaluteNode(Entity& avatar, SaluteChannel& channel);
    // Adds a node on target and listens for its deletion; null when the
    // clip does not load or target has no stack.
    BlendNode* AddListenedNode(Entity& target, const RsRef<AnimResource>& clip, bool looping, const Name& joint,
                               float startTime, float speed, int32_t layer, float blendIn, float blendOut);
    void AddLiftIdleNode();
    void AttachMechToLift();
    // Leaves every node and cutscene; keeps the pointers cleared.
    void LeaveListeners();

    int32_t m_mode = kMode_Created;
    bool m_inputLock = false;
    bool m_inputBlocked = false;
    bool m_inputResync = false;
    bool m_ignoreNextPress = false;
    bool m_talkLatch = false;
    bool m_force = false;
    vec3 m_targetPosition{0.0f, 0.0f, 0.0f};
    vec3 m_targetDirection{0.0f, 0.0f, 0.0f};
    float m_targetFacing = kNoFacing;
    bool m_labelsOn = false;
    int32_t m_lookRequest = -1;
    int32_t m_postLoadCountdown = 0;
    EntityRef m_lift;
    BlendNode* m_liftUp = nullptr;
    BlendNode* m_liftIdle = nullptr;
    BlendNode* m_liftDown = nullptr;
    CutsceneRef* m_frontCutscene = nullptr;
    bool m_pilotIntro = false;
    int32_t m_entranceCountdown = 0;
    bool m_firstWin = false;
    uint32_t m_arrivalMission = 0;
    uint32_t m_arrivalMap = 0;
    SaluteChannel m_salutes[2];
    struct Sign {
        EntityRef entity;
        int32_t index;
    };
    Array<Sign> m_signs;
    float m_talkIndicator = 0.0f;
    EntityRef m_mech;
    EntityRef m_commanderSign;
    EntityRef m_radioRoomSign;
    bool m_destroyRequest = false;
    EntityRef m_camera;
    int32_t m_cameraSlot = -1;
    // The movement update ran since the last input record.
    bool m_skipNextInput = false;
    bool m_running = false;
    WString m_playerName;
    Name m_prototypeName;
    RTTIPrototype* m_recordedPrototype = nullptr;
    // A control transfer moves the component: its removal keeps the mech
    // and the listeners that do not sit on the avatar.
    bool m_transferring = false;
};

}  // namespace Yx

// CoControllerSlavePlayer: the controller of a player's mech. Every peer
// runs one for every player, local or remote, and drives it only from the
// lock-step controller state of the tick, the Game world's state and its
// generator, so that all peers reach the same mech behaviour. It turns the
// pad into movement, abilities, emplacement selection, attraction and zoom
// notices; executes the lock-step weapon operations; aims the weapons;
// decides when the mech goes down; finds the downed teammate to assist;
// keeps the player's scrap; and tells listeners which abilities were used.
//
// What only the player's own machine has (the HUD, the zoom, sounds, the
// dash effect, the chase camera) is written only where LocalPlayerEntity
// resolves or the mech is the local player's, and never read back.
//
// Each state's behaviour is its own (the movement, special-ability and
// downed states, CreatingEmplacement); the throw input, the upgrade and the
// range markers are filled in through SlavePlayerHooks.
//
// Threading: main thread, inside the Game world's tick. The entity owns the
// component; listeners are not owned.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/string.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/wstring.h"
#include "cutscene/cutscene_manager.h"
#include "effects/effect_instance.h"
#include "game/player/co_controller.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "render/device/texture.h"
#include "resources/rs_ref.h"

namespace Yx {

class AbilityListener;
class Action;
class Effect;
class Message;
class PlayerInputListener;
struct ExplosionData;

class CoControllerSlavePlayer : public CoControllerPlayer, public RulesPlayerController {
    YX_RTTI_DECLARE(CoControllerSlavePlayer)
public:
    static const AttributeList& GetAttributeList();

    // The throw states of ThrowState.
    enum ThrowStates : int32_t { kThrow_Idle = 0, kThrow_Aiming = 1, kThrow_Cancelled = 2, kThrow_Busy = 3 };
    // Health at or below which the mech goes down.
    static constexpr float kDownedHealth = 5.0f;
    // Ticks without movement or an ability use before the idle chatter.
    static constexpr uint32_t kIdleTicks = 450;
    static constexpr int32_t kLowHealthPeriod = 300;
    static constexpr float kLowHealthFraction = 0.25f;
    static constexpr float kHealthSoundFraction = 0.3f;
    static constexpr float kTooMuchScrap = 330.0f;
    // The achievement that sums the scrap collected.
    static constexpr int32_t kScrapAchievement = 9;
    // Counts an ignore-button message gives its button.
    static constexpr int32_t kIgnoredButtonTicks = 5;
    // The aim ray: length with and without a camera, and its query.
    static constexpr float kAimRayLength = 1000.0f;
    static constexpr float kAimFallbackLength = 100.0f;
    static constexpr uint32_t kAimRayQuery = 29;
    // The forced look's aim point from a script, at this distance.
    static constexpr float kForcedLookScriptDistance = 11.75f;
    // The lockdown loop's blend layer.
    static constexpr int32_t kLockdownBlendLayer = 2;

    // ---- The controller's states.
    class BaseState : public CoController::BaseState {
        YX_RTTI_DECLARE(BaseState)
    public:
        // The input dispatch hands the tick's state to the current state.
        void ProcessInput(const ControllerState& input) override { HandleInput(input); }
        // The shared input handling; states with their own call it first,
        // others replace it.
        virtual void HandleInput(const ControllerState& input);
        virtual bool CanFire() const { return false; }
        virtual bool CanReload() const { return false; }
        virtual bool CanMove() const { return false; }
        virtual bool CanUseSpecialAbility() const { return false; }
        virtual bool CanThrowEmplacement() const { return false; }
        virtual bool CanSelectEmplacement() const { return false; }
        virtual bool CanAttractResources() const { return false; }
        virtual bool CanZoom() const { return false; }

    protected:
        CoControllerSlavePlayer* Controller() const;
    };

#define YX_SLAVE_STATE_BEGIN(Name, Base) \
    class Name : public Base {           \
        YX_RTTI_DECLARE(Name)            \
    public:
#define YX_SLAVE_STATE_END \
    }                      \
    ;
    YX_SLAVE_STATE_BEGIN(DoNothing, BaseState)
    void HandleInput(const ControllerState&) override {}
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(Moving, BaseState)
    void HandleInput(const ControllerState& input) override;
    void Tick(float dt) override;
    bool CanFire() const override { return true; }
    bool CanReload() const override { return true; }
    bool CanMove() const override { return true; }
    bool CanUseSpecialAbility() const override { return true; }
    bool CanThrowEmplacement() const override { return true; }
    bool CanSelectEmplacement() const override { return true; }
    bool CanAttractResources() const override { return true; }
    bool CanZoom() const override { return true; }
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(ButtStomp, BaseState)
    bool CanSelectEmplacement() const override { return true; }
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    void OnThink(float dt) override;
    // Seconds of the clip left after the explosion.
    float remainingAnimTime = 0.0f;
    bool exploded = false;
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(Dash, BaseState)
    void HandleInput(const ControllerState& input) override;
    bool CanSelectEmplacement() const override { return true; }
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    void OnThink(float dt) override;
    // The looping dash node on the character's blend layer 2 (-1: none).
    int32_t dashNode = -1;
    bool finishing = false;
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(LockdownEntry, BaseState)
    bool CanSelectEmplacement() const override { return true; }
    void OnEnter() override;
    void OnExit() override {}
    void Tick(float dt) override;
    void OnThink(float dt) override;
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(Lockdown, BaseState)
    void HandleInput(const ControllerState& input) override;
    bool CanFire() const override { return true; }
    bool CanReload() const override { return true; }
    bool CanUseSpecialAbility() const override { return true; }
    bool CanThrowEmplacement() const override { return true; }
    bool CanSelectEmplacement() const override { return true; }
    bool CanAttractResources() const override { return true; }
    bool CanZoom() const override { return true; }
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    // What OnEnter added, so that OnExit takes away the same amounts from
    // the same modifiers even when the legs or weapons changed meanwhile.
    float addedArmor = 0.0f;
    float addedReload = 0.0f;
    EntityRef armored;
    Array<EntityRef> reloadWeapons;
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(LockdownExit, BaseState)
    bool CanSelectEmplacement() const override { return true; }
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    void OnThink(float dt) override;
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(CreatingEmplacement, BaseState)
    bool CanMove() const override { return true; }
    void OnEnter() override;
    void OnExit() override {}
    void Tick(float dt) override;
    void OnThink(float dt) override;
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(AttractingResources, BaseState)
    void HandleInput(const ControllerState& input) override;
    bool CanReload() const override { return true; }
    bool CanSelectEmplacement() const override { return true; }
    bool CanMove() const override;
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    YX_SLAVE_STATE_END
    // The first pause (then the downed look), the rest of the entrance,
    // then the first mini-game.
    YX_SLAVE_STATE_BEGIN(DownedEntrance, BaseState)
    static const AttributeList& GetAttributeList();
    void OnEnter() override;
    void OnExit() override {}
    void Tick(float) override {}
    void OnThink(float dt) override;
    float downedEntranceDuration = 2.0f;  // seconds
    float entranceFirstPause = 0.5f;      // seconds
    bool entrancePaused = false;
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(DownedSleep, BaseState)
    static const AttributeList& GetAttributeList();
    void OnEnter() override;
    void OnExit() override {}
    void Tick(float) override {}
    void OnThink(float dt) override;
    float sleepDuration = 1.0f;  // seconds
    YX_SLAVE_STATE_END
    // The button-jam mini-games: their own input only.
    YX_SLAVE_STATE_BEGIN(DownedMiniGame, BaseState)
    void HandleInput(const ControllerState& input) override;
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    // The pad button to mash and the pilot's animation of this game.
    virtual int32_t GameButton() const { return 2; }
    virtual int32_t PilotAnimation() const { return 3; }
    int32_t button = 2;
    float progress = 0.0f;
    float maxProgress = 10.0f;
    float decay = 1.0f;  // per second
    float remaining = 10.0f;
    float progressPerPress = 1.0f;
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(DownedMiniGameA, DownedMiniGame)
    int32_t GameButton() const override { return 2; }
    int32_t PilotAnimation() const override { return 3; }
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(DownedMiniGameB, DownedMiniGame)
    int32_t GameButton() const override { return 3; }
    int32_t PilotAnimation() const override { return 4; }
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(DownedMiniGameX, DownedMiniGame)
    int32_t GameButton() const override { return 4; }
    int32_t PilotAnimation() const override { return 5; }
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(DownedMiniGameY, DownedMiniGame)
    int32_t GameButton() const override { return 5; }
    int32_t PilotAnimation() const override { return 6; }
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(DownedMultiplayer, BaseState)
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(GetUp, BaseState)
    void OnEnter() override;
    void OnExit() override {}
    void Tick(float) override {}
    void OnThink(float dt) override;
    float getUpDuration = 2.5f;  // seconds
    YX_SLAVE_STATE_END
    YX_SLAVE_STATE_BEGIN(AssistingDownedTeammate, BaseState)
    void OnEnter() override;
    void OnExit() override {}
    void Tick(float dt) override;
    void OnThink(float dt) override;
    int32_t ticksToRevive = 0;
    bool revived = false;
    YX_SLAVE_STATE_END
#undef YX_SLAVE_STATE_BEGIN
#undef YX_SLAVE_STATE_END

    // The states in the order the machine holds them (DoNothing first).
    static constexpr uint32_t kStateCount = 18;
    static const char* const kStateNames[kStateCount];

    CoControllerSlavePlayer();
    // Releases the held handles, references and arrays.
    ~CoControllerSlavePlayer() override;
    static CoControllerSlavePlayer* Of(const Entity* entity);

    // ---- Component.
    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void HandleMessage(Message& message) override;
    void OnSiblingAdded(Component& sibling) override;
    void OnSiblingRemoved(Component& sibling) override;
    // Scrap, the aim, the assist target and the ability switches; the HUD,
    // markers, sounds and the local player's entity stay out (they differ
    // between peers by design).
    void HashSyncState(SyncStateHash& hash) const override;
    // The region listener is not made for this controller; its size would
    // be half a unit.
    float GetRegionRadius() const { return 0.5f; }
    float GetRegionSize() const override { return GetRegionRadius(); }

    // ---- Lifecycle.
    // Adds the states (DoNothing current), makes the beacon and upgrade
    // light, sets the counters, the starting scrap (once) and the dash
    // key-off parameter.
    void OnAttached();
    // Destroys the beacon.
    void OnDetached();

    // ---- RulesPlayerController.
    const WString& PlayerName() const override { return m_playerName; }
    void SetPlayerName(const WString& name) override { m_playerName = name; }
    RTTIPrototype* RecordedPrototype() const override { return m_recordedPrototype; }
    void SetRecordedPrototype(RTTIPrototype* prototype) override { m_recordedPrototype = prototype; }
    Hud* CreateHud() override { return CreateHUD(); }
    Hud* HeldHud() const override { return m_heldHud; }
    void SetHeldHud(Hud* hud) override { m_heldHud = hud; }
    void SwitchToStartState() override { SwitchToState("CoControllerSlavePlayer::Moving"); }
    Entity* InteractionEntity() const override { return m_interactor.Peek(); }
    float RespawnDelay() const override { return 0.0f; }
    void OnEntityRespawned(Entity* oldEntity, Entity& newEntity, int32_t team, bool flag) override {
        TransferToEntity(oldEntity, &newEntity, team, flag);
    }
    // The reward is scrap.
    void AddRewardShare(float share) override { AddScrap(share); }
    void AddListener(PlayerInputListener* listener) override;
    void RemoveListener(PlayerInputListener* listener) override;
    void AddAbilityListener(AbilityListener* listener, const char* name) override;
    void RemoveAbilityListener(AbilityListener* listener) override;
    // The current state is one of the downed states.
    bool IsDowned() const override;
    void Restore() override;
    void StoreFreshStartPosition() override;
    void GoDown() override;
    void Revive() override;
    float GetScrap() const override { return scrap; }
    void AddScrap(float amount) override;

    // ---- Operations.
    // The mission HUD, for the local player's mech only (null otherwise).
    Hud* CreateHUD() override;
    // The HUD the controller reports to: its own, else the rules' record.
    Hud* HudRecord() const { return m_hud != nullptr ? m_hud : m_heldHud; }
    void NotifyAbilityUsed(float value, int32_t abilities);
    void EnableAbilities(int32_t mask) { abilities |= mask; }
    void DisableAbilities(int32_t mask);
    // Runs a lock-step weapon operation (WeaponOperation) on the weapon of
    // inventory slot (InventorySlots); an empty slot does nothing.
    void ExecuteWeaponOperation(int32_t slot, int32_t operation);
    // Where the reticle (screen fractions) aims from entity's active camera
    // (its reference matrices), else along entity's +Z. pitch: degrees,
    // negative aiming up.
    static void CalcAimIntersectionPoint(Entity* entity, vec3& aimPoint, vec3& aimDirection, EntityRef& hitEntity,
                                         float& pitch, float reticleX, float reticleY);
    void SetForcedLookDirection(bool on, const vec3& direction, bool fromScript);
    void EndLocalZoom();
    Entity* GetLocalPlayerEntity();
    void ReleaseLookRequests();
    // Every ability listener hears kPA_CameraUpDown.
    void NotifyCameraUpDown();
    void TransferToEntity(Entity* oldEntity, Entity* newEntity, int32_t team, bool flag) override;
    // An explicit switch to the state of that name (nothing without it).
    void SwitchToState(const char* name);
    BaseState* CurrentState() const;
    bool IsInState(const char* name) const;
    // The mech is the local player's (the rules' entry at the local index).
    bool IsLocalPlayerMech() const;

    // ---- Emplacement throwing and upgrading (see SlavePlayerHooks).
    // One marker of a range ring: its LocalGame-world entity, its
    // horizontal unit direction from the centre, its radius and the radius
    // it grows to (world units).
    struct RangeMarker {
        EntityRef entity;
        vec3 direction{0.0f, 0.0f, 1.0f};
        float radius = 0.0f;
        float targetRadius = 0.0f;
    };
    // A ring's colour as the render component's two colour words (ARGB).
    struct MarkerColor {
        uint32_t words[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        bool operator==(const MarkerColor&) const = default;
    };
    static const MarkerColor kMarkerWhite;
    static const MarkerColor kMarkerYellow;
    static const MarkerColor kMarkerRed;
    // Markers of a ring: one per 20 units of circumference, within these.
    static constexpr int32_t kMinRangeMarkers = 4;
    static constexpr int32_t kMaxRangeMarkers = 40;
    // The throw's aiming, cancel and release (shared input step 8).
    void ThrowInput(BaseState& state, const ControllerState& input, bool switched);
    // Where a throw lands: the ground under the active camera's aim within
    // ThrowRange; (0, 0, 0) and up without a camera.
    void ComputeThrowTarget(vec3& normal, vec3& position);
    // A ring of markers around center growing from startRadius to
    // targetRadius (world units), on the mech's own machine only.
    void CreateRangeMarkers(const vec3& center, float targetRadius, float startRadius, bool outer, bool quiet);
    void UpdateRangeMarkers(bool outer, const vec3& center, float dt);
    void DestroyRangeMarkers(bool outer);
    // The upgrade target, its light, rings and HUD panel (tick step 6).
    void UpgradeSearch(float dt);
    // Upgrades UpgradeTarget when every condition holds; else nothing.
    void UpgradeTargetEmplacement();

    // ---- What the movement, ability and downed states share.
    // The first look-at request looks along the aim.
    void LookAlongAim();
    // The pilot's animation (MechDriverAnimationType) and its idle; nothing
    // without a pilot.
    void PlayPilotAnim(int32_t animation, int32_t priority, int32_t flag);
    void PilotGoIdle(int32_t flag);
    // Plays cue in 3D at the mech (the handle is presentation only).
    SoundHandle PlayAtMech(const SoundCue& cue);
    // The state's running actions are replaced by action (owned; null:
    // none).
    static void SetStateAction(BaseState& state, Action* action);
    // The state's action plays the locomotion character's mech animation
    // (CoLocomotionCharacter::MechAnimation) for its length, which it
    // answers; nothing and 0 without the character or the clip.
    float PlayMechAnimation(BaseState& state, int32_t animation);
    // Chooses and enters a mini-game not yet played in this series.
    void NextMiniGame();
    // The game has several players (the lock-step count of the rules), or
    // this mech always goes down as in one.
    bool UsesMultiplayerDownedFlow() const;
    // The player's latest unsigned match statistic of that name plus 1.
    void CountMatchStat(const char* name);
    // The common entry of the downed states.
    void EnterDowned(bool multiplayer);

    uint32_t InputListenerCount() const { return m_inputListeners.Count(); }
    uint32_t AbilityListenerCount() const { return m_abilityListeners.Count(); }
    const char* AbilityListenerName(uint32_t index) const { return m_abilityListenerNames[index].CStr(); }

    // ---- Prototype keys, in registration order.
    float emplacementAnimFireTime = 1.5f;
    vec3 emplacementAnimFireOffset{0.0f, 0.0f, 0.0f};
    // Read from data only.
    float emplacementFlareTossVelocity = 50.0f;
    float runSpeedMultiplier = 1.5f;
    bool allowRunning = false;
    float emplacementUpgradeDistance = 30.0f;
    float emplacementUpgradeViewAngle = 30.0f;
    vec2 upgradeHUDOffset{3.0f, 3.0f};
    PrototypeRef upgradeLightProto;
    Array<TextureRef> upgradeLightTextures;
    SoundCue healthNotificationSound;
    uint32_t healthNotificationDuration = 180;  // ticks
    PrototypeRef emplacementBeaconProto;
    Array<TextureRef> emplacementBeaconTextures;
    PrototypeRef emplacementRangeMarkerProto;
    float emplacementRangeMovementSpeed = 100.0f;
    SoundCue emplacementRangeCreateSound;
    float assistTeammateDistance = 5.0f;    // world units
    float assistTeammateViewAngle = 30.0f;  // degrees
    vec2 teammateHUDOffset{3.0f, 3.0f};
    Array<CutsceneResRef> victoryCutscenes;
    float scrap = 0.0f;
    ExplosionData* buttStompExplosion = nullptr;  // owned
    float buttStompExplosionTime = 0.0f;
    float buttStompCooldownTime = 2.0f;
    SoundCue buttStompSound;
    float dashCooldownTime = 2.0f;
    SoundCue dashSound;
    Name dashSoundKeyOffName;
    RsRef<Effect> dashEffect;
    float lockdownCooldownTime = 2.0f;
    float lockdownArmorMultiplier = 2.0f;
    float lockdownReloadMultiplier = 1.0f;
    SoundCue lockdownEntrySound;
    SoundCue lockdownExitSound;
    float minSuckRadius = 3.0f;
    float maxSuckRadius = 30.0f;
    float maxSuckMultiplier = 2.0f;
    float suckRadiusIncSpeed = 10.0f;  // units per second
    float suckRadiusDecSpeed = 30.0f;  // units per second
    SoundCue resourceAttractSound;
    RsRef<Effect> resourceAttractEffect;
    int32_t numMiniGamesWhenDowned = 1;
    float miniGameBaseJamAmount = 5.0f;
    float miniGameMaxJamAmount = 10.0f;
    SoundCue zoomInSound;
    SoundCue zoomOutSound;
    SoundCue mechDownedSound;
    SoundCue mechGetUpSound;
    vec2 reticleLocation{0.5f, 0.5f};  // screen fractions

    // ---- Run-time state, read and written by the states and the local
    // player controller.
    int32_t abilities = -1;  // PlayerAbilities bits, kPA_All
    EntityRef assistTarget;
    vec3 freshStartPosition{0.0f, 0.0f, 0.0f};
    bool canBeDowned = true;
    vec3 lastActivePosition{0.0f, 0.0f, 0.0f};
    float idleMoveDistance = 1.0f;
    int32_t lastActiveTick = 0;
    int32_t lowHealthChatterCounter = 0;
    int32_t healthSoundCounter = 0;
    int32_t scrapChatterCounter = 0;
    int32_t scrapChatterPeriod = 210;
    bool awaitYAxisPreference = false;
    bool aimEnabled = true;
    bool weaponsFollowAim = true;
    vec3 aimPoint{0.0f, 0.0f, 0.0f};
    vec3 aimDirection{0.0f, 0.0f, 1.0f};
    EntityRef aimHitEntity;
    float aimPitch = 0.0f;  // degrees
    bool forcedLook = false;
    bool forcedLookFromScript = false;
    vec3 forcedLookDirection{0.0f, 0.0f, 0.0f};
    int32_t throwState = kThrow_Idle;
    float throwRange = 30.0f;
    bool placementValid = false;
    vec3 placementPosition{0.0f, 0.0f, 0.0f};
    int32_t selectedEmplacementSlot = 1;
    int32_t allowedEmplacementSlot = -1;
    EntityRef beaconEntity;
    bool placementTried = false;
    bool placementTooExpensive = false;
    float emplacementRange = -1.0f;
    float innerMarkerSpeed = 50.0f;
    float outerMarkerSpeed = 50.0f;
    Array<RangeMarker> innerMarkers;
    Array<RangeMarker> outerMarkers;
    MarkerColor innerMarkerColor;
    MarkerColor outerMarkerColor;
    SoundHandle markerSoundInstance;
    bool upgradeAffordable = false;
    bool upgradeAllowed = true;
    EntityRef upgradeTarget;
    EntityRef upgradeLightEntity;
    bool scrapInitialised = false;
    int32_t legsSpecialAbility = 0;  // MechLegsSpecialAbility
    int32_t specialCooldownTicks = 0;
    bool lockedDown = false;
    bool footStepExplosions = false;
    SoundHandle dashSoundInstance;
    int32_t dashKeyOffParameter = -1;
    EffectHandle dashEffectInstance;
    SoundHandle attractSoundInstance;
    EffectHandle attractEffectInstance;
    int32_t miniGamesLeft = -1;
    Array<int32_t> playedMiniGames;
    vec3 downedLookDirection{0.0f, 0.0f, 1.0f};
    int32_t timesDowned = 0;
    bool downedInMultiplayer = false;
    bool alwaysMultiplayerDowned = false;
    // A LocalGame handle: resolves only on the player's own machine.
    EntityRef localPlayerEntity;

private:
    friend class BaseState;

    // Non-finite durations and amounts from data fall back to their
    // defaults (logged once each).
    void SanitizeData();

    void SharedInput(BaseState& state, const ControllerState& input);
    void TickAim(Entity& entity);
    void TickGoingDown(Entity& entity);
    void TickAssistTarget(Entity& entity);
    void TickTeammateMarker(Entity& entity);
    void TickPlayableBox(Entity& entity);
    void TickAttraction(Entity& entity, float dt);
    void TickIdleAndChatter(Entity& entity);
    void QueueChatter(int32_t event, Entity& entity);
    void ReactToDamage(const Message& message);
    void SetBeaconLightOff();
    Entity* CreateMarkerEntity(const PrototypeRef& prototype);

    Array<PlayerInputListener*> m_inputListeners;
    Array<AbilityListener*> m_abilityListeners;
    Array<String> m_abilityListenerNames;
    WString m_playerName;
    RTTIPrototype* m_recordedPrototype = nullptr;
    Hud* m_heldHud = nullptr;
};

// What the emplacement throwing and upgrading fill; a null member does
// nothing.
struct SlavePlayerHooks {
    // The emplacement throw's aiming, cancel and release rules (shared
    // input step 8); switched: an earlier step switched state this tick.
    void (*throwInput)(CoControllerSlavePlayer& controller, CoControllerSlavePlayer::BaseState& state,
                       const ControllerState& input, bool switched);
    // The upgrade of the emplacement in view (button 5 in Moving and
    // Lockdown).
    void (*upgradeTargetEmplacement)(CoControllerSlavePlayer& controller);
    // The upgrade target, light and HUD (tick step 6).
    void (*upgradeSearch)(CoControllerSlavePlayer& controller, float dt);
    // The inner range markers while a throw is aimed (tick step 8).
    void (*rangeMarkers)(CoControllerSlavePlayer& controller, float dt);
};

// What the simulated controller asks of the local player controller of its
// player (on that player's machine only); a null member does nothing.
struct LocalPlayerHooks {
    // Ends the zoom camera.
    void (*endZoom)(Entity& localController);
    // Toggles the zoom camera; answers whether the zoom slot is free now.
    bool (*toggleZoom)(Entity& localController);
    // The chase camera takes its position from the vector from target to
    // position and looks toward target.
    void (*applyChaseCamera)(Entity& localController, const vec3& position, const vec3& target);
    // The downed cameras: the chassis' (single-player flow) and the
    // multiplayer one.
    void (*applyChassisDownedCamera)(Entity& localController);
    void (*applyMultiplayerDownedCamera)(Entity& localController);
    // The chase camera's forced assist.
    void (*setAssistForced)(Entity& localController, bool forced);
    // Releases the downed camera's settings slot (multiplayer: its own).
    void (*releaseDownedCamera)(Entity& localController, bool multiplayer);
};

// The emplacement flare's launch toward target from start: angle (radians,
// enlarged by each failed try) and speed (kept when no arc is found); g is
// the gravity magnitude, and g <= 0 or a non-finite solution fails every
// try.
void ComputeFlareLaunch(const vec3& target, const vec3& start, float g, float& angle, float& speed);

LocalPlayerHooks SetLocalPlayerHooks(const LocalPlayerHooks& hooks);
const LocalPlayerHooks& GetLocalPlayerHooks();

// Answers the hooks replaced.
SlavePlayerHooks SetSlavePlayerHooks(const SlavePlayerHooks& hooks);
const SlavePlayerHooks& GetSlavePlayerHooks();

}  // namespace Yx

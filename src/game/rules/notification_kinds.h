// The mission notification kinds: what each watches, when it fires and what
// it hands to "notificationCallBack" (after the notification and the event
// name). Every kind is registered under its class name below
// MissionNotification and made only by its script function
// (notification_script_functions.cpp), with its mission.
//
// A kind registers in its constructor with what it watches (an entity's
// messages, a player controller, a trigger volume, a damageable, a voice's
// dialog set, the cutscene manager, the path requests) and may fire there
// at once; its destructor undoes every registration, so a notification can
// be deleted whatever it watches. Kinds call Fire last: a handler may
// remove the mission, and with it the notification, as Fire returns.
//
// Threading: main thread, inside the Game tick; everything read is
// Game-world state, the same on every peer.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/dialog_set_listener.h"
#include "game/rules/mission_notification.h"
#include "game/rules/player_listeners.h"
#include "game/rules/rules_combat_seams.h"
#include "navigation/path_result_listener.h"
#include "resources/rs_ref.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx {

class CoVoice;
class RulesPlayerController;
class TeamEntityList;

// ---- What the kinds share.
// The simulated player controller of entity, or null (also for null).
RulesPlayerController* NotificationController(Entity* entity);
// entity's type (made from a prototype: the prototype) or one of its
// parents is named type.
bool IsEntityOfTypeName(const Entity& entity, const Name& type);
// The first entity of list that is of type and not queued for destruction;
// null for a null list.
Entity* FirstEntityOfType(const TeamEntityList* list, const Name& type);
// The entity named name and its trigger volume (either may be null).
Entity* FindNamedTrigger(const Name& name, CoTriggerVolume** volume);

class TimerNotification : public MissionNotification {
    YX_RTTI_DECLARE(TimerNotification)
public:
    // seconds: counted down by each update's dt in single precision.
    TimerNotification(Mission* mission, float seconds, const Name& name);
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float dt) override;
    float Remaining() const { return m_remaining; }

private:
    float m_remaining;
    Name m_name;
};

// Fires when a KilledMessage or a TeamChangedMessage (or a derived one)
// reaches the entity.
class KilledNotification : public MissionNotification {
    YX_RTTI_DECLARE(KilledNotification)
public:
    KilledNotification(Mission* mission, Entity& entity);
    Name GetDescription() const override;
    void HandleMessage(Message& message) override;
    void Notify() override;
    void Poll(float) override {}

private:
    EntityRef m_entity;
};

// Fires when the watched "Megastage" entities of the 13 team lists (as they
// stand at creation) receive a KilledMessage whose victim has a team.
class BaseDestructionNotification : public MissionNotification {
    YX_RTTI_DECLARE(BaseDestructionNotification)
public:
    explicit BaseDestructionNotification(Mission* mission);
    Name GetDescription() const override;
    void HandleMessage(Message& message) override;
    void Notify() override;
    void Poll(float) override {}
    int32_t Team() const { return m_team; }

private:
    int32_t m_team = 0;
};

// A button (0-17) or a stick (0 move, 1 look) of the player's lock-step
// pad: a button fires on the tick its pressed edge is set (pressed true) or
// its released edge (pressed false); a stick on the tick its length goes
// from at most 0.5 to above 0.5. Other indices never fire.
class InputNotification : public MissionNotification, public PlayerInputListener {
    YX_RTTI_DECLARE(InputNotification)
public:
    static constexpr int32_t kNoButton = 16;
    static constexpr int32_t kNoStick = 2;

    // A button notification (stick none) or a stick one (button none).
    static InputNotification* ForButton(Mission* mission, int32_t button, Entity& player, bool pressed);
    static InputNotification* ForStick(Mission* mission, int32_t stick, Entity& player);
    ~InputNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float) override {}
    void OnPlayerInput(const ControllerState& input) override;
    void OnPlayerEntityChanged(Entity* entity) override;

private:
    InputNotification(Mission* mission, bool isButton, int32_t index, Entity& player, bool pressed);

    int32_t m_button;
    int32_t m_stick;
    EntityRef m_player;
    bool m_pressed;
    // The stick was above the threshold in the last tick heard (at rest
    // before the first).
    bool m_stickOut = false;
    // The button is kept apart from "none": 16 and 17 are real buttons.
    bool m_isButton;
};

// Fires when a message whose own class is named type reaches the entity;
// the message is handed to the script as an object value, valid only
// during the callback.
class OnMessageReceivedNotification : public MissionNotification, public AbilityListener {
    YX_RTTI_DECLARE(OnMessageReceivedNotification)
public:
    OnMessageReceivedNotification(Mission* mission, Entity& entity, const Name& type);
    ~OnMessageReceivedNotification() override;
    Name GetDescription() const override;
    void HandleMessage(Message& message) override;
    void Notify() override;
    void Poll(float) override {}
    void OnPlayerEntityChanged(Entity* entity) override;

private:
    EntityRef m_entity;
    Name m_type;
    Name m_detail;
    Message* m_message = nullptr;
};

// Fires when the player's controller reports exactly the action; action 0
// retires without a callback.
class PlayerActionNotification : public MissionNotification, public AbilityListener {
    YX_RTTI_DECLARE(PlayerActionNotification)
public:
    PlayerActionNotification(Mission* mission, int32_t action, Entity& player);
    ~PlayerActionNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float) override {}
    void OnAbilityUsed(int abilities) override;
    void OnPlayerEntityChanged(Entity* entity) override;

private:
    int32_t m_action;
    EntityRef m_player;
};

// An entity entering or leaving the named trigger's volume: any entity, a
// given one, or the first of a type. Without a volume it waits forever.
class TriggerNotification : public MissionNotification, public ITriggerVolumeListener, public AbilityListener {
    YX_RTTI_DECLARE(TriggerNotification)
public:
    // entity: null for any; type: empty for any.
    TriggerNotification(Mission* mission, const Name& trigger, bool entering, Entity* entity, const Name& type);
    ~TriggerNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float) override {}
    void OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                const Array<TrackedEntry>& exited) override;
    // The message-listener registration moves to entity, whose handle it
    // takes.
    void OnPlayerEntityChanged(Entity* entity) override;

private:
    // The volume of the trigger handle, or null.
    CoTriggerVolume* Volume();
    void LeaveVolume();

    bool m_entering;
    bool m_specific = false;
    Name m_triggerName;
    EntityRef m_trigger;
    EntityRef m_entity;
    Name m_type;
};

// Fires after an entry when every player is inside the named trigger's
// volume; at once without the trigger or its volume.
class AllPlayersInsideTriggerNotification : public MissionNotification, public ITriggerVolumeListener {
    YX_RTTI_DECLARE(AllPlayersInsideTriggerNotification)
public:
    AllPlayersInsideTriggerNotification(Mission* mission, const Name& trigger);
    ~AllPlayersInsideTriggerNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float) override {}
    void OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                const Array<TrackedEntry>& exited) override;

private:
    bool AllInside();
    void LeaveVolume();

    Name m_triggerName;
    EntityRef m_trigger;
};

// Fires when the named dialog set of the entity's voice completes; a voice
// without that set, or an entity without a voice, registers nowhere.
class DialogSetDoneNotification : public MissionNotification, public DialogSetCompletedListener {
    YX_RTTI_DECLARE(DialogSetDoneNotification)
public:
    DialogSetDoneNotification(Mission* mission, const Name& set, Entity& entity);
    ~DialogSetDoneNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float) override {}
    void OnDialogSetCompleted(const Name& set) override;

private:
    void LeaveVoice();

    Name m_set;
    EntityRef m_entity;
};

// Polled: fires when the target's render mesh meets the viewer's active
// camera view, within maxDistance (world units, x-z plane; <= 0: none).
class EntityOnScreenNotification : public MissionNotification {
    YX_RTTI_DECLARE(EntityOnScreenNotification)
public:
    EntityOnScreenNotification(Mission* mission, Entity& target, Entity& viewer, float maxDistance);
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float dt) override;

private:
    EntityRef m_target;
    EntityRef m_viewer;
    float m_maxDistance;
};

// Fires when the attacker damages the victim (any damage, or only above 0).
class EntityHurtByEntityNotification : public MissionNotification, public RulesDamageListener {
    YX_RTTI_DECLARE(EntityHurtByEntityNotification)
public:
    EntityHurtByEntityNotification(Mission* mission, Entity& victim, Entity& attacker, bool anyDamage);
    ~EntityHurtByEntityNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float) override {}
    void OnRulesDamage(const RulesDamageRecord& record, Entity& damaged) override;

private:
    void LeaveDamageables();

    EntityRef m_attacker;
    EntityRef m_victim;
    EntityHandleArray m_attackers{kMEMTAG_Gameplay};
    EntityHandleArray m_victims{kMEMTAG_Gameplay};
    bool m_anyDamage;
    int32_t m_damageType = 0;
};

// Polled: fires when the entity's health fraction is below level, or the
// entity or its damageable is gone.
class EntityHealthLevelReachedNotification : public MissionNotification {
    YX_RTTI_DECLARE(EntityHealthLevelReachedNotification)
public:
    EntityHealthLevelReachedNotification(Mission* mission, Entity& entity, float level);
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float dt) override;

private:
    EntityRef m_entity;
    float m_level;
};

// The player's script camera plays path; retires without a callback when
// it ends. It exists on the owner's machine only (the local camera
// registry) and touches nothing of the Game world but its own retirement.
class CameraPathTaskNotification : public MissionNotification {
    YX_RTTI_DECLARE(CameraPathTaskNotification)
public:
    CameraPathTaskNotification(Mission* mission, Entity& player, const RsRefBase& path);
    ~CameraPathTaskNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float dt) override;

private:
    EntityRef m_player;
    RsRefBase m_path;
    bool m_started = false;
};

// Fires on the first look-stick push of the lock-step pad along the chosen
// axis, and sets the chase camera controller's inversion where that camera
// exists (the owner's machine).
class CameraCalibrationTaskNotification : public MissionNotification, public PlayerInputListener {
    YX_RTTI_DECLARE(CameraCalibrationTaskNotification)
public:
    CameraCalibrationTaskNotification(Mission* mission, Entity& player, bool vertical, bool invert);
    ~CameraCalibrationTaskNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float) override {}
    void OnPlayerInput(const ControllerState& input) override;
    void OnPlayerEntityChanged(Entity* entity) override;

private:
    EntityRef m_player;
    bool m_vertical;
    bool m_invert;
};

// Fires when a buff whose BuffID (else whose class name) is the buff name
// reaches the entity (read through MissionGameplaySeams::ReadBuffOfMessage).
class EntityWasBuffedNotification : public MissionNotification {
    YX_RTTI_DECLARE(EntityWasBuffedNotification)
public:
    EntityWasBuffedNotification(Mission* mission, Entity& entity, const Name& buff);
    Name GetDescription() const override;
    void HandleMessage(Message& message) override;
    void Notify() override;
    void Poll(float) override {}

private:
    Name m_buff;
    EntityRef m_entity;
};

// Fires when the cutscene manager finishes the watched cutscene telling its
// listeners.
class CutsceneDoneNotification : public MissionNotification, public CutsceneManager::CutsceneListener {
    YX_RTTI_DECLARE(CutsceneDoneNotification)
public:
    // cutscene: null watches nothing (the notification never fires).
    CutsceneDoneNotification(Mission* mission, CutsceneRef* cutscene, const Name& name);
    ~CutsceneDoneNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float) override {}
    void OnCutsceneEvent(CutsceneRef& cutscene) override;

private:
    Name m_name;
};

// Polled: the first live entities of type A on team A and of type B on
// team B come closer than distance (world units); teams outside 0-12 never
// fire.
class PrototypeNearPrototypeNotification : public MissionNotification {
    YX_RTTI_DECLARE(PrototypeNearPrototypeNotification)
public:
    PrototypeNearPrototypeNotification(Mission* mission, int32_t teamA, const Name& typeA, int32_t teamB,
                                       const Name& typeB, float distance, bool requireHovering);
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float dt) override;

private:
    int32_t m_teamA;
    Name m_typeA;
    int32_t m_teamB;
    Name m_typeB;
    float m_distance;
    bool m_requireHovering;
    EntityRef m_entityA;
    EntityRef m_entityB;
};

// Polled: fires when the climate clock reaches hour:minute (normalised as
// clocks are), on a later day when it has passed it at creation.
class TimeOfDayNotification : public MissionNotification {
    YX_RTTI_DECLARE(TimeOfDayNotification)
public:
    struct Clock {
        uint32_t hour = 0;
        uint32_t minute = 0;
        float seconds = 0.0f;
    };
    TimeOfDayNotification(Mission* mission, uint32_t hour, uint32_t minute);
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float dt) override;
    const Clock& Target() const { return m_target; }

private:
    Clock m_target;
    Clock m_last;
};

// Fires in the poll after the high-level path request from the entity's
// position to the goal answers; a refused request never answers.
class EntityPathableToPointNotification : public MissionNotification, public PathResultListener {
    YX_RTTI_DECLARE(EntityPathableToPointNotification)
public:
    EntityPathableToPointNotification(Mission* mission, Entity& entity, const vec3& goal);
    ~EntityPathableToPointNotification() override;
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float dt) override;
    void OnHLGResult(const HLGResult& result) override;
    // The request id, or -1 when it was refused.
    int32_t RequestId() const { return m_request; }

private:
    EntityRef m_entity;
    vec3 m_goal;
    int32_t m_request = -1;
    bool m_done = false;
    bool m_reachable = false;
};

// Polled: fires once the spawn manager's current wave is past wave, and in
// its first poll without mission rules.
class WaveCompleteNotification : public MissionNotification {
    YX_RTTI_DECLARE(WaveCompleteNotification)
public:
    WaveCompleteNotification(Mission* mission, int32_t wave);
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float dt) override;

private:
    int32_t m_wave;
};

// Polled: fires at the start of wave (the spawn manager's wave-start state
// within its first second); a negative wave reports every wave start once
// without retiring.
class WaveBeginningNotification : public MissionNotification {
    YX_RTTI_DECLARE(WaveBeginningNotification)
public:
    WaveBeginningNotification(Mission* mission, int32_t wave);
    Name GetDescription() const override;
    void Notify() override;
    void Poll(float dt) override;

private:
    int32_t m_wave;
    int32_t m_lastReported = -1;
};

}  // namespace Yx

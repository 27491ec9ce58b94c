// The notification kinds that hear messages and the player controllers
// (timer, killed, base destruction, input, message received, player
// action, camera calibration, entity was buffed), and what the kinds share.
#include <cmath>

#include "game/rules/game_rules.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/notification_kinds.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/team_entity_list.h"
#include "input/input_state.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_object_args.h"

namespace Yx {

// Each notification waits for one event and then calls a function of the mission script. Its
// constructor registers with the source, either through WatchEntity for an entity's messages or as
// a listener on the controller that NotificationController finds; the timer instead counts down in
// Poll. The callback tests the event, keeps in members what the script will need and calls Fire,
// and Notify makes the script call, after dropping registrations in the kinds that hold them.
// Controller listeners also unregister in their destructors, which covers a notification removed
// before it fired. OnPlayerEntityChanged moves the stored entity along when the player gets
// another one.
YX_RTTI_DEFINE_ABSTRACT(TimerNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(KilledNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(BaseDestructionNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(InputNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(OnMessageReceivedNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(PlayerActionNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(CameraCalibrationTaskNotification, MissionNotification)
YX_RTTI_DEFINE_ABSTRACT(EntityWasBuffedNotification, MissionNotification)

// ---- Shared.

RulesPlayerController* NotificationController(Entity* entity) {
    // Null means there is no entity or the entity has no controller. Callers test for it and skip
    // the registration, so such a notification is built all the same but hears nothing from a
    // controller.
    return entity != nullptr ? GetRulesPlayerSeams().GetPlayerController(*entity) : nullptr;
}

// Two kinds of name can match: the entity's prototype name, tried first, and the name of its class
// or of a parent class, found by walking Parent() up to the root. An entity whose prototype is
// "Megastage" matches at once; one of a class derived from a class called "Megastage" matches on a
// later step of the walk.
bool IsEntityOfTypeName(const Entity& entity, const Name& type) {
    // An empty type matches nothing, rather than everything. Callers that want "any entity" have
    // to test for the empty name themselves, as TriggerNotification does.
    if (type.IsEmpty())
        return false;
    if (entity.GetPrototypeName() == type)
        return true;
    for (const RTTIType* t = &entity.GetType(); t != nullptr; t = t->Parent()) {
        if (t->GetName() == type)
            return true;
    }
    return false;
}

Entity* FirstEntityOfType(const TeamEntityList* list, const Name& type) {
    return list != nullptr ? list->FindOfType(nullptr, type, false) : nullptr;
}

// The trigger entity and its volume are separate answers: an entity without a CoTriggerVolume is
// still returned, with *volume set to null. When volume is passed it is written on every path, so
// the caller need not clear it first.
Entity* FindNamedTrigger(const Name& name, CoTriggerVolume** volume) {
    Entity* trigger = name.IsEmpty() ? nullptr : FindEntityByName(name.CStr());
    if (volume != nullptr)
        *volume = trigger != nullptr ? trigger->GetComponent<CoTriggerVolume>() : nullptr;
    return trigger;
}

namespace {

const Name& MegastageName() {
    // Interned on the first call and kept in the static, so the walk over the team lists does not
    // intern the string again for each entity.
    static const Name name = Name::Intern("Megastage");
    return name;
}

// Calls visit on every "Megastage" entity of the current rules' team lists,
// lists 0 to 12 in order, each in its order.
template <class Visit>
void ForEachMegastage(Visit visit) {
    // With no current rules nothing is visited. For BaseDestructionNotification that means a
    // constructor run without rules watches no entity at all.
    const GameRules* rules = GameRules::Current();
    if (rules == nullptr)
        return;
    for (int32_t team = 0; team < TeamEntityList::kTeamCount; ++team) {
        const TeamEntityList* list = rules->GetTeamList(team);
        if (list == nullptr)
            continue;
        for (Entity* entity : list->Entities()) {
            if (entity != nullptr && IsEntityOfTypeName(*entity, MegastageName()))
                visit(*entity);
        }
    }
}

}  // namespace

// ---- Timer.

TimerNotification::TimerNotification(Mission* mission, float seconds, const Name& name)
    : MissionNotification(mission), m_remaining(seconds), m_name(name) {}

Name TimerNotification::GetDescription() const { return Name::Intern("NotifyOnTimer"); }

void TimerNotification::Poll(float dt) {
    // The step is subtracted before the test, so the timer fires in the poll that reaches or
    // passes zero: with 0.05 left and dt 0.1 the rest is -0.05 and it fires. A start value of zero
    // or less fires on the first poll with a dt that is not negative.
    m_remaining -= dt;
    if (m_remaining <= 0.0f)
        Fire();
}

// The format has one letter more than the arguments passed here: the leading e has no argument in
// the call, s stands for the function name, and the remaining letters follow the remaining
// arguments in order. The other CallScript lines keep the same pattern, so a new argument needs
// its own letter.
void TimerNotification::Notify() { CallScript("ess", "OnTimerExpired", m_name.CStr()); }

// ---- Killed.

KilledNotification::KilledNotification(Mission* mission, Entity& entity)
    : MissionNotification(mission), m_entity(&entity) {
    WatchEntity(entity);
}

Name KilledNotification::GetDescription() const { return Name::Intern("NotifyOnKilled"); }

void KilledNotification::HandleMessage(Message& message) {
    // A change of team counts the same as a death. The script hears OnKilled in both cases and is
    // not told which of the two it was.
    if (RTTICast<KilledMessage>(&message) != nullptr || RTTICast<TeamChangedMessage>(&message) != nullptr)
        Fire();
}

void KilledNotification::Notify() {
    // The order matters: the handle is needed to stop watching and the pointer is needed for the
    // script, so both are read before Reset empties m_entity. If the entity is already gone, the
    // script is given null.
    StopWatchingEntity(m_entity.Handle());
    const Entity* entity = m_entity.Get();
    m_entity.Reset();
    CallScript("ese", "OnKilled", static_cast<const RTTIObject*>(entity));
}

// ---- Base destruction.

BaseDestructionNotification::BaseDestructionNotification(Mission* mission) : MissionNotification(mission) {
    // Watches the entities that stand in the team lists at this moment. One that joins a list
    // later is not picked up, since nothing here walks the lists again to add watches.
    ForEachMegastage([this](Entity& entity) { WatchEntity(entity); });
}

Name BaseDestructionNotification::GetDescription() const { return Name::Intern("NotifyOnBaseDestruction"); }

void BaseDestructionNotification::HandleMessage(Message& message) {
    auto* killed = RTTICast<KilledMessage>(&message);
    // Messages of other classes and kills whose victim no longer resolves both end up as a null
    // victim and are ignored.
    Entity* victim = killed != nullptr ? killed->victim.Get() : nullptr;
    if (victim == nullptr)
        return;
    const int32_t team = victim->GetTeamIndex();
    // The victim is dropped whatever its team, but only a team index of 0 or more fires. After the
    // death of one with a negative index, the notification goes on waiting for the others it
    // watches.
    StopWatchingEntity(victim->Handle());
    if (team >= 0) {
        m_team = team;
        Fire();
    }
}

void BaseDestructionNotification::Notify() {
    // One destroyed base settles the matter, so the watches on the remaining ones are given up
    // too. The victim itself was already released in HandleMessage.
    ForEachMegastage([this](Entity& entity) { StopWatchingEntity(entity.Handle()); });
    CallScript("esu", "OnBaseDestruction", IntValue(m_team));
}

// ---- Input.

InputNotification::InputNotification(Mission* mission, bool isButton, int32_t index, Entity& player, bool pressed)
    : MissionNotification(mission),
      m_button(isButton ? index : kNoButton),
      m_stick(isButton ? kNoStick : index),
      m_player(&player),
      m_pressed(pressed),
      m_isButton(isButton) {
    // The initializers above test the parameter isButton and not the member m_isButton, because
    // members are initialised in the order they are declared, whatever the order of this list.
    // Exactly one of m_button and m_stick receives index; the other gets its "none" value.
    if (RulesPlayerController* controller = NotificationController(&player))
        controller->AddListener(this);
}

InputNotification* InputNotification::ForButton(Mission* mission, int32_t button, Entity& player, bool pressed) {
    return new InputNotification(mission, true, button, player, pressed);
}

InputNotification* InputNotification::ForStick(Mission* mission, int32_t stick, Entity& player) {
    return new InputNotification(mission, false, stick, player, false);
}

// Runs after Notify as well as for a notification that never fired, so RemoveListener can be
// called a second time for the same listener.
InputNotification::~InputNotification() {
    if (RulesPlayerController* controller = NotificationController(m_player.Get()))
        controller->RemoveListener(this);
}

Name InputNotification::GetDescription() const {
    if (m_isButton)
        return Name::Intern("NotifyOnButtonInput");
    return m_stick != kNoStick ? Name::Intern("NotifyOnStickInput") : Name();
}

// Called with the player's controller state. A button is judged by the edge arrays, so holding it
// does not count; a stick is judged by an edge worked out here from the previous call.
void InputNotification::OnPlayerInput(const ControllerState& input) {
    if (m_isButton) {
        // The index comes from the caller of ForButton and is used to read an array below, so a
        // value outside 0 to kButtonCount - 1 is ignored and the notification keeps waiting.
        if (m_button < 0 || m_button >= kButtonCount)
            return;
        const uint8_t* edges = m_pressed ? input.pressed : input.released;
        if (edges[m_button] != 0)
            Fire();
        return;
    }
    if (m_stick < 0 || m_stick >= ControllerState::kStickCount)
        return;
    const float x = input.stick[m_stick][0];
    const float y = input.stick[m_stick][1];
    // Compares squares to spare the root: 0.25 is a deflection of 0.5. A stick at (0.4, 0.4) gives
    // 0.32 and is out, one at (0.3, 0.3) gives 0.18 and is not.
    const bool out = x * x + y * y > 0.25f;
    const bool wasOut = m_stickOut;
    // Stored on each call before the test, so a stick held out fires on the crossing alone and has
    // to come back to 0.5 or less before it can count again.
    m_stickOut = out;
    if (out && !wasOut)
        Fire();
}

// The controller is looked up through m_player when the listener is removed, so the reference has
// to follow the player to the new entity.
void InputNotification::OnPlayerEntityChanged(Entity* entity) { m_player.Set(entity); }

void InputNotification::Notify() {
    if (RulesPlayerController* controller = NotificationController(m_player.Get()))
        controller->RemoveListener(this);
    if (m_isButton)
        CallScript("esub", "OnButtonInput", IntValue(m_button), int(m_pressed));
    else if (m_stick != kNoStick)
        CallScript("esu", "OnStickInput", IntValue(m_stick));
}

// ---- Message received.

OnMessageReceivedNotification::OnMessageReceivedNotification(Mission* mission, Entity& entity, const Name& type)
    : MissionNotification(mission), m_entity(&entity), m_type(type) {
    // Two registrations with different purposes: the watch delivers the entity's messages, while
    // the ability listener on its controller, if it has one, brings OnPlayerEntityChanged so that
    // the watch can move to a new entity.
    WatchEntity(entity);
    if (RulesPlayerController* controller = NotificationController(&entity))
        controller->AddAbilityListener(this, "OnMessageReceivedNotification");
}

OnMessageReceivedNotification::~OnMessageReceivedNotification() {
    if (RulesPlayerController* controller = NotificationController(m_entity.Get()))
        controller->RemoveAbilityListener(this);
}

Name OnMessageReceivedNotification::GetDescription() const { return Name::Intern("NotifyOnMessageReceived"); }

// The message's own class only, not its parents.
void OnMessageReceivedNotification::HandleMessage(Message& message) {
    if (message.GetType().GetName() != m_type)
        return;
    m_detail = message.GetDetailName();
    // The address is borrowed for the length of this call. Fire follows at once, and Notify, which
    // takes no arguments, picks the message up from the member.
    m_message = &message;
    Fire();
}

void OnMessageReceivedNotification::OnPlayerEntityChanged(Entity* entity) {
    // The old watch has to end while m_entity still holds the old handle. With a null entity
    // nothing is watched until the next change brings a new one.
    StopWatchingEntity(m_entity.Handle());
    m_entity.Set(entity);
    if (entity != nullptr)
        WatchEntity(*entity);
}

void OnMessageReceivedNotification::Notify() {
    Entity* entity = m_entity.Get();
    if (RulesPlayerController* controller = NotificationController(entity))
        controller->RemoveAbilityListener(this);
    // Moved to a local and cleared before the script runs, so the member does not keep pointing at
    // a message whose life this object does not control.
    const Message* message = m_message;
    m_message = nullptr;
    CallScript("esssee", "OnMessageReceived", m_type.CStr(), m_detail.CStr(), static_cast<const RTTIObject*>(entity),
               static_cast<const RTTIObject*>(message));
}

// ---- Player action.

PlayerActionNotification::PlayerActionNotification(Mission* mission, int32_t action, Entity& player)
    : MissionNotification(mission), m_action(action), m_player(&player) {
    if (RulesPlayerController* controller = NotificationController(&player))
        controller->AddAbilityListener(this, "PlayerActionNotification");
}

PlayerActionNotification::~PlayerActionNotification() {
    if (RulesPlayerController* controller = NotificationController(m_player.Get()))
        controller->RemoveAbilityListener(this);
}

Name PlayerActionNotification::GetDescription() const { return Name::Intern("NotifyOnPlayerAction"); }

// Equality, not a bit test.
void PlayerActionNotification::OnAbilityUsed(int abilities) {
    // Example: with m_action 2, a call with 2 fires but a call with 6 does not, although 6
    // contains the bit of 2. An action used together with others in one call is therefore not
    // reported.
    if (abilities == m_action)
        Fire();
}

void PlayerActionNotification::OnPlayerEntityChanged(Entity* entity) { m_player.Set(entity); }

void PlayerActionNotification::Notify() {
    if (RulesPlayerController* controller = NotificationController(m_player.Get()))
        controller->RemoveAbilityListener(this);
    // An action of 0 can fire like another value, but it retires without a script call.
    if (m_action != 0)
        CallScript("esu", "OnPlayerAction", IntValue(m_action));
}

// ---- Camera calibration.

CameraCalibrationTaskNotification::CameraCalibrationTaskNotification(Mission* mission, Entity& player, bool vertical,
                                                                     bool invert)
    : MissionNotification(mission), m_player(&player), m_vertical(vertical), m_invert(invert) {
    if (RulesPlayerController* controller = NotificationController(&player))
        controller->AddListener(this);
}

CameraCalibrationTaskNotification::~CameraCalibrationTaskNotification() {
    if (RulesPlayerController* controller = NotificationController(m_player.Get()))
        controller->RemoveListener(this);
}

Name CameraCalibrationTaskNotification::GetDescription() const { return Name::Intern("NotifyOnCameraCalibration"); }

// The lock-step look stick decides, so every peer fires in the same tick;
// the camera controller exists on the owner's machine only, elsewhere the
// inversion step is skipped.
void CameraCalibrationTaskNotification::OnPlayerInput(const ControllerState& input) {
    const float x = input.stick[kStick_Right][0];
    const float y = input.stick[kStick_Right][1];
    constexpr float kEpsilon = 1e-5f;
    if (std::fabs(x) < kEpsilon && std::fabs(y) < kEpsilon)
        return;
    // Just the axis under calibration counts. With m_vertical set, a push to (0.8, 0) passes the
    // first test, yet its axis is 0 and the notification goes on waiting.
    const float axis = m_vertical ? y : x;
    if (std::fabs(axis) <= kEpsilon)
        return;
    // The first push shows which direction the player means. With m_vertical set and m_invert
    // false, y = 0.6 gives inverted true and y = -0.6 gives false; with m_invert true the two
    // answers swap.
    const bool inverted = m_invert ? axis < 0.0f : axis > 0.0f;
    Entity* player = m_player.Get();
    float rotation = 0.0f;
    float move = 0.0f;
    bool invertX = false;
    bool invertY = false;
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    // The current options are read first so that the axis not being calibrated is written back
    // unchanged. Fire stands outside this branch because it must not depend on whether the camera
    // options could be read.
    if (player != nullptr && seams.GetCameraOptions(*player, rotation, move, invertX, invertY))
        seams.SetCameraInversion(*player, m_vertical ? invertX : inverted, m_vertical ? inverted : invertY);
    Fire();
}

void CameraCalibrationTaskNotification::OnPlayerEntityChanged(Entity* entity) { m_player.Set(entity); }

void CameraCalibrationTaskNotification::Notify() {
    if (RulesPlayerController* controller = NotificationController(m_player.Get()))
        controller->RemoveListener(this);
    CallScript("esb", "OnCameraCalibrated", int(m_vertical));
}

// ---- Entity was buffed.

EntityWasBuffedNotification::EntityWasBuffedNotification(Mission* mission, Entity& entity, const Name& buff)
    : MissionNotification(mission), m_buff(buff), m_entity(&entity) {
    WatchEntity(entity);
}

Name EntityWasBuffedNotification::GetDescription() const { return Name::Intern("NotifyOnEntityWasBuffed"); }

void EntityWasBuffedNotification::HandleMessage(Message& message) {
    Name buffId;
    Name className;
    if (!GetMissionGameplaySeams().ReadBuffOfMessage(message, buffId, className))
        return;
    // The wanted name may be either a buff id or a class name. The empty test on buffId keeps a
    // message without an id from matching by way of two empty names.
    if ((!buffId.IsEmpty() && buffId == m_buff) || className == m_buff)
        Fire();
}

void EntityWasBuffedNotification::Notify() {
    StopWatchingEntity(m_entity.Handle());
    const Entity* entity = m_entity.Get();
    m_entity.Reset();
    CallScript("esev", "OnEntityWasBuffed", static_cast<const RTTIObject*>(entity), m_buff.CStr());
}

}  // namespace Yx

// The script functions that create and remove mission notifications.
//
// Each checks its exact argument count (a range with optional arguments)
// and its mission (LuaGetMission: a live mission's script table) and reads
// required entities without raising: a wrong count, no mission or a
// missing entity returns no value and creates nothing. A created
// notification is returned as an engine object value, nil when it could
// not be allocated. Integer arguments take a number (truncated toward
// zero, saturated) or an integer constant's light userdata; other values
// count as 0.
#include <cstdint>

#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/mission_script_functions.h"
#include "game/rules/notification_kinds.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {
namespace {

// The mission at index when the argument count is low to high; null
// otherwise (the function then returns no value).
Mission* MissionArgument(lua_State* L, int low, int high, int index) {
    // Callers keep index at or below low, so an accepted count means that the mission's slot
    // exists. lua_gettop counts explicit nils too: with a range of 2 to 3, a call passing (5,
    // mission, nil) has count 3 and is accepted, and its third argument then reads as absent.
    const int count = lua_gettop(L);
    return count >= low && count <= high ? LuaGetMission(L, index) : nullptr;
}

// Interning happens before the notification is built, so constructors receive a Name and not a
// pointer into a string that Lua's collector may free.
Name NameArgument(lua_State* L, int index) { return Name::Intern(LuaToString(L, index)); }

// An optional argument: absent or nil.
bool IsAbsent(lua_State* L, int index) { return lua_isnoneornil(L, index); }

// Pushes what make created (nil when allocation failed) and answers 1. The
// mission is kept alive meanwhile: a notification that fires inside its
// constructor may run a handler that removes the mission.
template <class Make>
int CreateNotification(lua_State* L, Mission& mission, Make make) {
    // The scope opens before make and closes after the push, so it covers both the constructor and
    // the conversion of its result. make runs before this function returns, which is what lets
    // callers pass lambdas that capture their locals by reference.
    Mission::BusyScope busy(mission);
    MissionNotification* notification = make();
    // A null result is pushed as well, so the stack gains one value on either path and the answer
    // of 1 stays correct.
    LuaPushObject(L, notification);
    return 1;
}

// Takes seconds, the mission and an optional name.
int NotifyOnTimer(lua_State* L) {
    Mission* mission = MissionArgument(L, 2, 3, 2);
    if (mission == nullptr)
        return 0;
    // lua_tonumber does not raise: a numeric string such as "2.5" gives 2.5, and a value that is
    // no number gives 0.
    const float seconds = LuaNumberToFloat(lua_tonumber(L, 1));
    // Only an omitted or nil third argument selects the fallback name; any other value goes
    // through NameArgument.
    const Name name = IsAbsent(L, 3) ? Name::Intern("Test") : NameArgument(L, 3);
    return CreateNotification(L, *mission, [&] { return new TimerNotification(mission, seconds, name); });
}

// Takes the entity, the buff name and the mission. The mission comes last here but second in other
// functions, so the index passed to MissionArgument has to match each function's own order.
int NotifyOnEntityWasBuffed(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 3, 3);
    Entity* entity = LuaFindEntity(L, 1);
    // One test covers both lookups, and the dereferences of mission and entity below depend on it.
    if (mission == nullptr || entity == nullptr)
        return 0;
    const Name buff = NameArgument(L, 2);
    return CreateNotification(L, *mission, [&] { return new EntityWasBuffedNotification(mission, *entity, buff); });
}

int NotifyOnKilled(lua_State* L) {
    Mission* mission = MissionArgument(L, 2, 2, 2);
    Entity* entity = LuaFindEntity(L, 1);
    if (mission == nullptr || entity == nullptr)
        return 0;
    return CreateNotification(L, *mission, [&] { return new KilledNotification(mission, *entity); });
}

// The mission is the sole argument, so the count must be exactly 1.
int NotifyOnBaseDestruction(lua_State* L) {
    Mission* mission = MissionArgument(L, 1, 1, 1);
    if (mission == nullptr)
        return 0;
    return CreateNotification(L, *mission, [&] { return new BaseDestructionNotification(mission); });
}

// Takes the button, the mission, the player and an optional pressed flag.
int NotifyOnButtonInput(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 4, 2);
    Entity* player = LuaFindEntity(L, 3);
    if (mission == nullptr || player == nullptr)
        return 0;
    const int32_t button = LuaToIntOrPointer(L, 1);
    // Omitting the flag or passing nil means pressed; only a value that LuaToBool reads as false
    // selects the release. IsAbsent has to be tested first, because a nil read as a boolean would
    // be false.
    const bool pressed = IsAbsent(L, 4) || LuaToBool(L, 4);
    return CreateNotification(L, *mission,
                              [&] { return InputNotification::ForButton(mission, button, *player, pressed); });
}

// Same argument order as NotifyOnButtonInput but without the flag, so a fourth argument makes the
// call return no value.
int NotifyOnStickInput(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 3, 2);
    Entity* player = LuaFindEntity(L, 3);
    if (mission == nullptr || player == nullptr)
        return 0;
    const int32_t stick = LuaToIntOrPointer(L, 1);
    return CreateNotification(L, *mission, [&] { return InputNotification::ForStick(mission, stick, *player); });
}

int NotifyOnMessageReceived(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 3, 3);
    Entity* entity = LuaFindEntity(L, 1);
    if (mission == nullptr || entity == nullptr)
        return 0;
    const Name type = NameArgument(L, 2);
    return CreateNotification(L, *mission,
                              [&] { return new OnMessageReceivedNotification(mission, *entity, type); });
}

// One notification per live player entity, in player order; the script
// gets the last one, no value without a player.
template <class Make>
int ForEveryPlayer(lua_State* L, Mission& mission, Make make) {
    // Without game rules the count is 0, so the loop body, which dereferences rules, is not
    // entered and the script gets no value.
    GameRules* rules = GameRules::Current();
    const uint32_t count = rules != nullptr ? rules->PlayerCount() : 0;
    // One scope spans the whole loop, since a handler run by one player's constructor could
    // otherwise remove the mission before the next player's notification is built.
    Mission::BusyScope busy(mission);
    int pushed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Entity* player = rules->GetPlayerEntity(int32_t(i));
        // A player slot without an entity is skipped before the stack is touched, so the previous
        // player's result stays in place.
        if (player == nullptr)
            continue;
        // The earlier result is popped before the next is pushed, so at most one value is on top
        // of the arguments. With three players of whom the second has no entity, player 0's value
        // is pushed, player 1 is skipped, then player 0's value is popped and player 2's pushed,
        // and the answer is 1.
        if (pushed != 0)
            lua_pop(L, 1);
        LuaPushObject(L, make(*player));
        pushed = 1;
    }
    return pushed;
}

// Takes the message type and the mission; the player entities come from the game rules, not from
// the script.
int NotifyOnMessageReceivedAllPlayers(lua_State* L) {
    Mission* mission = MissionArgument(L, 2, 2, 2);
    if (mission == nullptr)
        return 0;
    const Name type = NameArgument(L, 1);
    // The return type is spelled out so that the lambda yields the base pointer which is pushed as
    // an object.
    return ForEveryPlayer(L, *mission, [&](Entity& player) -> MissionNotification* {
        return new OnMessageReceivedNotification(mission, player, type);
    });
}

int NotifyOnPlayerAction(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 3, 2);
    Entity* player = LuaFindEntity(L, 3);
    if (mission == nullptr || player == nullptr)
        return 0;
    const int32_t action = LuaToIntOrPointer(L, 1);
    return CreateNotification(L, *mission, [&] { return new PlayerActionNotification(mission, action, *player); });
}

// trigger name, mission [, entity]; a third argument that names no entity
// means any entity.
int NotifyOnTrigger(lua_State* L, bool entering) {
    // With two arguments index 3 lies beyond the stack top, so the entity lookup finds nothing and
    // the notification is made for any entity. For that reason entity is not part of the null
    // test, unlike in the functions that require one.
    Mission* mission = MissionArgument(L, 2, 3, 2);
    if (mission == nullptr)
        return 0;
    const Name trigger = NameArgument(L, 1);
    Entity* entity = LuaFindEntity(L, 3);
    // This form filters by entity and passes a default Name as the type; NotifyOnEntOfTypeTrigger
    // uses the same class the other way round, with a null entity and a type.
    return CreateNotification(
        L, *mission, [&] { return new TriggerNotification(mission, trigger, entering, entity, Name()); });
}

// The registered functions take only the Lua state, so these two wrappers fix the direction: true
// for entering, false for exiting.
int NotifyOnTriggerEntered(lua_State* L) { return NotifyOnTrigger(L, true); }
int NotifyOnTriggerExited(lua_State* L) { return NotifyOnTrigger(L, false); }

// Builds one entering notification for each player that has an entity, and each watches its own
// player. NotifyOnAllPlayersInsideTrigger differs in creating a single notification for the whole
// group.
int NotifyOnTriggerEnteredAllPlayers(lua_State* L) {
    Mission* mission = MissionArgument(L, 2, 2, 2);
    if (mission == nullptr)
        return 0;
    const Name trigger = NameArgument(L, 1);
    return ForEveryPlayer(L, *mission, [&](Entity& player) -> MissionNotification* {
        return new TriggerNotification(mission, trigger, true, &player, Name());
    });
}

int NotifyOnAllPlayersInsideTrigger(lua_State* L) {
    Mission* mission = MissionArgument(L, 2, 2, 2);
    if (mission == nullptr)
        return 0;
    const Name trigger = NameArgument(L, 1);
    return CreateNotification(L, *mission,
                              [&] { return new AllPlayersInsideTriggerNotification(mission, trigger); });
}

// Takes the trigger name, the mission and the type name. All three are required, whereas
// NotifyOnTrigger accepts a call without its third argument.
int NotifyOnEntOfTypeTrigger(lua_State* L, bool entering) {
    Mission* mission = MissionArgument(L, 3, 3, 2);
    if (mission == nullptr)
        return 0;
    const Name trigger = NameArgument(L, 1);
    const Name type = NameArgument(L, 3);
    return CreateNotification(
        L, *mission, [&] { return new TriggerNotification(mission, trigger, entering, nullptr, type); });
}

int NotifyOnEntOfTypeEnteredTrigger(lua_State* L) { return NotifyOnEntOfTypeTrigger(L, true); }
int NotifyOnEntOfTypeExitedTrigger(lua_State* L) { return NotifyOnEntOfTypeTrigger(L, false); }

// Takes the set name, the entity and the mission, so the entity is read at index 2 and not at 1.
int NotifyOnDialogSetDone(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 3, 3);
    Entity* entity = LuaFindEntity(L, 2);
    if (mission == nullptr || entity == nullptr)
        return 0;
    const Name set = NameArgument(L, 1);
    return CreateNotification(L, *mission, [&] { return new DialogSetDoneNotification(mission, set, *entity); });
}

int NotifyOnEntityOnScreen(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 4, 2);
    Entity* target = LuaFindEntity(L, 1);
    Entity* viewer = LuaFindEntity(L, 3);
    if (mission == nullptr || target == nullptr || viewer == nullptr)
        return 0;
    // An omitted or nil distance becomes -1, which keeps it distinct from an explicit 0. A value
    // that is present but not a number reads as 0, not as -1.
    const float distance = IsAbsent(L, 4) ? -1.0f : LuaNumberToFloat(lua_tonumber(L, 4));
    return CreateNotification(
        L, *mission, [&] { return new EntityOnScreenNotification(mission, *target, *viewer, distance); });
}

int NotifyOnEntityHurtByEntity(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 4, 3);
    Entity* victim = LuaFindEntity(L, 1);
    Entity* attacker = LuaFindEntity(L, 2);
    if (mission == nullptr || victim == nullptr || attacker == nullptr)
        return 0;
    // The flag defaults to false when omitted or nil, the opposite of the pressed flag in
    // NotifyOnButtonInput.
    const bool anyDamage = !IsAbsent(L, 4) && LuaToBool(L, 4);
    return CreateNotification(
        L, *mission, [&] { return new EntityHurtByEntityNotification(mission, *victim, *attacker, anyDamage); });
}

int NotifyOnEntityHealthLevelReached(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 3, 3);
    Entity* entity = LuaFindEntity(L, 1);
    if (mission == nullptr || entity == nullptr)
        return 0;
    const float level = LuaNumberToFloat(lua_tonumber(L, 2));
    return CreateNotification(
        L, *mission, [&] { return new EntityHealthLevelReachedNotification(mission, *entity, level); });
}

// Takes the resource name of the path, the mission and the player.
int TaskNotifyOnCameraPathDone(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 3, 2);
    Entity* player = LuaFindEntity(L, 3);
    const char* name = LuaGetResourceName(L, 1);
    Rs_Descriptor* descriptor = Rs_FindDescriptor("CameraPath");
    // The descriptor is dereferenced by Rs_ResolveName below, so it is tested together with the
    // name before the path is resolved.
    if (mission == nullptr || player == nullptr || name == nullptr || descriptor == nullptr)
        return 0;
    const RsRefBase path(Rs_ResolveName(name, *descriptor));
    // A name that does not resolve to a valid reference ends here with no value, before anything
    // is allocated.
    if (!path.IsValid())
        return 0;
    return CreateNotification(L, *mission, [&] { return new CameraPathTaskNotification(mission, *player, path); });
}

// Takes the two flags first, then the mission at 3 and the player at 4.
int TaskNotifyOnCameraCalibration(lua_State* L) {
    Mission* mission = MissionArgument(L, 4, 4, 3);
    Entity* player = LuaFindEntity(L, 4);
    if (mission == nullptr || player == nullptr)
        return 0;
    const bool vertical = LuaToBool(L, 1);
    const bool invert = LuaToBool(L, 2);
    return CreateNotification(
        L, *mission, [&] { return new CameraCalibrationTaskNotification(mission, *player, vertical, invert); });
}

int NotifyOnCutsceneDone(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 3, 3);
    RTTIObject* object = LuaToObject(L, 1);
    if (mission == nullptr || object == nullptr)
        return 0;
    CutsceneRef* cutscene = RTTICast<CutsceneRef>(object);
    const Name name = NameArgument(L, 2);
    return CreateNotification(L, *mission, [&] { return new CutsceneDoneNotification(mission, cutscene, name); });
}

// Takes team and type of the first side, team and type of the second, the distance, the hovering
// flag and the mission. All seven are required, so a script cannot leave out the flag.
int NotifyOnPrototypeNearPrototype(lua_State* L) {
    Mission* mission = MissionArgument(L, 7, 7, 7);
    if (mission == nullptr)
        return 0;
    const int32_t teamA = LuaToIntOrPointer(L, 1);
    const Name typeA = NameArgument(L, 2);
    const int32_t teamB = LuaToIntOrPointer(L, 3);
    const Name typeB = NameArgument(L, 4);
    const float distance = LuaNumberToFloat(lua_tonumber(L, 5));
    const bool hovering = LuaToBool(L, 6);
    return CreateNotification(L, *mission, [&] {
        return new PrototypeNearPrototypeNotification(mission, teamA, typeA, teamB, typeB, distance, hovering);
    });
}

// Hour and minute saturate to int and are then taken as unsigned, which
// the clock normalisation reduces: a negative or huge number is defined.
int NotifyOnTimeOfDay(lua_State* L) {
    Mission* mission = MissionArgument(L, 3, 3, 3);
    if (mission == nullptr)
        return 0;
    // The cast wraps modulo 2^32: an hour of -1 reaches the constructor as 4294967295, and 7.9 is
    // truncated to 7.
    const auto hour = static_cast<uint32_t>(LuaNumberToInt(lua_tonumber(L, 1)));
    const auto minute = static_cast<uint32_t>(LuaNumberToInt(lua_tonumber(L, 2)));
    return CreateNotification(L, *mission, [&] { return new TimeOfDayNotification(mission, hour, minute); });
}

int NotifyOnEntityPathableToPoint(lua_State* L) {
    Mission* mission = MissionArgument(L, 5, 5, 5);
    Entity* entity = LuaFindEntity(L, 1);
    if (mission == nullptr || entity == nullptr)
        return 0;
    // Arguments 2 to 4 are the x, y and z of the goal; a coordinate that is not a number becomes 0
    // and does not reject the call.
    const vec3 goal(LuaNumberToFloat(lua_tonumber(L, 2)), LuaNumberToFloat(lua_tonumber(L, 3)),
                    LuaNumberToFloat(lua_tonumber(L, 4)));
    return CreateNotification(L, *mission,
                              [&] { return new EntityPathableToPointNotification(mission, *entity, goal); });
}

// Kind is a notification class constructible from a mission and a wave number; the registrations
// below instantiate this once for the completed wave and once for the beginning one.
template <class Kind>
int NotifyOnWave(lua_State* L) {
    Mission* mission = MissionArgument(L, 2, 2, 2);
    if (mission == nullptr)
        return 0;
    // The wave is read with lua_tonumber and not LuaToIntOrPointer, so a light userdata constant
    // counts as 0 here.
    const int32_t wave = LuaNumberToInt(lua_tonumber(L, 1));
    return CreateNotification(L, *mission, [&] { return new Kind(mission, wave); });
}

// Only a live notification that the mission holds as active is retired: a
// stale, forged or another mission's value does nothing.
int RemoveNotification(lua_State* L) {
    Mission* mission = MissionArgument(L, 2, 2, 2);
    auto* notification = RTTICast<MissionNotification>(LuaToObject(L, 1));
    // The order matters: HasNotification is asked only once both pointers are known to be
    // non-null, and retiring follows only when it agrees. The script gets no value in either case,
    // so it cannot tell whether anything was removed.
    if (mission != nullptr && notification != nullptr && mission->HasNotification(notification))
        mission->RetireNotification(notification);
    return 0;
}

}  // namespace

// Each line binds a script-visible name to its function. The shared helpers that take a direction
// are not registered themselves, only their wrappers, and the wave template appears once per Kind.
YX_SCRIPT_FUNCTION(game, "NotifyOnTimer", NotifyOnTimer)
YX_SCRIPT_FUNCTION(game, "NotifyOnEntityWasBuffed", NotifyOnEntityWasBuffed)
YX_SCRIPT_FUNCTION(game, "NotifyOnKilled", NotifyOnKilled)
YX_SCRIPT_FUNCTION(game, "NotifyOnBaseDestruction", NotifyOnBaseDestruction)
YX_SCRIPT_FUNCTION(game, "NotifyOnButtonInput", NotifyOnButtonInput)
YX_SCRIPT_FUNCTION(game, "NotifyOnStickInput", NotifyOnStickInput)
YX_SCRIPT_FUNCTION(game, "NotifyOnMessageReceived", NotifyOnMessageReceived)
YX_SCRIPT_FUNCTION(game, "NotifyOnMessageReceivedAllPlayers", NotifyOnMessageReceivedAllPlayers)
YX_SCRIPT_FUNCTION(game, "NotifyOnPlayerAction", NotifyOnPlayerAction)
YX_SCRIPT_FUNCTION(game, "NotifyOnTriggerEntered", NotifyOnTriggerEntered)
YX_SCRIPT_FUNCTION(game, "NotifyOnTriggerEnteredAllPlayers", NotifyOnTriggerEnteredAllPlayers)
YX_SCRIPT_FUNCTION(game, "NotifyOnAllPlayersInsideTrigger", NotifyOnAllPlayersInsideTrigger)
YX_SCRIPT_FUNCTION(game, "NotifyOnTriggerExited", NotifyOnTriggerExited)
YX_SCRIPT_FUNCTION(game, "NotifyOnEntOfTypeEnteredTrigger", NotifyOnEntOfTypeEnteredTrigger)
YX_SCRIPT_FUNCTION(game, "NotifyOnEntOfTypeExitedTrigger", NotifyOnEntOfTypeExitedTrigger)
YX_SCRIPT_FUNCTION(game, "NotifyOnDialogSetDone", NotifyOnDialogSetDone)
YX_SCRIPT_FUNCTION(game, "NotifyOnEntityOnScreen", NotifyOnEntityOnScreen)
YX_SCRIPT_FUNCTION(game, "NotifyOnEntityHurtByEntity", NotifyOnEntityHurtByEntity)
YX_SCRIPT_FUNCTION(game, "NotifyOnEntityHealthLevelReached", NotifyOnEntityHealthLevelReached)
YX_SCRIPT_FUNCTION(game, "TaskNotifyOnCameraPathDone", TaskNotifyOnCameraPathDone)
YX_SCRIPT_FUNCTION(game, "TaskNotifyOnCameraCalibration", TaskNotifyOnCameraCalibration)
YX_SCRIPT_FUNCTION(game, "NotifyOnCutsceneDone", NotifyOnCutsceneDone)
YX_SCRIPT_FUNCTION(game, "NotifyOnPrototypeNearPrototype", NotifyOnPrototypeNearPrototype)
YX_SCRIPT_FUNCTION(game, "NotifyOnTimeOfDay", NotifyOnTimeOfDay)
YX_SCRIPT_FUNCTION(game, "NotifyOnEntityPathableToPoint", NotifyOnEntityPathableToPoint)
YX_SCRIPT_FUNCTION(game, "NotifyOnWaveComplete", NotifyOnWave<WaveCompleteNotification>)
YX_SCRIPT_FUNCTION(game, "NotifyOnWaveBeginning", NotifyOnWave<WaveBeginningNotification>)
YX_SCRIPT_FUNCTION(game, "RemoveNotification", RemoveNotification)

}  // namespace Yx

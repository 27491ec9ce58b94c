// The spawn manager's script functions (namespace game): set-up, steering
// and queries of the current mission rules' spawn manager.
//
// A call with another number of arguments than the function takes does
// nothing and returns nothing. Integers are truncated toward zero (NaN and
// numbers beyond int clamp through LuaNumberToInt); booleans follow the
// script truth; an entity is an entity object or name; a behaviour is a
// light userdata or a number (anything else 0). Without mission rules the
// changing functions do nothing and the reading ones answer false, 0 or "".
// Indices outside their lists do nothing.
#include <algorithm>
#include <cmath>

#include "effects/co_effect.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

// The delays of a wave range without its own (ticks).
constexpr int32_t kDefaultEventMinDelay = 150;
// The maximum is never left below the minimum: a script that gives only a minimum of 600 gets the
// range 600 to 600, not 600 to 450.
constexpr int32_t kDefaultEventMaxDelay = 450;
// The kill kind of the script's kills.
constexpr int32_t kScriptKillKind = 10;
// Found by name in the type registry on each call, so this code needs no declaration of the
// controller class. If the name is not registered, SpawnKillableEnemies answers an empty list.
constexpr const char kAIControllerTypeName[] = "CoControllerAI";

// Null without mission rules, so callers test it before use. It is fetched again on every script
// call because the manager is reached through the current rules and must not be held beyond them.
SpawnManager* CurrentSpawnManager() {
    VantorRules* rules = GetVantorRules();
    return rules != nullptr ? &rules->GetSpawnManager() : nullptr;
}

// The 1 is the number of results Lua takes from the stack, so a script function can return this
// call directly.
int SpawnPushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// lua_tonumber gives 0 for a value that is neither a number nor a numeric string, so nil or "abc"
// reads as 0 instead of raising an error.
int32_t SpawnArgInt(lua_State* L, int index) { return LuaNumberToInt(lua_tonumber(L, index)); }

// Guards the start and the clean stop of events: without a session, or in a session without a
// gateway, both calls are ignored.
bool GatewayExists() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr && session->Gateway() != nullptr;
}

// Sets a flag of the spawn manager from the one boolean argument.
template <bool SpawnManager::*Flag>
int SpawnSetFlag(lua_State* L) {
    // On entry the stack holds just the arguments, so its height is their number. The flag is a
    // template argument, which makes each instantiation a plain function of lua_State* that can be
    // registered without extra state.
    if (lua_gettop(L) != 1)
        return 0;
    if (SpawnManager* manager = CurrentSpawnManager())
        manager->*Flag = LuaToBool(L, 1);
    return 0;
}

// Answers a flag of the spawn manager (false without one), whatever the
// arguments.
template <bool SpawnManager::*Flag>
int SpawnGetFlag(lua_State* L) {
    const SpawnManager* manager = CurrentSpawnManager();
    // The null test has to come first, as the member pointer may only be applied to an existing
    // manager.
    return SpawnPushBool(L, manager != nullptr && manager->*Flag);
}

// A function of exactly count arguments that calls action on the spawn
// manager.
template <int Count, void (*Action)(lua_State*, SpawnManager&)>
int SpawnAction(lua_State* L) {
    // Since the count is exact, an action can read its indices 1 to Count without testing whether
    // they are present.
    if (lua_gettop(L) != Count)
        return 0;
    // An action runs only with a manager, which is why actions take a reference and make no null
    // test of their own.
    if (SpawnManager* manager = CurrentSpawnManager())
        Action(L, *manager);
    return 0;
}

int SpawnGetCurrentWave(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const SpawnManager* manager = CurrentSpawnManager();
    // Wave numbers start at 1, so a 0 normally tells the script that there are no mission rules.
    lua_pushnumber(L, manager != nullptr ? manager->currentWave : 0);
    return 1;
}

// A delay argument: nil or missing gives fallback.
int32_t SpawnDelayArg(lua_State* L, int index, int32_t fallback) {
    // The count is tested as well as nil because lua_isnil is false for an index beyond the stack;
    // a missing delay would then be read as 0. An explicit 0 is a value and is kept.
    return lua_gettop(L) >= index && !lua_isnil(L, index) ? SpawnArgInt(L, index) : fallback;
}

// Checks its own arguments because SpawnAction accepts one exact count, while the two delays here
// are optional.
int SpawnAddEventWaveRange(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 2 || count > 4)
        return 0;
    SpawnManager* manager = CurrentSpawnManager();
    if (manager == nullptr)
        return 0;
    SpawnManager::SpawnEventWaveRange range;
    range.firstWave = SpawnArgInt(L, 1);
    range.lastWave = SpawnArgInt(L, 2);
    // Read before the maximum, which is compared with it. Arguments (2, 5) give waves 2 to 5 with
    // delays of 150 to 450; (2, 5, 200, 100) gives 200 to 200.
    range.minDelay = SpawnDelayArg(L, 3, kDefaultEventMinDelay);
    // A maximum below the minimum counts as equal to it.
    range.maxDelay = std::max(SpawnDelayArg(L, 4, kDefaultEventMaxDelay), range.minDelay);
    // Ranges add up: each call appends one, even if it repeats or overlaps an earlier one.
    manager->eventWaveRanges.PushBack(range);
    return 0;
}

void SpawnBeginEvent(lua_State* L, SpawnManager& manager) {
    if (GatewayExists())
        manager.BeginEvent(LuaToString(L, 1));
}

void SpawnCleanStopEvent(lua_State*, SpawnManager& manager) {
    if (GatewayExists())
        manager.CleanStopEvent();
}

void SpawnSetAttributes(lua_State* L, SpawnManager& manager) {
    const char* name = LuaGetResourceName(L, 1);
    const SpawnManagerAttributesRef ref =
        name != nullptr ? SpawnManagerAttributesRef::Resolve(name) : SpawnManagerAttributesRef();
    // A reference that is not valid is dropped, so a name that does not resolve leaves the
    // manager's present attributes in place instead of clearing them.
    if (ref.IsValid())
        manager.SetAttributes(ref);
}

// This and the next two only fit a method of the manager to the signature SpawnAction expects; no
// argument is read.
void SpawnInitialize(lua_State*, SpawnManager& manager) { manager.Initialize(); }
void SpawnReInitialize(lua_State*, SpawnManager& manager) { manager.ReInitializeForSubMission(); }
void SpawnDefenseConfig(lua_State*, SpawnManager& manager) { manager.SetDefenseConfiguration(); }

void SpawnBossConfig(lua_State*, SpawnManager& manager) {
    manager.configuration = SpawnManager::kConfig_Boss;
    // This is the flag that EnableSpawnManager sets, so a script that wants the manager running
    // must enable it after choosing this configuration, not before. The tutorial configuration
    // behaves the same way.
    manager.enabled = false;
}

void SpawnTutorialConfig(lua_State*, SpawnManager& manager) {
    manager.configuration = SpawnManager::kConfig_Tutorial;
    manager.enabled = false;
}

void SpawnSetWaveCount(lua_State* L, SpawnManager& manager) {
    manager.waveCount = SpawnArgInt(L, 1);
    // Setting the count also goes back to wave 1, so it belongs before SkipToWave: a count of 10
    // and then a skip to 4 leaves wave 4, while the reverse order leaves wave 1.
    manager.currentWave = 1;
}

int SpawnTriggerWaveCount(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    // The numbers shown are the script's arguments. The manager's own wave and count are neither
    // read nor changed, and without a local HUD nothing happens.
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->SetWave(SpawnArgInt(L, 1), SpawnArgInt(L, 2), false);
    return 0;
}

// Needs only the HUD, so unlike the functions wrapped in SpawnAction it also works without mission
// rules.
int SpawnTriggerWaveComplete(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->SetWaveComplete();
    return 0;
}

void SpawnRegisterEnemy(lua_State* L, SpawnManager& manager) {
    // Only the first entity is required. If it is not found, nothing is registered or counted, so
    // no wave waits for it; the second may reach RegisterEnemy as null.
    Entity* enemy = LuaGetEntity(L, 1);
    if (enemy == nullptr)
        return;
    manager.RegisterEnemy(*enemy, LuaGetEntity(L, 2), LuaToIntOrPointer(L, 3));
    // Counted with or without an AI controller: the wave waits for it.
    manager.CountEnemy(*enemy);
}

void SpawnSetAnnotationOffset(lua_State* L, SpawnManager& manager) {
    const int32_t index = SpawnArgInt(L, 1);
    // The index counts from 0, unlike Lua's own lists: with three targets 0 to 2 are accepted,
    // while 3 and -1 are ignored. The sign is tested before the cast to unsigned.
    if (index < 0 || uint32_t(index) >= manager.defenseTargets.Count())
        return;
    manager.defenseTargets[uint32_t(index)].annotationOffset =
        vec3(LuaNumberToFloat(lua_tonumber(L, 2)), LuaNumberToFloat(lua_tonumber(L, 3)),
             LuaNumberToFloat(lua_tonumber(L, 4)));
}

void SpawnSetTutorialTarget(lua_State* L, SpawnManager& manager) { manager.SetTutorialTarget(LuaGetEntity(L, 1)); }

int SpawnGetDefenseTarget(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    SpawnManager* manager = CurrentSpawnManager();
    // Only the first target is looked at. The stored reference is resolved on each call and can
    // give null even when the list is not empty.
    Entity* entity =
        manager != nullptr && !manager->defenseTargets.IsEmpty() ? manager->defenseTargets[0].entity.Get() : nullptr;
    // Pushes nil instead of returning no result, so a call without arguments has one value in
    // every case.
    if (entity == nullptr)
        lua_pushnil(L);
    else
        LuaPushObject(L, entity);
    return 1;
}

void SpawnSetTutorialSpawner(lua_State* L, SpawnManager& manager) { manager.AddTutorialSpawner(LuaGetEntity(L, 1)); }

void SpawnTriggerTutorialSpawner(lua_State* L, SpawnManager& manager) {
    // Counts the manager's spawnPositions from 0. The text of the second argument is turned into a
    // LineCode only once the index has passed the range test.
    const int32_t index = SpawnArgInt(L, 1);
    if (index >= 0 && uint32_t(index) < manager.spawnPositions.Count())
        manager.SetClosetMarker(index, LineCode(LuaToString(L, 2)));
}

void SpawnForceOpenCloset(lua_State* L, SpawnManager& manager) { manager.OpenCloset(SpawnArgInt(L, 1)); }

void SpawnDisableClosetEffects(lua_State* L, SpawnManager& manager) {
    const bool disable = LuaToBool(L, 1);
    for (SpawnManager::SpawnPosition& position : manager.spawnPositions) {
        Entity* closet = position.closet.Get();
        CoEffect* effect = closet != nullptr ? closet->GetComponent<CoEffect>() : nullptr;
        // A position without a closet, or whose closet has no effect, is passed over and the
        // remaining positions are still handled.
        if (effect == nullptr)
            continue;
        if (disable)
            effect->StopEffectNow();
        else
            effect->StartEffect();
        // The argument means disable, so it is inverted here: true stops the effect and clears its
        // enabled state, false starts it and sets that state.
        effect->SetEnabled(!disable);
    }
}

void SpawnSetPushRadius(lua_State* L, SpawnManager& manager) {
    const float radius = LuaNumberToFloat(lua_tonumber(L, 1));
    // The radius goes to the closets that exist at the time of the call. It is not stored here, so
    // a position that gets its closet later needs another call.
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    for (SpawnManager::SpawnPosition& position : manager.spawnPositions)
        if (Entity* closet = position.closet.Get())
            seams.SetPushMaxRange(*closet, radius);
}

// Every Game-world entity with an AI controller and a damageable.
Array<EntityRef> SpawnKillableEnemies() {
    // Stays empty when there is no simulation manager, Game world, registered controller type or
    // component list for it, so the caller needs no checks of its own.
    Array<EntityRef> enemies;
    SimulationManager* manager = SimulationManager::Get();
    const SimWorld* world = manager != nullptr ? manager->World(WORLD_Game) : nullptr;
    const RTTIType* type = TypeRegistry::FindByName(kAIControllerTypeName);
    const int32_t list = world != nullptr && type != nullptr ? world->FindComponentListIndex(*type) : -1;
    if (list < 0)
        return enemies;
    const RulesDamageable& damageable = GetRulesDamageable();
    // The list is that of the nearest listed base class.
    for (Component* component : world->TypeList(uint32_t(list))) {
        // That list can also hold components that are not AI controllers, so each one's type is
        // tested before its entity is taken.
        Entity* entity =
            component != nullptr && component->GetType().IsDerivedFrom(*type) ? component->GetEntity() : nullptr;
        // Kept as a reference, not a pointer, so that the caller can notice an entity that went
        // away in the meantime.
        if (entity != nullptr && damageable.HasDamageable(*entity))
            enemies.PushBack(EntityRef(entity));
    }
    return enemies;
}

// Moves the manager to the last wave before it kills anything, so that when the enemies die it
// already stands in that wave's spawning state, with the timer and intensity at 0.
void SpawnCompleteDefenseMission(lua_State*, SpawnManager& manager) {
    manager.currentWave = manager.waveCount;
    manager.SetState(SpawnManager::kState_Spawning);
    manager.stateTimer = 0.0f;
    manager.intensity = 0.0f;
    // Collected first: a kill may change the list being walked.
    Array<EntityRef> enemies = SpawnKillableEnemies();
    RulesDamageable& damageable = GetRulesDamageable();
    // Each reference is resolved just before its own kill, since an earlier kill may have removed
    // that entity.
    for (EntityRef& enemy : enemies)
        if (Entity* entity = enemy.Get())
            damageable.Kill(*entity, kScriptKillKind, nullptr);
}

void SpawnSkipToWave(lua_State* L, SpawnManager& manager) {
    // Stored without a range check. ChooseWave copes with any number: below 1 it takes the first
    // wave list, beyond the end the last one.
    manager.currentWave = SpawnArgInt(L, 1);
    manager.SetState(SpawnManager::kState_WaveStart);
    // The timer and intensity are cleared after SetState, so these zeros hold whatever the state
    // change does to them.
    manager.stateTimer = 0.0f;
    manager.intensity = 0.0f;
}

int SpawnGetDestroyedTargetName(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const SpawnManager* manager = CurrentSpawnManager();
    const Name name = manager != nullptr ? manager->GetDestroyedDefenseTargetName() : Name();
    // lua_pushstring copies the text, so the local name may end with this function. An empty name
    // is pushed as an empty string.
    lua_pushstring(L, name.IsEmpty() ? "" : name.CStr());
    return 1;
}

// Changes the invulnerability count of every defense target with a
// damageable: change(count) is the new count.
template <int32_t (*Change)(int32_t)>
void SpawnChangeInvulnerability(SpawnManager& manager) {
    RulesDamageable& damageable = GetRulesDamageable();
    for (SpawnManager::DefenseTarget& target : manager.defenseTargets) {
        Entity* entity = target.entity.Get();
        // Works on each target's own count, so targets with different counts stay different. Those
        // without an entity or damageable are skipped.
        if (entity != nullptr && damageable.HasDamageable(*entity))
            damageable.SetInvulnerableCount(*entity, Change(damageable.GetInvulnerableCount(*entity)));
    }
}

// The count nests: two calls with true need two with false before a target is back at its earlier
// count.
int32_t SpawnCountUp(int32_t count) { return count + 1; }
// Stops at 0, so a release without a matching call does not make the count negative: 2 becomes 1,
// and 0 stays 0.
int32_t SpawnCountDown(int32_t count) { return count > 0 ? count - 1 : count; }
// Moves by one step: 0 becomes 1 and 1 becomes 0, but 2 becomes 1, which is still above 0.
int32_t SpawnCountToggle(int32_t count) { return count <= 0 ? count + 1 : count - 1; }

void SpawnSetTargetsInvulnerable(lua_State* L, SpawnManager& manager) {
    if (LuaToBool(L, 1))
        SpawnChangeInvulnerability<SpawnCountUp>(manager);
    else
        SpawnChangeInvulnerability<SpawnCountDown>(manager);
}

void SpawnToggleTargetsInvulnerable(lua_State*, SpawnManager& manager) {
    SpawnChangeInvulnerability<SpawnCountToggle>(manager);
}

void SpawnKillAllTargets(lua_State*, SpawnManager& manager) {
    RulesDamageable& damageable = GetRulesDamageable();
    for (SpawnManager::DefenseTarget& target : manager.defenseTargets) {
        Entity* entity = target.entity.Get();
        if (entity != nullptr && damageable.HasDamageable(*entity))
            damageable.Kill(*entity, kScriptKillKind, nullptr);
    }
}

int SpawnSetAIBehavior(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    // Entities without an AI controller are ignored. No spawn manager is involved, so this also
    // works for enemies that were never registered with one.
    if (entity != nullptr && seams.HasAIController(*entity))
        seams.SetInitialBehavior(*entity, LuaToIntOrPointer(L, 2));
    return 0;
}

void SpawnSetOverrideIntensity(lua_State* L, SpawnManager& manager) {
    // Since 0 stands for no override, passing 0, or something that is not a number, also ends an
    // earlier override.
    const float value = LuaNumberToFloat(lua_tonumber(L, 1));
    // A value that is not finite turns the override off.
    manager.overrideIntensity = std::isfinite(value) ? value : 0.0f;
}

int SpawnGetNumActivePlayers(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    // The lock-step count of the current rules, of any kind.
    const GameSession* session = GetCurrentGameSession();
    // Answers 1, not 0, without a session or rules, so a script that scales by the number of
    // players still has a usable factor.
    lua_pushnumber(L, session != nullptr && session->Rules() != nullptr ? GetNumSessionPlayers() : 1);
    return 1;
}

}  // namespace

// Entries with SpawnAction stand in parentheses because the macro would otherwise split them at
// the comma between the template arguments. The number there is part of the script interface:
// after a change, scripts that pass the old number of arguments are ignored without an error.
YX_SCRIPT_FUNCTION(game, "EnableSpawnManager", SpawnSetFlag<&SpawnManager::enabled>)
YX_SCRIPT_FUNCTION(game, "IsSpawnManagerEnabled", SpawnGetFlag<&SpawnManager::enabled>)
YX_SCRIPT_FUNCTION(game, "GetCurrentWave", SpawnGetCurrentWave)
YX_SCRIPT_FUNCTION(game, "PauseSpawnManager", SpawnSetFlag<&SpawnManager::paused>)
YX_SCRIPT_FUNCTION(game, "ShowSpawnManagerIntensity", SpawnSetFlag<&SpawnManager::showIntensity>)
YX_SCRIPT_FUNCTION(game, "IsSpawnManagerIntensityShowing", SpawnGetFlag<&SpawnManager::showIntensity>)
YX_SCRIPT_FUNCTION(game, "AllowSpawnManagerEvents", SpawnSetFlag<&SpawnManager::eventsAllowed>)
YX_SCRIPT_FUNCTION(game, "AreSpawnManagerEventsAllowed", SpawnGetFlag<&SpawnManager::eventsAllowed>)
YX_SCRIPT_FUNCTION(game, "AddSpawnEventWaveRange", SpawnAddEventWaveRange)
YX_SCRIPT_FUNCTION(game, "BeginEvent", (SpawnAction<1, SpawnBeginEvent>))
YX_SCRIPT_FUNCTION(game, "CleanStopSpawnEvent", (SpawnAction<0, SpawnCleanStopEvent>))
YX_SCRIPT_FUNCTION(game, "SetSpawnManagerAttributes", (SpawnAction<1, SpawnSetAttributes>))
YX_SCRIPT_FUNCTION(game, "InitializeSpawnManager", (SpawnAction<1, SpawnInitialize>))
YX_SCRIPT_FUNCTION(game, "ReInitializeSpawnManagerForSubMission", (SpawnAction<0, SpawnReInitialize>))
YX_SCRIPT_FUNCTION(game, "SetSpawnManagerToDefenseConfig", (SpawnAction<0, SpawnDefenseConfig>))
YX_SCRIPT_FUNCTION(game, "SetSpawnManagerToBossConfig", (SpawnAction<0, SpawnBossConfig>))
YX_SCRIPT_FUNCTION(game, "SetSpawnManagerToTutorialConfig", (SpawnAction<0, SpawnTutorialConfig>))
YX_SCRIPT_FUNCTION(game, "SetSpawnManagerWaveCount", (SpawnAction<1, SpawnSetWaveCount>))
YX_SCRIPT_FUNCTION(game, "TriggerSpawnManagerWaveCount", SpawnTriggerWaveCount)
YX_SCRIPT_FUNCTION(game, "TriggerSpawnManagerWaveComplete", SpawnTriggerWaveComplete)
YX_SCRIPT_FUNCTION(game, "RegisterEnemyWithSpawnManager", (SpawnAction<3, SpawnRegisterEnemy>))
YX_SCRIPT_FUNCTION(game, "SetDefenseTargetAnnotationOffset", (SpawnAction<4, SpawnSetAnnotationOffset>))
YX_SCRIPT_FUNCTION(game, "SetDefenseTargetForTutorial", (SpawnAction<1, SpawnSetTutorialTarget>))
YX_SCRIPT_FUNCTION(game, "GetSpawnManagerDefenseTarget", SpawnGetDefenseTarget)
YX_SCRIPT_FUNCTION(game, "SetSpawnerForTutorial", (SpawnAction<1, SpawnSetTutorialSpawner>))
YX_SCRIPT_FUNCTION(game, "TriggerSpawnerForTutorial", (SpawnAction<2, SpawnTriggerTutorialSpawner>))
YX_SCRIPT_FUNCTION(game, "ForceOpenMonsterCloset", (SpawnAction<1, SpawnForceOpenCloset>))
YX_SCRIPT_FUNCTION(game, "DisableAllMonsterClosetEffects", (SpawnAction<1, SpawnDisableClosetEffects>))
YX_SCRIPT_FUNCTION(game, "SetMonsterClosetPushRadius", (SpawnAction<1, SpawnSetPushRadius>))
YX_SCRIPT_FUNCTION(game, "CompleteDefenseMission", (SpawnAction<0, SpawnCompleteDefenseMission>))
YX_SCRIPT_FUNCTION(game, "SkipToWave", (SpawnAction<1, SpawnSkipToWave>))
YX_SCRIPT_FUNCTION(game, "GetNameOfDestroyedDefenseTarget", SpawnGetDestroyedTargetName)
YX_SCRIPT_FUNCTION(game, "SetAllDefenseTargetsInvulnerable", (SpawnAction<1, SpawnSetTargetsInvulnerable>))
YX_SCRIPT_FUNCTION(game, "KillAllDefenseTargets", (SpawnAction<0, SpawnKillAllTargets>))
YX_SCRIPT_FUNCTION(game, "ToggleAllDefenseTargetsInvulnerable", (SpawnAction<0, SpawnToggleTargetsInvulnerable>))
YX_SCRIPT_FUNCTION(game, "SetAIBehavior", SpawnSetAIBehavior)
YX_SCRIPT_FUNCTION(game, "SetOverrideDesiredIntensity", (SpawnAction<1, SpawnSetOverrideIntensity>))
YX_SCRIPT_FUNCTION(game, "GetNumActivePlayers", SpawnGetNumActivePlayers)

}  // namespace Yx

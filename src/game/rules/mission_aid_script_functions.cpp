// The mission aids' script functions of the game namespace: bosses and the
// boss effect, defense markers, sniper perches, looping sounds, tutorial
// annotations, the master emplacement orientation, the hover floor, the
// annotations switch, rumble, ignored buttons and unpausing.
//
// The argument conventions are those of mission_rules_script_functions.cpp:
// exact counts (or the ranges given), truncated numbers, entity objects or
// names, resource names resolved as names only. Without mission rules the
// functions do nothing, except game.setRumbleEnable, which needs none.
#include <cmath>

#include "core/math_util.h"
#include "effects/effect.h"
#include "game/rules/vantor_rules.h"
#include "input/input_manager.h"
#include "net/current_session.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/lockstep_gateway.h"
#include "sim/world_type.h"

namespace Yx {

namespace {

// The most sniper-perch names one call takes.
constexpr int kMaxPerchNames = 9;
// The buttons game.IgnoreA and game.IgnoreTrigger ignore.
constexpr int32_t kIgnoreButtonA = 2;
constexpr int32_t kIgnoreButtonTrigger = 10;
constexpr float kRadiansPerDegree = 0.017453292f;

// A number argument as a float; absent or not a number reads 0.
float AidFloat(lua_State* L, int index) { return LuaNumberToFloat(lua_tonumber(L, index)); }

// An entity of the Game world registered under name, or null.
Entity* FindGameEntity(const char* name) {
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    return game != nullptr && name != nullptr && name[0] != '\0' ? game->EntityNames().FindEntity(Name::Intern(name))
                                                                 : nullptr;
}

// No arguments: operation on the rules.
template <void (VantorRules::*Operation)()>
int AidOnRules(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        (rules->*Operation)();
    return 0;
}

int AidAddBoss(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    VantorRules* rules = GetVantorRules();
    Entity* boss = LuaFindEntity(L, 1);
    if (rules != nullptr && boss != nullptr)
        rules->AddBoss(boss);
    return 0;
}

int AidSetBossAlive(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->SetBossAlive(LuaToBool(L, 1));
    return 0;
}

int AidSetBossStageInfo(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->SetBossStageInfo(LuaNumberToInt(lua_tonumber(L, 1)), LuaNumberToInt(lua_tonumber(L, 2)));
    return 0;
}

int AidCreateBossEffect(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    VantorRules* rules = GetVantorRules();
    const char* name = LuaGetResourceName(L, 1);
    const RsRef<Effect> effect = name != nullptr && name[0] != '\0' ? RsRef<Effect>::Resolve(name) : RsRef<Effect>();
    if (rules == nullptr || !effect.IsValid())
        return 0;
    const char* joint = LuaToString(L, 3);
    rules->CreateBossEffect(effect, LuaFindEntity(L, 2), joint[0] != '\0' ? Name::Intern(joint) : Name(),
                            LuaToIntOrPointer(L, 4));
    return 0;
}

int AidSetRumbleEnable(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const bool enabled = LuaToBool(L, 1);
    InputManager::Get().SetRumbleEnabled(enabled);
    InputRecords::Get().rumbleEnabled = enabled;  // the copy rumble requests read
    return 0;
}

int AidAddSniperPerch(lua_State* L) {
    const int count = lua_gettop(L);
    if (count > kMaxPerchNames)
        return 0;
    VantorRules* rules = GetVantorRules();
    if (rules == nullptr)
        return 0;
    Array<Entity*> entities;
    for (int i = 1; i <= count; ++i)
        if (lua_type(L, i) == LUA_TSTRING)
            if (Entity* entity = FindGameEntity(lua_tostring(L, i)))
                entities.PushBack(entity);
    if (!entities.IsEmpty())
        rules->AddSniperPerch(entities);
    return 0;
}

Name AidKey(lua_State* L, int index) {
    const char* key = LuaToString(L, index);
    return key[0] != '\0' ? Name::Intern(key) : Name();
}

// Key; parameter name (optional); value (0); 3D (false); x, y, z (the
// origin unless the fifth argument is given).
int AidPlayLoopingSound(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 7)
        return 0;
    VantorRules* rules = GetVantorRules();
    if (rules == nullptr)
        return 0;
    const vec3 position = count >= 5 ? vec3(AidFloat(L, 5), AidFloat(L, 6), AidFloat(L, 7)) : vec3(0.0f, 0.0f, 0.0f);
    rules->PlayLoopingSound(AidKey(L, 1), AidKey(L, 2), AidFloat(L, 3), LuaToBool(L, 4), position);
    return 0;
}

int AidUpdateLoopingSound(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 3)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->UpdateLoopingSound(AidKey(L, 1), AidKey(L, 2), AidFloat(L, 3));
    return 0;
}

int AidStopLoopingSound(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->StopLoopingSound(AidKey(L, 1));
    return 0;
}

// Entity; x, y, z offset (the origin unless the second argument is given).
int AidAddTutorialAnnotationEntity(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 4)
        return 0;
    VantorRules* rules = GetVantorRules();
    Entity* entity = LuaFindEntity(L, 1);
    if (rules == nullptr || entity == nullptr)
        return 0;
    const vec3 offset = count >= 2 ? vec3(AidFloat(L, 2), AidFloat(L, 3), AidFloat(L, 4)) : vec3(0.0f, 0.0f, 0.0f);
    rules->AddTutorialArrow(entity, offset);
    return 0;
}

int AidSetMasterEmplacementOrientation(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    VantorRules* rules = GetVantorRules();
    if (rules == nullptr)
        return 0;
    const float angle = AidFloat(L, 1) * kRadiansPerDegree;
    const vec3 forward(Sin(angle), 0.0f, Cos(angle));
    rules->masterEmplacementOrientation = quat::LookRotation(forward, vec3(0.0f, 1.0f, 0.0f));
    return 0;
}

int AidSetWorldMinimumHoverHeight(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (VantorRules* rules = GetVantorRules())
        rules->minimumHoverHeight = AidFloat(L, 1);
    return 0;
}

int AidToggleAnnotations(lua_State*) {
    if (VantorRules* rules = GetVantorRules())
        rules->annotationsEnabled = !rules->annotationsEnabled;
    return 0;
}

// Each peer submits one message for its own player; the gateway applies
// every peer's in a later tick, alike everywhere.
template <int32_t Button>
int AidIgnoreButton(lua_State*) {
    LockstepGateway* gateway = GetLockstepGateway();
    if (GetCurrentGameSession() == nullptr || gateway == nullptr)
        return 0;
    auto* message = new InputMessage_IgnoreButton();
    message->button = Button;
    gateway->SendInputMessage(message);
    return 0;
}

int AidUnpause(lua_State*) {
    if (VantorRules* rules = GetVantorRules())
        rules->Unpause();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "AddBoss", AidAddBoss)
YX_SCRIPT_FUNCTION(game, "ClearBosses", AidOnRules<&VantorRules::ClearBosses>)
YX_SCRIPT_FUNCTION(game, "SetBossAlive", AidSetBossAlive)
YX_SCRIPT_FUNCTION(game, "SetBossStageInfo", AidSetBossStageInfo)
YX_SCRIPT_FUNCTION(game, "CreateBossEffect", AidCreateBossEffect)
YX_SCRIPT_FUNCTION(game, "DestroyBossEffect", AidOnRules<&VantorRules::DestroyBossEffect>)
YX_SCRIPT_FUNCTION(game, "CreateDefenseMarkers", AidOnRules<&VantorRules::CreateDefenseMarkers>)
YX_SCRIPT_FUNCTION(game, "ClearMissionObjectiveMarkers", AidOnRules<&VantorRules::ClearDefenseMarkers>)
YX_SCRIPT_FUNCTION(game, "setRumbleEnable", AidSetRumbleEnable)
YX_SCRIPT_FUNCTION(game, "AddSniperPerch", AidAddSniperPerch)
YX_SCRIPT_FUNCTION(game, "PlayLoopingSound", AidPlayLoopingSound)
YX_SCRIPT_FUNCTION(game, "UpdateLoopingSound", AidUpdateLoopingSound)
YX_SCRIPT_FUNCTION(game, "StopLoopingSound", AidStopLoopingSound)
YX_SCRIPT_FUNCTION(game, "AddTutorialAnnotationEntity", AidAddTutorialAnnotationEntity)
YX_SCRIPT_FUNCTION(game, "ClearTutorialAnnotationEntities", AidOnRules<&VantorRules::ClearTutorialArrows>)
YX_SCRIPT_FUNCTION(game, "SetMasterEmplacementOrientation", AidSetMasterEmplacementOrientation)
YX_SCRIPT_FUNCTION(game, "SetWorldMinimumHoverHeight", AidSetWorldMinimumHoverHeight)
YX_SCRIPT_FUNCTION(game, "ToggleAnnotations", AidToggleAnnotations)
YX_SCRIPT_FUNCTION(game, "IgnoreA", AidIgnoreButton<kIgnoreButtonA>)
YX_SCRIPT_FUNCTION(game, "IgnoreTrigger", AidIgnoreButton<kIgnoreButtonTrigger>)
YX_SCRIPT_FUNCTION(game, "Unpause", AidUnpause)

}  // namespace Yx

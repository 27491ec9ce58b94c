// The scripts' spawns and kills: the debug summons, game.SpawnAtPosition,
// debug.Azrael and the kills of one entity or of a team's AI entities.
//
// They need no gate of their own: scripts reach a game only through its
// data and through lock-step debug commands, which the session refuses from
// every peer alike unless it was set up to allow them.
// Lock-step: AI entities are walked in the controller list's order.
#include <cmath>
#include <cstdint>

#include "animation/locomotion/co_locomotion_character.h"
#include "core/euler.h"
#include "game/combat/co_damageable.h"
#include "game/player/world_script_support.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_lib_prototype.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"

namespace Yx {

namespace {

// The birth animation of debug.SummonAtEntity: its selector and blend.
constexpr int32_t kSummonBirthSelector = 17;
constexpr float kSummonBirthBlend = 0.0f;
// game.PlayBirthAnim's blend for a negative argument; seconds.
constexpr float kDefaultBirthBlend = 0.1f;

// Returns the number of Lua results: none for a failed spawn, one for the new entity. The summon
// and spawn functions pass it straight on as their own result.
int PushSpawned(lua_State* L, Entity* entity) {
    if (entity == nullptr)
        return 0;
    LuaPushObject(L, entity);
    return 1;
}

// Arguments: prototype, then optional team and player index. The spawn point comes from the
// player, so without a player nothing is spawned.
int Summon(lua_State* L) {
    if (!world_script::CountIn(L, 1, 3))
        return 0;
    Entity* player = world_script::PlayerOrCommandPlayer(world_script::IntArgOr(L, 3, -1));
    world_script::SpawnRequest request;
    request.prototype = LuaGetPrototype(L, 1);
    const int32_t team = world_script::IntArgOr(L, 2, world_script::kAnyTeam);
    // An omitted team and an explicit kAnyTeam read the same here, and both become the owner's
    // team.
    request.teamMode = team == world_script::kAnyTeam ? world_script::kOwnerTeam : team;
    request.owner = player;
    request.snapToGround = true;
    // The null test has to come first, as GetSummonPoint takes the player by reference; it also
    // fills in the request's position.
    if (player == nullptr || !GetSummonPoint(*player, request.position))
        return 0;
    return PushSpawned(L, world_script::Spawn(request, "debug.Summon"));
}

// Arguments: prototype, x, y, z, then optional team, player index, snap flag and name.
int SummonAt(lua_State* L) {
    if (!world_script::CountIn(L, 4, 8))
        return 0;
    world_script::SpawnRequest request;
    request.prototype = LuaGetPrototype(L, 1);
    request.position = world_script::VectorArg(L, 2);
    request.teamMode = world_script::IntArgOr(L, 5, world_script::kOwnerTeam);
    // The player argument counts just for negative team modes. With team 2, for example, argument
    // 6 is not read and the owner keeps the request's default.
    if (request.teamMode < 0)
        request.owner = world_script::PlayerOrCommandPlayer(world_script::IntArgOr(L, 6, -1));
    request.snapToGround = world_script::FlagArgOr(L, 7, true);
    request.name = LuaToString(L, 8);
    return PushSpawned(L, world_script::Spawn(request, "debug.SummonAt"));
}

// Arguments: prototype, the entity to spawn at, and an optional flag for the birth animation.
int SummonAtEntity(lua_State* L) {
    if (!world_script::CountIn(L, 2, 3))
        return 0;
    Entity* at = LuaFindEntity(L, 2);
    CoTransform* transform = at != nullptr ? at->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return 0;
    world_script::SpawnRequest request;
    request.prototype = LuaGetPrototype(L, 1);
    // The pose is taken once, at the time of the call; the new entity does not follow the other
    // one. Nothing here asks for a ground snap.
    request.position = transform->GetAbsPosition();
    request.orientation = transform->GetAbsOrientation();
    request.teamMode = world_script::kOwnerTeam;
    Entity* entity = world_script::Spawn(request, "debug.SummonAtEntity");
    // The animation is an extra: an entity without a locomotion character is still returned to the
    // script.
    if (entity != nullptr && world_script::FlagArgOr(L, 3, false))
        if (CoLocomotionCharacter* locomotion = CoLocomotionCharacter::Of(entity))
            locomotion->PlayBirthAnim(kSummonBirthSelector, kSummonBirthBlend);
    return PushSpawned(L, entity);
}

// Arguments: prototype, domain, x, y, z, then optional team, snap flag, name and three Euler
// angles.
int SpawnAtPosition(lua_State* L) {
    if (!world_script::CountIn(L, 5, 11))
        return 0;
    world_script::SpawnRequest request;
    request.prototype = LuaGetPrototype(L, 1);
    request.domain = LuaGetDomain(L, 2);
    request.position = world_script::VectorArg(L, 3);
    const int32_t team = world_script::IntArgOr(L, 6, world_script::kAnyTeam);
    // Unlike debug.Summon, an omitted team keeps the prototype's own team instead of taking an
    // owner's.
    request.teamMode = team == world_script::kAnyTeam ? world_script::kKeepPrototypeTeam : team;
    request.snapToGround = world_script::FlagArgOr(L, 7, true);
    request.name = LuaToString(L, 8);
    // lua_tonumber gives 0 for an absent argument, so a call with five arguments spawns with all
    // angles 0.
    const vec3 angles = vec3(LuaNumberToFloat(lua_tonumber(L, 9)), LuaNumberToFloat(lua_tonumber(L, 10)),
                             LuaNumberToFloat(lua_tonumber(L, 11)));
    // Tested before the quaternion is built; one bad angle refuses the whole spawn.
    if (!world_script::RequireFinite(angles, "game.SpawnAtPosition"))
        return 0;
    request.orientation = quat::FromEuler(Euler(angles.x, angles.y, angles.z));
    return PushSpawned(L, world_script::Spawn(request, "game.SpawnAtPosition"));
}

void KillOrDestroy(Entity& entity, bool destroy) {
    CoDamageable* damageable = CoDamageable::Of(&entity);
    // An entity without a damageable has nothing to kill, so it is destroyed even when destroy is
    // false.
    if (damageable == nullptr || destroy)
        world_script::DestroyCounted(entity);
    else
        damageable->Kill(DamageTypes(world_script::kScriptKillDamage), nullptr);
}

// Kills and destroys may take entities off the lists: the entities are
// held by handles while the walk runs.
void ForEachAIEntity(int32_t team, void (*action)(Entity& entity, bool flag), bool flag) {
    // The list is complete before the first action runs, so entities that an action spawns are not
    // visited. The handles keep the collected order, which lock-step relies on.
    Array<Entity*> found(kMEMTAG_Gameplay);
    world_script::CollectAIEntities(team, found);
    Array<EntityRef> handles(kMEMTAG_Gameplay);
    for (Entity* entity : found)
        handles.PushBack(EntityRef(entity));
    for (EntityRef& handle : handles)
        if (Entity* entity = handle.Get(); entity != nullptr && !entity->IsDestroyed())
            action(*entity, flag);
}

int Azrael(lua_State* L) {
    if (!world_script::CountIn(L, 0, 2))
        return 0;
    // The flag is argument 1 and the team argument 2. With no arguments it kills, rather than
    // destroys, the AI entities of any team.
    ForEachAIEntity(world_script::IntArgOr(L, 2, world_script::kAnyTeam), KillOrDestroy, world_script::FlagArgOr(L, 1, false));
    return 0;
}

int Kill(lua_State* L) {
    if (!world_script::CountIn(L, 1, 2))
        return 0;
    // An entity that is not found is passed over without a message.
    if (Entity* entity = LuaFindEntity(L, 1))
        KillOrDestroy(*entity, world_script::FlagArgOr(L, 2, false));
    return 0;
}

// Treats a missing damageable the opposite way to KillOrDestroy: such an entity is left alone,
// even when destroy is true.
void KillNonImmortal(Entity& entity, bool destroy) {
    CoDamageable* damageable = CoDamageable::Of(&entity);
    if (damageable == nullptr || damageable->immortal)
        return;
    if (destroy)
        world_script::DestroyCounted(entity);
    else
        damageable->Kill(DamageTypes(world_script::kScriptKillDamage), nullptr);
}

int KillAllNonImmortals(lua_State* L) {
    // The team is required here, unlike in debug.Azrael, so a call without arguments kills
    // nothing.
    if (world_script::CountIn(L, 1, 1))
        ForEachAIEntity(LuaToIntOrPointer(L, 1), KillNonImmortal, false);
    return 0;
}

int DestroyAllNonImmortals(lua_State* L) {
    // Shares the walk and the immortal test with KillAllNonImmortals; the flag true is the sole
    // difference.
    if (world_script::CountIn(L, 1, 1))
        ForEachAIEntity(LuaToIntOrPointer(L, 1), KillNonImmortal, true);
    return 0;
}

int PlayBirthAnim(lua_State* L) {
    if (!world_script::CountIn(L, 2, 3))
        return 0;
    CoLocomotionCharacter* locomotion = CoLocomotionCharacter::Of(LuaFindEntity(L, 1));
    if (locomotion == nullptr)
        return 0;
    // A missing argument becomes -1 and so joins the negative case below: no argument gives 0.1,
    // while an explicit 0 or 0.25 is kept. NaN and infinity also give 0.1.
    const float blend = lua_gettop(L) >= 3 ? LuaNumberToFloat(lua_tonumber(L, 3)) : -1.0f;
    locomotion->PlayBirthAnim(LuaToIntOrPointer(L, 2), blend < 0.0f || !std::isfinite(blend) ? kDefaultBirthBlend : blend);
    return 0;
}

}  // namespace

// The first macro argument is the script table and the quoted name the function in it, so renaming
// either breaks the scripts that call it.
YX_SCRIPT_FUNCTION(game, "Kill", Kill)
YX_SCRIPT_FUNCTION(game, "KillAllNonImmortals", KillAllNonImmortals)
YX_SCRIPT_FUNCTION(game, "DestroyAllNonImmortals", DestroyAllNonImmortals)
YX_SCRIPT_FUNCTION(game, "SpawnAtPosition", SpawnAtPosition)
YX_SCRIPT_FUNCTION(game, "PlayBirthAnim", PlayBirthAnim)
YX_SCRIPT_FUNCTION(debug, "Summon", Summon)
YX_SCRIPT_FUNCTION(debug, "SummonAt", SummonAt)
YX_SCRIPT_FUNCTION(debug, "SummonAtEntity", SummonAtEntity)
YX_SCRIPT_FUNCTION(debug, "Azrael", Azrael)

}  // namespace Yx

/*
 * Reads Lua arguments, gathers players and AI entities from the running game, and creates or
 * destroys entities on behalf of scripts. The readers for counts and optional arguments go by the
 * stack height, so they have to run before a function pushes its results. Player lookups go
 * through the current rules and find nobody without them. Spawn checks its request before it
 * creates anything, then gives the new entity its team and name. The one state kept here is the
 * command player's index, which is resolved to an entity anew at each request.
 */
#include "game/player/world_script_support.h"

#include <cmath>

#include "core/trace.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/player/spawn_position_search.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_combat_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

// Looked up in the type registry at run time; while no type of this name is found,
// CollectAIEntities adds nothing.
constexpr const char kWorldScriptAIType[] = "CoControllerAI";
// Sets a snapped spawn just above the ground: a ground height of 5 gives 5.001.
constexpr float kSpawnGroundLift = 0.001f;
int32_t g_commandPlayerIndex = 0;

}  // namespace

namespace world_script {

// Both limits are inclusive, and a nil passed explicitly counts as an argument.
bool CountIn(lua_State* L, int low, int high) {
    const int count = lua_gettop(L);
    return count >= low && count <= high;
}

// Leaves the stack unchanged. A string that spells a number is converted by lua_tonumber and
// counts as that number.
vec3 VectorArg(lua_State* L, int first) {
    return vec3(LuaNumberToFloat(lua_tonumber(L, first)), LuaNumberToFloat(lua_tonumber(L, first + 1)),
                LuaNumberToFloat(lua_tonumber(L, first + 2)));
}

void PushVector(lua_State* L, const vec3& v) {
    lua_pushnumber(L, lua_Number(v.x));
    lua_pushnumber(L, lua_Number(v.y));
    lua_pushnumber(L, lua_Number(v.z));
}

// Both tests are needed: lua_isnil is false for an index above the top of the stack, so an
// argument left out is caught by the count.
int32_t IntArgOr(lua_State* L, int index, int32_t fallback) {
    return lua_gettop(L) >= index && !lua_isnil(L, index) ? LuaToIntOrPointer(L, index) : fallback;
}

// An explicit false is kept and does not turn into the fallback, which matters for flags that
// default to true.
bool FlagArgOr(lua_State* L, int index, bool fallback) {
    return lua_gettop(L) >= index && !lua_isnil(L, index) ? LuaToBool(L, index) : fallback;
}

bool RequireFinite(const vec3& v, const char* function) {
    if (IsFinite(v))
        return true;
    Trace::Printf(TT_Lua, TL_Warning, "%s: refused a vector that is not finite", function);
    return false;
}

bool PositionOf(Entity& entity, vec3& out) {
    CoTransform* transform = entity.GetCoTransform();
    if (transform == nullptr)
        return false;
    out = transform->GetAbsPosition();
    return true;
}

// Appends to out without clearing it. The one test made here is that the slot gives an entity;
// health is not looked at.
void CollectLivePlayers(Array<Entity*>& out) {
    GameRules* rules = GameRules::Current();
    if (rules == nullptr)
        return;
    for (uint32_t i = 0; i < rules->PlayerCount(); ++i)
        if (Entity* player = rules->GetPlayerEntity(int32_t(i)))
            out.PushBack(player);
}

Entity* PlayerOrCommandPlayer(int32_t index) {
    if (index < 0)
        return GetCommandPlayerEntity();
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
}

void CollectAIEntities(int32_t team, Array<Entity*>& out) {
    if (team < 0 || team > kAnyTeam)
        return;
    SimulationManager* manager = SimulationManager::Get();
    const SimWorld* world = manager != nullptr ? manager->World(WORLD_Game) : nullptr;
    const RTTIType* type = TypeRegistry::FindByName(kWorldScriptAIType);
    // A missing manager, world or type ends up as -1 here, just like a list that is not found, so
    // one test covers them all.
    const int32_t list = world != nullptr && type != nullptr ? world->FindComponentListIndex(*type) : -1;
    if (list < 0)
        return;
    // The list is the controllers' (players' too): AI controllers only.
    for (Component* component : world->TypeList(uint32_t(list))) {
        if (!component->GetType().IsDerivedFrom(*type))
            continue;
        Entity* entity = component->GetEntity();
        // An entity already marked as destroyed can still have its controller in the list and is
        // skipped.
        if (entity != nullptr && !entity->IsDestroyed() && (team == kAnyTeam || entity->GetTeamIndex() == team))
            out.PushBack(entity);
    }
}

void DestroyCounted(Entity& entity) {
    if (CoDamageable* damageable = CoDamageable::Of(&entity)) {
        MissionRulesServices& mission = GetMissionRulesServices();
        if (damageable->countedByRules && mission.IsMissionRules()) {
            // Cleared before the rules are told, so the same unit cannot be reported twice. The
            // report comes before Destroy, while the entity is still intact.
            damageable->countedByRules = false;
            mission.OnCountedEnemyDied(entity);
        }
    }
    entity.Destroy();
}

Entity* Spawn(const SpawnRequest& request, const char* function) {
    // Accepts -2 to 12; kAnyTeam, which is 13, is valid as a filter but not for a spawn.
    if (request.prototype == nullptr || request.teamMode < kKeepPrototypeTeam || request.teamMode >= kAnyTeam)
        return nullptr;
    if (!RequireFinite(request.position, function))
        return nullptr;
    vec3 position = request.position;
    float ground = 0.0f;
    // Without ground below, the requested height is kept and the spawn goes ahead.
    if (request.snapToGround && GetSpawnSearchWorld().GroundHeight(position, ground))
        position.y = ground + kSpawnGroundLift;
    Domain* domain = request.domain != nullptr ? request.domain : KnownDomainTable::Get(kKD_GameMission);
    Entity* entity = Prototype::CreateEntity(position, request.prototype, domain, Prototype::kCreate_AddToWorld,
                                             request.orientation);
    if (entity == nullptr)
        return nullptr;
    // An owner that is null or has no team component leaves the new entity with its prototype's
    // team; the spawn still succeeds.
    if (request.teamMode == kOwnerTeam) {
        if (request.owner != nullptr && request.owner->GetCachedComponent(kEntityCache_Team) != nullptr)
            GetCombatGameplay().SetTeam(*entity, request.owner->GetTeamIndex(), false);
    } else if (request.teamMode >= 0) {
        GetCombatGameplay().SetTeam(*entity, request.teamMode, false);
    }
    if (request.name != nullptr && request.name[0] != '\0')
        entity->SetName(Name::Intern(request.name));
    return entity;
}

}  // namespace world_script

Entity* GetCommandPlayerEntity() {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetPlayerEntity(g_commandPlayerIndex) : nullptr;
}

int32_t GetCommandPlayerIndex() { return g_commandPlayerIndex; }

// The index is stored as given and used only when the entity is asked for, so it may be set before
// that player exists.
void SetCommandPlayerIndex(int32_t index) { g_commandPlayerIndex = index; }

// Follows the player's own Z axis: from (0, 2, 0) facing +Z the point is (0, 2, 10). The height is
// not fitted to the ground here; Spawn does that when snapToGround is set.
bool GetSummonPoint(Entity& player, vec3& out) {
    CoTransform* transform = player.GetCoTransform();
    if (transform == nullptr)
        return false;
    out = transform->GetAbsPosition() + transform->GetAbsZAxis() * kSummonDistance;
    return true;
}

}  // namespace Yx

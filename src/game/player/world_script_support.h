// What the world-query and debug script functions share: argument reading
// by the conventions of the game's script functions (a wrong count gives no
// result and no effect; vectors as three numbers; an entity as a live entity
// or its name, never raising), the players of the current game, the Game
// world's AI entities in list order, and the spawn of a prototype for a
// script.
//
// Threading: main thread, inside the Game tick (or a script run outside it).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/quat.h"
#include "core/vec3.h"

struct lua_State;

namespace Yx {

class Domain;
class Entity;
class RTTIPrototype;

namespace world_script {

// Team values: 0 to 12 are teams; 13 means any team (filters) or the
// function's default (spawns); -2 keeps the prototype's team; -1 copies the
// owner's.
inline constexpr int32_t kAnyTeam = 13;
inline constexpr int32_t kKeepPrototypeTeam = -2;
inline constexpr int32_t kOwnerTeam = -1;
// The damage kind of the scripts' kills.
inline constexpr int32_t kScriptKillDamage = 10;

bool CountIn(lua_State* L, int low, int high);
// The three numbers from index on (0 for a non-number).
vec3 VectorArg(lua_State* L, int first);
void PushVector(lua_State* L, const vec3& v);
// The argument as an integer when present and not nil, else fallback.
int32_t IntArgOr(lua_State* L, int index, int32_t fallback);
// The argument's truth when present and not nil, else fallback.
bool FlagArgOr(lua_State* L, int index, bool fallback);
// false (one log line naming function) for a vector that is not finite.
bool RequireFinite(const vec3& v, const char* function);
// The entity's absolute position; false without a transform.
bool PositionOf(Entity& entity, vec3& out);

// The player entities of the current rules in index order (empty entries
// skipped); nothing without rules.
void CollectLivePlayers(Array<Entity*>& out);
// The player of index, or for a negative index the command player; null
// when there is none.
Entity* PlayerOrCommandPlayer(int32_t index);
// The Game world's entities with an AI controller, in the controller list's
// order, whose team is team (kAnyTeam: all; a team outside 0-13 matches
// none). Handles, so that kills on the way cannot leave a dangling one.
void CollectAIEntities(int32_t team, Array<Entity*>& out);
// Destroys entity; a damageable the rules count as a live enemy tells them
// first that the unit is gone.
void DestroyCounted(Entity& entity);

struct SpawnRequest {
    RTTIPrototype* prototype = nullptr;
    // -2, -1 or a team 0-12; anything else fails the spawn.
    int32_t teamMode = kKeepPrototypeTeam;
    vec3 position;
    // Null: the current mission's domain.
    Domain* domain = nullptr;
    Entity* owner = nullptr;
    bool snapToGround = false;
    // Empty or null: none.
    const char* name = nullptr;
    quat orientation;
};
// The new entity, or null (logged for a refused position) when the spawn
// fails.
Entity* Spawn(const SpawnRequest& request, const char* function);

}  // namespace world_script

// The player entity that console and script commands act on: the current
// rules' player of the command player index (0 until a console command
// names its sender's player). Lock-step state: set only from a lock-step
// input.
Entity* GetCommandPlayerEntity();
int32_t GetCommandPlayerIndex();
void SetCommandPlayerIndex(int32_t index);

// Where the debug summons of a player appear: ahead of the player by this
// distance along its facing, on the ground. World units.
inline constexpr float kSummonDistance = 10.0f;
// The summon point of player (its position kSummonDistance ahead); false
// without a transform.
bool GetSummonPoint(Entity& player, vec3& out);

}  // namespace Yx

// The scripts' world queries: spawn positions, points around players and in
// triggers, random numbers, vector sums, the closest player or damageable,
// skeleton joints. Each checks its argument count first (a wrong count
// gives no result and no effect).
//
// Lock-step: every draw comes from SimRandom or the trigger's world
// generator, players and team members are walked in index and list order.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/euler.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "core/transform.h"
#include "animation/co_skeleton.h"
#include "game/combat/co_damageable.h"
#include "game/player/spawn_position_search.h"
#include "game/player/world_script_support.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "world/triggers/co_player_trigger.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx {

namespace {

// Tries of the trigger variant of the spawn-position search.
constexpr int32_t kTriggerSpawnTries = 12;
// The largest count of game.GetPositionsAroundPlayers.
constexpr int32_t kMaxPositionsAroundPlayers = 1024;
// game.NormalizeVector leaves shorter differences unscaled.
constexpr float kNormalizeMinLength = 1e-5f;
// Turns a 32-bit draw into a fraction in [0, 1): 2147483648 becomes 0.5, and the largest draw,
// 4294967295, stays just below 1.
constexpr double kDrawScale = 1.0 / 4294967296.0;

// Null both for an argument that names no entity and for an entity without a trigger volume; the
// callers answer no result for either.
CoTriggerVolume* TriggerArg(lua_State* L, int index) {
    Entity* entity = LuaFindEntity(L, index);
    return entity != nullptr ? entity->GetComponent<CoTriggerVolume>() : nullptr;
}

// A uniformly random point of the trigger's bounds (three draws from its
// generator, x then y then z), in world space.
vec3 RandomPointInTrigger(CoTriggerVolume& trigger) {
    // The bounds are in the trigger's own frame, so the drawn point still has to be rotated and
    // moved by the transform below.
    const Box3 bounds = trigger.GetBounds();
    RandomGenerator& random = trigger.GetRNG();
    // Each draw is a statement of its own because C++ leaves the order of evaluating function
    // arguments open; drawn inside the vec3 call, the same numbers could land on different axes in
    // different builds.
    const float x = random.FloatInRange(bounds.min.x, bounds.max.x);
    const float y = random.FloatInRange(bounds.min.y, bounds.max.y);
    const float z = random.FloatInRange(bounds.min.z, bounds.max.z);
    const Transform& frame = trigger.GetAbsTransform();
    return frame.position + quat::Rotate(vec3(x, y, z), frame.rotation);
}

// Fills the place of a vector that was not found, so that a failed search has as many results as a
// successful one.
void PushNils(lua_State* L, int count) {
    for (int i = 0; i < count; ++i)
        lua_pushnil(L);
}

// Reads five arguments in a row from first: radius, distance, then three optional flags, of which
// only avoidObjects is on when left out. FindValidSpawnPos passes first = 4 and so reads 4 to 8;
// the trigger variant passes 2 and reads 2 to 6. A changed argument list needs the callers'
// CountIn limits changed with it.
SpawnSearchRequest SearchRequestArgs(lua_State* L, int first, const vec3& start) {
    SpawnSearchRequest request;
    request.start = start;
    request.radius = LuaNumberToFloat(lua_tonumber(L, first));
    request.distance = LuaNumberToFloat(lua_tonumber(L, first + 1));
    request.snapToNav = world_script::FlagArgOr(L, first + 2, false);
    request.requireEmpty = world_script::FlagArgOr(L, first + 3, false);
    request.avoidObjects = world_script::FlagArgOr(L, first + 4, true);
    request.roomCheck = SpawnSearchRoomCheck();
    return request;
}

// A failed search answers nils, never what was left on the stack.
int FindValidSpawnPos(lua_State* L) {
    // Three coordinates, the radius and the distance make the least count of 5; the three flags
    // bring it to 8.
    if (!world_script::CountIn(L, 5, 8))
        return 0;
    const SpawnSearchRequest request = SearchRequestArgs(L, 4, world_script::VectorArg(L, 1));
    vec3 found;
    if (SpawnPositionSearch(GetSpawnSearchWorld()).Find(request, found))
        world_script::PushVector(L, found);
    else
        PushNils(L, 3);
    return 3;
}

// Answers x, y, z and true, or three nils and false once all tries have failed; a missing trigger
// gives no result at all. A try takes three draws from the trigger's generator and the first hit
// ends the loop, so a call uses between 3 and 36 draws.
int FindValidSpawnPosInTrigger(lua_State* L) {
    if (!world_script::CountIn(L, 3, 6))
        return 0;
    CoTriggerVolume* trigger = TriggerArg(L, 1);
    if (trigger == nullptr)
        return 0;
    // The empty start is only a placeholder: the loop puts a new random point there before each
    // search, while the other settings stay the same for all tries.
    SpawnSearchRequest request = SearchRequestArgs(L, 2, vec3());
    const SpawnPositionSearch search(GetSpawnSearchWorld());
    for (int32_t i = 0; i < kTriggerSpawnTries; ++i) {
        request.start = RandomPointInTrigger(*trigger);
        vec3 found;
        if (search.Find(request, found)) {
            world_script::PushVector(L, found);
            lua_pushboolean(L, 1);
            return 4;
        }
    }
    PushNils(L, 3);
    lua_pushboolean(L, 0);
    return 4;
}

// The simulation's generator is lock-step state: only the Game tick draws
// from it. A script that calls between ticks (the user interface, the
// console) would move it on one machine alone, so that is a script error.
void RefuseDrawOutsideTick(lua_State* L, const char* function) {
    const EntityWorld* game = EntityWorld::Get(WORLD_Game);
    // A missing Game world is refused like one that is not ticking.
    if (game != nullptr && game->IsTicking())
        return;
    // lua_error raises the single value on top of the stack, so the script position and the text
    // are joined first. It does not return, which keeps the caller from reaching its draw.
    LuaPushScriptPosition(L);
    lua_pushfstring(L, "game.%s draws from the simulation's generator, which only the Game tick may do", function);
    lua_concat(L, 2);
    lua_error(L);
}

// No live player: an empty table without a draw (a redraw could never end).
int GetPositionsAroundPlayers(lua_State* L) {
    if (!world_script::CountIn(L, 2, 2))
        return 0;
    const float radius = LuaNumberToFloat(lua_tonumber(L, 1));
    const int32_t count = LuaNumberToInt(lua_tonumber(L, 2));
    // Created before the remaining checks, so that each early return below hands the script an
    // empty table rather than no result.
    lua_newtable(L);
    if (count > kMaxPositionsAroundPlayers) {
        Trace::Printf(TT_Lua, TL_Warning, "game.GetPositionsAroundPlayers: refused a count of %d (at most %d)", count,
                      kMaxPositionsAroundPlayers);
        return 1;
    }
    GameRules* rules = GameRules::Current();
    Array<Entity*> live(kMEMTAG_Gameplay);
    world_script::CollectLivePlayers(live);
    // At least one live player is what lets the redraw loop below end. A count of zero or less
    // gives the empty table without a log line.
    if (count <= 0 || live.IsEmpty() || rules == nullptr || !std::isfinite(radius))
        return 1;
    // Placed after the checks, so a call that would not draw anyway is no script error outside the
    // tick.
    RefuseDrawOutsideTick(L, "GetPositionsAroundPlayers");
    const uint32_t slots = rules->PlayerCount();
    Entity* player = nullptr;
    // Draws over all slots, empty ones included, and repeats until one holds an entity. With 4
    // slots and players in 0 and 2, a draw of 7 gives slot 3 and is repeated; a draw of 10 gives
    // slot 2. The number of draws therefore depends on which slots are filled.
    while (player == nullptr)
        player = rules->GetPlayerEntity(int32_t(SimRandom().Next() % slots));
    vec3 centre;
    if (!world_script::PositionOf(*player, centre))
        return 1;
    for (int32_t i = 0; i < count; ++i) {
        // Spreads the points evenly on a level circle at the player's height, starting at +Z and
        // turning towards +X. With count 4 and radius 5 the first offset is (0, 0, 5) and the
        // second, at 90 degrees, (5, 0, 0).
        const float angle = DegToRad(360.0f * float(i) / float(count));
        lua_createtable(L, 3, 0);
        world_script::PushVector(L, vec3(centre.x + radius * Sin(angle), centre.y, centre.z + radius * Cos(angle)));
        // Stores from the top down: with x, y and z above it the point's table is at -4, and each
        // lua_rawseti pops one value, so the table is at -3 for y and at -2 for x.
        for (int k = 3; k >= 1; --k)
            lua_rawseti(L, -1 - k, k);
        // The finished point is on top and the outer table just below it; Lua arrays start at 1,
        // hence i + 1.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// The optional flag replaces the random height by the ground height. Where no ground is found the
// random height stays, and the three draws are taken either way.
int GetRandomPosInTrigger(lua_State* L) {
    if (!world_script::CountIn(L, 1, 2))
        return 0;
    CoTriggerVolume* trigger = TriggerArg(L, 1);
    if (trigger == nullptr)
        return 0;
    vec3 point = RandomPointInTrigger(*trigger);
    float ground = 0.0f;
    if (world_script::FlagArgOr(L, 2, false) && GetSpawnSearchWorld().GroundHeight(point, ground))
        point.y = ground;
    world_script::PushVector(L, point);
    return 3;
}

// Counts the occupants that still resolve to an entity and that the rules know as a player.
// Without the trigger there is no result; with the trigger but without rules the answer is 0.
int GetNumPlayersInTrigger(lua_State* L) {
    if (!world_script::CountIn(L, 1, 1))
        return 0;
    Entity* entity = LuaFindEntity(L, 1);
    const CoPlayerTrigger* trigger = entity != nullptr ? entity->GetComponent<CoPlayerTrigger>() : nullptr;
    GameRules* rules = GameRules::Current();
    if (trigger == nullptr)
        return 0;
    int32_t players = 0;
    for (const TrackedEntry& occupant : trigger->GetOccupants()) {
        int32_t index = -1;
        EntityRef handle = occupant.entity;
        Entity* occupantEntity = handle.Get();
        if (occupantEntity != nullptr && rules != nullptr && rules->GetPlayerIndex(index, occupantEntity))
            ++players;
    }
    lua_pushnumber(L, lua_Number(players));
    return 1;
}

// min(min, max) + r mod |max - min + 1| in 64 bits; one draw whatever the
// arguments, and a modulus of 0 (max = min - 1) answers min(min, max).
int GetRandomInteger(lua_State* L) {
    if (!world_script::CountIn(L, 2, 3))
        return 0;
    // Widened because the span of two 32-bit integers can exceed 32 bits: from -2147483648 to
    // 2147483647 it is 4294967296.
    const int64_t low = LuaNumberToInt(lua_tonumber(L, 1));
    const int64_t high = LuaNumberToInt(lua_tonumber(L, 2));
    RefuseDrawOutsideTick(L, "GetRandomInteger");
    const uint32_t draw = SimRandom().Next();
    const int64_t least = std::min(low, high);
    // For (3, 7) the modulus is 5, so a draw of 12 gives 3 + 2 = 5. Reversed arguments span less:
    // (7, 3) gives |3 - 7 + 1| = 3 and answers from 3 to 5.
    const int64_t modulus = std::abs(high - low + 1);
    lua_pushnumber(L, lua_Number(modulus == 0 ? least : least + int64_t(draw) % modulus));
    return 1;
}

// Interpolates from the first argument towards the second in double precision: 2 and 6 with a draw
// of 2147483648 give 2 + 4 * 0.5 = 4. Reversed arguments work too, running downwards from the
// first.
int GetRandomFloat(lua_State* L) {
    if (!world_script::CountIn(L, 2, 2))
        return 0;
    const double low = lua_tonumber(L, 1);
    const double high = lua_tonumber(L, 2);
    RefuseDrawOutsideTick(L, "GetRandomFloat");
    lua_pushnumber(L, low + (high - low) * double(SimRandom().Next()) * kDrawScale);
    return 1;
}

int GetRandomPlayer(lua_State* L) {
    if (!world_script::CountIn(L, 0, 0))
        return 0;
    Array<Entity*> live(kMEMTAG_Gameplay);
    world_script::CollectLivePlayers(live);
    if (live.IsEmpty()) {
        lua_pushnil(L);
        return 1;
    }
    // A lone player is answered without a draw, so that call is allowed outside the tick. This
    // condition has to match the one that decides on the draw below.
    if (live.Count() > 1)
        RefuseDrawOutsideTick(L, "GetRandomPlayer");
    LuaPushObject(L, live.Count() == 1 ? live[0] : live[SimRandom().Next() % live.Count()]);
    return 1;
}

// The direction from the first point to the second: (1, 0, 0) and (4, 0, 4) differ by (3, 0, 4),
// length 5, which gives (0.6, 0, 0.8). Points that coincide answer the zero vector instead of
// dividing by zero.
int NormalizeVector(lua_State* L) {
    if (!world_script::CountIn(L, 6, 6))
        return 0;
    vec3 d = world_script::VectorArg(L, 4) - world_script::VectorArg(L, 1);
    const float length = d.Length();
    if (length >= kNormalizeMinLength)
        d = d / length;
    world_script::PushVector(L, d);
    return 3;
}

// Passes on the angles as ToEuler gives them, in the order x, y, z, without converting them here.
void PushEulerDegrees(lua_State* L, const quat& rotation) {
    const Euler angles = quat::ToEuler(rotation);
    world_script::PushVector(L, vec3(angles.x, angles.y, angles.z));
}

// The rotation that looks from the first point towards the second with +Y as up; the difference is
// handed over without being normalized.
int GetOrientationFromVectors(lua_State* L) {
    if (!world_script::CountIn(L, 6, 6))
        return 0;
    PushEulerDegrees(L, quat::LookRotation(world_script::VectorArg(L, 4) - world_script::VectorArg(L, 1), vec3(0.0f, 1.0f, 0.0f)));
    return 3;
}

// Goes half of the way from the first point to the second: coordinates 2 and 6 give 2 + 4 * 0.5 =
// 4.
int GetMidPoint(lua_State* L) {
    if (!world_script::CountIn(L, 6, 6))
        return 0;
    const vec3 a = world_script::VectorArg(L, 1);
    world_script::PushVector(L, a + (world_script::VectorArg(L, 4) - a) * 0.5f);
    return 3;
}

// Halfway between the first point and the midpoint of the other two, so the weights are 1/2, 1/4
// and 1/4 and the order of the points matters. Coordinates 0, 4 and 8 have the midpoint 6 and
// answer 3.
int GetTriCenter(lua_State* L) {
    if (!world_script::CountIn(L, 9, 9))
        return 0;
    const vec3 a = world_script::VectorArg(L, 1);
    const vec3 b = world_script::VectorArg(L, 4);
    const vec3 c = world_script::VectorArg(L, 7);
    world_script::PushVector(L, a + ((b + (c - b) * 0.5f) - a) * 0.5f);
    return 3;
}

// The first of the nearest (squared distance) among candidates, or null.
Entity* Nearest(const Array<Entity*>& candidates, const vec3& point) {
    Entity* best = nullptr;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (Entity* candidate : candidates) {
        vec3 position;
        if (!world_script::PositionOf(*candidate, position))
            continue;
        const float distance = (position - point).LengthSquared();
        // The null test takes the first candidate with a position even when its distance is
        // infinite. The strict comparison keeps the earlier one on a tie, so the list order
        // decides.
        if (best == nullptr || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

// Pushes exactly one value in both cases, which the callers rely on when they return 1.
void PushEntityOrNil(lua_State* L, Entity* entity) {
    if (entity != nullptr)
        LuaPushObject(L, entity);
    else
        lua_pushnil(L);
}

int GetClosestPlayer(lua_State* L) {
    if (!world_script::CountIn(L, 3, 3))
        return 0;
    Array<Entity*> live(kMEMTAG_Gameplay);
    world_script::CollectLivePlayers(live);
    PushEntityOrNil(L, Nearest(live, world_script::VectorArg(L, 1)));
    return 1;
}

// Argument 1 is the team and 2 to 4 are the point. Missing rules or a missing team list leave the
// candidates empty, so the script gets nil.
int GetClosestDamageableOnTeam(lua_State* L) {
    if (!world_script::CountIn(L, 4, 4))
        return 0;
    GameRules* rules = GameRules::Current();
    const TeamEntityList* list = rules != nullptr ? rules->GetTeamList(LuaToIntOrPointer(L, 1)) : nullptr;
    Array<Entity*> living(kMEMTAG_Gameplay);
    if (list != nullptr)
        for (Entity* member : list->Entities()) {
            const CoDamageable* damageable = CoDamageable::Of(member);
            if (damageable != nullptr && !damageable->dead)
                living.PushBack(member);
        }
    PushEntityOrNil(L, Nearest(living, world_script::VectorArg(L, 2)));
    return 1;
}

// The named joint of the entity's root skeleton in world space; false (no
// result) without the entity, its skeleton or the joint.
bool JointArg(lua_State* L, Transform& out) {
    Entity* entity = LuaFindEntity(L, 1);
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    const char* joint = LuaToString(L, 2);
    // Evaluated left to right, so an empty joint name is turned away before it is interned or
    // looked up.
    return skeleton != nullptr && joint[0] != '\0' && skeleton->GetJointWorldTransform(Name::Intern(joint), out);
}

// Only the height is replaced, and only when the flag is set and ground is found; the joint's
// transform itself stays as it was.
vec3 JointPosition(lua_State* L, const Transform& joint, int snapIndex) {
    vec3 position = joint.position;
    float ground = 0.0f;
    if (world_script::FlagArgOr(L, snapIndex, false) && GetSpawnSearchWorld().GroundHeight(position, ground))
        position.y = ground;
    return position;
}

int GetWorldPositionOfSkeletonJoint(lua_State* L) {
    Transform joint;
    if (!world_script::CountIn(L, 2, 3) || !JointArg(L, joint))
        return 0;
    world_script::PushVector(L, JointPosition(L, joint, 3));
    return 3;
}

// Six results: the position, then the angles. Snapping to the ground affects the position alone.
int GetWorldPosAndOriOfSkeletonJoint(lua_State* L) {
    Transform joint;
    if (!world_script::CountIn(L, 2, 3) || !JointArg(L, joint))
        return 0;
    world_script::PushVector(L, JointPosition(L, joint, 3));
    PushEulerDegrees(L, joint.rotation);
    return 6;
}

int GetWorldOrientationOfSkeletonJoint(lua_State* L) {
    Transform joint;
    if (!world_script::CountIn(L, 2, 2) || !JointArg(L, joint))
        return 0;
    PushEulerDegrees(L, joint.rotation);
    return 3;
}

}  // namespace

// The string is the name that scripts call, so the C++ function can be renamed freely. The log and
// error texts above spell some of these names by hand and have to follow a changed string.
YX_SCRIPT_FUNCTION(game, "FindValidSpawnPos", FindValidSpawnPos)
YX_SCRIPT_FUNCTION(game, "FindValidSpawnPosInTrigger", FindValidSpawnPosInTrigger)
YX_SCRIPT_FUNCTION(game, "GetPositionsAroundPlayers", GetPositionsAroundPlayers)
YX_SCRIPT_FUNCTION(game, "GetRandomPosInTrigger", GetRandomPosInTrigger)
YX_SCRIPT_FUNCTION(game, "GetNumPlayersInTrigger", GetNumPlayersInTrigger)
YX_SCRIPT_FUNCTION(game, "GetWorldPositionOfSkeletonJoint", GetWorldPositionOfSkeletonJoint)
YX_SCRIPT_FUNCTION(game, "GetWorldPosAndOriOfSkeletonJoint", GetWorldPosAndOriOfSkeletonJoint)
YX_SCRIPT_FUNCTION(game, "GetWorldOrientationOfSkeletonJoint", GetWorldOrientationOfSkeletonJoint)
YX_SCRIPT_FUNCTION(game, "GetRandomInteger", GetRandomInteger)
YX_SCRIPT_FUNCTION(game, "GetRandomFloat", GetRandomFloat)
YX_SCRIPT_FUNCTION(game, "GetRandomPlayer", GetRandomPlayer)
YX_SCRIPT_FUNCTION(game, "NormalizeVector", NormalizeVector)
YX_SCRIPT_FUNCTION(game, "GetOrientationFromVectors", GetOrientationFromVectors)
YX_SCRIPT_FUNCTION(game, "GetMidPoint", GetMidPoint)
YX_SCRIPT_FUNCTION(game, "GetTriCenter", GetTriCenter)
YX_SCRIPT_FUNCTION(game, "GetClosestPlayer", GetClosestPlayer)
YX_SCRIPT_FUNCTION(game, "GetClosestDamageableOnTeam", GetClosestDamageableOnTeam)

}  // namespace Yx

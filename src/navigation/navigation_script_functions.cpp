// The navigation's script functions (game and test namespaces).
//
// Shared rules: the argument count is checked first (outside the range:
// nothing pushed, no error); an entity argument is an entity object or an
// entity name, and one that names none does nothing; numbers use the plain
// conversion (a non-number reads 0); an optional argument counts when it is
// within the count and not nil; booleans use the script truth test. The
// movement functions, SetIgnorePathfinding and GetInputDirection do nothing
// and push nothing for an entity without the component they use.
//
// Lock-step: these run in the Game world's script state on every peer
// alike; "path finding disabled" is the level's value, and the camera of
// GetInputDirection is read only to answer the script.
#include <cmath>

#include "core/array.h"
#include "core/quat.h"
#include "core/seam_registry.h"
#include "core/vec3.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/co_navigation_states.h"
#include "navigation/high_level_graph.h"
#include "navigation/nav_position_queries.h"
#include "navigation/nav_rect.h"
#include "navigation/navigation_graph.h"
#include "navigation/navigation_script_seams.h"
#include "navigation/patch.h"
#include "navigation/path_request_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"

namespace Yx {

namespace {

ActiveCameraRotationHook g_cameraRotationHook = nullptr;
bool g_inputBotRunning = false;

float Number(lua_State* L, int index) { return float(lua_tonumber(L, index)); }

vec3 Point(lua_State* L, int first) { return vec3(Number(L, first), Number(L, first + 1), Number(L, first + 2)); }

bool Present(lua_State* L, int index) { return index <= lua_gettop(L) && !lua_isnil(L, index); }

float OptionalNumber(lua_State* L, int index, float fallback) {
    return Present(L, index) ? Number(L, index) : fallback;
}

bool OptionalBool(lua_State* L, int index, bool fallback) {
    return Present(L, index) ? LuaToBool(L, index) : fallback;
}

bool CountWithin(lua_State* L, int least, int most) {
    const int count = lua_gettop(L);
    return count >= least && count <= most;
}

CoNavigation* NavigationArgument(lua_State* L, int index) { return CoNavigation::Of(NavScriptEntity(L, index)); }

// The offset of the entity functions: arguments 3 to 5 when the third is
// given, else zero.
vec3 OffsetArgument(lua_State* L) { return Present(L, 3) ? Point(L, 3) : vec3(); }

// ---- game.

// IsOnPath(x, y, z [, radius]): whether the graph under the point counts it
// navigable; the number 0 (truthy) where no patch lies.
int IsOnPath(lua_State* L) {
    if (!CountWithin(L, 3, 4))
        return 0;
    const vec3 point = Point(L, 1);
    const Patch* patch = HighLevelGraph::PatchAt(point);
    const NavigationGraph* graph = patch != nullptr ? patch->GetGraph() : nullptr;
    if (graph == nullptr) {
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushboolean(L, graph->IsPointNavigable(point, OptionalNumber(L, 4, 0.0f)) ? 1 : 0);
    return 1;
}

int GetPathHeightAt(lua_State* L) {
    float height = 0.0f;
    if (lua_gettop(L) != 3 || !GetNavigationHeight(Point(L, 1), height))
        return 0;
    lua_pushnumber(L, height);
    return 1;
}

int IsNavigationMoving(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const CoNavigation* navigation = NavigationArgument(L, 1);
    CoNavigation::BaseState* state = navigation != nullptr ? navigation->GetCurrentState() : nullptr;
    lua_pushboolean(L, state != nullptr && state->IsMoving() ? 1 : 0);
    return 1;
}

// The clearance of the graph node at the point; -1 where there is none.
int GetNearestInvalid(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    const vec3 point = Point(L, 1);
    const NavigationGraph* graph = nullptr;
    uint32_t node = 0;
    const bool found = FindGraphNodeAt(point, graph, node) && graph != nullptr;
    lua_pushnumber(L, found ? lua_Number(graph->GetClearance(node, point)) : -1.0);
    return 1;
}

int CheckDirectPath(lua_State* L) {
    if (lua_gettop(L) != 7)
        return 0;
    const Entity* entity = NavScriptEntity(L, 1);
    if (entity == nullptr)
        return 0;
    bool walkable = true;
    int32_t cost = 0;
    if (!PathRequestManager::IsPathFindingDisabled()) {
        vec3 stop;
        walkable = WalkLineBetween(Point(L, 2), Point(L, 5), entity, cost, stop);
    }
    lua_pushboolean(L, walkable ? 1 : 0);
    lua_pushnumber(L, cost);
    return 2;
}

// Queued in the manager's bounded, merging region updates, which drops
// boxes that are not finite.
int UpdatePathRegion(lua_State* L) {
    if (!CountWithin(L, 3, 6))
        return 0;
    const vec3 a = Point(L, 1);
    const vec3 b = lua_gettop(L) >= 4 ? Point(L, 4) : a;
    const NavRect box{std::fmin(a.x, b.x), std::fmin(a.z, b.z), std::fmax(a.x, b.x), std::fmax(a.z, b.z)};
    // fmin and fmax would hide a NaN: keep it for the manager to refuse.
    const bool finite = std::isfinite(a.x) && std::isfinite(a.z) && std::isfinite(b.x) && std::isfinite(b.z);
    if (finite)
        PathRequestManager::QueueRegionUpdates(&box, 1);
    return 0;
}

int UpdatePathRegionsUnder(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    Entity* entity = NavScriptEntity(L, 1);
    if (entity == nullptr)
        return 0;
    EntityHandleArray entities;
    entities.PushBack(entity);
    Array<NavRect> boxes(kMEMTAG_Navigation);
    if (HighLevelGraph::CollectRegionBoxes(entities, boxes) > 0)
        PathRequestManager::QueueRegionUpdates(boxes.Data(), boxes.Count());
    return 0;
}

int SetIgnorePathfinding(lua_State* L) {
    if (!CountWithin(L, 2, 3))
        return 0;
    if (CoNavigation* navigation = NavigationArgument(L, 1))
        navigation->SetIgnorePath(LuaToBool(L, 2), OptionalBool(L, 3, false));
    return 0;
}

int MoveToPosition(lua_State* L) {
    if (!CountWithin(L, 4, 9))
        return 0;
    if (CoNavigation* navigation = NavigationArgument(L, 1))
        navigation->MoveToPoint(Point(L, 2), OptionalNumber(L, 5, -1.0f), OptionalNumber(L, 6, -1.0f),
                                OptionalBool(L, 7, true), OptionalBool(L, 9, false), OptionalBool(L, 8, false));
    return 0;
}

int PathToPosition(lua_State* L) {
    if (!CountWithin(L, 4, 7))
        return 0;
    if (CoNavigation* navigation = NavigationArgument(L, 1))
        navigation->PathToPoint(Point(L, 2), OptionalNumber(L, 5, -1.0f), OptionalNumber(L, 6, -1.0f),
                                OptionalBool(L, 7, true));
    return 0;
}

int MoveToEntity(lua_State* L) {
    if (!CountWithin(L, 2, 10))
        return 0;
    CoNavigation* navigation = NavigationArgument(L, 1);
    const Entity* target = NavScriptEntity(L, 2);
    if (navigation != nullptr && target != nullptr)
        navigation->MoveToEntity(target, OffsetArgument(L), OptionalBool(L, 6, false), OptionalNumber(L, 7, -1.0f),
                                 OptionalNumber(L, 8, -1.0f), OptionalBool(L, 9, true), OptionalBool(L, 10, false));
    return 0;
}

int PathToEntity(lua_State* L) {
    if (!CountWithin(L, 2, 9))
        return 0;
    CoNavigation* navigation = NavigationArgument(L, 1);
    const Entity* target = NavScriptEntity(L, 2);
    if (navigation != nullptr && target != nullptr)
        navigation->PathToEntity(target, OffsetArgument(L), OptionalBool(L, 6, false), OptionalNumber(L, 7, -1.0f),
                                 OptionalNumber(L, 8, -1.0f), OptionalBool(L, 9, true));
    return 0;
}

// FollowEntity(leader, follower, ...): the leader comes first.
int FollowEntity(lua_State* L) {
    if (!CountWithin(L, 2, 9))
        return 0;
    const Entity* leader = NavScriptEntity(L, 1);
    CoNavigation* navigation = NavigationArgument(L, 2);
    if (navigation != nullptr && leader != nullptr)
        navigation->FollowInFormation(leader, OffsetArgument(L), OptionalBool(L, 6, false),
                                      OptionalNumber(L, 7, -1.0f), OptionalNumber(L, 8, -1.0f),
                                      OptionalBool(L, 9, false));
    return 0;
}

int GetLocomotionSpeedScaler(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Entity* entity = NavScriptEntity(L, 1);
    if (entity == nullptr)
        return 0;
    const CoLocomotion* locomotion = CoLocomotion::Of(entity);
    lua_pushnumber(L, locomotion != nullptr ? locomotion->GetSpeedScaler() : 0.0f);
    return 1;
}

// The sum keeps every delta; the scaler is the sum clamped. A delta that is
// not finite changes nothing.
int AdjustLocomotionSpeedScaler(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (CoLocomotion* locomotion = CoLocomotion::Of(NavScriptEntity(L, 1)))
        locomotion->SpeedModifiers().Add(Number(L, 2));
    return 0;
}

// ---- test.

int SetQuibotRunning(lua_State* L) {
    if (lua_gettop(L) == 1)
        g_inputBotRunning = LuaToBool(L, 1);
    return 0;
}

int IsQuibotRunning(lua_State* L) {
    lua_pushboolean(L, g_inputBotRunning ? 1 : 0);
    return 1;
}

// GetInputDirection(entity, x, y, z): the stick deflection that moves the
// entity toward the point as its player's active camera sees it, the
// larger axis at full deflection.
int GetInputDirection(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    const Entity* entity = NavScriptEntity(L, 1);
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    quat rotation;
    if (transform == nullptr || g_cameraRotationHook == nullptr || !g_cameraRotationHook(*entity, rotation))
        return 0;
    const vec3 direction = (Point(L, 2) - transform->GetAbsPosition()).SafeNormalize();
    const vec3 local = quat::Rotate(direction, rotation.Conjugate());
    // + 0 makes a negative zero plain zero.
    float stickX = -local.x + 0.0f;
    float stickY = local.z + 0.0f;
    const float largest = std::fmax(std::fabs(stickX), std::fabs(stickY));
    if (largest > 0.0f) {
        stickX /= largest;
        stickY /= largest;
    }
    lua_pushnumber(L, std::fmin(1.0f, std::fmax(-1.0f, stickX)));
    lua_pushnumber(L, std::fmin(1.0f, std::fmax(-1.0f, stickY)));
    return 2;
}

}  // namespace

ActiveCameraRotationHook SetActiveCameraRotationHook(ActiveCameraRotationHook hook) {
    const ActiveCameraRotationHook previous = g_cameraRotationHook;
    g_cameraRotationHook = hook;
    return previous;
}
YX_SEAM("SetActiveCameraRotationHook", "navigation", g_cameraRotationHook != nullptr);

Entity* NavScriptEntity(lua_State* L, int index) { return LuaFindEntity(L, index); }

bool IsInputBotRunning() { return g_inputBotRunning; }
void SetInputBotRunning(bool running) { g_inputBotRunning = running; }

YX_SCRIPT_FUNCTION(game, "IsOnPath", IsOnPath)
YX_SCRIPT_FUNCTION(game, "GetPathHeightAt", GetPathHeightAt)
YX_SCRIPT_FUNCTION(game, "IsNavigationMoving", IsNavigationMoving)
YX_SCRIPT_FUNCTION(game, "GetNearestInvalid", GetNearestInvalid)
YX_SCRIPT_FUNCTION(game, "CheckDirectPath", CheckDirectPath)
YX_SCRIPT_FUNCTION(game, "UpdatePathRegion", UpdatePathRegion)
YX_SCRIPT_FUNCTION(game, "UpdatePathRegionsUnder", UpdatePathRegionsUnder)
YX_SCRIPT_FUNCTION(game, "SetIgnorePathfinding", SetIgnorePathfinding)
YX_SCRIPT_FUNCTION(game, "MoveToPosition", MoveToPosition)
YX_SCRIPT_FUNCTION(game, "PathToPosition", PathToPosition)
YX_SCRIPT_FUNCTION(game, "MoveToEntity", MoveToEntity)
YX_SCRIPT_FUNCTION(game, "PathToEntity", PathToEntity)
YX_SCRIPT_FUNCTION(game, "FollowEntity", FollowEntity)
YX_SCRIPT_FUNCTION(game, "GetLocomotionSpeedScaler", GetLocomotionSpeedScaler)
YX_SCRIPT_FUNCTION(game, "AdjustLocomotionSpeedScaler", AdjustLocomotionSpeedScaler)
YX_SCRIPT_FUNCTION(test, "SetQuibotRunning", SetQuibotRunning)
YX_SCRIPT_FUNCTION(test, "IsQuibotRunning", IsQuibotRunning)
YX_SCRIPT_FUNCTION(test, "GetInputDirection", GetInputDirection)

}  // namespace Yx

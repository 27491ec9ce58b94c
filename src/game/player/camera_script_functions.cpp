// The camera functions of the game namespace: the players' cameras, camera
// hints, visibility, the custom camera, global camera shakes and this
// machine's camera sensitivities. Each checks its argument count first and
// returns nothing on another; entity arguments take an entity or a name,
// player indices go through LuaNumberToInt.
//
// DoGlobalCameraShake's arguments follow the shake record's constructor:
// Strength, Frequency, Duration, FadeInTime, FadeOutTime, then Movement and
// Rotation as three numbers each; a missing or non-finite number keeps that
// field's default. Shakes and sensitivities touch only this machine's
// cameras.
#include <cmath>
#include <cstdint>

#include "core/box3.h"
#include "core/quat.h"
#include "core/shapes.h"
#include "core/trace.h"
#include "effects/camera_shake.h"
#include "effects/data/camera_shake_data.h"
#include "game/player/camera_registry.h"
#include "game/player/camera_view.h"
#include "game/player/co_camera.h"
#include "game/player/co_camera_controller.h"
#include "game/player/co_controller.h"
#include "game/player/co_fixed_camera_controller.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state_data.h"
#include "physics/components/co_physics.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

// Both bounds are inclusive. lua_gettop counts an explicit nil as an argument, so f(x, nil) counts
// as two and can pass a check that f(x) fails.
bool CountIn(lua_State* L, int low, int high) {
    const int count = lua_gettop(L);
    return count >= low && count <= high;
}

// lua_isnumber also accepts a string that converts to a number, so "2.5" reads as 2.5; nil, an
// absent argument or another type gives the fallback. Unlike ReadShakeNumber, this makes no finite
// check of its own.
float NumberArg(lua_State* L, int index, float fallback) {
    return lua_gettop(L) >= index && lua_isnumber(L, index) ? LuaNumberToFloat(lua_tonumber(L, index)) : fallback;
}

// An absent flag reads as false, so scripts can leave trailing flags out.
bool FlagArg(lua_State* L, int index) { return lua_gettop(L) >= index && LuaToBool(L, index); }

// The player of an optional index argument at 1: the index-th player of the
// current rules (none out of range); absent, nil or negative: the local
// view's player.
Entity* PlayerOfIndex(lua_State* L) {
    CameraRegistry* registry = CameraRegistry::Get();
    if (lua_gettop(L) < 1 || lua_isnil(L, 1))
        return registry != nullptr ? registry->GetLocalPlayer() : nullptr;
    // lua_tonumber gives 0 for a value it cannot convert, so such an argument is handled like
    // index 0 and not like a missing one.
    const int32_t index = LuaNumberToInt(lua_tonumber(L, 1));
    if (index < 0)
        return registry != nullptr ? registry->GetLocalPlayer() : nullptr;
    // A non-negative index does not fall back to the local player: without rules the result is
    // null.
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
}

// index is the stack position of the entity argument, which differs between the hint functions. On
// null the callers do nothing and raise no script error.
CoCameraController* ChaseControllerOf(lua_State* L, int index) {
    CameraRegistry* registry = CameraRegistry::Get();
    return registry != nullptr ? registry->GetChaseCameraController(LuaGetEntity(L, index)) : nullptr;
}

// Without an index, or with a negative one, the debug console's current
// player comes before the local view's.
int GetCamera(lua_State* L) {
    if (!CountIn(L, 0, 1))
        return 0;
    CameraRegistry* registry = CameraRegistry::Get();
    // Past the count check this function returns one value in every case, nil standing for no
    // camera. GetChaseCamera and GetScriptCamera return no value at all instead.
    if (registry == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // The same three tests as in PlayerOfIndex (absent, nil, negative), so keep the two in step.
    // With console player 2, GetCamera() and GetCamera(-1) look up player 2, while GetCamera(0)
    // leaves consolePlayer at -1 and goes through PlayerOfIndex to player 0.
    const bool defaulted = lua_gettop(L) < 1 || lua_isnil(L, 1) || LuaNumberToInt(lua_tonumber(L, 1)) < 0;
    const int32_t consolePlayer = defaulted ? registry->GetConsolePlayerIndex() : -1;
    GameRules* rules = GameRules::Current();
    // Once a console player is set, missing rules give a null player, not the local view's player.
    Entity* player = consolePlayer >= 0 ? (rules != nullptr ? rules->GetPlayerEntity(consolePlayer) : nullptr)
                                        : PlayerOfIndex(L);
    Entity* camera = registry->GetPlayerActiveCamera(player);
    if (camera != nullptr)
        LuaPushObject(L, camera);
    else
        lua_pushnil(L);
    return 1;
}

// PlayerOfIndex picks the player and slot picks which of that player's cameras to return. The
// console's player is not consulted here, so without an index this can answer for another player
// than GetCamera does.
int PushSlotCamera(lua_State* L, uint32_t slot) {
    if (!CountIn(L, 0, 1))
        return 0;
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* camera = registry != nullptr ? registry->GetCameraInSlot(PlayerOfIndex(L), slot) : nullptr;
    if (camera == nullptr)
        return 0;
    LuaPushObject(L, camera);
    return 1;
}

int GetChaseCamera(lua_State* L) { return PushSlotCamera(L, CameraRegistryEntry::kChaseSlot); }
int GetScriptCamera(lua_State* L) { return PushSlotCamera(L, CameraRegistryEntry::kScriptSlot); }

// Each of the three consecutive arguments has its own fallback: 1, nil, 3 gives (1, 0, 3).
vec3 Vec3Arg(lua_State* L, int first) {
    return vec3(NumberArg(L, first, 0.0f), NumberArg(L, first + 1, 0.0f), NumberArg(L, first + 2, 0.0f));
}

// Arguments 1 to 3 are the position, 4 the entity whose chase controller takes the hint, 5 the
// flag and 6 the number; CameraHint takes the number before the flag. There is no from position,
// so the second vector is zero and both booleans are false.
int CameraHintToPosition(lua_State* L) {
    if (!CountIn(L, 4, 6))
        return 0;
    if (CoCameraController* chase = ChaseControllerOf(L, 4))
        chase->CameraHint(nullptr, Vec3Arg(L, 1), vec3(0.0f, 0.0f, 0.0f), false, false, NumberArg(L, 6, 0.0f),
                          FlagArg(L, 5));
    return 0;
}

// Argument 4 serves twice: it finds the chase controller and is also passed as the hint's entity,
// in place of a to position. The from position goes into the second vector, with the second
// boolean true.
int CameraHintFromPosition(lua_State* L) {
    if (!CountIn(L, 4, 6))
        return 0;
    if (CoCameraController* chase = ChaseControllerOf(L, 4))
        chase->CameraHint(LuaGetEntity(L, 4), vec3(0.0f, 0.0f, 0.0f), Vec3Arg(L, 1), false, true,
                          NumberArg(L, 6, 0.0f), FlagArg(L, 5));
    return 0;
}

// Scripts give the from position first (1 to 3) and the to position second (4 to 6), while
// CameraHint takes them the other way round, hence the swapped Vec3Arg calls.
int CameraHintFromPositionToPosition(lua_State* L) {
    if (!CountIn(L, 7, 9))
        return 0;
    if (CoCameraController* chase = ChaseControllerOf(L, 7))
        chase->CameraHint(nullptr, Vec3Arg(L, 4), Vec3Arg(L, 1), true, true, NumberArg(L, 9, 0.0f), FlagArg(L, 8));
    return 0;
}

int CameraHintFromSourceCamera(lua_State* L) {
    if (!CountIn(L, 2, 4))
        return 0;
    // Argument 1 is the source and argument 2 finds the controller. The number defaults to 1 here,
    // not to 0 as in the position hints.
    if (CoCameraController* chase = ChaseControllerOf(L, 2))
        chase->CameraHintFromSourceCamera(LuaGetEntity(L, 1), FlagArg(L, 3), NumberArg(L, 4, 1.0f));
    return 0;
}

// The hint's entity is argument 1, so both vectors stay zero. Scripts cannot set the number, which
// is fixed at 0.
int CameraHintSecondary(lua_State* L) {
    if (!CountIn(L, 2, 3))
        return 0;
    if (CoCameraController* chase = ChaseControllerOf(L, 2))
        chase->CameraHint(LuaGetEntity(L, 1), vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f), false, false, 0.0f,
                          FlagArg(L, 3));
    return 0;
}

int CameraHintClear(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    if (CoCameraController* chase = ChaseControllerOf(L, 1))
        chase->ClearCameraHint();
    return 0;
}

int CameraSnapToIdeal(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    if (CoCameraController* chase = ChaseControllerOf(L, 1))
        chase->SnapToIdeal();
    return 0;
}

// The entity's bounding sphere: its body's bounds when it has physics, else
// its position.
Sphere EntitySphere(Entity& entity) {
    Sphere sphere;
    CoTransform* transform = entity.GetCoTransform();
    // Without a transform there is no position to build on, so a default-constructed sphere goes
    // back. IsEntityVisible rules this case out before it calls.
    if (transform == nullptr)
        return sphere;
    sphere.centre = transform->GetAbsPosition();
    // The box is in the entity's local space, so its centre is rotated before the position is
    // added. For an unrotated entity at (10, 0, 0) with a box centred on (0, 1, 0), the sphere's
    // centre is (10, 1, 0).
    if (auto* physics = RTTICast<CoPhysics>(entity.GetCachedComponent(kEntityCache_Physics))) {
        Box3 bounds;
        physics->GetLocalAabb(bounds);
        sphere.centre = sphere.centre + quat::Rotate(bounds.Centre(), transform->GetAbsOrientation());
        sphere.radius = physics->ComputeBoundingRadius(bounds);
    }
    return sphere;
}

// Argument 2 is the entity whose active camera is asked. After the count check a boolean comes
// back in every case; a missing entity, camera or transform reads as not visible.
int IsEntityVisible(lua_State* L) {
    if (!CountIn(L, 2, 3))
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    CameraRegistry* registry = CameraRegistry::Get();
    CoCamera* camera = registry != nullptr ? registry->GetActiveCoCamera(LuaGetEntity(L, 2)) : nullptr;
    bool visible = false;
    if (entity != nullptr && camera != nullptr && entity->GetCoTransform() != nullptr) {
        // The reference set: the same answer on every peer.
        const CameraView view = camera->GetViewInfo();
        const Sphere sphere = EntitySphere(*entity);
        visible = FlagArg(L, 3) ? CameraView::IsSphereInFrustum(sphere, view) : CameraView::IsSphereVisible(sphere, view);
    }
    lua_pushboolean(L, visible ? 1 : 0);
    return 1;
}

// ---- The custom camera. Time scales are lock-step state: only the Game
// world's scripts may change them.
bool CalledFromGameWorld(lua_State* L, const char* function) {
    // A refused call changes nothing and logs a warning. function is the name without "game.",
    // which the format adds.
    if (ScriptStateData::Of(L).IsGameWorldWork())
        return true;
    Trace::Printf(TT_Gameplay, TL_Warning, "game.%s: ignored outside the Game world's scripts", function);
    return false;
}

int SetCustomCamera(lua_State* L) {
    // The count is tested first, so a call with a wrong count returns without the warning.
    if (!CountIn(L, 1, 6) || !CalledFromGameWorld(L, "SetCustomCamera"))
        return 0;
    Entity* camera = LuaGetEntity(L, 1);
    auto* controller = camera != nullptr ? camera->GetComponent<CoFixedCameraController>() : nullptr;
    if (controller == nullptr)
        return 0;
    Entity* target = lua_gettop(L) >= 2 ? LuaGetEntity(L, 2) : nullptr;
    // Presence goes by the argument count alone, so the default of 1 applies to calls with fewer
    // than three arguments.
    const float timeScale = lua_gettop(L) >= 3 ? LuaNumberToFloat(lua_tonumber(L, 3)) : 1.0f;
    // The offset is read only with its first number.
    const vec3 offset = lua_gettop(L) >= 4 ? vec3(LuaNumberToFloat(lua_tonumber(L, 4)), LuaNumberToFloat(lua_tonumber(L, 5)),
                                                  LuaNumberToFloat(lua_tonumber(L, 6)))
                                           : vec3(0.0f, 0.0f, 0.0f);
    controller->Activate(timeScale, target, offset);
    return 0;
}

int RemoveCustomCamera(lua_State* L) {
    if (!CountIn(L, 0, 1) || !CalledFromGameWorld(L, "RemoveCustomCamera"))
        return 0;
    CameraRegistry* registry = CameraRegistry::Get();
    if (CameraRegistryEntry* entry = registry != nullptr ? registry->FindLocalEntry() : nullptr) {
        // The entry gives up the camera before the entity is destroyed. Without the flag the old
        // camera entity is left alive.
        Entity* old = registry->ClearCustomCamera(*entry);
        if (old != nullptr && FlagArg(L, 1))
            old->Destroy();
    }
    // Runs whether or not a custom camera was set, so the call also serves to put the time scale
    // back to 1.
    if (SimulationManager* simulation = SimulationManager::Get())
        simulation->SetTimeScale(0, 1.0f);
    return 0;
}

int GetInteractor(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    CoControllerPlayer* controller = CoControllerPlayer::Of(LuaGetEntity(L, 1));
    // Two kinds of nothing: an entity without a player controller returns no value, a controller
    // without an interactor returns nil.
    if (controller == nullptr)
        return 0;
    if (Entity* interactor = controller->GetInteractor())
        LuaPushObject(L, interactor);
    else
        lua_pushnil(L);
    return 1;
}

// ---- This machine's cameras.
void ReadShakeNumber(lua_State* L, int index, float& field) {
    // lua_type is strict, so a numeric string is refused here although NumberArg would take it.
    if (lua_gettop(L) >= index && lua_type(L, index) == LUA_TNUMBER) {
        const lua_Number value = lua_tonumber(L, index);
        if (std::isfinite(value))
            field = LuaNumberToFloat(value);
    }
}

int DoGlobalCameraShake(lua_State* L) {
    if (!CountIn(L, 0, 11))
        return 0;
    CameraShakeData shake;
    // The order of this table is the argument order, entry i reading argument i + 1.
    // DoGlobalCameraShake(2, nil, 0.5) sets strength to 2 and duration to 0.5 and leaves frequency
    // at its default.
    float* const fields[] = {&shake.strength,   &shake.frequency,  &shake.duration,   &shake.fadeInTime,
                             &shake.fadeOutTime, &shake.movement.x, &shake.movement.y, &shake.movement.z,
                             &shake.rotation.x,  &shake.rotation.y, &shake.rotation.z};
    for (int i = 0; i < 11; ++i)
        ReadShakeNumber(L, i + 1, *fields[i]);
    // Scripts have no say in the range or the position: the range is set to zero after the
    // arguments are read, and the position passed is the origin.
    shake.innerOuterRange = Range<float>{0.0f, 0.0f};
    ApplyCameraShake(vec3(0.0f, 0.0f, 0.0f), shake);
    return 0;
}

// The application camera's controller given a finite number, or null.
CoCameraController* ApplicationCameraController(lua_State* L, float& value) {
    // This also does the argument check for both sensitivity setters, so they have no CountIn of
    // their own. value may be written even when the result is null; use it only with a controller.
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TNUMBER || !std::isfinite(lua_tonumber(L, 1)))
        return nullptr;
    value = LuaNumberToFloat(lua_tonumber(L, 1));
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* camera = registry != nullptr ? registry->GetApplicationCamera() : nullptr;
    return camera != nullptr ? camera->GetComponent<CoCameraController>() : nullptr;
}

// The finite number is stored as given, zero and negative ones included.
int SetCamRotationSensitivity(lua_State* L) {
    float value = 0.0f;
    if (CoCameraController* controller = ApplicationCameraController(L, value))
        controller->rotationSensitivity = value;
    return 0;
}

int SetCamMoveSensitivity(lua_State* L) {
    float value = 0.0f;
    if (CoCameraController* controller = ApplicationCameraController(L, value))
        controller->movementSensitivity = value;
    return 0;
}

}  // namespace

// The string is the name scripts call; the functions have internal linkage, so a new one needs its
// own line here to be reachable from scripts.
YX_SCRIPT_FUNCTION(game, "GetCamera", GetCamera)
YX_SCRIPT_FUNCTION(game, "GetChaseCamera", GetChaseCamera)
YX_SCRIPT_FUNCTION(game, "GetScriptCamera", GetScriptCamera)
YX_SCRIPT_FUNCTION(game, "CameraHintToPosition", CameraHintToPosition)
YX_SCRIPT_FUNCTION(game, "CameraHintFromPosition", CameraHintFromPosition)
YX_SCRIPT_FUNCTION(game, "CameraHintFromPositionToPosition", CameraHintFromPositionToPosition)
YX_SCRIPT_FUNCTION(game, "CameraHintFromSourceCamera", CameraHintFromSourceCamera)
YX_SCRIPT_FUNCTION(game, "CameraHintSecondary", CameraHintSecondary)
YX_SCRIPT_FUNCTION(game, "CameraHintClear", CameraHintClear)
YX_SCRIPT_FUNCTION(game, "CameraSnapToIdeal", CameraSnapToIdeal)
YX_SCRIPT_FUNCTION(game, "IsEntityVisible", IsEntityVisible)
YX_SCRIPT_FUNCTION(game, "SetCustomCamera", SetCustomCamera)
YX_SCRIPT_FUNCTION(game, "RemoveCustomCamera", RemoveCustomCamera)
YX_SCRIPT_FUNCTION(game, "GetInteractor", GetInteractor)
YX_SCRIPT_FUNCTION(game, "DoGlobalCameraShake", DoGlobalCameraShake)
YX_SCRIPT_FUNCTION(game, "SetCamRotationSensitivity", SetCamRotationSensitivity)
YX_SCRIPT_FUNCTION(game, "SetCamMoveSensitivity", SetCamMoveSensitivity)

}  // namespace Yx

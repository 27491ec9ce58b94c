/*
 * Lets scripts attach entities to each other, read and write their placement, measure between them
 * and turn one towards another. Work starts at TransformArgument, which leads from a script
 * argument to the entity's CoTransform, or null. Simple getters, setters and distance measures are
 * small accessor functions plugged into the GetVector, SetVector and MeasureBetween templates,
 * which hold the shared argument handling. Vectors cross to Lua as three separate numbers, not as
 * a table.
 */
#include "object/script/script_lib_entity.h"

#include "core/euler.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {
namespace {

// Null means either no entity or an entity without a transform; callers treat both alike.
CoTransform* TransformArgument(lua_State* L, int index) {
    const Entity* entity = LuaGetEntity(L, index);
    return entity != nullptr ? entity->GetCoTransform() : nullptr;
}

// Reads three neighbouring arguments, so first = 2 takes 2, 3 and 4. Braces evaluate from left to
// right, so the first argument that is not a number is the one reported.
vec3 VectorArguments(lua_State* L, int first) {
    return {LuaNumberToFloat(LuaCheckNumber(L, first)), LuaNumberToFloat(LuaCheckNumber(L, first + 1)),
            LuaNumberToFloat(LuaCheckNumber(L, first + 2))};
}

// Returns the count of pushed values, so a handler can return this call directly.
int PushVector(lua_State* L, const vec3& v) {
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}

// Reads the two entities' absolute positions; false when either has no
// transform.
bool TwoPositions(lua_State* L, vec3& a, vec3& b) {
    // On failure a and b are left unset, so callers must not read them.
    CoTransform* first = TransformArgument(L, 1);
    CoTransform* second = TransformArgument(L, 2);
    if (first == nullptr || second == nullptr)
        return false;
    a = first->GetAbsPosition();
    b = second->GetAbsPosition();
    return true;
}

int SetAttachParent(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    CoTransform* transform = TransformArgument(L, 1);
    CoTransform* parent = lua_isnil(L, 2) ? nullptr : TransformArgument(L, 2);
    // Tells a deliberate nil, which detaches, from a parent argument that has no transform. Both
    // leave parent null, and without this flag the second would detach the entity too.
    const bool parentMissing = !lua_isnil(L, 2) && parent == nullptr;
    lua_pushboolean(L, transform != nullptr && !parentMissing && transform->SetParent(parent));
    return 1;
}

int GetAttachParent(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const CoTransform* transform = TransformArgument(L, 1);
    const CoTransform* parent = transform != nullptr ? transform->GetParent() : nullptr;
    // Scripts deal in entities, so the parent transform is translated back to its owner.
    LuaPushObject(L, parent != nullptr ? parent->GetEntity() : nullptr);
    return 1;
}

// Placement as three numbers, through these accessors.
using VectorGetter = vec3 (*)(CoTransform& transform);
using VectorSetter = void (*)(CoTransform& transform, const vec3& value);

vec3 AbsPosition(CoTransform& t) { return t.GetAbsPosition(); }
vec3 RelPosition(CoTransform& t) { return t.GetRelTransform().position; }
// Rotations are kept as quaternions, so the angles read back may differ from those set while
// describing the same rotation.
vec3 AbsAngles(CoTransform& t) { return quat::ToEuler(t.GetAbsOrientation()).AsVec3(); }
vec3 RelAngles(CoTransform& t) { return quat::ToEuler(t.GetRelTransform().rotation).AsVec3(); }
vec3 Forward(CoTransform& t) { return t.GetForward(); }
void SetAbsPositionTo(CoTransform& t, const vec3& v) { t.SetAbsPosition(v); }
void SetRelPositionTo(CoTransform& t, const vec3& v) { t.SetRelPosition(v); }
void SetAbsAngles(CoTransform& t, const vec3& v) { t.SetAbsOrientation(quat::FromEuler(Euler(v))); }
void SetRelAngles(CoTransform& t, const vec3& v) { t.SetRelOrientation(quat::FromEuler(Euler(v))); }

// A missing transform returns no values at all, which a script can tell from a real 0, 0, 0.
template <VectorGetter Get>
int GetVector(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    CoTransform* transform = TransformArgument(L, 1);
    return transform != nullptr ? PushVector(L, Get(*transform)) : 0;
}

template <VectorSetter Set>
int SetVector(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    CoTransform* transform = TransformArgument(L, 1);
    // Read before the null test, so a wrong argument type raises an error even when the entity has
    // no transform.
    const vec3 value = VectorArguments(L, 2);
    if (transform != nullptr)
        Set(*transform, value);
    return 0;
}

// For an offset of (3, 4, 0) the three measures give 5, 3 and 25; the 2D one drops y, the height.
float Distance(const vec3& offset) { return offset.Length(); }
float Distance2D(const vec3& offset) { return vec3{offset.x, 0.0f, offset.z}.Length(); }
float DistanceSquared(const vec3& offset) { return offset.LengthSquared(); }

// A measure of the offset between two entities.
template <float (*Measure)(const vec3& offset)>
int MeasureBetween(lua_State* L) {
    vec3 a, b;
    if (lua_gettop(L) != 2 || !TwoPositions(L, a, b))
        return 0;
    lua_pushnumber(L, Measure(b - a));
    return 1;
}

int IsEntityCloseToEntity(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    const lua_Number distance = LuaCheckNumber(L, 3);
    vec3 a, b;
    if (!TwoPositions(L, a, b))
        return 0;
    // Comparing squares saves a square root. The limit itself counts as close: offset (3, 0, 4)
    // with distance 5 compares 25 with 25 and answers true.
    lua_pushboolean(L, (b - a).LengthSquared() <= distance * distance);
    return 1;
}

int FaceEntity(lua_State* L) {
    vec3 from, to;
    if (lua_gettop(L) != 2 || !TwoPositions(L, from, to))
        return 0;
    vec3 direction = to - from;
    direction.y = 0.0f;
    // A target straight above or below leaves no horizontal direction to face, so the entity keeps
    // its orientation. The limit is on the squared length, about 0.00001 units.
    if (direction.LengthSquared() <= 1e-10f)
        return 0;
    // Only the yaw changes; pitch and roll stay.
    CoTransform* transform = TransformArgument(L, 1);
    // No null test is needed, since TwoPositions has already found this transform. The yaw is the
    // y component.
    Euler angles = quat::ToEuler(transform->GetAbsOrientation());
    angles.y = Euler::FromDirection(direction).y;
    transform->SetAbsOrientation(quat::FromEuler(angles));
    return 0;
}

int GetPosRelForwardVec(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    CoTransform* transform = TransformArgument(L, 1);
    const vec3 offset = VectorArguments(L, 2);
    if (transform == nullptr)
        return 0;
    // The offset is rotated first and then moved. For an unrotated entity at (10, 0, 5), offset
    // (1, 0, 2) gives (11, 0, 7).
    const Transform& placement = transform->GetAbsTransform();
    return PushVector(L, placement.position + quat::Rotate(offset, placement.rotation));
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetAttachParent", SetAttachParent)
YX_SCRIPT_FUNCTION(game, "GetAttachParent", GetAttachParent)
YX_SCRIPT_FUNCTION(game, "SetAbsPosition", SetVector<SetAbsPositionTo>)
YX_SCRIPT_FUNCTION(game, "GetAbsPosition", GetVector<AbsPosition>)
YX_SCRIPT_FUNCTION(game, "SetRelPosition", SetVector<SetRelPositionTo>)
YX_SCRIPT_FUNCTION(game, "GetRelPosition", GetVector<RelPosition>)
YX_SCRIPT_FUNCTION(game, "SetAbsOrientation", SetVector<SetAbsAngles>)
YX_SCRIPT_FUNCTION(game, "GetAbsOrientation", GetVector<AbsAngles>)
YX_SCRIPT_FUNCTION(game, "GetForward", GetVector<Forward>)
YX_SCRIPT_FUNCTION(game, "SetRelOrientation", SetVector<SetRelAngles>)
YX_SCRIPT_FUNCTION(game, "GetRelOrientation", GetVector<RelAngles>)
YX_SCRIPT_FUNCTION(game, "GetDistBetween", MeasureBetween<Distance>)
YX_SCRIPT_FUNCTION(game, "GetDistBetween2D", MeasureBetween<Distance2D>)
YX_SCRIPT_FUNCTION(game, "FaceEntity", FaceEntity)
YX_SCRIPT_FUNCTION(game, "IsEntityCloseToEntity", IsEntityCloseToEntity)
YX_SCRIPT_FUNCTION(game, "GetDistanceSquared", MeasureBetween<DistanceSquared>)
YX_SCRIPT_FUNCTION(game, "GetPosRelForwardVec", GetPosRelForwardVec)

}  // namespace Yx

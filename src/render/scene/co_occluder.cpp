/*
 * Puts oriented boxes into the scene graph while their components are on an entity. Occluders and
 * includers share one path: RegisterBox cleans the box and calls the scene method it was given,
 * and m_registered keeps the outcome so that removal undoes only what was done. A script function
 * switches an includer's active flag without touching its registration.
 */
#include "render/scene/co_occluder.h"

#include <cmath>

#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "render/scene/scene_graph.h"

namespace Yx {

YX_RTTI_DEFINE(CoOccluder, Component)
YX_RTTI_DEFINE(CoIncluder, Component)

namespace {

// Half extents of 0.5 make each side one unit long, so the matrix alone gives the box its size.
OrientedBox3 UnitCube() {
    OrientedBox3 box;
    box.halfExtents = vec3{0.5f, 0.5f, 0.5f};
    return box;
}

// Covers the upper-left 3x3 part only, as the translation has no bearing on it. The result is zero
// when the three axes lie in one plane.
float Determinant3(const Matrix44& m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

// Registers component's box unless it is unusable (reported).
bool RegisterBox(Component& component, OrientedBox3& box, void (SceneGraph::*add)(Component*)) {
    // The box is the component's own, so any clamping is already in place when the scene receives
    // the component.
    if (!SanitizeOccluderBox(box)) {
        Trace::Printf(TT_Render, TL_Error, "%s: its box has a non-finite value or a singular matrix; not used",
                      component.GetType().GetName().CStr());
        return false;
    }
    // A missing scene graph also yields false, but is not logged.
    SceneGraph* scene = SceneGraph::Get();
    if (scene == nullptr)
        return false;
    (scene->*add)(&component);
    return true;
}

}  // namespace

// Repairs negative half extents and refuses what cannot be repaired: (-1, 2, 3) becomes (0, 2, 3)
// and passes if the matrix does. A refused box may already have some extents clamped.
bool SanitizeOccluderBox(OrientedBox3& box) {
    for (const auto& row : box.matrix.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    float* half[3] = {&box.halfExtents.x, &box.halfExtents.y, &box.halfExtents.z};
    for (float* value : half) {
        if (!std::isfinite(*value))
            return false;
        if (*value < 0.0f)
            *value = 0.0f;
    }
    // Finite entries can still overflow when multiplied, as 1e20 times 1e20 does in a float, so
    // the result is tested as well.
    const float determinant = Determinant3(box.matrix);
    return std::isfinite(determinant) && determinant != 0.0f;
}

CoOccluder::CoOccluder() : box(UnitCube()) {}

CoOccluder::CoOccluder(const float (&geometry)[16], const uint32_t (&values)[3], uint32_t flags)
    : box(UnitCube()), m_flags(flags & kFlagMask) {
    // Fills the matrix row by row: geometry[7] lands in row 1, column 3.
    for (int i = 0; i < 16; ++i)
        box.matrix.m[i / 4][i % 4] = geometry[i];
    for (int i = 0; i < 3; ++i)
        m_values[i] = values[i];
}

const AttributeList& CoOccluder::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoOccluder, Component>([](AttributeDeclarer<CoOccluder>& d) {
        d.Member("OBB", &CoOccluder::box);
        d.Member("ObjectOccluder", &CoOccluder::objectOccluder).SetDefault(Any::Make(true));
        d.Member("ShadowOccluder", &CoOccluder::shadowOccluder).SetDefault(Any::Make(false));
    });
}

void CoOccluder::OnAdded() {
    Component::OnAdded();
    m_registered = RegisterBox(*this, box, &SceneGraph::AddOccluder);
}

void CoOccluder::OnRemoved() {
    // A box that was refused was never added, so there is nothing to take out.
    if (m_registered)
        if (SceneGraph* scene = SceneGraph::Get())
            scene->RemoveOccluder(this);
    m_registered = false;
    Component::OnRemoved();
}

CoIncluder::CoIncluder() : box(UnitCube()) {}

const AttributeList& CoIncluder::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoIncluder, Component>([](AttributeDeclarer<CoIncluder>& d) {
        d.Member("OBB", &CoIncluder::box);
        d.Member("Active", &CoIncluder::active).SetDefault(Any::Make(true));
    });
}

void CoIncluder::OnAdded() {
    Component::OnAdded();
    m_registered = RegisterBox(*this, box, &SceneGraph::AddIncluder);
}

void CoIncluder::OnRemoved() {
    if (m_registered)
        if (SceneGraph* scene = SceneGraph::Get())
            scene->RemoveIncluder(this);
    m_registered = false;
    Component::OnRemoved();
}

bool CoIncluder::Enable(Entity* entity, bool on) {
    CoIncluder* includer = entity != nullptr ? entity->GetComponent<CoIncluder>() : nullptr;
    if (includer == nullptr)
        return false;
    // The includer stays registered either way. False above means there was no entity or no
    // includer on it.
    includer->active = on;
    return true;
}

namespace {

// game.EnableIncluder(entity, enabled): only with exactly two arguments.
int EnableIncluder(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    // Enable's result is dropped and no value is returned to Lua, so a script is not told when the
    // entity has no includer.
    CoIncluder::Enable(LuaGetEntity(L, 1), lua_toboolean(L, 2) != 0);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "EnableIncluder", EnableIncluder)

}  // namespace Yx

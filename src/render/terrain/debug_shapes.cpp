#include "render/terrain/debug_shapes.h"

#include "core/array.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_type.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_values.h"
#include "render/scene/co_debug_render.h"

namespace Yx {

namespace {

// Counted handles, in the order the shapes were made.
Array<EntityHandle>& List() {
    static Array<EntityHandle> list(kMEMTAG_Entity);
    return list;
}

// A component of type made through its factory; none for an abstract type.
template <class T>
T* AddThroughFactory(Entity& entity) {
    const RTTIType& type = T::StaticType();
    return type.IsAbstract() ? nullptr : static_cast<T*>(entity.AddComponentOfType(type));
}

// The bare entity of a shape at position, listed; null when the Debug world
// is missing or has no handle left.
Entity* CreateShape(const vec3& position, CoDebugRender*& render) {
    render = nullptr;
    EntityWorld* world = EntityWorld::Get(WORLD_Debug);
    if (world == nullptr)
        return nullptr;
    Entity* entity = Entity::Create(DebugShapes::EntityName(), world, KnownDomainTable::Get(kKD_Debug));
    if (entity == nullptr)
        return nullptr;
    if (CoTransform* transform = AddThroughFactory<CoTransform>(*entity))
        transform->SetAbsPosition(position);
    render = AddThroughFactory<CoDebugRender>(*entity);
    EntityHandle handle = kNoEntity;
    EntityRef::SetEntity(&handle, entity);
    List().PushBack(handle);
    return entity;
}

void SetColour(CoDebugRender& render, const vec3& colour) {
    render.color.x = colour.x;
    render.color.y = colour.y;
    render.color.z = colour.z;
}

}  // namespace

const Name& DebugShapes::EntityName() {
    static const Name name = Name::Intern("DebugRenderEntity", -1, kNAME_Keep);
    return name;
}

Entity* DebugShapes::CreateLine(const vec3& start, const vec3& end, const vec3& colour) {
    CoDebugRender* render = nullptr;
    Entity* entity = CreateShape(start, render);
    if (render != nullptr) {
        render->type = RT_Line;
        render->lineStart = vec3(0.0f, 0.0f, 0.0f);
        render->lineEnd = end - start;
        SetColour(*render, colour);
    }
    return entity;
}

Entity* DebugShapes::CreateSphere(const vec3& centre, float radius, const vec3& colour, float alpha) {
    CoDebugRender* render = nullptr;
    Entity* entity = CreateShape(centre, render);
    if (render != nullptr) {
        render->type = RT_Sphere;
        render->vector0 = vec3(0.0f, 0.0f, 0.0f);
        render->radius = radius;
        SetColour(*render, colour);
        render->color.w = alpha;
    }
    return entity;
}

void DebugShapes::ClearAll() {
    Array<EntityHandle>& list = List();
    for (EntityHandle& handle : list) {
        if (handle == kNoEntity)
            continue;
        // A dead handle is released (and set to -1) by the resolve.
        if (Entity* entity = EntityRef::Resolve(&handle))
            entity->Destroy();
        EntityRef::Release(&handle);
    }
    list.Clear();
}

uint32_t DebugShapes::Count() { return List().Count(); }

namespace {

// Arguments first to first + count - 1 as numbers (the argument error
// names one that is not).
void Numbers(lua_State* L, int first, int count, float* out) {
    for (int i = 0; i < count; ++i)
        out[i] = LuaNumberToFloat(LuaCheckNumber(L, first + i));
}

void PushEntity(lua_State* L, const Entity* entity) {
    if (entity != nullptr)
        LuaPushObject(L, entity);
    else
        lua_pushnil(L);
}

// (x1, y1, z1, x2, y2, z2 [, r, g, b]): 6 to 9 numbers.
int CreateDebugLine(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 6 || n > 9)
        return 0;
    float v[9] = {0, 0, 0, 0, 0, 0, DebugShapes::kDefaultColour[0], DebugShapes::kDefaultColour[1],
                  DebugShapes::kDefaultColour[2]};
    Numbers(L, 1, n, v);
    PushEntity(L, DebugShapes::CreateLine({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}));
    return 1;
}

// (x, y, z [, radius] [, r, g, b] [, alpha]): 3 to 8 numbers.
int CreateDebugSphere(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 3 || n > 8)
        return 0;
    float v[8] = {0, 0, 0, 1.0f, DebugShapes::kDefaultColour[0], DebugShapes::kDefaultColour[1],
                  DebugShapes::kDefaultColour[2], 1.0f};
    Numbers(L, 1, n, v);
    PushEntity(L, DebugShapes::CreateSphere({v[0], v[1], v[2]}, v[3], {v[4], v[5], v[6]}, v[7]));
    return 1;
}

int ClearDebugEntities(lua_State*) {
    DebugShapes::ClearAll();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(debug, "CreateDebugLine", CreateDebugLine)
YX_SCRIPT_FUNCTION(debug, "CreateDebugSphere", CreateDebugSphere)
YX_SCRIPT_FUNCTION(debug, "ClearDebugEntities", ClearDebugEntities)

}  // namespace Yx

/*
 * Small helpers that spawn entities, turn stored handles into pointers and find component types by
 * registered name, where a null result means there is nothing to use.
 */
#include "app/game_routines.h"

#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype.h"
#include "object/reflection/type_registry.h"
#include "render/device/graphics_manager.h"

namespace Yx {

namespace {

// Looked up on each call until found: the type may register after the
// first query (a subsystem linked in later), and a miss is cheap.
const RTTIType* CachedType(const RTTIType*& cache, const char* name) {
    // The cache is a reference to one of the globals below, so a hit outlasts the call, while a
    // miss leaves it null and the next call searches again.
    if (cache == nullptr)
        cache = TypeRegistry::FindByName(name);
    return cache;
}

const RTTIType* g_rigidBodyType = nullptr;
const RTTIType* g_mechType = nullptr;

}  // namespace

Entity* SpawnPrototypeEntity(const vec3& position, Domain* domain, RTTIPrototype* prototype, const quat& rotation) {
    return Prototype::CreateEntity(position, prototype, domain, Prototype::kCreate_AddToWorld, rotation);
}

Entity* GetPlayerEntityByIndex(uint32_t index, Array<EntityHandle>& players) {
    // The bounds test must come first: with two players, index 2 returns here before players[2] is
    // read.
    if (index >= players.Count() || players[index] == kNoEntity)
        return nullptr;
    // Passes the array's own slot, not a copy, hence the non-const parameter.
    return EntityRef::Resolve(&players[index]);
}

Entity* ResolveEntityField(EntityHandle& handle) { return handle == kNoEntity ? nullptr : EntityRef::Resolve(&handle); }

void GetScreenResolution(float& width, float& height) {
    width = float(GraphicsManager::GetBackBufferWidth());
    height = float(GraphicsManager::GetBackBufferHeight());
}

Component* GetCoPhysicsRigidBody(const Entity* entity) {
    const RTTIType* type = CachedType(g_rigidBodyType, "CoPhysicsRigidBody");
    // Until the type is registered this yields null even for a valid entity.
    return entity != nullptr && type != nullptr ? entity->GetCachedComponent(kEntityCache_Physics, *type) : nullptr;
}

const RTTIType* CoMechType() { return CachedType(g_mechType, "CoMech"); }

}  // namespace Yx

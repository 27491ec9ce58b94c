#include "sim/sim_world.h"

#include <algorithm>

#include "core/trace.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"

namespace Yx {

const char* const SimWorld::kListTypeNames[kListTypeCount] = {
    "CoPhysicsFixedRigidBody",
    "CoSkeleton",
    "CoRagdoll",
    "CoPhysicsRigidBody",
    "CoPhysics",
    "CoSimulation",
    "CoTriggerVolume",
    "CoController",
    "CoInteraction",
    "CoNavigation",
    "CoLocomotion",
    "CoObstacleAvoidance",
    "CoCamera",
    "CoCameraController",
    "CoDamageableBase",
    "CoRenderMesh",
    "CoDebugRender",
    "CoLight",
    "CoTeam",
    "CoTransform",
    "CoSoundData",
    "CoObstacle",
    "CoOccluder",
    "CoIncluder",
    "CoScript",
    "CoSpline",
    "CoNavWaypoint",
    "CoPlayerStart",
    "CoPathObstruction",
    "CoDummyPhysics",
};

namespace {

// The pass dispatcher feeds the pool's high-priority queue, since the pass
// waits for its tasks; background tasks take the low one. Both hand tasks
// over in small batches.
constexpr uint8_t kPassPriority = 1;
constexpr uint8_t kBackgroundPriority = 0;
constexpr uint8_t kGeneralTaskType = 0;
constexpr uint32_t kPassFlushSize = 6;
constexpr uint32_t kBackgroundFlushSize = 4;

}  // namespace

SimWorld::SimWorld(uint32_t index)
    : EntityWorld(index),
      m_uncachedComponents(kMEMTAG_Entity),
      m_typeLists(kMEMTAG_Entity),
      m_listTypes(kMEMTAG_Entity),
      m_passDispatcher(kPassPriority, kGeneralTaskType, nullptr, kPassFlushSize),
      m_backgroundDispatcher(kBackgroundPriority, kGeneralTaskType, nullptr, kBackgroundFlushSize) {}

SimWorld::~SimWorld() {
    // While the lists still exist: the base's teardown would no longer
    // reach this class's OnComponentRemoved.
    DestroyAllEntities();
    // After the entities, whose components leave it as they go.
    delete m_entityPartition;
}

EntityPartition* SimWorld::GetOrCreateEntityPartition(const vec3& centre, int32_t halfWidth, float cellSize) {
    if (m_entityPartition != nullptr) {
        m_entityPartition->Shift(centre);
        return m_entityPartition;
    }
    const float side = float(2 * std::max(halfWidth, 0) + 1) * cellSize;
    m_entityPartition = new EntityPartition(centre, side);
    if (m_entityPartition == nullptr)
        Trace::Printf(TT_Sim, TL_Error, "SimWorld: no memory for the entity partition");
    return m_entityPartition;
}

void SimWorld::Init() {
    m_typeLists.Clear();
    m_listTypes.Clear();
    m_listIndexByType.Clear();
    for (const char* name : kListTypeNames) {
        m_listTypes.PushBack(TypeRegistry::FindByName(name));
        m_typeLists.PushBack(Array<Component*>(kMEMTAG_Entity));
    }
}

int32_t SimWorld::FindComponentListIndex(const RTTIType& type) const {
    for (uint32_t i = 0; i < m_listTypes.Count(); ++i)
        if (m_listTypes[i] != nullptr && type.IsDerivedFrom(*m_listTypes[i]))
            return int32_t(i);
    return -1;
}

void SimWorld::OnComponentAdded(Component& component) {
    const Entity* entity = component.GetEntity();
    WriteSyncTraceLine(this, "Component Added", entity ? entity->CStr() : "", component.GetType().CStr());
    AddComponent(component);
}

void SimWorld::OnComponentRemoved(Component& component) {
    const Entity* entity = component.GetEntity();
    WriteSyncTraceLine(this, "Component Removed", entity ? entity->CStr() : "", component.GetType().CStr());
    RemoveComponent(component);
}

Array<Component*>& SimWorld::ListOf(const Component& component) {
    const RTTIType& type = component.GetType();
    const int32_t* cached = m_listIndexByType.Find(&type);
    const int32_t index = cached != nullptr ? *cached : FindComponentListIndex(type);
    if (cached == nullptr)
        m_listIndexByType.Set(&type, index);  // not kept when memory runs out: searched again
    return index < 0 ? m_uncachedComponents : m_typeLists[uint32_t(index)];
}

void SimWorld::AddComponent(Component& component) {
    if (component.WorldListIndex() >= 0)
        return;  // already in
    component.SetWorldListIndex(ListOf(component).PushBack(&component));
}

void SimWorld::RemoveComponent(Component& component) {
    const int32_t index = component.WorldListIndex();
    Array<Component*>& list = ListOf(component);
    if (index < 0 || uint32_t(index) >= list.Count() || list[uint32_t(index)] != &component)
        return;
    list.RemoveAtSwap(uint32_t(index));
    if (uint32_t(index) < list.Count())
        list[uint32_t(index)]->SetWorldListIndex(index);
    component.SetWorldListIndex(-1);
}

}  // namespace Yx

/*
 * Builds entities, keeps their components, delivers their messages and takes them apart again.
 * Create ties a new entity to a handle, a world slot and a domain, and Teardown undoes those ties
 * when the entity is deleted, whether directly or after Destroy has queued it. The component list,
 * the name-sorted index and the cache describe the same components, so adding and removing update
 * them together, then tell the world and the siblings. Handlers called on the way may change the
 * lists, so loops that call them walk a snapshot or a Delivery, and code that alters the component
 * list calls DetachDeliveries first.
 */
#include "object/entity/entity.h"

#include <cstdio>

#include "core/seam_registry.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"

namespace Yx {

YX_RTTI_DEFINE(Entity, RTTIObject)

namespace {

// One pair shared by all entities, installed by SetTeamRelations. While the function is null there
// are no teams: GetTeamIndex answers -1 and GetTeamRelation 0.
Entity::TeamIndexFn g_teamIndex = nullptr;
const uint8_t* g_teamRelations = nullptr;

// The family names of the cached slots, in EntityCache order.
const Name* CacheFamilyNames() {
    // FindCacheSlot returns a position in this array as the slot number, so the order here must
    // match EntityCache entry for entry. The names are interned once, on the first call.
    static const Name names[kEntityCacheCount] = {
        Name::Intern("CoTransform", -1, kNAME_Keep),  Name::Intern("CoPhysics", -1, kNAME_Keep),
        Name::Intern("CoSkeleton", -1, kNAME_Keep),   Name::Intern("CoDamageableBase", -1, kNAME_Keep),
        Name::Intern("CoController", -1, kNAME_Keep), Name::Intern("CoLocomotion", -1, kNAME_Keep),
        Name::Intern("CoNavigation", -1, kNAME_Keep), Name::Intern("CoTeam", -1, kNAME_Keep),
        Name::Intern("CoRenderMesh", -1, kNAME_Keep), Name::Intern("CoInventory", -1, kNAME_Keep),
    };
    return names;
}

// Components of an entity at the start of a notification round: handlers
// may add or remove components meanwhile.
class ComponentSnapshot {
public:
    // A short list is copied into the object itself without going through
    // an array's growth checks; a longer one into heap storage.
    explicit ComponentSnapshot(const Array<Component*>& components)
        : m_count(components.Count()), m_list(kMEMTAG_Entity) {
        // With kInline at 16, a list of 16 components stays in the object and one of 17 goes to
        // the heap.
        if (m_count <= kInline) {
            std::copy(components.begin(), components.end(), m_inline);
            m_data = m_inline;
        } else {
            m_list.Append(components.Data(), components.Count());
            m_data = m_list.Data();
            // Counted again from the copy, so that end() never passes what Append really stored.
            m_count = m_list.Count();
        }
    }
    const Component* const* begin() const { return m_data; }
    const Component* const* end() const { return m_data + m_count; }
    Component* const* begin() { return m_data; }
    Component* const* end() { return m_data + m_count; }

private:
    static constexpr uint32_t kInline = 16;
    // Only the first m_count slots are written, and none when the heap list is used.
    Component* m_inline[kInline];
    Component** m_data;
    uint32_t m_count;
    Array<Component*> m_list;
};

}  // namespace

// Handlers seldom change the component list, so a round walks the live list
// and copies it only when a change is coming: every round then still visits
// exactly the components there were when it started.
class Entity::Delivery {
public:
    // Starts on the entity's live array and links itself as the innermost round. When a handler
    // sends the same entity another message, the inner round's m_outer is the round already
    // running, so DetachDeliveries can reach both.
    explicit Delivery(Entity& entity)
        : m_entity(entity),
          m_outer(entity.m_delivery),
          m_data(entity.m_components.Data()),
          m_count(entity.m_components.Count()) {
// The destructor unlinks the round again; GCC does not follow that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        entity.m_delivery = this;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    ~Delivery() {
        // The snapshot was built in place in m_storage, so its destructor is called by hand and
        // nothing is freed with delete.
        if (m_snapshot != nullptr)
            m_snapshot->~ComponentSnapshot();
        // Rounds are local objects and end in the reverse of the order they began, so restoring
        // m_outer makes the enclosing round the innermost again.
        m_entity.m_delivery = m_outer;
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    Delivery* Outer() const { return m_outer; }
    uint32_t Count() const { return m_count; }
    // Reads through m_data on each call. When Detach swaps the array in the middle of a loop, the
    // same index goes on in the copy, which has the same order.
    Component* At(uint32_t i) const { return m_data[i]; }
    // The list is unchanged since the round began (every change detaches
    // first), so a copy of it now is the list the round started with.
    void Detach() {
        if (m_snapshot != nullptr)
            return;
        m_snapshot = new (m_storage) ComponentSnapshot(m_entity.m_components);
        m_data = m_snapshot->begin();
    }

private:
    Entity& m_entity;
    Delivery* m_outer;
    Component* const* m_data;
    uint32_t m_count;
    ComponentSnapshot* m_snapshot = nullptr;
    // Raw bytes, so a round during which no component is added or removed never pays for building
    // a snapshot.
    alignas(ComponentSnapshot) unsigned char m_storage[sizeof(ComponentSnapshot)];
};

namespace {

// Orders by name and not by address, which keeps the index order the same from run to run. Zero
// means equal names, not necessarily the same type.
int CompareTypes(const RTTIType& a, const RTTIType& b) { return Name::Compare(a.GetName(), b.GetName()); }

}  // namespace

Entity::Entity() = default;

Entity::~Entity() { Teardown(); }

Entity* Entity::CreateNamed(const char* name, EntityWorld* world, Domain* domain) {
    return Create(Name::Intern(name != nullptr ? name : ""), world, domain);
}

CoTransform* Entity::AddTransform() {
    RTTIObject* object = TypeRegistry::CreateDataObject("CoTransform");
    auto* transform = object != nullptr ? RTTICast<CoTransform>(object) : nullptr;
    if (transform == nullptr) {
        // Reached with an object of the wrong type or with null; deleting null does nothing.
        delete object;
        return nullptr;
    }
    // A refused component still belongs to the caller, so it is deleted here.
    if (!AddComponent(transform)) {
        delete transform;
        return nullptr;
    }
    return transform;
}

Entity* Entity::Create(const Name& name, EntityWorld* world, Domain* domain) {
    Entity* entity = static_cast<Entity*>(CreateRTTIInstance<Entity>(StaticType()));
    if (entity == nullptr) {
        Trace::Printf(TT_Object, TL_Error, "Entity::Create: out of memory for %s", name.CStr());
        return nullptr;
    }
    // Table = world index: each world's handles come from its own table, so
    // one world's allocations never shift another's handle values; loose
    // entities have a table of their own. A world outside the simulation's
    // numbers gets no table (logged by Allocate).
    static_assert(EntityHandleTable::kWorldlessTable == kSimWorldCount);
    const uint32_t table = world == nullptr                  ? EntityHandleTable::kWorldlessTable
                           : world->Index() < kSimWorldCount ? world->Index()
                                                             : EntityHandleTable::kTableCount;
    const EntityHandle handle = EntityHandleTable::Allocate(table, entity, name);
    // Joins the world's list only once there is a handle. A loose entity gets slot 0 merely to
    // pass the check below; a negative slot means PushBack failed.
    const int32_t slot = world && handle != kNoEntity ? world->m_entities.PushBack(entity) : 0;
    if (handle == kNoEntity || slot < 0) {
        Trace::Printf(TT_Object, TL_Error, "Entity::Create: no entity handle or memory left for %s", name.CStr());
        EntityHandleTable::Release(handle);
        // The entity's own handle and world fields are still unset here, so the Teardown run by
        // its destructor touches neither the handle table nor the world's list. That is why they
        // are filled in only after both steps have succeeded.
        delete entity;
        return nullptr;
    }
    entity->m_handle = handle;
    entity->m_name = name;
    entity->m_prototypeName = name;
    if (world != nullptr) {
        entity->m_world = world;
        entity->m_worldSlot = uint32_t(slot);
        entity->m_inWorldLists = true;
        entity->m_tickJoined = world->m_elapsedTicks;
        // Entities created one after another in a world get consecutive numbers, so work split by
        // this number spreads evenly over them.
        entity->m_alternateWork = world->m_nextAlternateWork++;
    }
    if (domain != nullptr)
        domain->AddEntity(*entity);
    if (IsSyncTraced(world)) {
        // The text is "0x" and eight digits, 10 characters and the terminator, so 16 bytes are
        // enough.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", uint32_t(handle));
        String traced;
        AppendSyncTraceName(traced, name.CStr());
        WriteSyncTraceLine(world, "Entity::Create ", traced.CStr(), hex);
    }
    return entity;
}

void Entity::DetachDeliveries() {
    for (Delivery* round = m_delivery; round != nullptr; round = round->Outer())
        round->Detach();
}

// Undoes everything that ties the entity to its surroundings. The order matters: queue, name
// table, domain and world lists let go first, then the components hear OnRemoved while still
// attached, and only then are they deleted. The handle and the world slot go last, so the handlers
// can still use both.
void Entity::Teardown() {
    DetachDeliveries();
    // A queue must not keep a pointer to an entity that is being deleted. Destroy picked the queue
    // by whether there is a world, and the same test finds it again here.
    if (m_queued) {
        if (m_world != nullptr)
            m_world->m_destroyList.Remove(this);
        else
            ForgetPendingDestroy(*this);
        m_queued = false;
    }
    if (m_registered && m_world != nullptr)
        m_world->EntityNames().Unregister(m_name, *this);
    m_registered = false;
    if (m_domain != nullptr)
        m_domain->RemoveEntity(*this);
    RemoveComponentsFromWorld();
    // Every component hears OnRemoved while its siblings are still there;
    // then they all go.
    ComponentSnapshot snapshot(m_components);
    // Goes backwards, so the component added last hears OnRemoved first. One that an earlier
    // handler took off the entity is passed over.
    for (const Component* const* it = snapshot.end(); it != snapshot.begin();) {
        Component* component = const_cast<Component*>(*--it);
        if (component->m_entity != this)
            continue;
        if (component->m_stateMachine != nullptr)
            component->m_stateMachine->Leave();
        component->OnRemoved();
    }
    // The list empties before any component goes (a copy: its first slots
    // are the entity's own).
    ComponentSnapshot doomed(m_components);
    // When the component destructors run below, the list, the index and the cache are already
    // empty and each component's m_entity is null, so no lookup on this entity can return a
    // half-destroyed sibling.
    m_components.Clear();
    m_index.Clear();
    for (Component*& cached : m_cache)
        cached = nullptr;
    m_inputController = nullptr;
    for (Component* const* it = doomed.end(); it != doomed.begin();) {
        Component* component = *--it;
        component->m_entity = nullptr;
        delete component;
    }
    m_listeners.Clear();
    if (m_handle != kNoEntity) {
        EntityHandleTable::Empty(m_handle);
        EntityHandleTable::Release(m_handle);
        m_handle = kNoEntity;
    }
    if (m_world != nullptr) {
        Array<Entity*>& entities = m_world->m_entities;
        // The last entity moves into the freed place and must learn its new slot. With 5 entities,
        // removing slot 1 moves the one from slot 4 to slot 1; the count is now 4, and 1 < 4, so
        // its m_worldSlot becomes 1. Removing slot 4 moves nothing, and 4 < 4 fails.
        entities.RemoveAtSwap(m_worldSlot);
        if (m_worldSlot < entities.Count())
            entities[m_worldSlot]->m_worldSlot = m_worldSlot;
        m_world = nullptr;
    }
}

void Entity::GetHandle(const Entity* entity, EntityHandle* out) { EntityRef::SetEntity(out, entity); }

void Entity::SetName(const Name& name) {
    // The same name is not enough to stop: after Create the entity has its name but is
    // unregistered, so SetName with that very name goes on and registers it.
    if (name == m_name && (m_registered || name.IsEmpty()))
        return;
    // Must run before m_name changes, because the table entry is looked up under the old name.
    if (m_registered && m_world != nullptr)
        m_world->EntityNames().Unregister(m_name, *this);
    m_registered = false;
    m_name = name;
    if (m_world != nullptr && !name.IsEmpty())
        m_registered = m_world->EntityNames().Register(name, *this);
}

// ---- Components.

int32_t Entity::FindFamily(const RTTIType& family) const {
    // Families are compared by address. AddComponent refuses a second component of a family, so
    // the first match is the only one.
    for (uint32_t i = 0; i < m_components.Count(); ++i)
        if (&m_components[i]->GetFamily() == &family)
            return int32_t(i);
    return -1;
}

int32_t Entity::FindCacheSlot(const RTTIType& type) const {
    const Name* names = CacheFamilyNames();
    for (int32_t slot = 0; slot < kEntityCacheCount; ++slot)
        if (names[slot] == type.GetName())
            return slot;
    return -1;
}

void Entity::InsertIndex(Component* component) {
    const TypedComponent entry{&component->GetType(), component};
    uint32_t lo = 0;
    for (uint32_t hi = m_index.Count(); lo < hi;) {
        const uint32_t mid = (lo + hi) / 2;
        // Equal names move lo on, so a new entry lands behind those with the same name. With A, C,
        // E and a new D: mid 1 (C) gives lo 2, mid 2 (E) gives hi 2, and D goes to index 2.
        if (CompareTypes(*m_index[mid].type, *entry.type) <= 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The push only makes room; the loop then shifts the entries from lo on up by one, last first,
    // so none is overwritten before it is copied.
    m_index.PushBack(entry);
    for (uint32_t i = m_index.Count() - 1; i > lo; --i)
        m_index[i] = m_index[i - 1];
    m_index[lo] = entry;
}

void Entity::RemoveIndex(Component* component) {
    for (uint32_t i = 0; i < m_index.Count(); ++i) {
        if (m_index[i].component == component) {
            // Closes the gap in order, unlike RemoveAtSwap; the binary searches need the index
            // sorted.
            m_index.RemoveAt(i);
            return;
        }
    }
}

bool Entity::AddComponent(Component* component) {
    if (component == nullptr) {
        Trace::Printf(TT_Object, TL_Error, "Entity::AddComponent: null component for %s", CStr());
        return false;
    }
    // Ownership is exclusive: a component must be taken off its old entity, which clears m_entity,
    // before another can accept it.
    if (component->m_entity != nullptr || component->m_destroyed) {
        Trace::Printf(TT_Object, TL_Error, "Entity::AddComponent: %s is already taken, not added to %s",
                      component->GetType().CStr(), CStr());
        return false;
    }
    const RTTIType& family = component->GetFamily();
    if (FindFamily(family) >= 0) {
        Trace::Printf(TT_Object, TL_Error, "Entity::AddComponent: %s already has a component of family %s", CStr(),
                      family.CStr());
        return false;
    }
    // Taken before the push, so the new component is not among its own siblings.
    ComponentSnapshot siblings(m_components);
    // Must come before the push, which changes the live list and may move its storage while a
    // round is still reading it.
    DetachDeliveries();
    if (m_components.PushBack(component) < 0)
        return false;
    component->m_entity = this;
    InsertIndex(component);
    // Every cached slot named on the type chain, not just the family's: a
    // physics component is also the entity's transform.
    for (const RTTIType* type = &component->GetType(); type != nullptr && type != &Component::StaticType();
         type = type->Parent()) {
        const int32_t slot = FindCacheSlot(*type);
        if (slot >= 0)
            m_cache[slot] = component;
    }
    // An entity that is out of the world's lists stays out; AddComponentsToWorld announces the new
    // component later with the others.
    if (m_world != nullptr && m_inWorldLists)
        m_world->OnComponentAdded(*component);
    // Runs once the list, index, cache and world know the component, so its handler can already
    // find it through the entity.
    component->OnAdded();
    for (Component* other : siblings) {
        // OnAdded or an earlier sibling call may have taken either component off, so both are
        // checked before each pair of calls.
        if (other->m_entity != this || component->m_entity != this)
            continue;
        other->OnSiblingAdded(*component);
        component->OnSiblingAdded(*other);
    }
    return true;
}

bool Entity::RemoveComponent(Component* component) {
    if (component == nullptr || component->m_entity != this)
        return false;
    DetachDeliveries();
    // The m_entity test above vouches that the component is in the list, so Find is not checked
    // for -1.
    m_components.RemoveAt(uint32_t(m_components.Find(component)));
    RemoveIndex(component);
    for (Component*& cached : m_cache)
        if (cached == component)
            cached = nullptr;
    if (m_inputController == component)
        m_inputController = nullptr;
    if (m_world != nullptr && m_inWorldLists)
        m_world->OnComponentRemoved(*component);
    // The entity no longer finds the component, but m_entity still points here, so OnRemoved and
    // the sibling calls can reach the entity. It is cleared last, and until then no AddComponent
    // accepts the component.
    component->OnRemoved();
    ComponentSnapshot siblings(m_components);
    for (Component* other : siblings) {
        if (other->m_entity != this)
            continue;
        other->OnSiblingRemoved(*component);
        component->OnSiblingRemoved(*other);
    }
    component->m_entity = nullptr;
    return true;
}

Component* Entity::AddComponentOfType(const RTTIType& type) {
    // This check is what makes the unchecked cast of the new instance below valid.
    if (!type.IsDerivedFrom(Component::StaticType()) || type.IsAbstract()) {
        Trace::Printf(TT_Object, TL_Error, "Entity::AddComponent: %s is not a concrete component type", type.CStr());
        return nullptr;
    }
    Component* component = static_cast<Component*>(type.CreateInstance());
    if (component == nullptr)
        return nullptr;
    if (!AddComponent(component)) {
        delete component;
        return nullptr;
    }
    return component;
}

Component* Entity::AddNamedComponent(const char* typeName) {
    const RTTIType* type = TypeRegistry::FindByName(typeName);
    if (type == nullptr) {
        Trace::Printf(TT_Object, TL_Error, "Entity::Add%s: no type %s is registered", typeName, typeName);
        return nullptr;
    }
    return AddComponentOfType(*type);
}

Component* Entity::AddCoTeam() { return AddNamedComponent("CoTeam"); }
Component* Entity::AddCoRenderMesh() { return AddNamedComponent("CoRenderMesh"); }
Component* Entity::AddCoProjectedLight() { return AddNamedComponent("CoProjectedLight"); }

Component* Entity::GetComponent(const RTTIType& type) const {
    uint32_t lo = 0;
    for (uint32_t hi = m_index.Count(); lo < hi;) {
        const uint32_t mid = (lo + hi) / 2;
        // Strictly less, unlike InsertIndex, so lo ends at the first entry with the name. The loop
        // after it walks all entries of that name and compares type addresses, since equal names
        // alone do not prove the same type.
        if (CompareTypes(*m_index[mid].type, type) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    for (uint32_t i = lo; i < m_index.Count() && m_index[i].type->GetName() == type.GetName(); ++i)
        if (m_index[i].type == &type)
            return m_index[i].component;
    // No record derives from the type: the exact search was the whole answer.
    if (!type.HasDerivedTypes())
        return nullptr;
    // Walks the list and not the index, so among several derived components the one added first
    // wins, whatever their type names.
    for (Component* component : m_components)
        if (component->GetType().IsDerivedFrom(type))
            return component;
    return nullptr;
}

Component* Entity::GetCachedComponent(EntityCache slot, const RTTIType& type) const {
    Component* component = m_cache[slot];
    return component != nullptr && component->IsA(type) ? component : nullptr;
}

// The cast is unchecked: AddComponent fills this slot only with a component that has a type named
// CoTransform on its chain.
CoTransform* Entity::GetCoTransform() const { return static_cast<CoTransform*>(m_cache[kEntityCache_Transform]); }

void Entity::RemoveComponentsFromWorld() {
    if (m_world == nullptr || !m_inWorldLists)
        return;
    // The flag makes a second call do nothing, so Teardown does not report components again that
    // were taken out earlier. The components stay on the entity and still get messages.
    m_inWorldLists = false;
    for (Component* component : m_components)
        m_world->OnComponentRemoved(*component);
}

void Entity::AddComponentsToWorld() {
    if (m_world == nullptr || m_inWorldLists)
        return;
    m_inWorldLists = true;
    for (Component* component : m_components)
        m_world->OnComponentAdded(*component);
}

// ---- Messages.

bool Entity::AddMessageListener(RTTIObject* listener) {
    if (listener == nullptr || m_listeners.Find(listener) >= 0)
        return false;
    return m_listeners.PushBack(listener) >= 0;
}

bool Entity::RemoveMessageListener(RTTIObject* listener) {
    const int32_t index = m_listeners.Find(listener);
    if (index < 0)
        return false;
    m_listeners.RemoveAtSwap(uint32_t(index));
    return true;
}

void Entity::HandleMessage(Message& message) {
    // Snapshots: handlers may add or remove listeners and components.
    if (!m_listeners.IsEmpty()) {
        // Up to 8 listeners are copied without using the heap.
        RTTIObject* inlineListeners[8];
        Array<RTTIObject*> listeners(inlineListeners, 8, kMEMTAG_Entity);
        listeners.Append(m_listeners.Data(), m_listeners.Count());
        for (RTTIObject* listener : listeners)
            if (m_listeners.Find(listener) >= 0)
                listener->HandleMessage(message);
    }
    // Begun only after the listeners have run, so components they added get this message too.
    // Components added by a component's handler do not.
    Delivery components(*this);
    for (uint32_t i = 0; i < components.Count(); ++i) {
        Component* component = components.At(i);
        if (component->m_entity == this)
            component->HandleMessage(message);
    }
}

// ---- Life.

void Entity::Destroy() {
    if (m_destroyed)
        return;
    // Set before anything else and never cleared here, so the entity enters a queue only once.
    // m_queued is separate: it says the entity is still in a queue, which Teardown must know.
    m_destroyed = true;
    WriteSyncTraceNameLine(m_world, "Entity Destroyed", CStr());
    m_queued = true;
    if (m_world != nullptr)
        m_world->m_destroyList.PushBack(this);
    else
        QueuePendingDestroy(*this);
}

void Entity::SetCreating(bool creating) {
    // Only the change from true to false completes the creation; clearing a flag that was never
    // set calls nothing.
    const bool completes = m_creating && !creating;
    m_creating = creating;
    if (!completes)
        return;
    ComponentSnapshot components(m_components);
    for (Component* component : components)
        if (component->m_entity == this)
            component->OnEntityCreated();
}

// ---- Teams.

Entity::TeamRelations Entity::SetTeamRelations(TeamIndexFn teamIndex, const uint8_t* table) {
    // The caller can put the old pair back later by passing both members to this function again.
    const TeamRelations previous{g_teamIndex, g_teamRelations};
    g_teamIndex = teamIndex;
    g_teamRelations = table;
    return previous;
}
YX_SEAM("Entity::SetTeamRelations", "object/entity", g_teamIndex != nullptr && g_teamRelations != nullptr);

int Entity::GetTeamRelation(const Entity& other) const {
    if (g_teamIndex == nullptr || g_teamRelations == nullptr)
        return 0;
    const int32_t own = g_teamIndex(*this);
    const int32_t theirs = g_teamIndex(other);
    // Keeps the index within the 13 x 13 table, 0 to 168. Own team 2 and other team 3 read entry 3
    // * 13 + 2 = 41; swapping the two entities reads entry 2 * 13 + 3 = 29, so the relation need
    // not be mutual.
    if (own < 0 || own >= kTeamCount || theirs < 0 || theirs >= kTeamCount)
        return 0;
    return g_teamRelations[theirs * kTeamCount + own];
}

int32_t Entity::GetTeamIndex() const {
    if (g_teamIndex == nullptr)
        return -1;
    const int32_t team = g_teamIndex(*this);
    // Folds every negative answer into -1. There is no upper limit here, unlike in
    // GetTeamRelation.
    return team >= 0 ? team : -1;
}

Entity* CreateEntityInWorld(const Name& name, uint32_t worldIndex, int32_t knownDomain) {
    EntityWorld* world = EntityWorld::Get(worldIndex);
    if (world == nullptr) {
        Trace::Printf(TT_Object, TL_Error, "CreateEntityInWorld: no world %u for %s", worldIndex, name.CStr());
        return nullptr;
    }
    // An empty slot or a kind outside the table gives a null domain, and the entity is then
    // created without one.
    return Entity::Create(name, world, KnownDomainTable::Get(knownDomain));
}

}  // namespace Yx

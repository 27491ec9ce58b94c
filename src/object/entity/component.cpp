/*
 * Carries what component types share: the end of a component's life, its state machine made on
 * demand, and look-ups that go through the owning entity. A component ends either by Destroy,
 * which detaches it now and leaves the delete to the global queue, or by a direct delete, where
 * the destructor does the detaching. The entity pointer may be null, so the look-ups for the
 * generator and the cached components each have a fallback.
 */
#include "object/entity/component.h"

#include "core/assert.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(Component, RTTIObject)

Component::Component() = default;

Component::~Component() {
    if (m_entity != nullptr)
        m_entity->RemoveComponent(this);
    delete m_stateMachine;
}

void Component::OnAdded() {}
void Component::OnRemoved() {}
void Component::Tick(float) {}
void Component::OnSiblingAdded(Component&) {}
void Component::OnSiblingRemoved(Component&) {}
void Component::OnEntityCreated() {}
void Component::ProcessInput(const ControllerState&) {}
void Component::HashSyncState(SyncStateHash&) const {}

StateMachine& Component::GetOrCreateStateMachine() {
    if (m_stateMachine == nullptr)
        m_stateMachine = new StateMachine(this);
    return *m_stateMachine;
}

void Component::Destroy(Component* component) {
    if (component == nullptr || component->m_destroyed)
        return;
    // Set before any other step, so a second Destroy made while the state leaves or the entity
    // removes the component returns at the check above, and the component is queued only once.
    component->m_destroyed = true;
    // The state leaves while m_entity is still set, so its leaving code can still reach the
    // entity.
    if (component->m_stateMachine != nullptr)
        component->m_stateMachine->Leave();
    if (component->m_entity != nullptr)
        component->m_entity->RemoveComponent(component);
    QueueComponentDelete(*component);
}

RandomGenerator& Component::GetRNG() const {
    EntityWorld* world = m_entity ? m_entity->GetWorld() : nullptr;
    if (world == nullptr) {
        // The local generator differs between peers: a Game-world draw from
        // it would split them.
        const EntityWorld* game = EntityWorld::Get(WORLD_Game);
        if (game != nullptr && game->IsTicking()) {
            YX_ASSERT_MSG(false, "Component::GetRNG: a component without a world drew inside the Game tick");
            static bool s_logged = false;
            if (!s_logged) {
                s_logged = true;
                Trace::Printf(TT_Sim, TL_Error, "Component::GetRNG: %s without a world drew inside the Game tick",
                              GetType().CStr());
            }
        }
        return LocalRandom();
    }
    WriteSyncTraceNameLine(world, "Component::GetRNG", GetType().CStr(), m_entity->CStr());
    return world->Random();
}

Component* Component::GetCoSkeleton() const {
    return m_entity ? m_entity->GetCachedComponent(kEntityCache_Skeleton) : nullptr;
}

bool Component::IsCoPhysicsCharacter() const {
    // Looked up by name: the controller lives in a library above this one.
    static const RTTIType* const character = TypeRegistry::FindByName("CoPhysicsCharacter");
    return character != nullptr && GetType().IsDerivedFrom(*character);
}

Component* Component::GetCoTeam() const { return m_entity ? m_entity->GetCachedComponent(kEntityCache_Team) : nullptr; }

// Climbs the parent chain by depth until one level below Component. With Component at depth 1, a
// type at depth 3 climbs one step and the type at depth 2 is the answer. A type from another
// branch can also reach that depth, so the final parent check turns it into null.
const RTTIType* Component::FamilyOf(const RTTIType& type) {
    const RTTIType& base = StaticType();
    if (type.Depth() <= base.Depth())
        return nullptr;
    const RTTIType* family = &type;
    while (family->Depth() > base.Depth() + 1)
        family = family->Parent();
    return family->Parent() == &base ? family : nullptr;
}

const RTTIType& Component::GetFamily() const {
    const RTTIType& type = GetType();
    const RTTIType* family = FamilyOf(type);
    return family ? *family : type;
}

}  // namespace Yx

/*
 * Turns description records into counted prototype objects and makes entities from them.
 * Prototype::Build links a record to its parent, copies the parent's merged component list and
 * folds the record's own components into it, so a parent has to be built before its children.
 * CreateEntity makes an entity, types it and hands it to Apply, which walks the merged list, finds
 * or makes a component per entry and passes it with the entry's index to ApplyValues. A child
 * holds a reference to its parent, while run-time types sit in a separate list until exit.
 */
#include "object/prototype/prototype.h"

#include <new>

#include "core/memory.h"
#include "core/trace.h"
#include "core/transform.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/compiled_prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/attribute.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/text_input_data_stream.h"
#include "platform/os/os_sync.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(AbstractPrototypeBase, RTTIObject)
YX_RTTI_DEFINE_ABSTRACT(RTTIPrototype, RTTIObject)
YX_RTTI_DEFINE_ABSTRACT(Prototype, RTTIPrototype)

namespace {

// The run-time types of prototypes (kMEMTAG_Prototype). Entities point at
// their type, so a type outlives its prototype: the records stay until exit.
struct RuntimeTypes {
    Array<RTTIType*> types{kMEMTAG_Prototype};
    ~RuntimeTypes() {
        for (RTTIType* type : types)
            Destroy(type);
    }
    // The type was constructed in place in a block from Memory::Alloc, so destructor and free are
    // separate steps; a plain delete would not match that allocation.
    static void Destroy(RTTIType* type) {
        type->~RTTIType();
        Memory::Free(type);
    }
};

RuntimeTypes& GetRuntimeTypes() {
    static RuntimeTypes types;
    return types;
}

// The type family of a component type: the ancestor directly below
// Component; one component per family on an entity.
const RTTIType* FamilyOf(const RTTIType* type) { return type ? Component::FamilyOf(*type) : nullptr; }

}  // namespace

// ---- Descriptions.

const PrototypeValue* PrototypeComponent::FindValue(const Name& key) const {
    for (const PrototypeValue& value : values)
        if (value.key->GetName() == key)
            return &value;
    return nullptr;
}

bool PrototypeComponent::SetValue(const Attribute* key, const String& text) {
    for (PrototypeValue& value : values) {
        // Keys match by name, not address, because Merge looks a key up again in another type; the
        // stored key then follows the new type.
        if (value.key->GetName() == key->GetName()) {
            value.key = key;
            value.text = text;
            return true;
        }
    }
    PrototypeValue value;
    value.key = key;
    value.text = text;
    return values.PushBack(std::move(value)) >= 0;
}

AbstractPrototypeBase::AbstractPrototypeBase() = default;
AbstractPrototypeBase::~AbstractPrototypeBase() = default;

// ---- RTTIPrototype.

RTTIPrototype::RTTIPrototype(AbstractPrototypeBase* description) : m_description(description) {}

// When Release deletes the prototype, m_parent is already null here; when Build deletes an
// unfinished one, this gives back the parent's reference.
RTTIPrototype::~RTTIPrototype() {
    Release(m_parent);
    delete m_description;
}

void RTTIPrototype::Release() const {
    // A prototype that goes releases its parent; up a long chain of
    // inheritance that is a loop here, not a recursion of destructors.
    for (const RTTIPrototype* prototype = this; prototype != nullptr;) {
        // fetch_sub answers the count before the subtraction: from 1, left is 0 and this thread
        // deletes. Acquire-release order lets it see what other holders wrote before they let go.
        const int32_t left = prototype->m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        YX_ASSERT_MSG(left >= 0, "prototype released more often than referenced");
        if (left != 0)
            return;
        RTTIPrototype* parent = prototype->m_parent;
        // Cleared so that the destructor does not release the parent too; the next turn of the
        // loop does. With child and parent both at count 1, the child is deleted, then the parent.
        const_cast<RTTIPrototype*>(prototype)->m_parent = nullptr;
        delete prototype;
        prototype = parent;
    }
}

const Name& RTTIPrototype::GetName() const { return m_description != nullptr ? m_description->name : Name::Empty(); }

const RTTIType& RTTIPrototype::GetEntityType() const {
    for (const RTTIPrototype* prototype = this; prototype != nullptr; prototype = prototype->m_parent)
        if (prototype->m_type != nullptr)
            return *prototype->m_type;
    return Entity::StaticType();
}

void RTTIPrototype::SetParent(RTTIPrototype* parent) {
    // Added before the old one is dropped: if parent is already m_parent at count 1, the reverse
    // order would delete it.
    AddRef(parent);
    Release(m_parent);
    m_parent = parent;
}

bool RTTIPrototype::CreateOwnType() {
    if (m_type != nullptr || GetName().IsEmpty())
        return false;
    const RTTIType& parent = m_parent != nullptr ? m_parent->GetEntityType() : Entity::StaticType();
    void* block = Memory::Alloc(sizeof(RTTIType), alignof(RTTIType), kMEMTAG_Prototype);
    if (block == nullptr) {
        Trace::Printf(TT_Object, TL_Error, "prototype '%s': out of memory for its type", GetName().CStr());
        return false;
    }
    RTTIType* type = ::new (block) RTTIType(GetName(), &parent, nullptr, nullptr, parent.Factory(),
                                            &Entity::GetAttributeList, parent.Size(), parent.MemoryTag(),
                                            /*listed=*/false);
    OsLock hold(ReflectionLock());
    // Recorded before m_type is set: if the shared list cannot grow, the type is destroyed and the
    // prototype still answers its ancestor's.
    if (GetRuntimeTypes().types.PushBack(type) < 0) {
        RuntimeTypes::Destroy(type);
        return false;
    }
    m_type = type;
    return true;
}

void RTTIPrototype::SetEntityType(Entity& entity) const {
    // Plain Entity counts as untyped. CreateEntity sets the type before Apply, so this acts on
    // entities made another way, and a prototype type given earlier stays.
    const RTTIType* current = entity.CreatingType();
    if (current == nullptr || current == &Entity::StaticType())
        entity.SetCreatingType(&GetEntityType());
}

bool RTTIPrototype::Apply(Entity& entity, bool place, const vec3& position, const quat& rotation, float) {
    SetEntityType(entity);
    if (place) {
        if (CoTransform* transform = entity.GetCoTransform())
            transform->SetAbsPositionAndOrientation(rotation, position);
    }
    return true;
}

bool RTTIPrototype::Apply(Entity& entity) {
    // The placement is read first, because Prototype::Apply may replace the transform; passing it
    // back in keeps the entity where it stood.
    Transform placement{vec3(), quat()};
    if (CoTransform* transform = entity.GetCoTransform())
        placement = transform->GetAbsTransform();
    return Apply(entity, true, placement.position, placement.rotation, 1.0f);
}

// ---- Prototype.

Prototype::Prototype(AbstractPrototypeBase* description) : RTTIPrototype(description) {}

Prototype::~Prototype() { ForgetCompiledPrototype(this); }

Prototype& Prototype::Root() {
    // Never deleted: the prototype table, emptied at exit in whatever order
    // the statics go, may release it last.
    static Prototype* root = [] {
        Prototype* prototype = new Prototype(nullptr);
        YX_ASSERT_MSG(prototype != nullptr, "out of memory making the root prototype");
        // The root's own reference: the table takes the count to 2 and its release brings it back
        // to 1, so it does not reach 0.
        prototype->AddRef();
        return prototype;
    }();
    return *root;
}

// Owns description from the call on: the prototype's destructor deletes it, or this function does
// when no prototype could be made.
Prototype* Prototype::Build(AbstractPrototypeBase* description, RTTIPrototype* parent, bool ownType) {
    if (description == nullptr)
        return nullptr;
    Prototype* prototype = new Prototype(description);
    if (prototype == nullptr) {
        delete description;
        return nullptr;
    }
    // Linked first, because CreateOwnType reads the parent's entity type.
    prototype->SetParent(parent);
    const Prototype* inherited = RTTICast<Prototype>(parent);
    const Array<PrototypeComponent> none(kMEMTAG_Prototype);
    // Merge runs before CreateOwnType, so a failed merge leaves no type behind in the list that
    // lasts until exit.
    if (!prototype->Merge(inherited != nullptr ? inherited->m_components : none, description->components) ||
        (ownType && !prototype->CreateOwnType())) {
        Trace::Printf(TT_Object, TL_Error, "%s(%u): prototype '%s' could not be built", description->source.CStr(),
                      description->line, description->name.CStr());
        delete prototype;
        return nullptr;
    }
    return prototype;
}

bool Prototype::Merge(const Array<PrototypeComponent>& inherited, const Array<PrototypeComponent>& own) {
    // Copying the parent's list first keeps inherited components at their indices; later steps
    // replace in place or append.
    if (!m_components.Assign(inherited))
        return false;
    for (const PrototypeComponent& component : own) {
        const RTTIType* family = FamilyOf(component.type);
        PrototypeComponent* match = nullptr;
        // Searched afresh each time, as an append may move the array. Components appended by this
        // loop match too, so two of one family in a description become one entry.
        for (PrototypeComponent& candidate : m_components)
            if (FamilyOf(candidate.type) == family)
                match = &candidate;
        if (match == nullptr) {
            if (m_components.PushBack(component) < 0)
                return false;
            continue;
        }
        if (!component.type->IsDerivedFrom(*match->type) && !match->type->IsDerivedFrom(*component.type)) {
            // Unrelated types of one family: the child's replaces the parent's.
            *match = component;
            continue;
        }
        // Key by key; the keys are found again in the more derived type,
        // whose list holds every key of the other.
        const RTTIType* type = component.type->IsDerivedFrom(*match->type) ? component.type : match->type;
        PrototypeComponent merged;
        merged.type = type;
        merged.line = component.line;
        // Inherited values go in first, so the child's overwrite them in place. With a=1, b=2 from
        // the parent and b=3, c=4 from the child, the result is a=1, b=3, c=4.
        const Array<PrototypeValue>* sources[] = {&match->values, &component.values};
        for (const Array<PrototypeValue>* values : sources) {
            for (const PrototypeValue& value : *values) {
                const Attribute* key = type->FindAttribute(value.key->GetName());
                // One key that cannot be stored fails the merge, and Build then discards the
                // prototype with its half-merged list.
                if (key == nullptr || !merged.SetValue(key, value.text))
                    return false;
            }
        }
        *match = std::move(merged);
    }
    return true;
}

const PrototypeComponent* Prototype::FindComponent(const RTTIType& type) const {
    for (const PrototypeComponent& component : m_components)
        if (component.type->IsDerivedFrom(type))
            return &component;
    return nullptr;
}

bool Prototype::ApplyValues(Component& component, uint32_t index) const {
    // Compiled blocks are addressed by the index of the entry in m_components.
    if (const CompiledPrototype* compiled = GetCompiled(this))
        return compiled->ApplyBlock(index, component);
    const PrototypeComponent& description = m_components[index];
    bool ok = true;
    for (const PrototypeValue& value : description.values) {
        TextInputDataStream stream(value.text.CStr(), value.text.Length());
        stream.SetSourceName(GetName().CStr());
        // Text left over after the value counts as a failure too. The remaining values are still
        // tried.
        if (!value.key->ReadText(stream, static_cast<RTTIObject*>(&component)) || stream.HasError() ||
            !stream.IsExhausted()) {
            Trace::Printf(TT_Object, TL_Error, "prototype '%s': %s.%s could not take '%s'", GetName().CStr(),
                          description.type->CStr(), value.key->CStr(), value.text.CStr());
            ok = false;
        }
    }
    return ok;
}

bool Prototype::Apply(Entity& entity, bool place, const vec3& position, const quat& rotation, float scale) {
    bool ok = true;
    for (uint32_t i = 0; i < m_components.Count(); ++i) {
        const RTTIType& type = *m_components[i].type;
        const RTTIType* family = FamilyOf(&type);
        Component* existing = family != nullptr ? entity.GetComponent(*family) : nullptr;
        if (existing != nullptr && existing->IsA(type)) {
            // The call stands before ok so that an earlier failure does not short-circuit it.
            ok = ApplyValues(*existing, i) && ok;
            continue;
        }
        Component* component = RTTICast<Component>(type.CreateInstance());
        if (component == nullptr) {
            Trace::Printf(TT_Object, TL_Error, "prototype '%s': no %s could be made", GetName().CStr(), type.CStr());
            ok = false;
            continue;
        }
        // Values go in before the component is added, so the entity receives it filled in. The old
        // one is destroyed after this, so it survives when no new one could be made.
        ok = ApplyValues(*component, i) && ok;
        // A component of another type in the family gives way.
        if (existing != nullptr)
            Component::Destroy(existing);
        if (!entity.AddComponent(component)) {
            delete component;
            ok = false;
        }
    }
    // Placement comes last so that it reaches a transform added by the loop and overrides a
    // position the values may have given; it runs even when ok is false.
    return RTTIPrototype::Apply(entity, place, position, rotation, scale) && ok;
}

// ---- Entities.

Entity* Prototype::CreateEntity(const vec3& position, RTTIPrototype* prototype, Domain* domain, uint32_t flags,
                                const quat& rotation, EntityWorld* world) {
    if (prototype == nullptr) {
        Trace::Printf(TT_Object, TL_Error, "Prototype::CreateEntity: no prototype");
        return nullptr;
    }
    if (world == nullptr)
        world = EntityWorld::Get(WORLD_Game);
    // A prototype from text without a name of its own makes entities named
    // as its nearest named ancestor.
    const RTTIPrototype* named = prototype;
    while (named->GetName().IsEmpty() && named->GetParent() != nullptr)
        named = named->GetParent();
    Entity* entity = Entity::Create(named->GetName(), world, domain);
    if (entity == nullptr)
        return nullptr;
    entity->SetCreatingType(&prototype->GetEntityType());
    if ((flags & kCreate_AddToWorld) == 0)
        entity->RemoveComponentsFromWorld();
    // Creation completes once every component is in place: each hears
    // OnEntityCreated exactly once, after all of them were added.
    entity->SetCreating(true);
    // The result is not passed on: an entity that lacks some of its components or values is still
    // returned.
    prototype->Apply(*entity, true, position, rotation, 1.0f);
    entity->SetCreating(false);
    return entity;
}

Entity* Prototype::CreateEntity(const Name& name, const vec3& position) {
    RTTIPrototype* prototype = FindPrototype(name);
    if (prototype == nullptr) {
        Trace::Printf(TT_Object, TL_Error, "Prototype::CreateEntity: no prototype named '%s'", name.CStr());
        return nullptr;
    }
    return CreateEntity(position, prototype, Domain::GetDefault(), kCreate_AddToWorld, quat());
}

const CompiledPrototype* Prototype::GetCompiled(const RTTIPrototype* prototype) {
    const Prototype* library = RTTICast<Prototype>(prototype);
    return library != nullptr ? GetCompiledPrototype(*library) : nullptr;
}

}  // namespace Yx

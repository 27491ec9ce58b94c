// Prototypes: named descriptions of entities (their components and the
// attribute values those take), and the entities made from them.
//
// AbstractPrototypeBase is a prototype's description record, what its text
// says: its name, its parent's name and its own components with the values
// it gives. RTTIPrototype is the counted run-time object built from one: it
// holds the description, a counted reference to its parent prototype and the
// run-time type that entities made from it report. Prototype is the
// library's kind: its components are the parent's merged with its own, and
// it builds entities from them.
//
// Inheritance: a child has every component of its parent, in the parent's
// order, then its own new ones. A component the child names in a family the
// parent already has is merged key by key: the child's values replace the
// parent's for the keys it names and the others stay; the merged component
// takes the more derived of the two types. When neither type derives from
// the other, the child's component replaces the parent's.
//
// Types: a library prototype gets a run-time type of its own, named as the
// prototype, whose parent is its parent prototype's type, down to Entity.
// Such types are not listed in the type registry (a prototype may share a
// class's name) and live until exit, so an entity's type never dangles when
// a prototype goes. A prototype compiled from text outside the library has
// no type of its own: its entities report its nearest typed ancestor's.
//
// Threading: prototypes are built on the loading thread and read-only
// afterwards; counting is interlocked. Creating entities is main-thread
// work, as all entity work is.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/string.h"
#include "core/vec3.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Attribute;
class Component;
class CompiledPrototype;
class Domain;
class Entity;
class EntityWorld;
class RTTIType;

// One value a prototype gives a component attribute: the attribute and the
// value's text exactly as the prototype's text wrote it.
struct PrototypeValue {
    const Attribute* key = nullptr;
    String text;
};

// A component as a prototype describes it.
struct PrototypeComponent {
    const RTTIType* type = nullptr;
    // In the order the text gave them; one per key.
    Array<PrototypeValue> values{kMEMTAG_Prototype};
    // Where the text described it (0 when unknown).
    uint32_t line = 0;

    // The value of the attribute named key, or null.
    const PrototypeValue* FindValue(const Name& key) const;
    // Sets the value of key, replacing an earlier one in place.
    bool SetValue(const Attribute* key, const String& text);
};

// A prototype's description record. Registered without a factory: records
// come from the prototype parser, never from data by type name.
class AbstractPrototypeBase : public RTTIObject {
    YX_RTTI_DECLARE(AbstractPrototypeBase)
public:
    AbstractPrototypeBase();
    ~AbstractPrototypeBase() override;

    Name name;
    // Empty: no parent.
    Name parentName;
    Array<PrototypeComponent> components{kMEMTAG_Prototype};
    // The file (or other source) and line the record was read from, for
    // reports.
    String source;
    uint32_t line = 0;
};

class RTTIPrototype : public RTTIObject {
    YX_RTTI_DECLARE(RTTIPrototype)
public:
    // Takes description (may be null). The count starts at 0: whoever keeps
    // the prototype adds a reference.
    explicit RTTIPrototype(AbstractPrototypeBase* description = nullptr);
    // Releases the parent (deleting it at count 0) and the description.
    ~RTTIPrototype() override;
    RTTIPrototype(const RTTIPrototype&) = delete;
    RTTIPrototype& operator=(const RTTIPrototype&) = delete;

    void AddRef() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the prototype when the count reaches 0.
    void Release() const;
    int32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

    // The description's name, or the empty Name.
    const Name& GetName() const;
    const AbstractPrototypeBase* GetDescription() const { return m_description; }
    RTTIPrototype* GetParent() const { return m_parent; }

    // The type entities made from the prototype report: its own run-time
    // type, else its nearest ancestor's, else Entity's.
    const RTTIType& GetEntityType() const;
    // The run-time type of its own, or null.
    const RTTIType* GetOwnType() const { return m_type; }

    // Builds entity from the prototype. With place set the entity's
    // transform (when it has one) takes position and rotation; transforms
    // carry no scale, so scale is accepted for callers and not stored. The
    // base applies no components. False when something was not applied
    // (reported).
    virtual bool Apply(Entity& entity, bool place, const vec3& position, const quat& rotation, float scale);
    // Apply at the entity's current absolute placement (identity without a
    // transform), place set, scale 1.
    bool Apply(Entity& entity);

    // Reference-counting helpers that take null.
    static void AddRef(const RTTIPrototype* prototype) {
        if (prototype != nullptr)
            prototype->AddRef();
    }
    static void Release(const RTTIPrototype* prototype) {
        if (prototype != nullptr)
            prototype->Release();
    }

protected:
    // Takes a counted reference to parent and releases the old one.
    void SetParent(RTTIPrototype* parent);
    // Makes the prototype's own run-time type, named as the prototype, below
    // its parent's entity type. Once only; false when it has no name.
    bool CreateOwnType();
    // Gives entity the prototype's entity type unless it has a prototype
    // type already.
    void SetEntityType(Entity& entity) const;

private:
    mutable std::atomic<int32_t> m_refs{0};
    AbstractPrototypeBase* m_description;
    RTTIPrototype* m_parent = nullptr;
    const RTTIType* m_type = nullptr;
};

// The library's prototype: built from a description and linked to its
// parent.
class Prototype : public RTTIPrototype {
    YX_RTTI_DECLARE(Prototype)
public:
    // Flags of CreateEntity.
    enum : uint32_t {
        // The entity's components join its world's lists at once; without
        // it the caller adds them later (Entity::AddComponentsToWorld).
        kCreate_AddToWorld = 1,
    };

    ~Prototype() override;

    // Links description to parent (null: none): merges the components and,
    // with ownType, makes the run-time type. Answers a new prototype with a
    // count of 0, or null (reported) when a component cannot be merged.
    static Prototype* Build(AbstractPrototypeBase* description, RTTIPrototype* parent, bool ownType);

    // Own and inherited components, merged, in order.
    const Array<PrototypeComponent>& Components() const { return m_components; }
    // The merged component whose type is type or derives from it, or null.
    const PrototypeComponent* FindComponent(const RTTIType& type) const;

    // For each merged component: the entity's component of that family
    // takes the values (one of another type in the family is replaced), or
    // a new one is made, given the values, and added. Then the placement.
    bool Apply(Entity& entity, bool place, const vec3& position, const quat& rotation, float scale) override;
    using RTTIPrototype::Apply;

    // Applies the values of merged component index to component (through
    // the compiled form when compiling is on). False when a value failed.
    bool ApplyValues(Component& component, uint32_t index) const;

    // ---- Entities.
    // A new entity of prototype in domain at position and rotation, in world
    // (null: the Game world, else none): typed by the prototype, built with
    // Apply, and completed (every component's OnEntityCreated, once, after
    // all components). Null (reported) without a prototype or when the
    // entity cannot be made.
    static Entity* CreateEntity(const vec3& position, RTTIPrototype* prototype, Domain* domain, uint32_t flags,
                                const quat& rotation, EntityWorld* world = nullptr);
    // The prototype of name, in the default domain at position.
    static Entity* CreateEntity(const Name& name, const vec3& position);

    // The compiled form of prototype when compiling is on, else null (also
    // for null).
    static const CompiledPrototype* GetCompiled(const RTTIPrototype* prototype);

    // The engine's root entity prototype: empty, for the program's life.
    static Prototype& Root();

private:
    // Takes description (null: an empty prototype, the root's).
    explicit Prototype(AbstractPrototypeBase* description);
    bool Merge(const Array<PrototypeComponent>& inherited, const Array<PrototypeComponent>& own);

    Array<PrototypeComponent> m_components{kMEMTAG_Prototype};
};

}  // namespace Yx

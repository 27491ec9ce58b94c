// The common base of the kit's rigid bodies and phantoms: user data,
// properties, a name and the collidable the world sorts and filters.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/transform.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

class PkPhantom;
class PkRigidBody;
class PkShape;
class PkWorld;
class PkWorldObject;
struct PkObjectNative;

// How a filter change of one object reaches its pairs.
enum class PkFilterUpdateMode : uint8_t { FullCheck = 0, EntityEntityOnly = 1 };
enum class PkActivation : uint8_t { DoNotActivate = 0, Activate = 1 };

// What the broad phase holds: a body ("entity") or a phantom.
enum class PkBroadPhaseType : uint8_t { Entity = 0, Phantom = 1 };

// The collision side of a world object: filter word, shape, placement and
// the ids the world gives it. Read by filters and queries on any thread;
// changed through its object on the thread that owns the world, while no
// query runs.
class PkCollidable {
public:
    uint32_t FilterInfo() const { return m_filterInfo; }
    const PkShape* Shape() const { return m_shape; }
    const Transform& GetTransform() const { return m_transform; }
    // A byte carried from the resource data; the kit only keeps it.
    uint8_t QualityType() const { return m_qualityType; }
    PkBroadPhaseType BroadPhaseType() const { return m_type; }
    // 0 until the object is added to a world; every add takes the next value
    // of that world's counter.
    uint32_t HandleId() const { return m_handleId; }
    // A body's unique id in its world (0 for phantoms and before the add).
    uint32_t Uid() const { return m_uid; }
    // What hits of this collidable sort by: the uid of a body, the handle id
    // of a phantom.
    uint32_t SortId() const { return m_type == PkBroadPhaseType::Entity ? m_uid : m_handleId; }
    PkWorldObject* Owner() const { return m_owner; }

private:
    friend class PkWorldObject;
    friend class PkWorld;

    uint32_t m_filterInfo = 0;
    PkShape* m_shape = nullptr;
    Transform m_transform;
    uint8_t m_qualityType = 0;
    PkBroadPhaseType m_type = PkBroadPhaseType::Entity;
    uint32_t m_handleId = 0;
    uint32_t m_uid = 0;
    PkWorldObject* m_owner = nullptr;
};

// A world object: created with one reference; a world it is added to holds
// another. Changes happen on the world's thread while no query runs.
class PkWorldObject : public PkReferenced {
public:
    // A fixed object over shape (which gets a reference) placed by t: an
    // entity is a fixed rigid body, a phantom a plain object. Null (reported)
    // for a null or invalid shape or when memory fails.
    static PkWorldObject* Create(PkBroadPhaseType type, PkShape* shape, const Transform& t, uint32_t filterInfo);

    // The owner's word (a component or listener pointer).
    uintptr_t UserData() const { return m_userData; }
    void SetUserData(uintptr_t userData) { m_userData = userData; }

    // Integer properties: a 32-bit key to a 64-bit value (pointers fit).
    // Set answers false when memory fails.
    bool SetProperty(uint32_t key, uint64_t value);
    // 0 when the key is not set.
    uint64_t GetProperty(uint32_t key) const;
    bool HasProperty(uint32_t key) const;
    // Replaces every property with other's; false when memory fails.
    bool CopyPropertiesFrom(const PkWorldObject& other) {
        return m_properties.Assign(other.m_properties.Data(), other.m_properties.Size());
    }
    // Removing a key that is not set raises report kPkReportMissingProperty
    // (a warning) and answers false.
    bool RemoveProperty(uint32_t key);
    // The properties in key order.
    int PropertyCount() const { return m_properties.Size(); }
    uint32_t PropertyKey(int i) const { return m_properties[i].key; }
    uint64_t PropertyValue(int i) const { return m_properties[i].value; }

    // "" until set; false when memory fails.
    const char* Name() const;
    bool SetName(const char* name);

    const PkCollidable& Collidable() const { return m_collidable; }
    PkWorld* World() const { return m_world; }

    // In a world, phantoms see the new word at their next refresh; pairs of
    // bodies at UpdateFilter.
    void SetFilterInfo(uint32_t filterInfo);
    // Takes a reference on shape and releases the previous one; in a world,
    // the broad-phase box follows. False (reported) for a null or invalid
    // shape.
    bool SetShape(PkShape* shape);
    // Position and rotation together; in a world the broad-phase box follows.
    // A non-finite transform is refused (reported) and the object keeps its
    // place.
    bool SetTransform(const Transform& t);
    void SetQualityType(uint8_t quality) { m_collidable.m_qualityType = quality; }

    // The box the broad phase keeps for this object: its shape's, grown by
    // the world's tolerance.
    virtual Box3 BroadPhaseBox(float tolerance) const;
    // False for an object whose shape only stands for its box (a box
    // phantom): queries pass it by.
    virtual bool HasQueryShape() const { return true; }
    virtual const PkRigidBody* AsRigidBody() const { return nullptr; }
    virtual PkRigidBody* AsRigidBody() { return nullptr; }
    // Null unless this is a phantom with an overlap list.
    virtual PkPhantom* AsPhantom() { return nullptr; }

    // Inside the kit: the library object (null when memory failed).
    PkObjectNative* Native() const { return m_native; }

protected:
    PkWorldObject(PkBroadPhaseType type, PkShape* shape, const Transform& t, uint32_t filterInfo);
    ~PkWorldObject() override;
    // Builds the library object; a body makes its own first. False when
    // memory fails or the shape cannot take contacts.
    bool BuildNative();
    // The library's transform of the object moved into the kit's.
    void PullTransform();
    void SetCollidableTransform(const Transform& t) { m_collidable.m_transform = t; }
    PkObjectNative* m_native = nullptr;

private:
    friend class PkWorld;

    struct Property {
        uint32_t key;
        uint64_t value;
    };
    int FindProperty(uint32_t key) const;

    uintptr_t m_userData = 0;
    PkArray<Property> m_properties;  // sorted by key
    PkArray<char> m_name;
    PkCollidable m_collidable;
    PkWorld* m_world = nullptr;
};

}  // namespace Yx

// RigidBodyListener: hears the collisions of one rigid body. The form here is
// the one the effects use so far: a counted record of the body it listens on
// and the entity whose collisions that body's spawned debris ignores. The
// physics components build the collision filtering around it.
//
// Ownership: counted; whoever holds it calls Release, the last one deletes
// it. Threading: main thread only.
#pragma once
#include <cstdint>

#include "object/entity/entity_ref.h"

namespace Yx {

class CoPhysicsRigidBody;
class Entity;

class RigidBodyListener {
public:
    // One reference, the creator's.
    RigidBodyListener(CoPhysicsRigidBody& body, const Entity* ignored) : m_body(&body), m_ignored(ignored) {}
    RigidBodyListener(const RigidBodyListener&) = delete;
    RigidBodyListener& operator=(const RigidBodyListener&) = delete;

    void AddRef() { ++m_refs; }
    void Release() {
        if (--m_refs == 0)
            delete this;
    }
    int32_t RefCount() const { return m_refs; }
    CoPhysicsRigidBody* Body() const { return m_body; }
    EntityHandle IgnoredEntity() const { return m_ignored.Handle(); }

private:
    ~RigidBodyListener() = default;

    int32_t m_refs = 1;
    CoPhysicsRigidBody* m_body;
    EntityRef m_ignored;
};

}  // namespace Yx

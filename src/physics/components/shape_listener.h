// ShapeListener: the one entity listener of every rigid body whose shape
// came with a loaded physics resource. Such a body holds one lock of its
// resource row, whose number it carries in property 7012; the listener
// gives the lock back when the body gets another shape or is deleted.
//
// A body deleted while it holds the row's last lock first takes the
// physics system's shared sphere as its shape, through the ordinary shape
// set (the sphere gains a reference that the body's deletion gives back),
// so the resource's own shape does not go with the body.
//
// Threading: the kit calls it on the world's thread (main).
#pragma once
#include <cstdint>

#include "platform/physkit/pk_world_listeners.h"

namespace Yx {

class ShapeListener final : public PkEntityListener {
public:
    // The body property holding the locked resource row.
    static constexpr uint32_t kProperty_ResourceRow = 7012;

    static ShapeListener& Instance();

    // Locks row of the rigid-body resources for body (nothing without an
    // instance manager), records it in the property and listens to body.
    static void Attach(PkRigidBody& body, uint32_t row);

    void EntityShapeSet(PkRigidBody& body) override;
    void EntityDeleted(PkRigidBody& body) override;

private:
    ShapeListener() = default;
    // Removes the property and answers whether body had one (its row in row).
    static bool TakeRow(PkRigidBody& body, uint32_t& row);
    static void ReleaseRow(uint32_t row);
};

}  // namespace Yx

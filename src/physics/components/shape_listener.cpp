/*
 * Ties a lock on a resource row to the time a rigid body uses that row's shape. Attach takes the
 * lock and notes the row on the body; a shape change or the body's deletion takes the note off and
 * releases the lock. The listener keeps no state of its own, so one instance serves every body.
 */
#include "physics/components/shape_listener.h"

#include "physics/components/physics_rigid_body.h"
#include "physics/world/physics_system.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

ShapeListener& ShapeListener::Instance() {
    static ShapeListener listener;
    return listener;
}

void ShapeListener::Attach(PkRigidBody& body, uint32_t row) {
    if (Rs_InstanceMgr* manager = Rs_InstanceMgr::Get())
        manager->AcquireInstance(row, PhysicsRigidBody::StaticRsDescriptor());
    body.SetProperty(kProperty_ResourceRow, row);
    body.AddEntityListener(&Instance());
}

// Removing the property along with reading it lets a row be released only once per Attach.
bool ShapeListener::TakeRow(PkRigidBody& body, uint32_t& row) {
    if (!body.HasProperty(kProperty_ResourceRow))
        return false;
    row = uint32_t(body.GetProperty(kProperty_ResourceRow));
    body.RemoveProperty(kProperty_ResourceRow);
    return true;
}

void ShapeListener::ReleaseRow(uint32_t row) {
    if (Rs_InstanceMgr* manager = Rs_InstanceMgr::Get())
        manager->ReleaseInstance(row, PhysicsRigidBody::StaticRsDescriptor());
}

void ShapeListener::EntityShapeSet(PkRigidBody& body) {
    uint32_t row = 0;
    if (TakeRow(body, row))
        ReleaseRow(row);
}

void ShapeListener::EntityDeleted(PkRigidBody& body) {
    uint32_t row = 0;
    // The property goes first, so the shape set below releases nothing.
    if (!TakeRow(body, row))
        return;
    const Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // A count of 1 is this body's own lock. At 2 another holder keeps the resource loaded, so the
    // body can keep its shape.
    if (manager != nullptr && manager->LockCount(row) == 1) {
        // The sphere lives as long as the physics system, which holds a
        // reference of its own.
        if (PkSphereShape* placeholder = PhysicsSystem::GetSphere())
            body.SetShape(placeholder);
    }
    // Must follow the shape swap, as this may give up the resource's last lock.
    ReleaseRow(row);
}

}  // namespace Yx

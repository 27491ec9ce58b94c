/*
 * Connects the collision-shape record to the resource system: its descriptor and manager, its
 * creation and destruction, and the transfer of the shape pointer to and from the kit's resource
 * contents. DestroyRecord and the cleanup of loaded data share one release function.
 */
#include "physics/world/collision_shape.h"

#include "core/memory_tag.h"
#include "platform/physkit/pk_shape.h"
#include "resources/rs_physics_kit_manager.h"

namespace Yx {

namespace {

// Built on first use, because the descriptor is registered during static initialisation and needs
// the manager to exist by then.
RsPhysicsKitManager<CollisionShape>& TheManager() {
    static RsPhysicsKitManager<CollisionShape> manager(kMEMTAG_StaticCollision);
    return manager;
}

void ReleaseMembers(CollisionShape& record) { PkRelease(record.m_collisionShape); }

}  // namespace

Rs_Descriptor& CollisionShape::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{
        "CollisionShape",  "StObj",      "Collision Shape", 12, kRsCategoryWorld, 0x110, 6016,
        kRsKindPhysicsKit, &TheManager()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_collisionShapeDescriptor = CollisionShape::StaticRsDescriptor();

CollisionShape* CollisionShape::CreateRecord() { return RsNewPhysicsRecord<CollisionShape>(kMEMTAG_StaticCollision); }

void CollisionShape::DestroyRecord(CollisionShape* record) { RsDestroyPhysicsRecord(record, &ReleaseMembers); }

void CollisionShape::CleanupLoaded(void* record) { CleanupLoadedCollisionShape(static_cast<CollisionShape*>(record)); }

void CleanupLoadedCollisionShape(CollisionShape* record) {
    // A non-null allocatedData marks a record read from data, whose shape reference belongs to
    // that data and must not be dropped here.
    if (record != nullptr && record->allocatedData == nullptr)
        ReleaseMembers(*record);
}

// Copies the pointer without adding a reference, as Describe does in the other direction.
void CollisionShape::Bind(CollisionShape& record, const PkResourceContents& contents) {
    record.m_collisionShape = contents.shape;
}

void CollisionShape::Describe(const CollisionShape& record, PkResourceContents& contents) {
    contents.shape = record.m_collisionShape;
}

}  // namespace Yx

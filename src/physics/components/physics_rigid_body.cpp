/*
 * Describes the rigid-body resource type to the resource system and manages the kit body each
 * record points at. The descriptor, its manager and the registration are function-local statics,
 * so they are built on first use whatever the order of static initialisation. Both ways of
 * dropping a record go through ReleaseMembers.
 */
#include "physics/components/physics_rigid_body.h"

#include "core/memory_tag.h"
#include "platform/physkit/pk_rigid_body.h"
#include "resources/rs_physics_kit_manager.h"

namespace Yx {

namespace {

RsPhysicsKitManager<PhysicsRigidBody>& TheManager() {
    static RsPhysicsKitManager<PhysicsRigidBody> manager(kMEMTAG_PhysicsData);
    return manager;
}

void ReleaseMembers(PhysicsRigidBody& record) { PkRelease(record.m_pBody); }

}  // namespace

Rs_Descriptor& PhysicsRigidBody::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"PhysicsRigidBody", "RgBdy",      "Rigid Body", 12, kRsCategoryWorld, 0x310, 6003,
                                    kRsKindPhysicsKit,  &TheManager()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_physicsRigidBodyDescriptor = PhysicsRigidBody::StaticRsDescriptor();

PhysicsRigidBody* PhysicsRigidBody::CreateRecord() { return RsNewPhysicsRecord<PhysicsRigidBody>(kMEMTAG_PhysicsData); }

void PhysicsRigidBody::DestroyRecord(PhysicsRigidBody* record) { RsDestroyPhysicsRecord(record, &ReleaseMembers); }

void PhysicsRigidBody::CleanupLoaded(void* record) {
    auto* body = static_cast<PhysicsRigidBody*>(record);
    // A record with allocatedData set does not own its body reference, so releasing here would
    // drop one that belongs to the data.
    if (body != nullptr && body->allocatedData == nullptr)
        ReleaseMembers(*body);
}

void PhysicsRigidBody::Bind(PhysicsRigidBody& record, const PkResourceContents& contents) {
    // Copies the pointer without adding a reference.
    record.m_pBody = contents.body;
}

void PhysicsRigidBody::Describe(const PhysicsRigidBody& record, PkResourceContents& contents) {
    contents.body = record.m_pBody;
}

}  // namespace Yx

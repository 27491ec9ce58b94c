// PhysicsRigidBody: the record of a rigid-body resource ("RgBdy"), a kit
// body behind the physics resource head. The rigid-body component builds
// its body from one.
#pragma once
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_resource_format.h"

namespace Yx {

class PkRigidBody;
struct Rs_Descriptor;

struct PhysicsRigidBody : PkResourceHead {
    PkRigidBody* m_pBody = nullptr;  // one reference, or the loaded data's

    static constexpr PkResourceKind kResourceKind = PkResourceKind::RigidBody;
    static Rs_Descriptor& StaticRsDescriptor();

    static PhysicsRigidBody* CreateRecord();
    // Read from data: drops the data reference and stops; otherwise drops
    // the body and frees the record.
    static void DestroyRecord(PhysicsRigidBody* record);
    // With the record in place when its data goes: drops the body only for
    // a record that did not come from data.
    static void CleanupLoaded(void* record);
    static void Bind(PhysicsRigidBody& record, const PkResourceContents& contents);
    static void Describe(const PhysicsRigidBody& record, PkResourceContents& contents);
};

}  // namespace Yx

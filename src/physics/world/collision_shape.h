// CollisionShape: the record of a collision-shape resource ("StObj"), a
// kit shape behind the physics resource head. Navigation's object data,
// the world's levels and tiles and the physics libraries refer to it.
#pragma once
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_resource_format.h"

namespace Yx {

class PkShape;
struct Rs_Descriptor;

struct CollisionShape : PkResourceHead {
    PkShape* m_collisionShape = nullptr;  // one reference, or the loaded data's

    static constexpr PkResourceKind kResourceKind = PkResourceKind::CollisionShape;
    static Rs_Descriptor& StaticRsDescriptor();

    static CollisionShape* CreateRecord();
    // Read from data: drops the data reference and stops. Otherwise drops
    // the shape reference (when any), clears it and frees the record.
    static void DestroyRecord(CollisionShape* record);
    static void CleanupLoaded(void* record);
    static void Bind(CollisionShape& record, const PkResourceContents& contents);
    static void Describe(const CollisionShape& record, PkResourceContents& contents);
};

// Run with the record in place when its loaded data goes: nothing when the
// record came from data; otherwise drops and clears the shape reference.
// Never frees the record.
void CleanupLoadedCollisionShape(CollisionShape* record);

}  // namespace Yx

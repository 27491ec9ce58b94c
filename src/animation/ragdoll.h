// Ragdoll: the record of a ragdoll resource ("RagDl"): the ragdoll instance
// that ragdoll components clone, and the skeleton mappers between the bind
// pose and the ragdoll.
#pragma once
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_resource_format.h"

namespace Yx {

class PkRagdollInstance;
class PkSkeletonMapper;
struct Rs_Descriptor;

struct Ragdoll : PkResourceHead {
    PkRagdollInstance* m_pRagdoll = nullptr;
    PkSkeletonMapper* m_pBindposeToRagdoll = nullptr;
    PkSkeletonMapper* m_pRagdollToBindpose = nullptr;

    static constexpr PkResourceKind kResourceKind = PkResourceKind::Ragdoll;
    static Rs_Descriptor& StaticRsDescriptor();

    // A value-initialised record under kMEMTAG_TitleMisc, 16-byte aligned;
    // null (after the out-of-memory handler) when memory runs out.
    static Ragdoll* CreateRecord();
    // Read from data: drops one data reference and does nothing else.
    // Otherwise the member release, then the record is freed.
    static void DestroyRecord(Ragdoll* record);
    static void CleanupLoaded(void* record);
    static void Bind(Ragdoll& record, const PkResourceContents& contents);
    static void Describe(const Ragdoll& record, PkResourceContents& contents);
};

// The member release: nothing for a record read from data; otherwise the
// ragdoll instance's skeleton first, then the instance, then the mapper to
// the ragdoll and the mapper back, each when present.
void ReleaseRagdollMembers(Ragdoll& record);
// Run with the record in place when its loaded data goes: the member
// release, never freeing the record.
void CleanupLoadedRagdoll(Ragdoll* record);

}  // namespace Yx

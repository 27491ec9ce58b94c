/*
 * Registers the ragdoll record as a resource type and looks after the three kit objects it points
 * to. Bind fills the record from loaded contents and Describe does the reverse. Both ways of
 * ending a record, DestroyRecord and CleanupLoaded, lead to ReleaseRagdollMembers, so the release
 * order is kept in one place.
 */
#include "animation/ragdoll.h"

#include "core/memory_tag.h"
#include "platform/physkit/pk_ragdoll.h"
#include "resources/rs_physics_kit_manager.h"

namespace Yx {

namespace {

RsPhysicsKitManager<Ragdoll>& TheManager() {
    // A function-local static is built on first use, so it is ready when the descriptor asks for
    // it during static initialisation.
    static RsPhysicsKitManager<Ragdoll> manager(kMEMTAG_AnimData);
    return manager;
}

}  // namespace

Rs_Descriptor& Ragdoll::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Ragdoll", "RagDl", "Ragdoll",         20,           kRsCategoryWorld,
                                    0x150,     6000,    kRsKindPhysicsKit, &TheManager()};
    // Being a static's initialiser, the registration runs once; later calls return the same
    // reference.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_ragdollDescriptor = Ragdoll::StaticRsDescriptor();

Ragdoll* Ragdoll::CreateRecord() { return RsNewPhysicsRecord<Ragdoll>(kMEMTAG_TitleMisc); }

void Ragdoll::DestroyRecord(Ragdoll* record) { RsDestroyPhysicsRecord(record, &ReleaseRagdollMembers); }

void Ragdoll::CleanupLoaded(void* record) { CleanupLoadedRagdoll(static_cast<Ragdoll*>(record)); }

void ReleaseRagdollMembers(Ragdoll& record) {
    if (record.allocatedData != nullptr)
        return;
    // The skeleton is reached through the instance, so it must go before the instance's own
    // reference is dropped on the next line.
    if (record.m_pRagdoll != nullptr)
        record.m_pRagdoll->ReleaseSkeleton();
    PkRelease(record.m_pRagdoll);
    PkRelease(record.m_pBindposeToRagdoll);
    PkRelease(record.m_pRagdollToBindpose);
}

void CleanupLoadedRagdoll(Ragdoll* record) {
    if (record != nullptr)
        ReleaseRagdollMembers(*record);
}

// Copies the pointers as they are and adds no reference. The two mappers share a type, so swapping
// them would compile and silently reverse the mapping.
void Ragdoll::Bind(Ragdoll& record, const PkResourceContents& contents) {
    record.m_pRagdoll = contents.ragdoll;
    record.m_pBindposeToRagdoll = contents.toRagdoll;
    record.m_pRagdollToBindpose = contents.fromRagdoll;
}

// Must mirror Bind field for field, or a record would not survive the round trip.
void Ragdoll::Describe(const Ragdoll& record, PkResourceContents& contents) {
    contents.ragdoll = record.m_pRagdoll;
    contents.toRagdoll = record.m_pBindposeToRagdoll;
    contents.fromRagdoll = record.m_pRagdollToBindpose;
}

}  // namespace Yx

/*
 * Makes and destroys rigs for the resource system and registers their type, with one manager
 * instance whose address the descriptor holds.
 */
#include "animation/rig_resource.h"

#include <new>

#include "animation/rig.h"
#include "core/memory.h"

namespace Yx {

namespace {
RigRsManager& RigManager() {
    // Built on first use, so it exists whichever static initialiser asks for it first.
    static RigRsManager manager;
    return manager;
}
}  // namespace

void* RigRsManager::CreateObject(const Rs_Descriptor&) {
    void* block = Memory::New(sizeof(Rig), kMEMTAG_AnimRuntime);
    return block != nullptr ? new (block) Rig() : nullptr;
}

void RigRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    if (instance == nullptr)
        return;
    // Placement new built the rig, so its destructor must be called explicitly before the block is
    // freed.
    static_cast<Rig*>(instance)->~Rig();
    Memory::Free(instance);
}

Rs_Descriptor& RigRsDescriptor() {
    // The manager supplies the read buffers, and a rig is unloaded once no
    // reference remains.
    static Rs_Descriptor descriptor{
        "Rig", "Rig",         "Rig Resource", 0, kRsCategoryWorld, kRsFlagManagerBuffers | kRsFlagUnloadUnreferenced,
        3,     kRsKindBinary, &RigManager()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

Rs_Descriptor& Rig::StaticRsDescriptor() { return RigRsDescriptor(); }

// Initialising this reference is what runs the registration during static initialisation.
[[maybe_unused]] static const Rs_Descriptor& s_rigDescriptor = RigRsDescriptor();

}  // namespace Yx

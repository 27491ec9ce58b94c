#include "resources/rs_prototype_resource.h"

#include <new>

#include "core/memory.h"
#include "core/trace.h"
#include "object/prototype/prototype_library.h"
#include "resources/files/file.h"
#include "resources/rs_file.h"

namespace Yx {

namespace {

PrototypeRsMgr& ThePrototypeRsMgr() {
    static PrototypeRsMgr manager;
    return manager;
}

}  // namespace

Rs_Descriptor& PrototypeResource::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"PrototypeResource",
                                    "prto",
                                    "A .proto file containing multiple prototypes; NOT an individual prototype",
                                    16,
                                    kRsCategoryGameData,
                                    kRsFlagNoCacheRead | kRsFlagLooseFiles,
                                    0,
                                    kRsKindBinary,
                                    &ThePrototypeRsMgr()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_prototypeResourceDescriptor = PrototypeResource::StaticRsDescriptor();

void PrototypeRsMgr::DestroyObject(const Rs_Descriptor&, void* instance) {
    // Unloading takes nothing out of the table: entities made from these
    // prototypes and prototypes deriving from them may still hold them, and
    // the table's own references keep them alive until it is cleared.
    auto* resource = static_cast<PrototypeResource*>(instance);
    if (resource == nullptr)
        return;
    resource->~PrototypeResource();
    Memory::Free(resource);
}

void* PrototypeRsMgr::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord*,
                                        File*, File* data, RsFile* file) {
    if (data == nullptr)
        return nullptr;
    const char* entry =
        file != nullptr && helper.row >= file->FirstRow() ? file->GetName(helper.row - file->FirstRow()) : nullptr;
    const char* source = entry != nullptr ? entry : descriptor.name;
    const int64_t size = data->GetSize() - data->Tell();
    if (size < 0 || uint64_t(size) > kMaxPrototypeFileBytes) {
        // Refused before anything is read or sized.
        Trace::Printf(TT_Object, TL_Error, "prototype library: %s is larger than %u bytes; not read", source,
                      kMaxPrototypeFileBytes);
        return nullptr;
    }
    Array<char> text(kMEMTAG_Prototype);
    if (!text.TryResize(uint32_t(size)) || (size > 0 && data->ReadNow(text.Data(), uint32_t(size)) != size)) {
        Trace::Printf(TT_Object, TL_Error, "prototype library: %s could not be read", source);
        return nullptr;
    }
    auto* resource = static_cast<PrototypeResource*>(Memory::New(sizeof(PrototypeResource), kMEMTAG_Prototype));
    if (resource == nullptr)
        return nullptr;
    new (resource) PrototypeResource();
    // Bad records are reported and left out; the rest are entered.
    LoadPrototypeText(source, text.Data(), uint64_t(size), &resource->names);
    return resource;
}

uint64_t PrototypeRsMgr::GetSize(const void* instance) {
    if (instance == nullptr)
        return 0;
    return sizeof(PrototypeResource) +
           uint64_t(static_cast<const PrototypeResource*>(instance)->names.Count()) * sizeof(Name);
}

}  // namespace Yx

#include "navigation/object_data.h"

#include <new>

namespace Yx {

namespace {
ObjectDataRsManager& TheObjectDataManager() {
    static ObjectDataRsManager manager;
    return manager;
}
}  // namespace

Rs_Descriptor& ObjectData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{
        "ObjectData", "ObjDt", "Object Data", 4, kRsCategoryWorld, 0, 0, kRsKindBinary, &TheObjectDataManager()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_objectDataDescriptor = ObjectData::StaticRsDescriptor();

void* ObjectDataRsManager::CreateObject(const Rs_Descriptor&) {
    void* block = Memory::New(sizeof(ObjectData), kMEMTAG_Navigation);
    return block != nullptr ? new (block) ObjectData() : nullptr;
}

void ObjectDataRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    if (instance == nullptr)
        return;
    static_cast<ObjectData*>(instance)->~ObjectData();
    Memory::Free(instance);
}

void* ObjectDataRsManager::ConstructFromData(RsCacheHelper&, const Rs_Descriptor& descriptor, const RsHashRecord*,
                                             File*, File*, RsFile*) {
    return CreateObject(descriptor);
}

}  // namespace Yx

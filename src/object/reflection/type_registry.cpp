#include "object/reflection/type_registry.h"

#include <algorithm>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_object.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_info_key.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

// The two indexes of every record. Made by the first registration (inside
// the first record's construction), so they outlive every record with static
// storage; at exit each record removes itself.
struct TypeRegistries {
    HashTable<Name, const RTTIType*> byName{kMEMTAG_Object};
    HashTable<const std::type_info*, const RTTIType*, TypeInfoHash, TypeInfoEqual> byTypeInfo{kMEMTAG_Object};
    // Records refused because their name was taken.
    uint32_t refused = 0;
};

TypeRegistries& Registries() {
    // Never destroyed: records with static storage remove themselves at exit
    // in any order, and a lookup late in the exit still finds a table.
    static TypeRegistries* registries = new TypeRegistries;
    return *registries;
}

void IndexTypeInfo(const std::type_info* typeInfo, const RTTIType& type) {
    if (typeInfo == nullptr)
        return;
    // A class registers its own identities once; a second record for one
    // identity is a programming error, and the first keeps it.
    if (!Registries().byTypeInfo.Contains(typeInfo))
        Registries().byTypeInfo.Set(typeInfo, &type);
}

void UnindexTypeInfo(const std::type_info* typeInfo, const RTTIType& type) {
    if (typeInfo == nullptr)
        return;
    const RTTIType** found = Registries().byTypeInfo.Find(typeInfo);
    if (found != nullptr && *found == &type)
        Registries().byTypeInfo.Remove(typeInfo);
}

}  // namespace

OsCriticalSection& ReflectionLock() {
    // Never destroyed: it outlives every record and list that takes it.
    static OsCriticalSection* lock = new OsCriticalSection;
    return *lock;
}

void TypeRegistry::Add(const RTTIType& type) {
    OsLock hold(ReflectionLock());
    TypeRegistries& registries = Registries();
    if (registries.byName.Contains(type.GetName())) {
        ++registries.refused;
        Trace::Printf(TT_Object, TL_Error, "RTTIType: type '%s' is registered twice; the first stays", type.CStr());
        return;
    }
    registries.byName.Set(type.GetName(), &type);
    if (type.HasOwnTypeInfo()) {
        IndexTypeInfo(type.TypeInfo(), type);
        IndexTypeInfo(type.PointerTypeInfo(), type);
    }
}

void TypeRegistry::Remove(const RTTIType& type) {
    OsLock hold(ReflectionLock());
    TypeRegistries& registries = Registries();
    const RTTIType** found = registries.byName.Find(type.GetName());
    if (found != nullptr && *found == &type)
        registries.byName.Remove(type.GetName());
    if (type.HasOwnTypeInfo()) {
        UnindexTypeInfo(type.TypeInfo(), type);
        UnindexTypeInfo(type.PointerTypeInfo(), type);
    }
}

uint32_t TypeRegistry::RefusedRegistrations() {
    OsLock hold(ReflectionLock());
    return Registries().refused;
}

const RTTIType* TypeRegistry::FindByName(const Name& name) {
    OsLock hold(ReflectionLock());
    const RTTIType** found = Registries().byName.Find(name);
    return found != nullptr ? *found : nullptr;
}

const RTTIType* TypeRegistry::FindByName(const char* name) {
    // A text nobody interned cannot name a type.
    const Name key = Name::Intern(name, -1, kNAME_Lookup);
    return key.IsEmpty() ? nullptr : FindByName(key);
}

const RTTIType* TypeRegistry::FindByTypeInfo(const std::type_info& typeInfo) {
    OsLock hold(ReflectionLock());
    const RTTIType** found = Registries().byTypeInfo.Find(&typeInfo);
    return found != nullptr ? *found : nullptr;
}

RTTIObject* TypeRegistry::CreateDataObject(const Name& name) {
    const RTTIType* type = FindByName(name);
    if (type == nullptr || !type->IsDerivedFrom(RTTIObject::StaticType()))
        return nullptr;
    return type->CreateInstance();
}

RTTIObject* TypeRegistry::CreateDataObject(const char* name) {
    const RTTIType* type = FindByName(name);
    return type != nullptr ? CreateDataObject(type->GetName()) : nullptr;
}

void TypeRegistry::ForEach(void (*visit)(void* context, const RTTIType& type), void* context) {
    OsLock hold(ReflectionLock());
    Array<const RTTIType*> types(kMEMTAG_Object);
    for (const auto& entry : Registries().byName)
        types.PushBack(entry.value);
    std::sort(types.begin(), types.end(),
              [](const RTTIType* a, const RTTIType* b) { return Name::Compare(a->GetName(), b->GetName()) < 0; });
    for (const RTTIType* type : types)
        visit(context, *type);
}

}  // namespace Yx

namespace Yx {

uint32_t CheckRegisteredTypes() {
    uint32_t problems = 0;
    TypeRegistry::ForEach(
        [](void* context, const RTTIType& type) {
            *static_cast<uint32_t*>(context) += CheckAttributeList(type.GetAttributeList(), type.Size(), type.CStr());
        },
        &problems);
    return problems;
}

}  // namespace Yx

/*
 * Keeps name-to-value and value-to-name tables for each enumeration, plus a list in registration
 * order, all found through the enumeration's type_info. Register fills them under one lock;
 * lookups take the same lock to find the enumeration's tables. Text lookups first turn the string
 * into a Name, because the tables are keyed by Name.
 */
#include "object/reflection/enum_registry.h"

#include <new>

#include "core/array.h"
#include "core/memory.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

struct EnumValue {
    Name name;
    int32_t value;
};

// One enumeration's tables, and its values in registration order.
struct EnumTables {
    const std::type_info* type;
    EnumRegistry::ValueToName valueToName{kMEMTAG_Attribute};
    HashTable<Name, int32_t> nameToValue{kMEMTAG_Attribute};
    Array<EnumValue> ordered{kMEMTAG_Attribute};
};

// Every enumeration in the order of its first registration. The registry
// exists before any registration runs (a function-local static) and is
// cleared at exit.
struct Enums {
    OsCriticalSection lock;
    Array<EnumTables*> all{kMEMTAG_Attribute};

    ~Enums() {
        for (EnumTables* tables : all) {
            // The tables were built by placement new in a block from Memory, so the destructor is
            // called by hand before the block is freed.
            tables->~EnumTables();
            Memory::Free(tables);
        }
    }

    // Linear: there are a few dozen enumerations, searched at start-up and
    // by writers that go on to hash lookups.
    EnumTables* Find(const std::type_info& type) {
        for (EnumTables* tables : all) {
            // Compares the type_info objects, not their addresses: one type may have more than one
            // type_info object.
            if (*tables->type == type)
                return tables;
        }
        return nullptr;
    }
};

Enums& EnumTable() {
    static Enums enums;
    return enums;
}

}  // namespace

void EnumRegistry::Register(const std::type_info& enumType, const char* name, int32_t value) {
    // Interned before the registry is first made, so that the name table
    // outlives the registry's names at exit.
    const Name key = Name::Intern(name);
    // Refusing empty names here lets the text lookups treat an empty key as unknown.
    if (key.IsEmpty()) {
        Trace::Printf(TT_Object, TL_Error, "EnumRegistry: a value without a name (%d) is ignored", value);
        return;
    }
    Enums& enums = EnumTable();
    OsLock hold(enums.lock);
    EnumTables* tables = enums.Find(enumType);
    if (tables == nullptr) {
        void* block = Memory::New(sizeof(EnumTables), kMEMTAG_Attribute);
        if (block == nullptr)
            return;
        // Only type is given; the containers take their default member initialisers.
        tables = ::new (block) EnumTables{&enumType};
        enums.all.PushBack(tables);
    }
    // With A=1 entered, a second A=1 returns silently, while A=2 is reported and A stays 1.
    // Neither reaches the tables below, so ordered holds a name at most once.
    if (const int32_t* known = tables->nameToValue.Find(key)) {
        if (*known != value) {
            Trace::Printf(TT_Object, TL_Error, "EnumRegistry: '%s' is already %d; %d is ignored", name, *known, value);
        }
        return;
    }
    tables->nameToValue.Set(key, value);
    // After A=1 and then B=1, both names read as 1, but 1 is written as A. Both pairs still enter
    // ordered, so ValueCount answers 2.
    if (!tables->valueToName.Contains(value))
        tables->valueToName.Set(value, key);
    tables->ordered.PushBack(EnumValue{key, value});
}

int32_t EnumRegistry::FindValuesByName(const std::type_info& enumType, const Name& name) {
    int32_t value = -1;
    Enums& enums = EnumTable();
    OsLock hold(enums.lock);
    if (const EnumTables* tables = enums.Find(enumType)) {
        if (const int32_t* found = tables->nameToValue.Find(name))
            value = *found;
    }
    return value;
}

int32_t EnumRegistry::FindValuesByName(const std::type_info& enumType, const char* name) {
    // The text is interned in lookup mode, and an empty result answers -1 without taking the lock.
    const Name key = Name::Intern(name, -1, kNAME_Lookup);
    return key.IsEmpty() ? -1 : FindValuesByName(enumType, key);
}

bool EnumRegistry::FindValue(const std::type_info& enumType, const char* name, int32_t& value) {
    const Name key = Name::Intern(name, -1, kNAME_Lookup);
    if (key.IsEmpty())
        return false;
    Enums& enums = EnumTable();
    OsLock hold(enums.lock);
    const EnumTables* tables = enums.Find(enumType);
    const int32_t* found = tables != nullptr ? tables->nameToValue.Find(key) : nullptr;
    // value is written on success alone, so a caller can preset a default. The separate result
    // also tells an enumerator whose value is -1 from an unknown name.
    if (found != nullptr)
        value = *found;
    return found != nullptr;
}

const EnumRegistry::ValueToName* EnumRegistry::FindNamesByValue(const std::type_info& enumType) {
    Enums& enums = EnumTable();
    OsLock hold(enums.lock);
    const EnumTables* tables = enums.Find(enumType);
    return tables != nullptr ? &tables->valueToName : nullptr;
}

const Name* EnumRegistry::FindName(const std::type_info& enumType, int32_t value) {
    // The lock is released when FindNamesByValue returns, so the search below runs without it and
    // relies on registrations being over.
    const ValueToName* names = FindNamesByValue(enumType);
    return names != nullptr ? names->Find(value) : nullptr;
}

uint32_t EnumRegistry::ValueCount(const std::type_info& enumType) {
    Enums& enums = EnumTable();
    OsLock hold(enums.lock);
    const EnumTables* tables = enums.Find(enumType);
    return tables != nullptr ? tables->ordered.Count() : 0;
}

void EnumRegistry::ForEachValue(void (*visit)(void* context, const std::type_info& enumType, const Name& name,
                                              int32_t value),
                                void* context) {
    Enums& enums = EnumTable();
    OsLock hold(enums.lock);
    // visit runs with the lock held, so other threads' lookups wait until the whole walk ends.
    // Keep the callback short.
    for (const EnumTables* tables : enums.all) {
        for (const EnumValue& entry : tables->ordered)
            visit(context, *tables->type, entry.name, entry.value);
    }
}

}  // namespace Yx

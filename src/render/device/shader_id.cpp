/*
 * Turns shader names into shared records, so that one name gives one record between table resets.
 * Built-in records are constants; the others are allocated under the registry's lock and noted in
 * its block list. The table only finds records, while the block list owns them, which lets a reset
 * forget names without freeing what callers hold. Built-ins have to be registered before other
 * names are interned, or a built-in name gets a record of its own with another id.
 */
#include "render/device/shader_id.h"

#include <cstring>

#include "core/array.h"
#include "core/assert.h"
#include "core/hash_table.h"
#include "core/memory.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

#define YX_SHADER_ID_RECORD(name) {#name, ShaderIds::name},
constexpr ShaderId kBuiltIns[kBuiltInShaderCount] = {YX_BUILT_IN_SHADERS(YX_SHADER_ID_RECORD)};
#undef YX_SHADER_ID_RECORD

struct ShaderIdRegistry {
    OsCriticalSection lock;
    HashTable<const char*, const ShaderId*, TextHash, TextEqual> table{kMEMTAG_Shader};
    // Every block the registry allocated (records and name copies).
    Array<void*> blocks{kMEMTAG_Shader};

    ~ShaderIdRegistry() {
        for (void* block : blocks)
            Memory::Free(block);
    }
};

ShaderIdRegistry& Registry() {
    static ShaderIdRegistry s_registry;
    return s_registry;
}

void InsertBuiltInsLocked(ShaderIdRegistry& registry) {
    for (const ShaderId& record : kBuiltIns)
        registry.table.Set(record.name, &record);
}

}  // namespace

const ShaderId* ShaderId::Intern(const char* name, bool callerKeepsName) {
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    ShaderIdRegistry& registry = Registry();
    // Lookup and insertion happen under one hold of the lock, so two threads with the same new
    // name get the same record.
    OsLock hold(registry.lock);
    if (const ShaderId* const* found = registry.table.Find(name))
        return *found;
    const char* text = name;
    if (!callerKeepsName) {
        const size_t bytes = std::strlen(name) + 1;
        char* copy = static_cast<char*>(Memory::New(bytes, kMEMTAG_Shader));
        if (copy == nullptr)
            return nullptr;
        std::memcpy(copy, name, bytes);
        // The copy is listed before the record is allocated, so if that allocation fails
        // ReleaseAll still frees the copy.
        registry.blocks.PushBack(copy);
        text = copy;
    }
    auto* record = static_cast<ShaderId*>(Memory::New(sizeof(ShaderId), kMEMTAG_Shader));
    if (record == nullptr)
        return nullptr;
    record->name = text;
    record->id = kBuiltInShaderCount + registry.table.Count();
    registry.blocks.PushBack(record);
    registry.table.Set(text, record);
    return record;
}

void ShaderId::RegisterBuiltIns() {
    ShaderIdRegistry& registry = Registry();
    OsLock hold(registry.lock);
    InsertBuiltInsLocked(registry);
}

void ShaderId::ResetTable() {
    ShaderIdRegistry& registry = Registry();
    OsLock hold(registry.lock);
    registry.table.Clear();
    InsertBuiltInsLocked(registry);
}

void ShaderId::ReleaseAll() {
    ShaderIdRegistry& registry = Registry();
    OsLock hold(registry.lock);
    // The table goes first because its keys point into the blocks freed next. Clearing the block
    // list afterwards keeps the registry's destructor from freeing them again.
    registry.table.Free();
    for (void* block : registry.blocks)
        Memory::Free(block);
    registry.blocks.Clear();
}

const ShaderId& ShaderId::BuiltIn(uint32_t id) {
    YX_ASSERT(id < kBuiltInShaderCount);
    return kBuiltIns[id < kBuiltInShaderCount ? id : 0];
}

const ShaderId* ShaderId::FindBuiltIn(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const ShaderId& record : kBuiltIns) {
        if (std::strcmp(record.name, name) == 0)
            return &record;
    }
    return nullptr;
}

uint32_t ShaderId::RegisteredCount() {
    ShaderIdRegistry& registry = Registry();
    OsLock hold(registry.lock);
    return registry.table.Count();
}

}  // namespace Yx

/*
 * Answers name-to-slot lookups from a hash table that the first lookup with a non-null name builds
 * from kTable.
 */
#include "render/device/shader_var.h"

#include "core/hash_table.h"

namespace Yx::ShaderVars {

namespace {

// Built once, read-only afterwards.
const HashTable<const char*, uint32_t, TextHash, TextEqual>& SlotsByName() {
    // A local static is initialised once even if several threads make the first call together;
    // later calls only read it.
    static const auto s_table = [] {
        HashTable<const char*, uint32_t, TextHash, TextEqual> table(kMEMTAG_Shader);
        table.Reserve(kShaderVarCount);
        for (const ShaderVar& var : kTable.entries)
            table.Insert(var.name, var.slot);
        return table;
    }();
    return s_table;
}

}  // namespace

int32_t FindSlot(const char* name) {
    if (name == nullptr)
        return -1;
    const uint32_t* slot = SlotsByName().Find(name);
    return slot != nullptr ? int32_t(*slot) : -1;
}

}  // namespace Yx::ShaderVars

// The table of every script name and the checks that hold the registries
// of a test executable against it. Header-only: any test executable that
// links the object library can include it.
//
// ExpectScriptNamesOfOwner("effects") in a library's own tests: every name
// of that owner that is neither pending nor undescribed is registered in its
// namespace in this executable.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "object/script/script_function_registry.h"

namespace Yx::test {

enum ScriptNameFlags : unsigned {
    // No behaviour is described for the name: an owner may leave it out.
    kUndescribed = 1u << 0,
};

struct ScriptNameRow {
    const char* ns;
    const char* name;
    // The folder under src/ of the library that registers the name.
    const char* owner;
    // Rows of one group share one handler; empty for a handler of its own.
    const char* handlerGroup;
    unsigned flags;
};

inline constexpr ScriptNameRow kScriptNames[] = {
#include "support/script_names.inc"
};

// Owners ("game/rules") and single names ("game.GetPlayer") that may still
// be missing. The null closes a list that may be empty.
inline constexpr const char* kScriptNamesPendingList[] = {
#include "support/script_names_pending.inc"
    nullptr,
};
inline constexpr std::span<const char* const> kScriptNamesPending(kScriptNamesPendingList,
                                                                  std::size(kScriptNamesPendingList) - 1);

inline const ScriptFunctionRegistry* FindScriptRegistry(std::string_view ns) {
    for (const ScriptFunctionRegistry* registry : ScriptFunctionRegistries())
        if (ns == registry->name)
            return registry;
    return nullptr;
}

// The registered entries of a registry (at most its capacity).
inline std::span<const luaL_Reg> RegisteredEntries(const ScriptFunctionRegistry& registry) {
    return {registry.entries, registry.count < registry.capacity ? registry.count : registry.capacity};
}

inline lua_CFunction FindScriptFunction(const ScriptFunctionRegistry& registry, std::string_view name) {
    for (const luaL_Reg& entry : RegisteredEntries(registry))
        if (name == entry.name)
            return entry.func;
    return nullptr;
}

inline bool IsScriptNameRegistered(const ScriptNameRow& row) {
    const ScriptFunctionRegistry* registry = FindScriptRegistry(row.ns);
    return registry != nullptr && FindScriptFunction(*registry, row.name) != nullptr;
}

// Whether a pending entry covers the row: "namespace.name", the owner, or
// "owner:namespace" (the owner's names in one namespace).
inline bool PendingEntryCovers(std::string_view entry, const ScriptNameRow& row) {
    return entry == std::string(row.ns) + "." + row.name || entry == row.owner ||
           entry == std::string(row.owner) + ":" + row.ns;
}

// The pending entry that covers the row, or null.
inline const char* PendingEntryOf(const ScriptNameRow& row) {
    for (const char* entry : kScriptNamesPending)
        if (PendingEntryCovers(entry, row))
            return entry;
    return nullptr;
}

// True when the row must be registered wherever its owner is linked.
inline bool IsScriptNameRequired(const ScriptNameRow& row) {
    return (row.flags & kUndescribed) == 0 && PendingEntryOf(row) == nullptr;
}

// Every required row of the owner is registered in its namespace; fails with
// the missing names listed. Fails too when the table has no row of the owner.
inline void ExpectScriptNamesOfOwner(const char* owner) {
    int rows = 0;
    std::string missing;
    for (const ScriptNameRow& row : kScriptNames) {
        if (std::strcmp(row.owner, owner) != 0)
            continue;
        ++rows;
        if (IsScriptNameRequired(row) && !IsScriptNameRegistered(row))
            missing += std::string(" ") + row.ns + "." + row.name;
    }
    EXPECT_GT(rows, 0) << "no script name has the owner " << owner;
    EXPECT_TRUE(missing.empty()) << "script names of " << owner << " not registered:" << missing;
}

}  // namespace Yx::test

// The program's script functions, as static initialisation left the 25
// registries, held against the table of every script name. This executable
// links exactly what oxil links.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "object/script/script_function_registry.h"
#include "support/script_names.h"

namespace Yx::test {
namespace {

// One expected namespace: its name and how many rows of the script table belong to it.
struct NamespaceSize {
    const char* ns;
    uint32_t names;
};

// Every namespace in opening order with the number of names it holds when
// every subsystem has registered its own.
constexpr NamespaceSize kNamespaceSizes[] = {
    {"app", 72},     {"test", 4},     {"input", 15},     {"game", 456},   {"dialog", 12},
    {"rs", 2},       {"debug", 146},  {"anim", 1},       {"sound", 17},   {"music", 8},
    {"domain", 11},  {"hud", 107},    {"setup", 76},     {"profile", 95}, {"leaderboard", 20},
    {"session", 19}, {"history", 29}, {"cutscenes", 30}, {"rtti", 30},    {"global_debug", 5},
    {"video", 5},    {"oxil", 0},     {"lobby", 33},     {"flash", 12},   {"frontend", 12},
};

// Namespaces in which every name outside a handler group has a handler of
// its own.
const std::set<std::string_view> kOwnHandlerNamespaces = {
    "app",         "frontend", "video",   "flash",     "hud",    "lobby", "profile", "history",
    "leaderboard", "setup",    "session", "cutscenes", "dialog", "sound", "music",
};

// Only A to Z are folded, independent of the locale; other bytes pass through unchanged. It serves
// the checks that treat names differing only in case as the same.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Gives the "namespace.name" form in which the failure messages below identify a row.
std::string Qualified(const ScriptNameRow& row) { return std::string(row.ns) + "." + row.name; }

// The comparison is by content and exact in case, so a function registered as "foo" does not match
// a row named "Foo".
const ScriptNameRow* FindRow(std::string_view ns, std::string_view name) {
    for (const ScriptNameRow& row : kScriptNames)
        if (ns == row.ns && name == row.name)
            return &row;
    return nullptr;
}

// The result is null when the row's namespace has no registry, and the callers take null to mean
// that there is nothing to compare for that row.
lua_CFunction HandlerOf(const ScriptNameRow& row) {
    const ScriptFunctionRegistry* registry = FindScriptRegistry(row.ns);
    return registry != nullptr ? FindScriptFunction(*registry, row.name) : nullptr;
}

TEST(ScriptNameTable, HoldsEveryNamespaceWithItsNumberOfNames) {
    // The loop further down indexes the registries by position in the size list, so a differing
    // length has to stop the test here.
    ASSERT_EQ(std::size(kNamespaceSizes), ScriptFunctionRegistries().size());
    std::map<std::string, uint32_t> rows;
    std::set<std::string> seen;
    std::string order;
    for (const ScriptNameRow& row : kScriptNames) {
        ++rows[row.ns];
        // The key joins the namespace to the folded name, so "Foo" and "foo" clash within one
        // namespace while two namespaces may hold the same name.
        EXPECT_TRUE(seen.insert(row.ns + std::string(".") + Lower(row.name)).second)
            << Qualified(row) << " twice (case ignored)";
        EXPECT_NE(FindScriptRegistry(row.ns), nullptr) << Qualified(row);
        EXPECT_STRNE(row.owner, "") << Qualified(row);
        // A namespace is appended only when the text does not already end with it, so a run of
        // rows adds it once. Rows app, app, test give "app test ", whereas app, test, app give
        // "app test app " and fail the comparison at the end.
        if (order.empty() || !order.ends_with(std::string(row.ns) + " "))
            order += std::string(row.ns) + " ";
    }
    uint32_t total = 0;
    std::string expectedOrder;
    for (size_t i = 0; i < std::size(kNamespaceSizes); ++i) {
        const NamespaceSize& size = kNamespaceSizes[i];
        EXPECT_STREQ(ScriptFunctionRegistries()[i]->name, size.ns);
        // Indexing the map yields 0 for a namespace without rows, which is what "oxil" expects.
        EXPECT_EQ(rows[size.ns], size.names) << size.ns;
        EXPECT_LE(size.names, ScriptFunctionRegistries()[i]->capacity) << size.ns;
        total += size.names;
        // A namespace of size 0 has no row that could add it to the order built above, so it must
        // be left out of the expected text as well.
        if (size.names != 0)
            expectedOrder += std::string(size.ns) + " ";
    }
    EXPECT_EQ(total, 1217u);
    // The sizes already add up to this number, so a table of the same length has no room for rows
    // of a namespace outside the list.
    EXPECT_EQ(std::size(kScriptNames), 1217u);
    // Rows of one namespace stand together, in opening order.
    EXPECT_EQ(order, expectedOrder);
}

TEST(ScriptNameRegistries, HoldOnlyTabledNamesOnceAndWithinCapacity) {
    for (const ScriptFunctionRegistry* registry : ScriptFunctionRegistries()) {
        SCOPED_TRACE(registry->name);
        EXPECT_LE(registry->count, registry->capacity);
        // The end mark after the stored entries.
        const auto entries = RegisteredEntries(*registry);
        // Whoever walks the entries without the count stops at a null name, so the slot straight
        // after the last stored entry has to hold one.
        EXPECT_EQ(registry->entries[entries.size()].name, nullptr);
        // The two sets tell two mistakes apart: an exact repeat fails in both, while names that
        // differ only in case fail in the folded one alone.
        std::set<std::string> exact;
        std::set<std::string> folded;
        for (const luaL_Reg& entry : entries) {
            EXPECT_NE(FindRow(registry->name, entry.name), nullptr)
                << registry->name << "." << entry.name << " is in no row of the name table";
            EXPECT_TRUE(exact.insert(entry.name).second) << entry.name << " registered twice";
            EXPECT_TRUE(folded.insert(Lower(entry.name)).second) << entry.name << " twice without regard to case";
            EXPECT_NE(entry.func, nullptr) << entry.name;
        }
    }
}

// With count equal to capacity the last function sits at index capacity - 1 and the end mark at
// index capacity, so the entry array needs one slot more than the capacity. A capacity of 5 puts
// the mark at entries[5].
TEST(ScriptNameRegistries, FullRegistriesStillEndWithTheEndMark) {
    for (const ScriptFunctionRegistry* registry : {&g_scriptFunctions_global_debug, &g_scriptFunctions_video}) {
        SCOPED_TRACE(registry->name);
        bool complete = true;
        for (const ScriptNameRow& row : kScriptNames)
            if (std::string_view(row.ns) == registry->name && !IsScriptNameRequired(row))
                complete = false;
        // A registry with a row that is not required may rightly be short of its capacity, so
        // there is no full registry to look at.
        if (!complete)
            continue;
        EXPECT_EQ(registry->count, registry->capacity);
        EXPECT_EQ(registry->entries[registry->capacity].name, nullptr);
        EXPECT_EQ(registry->entries[registry->capacity].func, nullptr);
    }
}

TEST(ScriptNameRegistries, HoldEveryNameThatIsNotPending) {
    std::string missing;
    // A row counts as missing only if it is both required and unregistered; its owner is added to
    // the message to show where the registration belongs.
    for (const ScriptNameRow& row : kScriptNames)
        if (IsScriptNameRequired(row) && !IsScriptNameRegistered(row))
            missing += " " + Qualified(row) + " (" + row.owner + ")";
    EXPECT_TRUE(missing.empty()) << "not registered and not pending:" << missing;

    // When nothing is pending, every namespace is complete: its count is
    // its size, less the undescribed names nobody built.
    if (!kScriptNamesPending.empty())
        return;
    // Each unregistered row lowers the expected count by one: a namespace of 5 names with one left
    // out must hold exactly 4. A registry holding anything beyond its rows would exceed that
    // number.
    for (size_t i = 0; i < std::size(kNamespaceSizes); ++i) {
        uint32_t expected = kNamespaceSizes[i].names;
        for (const ScriptNameRow& row : kScriptNames)
            if (std::string_view(row.ns) == kNamespaceSizes[i].ns && !IsScriptNameRegistered(row))
                --expected;
        EXPECT_EQ(ScriptFunctionRegistries()[i]->count, expected) << kNamespaceSizes[i].ns;
    }
}

TEST(ScriptNameRegistries, PendingEntriesStillHaveMissingNames) {
    std::set<std::string> entries;
    for (const char* entry : kScriptNamesPending) {
        SCOPED_TRACE(entry);
        EXPECT_TRUE(entries.insert(entry).second) << "pending twice";
        const std::string_view text(entry);
        int rows = 0;
        int missing = 0;
        for (const ScriptNameRow& row : kScriptNames) {
            // One entry may cover several rows, so the rows it covers and those still missing are
            // counted separately.
            if (!PendingEntryCovers(text, row))
                continue;
            ++rows;
            // Undescribed names may stay unregistered with nothing pending, so they are not
            // counted; otherwise such a name would keep an entry alive for good.
            if ((row.flags & kUndescribed) == 0 && !IsScriptNameRegistered(row))
                ++missing;
        }
        EXPECT_GT(rows, 0) << "names no row of the table";
        EXPECT_GT(missing, 0) << "everything it covers is registered: remove it from the pending list";
    }
}

TEST(ScriptNameRegistries, HandlerGroupsShareOneHandlerAndOthersDiffer) {
    // The first pass fills both maps: from group to handler, to find a member that strays, and
    // from handler to group, to find two groups served by the same function.
    std::map<std::string, lua_CFunction> groups;
    std::map<lua_CFunction, std::string> groupOf;
    for (const ScriptNameRow& row : kScriptNames) {
        const lua_CFunction handler = HandlerOf(row);
        if (handler == nullptr || *row.handlerGroup == '\0')
            continue;
        // emplace keeps the handler of the first registered member, and every later member is
        // compared with that one.
        const auto [at, added] = groups.emplace(row.handlerGroup, handler);
        EXPECT_EQ(at->second, handler) << Qualified(row) << " leaves the handler of " << row.handlerGroup;
        if (added) {
            // The reverse entry is made only when a group is first met, so a failed insertion
            // means another group already owns this handler.
            const auto [other, fresh] = groupOf.emplace(handler, row.handlerGroup);
            EXPECT_TRUE(fresh) << row.handlerGroup << " and " << other->second << " share a handler";
        }
    }
    for (const ScriptNameRow& a : kScriptNames) {
        const lua_CFunction handler = HandlerOf(a);
        if (handler == nullptr)
            continue;
        for (const ScriptNameRow& b : kScriptNames) {
            // Both rows lie in one array, so comparing addresses visits each pair once and skips a
            // row paired with itself. An unregistered b drops out here too, as its null differs
            // from a handler that is not null.
            if (&b <= &a || HandlerOf(b) != handler)
                continue;
            // Two empty group names are equal as text but form no group, hence the first
            // condition.
            const bool grouped = *a.handlerGroup != '\0' && std::string_view(a.handlerGroup) == b.handlerGroup;
            if (grouped)
                continue;
            const bool sameNamespace = std::string_view(a.ns) == b.ns;
            // A name two namespaces both hold is one function only where the
            // table groups it.
            EXPECT_FALSE(!sameNamespace && Lower(a.name) == Lower(b.name))
                << Qualified(a) << " and " << Qualified(b) << " share a handler";
            // Outside the listed namespaces two ungrouped names may share a function: two such
            // names in "game" pass all three checks, while two in "hud" fail this one.
            EXPECT_FALSE(sameNamespace && kOwnHandlerNamespaces.contains(a.ns))
                << Qualified(a) << " and " << Qualified(b) << " share a handler";
            // A group's handler serves its group only.
            EXPECT_TRUE(*a.handlerGroup == '\0' && *b.handlerGroup == '\0')
                << Qualified(a) << " and " << Qualified(b) << " share a handler across groups";
        }
    }
}

}  // namespace
}  // namespace Yx::test

/*
 * Lets scripts find, inspect, create and delete domains. A handler checks its argument count,
 * resolves its argument to a Domain or Entity pointer and pushes the result, with null standing
 * for nothing found. Deletion has two stages: Destroy, DestroyByName and DeleteDomain all go
 * through QueueDomainDeletion, and CleanupDeleted later runs the queue. Some handlers are
 * registered in more than one namespace.
 */
#include "object/script/script_lib_domain.h"

#include "core/name.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {
namespace {

// A domain, a domain's name (nil result when unknown), or nil.
Domain* DomainArgument(lua_State* L, int index) {
    // The lookup runs first and the type is judged only when it fails, so an unknown name or nil
    // returns null quietly while, say, a number raises the argument error.
    Domain* domain = LuaGetDomain(L, index);
    const int type = lua_type(L, index);
    if (domain == nullptr && type != LUA_TNIL && type != LUA_TNONE && type != LUA_TSTRING)
        LuaArgError(L, index, "Domain");
    return domain;
}

// Stricter than lua_tostring alone, which would also convert a number. The returned text belongs
// to Lua and holds only while the string stays on the stack.
const char* CheckedString(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING)
        LuaArgError(L, index, "string");
    return lua_tostring(L, index);
}

// Null, as from an unknown name, answers false, which DestroyByName and DeleteDomain hand on to
// the script. The entities are destroyed first, before the domain is marked and leaves the name
// table.
bool QueueDomainDeletion(Domain* domain) {
    if (domain == nullptr)
        return false;
    domain->DestroyEntities();
    domain->MarkForDeletion();
    domain->_RemoveFromNameTable();
    return true;
}

// A null parent skips SetParent. The name's position differs by caller: 1 for Create, 2 for
// CreateSubDomain.
Domain* CreateDomain(lua_State* L, int nameIndex, Domain* parent) {
    auto* domain = new Domain(Name::Intern(CheckedString(L, nameIndex)));
    if (domain != nullptr && parent != nullptr)
        domain->SetParent(parent);
    return domain;
}

int Find(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // Anything but a string gives nil here, even a domain object; debug.FindDomain raises an error
    // instead.
    LuaPushObject(L, lua_type(L, 1) == LUA_TSTRING ? LuaGetDomain(L, 1) : nullptr);
    return 1;
}

int GetDomainFromEntity(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Entity* entity = LuaGetEntity(L, 1);
    LuaPushObject(L, entity != nullptr ? entity->GetDomain() : nullptr);
    return 1;
}

int GetKnownDomain(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // The type decides, not the content: the string "2" is looked up as a name, the number 2 as a
    // slot.
    if (lua_type(L, 1) == LUA_TSTRING)
        LuaPushObject(L, KnownDomainTable::Find(Name::Intern(lua_tostring(L, 1), -1, kNAME_Lookup)));
    else
        LuaPushObject(L, KnownDomainTable::Get(LuaToIntOrPointer(L, 1)));
    return 1;
}

int GetName(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Domain* domain = DomainArgument(L, 1);
    LuaPushString(L, domain != nullptr ? domain->GetName().CStr() : nullptr);
    return 1;
}

int GetParent(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Domain* domain = DomainArgument(L, 1);
    LuaPushObject(L, domain != nullptr ? domain->GetParent() : nullptr);
    return 1;
}

int GetChild(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    const Domain* domain = DomainArgument(L, 1);
    Domain* child = nullptr;
    if (domain != nullptr && lua_type(L, 2) == LUA_TSTRING) {
        const Name name = Name::Intern(lua_tostring(L, 2), -1, kNAME_Lookup);
        // The loop ends at the first match, so among children of equal name the lowest index wins.
        // An empty name matches no child.
        for (uint32_t i = 0; i < domain->ChildCount() && child == nullptr; ++i)
            if (!name.IsEmpty() && domain->ChildAt(i)->GetName() == name)
                child = domain->ChildAt(i);
    } else if (domain != nullptr) {
        // Scripts count from 1: with three children, 1 gives ChildAt(0), 3 gives ChildAt(2), and 0
        // or 4 gives nil. Testing for at least 1 first keeps a negative index from turning into a
        // large unsigned one.
        const int index = LuaNumberToInt(LuaCheckNumber(L, 2));
        if (index >= 1 && static_cast<uint32_t>(index) <= domain->ChildCount())
            child = domain->ChildAt(static_cast<uint32_t>(index - 1));
    }
    LuaPushObject(L, child);
    return 1;
}

int Create(lua_State* L) {
    const int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return 0;
    // An unknown parent name also yields null, and the domain is then created without a parent.
    Domain* parent = count == 2 ? DomainArgument(L, 2) : nullptr;
    LuaPushObject(L, CreateDomain(L, 1, parent));
    return 1;
}

int CreateSubDomain(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    // The parent comes first here, the reverse of Create, and an unknown one means that nothing is
    // created.
    Domain* parent = DomainArgument(L, 1);
    LuaPushObject(L, parent != nullptr ? CreateDomain(L, 2, parent) : nullptr);
    return 1;
}

int Destroy(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    QueueDomainDeletion(DomainArgument(L, 1));
    return 0;
}

int DestroyByName(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // Called only for its argument error: this function takes a name, not a domain object.
    CheckedString(L, 1);
    lua_pushboolean(L, QueueDomainDeletion(LuaGetDomain(L, 1)));
    return 1;
}

int CleanupDeleted(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, CleanupDeletedDomains());
    return 1;
}

// ---- debug's own.

// The name of a domain, or of an entity's domain.
int GetDomainName(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // An entity object is caught by the cast; everything else, strings included, is treated as a
    // domain argument.
    const Domain* domain = nullptr;
    if (const Entity* entity = RTTICast<Entity>(LuaToObject(L, 1)))
        domain = entity->GetDomain();
    else
        domain = DomainArgument(L, 1);
    LuaPushString(L, domain != nullptr ? domain->GetName().CStr() : nullptr);
    return 1;
}

int FindDomain(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    CheckedString(L, 1);
    LuaPushObject(L, LuaGetDomain(L, 1));
    return 1;
}

int DeleteDomain(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    lua_pushboolean(L, QueueDomainDeletion(DomainArgument(L, 1)));
    return 1;
}

}  // namespace

// GetKnownDomain serves three namespaces and GetDomainFromEntity two, so a change to either shows
// under each of its names.
YX_SCRIPT_FUNCTION(game, "GetKnownDomain", GetKnownDomain)
YX_SCRIPT_FUNCTION(game, "GetDomain", GetDomainFromEntity)

YX_SCRIPT_FUNCTION(debug, "GetDomainName", GetDomainName)
YX_SCRIPT_FUNCTION(debug, "FindDomain", FindDomain)
YX_SCRIPT_FUNCTION(debug, "DeleteDomain", DeleteDomain)
YX_SCRIPT_FUNCTION(debug, "GetKnownDomain", GetKnownDomain)

YX_SCRIPT_FUNCTION(domain, "Find", Find)
YX_SCRIPT_FUNCTION(domain, "GetDomainFromEntity", GetDomainFromEntity)
YX_SCRIPT_FUNCTION(domain, "GetKnownDomain", GetKnownDomain)
YX_SCRIPT_FUNCTION(domain, "GetName", GetName)
YX_SCRIPT_FUNCTION(domain, "GetParent", GetParent)
YX_SCRIPT_FUNCTION(domain, "GetChild", GetChild)
YX_SCRIPT_FUNCTION(domain, "Create", Create)
YX_SCRIPT_FUNCTION(domain, "CreateSubDomain", CreateSubDomain)
YX_SCRIPT_FUNCTION(domain, "Destroy", Destroy)
YX_SCRIPT_FUNCTION(domain, "DestroyByName", DestroyByName)
YX_SCRIPT_FUNCTION(domain, "CleanupDeletedDomains", CleanupDeleted)

}  // namespace Yx

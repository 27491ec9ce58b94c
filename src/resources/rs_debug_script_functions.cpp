// The debug namespace's resource tools: the resource log, loading and
// saving one resource, clumps held by name, and loading or unloading assets
// in bulk.
//
// Wrong argument counts answer nothing; an argument of the wrong kind is a
// script error. File names from scripts are data names: relative, inside
// the write root (no "..", drive or absolute name). Every answer here is
// alike on every peer (blocking loads, the mounted packs' rows), so Game-
// world scripts may use them; none answers when a background load ends.
#include <cstring>
#include <mutex>

#include "core/array.h"
#include "core/c_text.h"
#include "core/data_name.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/text/text_output_data_stream.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/rs_clump.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_ref.h"
#include "resources/rs_resource_log.h"

namespace Yx {
namespace {

// The string argument at index; a script error for anything else.
const char* RsDebugString(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING)
        LuaArgError(L, index, "string");
    return lua_tostring(L, index);
}

// A file name of a script resolved inside the root; false, logged, when it
// would leave the root or is malformed.
bool RsDebugFileName(const char* given, char (&buffer)[kDataNameBytes], const char*& name) {
    const DataNameFault fault = ResolveDataName(given, std::strlen(given), buffer, name);
    if (fault == DataNameFault::kNone && *name != '\0')
        return true;
    Trace::Printf(TT_Resource, TL_Error, "'%s' %s", given,
                  fault != DataNameFault::kNone ? DataNameFaultText(fault) : "names no file");
    return false;
}

// debug.StartRsLog(fileName) and debug.StartResourceLog(fileName): starts
// the resource log in that file of the write root; true when it runs.
int RsDebugStartLog(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const char* given = RsDebugString(L, 1);
    char buffer[kDataNameBytes];
    const char* name = nullptr;
    lua_pushboolean(L, RsDebugFileName(given, buffer, name) && Rs_StartResourceLog(name));
    return 1;
}

// debug.StopRsLog() and debug.StopResourceLog(): writes and closes the log.
int RsDebugStopLog(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    Rs_StopResourceLog();
    return 0;
}

// The type an optional type-name argument names, else the first type that
// claims the name's extension; null, logged, when neither gives one.
Rs_Descriptor* RsDebugDescriptor(lua_State* L, const char* name, int typeIndex) {
    if (lua_gettop(L) >= typeIndex) {
        const char* typeName = RsDebugString(L, typeIndex);
        if (Rs_Descriptor* descriptor = Rs_FindDescriptor(typeName))
            return descriptor;
        Trace::Printf(TT_Resource, TL_Warning, "no resource type '%s'", typeName);
        return nullptr;
    }
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr && std::strchr(dot, '/') == nullptr) {
        // The declared lists: binary types build no extension nodes.
        const size_t wanted = std::strlen(dot + 1);
        for (uint32_t id = 0; id < Rs_DescriptorCount(); ++id) {
            Rs_Descriptor* descriptor = Rs_GetDescriptor(id);
            for (const char* item = descriptor->extensions; item != nullptr && *item != '\0';) {
                const char* comma = std::strchr(item, ',');
                const char* start = *item == '.' ? item + 1 : item;
                const size_t length = size_t((comma != nullptr ? comma : item + std::strlen(item)) - start);
                if (length == wanted && StrNICmp(start, dot + 1, length) == 0)
                    return descriptor;
                item = comma != nullptr ? comma + 1 : nullptr;
            }
        }
    }
    Trace::Printf(TT_Resource, TL_Warning, "'%s': no resource type given or found by its extension", name);
    return nullptr;
}

// The loaded instance of name (blocking load), with its reference and
// type; null when there is none.
void* RsDebugLoad(lua_State* L, const char* name, int typeIndex, uint32_t& ref, Rs_Descriptor*& descriptor) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    descriptor = RsDebugDescriptor(L, name, typeIndex);
    if (manager == nullptr || descriptor == nullptr)
        return nullptr;
    ref = Rs_ResolveName(name, *descriptor);
    if (!RsRefIsValid(ref)) {
        Trace::Printf(TT_Resource, TL_Warning, "no resource '%s' of type %s", name, descriptor->name);
        return nullptr;
    }
    return manager->RequestInstance(RsRefRow(ref), *descriptor, kRsPriorityBlocking, false, true, false);
}

// debug.LoadResource(name [, typeName]): loads the resource now and keeps
// a reference on it; true when it loaded.
int RsDebugLoadResource(lua_State* L) {
    if (lua_gettop(L) < 1 || lua_gettop(L) > 2)
        return 0;
    uint32_t ref = kRsNullRef;
    Rs_Descriptor* descriptor = nullptr;
    void* instance = RsDebugLoad(L, RsDebugString(L, 1), 2, ref, descriptor);
    if (instance != nullptr)
        RsRefBase(ref).AddRef();
    lua_pushboolean(L, instance != nullptr);
    return 1;
}

// debug.SaveResource(name, fileName [, typeName]): writes the resource's
// text form to the file in the write root; true when written. Types
// without a text form are refused.
int RsDebugSaveResource(lua_State* L) {
    if (lua_gettop(L) < 2 || lua_gettop(L) > 3)
        return 0;
    const char* resource = RsDebugString(L, 1);
    const char* given = RsDebugString(L, 2);
    char buffer[kDataNameBytes];
    const char* fileName = nullptr;
    uint32_t ref = kRsNullRef;
    Rs_Descriptor* descriptor = nullptr;
    bool saved = false;
    if (RsDebugFileName(given, buffer, fileName)) {
        const void* instance = RsDebugLoad(L, resource, 3, ref, descriptor);
        if (instance != nullptr && descriptor->writer == nullptr) {
            Trace::Printf(TT_Resource, TL_Warning, "'%s': type %s has no text form to save", resource,
                          descriptor->name);
        } else if (instance != nullptr) {
            TextOutputDataStream stream(kMEMTAG_RsrcSystem);
            File* file = nullptr;
            if (descriptor->writer(instance, stream) &&
                (file = File::Open(fileName, File::kWrite | File::kCreateOrReplace, kRootWrite)) != nullptr) {
                const String& text = stream.Text();
                saved = file->Write(text.CStr(), text.Length()) == int64_t(text.Length());
            }
            delete file;
            if (!saved)
                Trace::Printf(TT_Resource, TL_Error, "'%s' could not be saved to '%s'", resource, fileName);
        }
    }
    lua_pushboolean(L, saved);
    return 1;
}

// Clump instances the debug functions hold, by clump name.
struct RsDebugClumps {
    std::mutex lock;
    Array<RsClumpInstance*> instances{kMEMTAG_RsrcClump};

    int32_t IndexOf(const char* name) const {
        for (uint32_t i = 0; i < instances.Count(); ++i)
            if (const char* held = instances[i]->Name(); held != nullptr && std::strcmp(held, name) == 0)
                return int32_t(i);
        return -1;
    }
};
RsDebugClumps& DebugClumps() {
    static RsDebugClumps clumps;
    return clumps;
}

// The held instance of the clump (made, with one user, on first use when
// create); null when there is no such clump.
RsClumpInstance* RsDebugClump(RsDebugClumps& clumps, const char* name, bool create) {
    const int32_t index = clumps.IndexOf(name);
    if (index >= 0)
        return clumps.instances[uint32_t(index)];
    RsClumpInstance* instance = create ? RsClumpInstance::CreateByName(name) : nullptr;
    if (instance == nullptr) {
        Trace::Printf(TT_Resource, TL_Warning, "no clump '%s'%s", name, create ? "" : " is held");
        return nullptr;
    }
    instance->AddRef(1);
    clumps.instances.PushBack(instance);
    return instance;
}

// A call with exactly one clump name: body(clumps, name) under the table's
// lock answers it (the name is checked before the lock is taken).
template <typename Body>
int RsDebugWithClumpName(lua_State* L, Body body) {
    if (lua_gettop(L) != 1)
        return 0;
    const char* name = RsDebugString(L, 1);
    RsDebugClumps& clumps = DebugClumps();
    std::lock_guard<std::mutex> guard(clumps.lock);
    return body(clumps, name);
}

// debug.LoadClump(name): holds the clump and loads every member now; true
// when all loaded.
int RsDebugLoadClump(lua_State* L) {
    return RsDebugWithClumpName(L, [L](RsDebugClumps& clumps, const char* name) {
        RsClumpInstance* instance = RsDebugClump(clumps, name, true);
        lua_pushboolean(L, instance != nullptr && instance->LoadAll());
        return 1;
    });
}

// debug.PreloadClump(name): holds the clump and asks for its members in
// the background; true when the clump exists.
int RsDebugPreloadClump(lua_State* L) {
    return RsDebugWithClumpName(L, [L](RsDebugClumps& clumps, const char* name) {
        RsClumpInstance* instance = RsDebugClump(clumps, name, true);
        if (instance != nullptr)
            instance->Request(1);
        lua_pushboolean(L, instance != nullptr);
        return 1;
    });
}

// debug.DeleteClump(name): lets the held clump go with all its users; true
// when one was held.
int RsDebugDeleteClump(lua_State* L) {
    return RsDebugWithClumpName(L, [L](RsDebugClumps& clumps, const char* name) {
        const int32_t index = clumps.IndexOf(name);
        if (index >= 0) {
            delete clumps.instances[uint32_t(index)];
            clumps.instances.RemoveAt(uint32_t(index));
        }
        lua_pushboolean(L, index >= 0);
        return 1;
    });
}

// debug.AddClumpReference(name) / debug.RemoveClumpReference(name): one
// user more or less on a held clump (never below none); answers the users,
// nil when the clump is not held.
template <int kDelta>
int RsDebugClumpReference(lua_State* L) {
    return RsDebugWithClumpName(L, [L](RsDebugClumps& clumps, const char* name) {
        RsClumpInstance* instance = RsDebugClump(clumps, name, false);
        if (instance == nullptr)
            return 0;
        if (kDelta > 0 || instance->Users() > 0)
            instance->AddRef(kDelta);
        lua_pushnumber(L, instance->Users());
        return 1;
    });
}

// debug.UnloadAssets(): unloads every loaded instance that nothing
// references or locks; answers how many went.
int RsDebugUnloadAssets(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    uint32_t unloaded = 0;
    const uint32_t rows = manager != nullptr ? manager->RowCount() : 0;
    for (uint32_t row = 0; row < rows; ++row) {
        const Rs_Descriptor* descriptor = manager->GetRowDescriptor(row);
        if (descriptor != nullptr && manager->RefCount(row) == 0 && manager->LockCount(row) == 0 &&
            manager->InstanceWord(row) != 0)
            unloaded += uint32_t(manager->UnloadInstance(row, *descriptor, false, false, false));
    }
    lua_pushnumber(L, unloaded);
    return 1;
}

// debug.PreloadAsset(name [, typeName]): asks for the resource in the
// background; true when it exists.
int RsDebugPreloadAsset(lua_State* L) {
    if (lua_gettop(L) < 1 || lua_gettop(L) > 2)
        return 0;
    const char* name = RsDebugString(L, 1);
    Rs_Descriptor* descriptor = RsDebugDescriptor(L, name, 2);
    const uint32_t ref = descriptor != nullptr ? Rs_ResolveName(name, *descriptor) : kRsNullRef;
    if (RsRefIsValid(ref))
        RsRefBase(ref).RequestAtClass(1, *descriptor);
    lua_pushboolean(L, RsRefIsValid(ref));
    return 1;
}

// debug.PreloadAllAssets(): asks for every resource row of a file in the
// background; answers how many were asked for.
int RsDebugPreloadAllAssets(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    uint32_t requested = 0;
    const uint32_t rows = manager != nullptr ? manager->RowCount() : 0;
    for (uint32_t row = 0; row < rows; ++row) {
        Rs_Descriptor* descriptor = manager->GetRowDescriptor(row);
        if (descriptor == nullptr || manager->GetRowFile(row) == nullptr)
            continue;
        RsRefBase(RsRefFromRow(row)).RequestAtClass(0, *descriptor);
        ++requested;
    }
    lua_pushnumber(L, requested);
    return 1;
}

// debug.WaitForAllPending(): returns once no load is in flight.
int RsDebugWaitForAllPending(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (Rs_InstanceMgr* manager = Rs_InstanceMgr::Get())
        manager->WaitForAllLoads(true);
    return 0;
}

}  // namespace

void Rs_ReleaseScriptClumps() {
    RsDebugClumps& clumps = DebugClumps();
    std::lock_guard<std::mutex> guard(clumps.lock);
    for (RsClumpInstance* instance : clumps.instances)
        delete instance;
    clumps.instances.Clear();
}

YX_SCRIPT_FUNCTION(debug, "StartRsLog", RsDebugStartLog)
YX_SCRIPT_FUNCTION(debug, "StopRsLog", RsDebugStopLog)
YX_SCRIPT_FUNCTION(debug, "LoadResource", RsDebugLoadResource)
YX_SCRIPT_FUNCTION(debug, "SaveResource", RsDebugSaveResource)
YX_SCRIPT_FUNCTION(debug, "LoadClump", RsDebugLoadClump)
YX_SCRIPT_FUNCTION(debug, "PreloadClump", RsDebugPreloadClump)
YX_SCRIPT_FUNCTION(debug, "DeleteClump", RsDebugDeleteClump)
YX_SCRIPT_FUNCTION(debug, "AddClumpReference", RsDebugClumpReference<1>)
YX_SCRIPT_FUNCTION(debug, "RemoveClumpReference", RsDebugClumpReference<-1>)
YX_SCRIPT_FUNCTION(debug, "UnloadAssets", RsDebugUnloadAssets)
YX_SCRIPT_FUNCTION(debug, "PreloadAsset", RsDebugPreloadAsset)
YX_SCRIPT_FUNCTION(debug, "PreloadAllAssets", RsDebugPreloadAllAssets)
YX_SCRIPT_FUNCTION(debug, "WaitForAllPending", RsDebugWaitForAllPending)
YX_SCRIPT_FUNCTION(debug, "StartResourceLog", RsDebugStartLog)
YX_SCRIPT_FUNCTION(debug, "StopResourceLog", RsDebugStopLog)

}  // namespace Yx

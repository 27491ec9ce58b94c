/*
 * Spells resource and entity references, and keeps the hooks that translate between entity names
 * and handles. The hooks share one lock-guarded structure: the setters swap a slot, while
 * ReadEntityHandle and WriteEntityHandle copy a slot out and call the copy. Resource references
 * need no hook, being one or two plain tokens.
 */
#include "object/text/text_data_hooks.h"

#include "core/name.h"
#include "core/seam_registry.h"
#include "core/string.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "platform/os/os_sync.h"

namespace Yx {

void WriteResourceRef(TextOutputDataStream& stream, const char* typeName, const char* resourceName) {
    if (resourceName == nullptr || resourceName[0] == 0) {
        stream.WriteNull();
        return;
    }
    stream.WritePrefix(typeName);
    stream.WriteString(resourceName);
}

bool ReadResourceRef(TextInputDataStream& stream, const char* expectedType, String& resourceName) {
    if (stream.IsNull()) {
        resourceName.Clear();
        return stream.ReadNull();
    }
    // Read into a local, so that a refused type name leaves resourceName untouched.
    String first;
    if (!stream.ReadString(first))
        return false;
    // Whether a second value follows decides what the first one was. In DUIMovie "Menus/Main" the
    // first is the type; in "Menus/Main" followed by ";" it is already the resource name, and
    // expectedType is not checked.
    if (!stream.IsValue()) {
        resourceName = static_cast<String&&>(first);
        return true;
    }
    if (expectedType != nullptr && !(first == expectedType)) {
        stream.ReportError("resource type '%s' where '%s' is expected", first.CStr(), expectedType);
        return false;
    }
    return stream.ReadString(resourceName);
}

namespace {

struct EntityHooks {
    OsCriticalSection lock;
    TextDataHook<EntityHandleResolver> resolver;
    TextDataHook<EntityHandleResolver> pending;
    TextDataHook<EntityNameLookup> names;
};

// A function-local static is built on first use, so a hook can be set during static
// initialisation, whatever the order of the source files.
EntityHooks& EntityTextHooks() {
    static EntityHooks hooks;
    return hooks;
}

template <class Function>
TextDataHook<Function> Install(TextDataHook<Function> EntityHooks::*slot, Function function, void* context) {
    EntityHooks& hooks = EntityTextHooks();
    OsLock hold(hooks.lock);
    // Function and context are exchanged under one lock, so a reader cannot pair a new function
    // with an old context.
    const TextDataHook<Function> previous = hooks.*slot;
    hooks.*slot = TextDataHook<Function>{function, function != nullptr ? context : nullptr};
    return previous;
}

template <class Function>
TextDataHook<Function> Installed(TextDataHook<Function> EntityHooks::*slot) {
    EntityHooks& hooks = EntityTextHooks();
    OsLock hold(hooks.lock);
    // Answers a copy, so the lock is not held while the hook runs and a hook may itself call the
    // setters. In return, a hook just replaced may still be running on another thread, and its
    // context must live until that ends.
    return hooks.*slot;
}

bool Resolve(const TextDataHook<EntityHandleResolver>& hook, const Name& name, int32_t& handle) {
    return hook.function != nullptr && hook.function(hook.context, name, handle);
}

}  // namespace

TextDataHook<EntityHandleResolver> SetEntityHandleResolver(EntityHandleResolver resolver, void* context) {
    return Install(&EntityHooks::resolver, resolver, context);
}

TextDataHook<EntityHandleResolver> SetPendingEntityResolver(EntityHandleResolver resolver, void* context) {
    return Install(&EntityHooks::pending, resolver, context);
}

TextDataHook<EntityNameLookup> SetEntityNameLookup(EntityNameLookup lookup, void* context) {
    return Install(&EntityHooks::names, lookup, context);
}
YX_SEAM("SetEntityHandleResolver", "object/text", Installed(&EntityHooks::resolver).function != nullptr);
YX_OPTIONAL_SEAM("SetPendingEntityResolver", "object/text", Installed(&EntityHooks::pending).function != nullptr);
YX_SEAM("SetEntityNameLookup", "object/text", Installed(&EntityHooks::names).function != nullptr);

bool ReadEntityHandle(TextInputDataStream& stream, int32_t& handle) {
    // Set first, so that a failed read also leaves the handle at -1.
    handle = -1;
    if (stream.IsNull())
        return stream.ReadNull();
    Name name;
    if (!stream.ReadName(name))
        return false;
    // A separate variable keeps out whatever a resolver may write while answering false.
    int32_t found = -1;
    if (Resolve(Installed(&EntityHooks::pending), name, found) ||
        Resolve(Installed(&EntityHooks::resolver), name, found)) {
        handle = found;
    } else {
        stream.ReportWarning("no entity named '%s'", name.CStr());
    }
    return true;
}

void WriteEntityHandle(TextOutputDataStream& stream, int32_t handle) {
    const TextDataHook<EntityNameLookup> lookup = Installed(&EntityHooks::names);
    Name name;
    if (handle != -1 && lookup.function != nullptr && lookup.function(lookup.context, handle, name))
        stream.WriteName(name);
    else
        stream.WriteNull();
}

}  // namespace Yx

// Text forms whose meaning belongs to later subsystems: resource references
// and entity references. The object model owns their spelling; the owning
// subsystems plug in the lookups.
//
// Resource references: the resource system gives RsRef<T> its TextValue
// specialisation (text_value.h) on top of WriteResourceRef and
// ReadResourceRef, so every reference is spelt alike.
//
// Entity references: an entity is written by name; reading asks the
// pending-entity resolver first (the level installs it while it creates
// placed objects, whose names are not registered yet), then the entity
// resolver. Both are installed at start-up or around a load on the thread
// that reads; the slots themselves are guarded, so setting and reading
// never race.
#pragma once
#include <cstdint>

namespace Yx {

class Name;
class String;
class TextInputDataStream;
class TextOutputDataStream;

// The resource type name, then the resource name as a string
// (DUIMovie "Menus/Main"); an empty or null name writes the null value.
void WriteResourceRef(TextOutputDataStream& stream, const char* typeName, const char* resourceName);
// Reads the null value (name emptied), a resource name alone, or a type
// name and a resource name. With expectedType, a type name given must be
// it. False, reported, otherwise.
bool ReadResourceRef(TextInputDataStream& stream, const char* expectedType, String& resourceName);

// Handle of the entity of a name; false when there is none. Handles are
// the entity system's 32-bit indices (-1 for none).
using EntityHandleResolver = bool (*)(void* context, const Name& name, int32_t& handle);
// Name of the entity of a handle; false when there is none.
using EntityNameLookup = bool (*)(void* context, int32_t handle, Name& name);

// An installed function with the context it is called with.
template <class Function>
struct TextDataHook {
    Function function = nullptr;
    void* context = nullptr;
};

// Null uninstalls. Each answers the hook it replaces, so a caller can put it back.
TextDataHook<EntityHandleResolver> SetEntityHandleResolver(EntityHandleResolver resolver, void* context);
TextDataHook<EntityHandleResolver> SetPendingEntityResolver(EntityHandleResolver resolver, void* context);
TextDataHook<EntityNameLookup> SetEntityNameLookup(EntityNameLookup lookup, void* context);

// Reads an entity name (or the null value, handle -1). A name no resolver
// knows gives -1 and a warning: data may name an entity that is gone.
bool ReadEntityHandle(TextInputDataStream& stream, int32_t& handle);
// The entity's name, or the null value for -1 or an unknown handle.
void WriteEntityHandle(TextOutputDataStream& stream, int32_t handle);

}  // namespace Yx

// The world's answers to text data's entity-name questions: which entity a
// name in a record means (the simulation manager's worlds, in index order)
// and which name to write for an entity handle (only a name the entity is
// registered under, so that it reads back as the same entity).
//
// The worlds' name tables belong to the main thread: on any other thread
// both answer "none" (a record read by a loading thread then names no
// entity, with the reader's warning).
#pragma once
#include <cstdint>

namespace Yx {

class Name;

// The handle (uncounted) of the entity SimulationManager::FindEntity finds
// for name; false without a manager, off the main thread, or when none.
bool ResolveWorldEntityName(void* context, const Name& name, int32_t& handle);
// The name of the live entity of handle when it is registered under it;
// false otherwise and off the main thread.
bool LookUpWorldEntityName(void* context, int32_t handle, Name& name);

// Installs both into text data (start-up, once the simulation manager
// exists); RemoveEntityNameResolvers puts back what was installed before
// (shut-down, before the manager goes). Main thread.
void InstallEntityNameResolvers();
void RemoveEntityNameResolvers();

}  // namespace Yx

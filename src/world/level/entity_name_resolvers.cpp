/*
 * Answers text data's questions between entity names and handles from the simulation worlds.
 * Installing swaps both answers in and remembers the earlier hooks with their contexts; removing
 * puts those back.
 */
#include "world/level/entity_name_resolvers.h"

#include "core/name.h"
#include "core/thread.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/text/text_data_hooks.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

struct InstalledResolvers {
    bool installed = false;
    TextDataHook<EntityHandleResolver> previousResolver;
    TextDataHook<EntityNameLookup> previousLookup;
};

InstalledResolvers g_installed;

}  // namespace

bool ResolveWorldEntityName(void*, const Name& name, int32_t& handle) {
    // Set first, so every failing path leaves the caller with kNoEntity and not an old value.
    handle = kNoEntity;
    if (name.IsEmpty() || !IsMainThread())
        return false;
    const SimulationManager* manager = SimulationManager::Get();
    const Entity* entity = manager != nullptr ? manager->FindEntity(name) : nullptr;
    if (entity == nullptr)
        return false;
    handle = entity->Handle();
    return true;
}

bool LookUpWorldEntityName(void*, int32_t handle, Name& name) {
    if (handle == kNoEntity || !IsMainThread())
        return false;
    Entity* entity = nullptr;
    // A handle that is no longer live fails here, as does an entity its name would not find again.
    if (EntityHandleTable::Find(handle, &entity) != EntityHandleTable::kLive || entity == nullptr ||
        !entity->IsRegisteredByName())
        return false;
    name = entity->GetName();
    return true;
}

void InstallEntityNameResolvers() {
    // A second install would save these very functions as the previous ones, and removal could
    // then not restore the real ones.
    if (g_installed.installed)
        return;
    g_installed.previousResolver = SetEntityHandleResolver(&ResolveWorldEntityName, nullptr);
    g_installed.previousLookup = SetEntityNameLookup(&LookUpWorldEntityName, nullptr);
    g_installed.installed = true;
}

void RemoveEntityNameResolvers() {
    if (!g_installed.installed)
        return;
    SetEntityHandleResolver(g_installed.previousResolver.function, g_installed.previousResolver.context);
    SetEntityNameLookup(g_installed.previousLookup.function, g_installed.previousLookup.context);
    // Clearing the record makes a second removal do nothing and allows a new install.
    g_installed = InstalledResolvers{};
}

}  // namespace Yx

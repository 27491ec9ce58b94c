/*
 * Keeps one process-wide list of entity handles and a 32-bit mask of display groups, both reached
 * through Registry(). Handles are stored instead of pointers, so an entity may die while
 * registered; its stale handle is dropped the next time RegisterEntity or Count prunes the list.
 */
#include "object/entity/debug_entity_registry.h"

#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"

namespace Yx {

namespace {

struct DebugEntities {
    EntityHandleArray entities;
    uint32_t groups = 0;

    // Drops the handles of entities that are gone.
    void Prune() {
        // Runs from the end because RemoveAtSwap fills the freed place with the last entry, which
        // has then been checked already. With [A, dead, C], C is checked at 2, moves to 1, and the
        // loop goes on to A.
        for (uint32_t i = entities.Count(); i-- > 0;)
            if (entities.Resolve(i) == nullptr)
                entities.RemoveAtSwap(i);
    }
};

// Never destroyed: handles stay valid to the end.
DebugEntities& Registry() {
    static DebugEntities* registry = new DebugEntities;
    return *registry;
}

}  // namespace

void DebugEntityRegistry::SetGroupEnabled(int32_t group, bool enabled) {
    if (group < 0 || group >= kGroupCount) {
        Trace::Printf(TT_Object, TL_Warning, "DebugEntityRegistry: no display group %d", group);
        return;
    }
    // The range check above must come first: shifting a 32-bit value by 32 or by a negative count
    // is undefined. Group 5 gives the mask 32.
    const uint32_t bit = 1u << group;
    Registry().groups = enabled ? (Registry().groups | bit) : (Registry().groups & ~bit);
}

bool DebugEntityRegistry::IsGroupEnabled(int32_t group) {
    return group >= 0 && group < kGroupCount && (Registry().groups & (1u << group)) != 0;
}

void DebugEntityRegistry::RegisterEntity(const Entity* entity) {
    if (entity == nullptr || entity->Handle() == kNoEntity || IsRegistered(entity))
        return;
    Registry().Prune();
    Registry().entities.PushBack(entity);
}

void DebugEntityRegistry::UnregisterEntity(const Entity* entity) {
    if (entity != nullptr)
        Registry().entities.RemoveSwap(entity->Handle());
}

bool DebugEntityRegistry::IsRegistered(const Entity* entity) {
    return entity != nullptr && entity->Handle() != kNoEntity && Registry().entities.Find(entity->Handle()) >= 0;
}

uint32_t DebugEntityRegistry::Count() {
    Registry().Prune();
    return Registry().entities.Count();
}

void DebugEntityRegistry::Clear() {
    Registry().entities.Clear();
    Registry().groups = 0;
}

}  // namespace Yx

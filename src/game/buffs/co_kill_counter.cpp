/*
 * Counts an entity's kills while a switch is on, and feeds both the count and the switch to the
 * sync hash.
 */
#include "game/buffs/co_kill_counter.h"

#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "object/entity/sync_state.h"

namespace Yx {

YX_RTTI_DEFINE(CoKillCounter, Component)

const AttributeList& CoKillCounter::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoKillCounter, Component>([](AttributeDeclarer<CoKillCounter>&) {});
}

CoKillCounter* CoKillCounter::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoKillCounter>() : nullptr;
}

void CoKillCounter::RegisterKill() {
    if (!counting)
        return;
    ++count;
    // Runs after the increment, so an override reads a count that includes this kill.
    OnKillCounted();
}

void CoKillCounter::HashSyncState(SyncStateHash& hash) const {
    hash.Int(count);
    hash.Bool(counting);
}

}  // namespace Yx

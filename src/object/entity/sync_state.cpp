/*
 * Turns entity state into words of a running hash, so that the state of two worlds can be compared
 * by one value. The world walk adds each live handle and hands its entity to the entity hash,
 * which goes through the components; both write into the hash the caller passes in. The result
 * depends on the order of the words, so moving, adding or dropping one changes the checksum.
 */
#include "object/entity/sync_state.h"

#include "core/hash.h"
#include "core/name.h"
#include "object/entity/action.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_type.h"

namespace Yx {

void SyncStateHash::NameOf(const Name& name) { Word(name.Hash()); }

void SyncStateHash::Text(const char* text) { Word(HashString(text != nullptr ? text : "")); }

void HashEntitySyncState(const Entity& entity, SyncStateHash& hash) {
    hash.NameOf(entity.GetName());
    hash.Word(entity.ComponentCount());
    for (uint32_t i = 0; i < entity.ComponentCount(); ++i) {
        const Component& component = *entity.ComponentAt(i);
        hash.NameOf(component.GetType().GetName());
        StateMachine* machine = component.GetStateMachine();
        const State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
        // Hashed in either case, so that a component without a state still adds a word here.
        hash.Bool(state != nullptr);
        if (state != nullptr) {
            hash.NameOf(state->GetType().GetName());
            const Action* action = machine->GetRootAction().FirstLiveChild();
            const bool running = action != nullptr && action->GetStatus() == Action::InProgress;
            hash.Bool(running);
            if (running)
                hash.NameOf(action->GetType().GetName());
        }
        component.HashSyncState(hash);
    }
}

uint32_t HashWorldSyncState(uint32_t worldIndex, SyncStateHash& hash) {
    struct Walk {
        SyncStateHash& hash;
        uint32_t count;
    } walk{hash, 0};
    EntityHandleTable::ForEachLive(
        worldIndex,
        [](EntityHandle handle, Entity& entity, void* context) {
            auto& w = *static_cast<Walk*>(context);
            w.hash.Int(handle);
            HashEntitySyncState(entity, w.hash);
            ++w.count;
        },
        &walk);
    // The count is known only after the walk, so it goes in last.
    hash.Word(walk.count);
    return walk.count;
}

}  // namespace Yx

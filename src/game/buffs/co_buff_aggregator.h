// CoBuffAggregator: owns every buff instance applied to its entity (an
// entity without one cannot be buffed). It combines a re-applied buff with
// one of the same identity by the buff's stack type, keeps the instances in
// two lists (ActiveBuffs: ticked; PersistentBuffs: held by an applier until
// removed), activates, ticks, ages and ends them once per tick, and drives
// the entity's buff visuals from the active list.
//
// Instances are named by handles into the instance table (a SlotArray):
// once an instance is deleted its handle resolves to nothing. The lists
// change only through the operations below, in a fixed order, and are never
// ordered by address, so every peer holds the same instances in the same
// order.
//
// Ownership: an instance in PersistentBuffs belongs to that list (it may
// also be in ActiveBuffs); any other belongs to ActiveBuffs. Threading: main
// thread, inside the Game world's tick and the scripts it runs.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/slot_array.h"
#include "core/vec3.h"
#include "game/buffs/buff.h"
#include "game/buffs/buff_visuals.h"
#include "object/entity/component.h"
#include "object/entity/message.h"

namespace Yx {

class Entity;

// Sent to the entity when an instance is added, before it is active.
class EntityWasBuffedMessage : public Message {
    YX_RTTI_DECLARE(EntityWasBuffedMessage)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Entity);

    EntityWasBuffedMessage() = default;
    Buff* buff = nullptr;  // the new instance, not owned
};

class CoBuffAggregator : public Component {
    YX_RTTI_DECLARE(CoBuffAggregator)
public:
    static const AttributeList& GetAttributeList();

    CoBuffAggregator() = default;
    // The instances are gone by now (OnRemoved removes them).
    ~CoBuffAggregator() override;

    static CoBuffAggregator* Of(const Entity* entity);

    // Stacks, clones and binds templ; the new instance's handle, or the null
    // handle when not buffable, refused by the stack rule, or refilled.
    Buff::Handle AddBuff(const Buff& templ, Entity* instigator, bool persistent);
    // Removes the instance at index of one list (persistent: PersistentBuffs).
    void RemoveBuffAt(uint32_t index, bool persistent);
    // Removes a persistent instance; the handle is cleared in every case.
    void RemoveBuffByHandle(Buff::Handle& handle);
    void RemoveAllBuffs();
    // False: everything is removed and nothing can be added.
    void SetBuffable(bool buffable);

    // ---- Component.
    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void OnRemoved() override;
    // Joins, ages and ends the instances; dt in seconds.
    void Tick(float dt) override;
    void OnSiblingRemoved(Component& sibling) override;
    void HashSyncState(SyncStateHash& hash) const override;

    const Array<Buff*>& ActiveBuffs() const { return m_active; }
    const Array<Buff*>& PersistentBuffs() const { return m_persistent; }
    bool IsBuffable() const { return m_buffable; }
    const BuffVisuals& Visuals() const { return m_visuals; }

    // Attributes.
    RsRef<BuffEffectTable> buffEffects;
    vec3 slotOffsets[BuffVisuals::kSlotCount];

private:
    // Deletes buff and frees its instance entry.
    void DeleteInstance(Buff* buff);

    BuffVisuals m_visuals;
    SlotArray<Buff> m_instances{kMEMTAG_Gameplay};
    Array<Buff*> m_active{kMEMTAG_Gameplay};
    Array<Buff*> m_persistent{kMEMTAG_Gameplay};
    bool m_buffable = true;
};

// A CoBuffAggregator made by its type's factory and added to entity; null
// when the add fails.
CoBuffAggregator* AddBuffAggregator(Entity& entity);
// False: the entity's buffs are removed and it cannot be buffed (an
// aggregator is added when missing). True: an existing aggregator becomes
// buffable again.
void SetEntityBuffable(Entity& entity, bool buffable);

}  // namespace Yx

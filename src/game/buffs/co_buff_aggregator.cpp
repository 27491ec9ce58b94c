/*
 * Owns the buffs on an entity and runs their lives from AddBuff to removal. Instances live in two
 * lists: m_active holds those being ticked, m_persistent those held until removed, and a held buff
 * can be in both. Tick moves held buffs into m_active when they can apply, ages the active ones,
 * then passes the list to the visuals. m_instances maps handles to buffs, so an instance must
 * leave both lists and free its handle when it is deleted.
 */
#include "game/buffs/co_buff_aggregator.h"

#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_render_mesh.h"
#include "sim/game_enums.h"

namespace Yx {

YX_RTTI_DEFINE(EntityWasBuffedMessage, Message)
YX_RTTI_DEFINE(CoBuffAggregator, Component)

const AttributeList& CoBuffAggregator::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoBuffAggregator, Component>([](AttributeDeclarer<CoBuffAggregator>& d) {
        d.Member("BuffEffects", &CoBuffAggregator::buffEffects);
        d.FixedArray("SlotOffsets", &CoBuffAggregator::slotOffsets, &typeid(BuffSlots));
    });
}

// A buff in both lists is skipped in the first loop and deleted in the second, so it is freed
// once.
CoBuffAggregator::~CoBuffAggregator() {
    // Normally empty (OnRemoved emptied the lists); an aggregator deleted
    // without being removed still frees what it owns.
    for (Buff* buff : m_active)
        if (m_persistent.Find(buff) < 0)
            delete buff;
    for (Buff* buff : m_persistent)
        delete buff;
}

CoBuffAggregator* CoBuffAggregator::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoBuffAggregator>() : nullptr;
}

// The handle is read from the buff, so it has to be freed before the buff is deleted.
void CoBuffAggregator::DeleteInstance(Buff* buff) {
    m_instances.Free(buff->instanceHandle);
    delete buff;
}

// A null handle covers refusal, failure and the refill of an existing buff, so it does not prove
// that nothing happened.
Buff::Handle CoBuffAggregator::AddBuff(const Buff& templ, Entity* instigator, bool persistent) {
    Entity* entity = GetEntity();
    if (!m_buffable || entity == nullptr)
        return Buff::Handle();
    if (templ.stackable != kBST_Stackable) {
        // Only ActiveBuffs: a held instance that is not applying is not seen.
        for (uint32_t i = 0; i < m_active.Count(); ++i) {
            Buff* existing = m_active[i];
            if (existing->buffID != templ.buffID)
                continue;
            // For a type that is neither stackable nor unstackable, priority decides: an existing
            // 5 refuses a new 3, an existing 5 is refilled by a new 5, and an existing 3 is
            // removed for a new 5.
            if (templ.stackable == kBST_Unstackable || existing->priority > templ.priority)
                return Buff::Handle();
            if (existing->priority == templ.priority) {
                // The buff took effect, yet no new instance: the null handle.
                existing->elapsed = Buff::kTimeSlack;
                existing->OnRefilled();
                return Buff::Handle();
            }
            // The removal shifts the list under the index, so the loop must end here.
            RemoveBuffAt(i, false);
            break;
        }
    }
    Buff* clone = templ.Clone();
    if (clone == nullptr)
        return Buff::Handle();
    const Buff::Handle handle = m_instances.Add(clone);
    if (handle.IsNull()) {
        delete clone;
        return handle;
    }
    clone->instanceHandle = handle;
    Buff::InitInstance(entity, *clone, instigator, buffEffects);
    // A persistent buff enters only m_persistent; a later Tick adds it to m_active once CanApply
    // agrees.
    Array<Buff*>& list = persistent ? m_persistent : m_active;
    if (persistent)
        clone->lastsForever = true;
    if (list.PushBack(clone) < 0) {
        DeleteInstance(clone);
        return Buff::Handle();
    }
    // Sent after the buff is listed, so a receiver that looks through the aggregator can find it.
    auto* message = new EntityWasBuffedMessage;
    message->SetEntity(entity);
    message->buff = clone;
    SendMessage(message, entity);
    return handle;
}

void CoBuffAggregator::RemoveBuffAt(uint32_t index, bool persistent) {
    Array<Buff*>& list = persistent ? m_persistent : m_active;
    if (index >= list.Count())
        return;
    Buff* buff = list[index];
    Buff::Deactivate(*buff);
    // The buff's own removal may have changed the lists.
    const int32_t at = list.Find(buff);
    if (at < 0)
        return;
    // Removing a held buff from m_active only stops it, and the instance stays with m_persistent.
    // Removal from m_persistent takes it out of both lists and deletes it.
    bool deleteIt = true;
    if (persistent)
        m_active.Remove(buff);
    else
        deleteIt = m_persistent.Find(buff) < 0;
    list.RemoveAt(uint32_t(at));
    if (deleteIt)
        DeleteInstance(buff);
}

// Works on held buffs only. The caller's handle is emptied in any case, and one that belongs to
// another aggregator's table removes nothing.
void CoBuffAggregator::RemoveBuffByHandle(Buff::Handle& handle) {
    Buff* buff = handle.array == &m_instances ? handle.Get() : nullptr;
    handle = Buff::Handle();
    const int32_t at = buff != nullptr ? m_persistent.Find(buff) : -1;
    if (at >= 0)
        RemoveBuffAt(uint32_t(at), true);
}

void CoBuffAggregator::RemoveAllBuffs() {
    // Always takes index 0 and reads the count afresh, because a buff's removal may itself change
    // the lists.
    while (m_active.Count() > 0)
        RemoveBuffAt(0, false);
    while (m_persistent.Count() > 0)
        RemoveBuffAt(0, true);
    m_visuals.Reset();
}

void CoBuffAggregator::SetBuffable(bool buffable) {
    // Existing buffs are cleared before the flag is stored; from then on AddBuff refuses new ones.
    if (!buffable)
        RemoveAllBuffs();
    m_buffable = buffable;
}

void CoBuffAggregator::Tick(float dt) {
    Entity* entity = GetEntity();
    // Joining: held instances not being ticked that can apply now. One
    // already in ActiveBuffs (a tick of length 0 leaves Elapsed at 0) is
    // not appended again.
    for (uint32_t i = 0; i < m_persistent.Count(); ++i) {
        Buff* buff = m_persistent[i];
        if (buff->elapsed <= 0.0f && m_active.Find(buff) < 0 && buff->CanApply(entity, buff->GetInstigator()))
            m_active.PushBack(buff);
    }
    // Aging.
    uint32_t i = 0;
    while (i < m_active.Count()) {
        Buff* buff = m_active[i];
        if (buff->lastsForever || buff->elapsed <= buff->duration + Buff::kTimeSlack) {
            if (buff->CanApply(entity, buff->GetInstigator())) {
                Buff::Activate(*buff);
                buff->Tick(dt);
                buff->elapsed += dt;
                ++i;
                continue;
            }
        }
        // Reached when the time is up or when CanApply refuses, so a buff that lasts forever can
        // also leave the active list here.
        Buff::Deactivate(*buff);
        const bool held = m_persistent.Find(buff) >= 0;
        // Deactivate may have run arbitrary removal code: find it again.
        const int32_t at = m_active.Find(buff);
        if (at >= 0) {
            // The last buff moves into the gap and i is not advanced, so with A, B, C and A ending
            // at index 0, C is examined next.
            m_active.RemoveAtSwap(uint32_t(at));
            m_active.ShrinkToFit();
        }
        // A held buff is kept for m_persistent. With at below 0, removal code has already taken
        // the buff out, and deleting it here would free it twice.
        if (held)
            buff->lastsForever = true;
        else if (at >= 0)
            DeleteInstance(buff);
        if (at >= 0 && uint32_t(at) < i)
            --i;
    }
    // Runs after aging, so buffs that ended in this tick no longer compete for a slot.
    m_visuals.Apply(m_active, 1.0f);
}

// Only sets the flag; the looks change when the next Tick calls Apply.
void CoBuffAggregator::HandleMessage(Message& message) {
    if (message.IsA(HideMessage::StaticType()))
        m_visuals.hidden = true;
    else if (message.IsA(UnhideMessage::StaticType()))
        m_visuals.hidden = false;
}

// Init copies the table reference and the offsets, so later changes to these members don't reach
// the visuals by themselves.
void CoBuffAggregator::OnAdded() { m_visuals.Init(GetEntity()->Handle(), buffEffects, slotOffsets); }

void CoBuffAggregator::OnRemoved() { RemoveAllBuffs(); }

void CoBuffAggregator::OnSiblingRemoved(Component& sibling) {
    if (sibling.IsA(CoTransform::StaticType()))
        RemoveAllBuffs();
}

// Each count goes in ahead of its buffs, which keeps the border between the lists part of the
// hash. List order counts too, and the visuals are left out.
void CoBuffAggregator::HashSyncState(SyncStateHash& hash) const {
    hash.Bool(m_buffable);
    hash.Word(m_active.Count());
    for (const Buff* buff : m_active)
        buff->HashSyncState(hash);
    hash.Word(m_persistent.Count());
    for (const Buff* buff : m_persistent)
        buff->HashSyncState(hash);
}

CoBuffAggregator* AddBuffAggregator(Entity& entity) {
    return static_cast<CoBuffAggregator*>(entity.AddComponentOfType(CoBuffAggregator::StaticType()));
}

void SetEntityBuffable(Entity& entity, bool buffable) {
    CoBuffAggregator* aggregator = CoBuffAggregator::Of(&entity);
    // Disabling needs an aggregator to carry the refusal, so one is added; enabling an entity
    // without one leaves it as it is.
    if (!buffable && aggregator == nullptr)
        aggregator = AddBuffAggregator(entity);
    if (aggregator != nullptr)
        aggregator->SetBuffable(buffable);
}

}  // namespace Yx

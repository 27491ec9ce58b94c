/*
 * Turns a list of active buffs into what an entity shows, by building a desired state per slot and
 * bringing the recorded state in m_applied into line with it. Apply runs ApplyAccessories, then
 * ApplyLooks; both collect candidates, let Choose pick a winner per slot, fill a fresh SlotState
 * and hand it to ReconcileAccessory or ReconcileLook. An empty desired state is how something gets
 * removed, so slots with recorded content are visited even without a winner. The two passes write
 * separate fields of m_applied, and Reset wipes them together.
 */
#include "game/buffs/buff_visuals.h"

#include "core/quat.h"
#include "effects/effect_manager.h"
#include "game/buffs/buff.h"
#include "game/buffs/co_team.h"
#include "game/combat/combat_inventory_link.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "sim/game_enums.h"

namespace Yx {

namespace {

// Stored handles can outlast their entities, so callers test the result for null before using it.
Entity* LiveEntity(EntityHandle handle) { return EntityRef::FromHandle(handle).Peek(); }
EntityHandle HandleOf(const Entity* entity) { return entity != nullptr ? entity->Handle() : kNoEntity; }

// The entity that shows slot: the current weapon for the weapon slot (none
// without one), else the entity itself.
Entity* SlotOwner(uint32_t slot, Entity& self) {
    // The weapon slot's answer can change from one call to the next, which is why SlotState
    // records the owner it was applied to.
    return slot == kBS_Weapon ? GetCombatInventoryLink().GetCurrentWeapon(self) : &self;
}

// The data of slot in package when it may be shown, else null.
const BuffEffectsData* SlotData(const BuffEffectsPackage& package, uint32_t slot) {
    const BuffEffectsSlot& entry = package.slots[slot];
    // Priority 0 counts as absent even when the data reference is valid, so callers need just the
    // one null test.
    return entry.Get<0>().IsValid() && entry.Get<1>() != 0 ? entry.Get<0>().Get() : nullptr;
}

// The first candidate with the strictly greatest priority in slot (priority
// 0 never wins); localOnly: whether local-only buffs may choose.
using Candidate = BuffVisuals::Candidate;
// The strict comparison lets the earlier of two equals win: with priorities 3, 5 and 5 the second
// candidate is chosen and priority ends as 5. Without a winner the result is null and priority is
// 0, which the callers use as the mark of an empty slot.
const Candidate* Choose(const Array<Candidate>& candidates, uint32_t slot, bool localOnly, uint32_t& priority) {
    const Candidate* best = nullptr;
    priority = 0;
    for (const Candidate& candidate : candidates) {
        // The look pass asks with localOnly set because it has already dropped the local-only
        // buffs that may not be seen here.
        if (!localOnly && candidate.buff->localOnlyVisuals)
            continue;
        const uint32_t p = candidate.package->slots[slot].Get<1>();
        // The data is tested before the priority is raised, so an entry with a high priority but
        // no valid data can't shut out a lower one that can be shown.
        if (p > priority && SlotData(*candidate.package, slot) != nullptr) {
            priority = p;
            best = &candidate;
        }
    }
    return best;
}

// Null when the owner has no render mesh; callers then leave materials alone.
MeshInstance* MeshOf(Entity* owner) {
    CoRenderMesh* mesh = CoRenderMesh::Of(owner);
    return mesh != nullptr ? &mesh->GetMeshInstance() : nullptr;
}

bool RefusesModifiers(const MeshInstance& mesh) { return (mesh.flags & MeshInstance::kFlag_NoBuffModifiers) != 0; }

// Whether the mesh's current modifiers are data's.
bool AreCurrent(const MeshInstance& mesh, const BuffEffectsData& data) {
    // Compares material keys and modifier pointers in order, the same order in which SetModifiers
    // builds its lists. A match means that the mesh still carries this data's modifiers and that
    // nothing else has replaced them since.
    const Array<MaterialModifiers>& sources = mesh.CurrentModifiers().sources;
    if (sources.Count() != data.materialModifiers.Count())
        return false;
    for (uint32_t i = 0; i < sources.Count(); ++i) {
        const auto& entry = data.materialModifiers[i];
        if (!(sources[i].material == entry.key) || sources[i].modifiers.Count() != entry.value.Count())
            return false;
        for (uint32_t j = 0; j < entry.value.Count(); ++j)
            if (sources[i].modifiers[j] != entry.value[j])
                return false;
    }
    return true;
}

// The lists hold pointers to the modifiers inside data, not copies of them. AreCurrent relies on
// this when it compares by address.
void SetModifiers(MeshInstance& mesh, const BuffEffectsData& data, bool modifyAll) {
    Array<MaterialModifiers> lists(kMEMTAG_Gameplay);
    for (const auto& entry : data.materialModifiers) {
        MaterialModifiers list;
        list.material = entry.key;
        for (const AttributeModifier* modifier : entry.value)
            list.modifiers.PushBack(modifier);
        lists.PushBack(list);
    }
    mesh.SetMaterialModifiers(lists, modifyAll);
}

// Null data passes an empty list, which is how ClearLook and ReconcileLook withdraw the remaps of
// a slot.
void ApplyRemaps(MeshInstance& mesh, const BuffEffectsData* data) {
    Array<MaterialRemap> remaps(kMEMTAG_Gameplay);
    if (data != nullptr)
        for (const auto& entry : data->materialRemapSet)
            remaps.PushBack(MaterialRemap{entry.key, entry.value});
    mesh.ApplyMaterialRemaps(remaps);
}

// The handle is emptied even when there is no manager, so a second call for the same handle has
// nothing left to destroy.
void EndEffect(EffectHandle& handle, EffectEnd end) {
    if (EffectManager* manager = EffectManager::Get(); manager != nullptr && !handle.IsNull())
        manager->DestroyEffect(handle, end);
    handle = EffectHandle();
}

const char* AccessoryText(const AccessoryInfo* accessory) {
    return accessory != nullptr ? accessory->accessoryName.CStr() : "";
}

// Whether a local-only buff on self may be seen here: the local player and
// self are on one team.
bool SharesLocalTeam(const Entity& self) {
    // A missing team component on either side answers false, so local-only buffs then stay unseen.
    const Entity* local = GetLocalPlayerEntity();
    const CoTeam* mine = CoTeam::Of(&self);
    const CoTeam* theirs = CoTeam::Of(local);
    return mine != nullptr && theirs != nullptr && mine->GetTeam() == theirs->GetTeam();
}

}  // namespace

bool BuffVisuals::Apply(const Array<Buff*>& active, float intensity) {
    Entity* self = LiveEntity(entity);
    if (self == nullptr)
        return false;
    // Kept in a member because ReconcileLook passes it to the effect instances further down.
    m_intensity = intensity;
    const BuffEffectTable* effects = table.IsValid() ? table.Get() : nullptr;
    // Holds the accessory pass's answer, so that ApplyLooks can be called first in the return
    // expression and is never skipped by the short circuit.
    bool examined = false;
    // Game world: decided by Game-world state only.
    bool accessoryApplied = false;
    // A recorded accessory must bring the pass to life even with no active buff, or the accessory
    // of the last buff to end would stay attached.
    for (const SlotState& slot : m_applied)
        accessoryApplied = accessoryApplied || slot.accessory != nullptr;
    if (effects != nullptr && (!active.IsEmpty() || accessoryApplied))
        examined = ApplyAccessories(*self, *effects, active);
    // Presentation.
    return ApplyLooks(*self, effects, active) || examined;
}

bool BuffVisuals::ApplyAccessories(Entity& self, const BuffEffectTable& effects, const Array<Buff*>& active) {
    Candidate buffer[kInlineCandidates];
    Array<Candidate> candidates(buffer, kInlineCandidates, kMEMTAG_Gameplay);
    // While hidden there are no candidates, so each slot's desired state is empty and the
    // accessories come off through the ordinary path.
    if (!hidden)
        for (const Buff* buff : active)
            if (const BuffEffectsPackage* package = buff->localOnlyVisuals ? nullptr : effects.Find(buff->buffID))
                candidates.PushBack(Candidate{buff, package});
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        SlotState want;
        // Choose writes the winning priority straight into want, or 0 when nobody wins.
        if (const Candidate* choice = Choose(candidates, slot, false, want.accessoryPriority))
            want.accessory = &SlotData(*choice->package, slot)->accessory;
        if (want.accessoryPriority != 0 || m_applied[slot].accessory != nullptr)
            ReconcileAccessory(slot, self, want);
    }
    return true;
}

void BuffVisuals::ReconcileAccessory(uint32_t slot, Entity& self, const SlotState& want) {
    Entity* owner = SlotOwner(slot, self);
    CombatInventoryLink& inventory = GetCombatInventoryLink();
    // Returning here leaves the slot's record as it was, so an accessory attached earlier is still
    // known to later calls and to Reset.
    if (owner == nullptr || !inventory.HasInventory(*owner))
        return;
    SlotState& have = m_applied[slot];
    const EntityWorld* world = self.GetWorld();
    bool removed = false;
    if (Entity* attached = LiveEntity(have.accessoryEntity)) {
        // Accessories are compared by address within the effect data. Two buffs whose data hold
        // equal but separate AccessoryInfo records therefore count as a change.
        if (want.accessory == nullptr || want.accessory != have.accessory) {
            WriteSyncTraceNameLine(world, "Buff Visuals removing inventory accessory: ", attached->CStr());
            // After a weapon change the accessory may sit on an earlier owner, so it is taken from
            // the recorded holder; the present owner is used only when that one is gone.
            Entity* holder = LiveEntity(have.accessoryOwner);
            inventory.RemoveAccessory(holder != nullptr ? *holder : *owner, *attached, 1.0f);
            have.accessory = nullptr;
            have.accessoryEntity = kNoEntity;
            have.accessoryOwner = kNoEntity;
            removed = true;
        } else {
            // An accessory that stays as it is passes through here too, so this line is written on
            // each such call.
            WriteSyncTraceNameLine(world, "Accessory remove failed: ", attached->CStr());
        }
    }
    if (!removed) {
        WriteSyncTraceNameLine(world, "New slot accessory info: ", AccessoryText(want.accessory));
        WriteSyncTraceNameLine(world, "Orig slot accessory info: ", AccessoryText(have.accessory));
    }
    // A swap is finished within one call: the old accessory was removed above and the new one is
    // attached here. The wanted accessory is recorded below whatever AttachAccessory returns, so
    // the same one is not attached again on the next call.
    if (want.accessory != nullptr && want.accessory != have.accessory) {
        Entity* made = inventory.AttachAccessory(*owner, *want.accessory);
        WriteSyncTraceNameLine(world, "New accessory: ", made != nullptr ? made->CStr() : "");
        have.accessoryEntity = HandleOf(made);
        have.accessoryOwner = owner->Handle();
    }
    have.accessory = want.accessory;
    have.accessoryPriority = want.accessoryPriority;
}

bool BuffVisuals::ApplyLooks(Entity& self, const BuffEffectTable* effects, const Array<Buff*>& active) {
    // m_dirty remembers that something was still shown after the last pass. When the last buff
    // ends, the list is empty but the flag is set, so one more pass runs with empty desired states
    // and takes the looks down.
    if (!m_dirty && active.IsEmpty())
        return false;
    // Cleared before the slots are visited; ReconcileLook sets it again for whatever it leaves
    // showing.
    m_dirty = false;
    if (effects == nullptr)
        return true;
    Candidate buffer[kInlineCandidates];
    Array<Candidate> candidates(buffer, kInlineCandidates, kMEMTAG_Gameplay);
    if (!hidden) {
        // Depends on the local player, so the result may differ between peers and must stay out of
        // the accessory pass.
        const bool localTeam = SharesLocalTeam(self);
        for (const Buff* buff : active) {
            if (buff->localOnlyVisuals && !localTeam)
                continue;
            if (const BuffEffectsPackage* package = effects->Find(buff->buffID))
                candidates.PushBack(Candidate{buff, package});
        }
    }
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        SlotState want;
        if (const Candidate* choice = Choose(candidates, slot, true, want.effectPriority)) {
            const BuffEffectsData* data = SlotData(*choice->package, slot);
            want.effect = data->buffEffect;
            want.effectColor = data->buffEffectColor;
            // Without an instigator the targeted fields keep their empty defaults, and
            // ReconcileLook then ends an effect that was reaching from one.
            if (Entity* instigator = const_cast<Buff*>(choice->buff)->GetInstigator()) {
                want.targetedEffect = data->targetedEffect;
                want.targetedColor = data->targetedEffectColor;
                want.targetEntity = instigator->Handle();
            }
            if (slot == kBS_Body || slot == kBS_Weapon) {
                // Data without modifiers is stored as null, so a non-null pointer means there is
                // something to set. The remap data below has no such test, as an empty remap list
                // is a valid request to show none.
                want.modifiers = data->materialModifiers.IsEmpty() ? nullptr : data;
                want.modifyAll = data->modifyAllMaterials;
                want.modifierWeight = choice->buff->visualIntensity;
                want.remapData = data;
            }
        }
        const SlotState& have = m_applied[slot];
        // Recorded content alone is enough to visit the slot, since that is when it has to be
        // removed.
        if (want.effectPriority != 0 || have.effect.IsValid() || have.targetedEffect.IsValid() ||
            have.modifiers != nullptr || have.remapData != nullptr)
            ReconcileLook(slot, self, want);
    }
    return true;
}

// Ends the looks but leaves the recorded owner, priorities and accessory fields to the caller.
void BuffVisuals::ClearLook(uint32_t slot, Entity* owner) {
    SlotState& have = m_applied[slot];
    EndEffect(have.effectInstance, EffectEnd::kWindDown);
    EndEffect(have.targetedInstance, EffectEnd::kWindDown);
    have.effect = RsRef<Effect>();
    have.targetedEffect = RsRef<Effect>();
    if (MeshInstance* mesh = MeshOf(owner); mesh != nullptr && !RefusesModifiers(*mesh)) {
        // Modifiers that other code has put on the mesh since then fail this test and are left in
        // place.
        if (have.modifiers != nullptr && AreCurrent(*mesh, *have.modifiers))
            mesh->ClearMaterialModifiers();
        if (have.remapData != nullptr)
            ApplyRemaps(*mesh, nullptr);
    }
    have.modifiers = nullptr;
    have.remapData = nullptr;
}

void BuffVisuals::ReconcileLook(uint32_t slot, Entity& self, SlotState& want) {
    SlotState& have = m_applied[slot];
    Entity* owner = SlotOwner(slot, self);
    // Clearing the old owner also empties the recorded effects, so the comparisons below see a
    // difference and create them anew on the new owner, as after a weapon switch.
    Entity* oldOwner = LiveEntity(have.owner);
    // A new owner starts afresh: the looks follow it.
    if (oldOwner != nullptr && oldOwner != owner)
        ClearLook(slot, oldOwner);
    CoTransform* transform = (owner != nullptr ? owner : &self)->GetCoTransform();
    const vec3 origin = transform != nullptr ? transform->GetAbsPosition() : vec3();
    const quat rotation = transform != nullptr ? transform->GetAbsOrientation() : quat::Identity();
    // The offset turns with the owner. With no rotation, an origin of (10, 0, 5) and an offset of
    // (0, 2, 0) give (10, 2, 5).
    const vec3 position = origin + quat::Rotate(slotOffsets[slot], rotation);
    EffectManager* manager = EffectManager::Get();
    const int32_t world = self.GetWorld() != nullptr ? int32_t(self.GetWorld()->Index()) : -1;

    // The effect on the owner (none without an owner).
    if (owner == nullptr)
        want.effect = RsRef<Effect>();
    // Compares the effect resource, not the running instance: an effect that has finished by
    // itself is not restarted while the same one keeps winning.
    if (!(want.effect == have.effect)) {
        // An effect that gives way to another winds down, while one with no successor ends at
        // once.
        EndEffect(have.effectInstance, want.effect.IsValid() ? EffectEnd::kWindDown : EffectEnd::kImmediately);
        if (want.effect.IsValid() && manager != nullptr)
            have.effectInstance =
                manager->CreateEffect(want.effect, position, 1.0f, rotation, world, owner, -1, 1.0f, true);
    }
    // owner can't be null here, because without an owner want.effect was emptied above and the
    // instance ended with it. Position, colour and intensity are refreshed on each pass, so a
    // moving owner is followed.
    if (EffectInstance* instance = have.effectInstance.Get()) {
        instance->AttachToEntity(owner->Handle(), slotOffsets[slot]);
        instance->SetTransform(rotation, position);
        instance->SetColor(vec4(want.effectColor.r, want.effectColor.g, want.effectColor.b, want.effectColor.a));
        instance->SetIntensity(m_intensity);
        m_dirty = true;
    }
    have.effect = want.effect;
    have.effectColor = want.effectColor;

    // The effect from the instigator.
    Entity* target = owner != nullptr ? LiveEntity(want.targetEntity) : nullptr;
    // The recorded effect is emptied when the target is gone or the effect differs, and the empty
    // record is what allows a new instance below. If only the instigator changes, the running
    // instance is kept and moved to the new one.
    if (target == nullptr || !want.targetedEffect.IsValid() || !(want.targetedEffect == have.targetedEffect)) {
        EndEffect(have.targetedInstance, EffectEnd::kImmediately);
        if (!(want.targetedEffect == have.targetedEffect) || target == nullptr)
            have.targetedEffect = RsRef<Effect>();
    }
    CoTransform* from = target != nullptr ? target->GetCoTransform() : nullptr;
    if (from != nullptr && want.targetedEffect.IsValid()) {
        if (!have.targetedEffect.IsValid() && manager != nullptr)
            have.targetedInstance = manager->CreateEffect(want.targetedEffect, from->GetAbsPosition(), 1.0f,
                                                          from->GetAbsOrientation(), world, owner, -1, 1.0f, true);
        if (EffectInstance* instance = have.targetedInstance.Get()) {
            instance->AttachToEntity(owner->Handle(), slotOffsets[slot]);
            // The instance is attached to the owner but placed at the instigator, which gives the
            // effect its two ends.
            instance->SetTransform(from->GetAbsOrientation(), from->GetAbsPosition());
            const Color& c = want.targetedColor;
            instance->SetColor(vec4(c.r, c.g, c.b, c.a));
            instance->SetIntensity(m_intensity);
            m_dirty = true;
        }
        have.targetedEffect = want.targetedEffect;
    }
    have.targetedColor = want.targetedColor;
    have.targetEntity = HandleOf(target);

    // Materials on the owner's mesh, unless it refuses them.
    if (MeshInstance* mesh = MeshOf(owner); mesh != nullptr && !RefusesModifiers(*mesh)) {
        if (want.modifiers != nullptr) {
            // Set again only for other data or when the mesh has lost its modifiers, so the lists
            // are not rebuilt on each pass.
            if (want.modifiers != have.modifiers || mesh->CurrentModifiers().sources.IsEmpty())
                SetModifiers(*mesh, *want.modifiers, want.modifyAll);
        } else if (have.modifiers != nullptr && AreCurrent(*mesh, *have.modifiers)) {
            mesh->ClearMaterialModifiers();
        }
        // The weight is refreshed on each pass, but only while the mesh carries this slot's
        // modifiers; a foreign set keeps its own weight.
        if (want.modifiers != nullptr && AreCurrent(*mesh, *want.modifiers))
            mesh->CurrentModifiers().weight = want.modifierWeight;
        have.modifiers = want.modifiers;
        have.modifyAll = want.modifyAll;
        have.modifierWeight = want.modifierWeight;
        if (want.remapData != have.remapData)
            ApplyRemaps(*mesh, want.remapData);
        have.remapData = want.remapData;
        // Materials count as shown content as well, so a slot without any effect instance still
        // gets its removal pass.
        if (have.modifiers != nullptr || have.remapData != nullptr)
            m_dirty = true;
    }
    have.effectPriority = want.effectPriority;
    // Written last, because the start of the next call compares it with the owner of that time.
    have.owner = HandleOf(owner);
}

void BuffVisuals::Reset() {
    Entity* self = LiveEntity(entity);
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        SlotState& have = m_applied[slot];
        Entity* owner = self != nullptr ? SlotOwner(slot, *self) : nullptr;
        // With the entity gone the weapon can't be looked up, so the recorded owner stands in. The
        // effects are ended through their handles whichever owner is passed.
        ClearLook(slot, owner != nullptr ? owner : LiveEntity(have.owner));
        Entity* attached = LiveEntity(have.accessoryEntity);
        Entity* holder = LiveEntity(have.accessoryOwner);
        if (attached != nullptr && holder != nullptr && GetCombatInventoryLink().HasInventory(*holder)) {
            WriteSyncTraceNameLine(self != nullptr ? self->GetWorld() : nullptr,
                                   "Cleanup removed accessory: ", AccessoryText(have.accessory));
            // The holder recorded at attachment is used, not the slot's present owner, since a
            // weapon change may have parted the two.
            GetCombatInventoryLink().RemoveAccessory(*holder, *attached, 0.0f);
        }
        // Must come after the removals, which still read the handles and the accessory name from
        // the record.
        have = SlotState();
    }
    m_dirty = false;
}

}  // namespace Yx

// CoInventory: reflection, the weapon slots, the emplacement items, the
// life cycle and the messages it forwards.
#include "game/mechs/co_inventory.h"

#include "animation/co_skeleton.h"
#include "audio/sound_instance.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "core/transform.h"
#include "effects/co_effect.h"
#include "game/combat/co_pickup.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/mechs/inventory_internal.h"
#include "navigation/co_obstacle_avoidance.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/entity/sync_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

YX_RTTI_DEFINE(CoInventory, Component)

namespace {

constexpr const char* kWeaponPrototypeHelp =
    "The prototypes for the Melee and Ranged inventory slots (for non-mech characters).";

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < CoInventory::kSlotCount; }
bool ValidEmplacementSlot(int32_t slot) { return slot >= 0 && slot < CoInventory::kEmplacementSlotCount; }

// The count is an exclusive bound, so the message prints count - 1 as the highest valid slot.
void LogBadSlot(const char* operation, const Entity* holder, int32_t slot, int32_t count) {
    Trace::Printf(TT_Gameplay, TL_Error, "CoInventory::%s on %s: slot %d is outside 0-%d; refused", operation,
                  holder != nullptr ? holder->CStr() : "<no entity>", slot, count - 1);
}

// Reading any of the three outfit attributes gives an empty list; a written list goes to
// WriteOutfitList and cannot be read back through the attribute.
Array<WeightedOutfit> NoOutfits(const CoInventory&) { return Array<WeightedOutfit>(); }

}  // namespace

// The position in the table is the slot number, so entries must move together with the slot
// constants. An empty name marks a slot that needs no joint, which HasSlotJoint accepts on any
// holder.
const Name* CoInventory::SlotJointNames() {
    static const Name names[kSlotCount] = {
        Name::Empty(),
        Name::Empty(),
        Name::Intern("Lf_Shoulder_A"),
        Name::Intern("Lf_Shoulder_B"),
        Name::Intern("Lf_Shoulder_C"),
        Name::Intern("Lf_Arm_A"),
        Name::Intern("Lf_Arm_B"),
        Name::Intern("Lf_Arm_C"),
        Name::Intern("Rt_Shoulder_A"),
        Name::Intern("Rt_Shoulder_B"),
        Name::Intern("Rt_Shoulder_C"),
        Name::Intern("Rt_Arm_A"),
        Name::Intern("Rt_Arm_B"),
        Name::Intern("Rt_Arm_C"),
    };
    return names;
}

// An invalid slot gives the same empty name as a slot without a joint, so callers that must tell
// them apart check the range first, as PrepareSlot does.
Name SlotJointName(int32_t slot) { return ValidSlot(slot) ? CoInventory::SlotJointNames()[slot] : Name(); }

// A reference can still resolve to an entity that has been destroyed; this treats such an entity
// as gone, so slots and accessories need no separate test.
Entity* LiveEntity(EntityRef& ref) {
    Entity* entity = ref.Get();
    return entity != nullptr && !entity->IsDestroyed() ? entity : nullptr;
}

// The const form reads through Peek, which lets const methods such as GetSlotEntity use it.
Entity* LiveEntity(const EntityRef& ref) {
    Entity* entity = ref.Peek();
    return entity != nullptr && !entity->IsDestroyed() ? entity : nullptr;
}

const AttributeList& CoInventory::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoInventory, Component>([](AttributeDeclarer<CoInventory>& d) {
        using C = CoInventory;
        d.Member("MeleeWeapon", &C::meleeWeapon).SetDescription(kWeaponPrototypeHelp);
        d.Member("RangedWeapon", &C::rangedWeapon).SetDescription(kWeaponPrototypeHelp);
        d.Member("AlternateWeapon", &C::alternateWeapon)
            .SetDescription("Alternate weapon other components can switch to (for non-mech characters).");
        // The null setter makes this attribute read-only.
        d.Accessor<CoWeapon*>(
            "CurrentWeapon", [](const C& c) { return c.GetCurrentWeapon(); }, nullptr);
        d.Accessor<Array<WeightedOutfit>>("Outfits", &NoOutfits, [](C& c, const Array<WeightedOutfit>& outfits) {
            c.WriteOutfitList(kPick_Outfit, outfits);
        });
        d.Accessor<Array<WeightedOutfit>>(
            "PrimaryTeamOutfits", &NoOutfits,
            [](C& c, const Array<WeightedOutfit>& outfits) { c.WriteOutfitList(kPick_PrimaryTeam, outfits); });
        d.Accessor<Array<WeightedOutfit>>(
            "AlternateTeamOutfits", &NoOutfits,
            [](C& c, const Array<WeightedOutfit>& outfits) { c.WriteOutfitList(kPick_AlternateTeam, outfits); });
        d.Member("AccessoriesNeedSkeleton", &C::accessoriesNeedSkeleton);
        d.Member("AccessoryUsedForWeaponAttachment", &C::accessoryUsedForWeaponAttachment);
    });
}

CoInventory* CoInventory::Of(const Entity* entity) {
    return entity != nullptr ? RTTICast<CoInventory>(entity->GetCachedComponent(kEntityCache_Inventory)) : nullptr;
}

CoInventory::CoInventory() : m_accessories(kMEMTAG_Gameplay), m_weaponSounds(kMEMTAG_Gameplay) {}

CoInventory::~CoInventory() = default;

// ---- Weapons.

CoWeapon* CoInventory::GetCurrentWeapon() const {
    const int32_t slot = GetCurrentWeaponSlot();
    // The slot was just found to hold a live entity, but that entity may lack a CoWeapon, so the
    // result can be null while the slot is valid.
    return slot >= 0 ? CoWeapon::Of(m_slots[slot].Peek()) : nullptr;
}

// Melee wins when both slots are filled, and the joint-mounted slots are never current. The result
// is -1 if neither holds a live entity.
int32_t CoInventory::GetCurrentWeaponSlot() const {
    if (LiveEntity(m_slots[kSLOT_Melee]) != nullptr)
        return kSLOT_Melee;
    if (LiveEntity(m_slots[kSLOT_Ranged]) != nullptr)
        return kSLOT_Ranged;
    return -1;
}

Entity* CoInventory::GetSlotEntity(int32_t slot) const { return ValidSlot(slot) ? LiveEntity(m_slots[slot]) : nullptr; }

MechItemRef CoInventory::GetSlotItem(int32_t slot) const { return ValidSlot(slot) ? m_slotItems[slot] : MechItemRef(); }

CoWeapon* CoInventory::GetBestWeaponFor(const Entity* target) {
    CoWeapon* best = nullptr;
    float bestBias = 0.0f;
    for (int32_t slot : {int32_t(kSLOT_Melee), int32_t(kSLOT_Ranged)}) {
        CoWeapon* weapon = CoWeapon::Of(m_slots[slot].Get());
        if (weapon == nullptr)
            continue;
        const float bias = weapon->GetTargetBias(target);
        // Starting from 0 with a strict comparison means a weapon whose bias is 0 or less is not
        // chosen, and null is returned if no weapon does better. Equal biases, say 0.5 and 0.5,
        // keep the melee weapon because it is tested first.
        if (bias > bestBias) {
            best = weapon;
            bestBias = bias;
        }
    }
    return best;
}

// A named accessory that is present decides the result even if it has no skeleton: the holder's
// skeleton is used only when no name is set or the accessory is not found.
CoSkeleton* WeaponAttachSkeleton(const CoInventory& inventory) {
    const Entity* holder = inventory.GetEntity();
    if (!inventory.accessoryUsedForWeaponAttachment.IsEmpty())
        if (const Entity* accessory = inventory.GetAccessoryByName(inventory.accessoryUsedForWeaponAttachment))
            return CoSkeleton::Of(accessory);
    return CoSkeleton::Of(holder);
}

bool CoInventory::HasSlotJoint(int32_t slot) const {
    const Name joint = SlotJointName(slot);
    if (joint.IsEmpty())
        return true;
    CoSkeleton* skeleton = WeaponAttachSkeleton(*this);
    return skeleton != nullptr && skeleton->FindJoint(joint) >= 0;
}

// Checks only and changes nothing, so a refusal leaves the slot as it was. The range must be
// tested before HasSlotJoint, where an invalid slot would pass as one without a joint.
bool CoInventory::PrepareSlot(const Entity& weapon, int32_t slot) const {
    if (!ValidSlot(slot)) {
        LogBadSlot("CreateWeaponEntity", GetEntity(), slot, kSlotCount);
        return false;
    }
    return weapon.GetComponent<CoPickup>() != nullptr && HasSlotJoint(slot);
}

// The new weapon is created and checked before the old one is removed. If any step fails, the new
// entity is destroyed, the slot keeps its present weapon and the caller gets null.
Entity* CoInventory::CreateWeaponEntity(const PrototypeRef& prototype, int32_t slot) {
    Entity* holder = GetEntity();
    if (!prototype || holder == nullptr)
        return nullptr;
    // The weapon starts at the holder's placement and joins the holder's domain and world.
    const Transform placement = AbsTransformOf(*holder);
    Entity* weapon = Prototype::CreateEntity(placement.position, prototype.Get(), holder->GetDomain(),
                                             Prototype::kCreate_AddToWorld, placement.rotation, holder->GetWorld());
    if (weapon == nullptr)
        return nullptr;
    if (!PrepareSlot(*weapon, slot)) {
        weapon->Destroy();
        return nullptr;
    }
    // From here on the swap cannot fail. Clearing also drops the old slot item, so a weapon made
    // directly from a prototype leaves the slot without one.
    ClearSlot(slot);
    // Not null, because PrepareSlot refuses a weapon without a CoPickup.
    CoPickup* pickup = weapon->GetComponent<CoPickup>();
    pickup->SetAttachJoint(SlotJointName(slot));
    pickup->SetHolder(holder, true, slot);
    m_slots[slot].Set(weapon);
    // Covers an avoidance component that is already there; OnSiblingAdded offers the existing
    // weapons to one that arrives later.
    if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Of(holder))
        avoidance->OfferEntity(weapon);
    return weapon;
}

Entity* CoInventory::CreateWeaponFromItem(int32_t slot, const MechItemRef& item) {
    const MechItem* record = item.Get();
    if (record == nullptr)
        return nullptr;
    Entity* weapon = CreateWeaponEntity(record->prototype, slot);
    // The item is recorded after creation because CreateWeaponEntity clears it along with the old
    // weapon. A non-null weapon also proves that the slot is in range.
    if (weapon != nullptr)
        m_slotItems[slot] = item;
    return weapon;
}

// Clearing an empty slot is allowed. The entity reference and the item go together, so the slot
// does not name an item whose weapon is gone.
void CoInventory::ClearSlot(int32_t slot) {
    if (!ValidSlot(slot)) {
        LogBadSlot("ClearSlot", GetEntity(), slot, kSlotCount);
        return;
    }
    if (Entity* weapon = LiveEntity(m_slots[slot]))
        weapon->Destroy();
    m_slots[slot].Reset();
    m_slotItems[slot] = MechItemRef();
}

CoWeapon* CoInventory::EquipSlot(int32_t slot) {
    if (!ValidSlot(slot)) {
        LogBadSlot("EquipSlot", GetEntity(), slot, kSlotCount);
        return nullptr;
    }
    CoWeapon* weapon = CoWeapon::Of(LiveEntity(m_slots[slot]));
    if (weapon == nullptr)
        return nullptr;
    if (CoWeapon* current = GetCurrentWeapon())
        current->SetActive(true);
    return weapon;
}

void CoInventory::ActivateCurrentWeapon() {
    if (CoWeapon::Of(LiveEntity(m_slots[kSLOT_Ranged])) == nullptr &&
        CoWeapon::Of(LiveEntity(m_slots[kSLOT_Melee])) == nullptr)
        return;
    // With both slots filled this activates the melee weapon, following the order in
    // GetCurrentWeaponSlot.
    if (CoWeapon* current = GetCurrentWeapon())
        current->SetActive(true);
}

void CoInventory::OnPlayerCreationComplete() {
    const EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    WriteSyncTraceLine(world, "    CoInventory::OnPlayerCreationComplete start");
    for (EntityRef& slot : m_slots) {
        Entity* weapon = LiveEntity(slot);
        if (weapon == nullptr)
            continue;
        WriteSyncTraceNameLine(world, "      CoInventory::OnPlayerCreationComplete weapon", weapon->CStr());
        if (CoWeapon* component = CoWeapon::Of(weapon))
            component->OnPlayerCreationComplete();
    }
    WriteSyncTraceLine(world, "  CoInventory::OnPlayerCreationComplete done");
}

// Only the slot is checked here, not the kind of item. The getters ask GetMechItemAs for an
// Emplacement and answer null, or a cost of 0, when there is none.
void CoInventory::SetEmplacementItem(int32_t slot, const MechItemRef& item) {
    if (!ValidEmplacementSlot(slot)) {
        LogBadSlot("SetEmplacementItem", GetEntity(), slot, kEmplacementSlotCount);
        return;
    }
    m_emplacementItems[slot] = item;
}

RTTIPrototype* CoInventory::GetEmplacementPrototype(int32_t slot) const {
    if (!ValidEmplacementSlot(slot)) {
        LogBadSlot("GetEmplacementPrototype", GetEntity(), slot, kEmplacementSlotCount);
        return nullptr;
    }
    const Emplacement* item = GetMechItemAs<Emplacement>(m_emplacementItems[slot]);
    return item != nullptr ? item->prototype.Get() : nullptr;
}

// Unlike its neighbours, this getter answers an invalid slot with null and logs nothing.
const Emplacement* CoInventory::GetEmplacementItem(int32_t slot) const {
    return ValidEmplacementSlot(slot) ? GetMechItemAs<Emplacement>(m_emplacementItems[slot]) : nullptr;
}

int32_t CoInventory::GetEmplacementCost(int32_t slot) const {
    if (!ValidEmplacementSlot(slot)) {
        LogBadSlot("GetEmplacementCost", GetEntity(), slot, kEmplacementSlotCount);
        return 0;
    }
    const Emplacement* item = GetMechItemAs<Emplacement>(m_emplacementItems[slot]);
    // The modifier is applied in float before converting back: a scrapCost of 40 with a modifier
    // of 1.5 costs 60.
    return item != nullptr ? FloatToInt32Saturating(float(item->scrapCost) * m_emplacementCostModifier) : 0;
}

// The weapons stay in their slots and keep existing; only the mesh visibility and the effect
// intensity change, each where the weapon has that component.
void CoInventory::HideWeapons() {
    for (EntityRef& slot : m_slots) {
        Entity* weapon = LiveEntity(slot);
        if (weapon == nullptr)
            continue;
        if (CoRenderMesh* mesh = CoRenderMesh::Of(weapon))
            mesh->SetVisible(false);
        if (auto* effect = weapon->GetComponent<CoEffect>())
            effect->SetIntensity(0.0f);
    }
}

void CoInventory::ShowWeapons() {
    for (EntityRef& slot : m_slots) {
        Entity* weapon = LiveEntity(slot);
        CoRenderMesh* mesh = CoRenderMesh::Of(weapon);
        // This test also stands in for a null check on weapon, which is dereferenced below: an
        // empty slot has no mesh and stops here.
        if (mesh == nullptr)
            continue;
        const CoPickup* pickup = weapon->GetComponent<CoPickup>();
        // A pickup that reports itself invisible keeps its mesh hidden; a weapon without a pickup
        // is simply shown.
        if (pickup == nullptr || pickup->IsVisible())
            mesh->SetVisible(true);
        if (auto* effect = weapon->GetComponent<CoEffect>())
            effect->SetIntensity(1.0f);
    }
}

// The marks are a counter, not a flag: each call adds one to every mesh it reaches, so calling it
// twice counts twice.
void CoInventory::MarkRenderMeshes() {
    for (EntityRef& slot : m_slots)
        if (CoRenderMesh* mesh = CoRenderMesh::Of(LiveEntity(slot)))
            ++mesh->GetMeshInstance().localPlayerMarks;
    for (uint32_t i = 0; i < m_accessories.Count(); ++i) {
        Entity* accessory = LiveEntity(m_accessories[i].entity);
        if (CoRenderMesh* mesh = CoRenderMesh::Of(accessory))
            ++mesh->GetMeshInstance().localPlayerMarks;
        // An accessory can carry an inventory with weapons and accessories of its own, so the walk
        // recurses. The comparison with this stops an inventory from re-entering itself directly.
        if (CoInventory* nested = CoInventory::Of(accessory); nested != nullptr && nested != this)
            nested->MarkRenderMeshes();
    }
}

// Unlike ClearSlot, this leaves m_slotItems alone, so the slots still name their items after the
// entities are gone.
void CoInventory::DestroyWeapons() {
    for (EntityRef& slot : m_slots) {
        if (Entity* weapon = LiveEntity(slot))
            weapon->Destroy();
        slot.Reset();
    }
}

// ---- Life cycle and messages.

void CoInventory::OnAdded() {
    // Applies the outfit lists that were held back until the component was added. The flag is
    // lowered before the pick and the list emptied after it, so each waiting list is used once.
    for (uint32_t target = 0; target < kPickCount; ++target) {
        if (!m_hasPendingPick[target])
            continue;
        m_hasPendingPick[target] = false;
        PickWeightedOutfit(m_pendingPicks[target], PickOf(PickTarget(target)));
        m_pendingPicks[target].Clear();
    }
}

void CoInventory::OnRemoved() {
    // Weapons and accessories are separate entities in the world, so they are destroyed here
    // rather than left behind without a holder.
    DestroyWeapons();
    for (AccessoryRecord& record : m_accessories) {
        record.attachmentPoint.Release();
        if (Entity* accessory = LiveEntity(record.entity))
            accessory->Destroy();
        record.entity.Reset();
    }
    m_accessories.Clear();
    // A shared fire sound whose weapons went with the holder would loop on.
    while (!m_weaponSounds.IsEmpty()) {
        if (SoundInstance* sound = ResolveSound(m_weaponSounds.Back().sound))
            sound->Stop();
        // Taking the last entry each time avoids shifting indices. The loop ends only because this
        // call shortens the array.
        RemoveWeaponSoundAt(m_weaponSounds.Count() - 1);
    }
}

// Components can arrive in different orders, so each branch does what has become possible with
// those already present. ApplyDefaultOutfit can therefore be reached from the team, skeleton and
// mesh branches for the same entity and has to cope with repeated calls.
void CoInventory::OnSiblingAdded(Component& sibling) {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    const Component* team = entity->GetCachedComponent(kEntityCache_Team);
    if (&sibling == team) {
        ApplyTeam(entity->GetTeamIndex(), true);
        if (CoRenderMesh::Of(entity) != nullptr)
            ApplyDefaultOutfit(CoSkeleton::Of(entity), team);
    } else if (&sibling == entity->GetCachedComponent(kEntityCache_Transform)) {
        // Weapons wait for the transform because CreateWeaponEntity places them at the holder;
        // without one, AbsTransformOf would give its default placement.
        if (meleeWeapon)
            CreateWeaponEntity(meleeWeapon, kSLOT_Melee);
        if (rangedWeapon)
            CreateWeaponEntity(rangedWeapon, kSLOT_Ranged);
        // A team that was added earlier was applied before these weapons existed, so it is applied
        // again.
        if (team != nullptr)
            ApplyTeam(entity->GetTeamIndex(), true);
        // Comes last, since both slots must be filled before the current weapon can be decided.
        ActivateCurrentWeapon();
    } else if (auto* skeleton = RTTICast<CoSkeleton>(&sibling)) {
        if (CoRenderMesh::Of(entity) != nullptr)
            ApplyDefaultOutfit(skeleton, team);
    } else if (sibling.IsA(CoRenderMesh::StaticType())) {
        ApplyDefaultOutfit(CoSkeleton::Of(entity), team);
    } else if (auto* avoidance = RTTICast<CoObstacleAvoidance>(&sibling)) {
        // The counterpart of the offer in CreateWeaponEntity, for weapons that were created before
        // the avoidance component.
        for (EntityRef& slot : m_slots)
            if (Entity* weapon = LiveEntity(slot))
                avoidance->OfferEntity(weapon);
    }
}

// Accessories receive the message before weapons. Each entity is checked just before its own
// delivery, so one destroyed by an earlier delivery is skipped.
void CoInventory::ForwardMessage(Message& message) {
    for (uint32_t i = 0; i < m_accessories.Count(); ++i)
        if (Entity* accessory = LiveEntity(m_accessories[i].entity))
            SendMessage(&message, accessory);
    for (EntityRef& slot : m_slots)
        if (Entity* weapon = LiveEntity(slot))
            SendMessage(&message, weapon);
}

void CoInventory::HandleMessage(Message& message) {
    // A kill is handled here and not forwarded. Detachable accessories are dropped first, then the
    // weapons are destroyed.
    if (message.IsA(KilledMessage::StaticType())) {
        DropDetachableAccessories();
        DestroyWeapons();
    } else if (auto* changed = RTTICast<TeamChangedMessage>(&message)) {
        // A team change is not forwarded either: it goes through ApplyTeam, the same path the team
        // component takes when it is added.
        ApplyTeam(changed->newTeam, changed->flag);
    } else if (message.IsA(HideMessage::StaticType()) || message.IsA(UnhideMessage::StaticType()) ||
               message.IsA(DamageMessage::StaticType())) {
        // The sender's reference keeps the message alive over every delivery.
        ForwardMessage(message);
    }
}

Transform AbsTransformOf(Entity& entity) {
    CoTransform* transform = entity.GetCoTransform();
    // An entity without a transform yields a default position and no rotation, so callers need no
    // null check.
    return transform != nullptr ? transform->GetAbsTransform() : Transform{vec3(), quat::Identity()};
}

// Hashes have to be fed the same values in the same order to be comparable, so empty slots are
// included and new simulation state belongs here too. Items go in by name, which does not depend
// on where they lie in memory.
void CoInventory::HashSyncState(SyncStateHash& hash) const {
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        hash.Int(m_slots[slot].Handle());
        hash.Text(m_slotItems[slot].GetName());
    }
    hash.Text(m_outfit.GetName());
    hash.Text(m_outfitPick.GetName());
    hash.Text(m_primaryTeamPick.GetName());
    hash.Text(m_alternateTeamPick.GetName());
    // The count goes in before the entries, so lists of different lengths differ from the start.
    hash.Word(m_accessories.Count());
    for (const AccessoryRecord& accessory : m_accessories) {
        hash.Int(accessory.entity.Handle());
        hash.Bool(accessory.fromOutfit);
    }
    for (const MechItemRef& item : m_emplacementItems)
        hash.Text(item.GetName());
    hash.Float(m_emplacementCostModifier);
}

}  // namespace Yx

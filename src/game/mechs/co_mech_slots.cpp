// CoMech's weapon and emplacement slots: fitting single items, the weapon
// groups that fire with one aggregated sound, and the queries the lobby
// screens, the rules and scripts ask of a mech.
//
// Slot numbers reach here from lobby messages and scripts: the weapon
// tables are 14 entries, the emplacement tables 4, and every index is
// checked before it is used.
#include "core/trace.h"
#include "game/combat/co_weapon.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/rules/game_rules.h"
#include "game/rules/mech_controller_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "render/scene/co_render_mesh.h"
#include "ui/lobby_hud.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

// Each entry is both the key of a group's record array and the slot number of its first record, so
// record i of a group belongs to slot group + i. SetWeapon and UpdateWeaponGroups rely on that
// sum.
constexpr int32_t kGroupStarts[] = {kSLOT_LeftShoulder1, kSLOT_LeftArm1, kSLOT_RightShoulder1, kSLOT_RightArm1};
// Sizes the fixed arrays in UpdateWeaponGroups and LinkWeapons, so the loops that fill them must
// stay within it, however many records a loadout brings.
constexpr int32_t kRecordsPerGroup = 3;

bool IsMechEmplacementSlot(int32_t slot) { return slot >= 0 && slot < CoMech::kEmplacementSlots; }

bool IsMechInventorySlot(int32_t slot) { return slot >= 0 && slot < CoInventory::kSlotCount; }

// Folds null and destroyed into null, so callers need a single test before they use the entity.
Entity* Alive(Entity* entity) { return entity != nullptr && !entity->IsDestroyed() ? entity : nullptr; }

// The item a record names: only a kSS_Valid record names one (an
// unavailable slot reads as id 0, which may be a real id).
MechItemRef RecordItem(const ItemSlot& record) {
    return record.status == kSS_Valid ? ResolveLootId(record.item) : MechItemRef();
}

// Puts a weapon back to firing alone. The modifier comes from its initial value because
// LinkWeapons overwrites it: a weapon that starts at 1.2 and led a link at 1.5 must be 1.2 again
// before the next link is computed.
void ResetGroupValues(CoWeapon& weapon) {
    weapon.weaponModifierValue = weapon.initialWeaponModifierParamValue;
    weapon.simultaneousWeaponsValue = 1.0f;
    weapon.startsOwnFireSound = true;
    weapon.playsReloadSound = true;
}

// The weapon's local twin, its stale link released on the way.
CoWeapon* TwinOf(CoWeapon& weapon) {
    // A twin that is gone costs one call to unlink; after that the weapon reads as having none.
    Entity* twin = weapon.TwinEntity();
    if (twin == nullptr || twin->IsDestroyed()) {
        if (twin != nullptr)
            weapon.SetTwinEntity(nullptr);
        return nullptr;
    }
    return CoWeapon::Of(twin);
}

}  // namespace

bool CoMech::IsLocalPlayersEntity(const Entity* entity) const {
    GameRules* rules = GameRules::Current();
    // The null test on entity comes first, because a missing local player would otherwise compare
    // equal to a null entity.
    return entity != nullptr && rules != nullptr && rules->GetLocalPlayerEntity() == entity;
}

// ---- Weapons

bool CoMech::SetWeapon(int32_t slot, MechItemRef ref, bool force) {
    // Without force, an item already recorded in the slot counts as success and nothing is
    // rebuilt. With force the same item goes through placement again and its weapon is created
    // anew.
    if (!force && GetSlotItemRef(slot) == ref)
        return true;
    if (ref.Get() == nullptr)
        return false;
    Entity* entity = GetEntity();
    CoInventory* inventory = CoInventory::Of(entity);
    bool result = false;
    // The records change first and the answer decides how the inventory follows: an exact
    // placement or a clearing touches this slot alone, while a rearrangement may have moved
    // neighbours, so the whole group is rebuilt from its records.
    switch (m_items.SetItem(slot, ref)) {
    case SlottedItems::kPlacedExactly:
        result = inventory != nullptr && inventory->CreateWeaponFromItem(slot, ref) != nullptr;
        break;
    case SlottedItems::kCleared:
        if (inventory != nullptr)
            inventory->ClearSlot(slot);
        result = true;
        break;
    case SlottedItems::kRearranged: {
        result = true;
        // A slot without a group gives a negative number, which must not be used as a key; the
        // walk below then has no records and result stays true.
        const int32_t group = InventorySlotGroup(slot);
        const Array<ItemSlot>* records = group >= 0 ? m_items.groups.Find(InventorySlots(group)) : nullptr;
        // The walk stops at the group's third record and at slot 13,
        // whatever the record count a loadout brought.
        const int32_t count = records != nullptr ? int32_t(records->Count()) : 0;
        for (int32_t i = 0; i < count && i < kRecordsPerGroup && group + i <= kLastWeaponSlot; ++i) {
            const int32_t t = group + i;
            const ItemSlot& record = (*records)[uint32_t(i)];
            if (inventory == nullptr)
                continue;
            // Creation stands before "&& result" so that one failed weapon does not keep the later
            // slots from being built, yet the failure still shows in the answer. A record that is
            // not valid empties its slot, so no weapon from the earlier arrangement is left there.
            if (record.status == kSS_Valid)
                result = inventory->CreateWeaponFromItem(t, ResolveLootId(record.item)) != nullptr && result;
            else
                inventory->ClearSlot(t);
        }
        // The lobby screen is refreshed when the local player owns this mech in the lobby; the
        // in-game HUD below asks instead whether the mech itself is the local player's entity.
        if (m_items.rearrangedSlot != -1) {
            LobbyHud* screen = LobbyHud::GetLocal();
            if (screen != nullptr && IsLocalPlayersEntity(m_lobbyOwner.Peek()))
                screen->RefreshSlot(m_items.rearrangedSlot, false);
            // Reset even when no screen took the refresh, so a stale slot number is not reported
            // after a later rearrangement.
            m_items.rearrangedSlot = -1;
        }
        break;
    }
    // Any other answer from SetItem leaves both the inventory and the HUD as they were.
    default:
        return false;
    }
    if (result && IsLocalPlayersEntity(entity))
        if (OxilHud* hud = OxilHud::GetLocal())
            hud->SetWeaponRefresh(true);
    return result;
}

bool CoMech::RemoveWeapon(int32_t slot) {
    if (!IsMechInventorySlot(slot)) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoMech::RemoveWeapon: slot %d is outside 0-13; refused", slot);
        return false;
    }
    // A slot that exists but is unavailable hands the removal to the first slot of its group. If
    // the group starts at g and g + 1 is unavailable, removing g + 1 clears g; slot itself is
    // overwritten so that the records and the inventory clear the same place.
    if (Loadout::GetSlotItem(slot, m_items).status == kSS_Unavailable && HasSlot(slot))
        slot = InventorySlotGroup(slot);
    if (m_items.ClearSlot(slot) != SlottedItems::kCleared)
        return false;
    if (CoInventory* inventory = CoInventory::Of(GetEntity()))
        inventory->ClearSlot(slot);
    return true;
}

// ---- Emplacements

void CoMech::ReplaceEmplacementHold(int32_t slot, MechItemRef item) {
    RsClumpInstance** hold = m_emplacementHolds.FindOrInsert(EmplacementSlots(slot), nullptr);
    // The new hold is taken before the old one is released, so refitting the same item never
    // passes through a moment without a hold. An invalid item leaves the slot's entry in place
    // with a null hold.
    RsClumpInstance* fresh = item.IsValid() ? CreateItemHold(item) : nullptr;
    RsClumpInstance* old = *hold;
    *hold = fresh;
    ReleaseItemHold(old);
}

void CoMech::ReleaseEmplacementHold(int32_t slot) {
    if (RsClumpInstance** hold = m_emplacementHolds.Find(EmplacementSlots(slot))) {
        // The pointer is copied out first, since Remove ends the map entry that hold points into.
        RsClumpInstance* old = *hold;
        m_emplacementHolds.Remove(EmplacementSlots(slot));
        ReleaseItemHold(old);
    }
}

// Fits, empties or refuses in one call. A null item empties the slot and succeeds; an item of the
// wrong size also empties it but answers false, so false does not mean that the former item was
// kept.
bool CoMech::SetEmplacement(int32_t slot, MechItemRef ref, bool force, const Chassis* chassis) {
    if (!IsMechEmplacementSlot(slot)) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoMech::SetEmplacement: slot %d is outside 0-3; refused", slot);
        return false;
    }
    const EmplacementSlots key = EmplacementSlots(slot);
    const MechItem* item = ref.Get();
    if (item == nullptr) {
        // The entry stays with -1 as its id instead of being removed; the queries below treat -1
        // and a missing entry alike.
        m_emplacements.Set(key, -1);
        ReplaceEmplacementHold(slot, ref);
        return true;
    }
    // This answer comes before the size check, so a caller that wants a fitted item measured
    // again, for instance against another chassis, must pass force.
    if (!force && GetEmplacementItemRef(slot) == ref)
        return true;
    uint32_t size = 0;
    // A chassis passed in is measured in place of the fitted one. In both cases a slot the chassis
    // does not list has size 0.
    if (chassis != nullptr) {
        const uint32_t* entry = chassis->emplacementSizes.Find(key);
        size = entry != nullptr ? *entry : 0;
    } else if (!GetChassisEmplacementSlotCount(slot, size)) {
        size = 0;
    }
    // The sizes must be equal; a larger slot does not take a smaller item. An item with slotCount
    // 1 is refused by a slot of size 2 just as one with slotCount 2 is by a slot of size 1.
    if (size != item->slotCount) {
        m_emplacements.Set(key, -1);
        ReleaseEmplacementHold(slot);
        return false;
    }
    Entity* entity = GetEntity();
    if (CoInventory* inventory = CoInventory::Of(entity))
        inventory->SetEmplacementItem(slot, ref);
    m_emplacements.Set(key, item->lootID);
    ReplaceEmplacementHold(slot, ref);
    if (IsLocalPlayersEntity(entity))
        if (OxilHud* hud = OxilHud::GetLocal())
            hud->SetEmplacementRefresh(true);
    return true;
}

bool CoMech::RemoveEmplacement(int32_t slot) {
    if (!IsMechEmplacementSlot(slot)) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoMech::RemoveEmplacement: slot %d is outside 0-3; refused", slot);
        return false;
    }
    // A slot without an entry answers false, and the inventory is not touched.
    if (!m_emplacements.Remove(EmplacementSlots(slot)))
        return false;
    if (CoInventory* inventory = CoInventory::Of(GetEntity()))
        inventory->SetEmplacementItem(slot, MechItemRef());
    return true;
}

// ---- Weapon groups

void CoMech::UpdateWeaponGroups() {
    Entity* entity = GetEntity();
    if (CoInventory* inventory = CoInventory::Of(entity)) {
        // Every weapon and twin is reset before any group is linked. LinkWeapons changes only the
        // weapons it links and takes the highest modifier it finds, so values left from an earlier
        // grouping would otherwise persist or feed into the new one.
        for (int32_t slot = kFirstWeaponSlot; slot <= kLastWeaponSlot; ++slot) {
            CoWeapon* weapon = CoWeapon::Of(Alive(inventory->GetSlotEntity(slot)));
            if (weapon == nullptr)
                continue;
            ResetGroupValues(*weapon);
            if (CoWeapon* twin = TwinOf(*weapon))
                ResetGroupValues(*twin);
        }
        for (const int32_t group : kGroupStarts) {
            const Array<ItemSlot>* records = m_items.groups.Find(InventorySlots(group));
            if (records == nullptr)
                continue;
            // Kept by record position, not packed, so that classes[i] speaks for slot group + i.
            // Empty records and items that are not a LoadoutItem stay at 0, which matches nothing
            // below.
            int32_t classes[kRecordsPerGroup] = {0, 0, 0};
            int32_t resolved = 0;
            for (uint32_t i = 0; i < records->Count() && i < uint32_t(kRecordsPerGroup); ++i) {
                const MechItem* item = RecordItem((*records)[i]).Get();
                if (item == nullptr)
                    continue;
                ++resolved;
                const auto* weaponItem = RTTICast<LoadoutItem>(item);
                classes[i] = weaponItem != nullptr ? int32_t(weaponItem->itemClass) : 0;
            }
            // A link needs at least two items, so groups with fewer keep their reset values.
            if (resolved < 2)
                continue;
            // At most one link is made per group, the full triple being tried first. Classes 5, 5,
            // 5 link all three slots; 5, 5, 2 the first two; 2, 5, 5 the last two; 5, 0, 5 the
            // outer two. The tests against 0 keep two unclassed records from pairing.
            const int32_t c0 = classes[0], c1 = classes[1], c2 = classes[2];
            if (c0 != 0 && c1 != 0 && c2 != 0 && c0 == c1 && c1 == c2) {
                const int32_t slots[] = {group, group + 1, group + 2};
                LinkWeapons(slots, 3);
            } else if (c0 != 0 && c0 == c1) {
                const int32_t slots[] = {group, group + 1};
                LinkWeapons(slots, 2);
            } else if (c1 != 0 && c1 == c2) {
                const int32_t slots[] = {group + 1, group + 2};
                LinkWeapons(slots, 2);
            } else if (c0 != 0 && c0 == c2) {
                const int32_t slots[] = {group, group + 2};
                LinkWeapons(slots, 2);
            }
        }
    }
    MarkLocalPlayerMeshes();
}

void CoMech::LinkWeapons(const int32_t* slots, int32_t count) {
    // Used without a null test: the caller must have found the inventory already, as
    // UpdateWeaponGroups does, and count must not exceed kRecordsPerGroup.
    const CoInventory* inventory = CoInventory::Of(GetEntity());
    CoWeapon* weapons[kRecordsPerGroup] = {};
    // Starting at 1.0 sets a floor: modifiers 1.2 and 1.5 give 1.5, while 0.8 and 0.9 give 1.0.
    // The maximum is gathered in a loop of its own because the first weapon, written first below,
    // needs the value from all of them.
    float modifier = 1.0f;
    for (int32_t i = 0; i < count; ++i) {
        weapons[i] = CoWeapon::Of(Alive(inventory->GetSlotEntity(slots[i])));
        if (weapons[i] != nullptr && weapons[i]->weaponModifierValue > modifier)
            modifier = weapons[i]->weaponModifierValue;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (weapons[i] == nullptr)
            continue;
        // A twin gets the same values as its weapon, so both play the same part in the group.
        CoWeapon* pair[] = {weapons[i], TwinOf(*weapons[i])};
        for (CoWeapon* weapon : pair) {
            if (weapon == nullptr)
                continue;
            // The first slot speaks for the group: it carries the shared modifier and the number
            // of linked slots, and keeps its sounds. The others fall silent but keep their own
            // modifier.
            if (i == 0) {
                weapon->weaponModifierValue = modifier;
                weapon->simultaneousWeaponsValue = float(count);
            } else {
                weapon->startsOwnFireSound = false;
                weapon->playsReloadSound = false;
            }
        }
    }
}

void CoMech::MarkLocalPlayerMeshes() {
    Entity* entity = GetEntity();
    // A mech for which the seam finds no local player gets no marks, neither on its own mesh nor
    // on its inventory's.
    if (entity == nullptr || GetMechControllerSeams().LocalPlayerEntity(*entity) == nullptr)
        return;
    if (CoRenderMesh* mesh = CoRenderMesh::Of(entity))
        ++mesh->GetMeshInstance().localPlayerMarks;
    if (CoInventory* inventory = CoInventory::Of(entity))
        inventory->MarkRenderMeshes();
}

// ---- Queries

MechItemRef CoMech::GetSlotItemRef(int32_t slot) const { return RecordItem(Loadout::GetSlotItem(slot, m_items)); }

MechItemRef CoMech::GetEmplacementItemRef(int32_t slot) const {
    const int32_t* id = IsMechEmplacementSlot(slot) ? m_emplacements.Find(EmplacementSlots(slot)) : nullptr;
    // The fallback is -1 rather than 0, because 0 may be a real item id.
    return ResolveLootId(id != nullptr ? *id : -1);
}

bool CoMech::GetChassisInventorySlotCount(int32_t slot, uint32_t& count) const {
    const Chassis* chassis = FittedChassis();
    const int32_t group = InventorySlotGroup(slot);
    // Sizes are stored once per group under its first slot, so each slot of a group reports the
    // same count.
    const uint32_t* entry = chassis != nullptr && group >= 0 ? chassis->slotSizes.Find(InventorySlots(group)) : nullptr;
    if (entry == nullptr)
        return false;
    count = *entry;
    return true;
}

bool CoMech::GetChassisEmplacementSlotCount(int32_t slot, uint32_t& size) const {
    const Chassis* chassis = FittedChassis();
    const uint32_t* entry =
        chassis != nullptr && IsMechEmplacementSlot(slot) ? chassis->emplacementSizes.Find(EmplacementSlots(slot))
                                                         : nullptr;
    // On false, size is left as the caller had it; SetEmplacement therefore sets its own 0.
    if (entry == nullptr)
        return false;
    size = *entry;
    return true;
}

bool CoMech::HasSlot(int32_t slot) const { return m_items.FindSlot(slot) != nullptr; }

bool CoMech::AreRequiredSlotsFilled() const {
    const Chassis* chassis = FittedChassis();
    // Without a chassis there are no slots to demand anything, so the answer is true.
    if (chassis == nullptr)
        return true;
    for (const auto& entry : chassis->emplacementSizes) {
        // A slot of size 0 requires no item. Any other needs an entry with an id other than -1;
        // the id itself is not resolved here.
        if (entry.value == 0)
            continue;
        const int32_t* id = m_emplacements.Find(entry.key);
        if (id == nullptr || *id == -1)
            return false;
    }
    return true;
}

bool CoMech::ContainsItemOfSubClass(int32_t subClass) const {
    const auto matches = [subClass](const MechItemRef& ref) {
        const MechItem* item = ref.Get();
        // The null test keeps empty or unresolved references from matching, whatever subClass is
        // asked for.
        return item != nullptr && int32_t(item->subClass) == subClass;
    };
    if (matches(m_legs) || matches(m_chassis) || matches(m_paintJob))
        return true;
    for (int32_t slot = 0; slot < kEmplacementSlots; ++slot)
        if (const int32_t* id = m_emplacements.Find(EmplacementSlots(slot)); id != nullptr && matches(ResolveLootId(*id)))
            return true;
    for (int32_t slot = kFirstWeaponSlot; slot <= kLastWeaponSlot; ++slot)
        if (matches(GetSlotItemRef(slot)))
            return true;
    return false;
}

void CoMech::AlignAccessories(const Component& component) {
    Entity* entity = component.GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    const CoInventory* inventory = CoInventory::Of(entity);
    if (transform == nullptr || inventory == nullptr)
        return;
    // Works on the entity of the component passed in, not on this mech. The absolute orientation
    // is read once and given to each living accessory; positions are not changed.
    const quat orientation = transform->GetAbsOrientation();
    for (uint32_t i = 0; i < inventory->AccessoryCount(); ++i) {
        Entity* accessory = inventory->AccessoryAt(i).entity.Peek();
        if (CoTransform* target = Alive(accessory) != nullptr ? accessory->GetCoTransform() : nullptr)
            target->SetAbsOrientation(orientation);
    }
}

void CoMech::PlaceInLobbyBay() {
    Entity* owner = Alive(m_lobbyOwner.Peek());
    MechControllerSeams& seams = GetMechControllerSeams();
    // The seam is handed the lobby owner, not the mech, and only when that owner is alive and has
    // a lobby controller; otherwise the call does nothing.
    if (owner != nullptr && seams.HasLobbyController(*owner))
        seams.PlaceMechInBay(*owner);
}

}  // namespace Yx

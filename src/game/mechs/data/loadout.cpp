/*
 * Places weapons into a mech's slot groups, manages the holds that keep item resources loaded, and
 * reads, checks and registers whole loadouts. A slot number is first reduced to its group's first
 * slot, which is the key into the table; the difference is the index into that group's array. The
 * arrays have to exist, from InitFromSlotCounts or from a read, before SetItem can place anything.
 * Stored ids become items again through ResolveLootId, and holds are made and dropped through one
 * pair of functions whose behaviour hooks can replace.
 */
#include "game/mechs/data/loadout.h"

#include "core/seam_registry.h"
#include "core/trace.h"
#include "game/mechs/data/object_stream_text.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_clump.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredLoadoutSize = 88;
constexpr uint32_t kLoadoutVersion = 1;
// InventorySlotGroup's arithmetic depends on this width, so it has to agree with the spacing of
// the group keys in InventorySlots.
constexpr uint32_t kSlotsPerGroup = 3;
// Holds prefetch their members at this class (non-blocking).
constexpr int kHoldPriorityClass = 1;

RsClumpInstance* CreateGroupHold(RsRefBase item) {
    if (!item.IsValid())
        return nullptr;
    RsClumpInstance* hold = RsClumpInstance::Create(item);
    if (hold == nullptr)
        return nullptr;
    // This is the user that ReleaseGroupHold takes away again before it deletes the hold.
    hold->AddRef(1);
    hold->Prefetch(kHoldPriorityClass);
    return hold;
}

void ReleaseGroupHold(RsClumpInstance* hold) {
    hold->AddRef(-1);
    delete hold;
}

// Create and release are looked up at the time of each call, so hooks should be swapped only while
// no hold made under the old ones is alive; otherwise a hold reaches a release that does not match
// its create.
ItemHoldHooks g_holdHooks;

// A key must be its own group's first slot: 5 maps to 5 and passes, 6 maps to 5 and fails. The
// sign test is needed because -1 maps to -1 and would otherwise pass.
bool IsGroupKey(int32_t key) { return key >= 0 && InventorySlotGroup(key) == key; }

}  // namespace

ItemHoldHooks SetItemHoldHooks(const ItemHoldHooks& hooks) {
    const ItemHoldHooks previous = g_holdHooks;
    g_holdHooks = hooks;
    return previous;
}
YX_OPTIONAL_SEAM("SetItemHoldHooks", "game/mechs/data", false);

RsClumpInstance* CreateItemHold(MechItemRef item) {
    return g_holdHooks.create != nullptr ? g_holdHooks.create(item) : CreateGroupHold(item);
}

void ReleaseItemHold(RsClumpInstance* hold) {
    if (hold == nullptr)
        return;
    if (g_holdHooks.release != nullptr)
        g_holdHooks.release(hold);
    else
        ReleaseGroupHold(hold);
}

int32_t InventorySlotGroup(int32_t slot) {
    // The range test has to precede the division, which truncates towards zero: slot 1 would give
    // (1 - 2) / 3 = 0 and land in group 2.
    if (slot < kSLOT_LeftShoulder1 || slot > kSLOT_RightArm3)
        return -1;
    // Integer division drops the position inside the group: slot 7 gives 2 + (7 - 2) / 3 * 3 = 5,
    // and slot 13 gives 2 + 11 / 3 * 3 = 11.
    return kSLOT_LeftShoulder1 + (slot - kSLOT_LeftShoulder1) / int32_t(kSlotsPerGroup) * int32_t(kSlotsPerGroup);
}

// ---- ItemSlot

YX_RECORD_DEFINE(ItemSlot)

const AttributeList& ItemSlot::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ItemSlot, Object>([](AttributeDeclarer<ItemSlot>& d) {
        d.Member("Item", &ItemSlot::item).SetDefault(Any::Make(int32_t(-1)));
        d.Member("Status", &ItemSlot::status).SetDefault(Any::Make(kSS_Empty));
    });
}

ItemSlot& ItemSlot::operator=(const ItemSlot& other) {
    if (this != &other) {
        // The old hold belongs to the item being overwritten, so it goes too. The hold of the
        // other record stays there; EnsureHold can take a new one here. Without the self test,
        // assigning a record to itself would lose its hold.
        ReleaseHold();
        item = other.item;
        status = other.status;
    }
    return *this;
}

ItemSlot& ItemSlot::operator=(ItemSlot&& other) noexcept {
    if (this != &other) {
        ReleaseHold();
        item = other.item;
        status = other.status;
        // The pointer is taken over and then cleared in the source, so only one of the two
        // destructors releases it.
        hold = other.hold;
        other.hold = nullptr;
    }
    return *this;
}

void ItemSlot::Set(MechItemRef ref) {
    const MechItem* resolved = ref.Get();
    item = resolved != nullptr ? resolved->lootID : -1;
    // The new hold is taken before the old one is dropped, so setting the same item again does not
    // leave its resource group without a user in between.
    RsClumpInstance* fresh = ref.IsValid() ? CreateItemHold(ref) : nullptr;
    ReleaseHold();
    hold = fresh;
}

void ItemSlot::EnsureHold() {
    if (hold != nullptr)
        return;
    const MechItemRef ref = ResolveLootId(item);
    if (ref.Get() != nullptr)
        hold = CreateItemHold(ref);
}

void ItemSlot::ReleaseHold() {
    // The field is emptied before the release call, so a repeated call or the destructor finds
    // null, which ReleaseItemHold ignores.
    RsClumpInstance* held = hold;
    hold = nullptr;
    ReleaseItemHold(held);
}

void ItemSlot::Clear() {
    ReleaseHold();
    item = -1;
    status = kSS_Empty;
}

// ---- SlottedItems

YX_RECORD_DEFINE(SlottedItems)

const AttributeList& SlottedItems::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SlottedItems, Object>(
        [](AttributeDeclarer<SlottedItems>& d) { d.Member("Groups", &SlottedItems::groups); });
}

void SlottedItems::InitFromSlotCounts(const HashTable<InventorySlots, uint32_t>& counts) {
    groups.Clear();
    for (const auto& entry : counts) {
        // A chassis's table is checked when it is read; a table built in
        // code is held to the same bounds here.
        if (entry.value == 0 || !IsGroupKey(entry.key))
            continue;
        Array<ItemSlot> slots;
        // A count of 2 under key 5 offers slots 5 and 6; a count of 7 is cut to 3.
        slots.TryResize(entry.value < kSlotsPerGroup ? entry.value : kSlotsPerGroup);
        groups.Set(entry.key, std::move(slots));
    }
}

const ItemSlot* SlottedItems::FindSlot(int32_t slot) const {
    const int32_t group = InventorySlotGroup(slot);
    const Array<ItemSlot>* records = group >= 0 ? groups.Find(InventorySlots(group)) : nullptr;
    // Slot 9 is index 1 of group 8, so that group must hold at least two records. A missing group
    // and an index past the array both mean that the slot is not offered.
    if (records == nullptr || uint32_t(slot - group) >= records->Count())
        return nullptr;
    return &(*records)[uint32_t(slot - group)];
}

int32_t SlottedItems::ClearSlot(int32_t slot) {
    const int32_t group = InventorySlotGroup(slot);
    Array<ItemSlot>* records = group >= 0 ? groups.Find(InventorySlots(group)) : nullptr;
    if (records == nullptr || uint32_t(slot - group) >= records->Count())
        return kNotPlaced;
    Array<ItemSlot>& a = *records;
    uint32_t first = uint32_t(slot - group);
    if (a[first].status == kSS_Empty)
        return kNotPlaced;
    // A taken slot belongs to the spanning item that starts before it.
    while (first > 0 && a[first].status == kSS_Unavailable)
        --first;
    // With a three-slot item in group 5, clearing slot 7 has stepped back from index 2 to 0; index
    // 0 goes here, and the loop below clears 1 and 2.
    a[first].Clear();
    // Stopping at the first record that is not taken leaves alone a single weapon that sits behind
    // a two-slot item.
    for (uint32_t i = first + 1; i < a.Count() && a[i].status == kSS_Unavailable; ++i)
        a[i].Clear();
    return kCleared;
}

int32_t SlottedItems::SetItem(int32_t slot, MechItemRef ref) {
    const int32_t group = InventorySlotGroup(slot);
    if (group < 0)
        return kNotPlaced;
    const InventorySlots key = InventorySlots(group);
    const Array<ItemSlot>* records = groups.Find(key);
    if (records == nullptr || uint32_t(slot - group) >= records->Count())
        return kNotPlaced;
    const MechItem* item = ref.Get();
    if (item == nullptr)
        return ClearSlot(slot);
    // A weapon without a SlotCount takes one slot.
    const uint32_t span = item->slotCount == 0 ? 1u : item->slotCount;
    // A wider item ignores the exact slot asked for and starts at the group's first slot.
    // ClearSlot and GetItemSpan rely on this to find its extent from the statuses alone.
    const int32_t start = span == 1 ? slot : group;
    int32_t result = kNotPlaced;

    // A two-slot item asked for at slot 7 will take 5 and 6, which leaves 7 free for a single
    // weapon that was in 5. Whatever was in slot 7 is displaced in either branch.
    if (span == 2 && slot == start + 2) {
        // Make room: a single item in the first slot moves to the third.
        const ItemSlot& first = (*groups.Find(key))[0];
        const MechItemRef firstRef = first.status == kSS_Valid ? ResolveLootId(first.item) : MechItemRef();
        const MechItem* firstItem = firstRef.Get();
        bool changed;
        if (firstItem != nullptr && firstItem->slotCount <= 1) {
            // The nested call places a one-slot item, so it cannot enter this branch again. It
            // takes the moved weapon's new hold before the next line drops the old one.
            SetItem(slot, firstRef);
            ClearSlot(group);
            changed = true;
        } else {
            changed = ClearSlot(slot) != kNotPlaced;
        }
        if (changed) {
            rearrangedSlot = start;
            result = kRearranged;
        }
    }

    Array<ItemSlot>& a = *groups.Find(key);
    // A two-slot item in a group of one record is refused here, as 1 < 0 + 2, with nothing
    // changed. If the branch above ran, the group has three records and the item fits.
    if (a.Count() < uint64_t(start - group) + span)
        return result;
    // This removes a whole spanning item, not just one record: a single weapon put into slot 6 of
    // a three-slot item frees 5 and 7 as well.
    if (ClearSlot(start) != kNotPlaced)
        result = kRearranged;
    ItemSlot& placed = a[uint32_t(start - group)];
    // Set does not touch the status, and ClearSlot may just have made it empty, so it has to be
    // written here.
    placed.status = kSS_Valid;
    placed.Set(ref);
    // A spanning item starts at the group's first slot (start == group).
    for (uint32_t i = 1; i < span; ++i) {
        // The assignment below overwrites this neighbour's weapon and releases its hold, so the
        // result has to tell the caller.
        if (a[i].status == kSS_Valid)
            result = kRearranged;
        a[i] = ItemSlot(-1, kSS_Unavailable);
    }
    if (result != kNotPlaced)
        return result;
    // In an empty group a two-slot item asked for at slot 6 lands at 5 and gives kRearranged;
    // asked for at 5 it gives kPlacedExactly.
    return slot == start ? kPlacedExactly : kRearranged;
}

uint32_t SlottedItems::GetItemSpan(int32_t slot) const {
    const ItemSlot* record = FindSlot(slot);
    if (record == nullptr || record->status != kSS_Valid)
        return 0;
    const Array<ItemSlot>& a = *groups.Find(InventorySlots(InventorySlotGroup(slot)));
    if (slot != InventorySlotGroup(slot) || a.Count() < 2)
        return 1;
    // Adding up the taken records of the whole group works because a spanning item starts at the
    // first slot. Statuses valid, taken, valid give 2 here, while the third slot gets 1 from the
    // return above.
    uint32_t span = 1;
    for (const ItemSlot& other : a)
        span += other.status == kSS_Unavailable ? 1u : 0u;
    return span;
}

void SlottedItems::HoldAll() {
    for (auto& entry : groups)
        for (ItemSlot& record : entry.value)
            record.EnsureHold();
}

// ---- Loadout

YX_RTTI_DEFINE(Loadout, RTTIObject)

const AttributeList& Loadout::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Loadout, RTTIObject>([](AttributeDeclarer<Loadout>& d) {
        d.Member("LegsID", &Loadout::legsID)
            .SetDefault(Any::Make(int32_t(-1)))
            .SetDescription("The name of the resource for the mech's legs.");
        d.Member("ChassisID", &Loadout::chassisID)
            .SetDefault(Any::Make(int32_t(-1)))
            .SetDescription("The name of the resource for the mech's chassis.");
        d.Member("PaintJobID", &Loadout::paintJobID)
            .SetDefault(Any::Make(int32_t(-1)))
            .SetDescription("The name of the resource for the mech's paintjob.");
        d.Member("Items", &Loadout::items).SetDescription("The names of the resources for the inventory weapons.");
        d.Member("Emplacements", &Loadout::emplacements)
            .SetDescription("The names of the resources for the inventory emplacements.");
    });
}

namespace {

// The resource's reader: a loadout that fails Validate is not loaded.
bool ReadLoadoutResource(void** holder, TextInputDataStream& stream) {
    if (!RsTextRecord<Loadout>::Read(holder, stream))
        return false;
    const Loadout* loadout = static_cast<const Loadout*>(*holder);
    return loadout != nullptr && loadout->Validate(stream.SourceName());
}

}  // namespace

Rs_Descriptor& Loadout::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Loadout",
                                    "LdOut",
                                    "A map of a mech layout.",
                                    kDeclaredLoadoutSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    kLoadoutVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Loadout>(kMEMTAG_GameRsrc)};
    // Registers the functions one by one instead of through RsTextRecord's own Register, so that
    // ReadLoadoutResource, with its Validate step, serves as the reader.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, &RsTextRecord<Loadout>::Attributes,
                                                               &RsTextRecord<Loadout>::Write, &ReadLoadoutResource);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_loadoutDescriptor = Loadout::StaticRsDescriptor();

bool Loadout::IsValid() const {
    return FindMechItemAs<Legs>(legsID) != nullptr && FindMechItemAs<Chassis>(chassisID) != nullptr;
}

MechItemRef Loadout::GetEmplacementItemRef(int32_t slot) const {
    const int32_t* id = emplacements.Find(EmplacementSlots(slot));
    return ResolveLootId(id != nullptr ? *id : -1);
}

const ItemSlot& Loadout::GetSlotItem(int32_t slot, const SlottedItems& items) {
    // Static because callers receive a reference that has to outlive the call.
    static const ItemSlot kNotOffered(0, kSS_Unavailable);
    const ItemSlot* record = items.FindSlot(slot);
    return record != nullptr ? *record : kNotOffered;
}

bool Loadout::AreAllSlotsFilled(const SlottedItems& items) {
    // Slots taken by a spanning item count as filled, and a loadout without groups answers true.
    for (const auto& entry : items.groups)
        for (const ItemSlot& record : entry.value)
            if (record.status == kSS_Empty)
                return false;
    return true;
}

void Loadout::LockItemResources(int32_t id, Array<RsClumpInstance*>& holds) {
    const MechItemRef ref = ResolveLootId(id);
    if (!ref.IsValid())
        return;
    if (RsClumpInstance* hold = CreateItemHold(ref))
        holds.PushBack(hold);
}

void Loadout::LockAllResources(Array<RsClumpInstance*>& holds) const {
    LockItemResources(legsID, holds);
    LockItemResources(chassisID, holds);
    LockItemResources(paintJobID, holds);
    for (const auto& entry : emplacements)
        LockItemResources(entry.value, holds);
    // Two slots with the same weapon add two holds, and each needs its own release.
    for (const auto& entry : items.groups)
        for (const ItemSlot& record : entry.value)
            if (record.status == kSS_Valid)
                LockItemResources(record.item, holds);
}

bool Loadout::Validate(const char* source) const {
    const char* name = source != nullptr ? source : "Loadout";
    for (const auto& entry : items.groups) {
        if (!IsGroupKey(entry.key)) {
            Trace::Printf(TT_Gameplay, TL_Error, "%s: Groups key %d is no slot group", name, int32_t(entry.key));
            return false;
        }
        // The slot functions compute indices 0 to 2 only, so a fourth record could not be reached
        // by any slot number.
        if (entry.value.Count() > kSlotsPerGroup) {
            Trace::Printf(TT_Gameplay, TL_Error, "%s: group %d holds %u slots, at most %u", name, int32_t(entry.key),
                          entry.value.Count(), kSlotsPerGroup);
            return false;
        }
        for (const ItemSlot& record : entry.value) {
            if (record.status < kSS_Empty || record.status > kSS_Unavailable) {
                Trace::Printf(TT_Gameplay, TL_Error, "%s: group %d has a slot of status %d", name, int32_t(entry.key),
                              int32_t(record.status));
                return false;
            }
        }
    }
    for (const auto& entry : emplacements) {
        if (entry.key < kEMP_SLOT_Up || entry.key >= kEMP_SLOT_Num) {
            Trace::Printf(TT_Gameplay, TL_Error, "%s: Emplacements key %d is no emplacement slot", name,
                          int32_t(entry.key));
            return false;
        }
    }
    return true;
}

bool Loadout::WriteText(RTTIObject& object, Stream& stream) { return WriteObjectText(object, stream); }

bool Loadout::ReadText(Stream& stream, Loadout& loadout) {
    Loadout fresh;
    // Validate also works on the fresh object, so text that parses but has a group key of 6, for
    // example, leaves the caller's loadout alone. Text carries no holds; HoldAll takes them when
    // they are wanted.
    if (!ReadObjectText(stream, fresh, Loadout::StaticType(), "Loadout") || !fresh.Validate("Loadout text"))
        return false;
    loadout = fresh;
    return true;
}

}  // namespace Yx

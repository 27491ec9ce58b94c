/*
 * Describes the chest types to reflection, registers both chests as text records, and carries out
 * the changes to a player's chest. Lookups by id go through FindEntry, which stops at the first
 * match, so a later entry with the same id stays out of reach until CheckPlayerChest merges it. A
 * purchase runs from the item reference through the credit check, AddItem and payment to the hook.
 * The hooks are shared by all chests, and each is tested for null before it is called.
 */
#include "game/mechs/data/war_chest.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/seam_registry.h"
#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredChestSize = 24;

WarChestHooks g_chestHooks;

// The test subtracts because a + b could wrap before being compared. With a = 4294967290 and b =
// 10 the limit is 4294967285, a lies above it, and the answer is 4294967295.
uint32_t SaturatingAdd(uint32_t a, uint32_t b) {
    return a > std::numeric_limits<uint32_t>::max() - b ? std::numeric_limits<uint32_t>::max() : a + b;
}

// Two stock counts together; any unlimited count wins.
int32_t CombinedCount(int32_t a, int32_t b) {
    // Tested before summing, so 5 and -1 give -1 and not 4. Any negative input comes out as
    // exactly -1.
    if (a < 0 || b < 0)
        return -1;
    // Widened because an int32_t sum could overflow, which is undefined: 2000000000 twice gives
    // 4000000000, cut to 2147483647 below.
    const int64_t sum = int64_t(a) + int64_t(b);
    return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(sum);
}

// Linear scan in array order. The index it answers holds only until an entry is removed or the
// array is rebuilt.
int32_t FindEntry(const PlayerWarChest& chest, int32_t id) {
    for (uint32_t i = 0; i < chest.items.Count(); ++i)
        if (chest.items[i].item == id)
            return int32_t(i);
    return -1;
}

// The item field is a parameter because its type differs between the two entry structs: a
// MechItemRef in one, an int32_t id in the other. The remaining three must keep the same names and
// types in both.
template <class Entry, class ItemField>
void DeclareEntry(AttributeDeclarer<Entry>& d, ItemField Entry::*item) {
    d.Member("Item", item);
    // These defaults repeat the member initializers of both structs; change them together.
    d.Member("RequiredRank", &Entry::requiredRank).SetDefault(Any::Make(uint32_t(0)));
    d.Member("Count", &Entry::count).SetDefault(Any::Make(int32_t(-1)));
    d.Member("Unread", &Entry::unread).SetDefault(Any::Make(false));
}

template <class Chest>
void DeclareChest(AttributeDeclarer<Chest>& d) {
    d.Member("Items", &Chest::items);
    d.Member("Credits", &Chest::credits).SetDefault(Any::Make(uint32_t(0)));
}

}  // namespace

YX_RECORD_DEFINE(WarchestItem)
YX_RECORD_DEFINE(PlayerWarchestItem)
YX_RTTI_DEFINE(PlayerWarChest, RTTIObject)
YX_RTTI_DEFINE(WarChest, RTTIObject)

const AttributeList& WarchestItem::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<WarchestItem, Object>(
        [](AttributeDeclarer<WarchestItem>& d) { DeclareEntry(d, &WarchestItem::item); });
}

const AttributeList& PlayerWarchestItem::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PlayerWarchestItem, Object>(
        [](AttributeDeclarer<PlayerWarchestItem>& d) { DeclareEntry(d, &PlayerWarchestItem::item); });
}

const AttributeList& PlayerWarChest::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PlayerWarChest, RTTIObject>([](AttributeDeclarer<PlayerWarChest>& d) { DeclareChest(d); });
}

const AttributeList& WarChest::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<WarChest, RTTIObject>([](AttributeDeclarer<WarChest>& d) { DeclareChest(d); });
}

Rs_Descriptor& WarChest::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"WarChest",
                                    "Chest",
                                    "Defines a War Chest.",
                                    kDeclaredChestSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<WarChest>(kMEMTAG_GameRsrc)};
    // Both statics are initialized on the first call only, so Register runs once however often the
    // descriptor is asked for.
    static Rs_Descriptor& registered = RsTextRecord<WarChest>::Register(descriptor);
    return registered;
}

Rs_Descriptor& PlayerWarChest::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"PlayerWarChest",
                                    "PChst",
                                    "Defines a Player's Inventory.",
                                    kDeclaredChestSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<PlayerWarChest>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<PlayerWarChest>::Register(descriptor);
    return registered;
}

// Binding these two references calls the functions during static initialization, which registers
// both types without other code having to ask for them.
[[maybe_unused]] static const Rs_Descriptor& s_warChestDescriptor = WarChest::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_playerWarChestDescriptor = PlayerWarChest::StaticRsDescriptor();

WarChestHooks SetWarChestHooks(const WarChestHooks& hooks) {
    // Copied before the overwrite so the caller can put the old set back. Both hooks are replaced
    // together, so a null member removes the one installed before.
    const WarChestHooks previous = g_chestHooks;
    g_chestHooks = hooks;
    return previous;
}
YX_SEAM("SetWarChestHooks.purchased", "game/mechs/data", g_chestHooks.purchased != nullptr);
YX_SEAM("SetWarChestHooks.creditsAdded", "game/mechs/data", g_chestHooks.creditsAdded != nullptr);

void WarChest::CopyFrom(PlayerWarChest& destination, const WarChest& source) {
    destination.credits = source.credits;
    // The old entries are discarded, not merged. Two source entries with one LootID stay two
    // entries here, since no lookup is made before the append.
    destination.items.Clear();
    for (const WarchestItem& entry : source.items) {
        const MechItem* item = entry.item.Get();
        // Skipping leaves fewer entries than the source has, so indexes need not match between the
        // two chests.
        if (item == nullptr)
            continue;
        PlayerWarchestItem copy;
        copy.item = item->lootID;
        copy.requiredRank = entry.requiredRank;
        copy.count = entry.count;
        copy.unread = entry.unread;
        destination.items.PushBack(copy);
    }
}

int32_t WarChest::AddItem(PlayerWarChest& chest, int32_t id, bool unread) {
    int32_t index = FindEntry(chest, id);
    if (index >= 0) {
        PlayerWarchestItem& entry = chest.items[uint32_t(index)];
        // A count of 0 grows to 1, but -1 must not be touched: it would become 0 and turn
        // unlimited stock into an empty entry.
        if (entry.count >= 0 && entry.count < std::numeric_limits<int32_t>::max())
            ++entry.count;
    } else {
        PlayerWarchestItem entry;
        entry.item = id;
        // Set explicitly because a new entry starts at -1, which means unlimited.
        entry.count = 1;
        index = chest.items.PushBack(entry);
        if (index < 0)
            return -1;
    }
    chest.items[uint32_t(index)].unread = chest.items[uint32_t(index)].unread || unread;
    return index;
}

int32_t WarChest::AddItemRef(PlayerWarChest& chest, MechItemRef ref, bool unread) {
    const MechItem* item = ref.Get();
    return item != nullptr ? AddItem(chest, item->lootID, unread) : -1;
}

bool WarChest::RemoveItem(PlayerWarChest& chest, int32_t id) {
    const int32_t index = FindEntry(chest, id);
    if (index < 0)
        return false;
    PlayerWarchestItem& entry = chest.items[uint32_t(index)];
    if (entry.count < 0)
        return true;
    // An entry at 0 (from data or a save) holds nothing to sell.
    const bool hadOne = entry.count > 0;
    // A count of 3 becomes 2 and stays; 1 becomes 0 and the entry goes; 0 goes without the
    // decrement, which would have made it unlimited.
    if (hadOne)
        --entry.count;
    if (entry.count == 0)
        chest.items.RemoveAt(uint32_t(index));
    return hadOne;
}

UnreadItems::UnreadItems(const PlayerWarChest& chest) {
    for (const PlayerWarchestItem& entry : chest.items)
        if (entry.unread)
            m_ids.PushBack(entry.item);
    if (m_ids.Count() == 0)
        return;
    // std::unique drops only equal neighbours, so the sort has to come first. The binary searches
    // need the order too.
    std::sort(m_ids.begin(), m_ids.end());
    m_ids.Resize(uint32_t(std::unique(m_ids.begin(), m_ids.end()) - m_ids.begin()));
    // An unchecked chest may repeat an id: only its first entry counts.
    Array<int8_t> first;  // per id: -1 not seen yet, else the first entry's flag
    first.Resize(m_ids.Count());
    std::fill(first.begin(), first.end(), int8_t(-1));
    // Second pass in chest order, where the first entry of an id settles its flag. With entries 7
    // read, 7 unread, 9 unread, the candidates are 7 and 9, first becomes 0 and 1, and only 9 is
    // kept.
    for (const PlayerWarchestItem& entry : chest.items) {
        const int32_t* at = std::lower_bound(m_ids.begin(), m_ids.end(), entry.item);
        if (at != m_ids.end() && *at == entry.item && first[uint32_t(at - m_ids.begin())] < 0)
            first[uint32_t(at - m_ids.begin())] = entry.unread ? 1 : 0;
    }
    // Compacts in place: kept never passes i, so no id is overwritten before it is read, and the
    // sorted order survives.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_ids.Count(); ++i)
        if (first[i] == 1)
            m_ids[kept++] = m_ids[i];
    m_ids.Resize(kept);
}

bool UnreadItems::Contains(int32_t id) const { return std::binary_search(m_ids.begin(), m_ids.end(), id); }

int32_t WarChest::IndexOfItem(MechItemRef ref, const PlayerWarChest& chest) {
    const MechItem* item = ref.Get();
    return item != nullptr ? FindEntry(chest, item->lootID) : -1;
}

bool WarChest::BuyItem(PlayerWarChest& chest, MechItemRef ref) {
    const MechItem* item = ref.Get();
    // The credits test also keeps the unsigned subtraction below from wrapping. A price equal to
    // the purse passes and leaves 0.
    if (item == nullptr || chest.credits < item->buyPrice)
        return false;
    AddItem(chest, item->lootID, false);
    chest.credits -= item->buyPrice;
    if (g_chestHooks.purchased != nullptr)
        g_chestHooks.purchased();
    return true;
}

// This charges credits, which the name does not say. An id that resolves to no item makes BuyItem
// answer false.
bool WarChest::AddItemById(int32_t id, PlayerWarChest& chest) { return BuyItem(chest, ResolveLootId(id)); }

void WarChest::AddCredits(PlayerWarChest& chest, uint32_t amount) {
    // The hook below is given the full amount even when the purse was cut at its limit.
    AddSaleCredits(chest, amount);
    if (g_chestHooks.creditsAdded != nullptr)
        g_chestHooks.creditsAdded(float(amount));
}

void WarChest::AddSaleCredits(PlayerWarChest& chest, uint32_t amount) {
    chest.credits = SaturatingAdd(chest.credits, amount);
}

void WarChest::ClearUnreadFlag(PlayerWarChest& chest, int32_t id) {
    const int32_t index = FindEntry(chest, id);
    if (index >= 0)
        chest.items[uint32_t(index)].unread = false;
}

uint32_t WarChest::CheckPlayerChest(PlayerWarChest& chest, const char* source) {
    uint32_t dropped = 0;
    uint32_t merged = 0;
    Array<PlayerWarchestItem> kept;
    for (const PlayerWarchestItem& entry : chest.items) {
        // Tested first so that an empty entry can neither become the first of its id nor pass on
        // its unread flag.
        if (entry.count == 0) {
            ++dropped;
            continue;
        }
        // Points into kept, so it must not be used after a PushBack, which may move the elements.
        // Here it is used only on the path that appends nothing.
        PlayerWarchestItem* first = nullptr;
        for (PlayerWarchestItem& earlier : kept) {
            if (earlier.item == entry.item) {
                first = &earlier;
                break;
            }
        }
        if (first == nullptr) {
            kept.PushBack(entry);
            continue;
        }
        // Counts of 2, 0 and 3 for one id end as a single entry of 5, with one dropped and one
        // merged, so the answer is 2. The rank stays that of the first entry.
        first->count = CombinedCount(first->count, entry.count);
        first->unread = first->unread || entry.unread;
        ++merged;
    }
    // A chest with nothing to mend keeps its array untouched and logs nothing.
    if (dropped + merged == 0)
        return 0;
    chest.items = kept;
    Trace::Printf(TT_Gameplay, TL_Warning, "%s: war chest mended: %u empty entries dropped, %u duplicates merged",
                  source != nullptr ? source : "war chest", dropped, merged);
    return dropped + merged;
}

}  // namespace Yx

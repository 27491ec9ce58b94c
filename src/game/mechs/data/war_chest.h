// War chests: stocks of mech items with a count each (below 0: unlimited)
// and a purse of credits.
//
// WarChest is a read-only resource ("Chest") whose entries name items by
// reference: "Gameplay/DefaultWarChest" (a new player's stock) and
// "Gameplay/ShopWarChest" (the lobby shop's). PlayerWarChest ("PChst") is
// the player's own chest inside the profile's extended record; its entries
// name items by LootID. The operations (the WarChest:: statics) change a
// player chest. Chests are local to one machine: nothing in the Game world
// reads them. Main thread only; no lock.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "game/mechs/data/mech_item.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"

namespace Yx {

inline constexpr const char* kDefaultWarChestName = "Gameplay/DefaultWarChest";
inline constexpr const char* kShopWarChestName = "Gameplay/ShopWarChest";

// An entry of a WarChest resource.
struct WarchestItem : Object {
    YX_RECORD_DECLARE(WarchestItem)
public:
    static const AttributeList& GetAttributeList();

    MechItemRef item;
    uint32_t requiredRank = 0;  // passed to the shop's screens
    int32_t count = -1;         // read without a Count: unlimited
    bool unread = false;
};

// An entry of a player's chest.
struct PlayerWarchestItem : Object {
    YX_RECORD_DECLARE(PlayerWarchestItem)
public:
    static const AttributeList& GetAttributeList();

    int32_t item = -1;  // LootID
    uint32_t requiredRank = 0;
    int32_t count = -1;
    bool unread = false;  // new to the player, not yet looked at
};

class PlayerWarChest : public RTTIObject {
    YX_RTTI_DECLARE(PlayerWarChest)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Array<PlayerWarchestItem> items;  // insertion order
    uint32_t credits = 0;
};

// What the chest tells the profile, which sits above: a purchase (the
// application unlocks its purchase achievement) and credits added (it feeds
// the amount into its cash achievement's progress). Null: nothing.
struct WarChestHooks {
    void (*purchased)() = nullptr;
    void (*creditsAdded)(float amount) = nullptr;
};
// Installs hooks and answers the ones they replace. Main thread.
WarChestHooks SetWarChestHooks(const WarChestHooks& hooks);

// The unread flags of one chest by LootID, built once for many lookups
// against a chest that does not change meanwhile (a row of the lobby's
// item table). An id answers as its first entry's flag, as IndexOfItem
// would find it.
class UnreadItems {
public:
    UnreadItems() = default;  // none
    explicit UnreadItems(const PlayerWarChest& chest);
    bool Contains(int32_t id) const;

private:
    Array<int32_t> m_ids;  // sorted, unique
};

class WarChest : public RTTIObject {
    YX_RTTI_DECLARE(WarChest)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The player chest's credits := source's; its entries := source's
    // entries whose item resolves (loaded when needed), by LootID, with
    // rank, count and unread flag unchanged.
    static void CopyFrom(PlayerWarChest& destination, const WarChest& source);
    // One more unit of id (an unlimited entry stays unlimited, a count at
    // INT32_MAX stays there); a new entry counts 1. ORs unread into the
    // entry's flag. Answers the entry's index.
    static int32_t AddItem(PlayerWarChest& chest, int32_t id, bool unread);
    // AddItem with the item's LootID; -1 and no change when ref does not
    // resolve.
    static int32_t AddItemRef(PlayerWarChest& chest, MechItemRef ref, bool unread);
    // Takes one unit of id out; an entry left at 0 goes (order kept).
    // False when id is absent, and for an entry at 0, which holds nothing
    // and is removed. An unlimited entry answers true and stays.
    static bool RemoveItem(PlayerWarChest& chest, int32_t id);
    // The index of the item's entry, or -1.
    static int32_t IndexOfItem(MechItemRef ref, const PlayerWarChest& chest);
    // Buys one unit at the item's BuyPrice: false without the item or the
    // credits; else AddItem, the price taken, the purchase hook called.
    static bool BuyItem(PlayerWarChest& chest, MechItemRef ref);
    // BuyItem for an item id (through the loot lookup).
    static bool AddItemById(int32_t id, PlayerWarChest& chest);
    // Adds credits, saturating at UINT32_MAX, and tells the cash hook.
    static void AddCredits(PlayerWarChest& chest, uint32_t amount);
    // The same without the hook (the shop's sale).
    static void AddSaleCredits(PlayerWarChest& chest, uint32_t amount);
    // Clears the unread flag of id's first entry.
    static void ClearUnreadFlag(PlayerWarChest& chest, int32_t id);
    // The check of a chest from save data or a peer: drops entries at 0,
    // merges every later entry of an id into its first (counts summed with
    // saturation, an unlimited count wins, unread flags ORed). Logs once,
    // naming source, when it changed something; answers the changes.
    static uint32_t CheckPlayerChest(PlayerWarChest& chest, const char* source);

    Array<WarchestItem> items;
    uint32_t credits = 0;
};

}  // namespace Yx

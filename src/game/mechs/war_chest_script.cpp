// The war chest's script functions (namespace game): ClearWarChest and
// AddItemToWarChest, on the local profile's chest. Without a profile or its
// extended record they do nothing. Main thread.
#include "game/mechs/data/war_chest.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "profile/game_profile.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

PlayerWarChest* LocalWarChest() {
    GameProfile* profile = GameProfile::GetLocal();
    ExtendedOxilProfileData* data = profile != nullptr ? profile->Extended() : nullptr;
    return data != nullptr ? &data->warChest : nullptr;
}

// ClearWarChest(): empties the chest and its purse; with any argument,
// nothing.
int ClearWarChestScript(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (PlayerWarChest* chest = LocalWarChest()) {
        chest->items.Clear();
        chest->credits = 0;
    }
    return 0;
}

struct InstanceSearch {
    const void* object;
    int64_t row;
};

void MatchInstance(const Rs_Descriptor*, void* instance, RsFile*, uint32_t row, void* user) {
    InstanceSearch& search = *static_cast<InstanceSearch*>(user);
    if (instance == search.object && search.row < 0)
        search.row = row;
}

// Gives an item without a loot-lookup entry a resource row: the row it
// already has (loaded from a file, or registered by an earlier call), else
// one new row that owns it from now on. False when the table is full.
bool RegisterRuntimeItem(MechItem& item) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr)
        return false;
    InstanceSearch search{&item, -1};
    manager->ForEachInstance(&MechItem::StaticRsDescriptor(), &MatchInstance, true, &search);
    return search.row >= 0 || manager->AddInstance(&MechItem::StaticRsDescriptor(), &item) >= 0;
}

// AddItemToWarChest(item): one unit of the item (unread clear). Another
// argument count or nil: nothing; an object that is no MechItem raises the
// argument error.
int AddItemToWarChestScript(lua_State* L) {
    if (lua_gettop(L) != 1 || lua_isnil(L, 1))
        return 0;
    auto* item = static_cast<MechItem*>(LuaGetRTTIObject(L, 1, &MechItem::StaticType()));
    PlayerWarChest* chest = LocalWarChest();
    if (item == nullptr || chest == nullptr || item->lootID == -1)
        return 0;
    // Items the loot lookup knows are added by id; only others need a row.
    if (!ResolveLootId(item->lootID).IsValid() && !RegisterRuntimeItem(*item))
        return 0;
    WarChest::AddItem(*chest, item->lootID, false);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "ClearWarChest", ClearWarChestScript)
YX_SCRIPT_FUNCTION(game, "AddItemToWarChest", AddItemToWarChestScript)

}  // namespace Yx

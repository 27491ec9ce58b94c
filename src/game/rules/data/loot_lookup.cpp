/*
 * Turns loot ids into mech item references through one heap-allocated copy of the master lookup.
 * CreateGlobal chooses the master, copies its table and installs FindGlobalItem as the loot id
 * resolver; DestroyGlobal takes the resolver out and then frees the copy. FindItem answers from
 * the copy between those two calls and gives an unset reference outside them.
 */
#include "game/rules/data/loot_lookup.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kLootLookupDeclaredSize = 40;

LootLookup* g_global = nullptr;

// The mech items' id seam while the global lookup exists.
MechItemRef FindGlobalItem(int32_t lootId) { return LootLookup::FindItem(uint32_t(lootId)); }

}  // namespace

YX_RTTI_DEFINE(LootLookup, RTTIObject)

const AttributeList& LootLookup::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LootLookup, RTTIObject>(
        [](AttributeDeclarer<LootLookup>& d) { d.Member("LootIDs", &LootLookup::lootIDs); });
}

Rs_Descriptor& LootLookup::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"LootLookup",
                                    "LtLkp",
                                    "Loot ID lookup table",
                                    kLootLookupDeclaredSize,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<LootLookup>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<LootLookup>::Register(descriptor);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_lootLookupDescriptor = LootLookup::StaticRsDescriptor();

RsRef<LootLookup> LootLookup::GetMaster() {
    const RsRef<LootLookup> content = RsRef<LootLookup>::Resolve(kContentMasterLootLookup);
    // One lookup or the other is used whole, never a merge: once the content master resolves, an
    // id listed only in the game's master is not found.
    return content.IsValid() ? content : RsRef<LootLookup>::Resolve(kMasterLootLookup);
}

LootLookup* LootLookup::CreateGlobal() {
    // A repeated call does not read the master again; taking a fresh copy needs DestroyGlobal
    // first.
    if (g_global != nullptr)
        return g_global;
    g_global = new LootLookup;
    if (const LootLookup* master = GetMaster().Get())
        g_global->lootIDs = master->lootIDs;
    // Installed after the table is filled, so ids resolved through it meet the complete copy.
    SetLootIdResolver(&FindGlobalItem);
    return g_global;
}

LootLookup* LootLookup::Global() { return g_global; }

void LootLookup::DestroyGlobal() {
    // Without a global lookup the resolver is left as it is, and deleting null does nothing, so a
    // second call has no effect.
    if (g_global != nullptr)
        SetLootIdResolver(nullptr);
    delete g_global;
    g_global = nullptr;
}

MechItemRef LootLookup::FindItem(uint32_t lootId) {
    const MechItemRef* item = g_global != nullptr ? g_global->lootIDs.Find(lootId) : nullptr;
    // Returned by value, so the caller's reference does not point into the table that
    // DestroyGlobal frees.
    return item != nullptr ? *item : MechItemRef();
}

}  // namespace Yx

/*
 * Works out the loot a mission gives. GetLootTable goes from map id to mission id to a table
 * reference, and Roll on a table fills an array with first-win items and then with weighted random
 * draws. CheckFrequencies, passed to the record type as a template argument, sets unusable
 * frequencies in a table to 0 and reports them to its text stream. Roll applies DropFrequency
 * again, so a table filled in code is weighed by the same rule.
 */
#include "game/rules/data/loot_table.h"

#include <cmath>

#include "core/math_constants.h"
#include "core/random_generator.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hashes.
constexpr uint32_t kDeclaredLootTableSize = 40;
constexpr uint32_t kDeclaredLootTableInfoSize = 40;
constexpr uint32_t kLootTableVersion = 1;

float DropFrequency(const LootDrop& drop) {
    const float frequency = drop.Get<1>();
    // One NaN or infinity would spoil the sum over the whole pool, so such a drop weighs nothing
    // instead: -2 and NaN give 0, 0.5 stays 0.5.
    return std::isfinite(frequency) && frequency > 0.0f ? frequency : 0.0f;
}

// A frequency that would make the pool's total not a number, or negative,
// counts as 0.
void CheckFrequencies(LootTable& table, TextInputDataStream& stream) {
    for (LootDrop& drop : table.randomItems) {
        // NaN compares unequal to everything, so it is caught here along with negative and
        // infinite values, while a plain 0 passes without a report.
        if (DropFrequency(drop) != drop.Get<1>()) {
            // The item's name can be null, which a %s must not be given, hence the empty text.
            stream.ReportError("RandomItems: the frequency %g of '%s' counts as 0", double(drop.Get<1>()),
                               drop.Get<0>().GetName() != nullptr ? drop.Get<0>().GetName() : "");
            drop.Get<1>() = 0.0f;
        }
    }
}

}  // namespace

YX_RTTI_DEFINE(LootTable, RTTIObject)
YX_RECORD_DEFINE(MapLoot)
YX_RTTI_DEFINE(LootTableInfo, RTTIObject)

const AttributeList& LootTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LootTable, RTTIObject>([](AttributeDeclarer<LootTable>& d) {
        // The defaults here and on the next member equal the class's member initialisers, 0 and 1;
        // change them together.
        d.Member("Cash", &LootTable::cash).SetDefault(Any::Make(uint32_t(0)));
        d.Member("NumLootOnVictory", &LootTable::numLootOnVictory).SetDefault(Any::Make(uint32_t(1)));
        d.Member("FirstWinItems", &LootTable::firstWinItems);
        d.Member("RandomItems", &LootTable::randomItems)
            .SetDescription("The array of item drops, their loot type, and their relative drop frequency.");
    });
}

const AttributeList& MapLoot::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MapLoot, Object>(
        [](AttributeDeclarer<MapLoot>& d) { d.Member("MissionLoot", &MapLoot::missionLoot); });
}

const AttributeList& LootTableInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LootTableInfo, RTTIObject>(
        [](AttributeDeclarer<LootTableInfo>& d) { d.Member("LootTables", &LootTableInfo::lootTables); });
}

Rs_Descriptor& LootTable::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"LootTable",
                                    "Loot",
                                    "Describes a loot table.",
                                    kDeclaredLootTableSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    kLootTableVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<LootTable>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered =
        RsTextRecord<LootTable, RsTextForm::Object, &CheckFrequencies>::Register(descriptor);
    return registered;
}

Rs_Descriptor& LootTableInfo::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"LootTableInfo",
                                    "ltbl",
                                    "Loot table per mission",
                                    kDeclaredLootTableInfoSize,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<LootTableInfo>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<LootTableInfo>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_lootTableDescriptor = LootTable::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_lootTableInfoDescriptor = LootTableInfo::StaticRsDescriptor();

void LootTable::Roll(Array<MechItemRef>& items, uint32_t count, bool includeFirstWinItems) const {
    items.Clear();
    // A copy, because entries are taken out as they are given while the table itself stays as it
    // is for the next roll.
    Array<LootDrop> pool = randomItems;
    uint32_t given = 0;
    if (includeFirstWinItems) {
        // First-win items use up count: with count 2 and three of them, the first two are given
        // and nothing is drawn.
        for (uint32_t i = 0; i < firstWinItems.Count() && given < count; ++i, ++given) {
            const MechItemRef& item = firstWinItems[i];
            items.PushBack(item);
            for (uint32_t p = 0; p < pool.Count(); ++p)
                if (pool[p].Get<0>() == item) {
                    // Only one entry goes, so an item listed twice in the pool can still be drawn
                    // through its other entry.
                    pool.RemoveAt(p);
                    break;
                }
        }
    }
    // step advances even when a pass gives nothing, so the loop ends after at most count - given
    // passes, also when the frequencies left are all 0.
    for (uint32_t step = given; step < count && !pool.IsEmpty(); ++step) {
        // Single precision throughout, in pool order.
        float total = 0.0f;
        // Summed anew on each pass, since the entry drawn before no longer counts and the others'
        // shares grow.
        for (const LootDrop& drop : pool)
            total += DropFrequency(drop);
        // Scales the random number by the total to get a position along the frequencies laid end
        // to end.
        float x = total * float(LocalRandom().Next()) * kRandomUnitScale;
        for (uint32_t p = 0; p < pool.Count(); ++p) {
            x -= DropFrequency(pool[p]);
            // With frequencies 1 and 3 and x at 2.5, the first entry leaves 1.5 and the second
            // -1.5, so the second is drawn. Subtracting 0 cannot take x below 0, so the comparison
            // must stay strict to keep entries of frequency 0 from being drawn. When no entry
            // brings x below 0, as with a total of 0, the pass adds no item.
            if (x < 0.0f) {
                items.PushBack(pool[p].Get<0>());
                pool.RemoveAt(p);
                break;
            }
        }
    }
}

LootTableRef LootTableInfo::GetLootTable(uint32_t mapId, uint32_t missionId) {
    const LootTableInfo* info = RsRef<LootTableInfo>::Resolve(kLootTablesResource).Get();
    // Map ids come first and mission ids second, so the same mission id under two maps can lead to
    // different tables.
    const MapLoot* map = info != nullptr ? info->lootTables.Find(mapId) : nullptr;
    const LootTableRef* table = map != nullptr ? map->missionLoot.Find(missionId) : nullptr;
    return table != nullptr ? *table : LootTableRef();
}

}  // namespace Yx

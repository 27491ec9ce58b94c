/*
 * Defines the kinds of mech item as reflected records, registers them as a resource and turns a
 * LootID into an item reference. Each attribute list maps text names to members with their
 * defaults, and floats go through a helper that keeps NaN and infinity out. After a chassis has
 * been read, its PostRead repairs the two slot tables so that later code can rely on their keys
 * and counts. Id lookups go through a resolver installed with SetLootIdResolver; until then each
 * id resolves to an empty reference.
 */
#include "game/mechs/data/mech_item.h"

#include "core/seam_registry.h"
#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredItemSize = 72;
constexpr uint32_t kMechItemVersion = 4;
// A group or an emplacement kind offers at most this many slots.
constexpr uint32_t kMaxSlotsPerGroup = 3;

// Serves while no resolver is installed, which lets ResolveLootId call the pointer without a null
// test.
MechItemRef NoLootId(int32_t) { return MechItemRef(); }

LootIdResolver g_lootIdResolver = &NoLootId;

// A float attribute that data cannot make NaN or infinite.
template <class C>
Attribute& FiniteNumber(AttributeDeclarer<C>& d, const char* name, float C::*member, float value, const char* record) {
    // Adds a FiniteAttribute instead of going through d.Member, and returns it after setting the
    // default, so that callers can chain SetDescription in the same way for both.
    return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, record)).SetDefault(Any::MakeFloat(value));
}

}  // namespace

// The base named in each of these lines is the one that the type's GetAttributeList passes to
// holder.Get; a new item kind has to name the same base in both places.
YX_RTTI_DEFINE(MechItem, RTTIObject)
YX_RTTI_DEFINE(Legs, MechItem)
YX_RTTI_DEFINE(Chassis, MechItem)
YX_RTTI_DEFINE(LoadoutItem, MechItem)
YX_RTTI_DEFINE(PaintJob, MechItem)
YX_RTTI_DEFINE(Emplacement, MechItem)

const AttributeList& MechItem::GetAttributeList() {
    static AttributeListHolder holder;
    // Declares the members common to all item kinds. The derived kinds name MechItem as their base
    // in holder.Get and declare just what they add.
    return holder.Get<MechItem, RTTIObject>([](AttributeDeclarer<MechItem>& d) {
        // An item left at -1 cannot be found by id, because ResolveLootId answers -1 with an empty
        // reference before it asks the resolver.
        d.Member("LootID", &MechItem::lootID)
            .SetDefault(Any::Make(int32_t(-1)))
            .SetDescription("The unique ID (among this type) for this piece of loot.");
        d.Member("Prototype", &MechItem::prototype).SetDescription("The prototype for the mech's prototype.");
        d.Member("SubClass", &MechItem::subClass)
            .SetDefault(Any::Make(kMISC_None))
            .SetDescription("The enum specifying sub class of the mech item.");
        d.Member("Description", &MechItem::description).SetDescription("The description of the mech item, used in UI.");
        d.Member("FriendlyName", &MechItem::friendlyName)
            .SetDescription("The friendly name of the mech item, used in UI.");
        FiniteNumber(d, "Power", &MechItem::power, 0.0f, "MechItem")
            .SetDescription("The power of the mech item, used in UI.");
        // More than a UI figure: SlottedItems::SetItem reads it as the number of adjacent weapon
        // slots the item takes. The default 0 is treated there as 1, so a weapon that omits it
        // still fits, while a value above 3 is too wide for any group and is not placed.
        d.Member("SlotCount", &MechItem::slotCount)
            .SetDefault(Any::Make(uint32_t(0)))
            .SetDescription("The size of the mech item, used in UI.");
        d.Member("Ability1", &MechItem::ability1).SetDescription("The first special ability description, used in UI.");
        d.Member("Ability2", &MechItem::ability2).SetDescription("The second special ability description, used in UI.");
        d.Member("SellPrice", &MechItem::sellPrice)
            .SetDefault(Any::Make(uint32_t(0)))
            .SetDescription("The amount of credits earned by selling this item");
        d.Member("BuyPrice", &MechItem::buyPrice)
            .SetDefault(Any::Make(uint32_t(0)))
            .SetDescription("The amount of credits this item costs in the store");
        d.Member("MinLevel", &MechItem::minLevel)
            .SetDefault(Any::Make(uint32_t(1)))
            .SetDescription(" This minimum XP you need to equip this item");
        d.Member("SmallPicture", &MechItem::smallPicture).SetDescription("A icon of this specific item");
        d.Member("Picture", &MechItem::picture).SetDescription("A small picture of this item for showing as loot");
        d.Member("FromMap", &MechItem::fromMap)
            .SetDefault(Any::Make(uint32_t(0)))
            .SetDescription("The map from which this item came from");
        d.Member("FromMission", &MechItem::fromMission)
            .SetDefault(Any::Make(uint32_t(0)))
            .SetDescription("The mission from which this item came from");
    });
}

const AttributeList& Legs::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Legs, MechItem>([](AttributeDeclarer<Legs>& d) {
        d.Member("PrototypeLight", &Legs::prototypeLight)
            .SetDescription("The prototype specifying the Light version of these legs.");
        d.Member("PrototypeMedium", &Legs::prototypeMedium)
            .SetDescription("The prototype specifying the Medium version of these legs.");
        d.Member("PrototypeHeavy", &Legs::prototypeHeavy)
            .SetDescription("The prototype specifying the Heavy version of these legs.");
        d.Member("DriverStance", &Legs::driverStance).SetDescription("The stance for the driver of the mech.");
        d.Member("SpecialAbility", &Legs::specialAbility)
            .SetDefault(Any::Make(kMLSA_None))
            .SetDescription("The ability for the mech.");
        d.Member("ButtStompExplosion", &Legs::buttStompExplosion)
            .SetDescription("Explosion created when butt stomp is triggered.");
        d.Member("ButtStompSound", &Legs::buttStompSound).SetDescription("Sound created when butt stomp is triggered.");
        FiniteNumber(d, "LockdownArmorMultiplier", &Legs::lockdownArmorMultiplier, 1.0f, "Legs")
            .SetDescription("Armor multiplier when mech is locked down.");
        d.Member("LockdownReloadFast", &Legs::lockdownReloadFast)
            .SetDefault(Any::Make(false))
            .SetDescription("Whether to allow fast reload when locked down.");
        d.Member("FootStepExplosions", &Legs::footStepExplosions)
            .SetDefault(Any::Make(false))
            .SetDescription("Whether to trigger explosions on footsteps.");
    });
}

const AttributeList& Chassis::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Chassis, MechItem>([](AttributeDeclarer<Chassis>& d) {
        FiniteNumber(d, "MaxHealth", &Chassis::maxHealth, 400.0f, "Chassis");
        d.Member("ChassisCamSettings", &Chassis::chassisCamSettings);
        d.Member("ChassisDownedCamSettings", &Chassis::chassisDownedCamSettings)
            .SetDescription("The camera settings to switch to when the mech goes down.");
        d.Member("ChassisZoomCamSettings", &Chassis::chassisZoomCamSettings)
            .SetDescription("The camera settings to switch to when the zooming.");
        d.Member("ChassisDamageData", &Chassis::chassisDamageData)
            .SetDescription("Gib data (which specifies damage data) to be used by this chassis.");
        d.Member("WeightClass", &Chassis::weightClass)
            .SetDefault(Any::Make(kMCWC_None))
            .SetDescription("The weight class for this mech: Light, Medium, or Heavy.");
        // Keyed by the first slot of each weapon group: key 5 with count 2 offers slots 5 and 6.
        // PostRead checks the table, and SlottedItems::InitFromSlotCounts builds the slot records
        // from such counts.
        d.Member("SlotSizes", &Chassis::slotSizes).SetDescription("Number of weapon slots available at each position.");
        d.Member("EmplacementSizes", &Chassis::emplacementSizes);
        d.Member("UITemplate", &Chassis::uiTemplate);
        FiniteNumber(d, "EmplacementThrowDistance", &Chassis::emplacementThrowDistance, 30.0f, "Chassis")
            .SetDescription("The distance the player can throw an emplacement when this chassis is equipped.");
        // Like the legs' armor multiplier, this defaults to 1, the factor that changes nothing,
        // whereas Speed and Efficiency below start from 0.
        FiniteNumber(d, "EmplacementCostModifier", &Chassis::emplacementCostModifier, 1.0f, "Chassis")
            .SetDescription("Applied to the cost of emplacements when this chassis is equipped.");
        FiniteNumber(d, "Speed", &Chassis::speed, 0.0f, "Chassis");
        FiniteNumber(d, "Efficiency", &Chassis::efficiency, 0.0f, "Chassis");
    });
}

namespace {

// Drops keys that keep(key) refuses and clamps counts; one line each.
template <class K>
uint32_t CheckSlotTable(HashTable<K, uint32_t>& table, bool (*keep)(K), const char* tableName, const char* item,
                        int32_t lootId) {
    // Counts one change per repaired entry. For SlotSizes with 3 at key 2, 7 at key 5 and 1 at key
    // 6, the 7 is cut to 3 and key 6 is dropped, which gives 2.
    uint32_t changes = 0;
    Array<K> dropped;
    for (auto& entry : table) {
        // The key is tested first, so an entry with both a refused key and too large a count is
        // dropped and counted once, not clamped as well.
        if (!keep(entry.key)) {
            // Refused keys are only collected here, because removing an entry while the loop still
            // walks the table could upset the iteration.
            dropped.PushBack(entry.key);
        } else if (entry.value > kMaxSlotsPerGroup) {
            Trace::Printf(TT_Gameplay, TL_Error, "Chassis '%s' (LootID %d): %s count %u at %d clamped to %u", item,
                          lootId, tableName, entry.value, int32_t(entry.key), kMaxSlotsPerGroup);
            // The message above has to be logged before this write, or it would show the clamped
            // count instead of the one in the data.
            entry.value = kMaxSlotsPerGroup;
            ++changes;
        }
    }
    for (K key : dropped) {
        Trace::Printf(TT_Gameplay, TL_Error, "Chassis '%s' (LootID %d): %s key %d is no slot position, dropped", item,
                      lootId, tableName, int32_t(key));
        table.Remove(key);
        ++changes;
    }
    return changes;
}

bool IsGroupStart(InventorySlots slot) {
    // Must accept the same keys as IsGroupKey in loadout.cpp, which works them out by arithmetic.
    // A key accepted only here would be skipped by InitFromSlotCounts, and the mech would lack
    // those slots without a message.
    return slot == kSLOT_LeftShoulder1 || slot == kSLOT_LeftArm1 || slot == kSLOT_RightShoulder1 ||
           slot == kSLOT_RightArm1;
}

// The upper bound kEMP_SLOT_Num is itself refused. Loadout::Validate applies the same bounds to a
// loadout's emplacement keys, so the two have to change together.
bool IsEmplacementSlot(EmplacementSlots slot) { return slot >= kEMP_SLOT_Up && slot < kEMP_SLOT_Num; }

}  // namespace

uint32_t Chassis::CheckSlotTables(const char* itemName) {
    // The name is printed with %s, which must not be given a null pointer.
    const char* name = itemName != nullptr ? itemName : "";
    // Both tables are checked whatever the first one yields. The sum is the total number of
    // repairs, with 0 meaning that the tables were already in shape.
    return CheckSlotTable(slotSizes, &IsGroupStart, "SlotSizes", name, lootID) +
           CheckSlotTable(emplacementSizes, &IsEmplacementSlot, "EmplacementSizes", name, lootID);
}

void Chassis::PostRead(TextInputDataStream& stream) {
    MechItem::PostRead(stream);
    // The count is not used: a bad table is repaired and logged, and the chassis still loads. A
    // loadout with a bad key is refused by Loadout::Validate instead. The source name lets the log
    // lines point to the data at fault.
    CheckSlotTables(stream.SourceName());
}

const AttributeList& LoadoutItem::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LoadoutItem, MechItem>([](AttributeDeclarer<LoadoutItem>& d) {
        d.Member("Icon", &LoadoutItem::icon)
            .SetDefault(Any::Make(int32_t(0)))
            .SetDescription("The identifier for the icon.");
        d.Member("ItemClass", &LoadoutItem::itemClass)
            .SetDefault(Any::Make(kLIC_None))
            .SetDescription("The class of item.  Used for consolidating sound effects.");
        FiniteNumber(d, "Range", &LoadoutItem::range, 0.0f, "LoadoutItem");
        // An integer cannot be NaN or infinite, so this goes through d.Member, unlike Range above
        // it.
        d.Member("Rate", &LoadoutItem::rate).SetDefault(Any::Make(int32_t(0)));
    });
}

const AttributeList& PaintJob::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PaintJob, MechItem>([](AttributeDeclarer<PaintJob>& d) {
        d.Member("PaintJobOutfit", &PaintJob::paintJobOutfit)
            .SetDescription("The outfit file that defines the material modifiers.");
    });
}

const AttributeList& Emplacement::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Emplacement, MechItem>([](AttributeDeclarer<Emplacement>& d) {
        d.Member("ScrapCost", &Emplacement::scrapCost)
            .SetDefault(Any::Make(int32_t(2)))
            .SetDescription("The cost to create the emplacement.");
        d.Member("Icon", &Emplacement::icon)
            .SetDefault(Any::Make(int32_t(0)))
            .SetDescription("The identifier for the icon.");
        FiniteNumber(d, "GridRadius", &Emplacement::gridRadius, 10.0f, "Emplacement")
            .SetDescription("The size of the area the emplacement takes up in the turret grid.");
        // The finite check is no range check, and the default itself is -1, so code that reads
        // this radius must expect a value below zero.
        FiniteNumber(d, "RangeRadius", &Emplacement::rangeRadius, -1.0f, "Emplacement")
            .SetDescription(
                "The size of the area the emplacement can affect.  Like, the range of the machine gun on the turret.");
        d.Member("ChatterType", &Emplacement::chatterType)
            .SetDefault(Any::Make(kCEMT_None))
            .SetDescription("The type of emplacement as recoginized by the chatter manager.");
        d.Member("Upgrade", &Emplacement::upgrade).SetDescription("The emplacement this will upgrade to.");
        d.Member("UpgradeType", &Emplacement::upgradeType)
            .SetDefault(Any::Make(kEUT_None))
            .SetDescription("The attribute that is upgraded on the battlefield.");
    });
}

Rs_Descriptor& MechItem::StaticRsDescriptor() {
    // Static so that the descriptor outlives the call: the function returns a reference to a
    // registered descriptor that callers may keep.
    static Rs_Descriptor descriptor{"MechItem",
                                    "MItem",
                                    "Defines any piece of loot you can apply on a mech or driver",
                                    kDeclaredItemSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    kMechItemVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<MechItem>(kMEMTAG_GameRsrc)};
    // Initialised on the first call only, so later calls do not register again. The plain Register
    // is enough here because the chassis checks run from PostRead, while Loadout supplies a reader
    // of its own to add its Validate step.
    static Rs_Descriptor& registered = RsTextRecord<MechItem>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_mechItemDescriptor = MechItem::StaticRsDescriptor();

LootIdResolver SetLootIdResolver(LootIdResolver resolver) {
    const LootIdResolver previous = g_lootIdResolver;
    // Null puts NoLootId back, so the stored pointer is never null.
    g_lootIdResolver = resolver != nullptr ? resolver : &NoLootId;
    // The built-in fallback is reported as null. A caller can therefore hand the returned value
    // straight back to this function and restore the earlier state, whether or not a resolver was
    // installed before.
    return previous == &NoLootId ? nullptr : previous;
}
// The condition becomes true once a resolver other than the fallback is in place.
YX_SEAM("SetLootIdResolver", "game/mechs/data", g_lootIdResolver != &NoLootId);

// Only -1 means no item here. An id of 0 goes to the resolver because it may be a real one, and so
// do other negative numbers. The early test also spares each resolver from handling -1 itself.
MechItemRef ResolveLootId(int32_t lootId) { return lootId == -1 ? MechItemRef() : g_lootIdResolver(lootId); }

// Null covers an id of -1, a resolver not yet installed, and an id whose reference does not
// resolve. The item's kind is not checked, so a caller that needs a Legs or a Chassis has to ask
// for that kind, as Loadout::IsValid does with FindMechItemAs.
MechItem* FindMechItem(int32_t lootId) { return ResolveLootId(lootId).Get(); }

}  // namespace Yx

/*
 * Checks mech item records from their attribute lists up to the lookups that game code uses. Most
 * tests write records as text, load them through the fixture, and then reach the items by resource
 * reference or by loot id through the fixture's map. The attribute test needs no records and works
 * on the static lists. The others cover defaults, the choice of class by type name, lookups that
 * fail, slot tables that are mended while loading, and the achievement a hat and jacket earn
 * together. The id map is emptied for each fixture test, so the same small ids are used again and
 * again.
 */
#include "game/mechs/data/mech_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/mechs/data/war_chest.h"
#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class MechItemTest : public test::MechDataFixture {};

// Keeps the order of the list, so comparing the result with a vector checks order as well as
// content.
std::vector<std::string> AttributeNames(const AttributeList& list) {
    std::vector<std::string> names;
    for (const Attribute* attribute : list)
        names.push_back(attribute->CStr());
    return names;
}

// A missing attribute gives an empty string instead of a crash. The texts expected below are not
// empty, so a missing attribute still fails its comparison.
std::string Description(const AttributeList& list, const char* name) {
    const Attribute* attribute = list.FindByName(name);
    return attribute != nullptr ? attribute->Description().CStr() : "";
}

// A plain TEST, since the attribute lists are static and need neither records nor a resolver.
TEST(MechItem, AttributesFollowDeclarationOrderParentFirstAndCheckThemselves) {
    // The attributes every item inherits, in order. The lists for Hat and Emplacement below are
    // built by appending to this one, so a new MechItem attribute has to be added here once, at
    // its place in the declaration.
    const std::vector<std::string> base = {
        "LootID",   "Prototype", "SubClass", "Description", "FriendlyName", "Power",   "SlotCount", "Ability1",
        "Ability2", "SellPrice", "BuyPrice", "MinLevel",    "SmallPicture", "Picture", "FromMap",   "FromMission"};
    EXPECT_EQ(AttributeNames(MechItem::GetAttributeList()), base);
    // Starts from a copy of the base names because inherited attributes come first; the eight
    // names that follow are those Hat has beyond MechItem.
    std::vector<std::string> hat = base;
    for (const char* name :
         {"MeshSet", "Joint", "PosOffset", "RotOffset", "SaluteAnim", "AltSaluteAnim", "Skinned", "Achievement"})
        hat.push_back(name);
    EXPECT_EQ(AttributeNames(Hat::GetAttributeList()), hat);
    std::vector<std::string> emplacement = base;
    for (const char* name : {"ScrapCost", "Icon", "GridRadius", "RangeRadius", "ChatterType", "Upgrade", "UpgradeType"})
        emplacement.push_back(name);
    EXPECT_EQ(AttributeNames(Emplacement::GetAttributeList()), emplacement);

    // Every field registered once, within its class.
    const struct {
        // A reference to the class's own static list, paired with the size of that same class. The
        // two must name the same type in every row, or the check would measure the fields against
        // the wrong object size.
        const AttributeList& list;
        size_t size;
        const char* name;
    } classes[] = {{MechItem::GetAttributeList(), sizeof(MechItem), "MechItem"},
                   {Legs::GetAttributeList(), sizeof(Legs), "Legs"},
                   {Chassis::GetAttributeList(), sizeof(Chassis), "Chassis"},
                   {LoadoutItem::GetAttributeList(), sizeof(LoadoutItem), "LoadoutItem"},
                   {PaintJob::GetAttributeList(), sizeof(PaintJob), "PaintJob"},
                   {Emplacement::GetAttributeList(), sizeof(Emplacement), "Emplacement"},
                   {Head::GetAttributeList(), sizeof(Head), "Head"},
                   {Hat::GetAttributeList(), sizeof(Hat), "Hat"},
                   {Jacket::GetAttributeList(), sizeof(Jacket), "Jacket"},
                   {Pants::GetAttributeList(), sizeof(Pants), "Pants"},
                   {Accessory::GetAttributeList(), sizeof(Accessory), "Accessory"},
                   {DriverOutfit::GetAttributeList(), sizeof(DriverOutfit), "DriverOutfit"},
                   {Loadout::GetAttributeList(), sizeof(Loadout), "Loadout"},
                   {SlottedItems::GetAttributeList(), sizeof(SlottedItems), "SlottedItems"},
                   {ItemSlot::GetAttributeList(), sizeof(ItemSlot), "ItemSlot"},
                   {WarChest::GetAttributeList(), sizeof(WarChest), "WarChest"},
                   {PlayerWarChest::GetAttributeList(), sizeof(PlayerWarChest), "PlayerWarChest"},
                   {WarchestItem::GetAttributeList(), sizeof(WarchestItem), "WarchestItem"},
                   {PlayerWarchestItem::GetAttributeList(), sizeof(PlayerWarchestItem), "PlayerWarchestItem"}};
    // A result of 0 means the list passed. The class name is streamed into the failure message,
    // because all rows share this one line.
    for (const auto& c : classes)
        EXPECT_EQ(CheckAttributeList(c.list, uint32_t(c.size), c.name), 0u) << c.name;

    // Help texts as the data tools show them, quirks kept.
    EXPECT_EQ(Description(LoadoutItem::GetAttributeList(), "ItemClass"),
              "The class of item.  Used for consolidating sound effects.");
    // The comparison is exact, leading space and spelling included, so tidying a help text in the
    // class also means changing it here.
    EXPECT_EQ(Description(MechItem::GetAttributeList(), "MinLevel"), " This minimum XP you need to equip this item");
    EXPECT_EQ(Description(Emplacement::GetAttributeList(), "ChatterType"),
              "The type of emplacement as recoginized by the chatter manager.");
    EXPECT_EQ(Description(Jacket::GetAttributeList(), "MeshSet"), "The jackets's mesh set");
    EXPECT_EQ(Description(Hat::GetAttributeList(), "AltSaluteAnim"), "The salute animation this hat unlocks");
}

// Each record sets LootID and nothing else, so every other value read back is the one the class
// starts with. LootID has to be there, because the lookups below go by it.
TEST_F(MechItemTest, RecordsThatOmitTheirKeysGiveTheDefaults) {
    AddRecords({{"Items/Chassis.MItem", "Chassis { LootID = 1; }"},
                {"Items/Turret.MItem", "Emplacement { LootID = 2; }"},
                {"Items/Base.MItem", "MechItem { LootID = 3; }"},
                {"Items/Legs.MItem", "Legs { LootID = 4; }"},
                {"Items/Head.MItem", "Head { LootID = 5; }"},
                {"Items/Pants.MItem", "Pants { LootID = 6; }"}});
    const auto* chassis = FindMechItemAs<Chassis>(1);
    // ASSERT, not EXPECT: the lines that follow dereference the pointer, and a record that failed
    // to load would otherwise crash the test.
    ASSERT_NE(chassis, nullptr);
    EXPECT_EQ(chassis->maxHealth, 400.0f);
    EXPECT_EQ(chassis->emplacementThrowDistance, 30.0f);
    EXPECT_EQ(chassis->emplacementCostModifier, 1.0f);
    EXPECT_EQ(chassis->weightClass, kMCWC_None);
    // Without SlotSizes the table is empty; no group is filled in by default.
    EXPECT_EQ(chassis->slotSizes.Count(), 0u);
    const auto* turret = FindMechItemAs<Emplacement>(2);
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(turret->scrapCost, 2);
    EXPECT_EQ(turret->gridRadius, 10.0f);
    // The two radii have different defaults: gridRadius starts at 10, rangeRadius at -1. A record
    // that omits RangeRadius therefore reads back as a negative number, not as zero.
    EXPECT_EQ(turret->rangeRadius, -1.0f);
    EXPECT_EQ(turret->chatterType, kCEMT_None);
    EXPECT_FALSE(turret->upgrade.IsValid());
    const MechItem* base = FindMechItem(3);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->minLevel, 1u);
    EXPECT_EQ(base->slotCount, 0u);
    EXPECT_FALSE(base->friendlyName.IsValid());
    EXPECT_FALSE(base->description.IsValid());
    EXPECT_FALSE(base->prototype);
    const auto* legs = FindMechItemAs<Legs>(4);
    ASSERT_NE(legs, nullptr);
    EXPECT_EQ(legs->lockdownArmorMultiplier, 1.0f);
    EXPECT_EQ(legs->specialAbility, kMLSA_None);
    EXPECT_TRUE(legs->buttStompExplosion == ExplosionData());
    EXPECT_TRUE(legs->buttStompSound.IsEmpty());
    // Ids 5 and 6 are the head and the pants above. Both are viewed through PilotWearItem, where
    // the shared offsets and joint live. The static_cast does no check of its own, so this list
    // must hold ids of pilot wear; a null result stays null and is caught by the ASSERT.
    for (int32_t id : {5, 6}) {
        const auto* wear = static_cast<const PilotWearItem*>(FindMechItem(id));
        ASSERT_NE(wear, nullptr) << id;
        EXPECT_EQ(wear->posOffset, vec3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(wear->rotOffset, vec3(0.0f, 0.0f, 0.0f));
        EXPECT_TRUE(wear->joint.IsEmpty());
    }
    EXPECT_EQ(FindMechItemAs<Head>(5)->type, kHDT_None);
}

TEST_F(MechItemTest, TheRecordsTypeNameSelectsTheKind) {
    const struct {
        const char* type;
        // Held by reference because types are compared by address further down: a copy would never
        // be equal to the type an item reports.
        const RTTIType& kind;
    } kinds[] = {{"Legs", Legs::StaticType()},
                 {"Chassis", Chassis::StaticType()},
                 {"LoadoutItem", LoadoutItem::StaticType()},
                 {"PaintJob", PaintJob::StaticType()},
                 {"Emplacement", Emplacement::StaticType()},
                 {"Head", Head::StaticType()},
                 {"Hat", Hat::StaticType()},
                 {"Jacket", Jacket::StaticType()},
                 {"Pants", Pants::StaticType()},
                 {"Accessory", Accessory::StaticType()}};
    // Counts up by one per kind, from 100 for Legs to 109 for Accessory, so that no record takes
    // over another's entry in the id map.
    int32_t id = 100;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.type);
        const MechItemRef ref = AddItem(std::string("Items/") + kind.type + ".MItem",
                                        std::string(kind.type) + " { LootID = " + std::to_string(id) + "; }");
        const MechItem* item = ref.Get();
        ASSERT_NE(item, nullptr);
        // Compares the exact type. An item built as plain MechItem, or as a parent of the named
        // class, would fail here even though its LootID had been read correctly.
        EXPECT_EQ(&item->GetType(), &kind.kind);
        EXPECT_EQ(item->lootID, id);
        // The lookup by id must lead to the very object the reference gave, not to a second copy.
        EXPECT_EQ(FindMechItem(id), item);
        ++id;
    }
    // A record of a type that is no item is refused.
    test::TraceCapture trace;
    // The entry is filed under MechItem's descriptor while its text names a DriverOutfit. Nothing
    // loads, so the fixture enters no id for it, and the reference resolves to null.
    EXPECT_EQ(AddItem("Items/NotAnItem.MItem", "DriverOutfit { HeadID = 1; }").Get(), nullptr);
    EXPECT_GE(trace.ErrorCount(), 1);
}

TEST_F(MechItemTest, LookupsYieldNoItemForUnknownIdsAndOtherKinds) {
    AddRecords({{"Items/Chassis.MItem", "Chassis { LootID = 7; }"}});
    EXPECT_EQ(FindMechItem(8), nullptr);  // absent: no default item
    // An unknown id gives an invalid reference, and so does -1, the value an outfit holds for a
    // part that is not chosen.
    EXPECT_FALSE(ResolveLootId(8).IsValid());
    EXPECT_FALSE(ResolveLootId(-1).IsValid());
    EXPECT_NE(FindMechItemAs<Chassis>(7), nullptr);
    EXPECT_EQ(FindMechItemAs<Legs>(7), nullptr);  // a legs id naming a chassis is no legs
    // The lookup by reference applies the same check of kind as the one by id: the record exists,
    // but asking for Legs yields null.
    EXPECT_EQ(GetMechItemAs<Legs>(MechItemRef::Resolve("Items/Chassis.MItem")), nullptr);
    // Without a resolver no id is known.
    const LootIdResolver installed = SetLootIdResolver(nullptr);
    EXPECT_EQ(FindMechItem(7), nullptr);
    SetLootIdResolver(installed);
}

TEST_F(MechItemTest, SlotTablesRoundTripAndAreCheckedWhenRead) {
    // Counts of 1 to 3 on valid keys, so this record loads unchanged and the round trip compares
    // like with like.
    const MechItemRef ref = AddItem("Items/Chassis.MItem",
                                    "Chassis { LootID = 1; WeightClass = kMCWC_Medium; SlotSizes = { "
                                    "kSLOT_LeftShoulder1 = 2; kSLOT_RightArm1 = 3; }; EmplacementSizes = { "
                                    "kEMP_SLOT_Up = 1; kEMP_SLOT_Right = 1; }; UITemplate = \"Medium\"; }");
    auto* chassis = GetMechItemAs<Chassis>(ref);
    ASSERT_NE(chassis, nullptr);
    TextOutputDataStream out;
    ASSERT_TRUE(WriteRTTIObject(out, chassis));
    Chassis back;
    // ReadObject takes a pointer to the base class, aimed here at an existing chassis. The object
    // is filled in place, which is why the checks below look at back itself.
    RTTIObject* object = &back;
    TextInputDataStream in(out.Text().CStr(), out.Text().Length());
    ASSERT_TRUE(ReadObject(in, object, &Chassis::StaticType())) << out.Text().CStr();
    EXPECT_EQ(back.slotSizes.Count(), 2u);
    EXPECT_EQ(*back.slotSizes.Find(kSLOT_LeftShoulder1), 2u);
    EXPECT_EQ(*back.slotSizes.Find(kSLOT_RightArm1), 3u);
    // Find returns null for a group that is not listed, so a caller must test the pointer before
    // reading a count.
    EXPECT_EQ(back.slotSizes.Find(kSLOT_LeftArm1), nullptr);  // absent: no slots there
    EXPECT_EQ(back.emplacementSizes.Count(), 2u);
    EXPECT_EQ(back.uiTemplate, String("Medium"));
    EXPECT_EQ(back.weightClass, kMCWC_Medium);

    // Keys that are no group start or slot are dropped, counts above 3
    // clamped, one line each.
    test::TraceCapture trace;
    // Five faults, one report each: kSLOT_LeftShoulder2, kSLOT_Melee and kEMP_SLOT_Num are
    // dropped, while 9 and 4 are both cut to 3. That leaves one entry in each table. Unlike a
    // Loadout resource with a bad group key, which does not load at all, a chassis is mended and
    // kept.
    const MechItemRef bad = AddItem("Items/Bad.MItem",
                                    "Chassis { LootID = 2; SlotSizes = { kSLOT_LeftShoulder2 = 1; kSLOT_LeftArm1 = 9; "
                                    "kSLOT_Melee = 1; }; EmplacementSizes = { kEMP_SLOT_Num = 1; kEMP_SLOT_Down = 4; "
                                    "}; }");
    const auto* checked = GetMechItemAs<Chassis>(bad);
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->slotSizes.Count(), 1u);
    EXPECT_EQ(*checked->slotSizes.Find(kSLOT_LeftArm1), 3u);
    EXPECT_EQ(checked->emplacementSizes.Count(), 1u);
    EXPECT_EQ(*checked->emplacementSizes.Find(kEMP_SLOT_Down), 3u);
    EXPECT_EQ(trace.ErrorCount(), 5);
    // The report names the item by its LootID, so that the faulty record can be found among many.
    EXPECT_TRUE(trace.Contains("LootID 2"));
}

TEST_F(MechItemTest, HatAndJacketOfOneAchievementEarnIt) {
    // Items 1, 2 and 6 share one achievement, so wrong kinds can be tried without the achievement
    // itself differing. Items 4, 5 and 7 set none.
    AddRecords({{"Items/HatA.MItem", "Hat { LootID = 1; Achievement = kACHV_CRAZY_RAZ; }"},
                {"Items/JacketA.MItem", "Jacket { LootID = 2; Achievement = kACHV_CRAZY_RAZ; }"},
                {"Items/JacketB.MItem", "Jacket { LootID = 3; Achievement = kACHV_MP_EUROPE; }"},
                {"Items/HatNone.MItem", "Hat { LootID = 4; }"},
                {"Items/JacketNone.MItem", "Jacket { LootID = 5; }"},
                {"Items/HatAsJacket.MItem", "Hat { LootID = 6; Achievement = kACHV_CRAZY_RAZ; }"},
                {"Items/PantsA.MItem", "Pants { LootID = 7; }"}});
    // Equality by itself is not enough. Pair 4 and 5 agrees on having no achievement and still
    // earns nothing, and pair 1 and 6 agrees on a real one but has a hat in the jacket's place.
    const struct {
        int32_t hat;
        int32_t jacket;
        AchievementIDTypes expected;
    } cases[] = {
        {1, 2, kACHV_CRAZY_RAZ},  // equal and positive
        {1, 3, kACHV_DEFAULT},    // different
        {4, 5, kACHV_DEFAULT},    // both none
        {1, 6, kACHV_DEFAULT},    // the jacket id names a hat
        {7, 2, kACHV_DEFAULT},    // the hat id names pants
        {1, -1, kACHV_DEFAULT},   // no jacket
        {99, 2, kACHV_DEFAULT},   // an unknown id
    };
    for (const auto& c : cases) {
        // A new outfit for each case, so no id is carried over from the one before.
        DriverOutfit outfit;
        outfit.hatID = c.hat;
        outfit.jacketID = c.jacket;
        EXPECT_EQ(outfit.GetHatAndJacketAchievement(), c.expected) << c.hat << " " << c.jacket;
    }
}

}  // namespace
}  // namespace Yx

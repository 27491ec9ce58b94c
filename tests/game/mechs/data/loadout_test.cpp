/*
 * Pins down how weapons settle into a chassis's slot groups, which loadouts count as valid, and
 * who owns the resource holds behind the placed items. The fixture loads a small set of item
 * records, builds empty groups from a chassis's slot sizes, and renders the groups as a string, so
 * that one comparison covers every record at once. The placement tests check return codes and that
 * string. The hold tests swap counting hooks in for the real ones and compare the running totals
 * after each copy, assignment and destruction.
 */
#include "game/mechs/data/loadout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "object/text/compiled_attributes.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_clump.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Weapons: single slot 10 and 11, single by default 12 (no SlotCount),
// two slots 20 and 21, three slots 30. Legs 1, chassis 2 (3/3/3/3) and 3
// (2/2/0/3), paint job 4, turret 8.
class LoadoutTest : public test::MechDataFixture {
protected:
    void SetUp() override {
        test::MechDataFixture::SetUp();
        // Small.MItem leaves kSLOT_RightShoulder1 out of its SlotSizes, and chassis 3 then has no
        // right shoulder group at all, not one of length zero. The placement and span tests depend
        // on that difference.
        AddRecords({{"Items/Legs.MItem", "Legs { LootID = 1; }"},
                    {"Items/Full.MItem",
                     "Chassis { LootID = 2; SlotSizes = { kSLOT_LeftShoulder1 = 3; kSLOT_LeftArm1 = 3; "
                     "kSLOT_RightShoulder1 = 3; kSLOT_RightArm1 = 3; }; }"},
                    {"Items/Small.MItem",
                     "Chassis { LootID = 3; SlotSizes = { kSLOT_LeftShoulder1 = 2; kSLOT_LeftArm1 = 2; "
                     "kSLOT_RightArm1 = 3; }; }"},
                    {"Items/Paint.MItem", "PaintJob { LootID = 4; }"},
                    {"Items/Turret.MItem", "Emplacement { LootID = 8; }"},
                    {"Items/GunA.MItem", "LoadoutItem { LootID = 10; SlotCount = 1; }"},
                    {"Items/GunB.MItem", "LoadoutItem { LootID = 11; SlotCount = 1; }"},
                    {"Items/GunZ.MItem", "LoadoutItem { LootID = 12; }"},
                    {"Items/GunD.MItem", "LoadoutItem { LootID = 20; SlotCount = 2; }"},
                    {"Items/GunE.MItem", "LoadoutItem { LootID = 21; SlotCount = 2; }"},
                    {"Items/GunT.MItem", "LoadoutItem { LootID = 30; SlotCount = 3; }"}});
    }

    // Starts from empty groups sized by the chassis. The id must belong to a chassis among the
    // records of SetUp, because the lookup's result is dereferenced directly.
    static SlottedItems ItemsFor(int32_t chassisId) {
        SlottedItems items;
        items.InitFromSlotCounts(FindMechItemAs<Chassis>(chassisId)->slotSizes);
        return items;
    }

    // Every group as "LS[V10 U E]": V<id> a placed item, U taken, E empty.
    static std::string Describe(const SlottedItems& items) {
        std::string out;
        // A fixed list, so the text does not depend on the map's own order. Each group is found
        // under the key of its first slot.
        const struct {
            InventorySlots key;
            const char* name;
        } groups[] = {
            {kSLOT_LeftShoulder1, "LS"}, {kSLOT_LeftArm1, "LA"}, {kSLOT_RightShoulder1, "RS"}, {kSLOT_RightArm1, "RA"}};
        for (const auto& group : groups) {
            const Array<ItemSlot>* records = items.groups.Find(group.key);
            // A group the chassis lacks is left out of the text: chassis 3 empty reads "LS[E E]
            // LA[E E] RA[E E E]", without RS.
            if (records == nullptr)
                continue;
            out += out.empty() ? "" : " ";
            out += std::string(group.name) + "[";
            for (uint32_t i = 0; i < records->Count(); ++i) {
                const ItemSlot& record = (*records)[i];
                out += i == 0 ? "" : " ";
                if (record.status == kSS_Valid)
                    out += "V" + std::to_string(record.item);
                else
                    out += record.status == kSS_Unavailable ? "U" : "E";
                // A taken or empty record must carry item -1. One that kept an old id would print
                // as, say, "U?20" and fail the comparison.
                if (record.status != kSS_Valid && record.item != -1)
                    out += "?" + std::to_string(record.item);
            }
            out += "]";
        }
        return out;
    }
};

struct Placement {
    int32_t slot;
    int32_t id;  // an id the lookup does not hold places no item
};

// Each case builds fresh groups, fills them with the before list, makes one more placement, and
// checks the return code, all groups and the moved slot. Whole groups are compared so that a
// placement disturbing a neighbour shows up too.
TEST_F(LoadoutTest, PlacementFollowsTheSlotRules) {
    const struct {
        const char* label;
        int32_t chassis;
        std::vector<Placement> before;
        Placement place;
        // As the cases have it: 0 changes nothing, 1 puts a single item into an empty slot, 2 only
        // clears, and 3 is a placement that displaced something or spans several slots, even when
        // the group was empty.
        int32_t code;
        const char* after;
        // The slot a displaced single item was moved from, or -1. With 10 in LeftShoulder1,
        // placing 20 at LeftShoulder3 starts at the group's first slot, takes the first two and
        // leaves the third for 10, so LeftShoulder1 is reported.
        int32_t rearranged;
    } cases[] = {
        {"one slot where asked", 2, {}, {kSLOT_LeftArm2, 10}, 1, "LS[E E E] LA[E V10 E] RS[E E E] RA[E E E]", -1},
        {"two slots start at the group's first slot",
         2,
         {},
         {kSLOT_RightShoulder2, 20},
         3,
         "LS[E E E] LA[E E E] RS[V20 U E] RA[E E E]",
         -1},
        {"a single item in the first slot moves to the third",
         2,
         {{kSLOT_LeftShoulder1, 10}},
         {kSLOT_LeftShoulder3, 20},
         3,
         "LS[V20 U V10] LA[E E E] RS[E E E] RA[E E E]",
         kSLOT_LeftShoulder1},
        {"a spanning item in the first slot is replaced",
         2,
         {{kSLOT_LeftShoulder1, 21}},
         {kSLOT_LeftShoulder3, 20},
         3,
         "LS[V20 U E] LA[E E E] RS[E E E] RA[E E E]",
         -1},
        {"three slots do not fit a group of two",
         3,
         {{kSLOT_LeftShoulder2, 11}},
         {kSLOT_LeftShoulder1, 30},
         0,
         "LS[E V11] LA[E E] RA[E E E]",
         -1},
        {"one slot into a taken slot clears the spanning item",
         2,
         {{kSLOT_LeftArm1, 20}},
         {kSLOT_LeftArm2, 10},
         3,
         "LS[E E E] LA[E V10 E] RS[E E E] RA[E E E]",
         -1},
        {"a single item displaced by a spanning one",
         2,
         {{kSLOT_RightArm2, 11}},
         {kSLOT_RightArm1, 20},
         3,
         "LS[E E E] LA[E E E] RS[E E E] RA[V20 U E]",
         -1},
        {"three slots fill a group of three",
         3,
         {{kSLOT_RightArm3, 10}},
         {kSLOT_RightArm3, 30},
         3,
         "LS[E E] LA[E E] RA[V30 U U]",
         -1},
        {"no SlotCount takes one slot",
         2,
         {},
         {kSLOT_RightArm3, 12},
         1,
         "LS[E E E] LA[E E E] RS[E E E] RA[E E V12]",
         -1},
        {"no SlotCount beside a spanning item",
         2,
         {{kSLOT_LeftArm1, 20}},
         {kSLOT_LeftArm3, 12},
         1,
         "LS[E E E] LA[V20 U V12] RS[E E E] RA[E E E]",
         -1},
        {"a group the chassis does not offer", 3, {}, {kSLOT_RightShoulder1, 10}, 0, "LS[E E] LA[E E] RA[E E E]", -1},
        {"a slot beyond the group's offer", 3, {}, {kSLOT_LeftShoulder3, 10}, 0, "LS[E E] LA[E E] RA[E E E]", -1},
        {"a slot without a group", 2, {}, {kSLOT_Melee, 10}, 0, "LS[E E E] LA[E E E] RS[E E E] RA[E E E]", -1},
        {"no item clears the slot",
         2,
         {{kSLOT_LeftArm1, 20}},
         {kSLOT_LeftArm2, 99},
         2,
         "LS[E E E] LA[E E E] RS[E E E] RA[E E E]",
         -1},
        {"no item on an empty slot changes nothing",
         2,
         {},
         {kSLOT_LeftArm2, 99},
         0,
         "LS[E E E] LA[E E E] RS[E E E] RA[E E E]",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SlottedItems items = ItemsFor(c.chassis);
        // A setup placement that returns 0 would leave the case testing another starting state, so
        // it ends the test.
        for (const Placement& p : c.before)
            ASSERT_NE(items.SetItem(p.slot, ResolveLootId(p.id)), 0);
        // Reset after the setup, so that the value checked below can only come from the placement
        // under test.
        items.rearrangedSlot = -1;
        EXPECT_EQ(items.SetItem(c.place.slot, ResolveLootId(c.place.id)), c.code);
        EXPECT_EQ(Describe(items), c.after);
        EXPECT_EQ(items.rearrangedSlot, c.rearranged);
    }
}

// Item 30 fills all three right arm slots. Clearing its last slot empties the group and returns 2,
// so the next clear of RightArm2 finds nothing and returns 0, as does a slot without a group. Item
// 10 in the left arm must survive all three calls.
TEST_F(LoadoutTest, ClearingAnySlotOfASpanningItemClearsAllOfIt) {
    SlottedItems items = ItemsFor(2);
    items.SetItem(kSLOT_RightArm1, ResolveLootId(30));
    items.SetItem(kSLOT_LeftArm3, ResolveLootId(10));
    EXPECT_EQ(items.ClearSlot(kSLOT_RightArm3), 2);
    EXPECT_EQ(items.ClearSlot(kSLOT_RightArm2), 0);
    EXPECT_EQ(items.ClearSlot(kSLOT_Ranged), 0);
    EXPECT_EQ(Describe(items), "LS[E E E] LA[E E V10] RS[E E E] RA[E E E]");
}

TEST_F(LoadoutTest, SpansFilledSlotsAndTheRecordOfASlotNotOffered) {
    SlottedItems items = ItemsFor(3);
    // With no groups there is no slot left to fill, so the answer is true.
    EXPECT_TRUE(Loadout::AreAllSlotsFilled(SlottedItems()));
    EXPECT_FALSE(Loadout::AreAllSlotsFilled(items));
    items.SetItem(kSLOT_LeftShoulder1, ResolveLootId(20));
    items.SetItem(kSLOT_LeftArm2, ResolveLootId(10));
    items.SetItem(kSLOT_LeftArm1, ResolveLootId(11));
    items.SetItem(kSLOT_RightArm1, ResolveLootId(30));
    // Slots taken by a spanning item count as filled: 20 covers both left shoulder slots and 30
    // all three right arm slots, with 11 and 10 side by side in the left arm.
    EXPECT_TRUE(Loadout::AreAllSlotsFilled(items));
    // Only the slot where an item starts reports its span. The slots it takes further on give 0,
    // the same as slots the chassis does not offer, so 0 alone does not mean empty.
    const struct {
        int32_t slot;
        uint32_t span;
    } spans[] = {{kSLOT_LeftShoulder1, 2}, {kSLOT_LeftShoulder2, 0}, {kSLOT_LeftArm1, 1},      {kSLOT_LeftArm2, 1},
                 {kSLOT_RightArm1, 3},     {kSLOT_RightArm3, 0},     {kSLOT_LeftShoulder3, 0}, {kSLOT_Melee, 0}};
    for (const auto& s : spans)
        EXPECT_EQ(items.GetItemSpan(s.slot), s.span) << s.slot;
    // A slot the chassis does not offer reads as unavailable with id 0.
    for (int32_t slot : {int32_t(kSLOT_LeftShoulder3), int32_t(kSLOT_RightShoulder1), int32_t(kSLOT_Melee), 14, -1}) {
        const ItemSlot& record = Loadout::GetSlotItem(slot, items);
        EXPECT_EQ(record.status, kSS_Unavailable) << slot;
        EXPECT_EQ(record.item, 0) << slot;
        EXPECT_EQ(record.hold, nullptr);
    }
    EXPECT_EQ(Loadout::GetSlotItem(kSLOT_LeftArm2, items).item, 10);
}

// Both ids must resolve, and to the right kind: {2, 2} fails because 2 is a chassis, not legs, and
// {1, 99} because 99 is unknown. The valid pair has no paint job, weapons or emplacements, so none
// of these is required.
TEST_F(LoadoutTest, ValidityNeedsLegsAndChassisOfTheirKinds) {
    const struct {
        int32_t legs;
        int32_t chassis;
        bool valid;
    } cases[] = {{1, 2, true}, {2, 2, false}, {1, 1, false}, {-1, 2, false}, {1, 99, false}};
    for (const auto& c : cases) {
        Loadout loadout;
        loadout.legsID = c.legs;
        loadout.chassisID = c.chassis;
        EXPECT_EQ(loadout.IsValid(), c.valid) << c.legs << " " << c.chassis;
    }
    Loadout loadout;
    loadout.paintJobID = 4;
    loadout.emplacements.Set(kEMP_SLOT_Left, 8);
    EXPECT_EQ(loadout.GetPaintJobRef().Get(), FindMechItem(4));
    EXPECT_EQ(loadout.GetEmplacementItemRef(kEMP_SLOT_Left).Get(), FindMechItem(8));
    EXPECT_FALSE(loadout.GetEmplacementItemRef(kEMP_SLOT_Up).IsValid());
    // chassisID was left at its default here, which must not resolve to an item.
    EXPECT_FALSE(loadout.GetChassisRef().IsValid());
}

// ---- Holds, counted through a double of the resource group.

struct HoldCounts {
    std::vector<int32_t> created;  // LootIDs, in order
    int released = 0;
};
// Global because the hooks are plain functions that receive no context. SetUp resets it, so totals
// do not carry over between tests.
HoldCounts g_holds;

// Returns a real heap instance, so that a held record has a non-null hold and CountingRelease can
// delete it. An item that does not resolve is logged as -1, which keeps the list in step with the
// calls.
RsClumpInstance* CountingCreate(RsRefBase item) {
    auto* hold = new RsClumpInstance;
    hold->Init("hold");
    const MechItem* resolved = MechItemRef(item.Value()).Get();
    g_holds.created.push_back(resolved != nullptr ? resolved->lootID : -1);
    return hold;
}

void CountingRelease(RsClumpInstance* hold) {
    ++g_holds.released;
    delete hold;
}

class LoadoutHoldTest : public LoadoutTest {
protected:
    // The counts are cleared and the hooks installed only after the base fixture is ready, so its
    // own work is not counted.
    void SetUp() override {
        LoadoutTest::SetUp();
        g_holds = HoldCounts();
        m_previous = SetItemHoldHooks({&CountingCreate, &CountingRelease});
    }
    // Hooks go back before the base fixture is torn down. Every hold made by CountingCreate must
    // be released by then, or it would reach a release function that did not create it; locals of
    // the test body are gone at this point.
    void TearDown() override {
        SetItemHoldHooks(m_previous);
        LoadoutTest::TearDown();
    }

    ItemHoldHooks m_previous;
};

// Follows the totals through nested scopes: two holds from placing, two more from the copy's
// HoldAll, then two released with the copy, one by assignment and the last with the source, making
// four created and four released.
TEST_F(LoadoutHoldTest, CopiesHoldNothingAndEachHoldIsReleasedOnce) {
    {
        Loadout source;
        source.items = ItemsFor(2);
        source.items.SetItem(kSLOT_LeftArm1, ResolveLootId(10));
        source.items.SetItem(kSLOT_RightArm1, ResolveLootId(20));
        // One hold per item, not per slot: 20 takes two records but adds a single hold.
        ASSERT_EQ(g_holds.created.size(), 2u);
        {
            Loadout copy = source;
            EXPECT_EQ(Describe(copy.items), Describe(source.items));
            for (const auto& entry : copy.items.groups)
                for (const ItemSlot& record : entry.value)
                    EXPECT_EQ(record.hold, nullptr);
            copy.items.HoldAll();  // the copy's own holds
            EXPECT_EQ(g_holds.created.size(), 4u);
        }
        EXPECT_EQ(g_holds.released, 2);  // the copy's, not the source's
        EXPECT_NE(Loadout::GetSlotItem(kSLOT_LeftArm1, source.items).hold, nullptr);
        EXPECT_NE(Loadout::GetSlotItem(kSLOT_RightArm1, source.items).hold, nullptr);

        // Assigning over a held record releases its hold once.
        ItemSlot& record = (*source.items.groups.Find(kSLOT_LeftArm1))[0];
        record = ItemSlot();
        EXPECT_EQ(g_holds.released, 3);
        // The record has no hold any more, so a second assignment must leave the total at 3.
        record = ItemSlot();
        EXPECT_EQ(g_holds.released, 3);
    }
    EXPECT_EQ(g_holds.released, 4);  // destroying the source
    EXPECT_EQ(g_holds.created.size(), 4u);
}

TEST_F(LoadoutHoldTest, LockAllResourcesCollectsInItsOrder) {
    Loadout loadout;
    loadout.legsID = 1;
    loadout.chassisID = 2;
    loadout.paintJobID = 4;
    loadout.emplacements.Set(kEMP_SLOT_Up, 8);
    // An emplacement slot set to -1 is present in the map but must add no hold.
    loadout.emplacements.Set(kEMP_SLOT_Down, -1);
    loadout.items = ItemsFor(2);
    loadout.items.SetItem(kSLOT_LeftShoulder1, ResolveLootId(20));
    loadout.items.HoldAll();  // the placement's hold is there already
    // Drops the entry made by placing 20, so the list below shows only what LockAllResources
    // creates.
    g_holds.created.clear();
    Array<RsClumpInstance*> holds;
    loadout.LockAllResources(holds);
    // Legs, chassis, paint job, emplacements, then weapons. Weapon 20 gets a new hold although its
    // record already has one, and appears once although it takes two slots.
    EXPECT_EQ(g_holds.created, (std::vector<int32_t>{1, 2, 4, 8, 20}));
    ASSERT_EQ(holds.Count(), 5u);
    // The holds in the array belong to the caller, who releases each one. The array keeps its five
    // entries afterwards, so from here on only its count is read.
    for (RsClumpInstance* hold : holds)
        ReleaseItemHold(hold);
    // An unknown id adds nothing.
    Loadout::LockItemResources(99, holds);
    EXPECT_EQ(holds.Count(), 5u);
}

}  // namespace
}  // namespace Yx

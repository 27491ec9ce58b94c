/*
 * Tests the list functions behind region events, without a region or a physics world.
 * RecordRegionEvent takes the list to add to and then the opposite list, where a waiting entry of
 * the same entity is removed instead. SortRegionEvents orders what is to be reported, and
 * SortRegionOverlaps removes repeats and orders what lies inside. The tests build entries from
 * real entities and compare the lists as text.
 */
#include "physics/components/region_events.h"

#include <gtest/gtest.h>

#include <string>

#include "core/name.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

class RegionEventsTest : public ::testing::Test {
protected:
    // Entities are destroyed and the destroy list is worked off here, while the world and the
    // domain are both still alive.
    ~RegionEventsTest() override {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
    Entity* Make(const char* name) { return Entity::Create(Name::Intern(name), &world, &domain); }
    static TrackedEntry Entry(const Entity* entity) {
        TrackedEntry entry;
        entry.entity.Set(entity);
        return entry;
    }
    static std::string Names(Array<TrackedEntry>& entries) {
        std::string text;
        for (uint32_t i = 0; i < entries.Count(); ++i) {
            const Entity* entity = entries[i].entity.Get();
            text += entity != nullptr ? entity->GetName().CStr() : "-";
            text += ' ';
        }
        return text;
    }

    SimWorld world{WORLD_LocalGame};
    Domain domain{Name::Intern("RegionEventsDomain")};
};

// In and out (or out and back) within one update report nothing.
TEST_F(RegionEventsTest, AnEntryAndAnExitWithinOneUpdateCancel) {
    Entity* a = Make("a");
    Entity* b = Make("b");
    Array<TrackedEntry> entered, left;
    RecordRegionEvent(entered, left, Entry(a));
    RecordRegionEvent(entered, left, Entry(b));
    // An exit is the same call with the lists swapped: a is found in entered and taken out, and
    // nothing is added to left.
    RecordRegionEvent(left, entered, Entry(a));
    EXPECT_EQ(Names(entered), "b ");
    EXPECT_EQ(Names(left), "");
    // c leaves and comes back.
    Entity* c = Make("c");
    RecordRegionEvent(left, entered, Entry(c));
    RecordRegionEvent(entered, left, Entry(c));
    EXPECT_EQ(Names(entered), "b ");
    EXPECT_EQ(Names(left), "");
    // Entries without an entity never cancel.
    RecordRegionEvent(entered, left, TrackedEntry());
    RecordRegionEvent(left, entered, TrackedEntry());
    // b from above plus one empty entry in each list; had the two empty ones cancelled, the count
    // would be 1.
    EXPECT_EQ(entered.Count() + left.Count(), 3u);
}

// Dispatch: text descending ("b" before "a"), the dead as the empty name and
// released; equal names keep their order.
TEST_F(RegionEventsTest, EventsGoInDescendingNameOrder) {
    Entity* a = Make("a");
    Entity* b = Make("b");
    Entity* ab = Make("ab");
    Entity* gone = Make("zz");
    Array<TrackedEntry> events;
    for (Entity* entity : {a, gone, b, ab, a})
        events.PushBack(Entry(entity));
    // Marks the second a, so that the two equal names can be told apart after the sort.
    events[4].filterWord = 1;
    // The entry in events stays, but its entity is dead by the time of the sort and so goes last,
    // as the empty name.
    gone->Destroy();
    world.ProcessDestroyList();
    SortRegionEvents(events);
    EXPECT_EQ(Names(events), "b ab a a - ");
    EXPECT_EQ(events[2].filterWord, 0u);
    EXPECT_EQ(events[3].filterWord, 1u);
    EXPECT_FALSE(events[4].entity.IsValid());
}

// Collect: later duplicates go, then hash descending, then text descending.
TEST_F(RegionEventsTest, OverlapsLoseDuplicatesAndSortByNameHash) {
    const char* names[] = {"alpha", "beta", "gamma", "delta"};
    Array<TrackedEntry> overlaps;
    Entity* entities[4];
    for (int i = 0; i < 4; ++i)
        entities[i] = Make(names[i]);
    // Six entries with gamma and alpha twice: four remain, and the entry without an entity added
    // below makes five.
    for (int i : {2, 0, 2, 3, 1, 0})
        overlaps.PushBack(Entry(entities[i]));
    overlaps.PushBack(TrackedEntry());
    SortRegionOverlaps(overlaps);
    ASSERT_EQ(overlaps.Count(), 5u);
    // The order depends on the hashes, so neighbours are compared rather than a fixed list. The
    // strict comparison also fails if two equal names end up side by side.
    for (uint32_t i = 0; i + 1 < overlaps.Count(); ++i) {
        const Entity* x = overlaps[i].entity.Get();
        const Entity* y = overlaps[i + 1].entity.Get();
        EXPECT_GT(Name::Compare(x ? x->GetName() : Name::Empty(), y ? y->GetName() : Name::Empty()), 0) << i;
    }
}

}  // namespace
}  // namespace Yx

/*
 * Exercises the shared table of material lists, in which equal sequences of handles resolve to one
 * reference-counted list. Intern returns a list with one reference added for the caller, and
 * Release gives it back. Unreferenced lists stay in the table until a sweep removes them.
 * InternRemapped works on a slot that owns one reference and moves it from the old list to the new
 * one.
 */
#include "render/scene/material_list.h"

#include <gtest/gtest.h>

#include "render/scene/mesh_instance.h"

namespace Yx {
namespace {

// Builds a handle with its valid bit set, unlike a bare row << 4.
MaterialRef Row(uint32_t row) { return MaterialRef(RsRefFromRow(row)); }

Array<MaterialRef> Rows(std::initializer_list<uint32_t> rows) {
    Array<MaterialRef> handles;
    for (uint32_t row : rows)
        handles.PushBack(Row(row));
    return handles;
}

// The table is shared static state, so it is set up and shut down around each test.
class MaterialListTableTest : public ::testing::Test {
protected:
    void SetUp() override { MaterialList::InitTable(); }
    void TearDown() override { MaterialList::ShutdownTable(); }
};

TEST_F(MaterialListTableTest, EqualSequencesShareOneList) {
    MaterialList* a = MaterialList::Intern(Rows({3, 4, 5}));
    MaterialList* b = MaterialList::Intern(Rows({3, 4, 5}));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->References(), 2);
    ASSERT_EQ(a->Count(), 3u);
    EXPECT_EQ((*a)[2], Row(5));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);

    // Order matters.
    MaterialList* reversed = MaterialList::Intern(Rows({5, 4, 3}));
    EXPECT_NE(reversed, a);

    // The valid bit does not: the same row index is the same handle.
    Array<MaterialRef> bare;
    // Shifting by 4 places the row index and leaves the low bits zero, so these handles differ
    // from those of Row in the valid bit.
    for (uint32_t row : {3u, 4u, 5u})
        bare.PushBack(MaterialRef(row << 4));
    EXPECT_EQ(MaterialList::Intern(bare), a);
    EXPECT_EQ(a->References(), 3);

    // The empty array gives the empty list with one more reference.
    MaterialList* empty = MaterialList::Empty();
    const int32_t before = empty->References();
    EXPECT_EQ(MaterialList::Intern(Array<MaterialRef>()), empty);
    EXPECT_EQ(empty->References(), before + 1);
    EXPECT_EQ(empty->Count(), 0u);
    EXPECT_EQ(empty->spareLevelWords[0], 0);
    EXPECT_EQ(a->spareLevelWords[0], -1);
    EXPECT_FALSE(a->IsReady());
}

TEST_F(MaterialListTableTest, FiftyFirstCreationSweepsUnreferencedLists) {
    // Brings the creation counter to zero, so that the counts below start from a known point.
    MaterialList::Sweep();
    ASSERT_EQ(MaterialList::CreationCount(), 0u);
    MaterialList* held = MaterialList::Intern(Rows({1000}));
    // Makes 49 lists and releases each at once. With the held list that is 50 creations, the most
    // that fit before the next one triggers a sweep.
    for (uint32_t i = 1; i < MaterialList::kSweepEvery; ++i)
        MaterialList::Intern(Rows({i, i + 1}))->Release();
    EXPECT_EQ(MaterialList::CreationCount(), 50u);
    EXPECT_EQ(MaterialList::TableCount(), 51u);  // with the empty list

    // A released list interned again before the sweep is revived.
    MaterialList* revived = MaterialList::Intern(Rows({7, 8}));
    EXPECT_EQ(revived->References(), 1);

    // The 51st creation sweeps first. Of the 49 released lists one was revived, so 48 go: 51 - 48
    // + 1 new = 4.
    MaterialList* fresh = MaterialList::Intern(Rows({2000}));
    EXPECT_EQ(MaterialList::CreationCount(), 0u);
    EXPECT_EQ(MaterialList::TableCount(), 4u);  // empty, held, revived, fresh
    EXPECT_EQ(held->References(), 1);
    EXPECT_EQ(MaterialList::Intern(Rows({1000})), held);
    EXPECT_EQ(MaterialList::Intern(Rows({7, 8})), revived);
    EXPECT_NE(fresh, nullptr);
}

TEST_F(MaterialListTableTest, SixtyFourMaterialsAtMost) {
    Array<MaterialRef> handles;
    for (uint32_t row = 1; row <= 64; ++row)
        handles.PushBack(Row(row));
    MaterialList* full = MaterialList::Intern(handles);
    EXPECT_EQ(full->Count(), 64u);
    handles.PushBack(Row(65));
    // One handle too many gives the empty list, not a list cut to 64.
    MaterialList* refused = MaterialList::Intern(handles);
    EXPECT_EQ(refused, MaterialList::Empty());
}

TEST_F(MaterialListTableTest, RemappedInternReplacesTheSlot) {
    Array<MaterialRemap> remaps;
    remaps.PushBack({Row(2), Row(20)});
    remaps.PushBack({Row(4), MaterialRef()});  // null: the source stays
    remaps.PushBack({Row(6), Row(60)});

    MaterialList* slot = nullptr;
    MaterialList::AddRefEmpty(slot);
    EXPECT_EQ(slot, MaterialList::Empty());
    const int32_t emptyRefs = slot->References();

    MaterialList::InternRemapped(slot, Rows({1, 2, 3, 4, 6}), remaps);
    EXPECT_EQ(MaterialList::Empty()->References(), emptyRefs - 1);
    EXPECT_EQ(slot, MaterialList::Intern(Rows({1, 20, 3, 4, 60})));
    // One reference belongs to the slot and one to the Intern call in the comparison above.
    EXPECT_EQ(slot->References(), 2);

    // More than the sixteen handles kept inline.
    Array<MaterialRef> many;
    for (uint32_t row = 1; row <= 20; ++row)
        many.PushBack(Row(row));
    MaterialList* previous = slot;
    MaterialList::InternRemapped(slot, many, remaps);
    // The slot gave up its reference when it moved on. The one left is from that earlier Intern
    // call, which keeps previous valid to read.
    EXPECT_EQ(previous->References(), 1);
    ASSERT_EQ(slot->Count(), 20u);
    EXPECT_EQ((*slot)[1], Row(20));
    EXPECT_EQ((*slot)[5], Row(60));
    // Row 20 is itself in the source and is no remap key, so it stays. It now appears twice, as
    // duplicates are not merged.
    EXPECT_EQ((*slot)[19], Row(20));
}

}  // namespace
}  // namespace Yx

/*
 * Tests interned names: a table holds one entry per text, and names are counted references to
 * entries. Dropping the last reference does not remove an entry; it stays findable until a sweep,
 * a full collection or a table at its ceiling takes it. The tests drive that life cycle on tables
 * of their own, then check the static front end, the ordering and interning from several threads
 * while another thread sweeps.
 */
#include "core/name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/hash.h"
#include "core/hash_table.h"
#include "core/name_table.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Each test's own table, so counts and the sweep cursor start afresh.
class NameTableTest : public testing::Test {
protected:
    Name Intern(const char* text, NameMode mode = kNAME_Copy) {
        return table.Intern(text, uint32_t(std::strlen(text)), mode);
    }
    uint32_t Refs(const Name& n) const { return n.RefCount(); }
    NameTable table;
    // An entry that belongs to no table, used to show that a slot lookup answers -1 for it.
    static inline NameEntry kOutside{"", 0, 0, {0}, 0};
};

TEST_F(NameTableTest, ModesOnMissingAndExistingTexts) {
    static const char kKept[] = "Spine1";
    Name missing = Intern("Head", kNAME_Lookup);
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(table.LiveCount(), 0u);

    char buffer[] = "Head";
    Name copied = Intern(buffer, kNAME_Copy);
    buffer[0] = 'X';  // the entry holds its own copy
    EXPECT_STREQ(copied.CStr(), "Head");
    EXPECT_EQ(copied.Hash(), HashName("Head", 4));
    EXPECT_EQ(Refs(copied), 1u);

    // The entry points at this text and does not copy it, so the text has to outlive the table; a
    // static array does.
    Name kept = Intern(kKept, kNAME_Keep);
    EXPECT_EQ(kept.CStr(), kKept);  // the caller's text itself
    EXPECT_EQ(Refs(kept), 2u);      // one reference never goes

    // An existing entry is shared whatever the mode.
    for (NameMode mode : {kNAME_Lookup, kNAME_Copy, kNAME_Keep}) {
        Name again = Intern("Head", mode);
        EXPECT_EQ(again, copied);
        // The count is 2 on each pass, even in keep mode: asking to keep a text that already has a
        // copied entry adds no lasting reference.
        EXPECT_EQ(Refs(copied), 2u);
        Name other = Intern("Spine1", mode);
        EXPECT_EQ(other, kept);
        EXPECT_EQ(other.CStr(), kKept);
    }
    EXPECT_EQ(table.LiveCount(), 2u);
}

TEST_F(NameTableTest, ReferenceCountsFollowCopies) {
    Name a = Intern("Root");
    {
        Name b = a;
        Name c;
        c = b;
        // Assigning a name to itself must leave the count at 3, for a, b and c.
        c = c;
        EXPECT_EQ(Refs(a), 3u);
        // A move hands the reference over: the count stays the same and the source becomes empty,
        // so its destructor releases nothing.
        Name moved = std::move(b);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(Refs(a), 3u);
        moved.Reset();
        EXPECT_TRUE(moved.IsEmpty());
        EXPECT_EQ(Refs(a), 2u);
    }
    EXPECT_EQ(Refs(a), 1u);
    {
        HashTable<Name, int> byName;
        byName.Set(a, 1);
        HashTable<Name, int> copy = byName;
        // One reference for a and one for the key in each table. Clearing a table or destroying it
        // must release its keys.
        EXPECT_EQ(Refs(a), 3u);
        EXPECT_EQ(*copy.Find(Intern("Root")), 1);
        byName.Clear();
        EXPECT_EQ(Refs(a), 2u);
    }
    EXPECT_EQ(Refs(a), 1u);
}

TEST_F(NameTableTest, SweepCovers512SlotsPerCallFromRotatingCursor) {
    std::vector<Name> names;
    for (int i = 0; i < 2000; ++i)
        names.push_back(Intern(("wave" + std::to_string(i)).c_str()));
    ASSERT_EQ(table.SlotCount(), 2000u);
    const int32_t slot = table.SlotOf(names[1500].Entry());
    ASSERT_GE(slot, 0);
    // Drops the last reference, but the entry still counts as live until a sweep reaches its slot.
    names[1500].Reset();
    // Number of sweeps that end before this slot. For slot 1500 it is 1500 / 512 = 2, so the third
    // call, over slots 1024 to 1535, frees the entry.
    const uint32_t callsBefore = uint32_t(slot) / NameTable::kSweepSlots;
    for (uint32_t call = 0; call < callsBefore; ++call) {
        EXPECT_EQ(table.CollectGarbage(), 0u);
        EXPECT_EQ(table.Cursor(), (call + 1) * NameTable::kSweepSlots);
    }
    EXPECT_EQ(table.LiveCount(), 2000u);
    EXPECT_EQ(table.CollectGarbage(), 1u);  // the call whose 512 slots hold it
    EXPECT_EQ(table.LiveCount(), 1999u);
    EXPECT_TRUE(Intern("wave1500", kNAME_Lookup).IsEmpty());
    // The cursor goes round the slots made so far.
    EXPECT_EQ(table.CollectGarbage(), 0u);
    // Four calls cover 2048 slots, 48 more than the 2000 made, so the cursor has wrapped round to
    // 48.
    EXPECT_EQ(table.Cursor(), 4 * NameTable::kSweepSlots - 2000u);
    // A freed slot is taken again before a new one is made.
    Name again = Intern("wave2000");
    EXPECT_EQ(table.SlotOf(again.Entry()), slot);
    EXPECT_EQ(table.SlotCount(), 2000u);
    EXPECT_EQ(table.SlotOf(&NameTableTest::kOutside), -1);
}

TEST_F(NameTableTest, UnreferencedEntryRevivesBeforeItsSweep) {
    const NameEntry* first;
    {
        Name n = Intern("Wave");
        // A bare pointer holds no reference. It stays valid below only because nothing sweeps
        // before the text is looked up again.
        first = n.Entry();
    }
    Name again = Intern("Wave", kNAME_Lookup);
    EXPECT_EQ(again.Entry(), first);
    // The lookup took a new reference, so even a full collection finds nothing to free.
    EXPECT_EQ(table.FreeTexts(), 0u);
    EXPECT_EQ(table.LiveCount(), 1u);
}

TEST_F(NameTableTest, BorrowedNamesAreNeverCollected) {
    static const char kText[] = "PreWave";
    { Name kept = Intern(kText, kNAME_Keep); }
    { Name copied = Intern("PostWave"); }
    // Both names are out of scope, yet only the copied one goes; the kept entry holds a reference
    // of its own.
    EXPECT_EQ(table.FreeTexts(), 1u);
    Name found = Intern("PreWave", kNAME_Lookup);
    EXPECT_EQ(found.CStr(), kText);
    EXPECT_TRUE(Intern("PostWave", kNAME_Lookup).IsEmpty());
}

TEST_F(NameTableTest, CollidingTextsStayFindableAfterRemovals) {
    // Many names force long probe runs; removing some must not hide others.
    std::vector<Name> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back(Intern(("n" + std::to_string(i)).c_str()));
    for (int i = 0; i < 3000; i += 2)
        names[i].Reset();
    // Collects the whole table in one call, unlike the sweep with its 512 slots: 1500 entries go
    // here.
    table.FreeTexts();
    EXPECT_EQ(table.LiveCount(), 1500u);
    for (int i = 1; i < 3000; i += 2)
        EXPECT_EQ(Intern(("n" + std::to_string(i)).c_str(), kNAME_Lookup), names[i]) << i;
    for (int i = 0; i < 3000; i += 2)
        EXPECT_TRUE(Intern(("n" + std::to_string(i)).c_str(), kNAME_Lookup).IsEmpty()) << i;
}

TEST(NameTableCeiling, CeilingCollectsThenRefuses) {
    NameTable small(8);
    EXPECT_EQ(small.MaxEntries(), 8u);
    std::vector<Name> names;
    for (int i = 0; i < 8; ++i)
        names.push_back(small.Intern(std::to_string(i).c_str(), 1, kNAME_Copy));
    names[3].Reset();  // unreferenced but not yet swept
    // At the ceiling the unreferenced entry is collected on the spot.
    Name extra = small.Intern("x", 1, kNAME_Copy);
    EXPECT_STREQ(extra.CStr(), "x");
    EXPECT_TRUE(small.Intern("3", 1, kNAME_Lookup).IsEmpty());
    // Every entry referenced: a clear error and the empty name; the names
    // held stay findable.
    test::TraceCapture trace;
    // All eight entries are referenced now, so collecting frees no room and the request is
    // refused.
    EXPECT_TRUE(small.Intern("y", 1, kNAME_Copy).IsEmpty());
    EXPECT_EQ(trace.ErrorCount(), 1);
    for (const Name& n : names) {
        // The fourth name was reset above and is empty, so there is nothing to look up for it.
        if (!n.IsEmpty()) {
            EXPECT_EQ(small.Intern(n.CStr(), 1, kNAME_Lookup), n);
        }
    }
    // Raising the ceiling makes room; lowering it keeps what is there.
    EXPECT_EQ(small.SetMaxEntries(9), 8u);
    // The temporary name dies with this statement, leaving "y" in the table without a reference.
    EXPECT_STREQ(small.Intern("y", 1, kNAME_Copy).CStr(), "y");
    // The call answers the previous ceiling, and 0 is raised to 1.
    EXPECT_EQ(small.SetMaxEntries(0), 9u);
    EXPECT_EQ(small.MaxEntries(), 1u);
    // Seven of the first eight names, "x" and the unreferenced "y" make nine. Lowering the ceiling
    // evicts nothing by itself.
    EXPECT_EQ(small.LiveCount(), 9u);
    EXPECT_EQ(small.Intern("0", 1, kNAME_Lookup), names[0]);
    EXPECT_TRUE(small.Intern("z", 1, kNAME_Copy).IsEmpty());
    EXPECT_EQ(small.LiveCount(), 8u);  // "y", released, went in the last resort
}

// Far more names than a fixed table of 65536 slots held, all distinct and
// all found again.
TEST(NameTableCeiling, GrowsPastSixtyFiveThousandNames) {
    NameTable table;
    constexpr int kNames = 70000;
    std::vector<Name> names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i) {
        const std::string text = "key" + std::to_string(i);
        names.push_back(table.Intern(text.c_str(), uint32_t(text.size()), kNAME_Copy));
        ASSERT_STREQ(names.back().CStr(), text.c_str());
    }
    EXPECT_EQ(table.LiveCount(), uint32_t(kNames));
    for (int i = 0; i < kNames; i += 7) {
        const std::string text = "key" + std::to_string(i);
        ASSERT_EQ(table.Intern(text.c_str(), uint32_t(text.size()), kNAME_Lookup), names[i]) << text;
    }
}

TEST(Name, InternFrontEnd) {
    EXPECT_TRUE(Name::Intern("", 0).IsEmpty());
    EXPECT_TRUE(Name::Intern(nullptr).IsEmpty());
    // A length of 0 gives the empty name whatever the text holds.
    EXPECT_EQ(Name::Intern("Root", 0), Name::Empty());
    EXPECT_STREQ(Name::Empty().CStr(), "");
    EXPECT_EQ(Name::Empty().Hash(), HashName("", 0));
    // Only the first four characters count, so the text need not end at the given length; the
    // entry's own text does.
    EXPECT_EQ(Name::Intern("Rootless", 4), Name::Intern("Root"));
    EXPECT_STREQ(Name::Intern("Rootless", 4).CStr(), "Root");
    // Started only now, so the two errors belong to the two calls below: a length of -2 and an
    // unknown mode.
    test::TraceCapture trace;
    EXPECT_TRUE(Name::Intern("Root", -2).IsEmpty());
    EXPECT_TRUE(Name::Intern("Root", -1, NameMode(7)).IsEmpty());
    EXPECT_EQ(trace.ErrorCount(), 2);
}

TEST(Name, CompareIsATotalOrderByHashThenText) {
    const Name names[] = {Name(), Name::Intern("a"), Name::Intern("b"), Name::Intern("Root"), Name::Intern("Head")};
    for (const Name& a : names) {
        EXPECT_EQ(Name::Compare(a, a), 0);
        for (const Name& b : names) {
            if (&a == &b)
                continue;
            EXPECT_NE(Name::Compare(a, b), 0);
            EXPECT_EQ(Name::Compare(a, b), -Name::Compare(b, a));
            // The sign must follow the hashes alone, which holds because these five texts have
            // different hashes; with equal hashes the text would decide.
            EXPECT_EQ(Name::Compare(a, b) < 0, a.Hash() < b.Hash());
        }
    }
}

TEST(NameConcurrency, InterningFromManyThreadsSharesEntries) {
    NameTable table;
    constexpr int kThreads = 6;
    constexpr int kTexts = 300;
    std::vector<std::vector<Name>> held(kThreads);
    std::atomic<bool> done{false};
    // Sweeps without pause while the workers intern, so entries are released, collected and looked
    // up at the same time.
    std::thread sweeper([&] {
        while (!done.load())
            table.CollectGarbage();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTexts; ++i) {
                // 7 shares no factor with 300, so each thread meets each text exactly once, and t
                // shifts its starting point so the threads race over the same texts in different
                // order.
                const std::string text = "shared" + std::to_string((i * 7 + t) % kTexts);
                held[t].push_back(table.Intern(text.c_str(), uint32_t(text.size()), kNAME_Copy));
                // Garbage for the sweeper, and copies released on other cores.
                const std::string temp = "temp" + std::to_string(t) + "_" + std::to_string(i);
                Name n = table.Intern(temp.c_str(), uint32_t(temp.size()), kNAME_Copy);
                Name copy = n;
                EXPECT_STREQ(copy.CStr(), temp.c_str());
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    // Set only after the workers are joined, so the sweeper runs through all of their work.
    done.store(true);
    sweeper.join();
    // Every thread got the one entry of each text.
    std::map<std::string, const NameEntry*> entries;
    for (const Name& n : held[0])
        entries[n.CStr()] = n.Entry();
    ASSERT_EQ(entries.size(), size_t(kTexts));
    for (int t = 1; t < kThreads; ++t)
        for (const Name& n : held[t])
            EXPECT_EQ(n.Entry(), entries[n.CStr()]) << n.CStr();
    // Releases the last references. With the sweeper already stopped, one full collection must
    // leave the table empty; a lost or doubled count would leave entries behind or free them
    // early.
    held.clear();
    table.FreeTexts();
    EXPECT_EQ(table.LiveCount(), 0u);
}

}  // namespace
}  // namespace Yx

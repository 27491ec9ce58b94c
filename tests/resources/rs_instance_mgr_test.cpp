/*
 * Follows resource rows through their life: a name and type resolve to a row, a request loads its
 * instance, holders raise and drop counts, and a release or unload takes the instance away. Most
 * tests mount in-memory files whose entry text is the integer the loaded instance should hold,
 * then check state bits, counts and instance words. A request that does not wait leaves its read
 * queued until Deliver runs. Descriptors and the manager that counts destroyed instances are
 * shared between tests, so destruction is checked as a difference and changed thread bindings are
 * put back.
 */
#include "resources/rs_instance_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/os/os_thread.h"
#include "resources/rs_blob.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"
#include "resources/rs_test_support.h"
#include "resources/rs_test_types.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::BoundType;
using test::PlaceholderType;
using test::PlainType;
using test::ReloadLockedType;
using test::TestManager;
using test::UnloadingType;

TEST(Rs_NameKey, NamesThatDifferOnlyInSpellingShareAKey) {
    const Rs_Descriptor& plain = PlainType();
    const Rs_Descriptor& loose = Blob::StaticRsDescriptor();  // keeps extensions (0x400)
    // Only the first 259 characters count. With 259 letters ahead of it, a final b or c is the
    // 260th character and is cut off, so the keys match. With 258 ahead, it is the 259th and still
    // tells the names apart.
    const std::string longName(259, 'a');
    // Case and slash direction never matter in these cases. The extension is ignored unless the
    // type keeps it, and only a dot after the last separator starts one, so my.folder\file does
    // not shrink to my\file.
    const struct {
        std::string a;
        std::string b;
        const Rs_Descriptor* type;
        bool same;
    } cases[] = {
        {"Levels/Town.lvl", "levels\\TOWN.lvl", &plain, true},
        {"Levels/Town.lvl", "levels/town.other", &plain, true},
        {"Levels/Town.lvl", "levels/town", &plain, true},
        {"Levels/Town.lvl", "levels/town.other", &loose, false},
        {"Levels/Town.lvl", "LEVELS\\town.LVL", &loose, true},
        {"my.folder\\file", "my.folder\\file.x", &plain, true},
        {"my.folder\\file", "my\\file", &plain, false},
        {longName + "b", longName + "c", &plain, true},
        {longName.substr(1) + "b", longName.substr(1) + "c", &plain, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rs_NameKey(c.a.c_str(), *c.type) == Rs_NameKey(c.b.c_str(), *c.type), c.same) << c.a << " / " << c.b;
    EXPECT_NE(Rs_NameKey("a", plain), Rs_NameKey("a", UnloadingType()));
}

// Row turns a mounted name into its row index and records a failure when it does not resolve. Load
// makes a request that waits, so a test can use the returned integer at once.
class Rs_InstanceMgrTest : public test::RsFixture {
protected:
    uint32_t Row(const char* name, Rs_Descriptor& type) {
        const uint32_t ref = Rs_ResolveName(name, type);
        EXPECT_TRUE(RsRefIsValid(ref)) << name;
        return RsRefRow(ref);
    }
    int* Load(uint32_t row, Rs_Descriptor& type) {
        // The second of the three flags makes the call wait. Blocking priority alone does not:
        // with that flag false the read stays in the queue until it is delivered.
        return static_cast<int*>(manager->RequestInstance(row, type, kRsPriorityBlocking, false, true, false));
    }
};

TEST_F(Rs_InstanceMgrTest, NamesResolveToTheRowsOfTheirEntries) {
    // Entries take consecutive rows in the order listed, so One sits at FirstRow() and Two at
    // FirstRow() + 1.
    test::MemRsFile* pack = AddFile("pack", {{"a/One.x", &PlainType(), "1"}, {"Two", &UnloadingType(), "2"}});
    test::MemRsFile* single = AddFile("single", {{"Three", &PlainType(), "3"}}, false);
    ASSERT_NE(pack, nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(Rs_ResolveName("A\\ONE", PlainType()), RsRefFromRow(pack->FirstRow()));
    EXPECT_EQ(Rs_ResolveName("two.y", UnloadingType()), RsRefFromRow(pack->FirstRow() + 1));
    EXPECT_EQ(Rs_ResolveName("three", PlainType()), RsRefFromRow(single->FirstRow()));
    // The type is part of the key; unknown and empty names give null.
    EXPECT_EQ(Rs_ResolveName("two", PlainType()), kRsNullRef);
    EXPECT_EQ(Rs_ResolveName("", PlainType()), kRsNullRef);
    EXPECT_EQ(Rs_ResolveName(nullptr, PlainType()), kRsNullRef);
    // The row keeps the name as the file spelled it; folding of case and extension affects only
    // the lookup.
    EXPECT_STREQ(manager->GetName(pack->FirstRow() + 1), "Two");
    EXPECT_EQ(manager->GetRowFile(single->FirstRow()), single);
    EXPECT_EQ(manager->GetRowDescriptor(pack->FirstRow() + 1), &UnloadingType());

    // Unregistering leaves a name another file has taken since.
    test::MemRsFile* later = AddFile("later", {{"Three", &PlainType(), "4"}}, false);
    {
        // UnregisterNames is called with the mount lock held, since it changes the name table that
        // resolving reads.
        OsLock hold(Rs_MountLock());
        // By now the name Three leads to the later file's row. Removing by key alone would drop
        // that newer mapping, so only names that still point at this file's own rows may go.
        single->UnregisterNames();
    }
    EXPECT_EQ(Rs_ResolveName("three", PlainType()), RsRefFromRow(later->FirstRow()));
}

// Makes single-entry files for names no mounted file holds.
class NameFileFactory final : public RsFileFactory {
public:
    RsFile* CreateLooseFile(const char* name, const Rs_Descriptor& type) override { return Make("loose", name, type); }
    RsFile* CreateMungedFile(const char* name, const Rs_Descriptor& type) override {
        return Make("munged", name, type);
    }
    // Logs each call, so the test can tell a reused row from a second file. The new file's one
    // entry carries the requested name and type, which lets the same name be found afterwards, and
    // its text 5 is the value a load must return.
    RsFile* Make(const char* kind, const char* name, const Rs_Descriptor& type) {
        made.push_back(std::string(kind) + ":" + name);
        return new test::MemRsFile(name, {{name, &type, "5"}});
    }
    std::vector<std::string> made;
};

// Answers true for this one switch and false for any other name.
bool MungedOn(const char* name) { return std::string(name) == "UseMungedData"; }

TEST_F(Rs_InstanceMgrTest, UnknownNamesBecomeLooseOrMungedFilesOnce) {
    NameFileFactory factory;
    manager->SetFileFactory(&factory);
    // Loose types keep the name; the file is made once and then found.
    const uint32_t loose = Rs_ResolveName("Data/Readme.txt", Blob::StaticRsDescriptor());
    ASSERT_TRUE(RsRefIsValid(loose));
    EXPECT_EQ(Rs_ResolveName("data\\readme.TXT", Blob::StaticRsDescriptor()), loose);
    // Others only while munged or intermediate data is in use.
    EXPECT_EQ(Rs_ResolveName("Level/Town", PlainType()), kRsNullRef);
    EXPECT_EQ(Rs_InstanceMgr::SetSwitchQuery(&MungedOn), nullptr);
    // The failed attempt above is not remembered: the same name resolves as soon as the switch is
    // on.
    const uint32_t town = Rs_ResolveName("Level/Town", PlainType());
    ASSERT_TRUE(RsRefIsValid(town));
    // A name under the source folder is the name after it.
    EXPECT_EQ(Rs_ResolveName("Unmunged/Level/Town", PlainType()), town);
    // Two files for all the calls above: the other spelling and the source folder name reused
    // existing rows, and the attempt made before the switch was on created nothing.
    EXPECT_EQ(factory.made, (std::vector<std::string>{"loose:Data/Readme.txt", "munged:Level/Town"}));
    int* value = Load(RsRefRow(town), PlainType());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 5);
    // The query is set on the class, not on this fixture's manager, so leaving it in place would
    // let later tests create munged files.
    Rs_InstanceMgr::SetSwitchQuery(nullptr);
    // The factory lives on this function's stack, so the manager must let go of it before the test
    // returns.
    manager->SetFileFactory(nullptr);
}

TEST_F(Rs_InstanceMgrTest, LooseNamesShareOneNormalisedRecord) {
    OsLock hold(Rs_MountLock());
    const char* a = manager->InternLooseName("Data/Readme.TXT", Blob::StaticRsDescriptor());
    EXPECT_STREQ(a, "data\\readme.txt");
    // Both sides are char pointers, so this compares addresses: equal means one shared record, not
    // merely equal text.
    EXPECT_EQ(manager->InternLooseName("data\\README.txt", Blob::StaticRsDescriptor()), a);
    EXPECT_NE(manager->InternLooseName("Data/Readme.TXT", PlainType()), a);  // the type is part of the key
}

TEST_F(Rs_InstanceMgrTest, RequestLoadsThroughTheIoManagerAndReturnsTheLoadedInstance) {
    // The text of Bad is one the test type cannot load, which gives the failure path below a read
    // that arrives but yields no instance.
    AddFile("pack", {{"One", &PlainType(), "11"}, {"Bad", &PlainType(), "x"}});
    const uint32_t row = Row("One", PlainType());
    int* one = Load(row, PlainType());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(*one, 11);
    EXPECT_EQ(Reads(), 1u);
    EXPECT_EQ(Load(row, PlainType()), one);  // no second read
    EXPECT_EQ(Reads(), 1u);
    EXPECT_EQ(manager->GetInline(RsRefFromRow(row), PlainType()), one);
    EXPECT_EQ(manager->LoadsInFlight(), 0u);

    test::TraceCapture trace;
    EXPECT_EQ(Load(Row("Bad", PlainType()), PlainType()), nullptr);
    EXPECT_EQ(manager->LoadsInFlight(), 0u);
    // A failed load has to clear the in-flight bits as well as the counter, or the row would look
    // as if its read were still under way.
    EXPECT_EQ(manager->State(Row("Bad", PlainType())) & Rs_InstanceMgr::kStateInFlight, 0u);
    // Rows without a file, and disabled files, read nothing.
    const int32_t runtime = manager->AddInstance(&PlainType(), nullptr);
    // AddInstance returns a signed row, with -1 for a refusal, so it is checked before the cast to
    // unsigned.
    ASSERT_GE(runtime, 0);
    EXPECT_EQ(Load(uint32_t(runtime), PlainType()), nullptr);
    EXPECT_EQ(manager->GetInline(kRsNullRef, PlainType()), nullptr);
}

TEST_F(Rs_InstanceMgrTest, ReloadOfALockedRowNeedsTheTypesPermission) {
    AddFile("pack", {{"A", &PlainType(), "1"}, {"B", &ReloadLockedType(), "2"}});
    const uint32_t a = Row("A", PlainType());
    const uint32_t b = Row("B", ReloadLockedType());
    // Each acquire leaves a lock on its row, and that lock is what the reload requests below run
    // into.
    ASSERT_NE(manager->AcquireInstance(a, PlainType()), nullptr);
    ASSERT_NE(manager->AcquireInstance(b, ReloadLockedType()), nullptr);
    const size_t reads = Reads();
    // The first flag asks for a reload. The plain type does not allow one under a lock, so the
    // request returns null and no read is issued.
    EXPECT_EQ(manager->RequestInstance(a, PlainType(), kRsPriorityBlocking, true, false, false), nullptr);
    EXPECT_EQ(Reads(), reads);
    manager->RequestInstance(b, ReloadLockedType(), kRsPriorityBlocking, true, false, false);
    EXPECT_EQ(Reads(), reads + 1);
    // The reload of B is only queued so far. Delivering it here finishes it while the lock is
    // still held, before the releases below.
    Deliver();
    manager->ReleaseInstance(a, PlainType());
    manager->ReleaseInstance(b, ReloadLockedType());
}

TEST_F(Rs_InstanceMgrTest, AnUrgentRequestRaisesAQueuedBackgroundRead) {
    AddFile("pack", {{"A", &PlainType(), "1"}});
    const uint32_t row = Row("A", PlainType());
    // Without waiting, the read stays in the queue, where its priority can still be changed.
    manager->RequestInstance(row, PlainType(), kRsPriorityBackground, false, false, false);
    EXPECT_NE(manager->State(row) & Rs_InstanceMgr::kStateBackground, 0u);
    EXPECT_EQ(manager->BackgroundLoadsInFlight(), 1u);
    // This priority does not count as more urgent, so the queued read and the row's background bit
    // stay as they were.
    manager->RequestInstance(row, PlainType(), kRsBackgroundPriority, false, false, false);
    EXPECT_EQ(QueuedPriority(row), kRsPriorityBackground);
    EXPECT_NE(manager->State(row) & Rs_InstanceMgr::kStateBackground, 0u);
    manager->RequestInstance(row, PlainType(), kRsPriorityBlocking, false, false, false);
    EXPECT_EQ(QueuedPriority(row), kRsPriorityBlocking);
    // Raising the read takes the row out of the background group, so the bit and the background
    // counter must change together.
    EXPECT_EQ(manager->State(row) & Rs_InstanceMgr::kStateBackground, 0u);
    EXPECT_EQ(manager->BackgroundLoadsInFlight(), 0u);
    // The queued read was raised in place; a second read for the same row would have made this 2.
    EXPECT_EQ(Reads(), 1u);
    Deliver();
    EXPECT_EQ(manager->LoadsInFlight(), 0u);
}

TEST_F(Rs_InstanceMgrTest, ReleaseToZeroUnloadsOnlyUnloadableRows) {
    AddFile("pack", {{"Keep", &PlainType(), "1"}, {"Drop", &UnloadingType(), "2"}, {"Flag", &PlainType(), "3"}});
    const uint32_t keep = Row("Keep", PlainType());
    const uint32_t drop = Row("Drop", UnloadingType());
    const uint32_t flag = Row("Flag", PlainType());
    // Flag has the same type as Keep, which does not unload on release. Marking the single row is
    // enough to make it unload like Drop.
    manager->SetUnloadable(flag, true);
    const int destroyed = TestManager().destroyed;
    ASSERT_NE(manager->AcquireInstance(keep, PlainType()), nullptr);
    ASSERT_NE(manager->AcquireInstance(drop, UnloadingType()), nullptr);
    ASSERT_NE(manager->AcquireInstance(flag, PlainType()), nullptr);
    // ReleaseInstance returns true only when the release also unloaded the instance. Here the
    // count reaches zero but the instance stays for the next request.
    EXPECT_FALSE(manager->ReleaseInstance(keep, PlainType()));
    EXPECT_TRUE(manager->ReleaseInstance(drop, UnloadingType()));
    EXPECT_TRUE(manager->ReleaseInstance(flag, PlainType()));
    EXPECT_NE(manager->InstanceWord(keep), 0u);
    EXPECT_EQ(manager->InstanceWord(drop), 0u);
    EXPECT_EQ(manager->InstanceWord(flag), 0u);
    EXPECT_EQ(TestManager().destroyed, destroyed + 2);
}

TEST_F(Rs_InstanceMgrTest, BoundTypesUnloadOnlyOnTheirBoundThread) {
    AddFile("pack", {{"Tex", &BoundType(), "7"}, {"Mesh", &BoundType(), "8"}});
    const uint32_t tex = Row("Tex", BoundType());
    const uint32_t mesh = Row("Mesh", BoundType());
    Rs_Descriptor& type = BoundType();
    // Built on this thread, then released while no thread is bound.
    type.boundThread[0] = int32_t(OsCurrentThreadId());
    type.boundThread[1] = 0;
    ASSERT_NE(manager->AcquireInstance(tex, type), nullptr);
    ASSERT_NE(manager->AcquireInstance(mesh, type), nullptr);
    // With both slots at -1 this thread no longer matches, so the release below cannot destroy the
    // instance here and has to queue it.
    type.boundThread[0] = type.boundThread[1] = -1;
    const int destroyed = TestManager().destroyed;

    // Released elsewhere: the row is marked and queued, the instance stays.
    EXPECT_FALSE(manager->ReleaseInstance(tex, type));
    EXPECT_NE(manager->InstanceWord(tex), 0u);
    EXPECT_TRUE(RsRefBase(RsRefFromRow(tex)).IsPendingUnload());
    // Clearing the requested bit while the instance is still present records that nobody wants the
    // row any more.
    EXPECT_EQ(manager->State(tex) & Rs_InstanceMgr::kStateRequested, 0u);
    EXPECT_EQ(manager->DeferredUnloadCount(), 1u);
    EXPECT_EQ(manager->RunDeferredUnloads(&type, 10), 0u);  // not the bound thread
    EXPECT_EQ(manager->RunDeferredUnloads(nullptr, 10), 0u);
    EXPECT_EQ(manager->DeferredUnloadCount(), 1u);

    // Bound to this thread: the queued unload runs here, at most as many as asked.
    type.boundThread[0] = int32_t(OsCurrentThreadId());
    type.boundThread[1] = 0;
    // Mesh is destroyed directly and never enters the queue, which is why the later run finds only
    // one unload, that of Tex.
    EXPECT_TRUE(manager->ReleaseInstance(mesh, type));  // on the bound thread: at once
    EXPECT_EQ(manager->InstanceWord(mesh), 0u);
    // A limit of zero runs nothing, even on the bound thread.
    EXPECT_EQ(manager->RunDeferredUnloads(&type, 0), 0u);
    // A null type takes queued unloads whatever their type, but still only those whose bound
    // thread is the caller. The same call did nothing while no thread was bound.
    EXPECT_EQ(manager->RunDeferredUnloads(nullptr, 10), 1u);
    EXPECT_EQ(manager->InstanceWord(tex), 0u);
    EXPECT_FALSE(RsRefBase(RsRefFromRow(tex)).IsPendingUnload());
    EXPECT_EQ(manager->DeferredUnloadCount(), 0u);
    EXPECT_EQ(TestManager().destroyed, destroyed + 2);
    // The descriptor is shared between tests, so the binding goes back to none.
    type.boundThread[0] = type.boundThread[1] = -1;
}

TEST_F(Rs_InstanceMgrTest, BatchesResolveAndCountInOneHold) {
    AddFile("pack", {{"A", &UnloadingType(), "1"}, {"B", &UnloadingType(), "2"}, {"C", &PlainType(), "3"}});
    const RsNameRequest requests[] = {{"a", &UnloadingType()},
                                      {"", &UnloadingType()},
                                      {"b", &UnloadingType()},
                                      {"nothing", &PlainType()},
                                      {"c", &PlainType()}};
    uint32_t all[5];
    // Every request gets an output slot, and a name that does not resolve is written as null, so
    // results line up with requests by index.
    Rs_ResolveNames(requests, 5, all);
    EXPECT_EQ(all[0], RsRefFromRow(Row("A", UnloadingType())));
    EXPECT_EQ(all[1], kRsNullRef);
    EXPECT_EQ(all[2], RsRefFromRow(Row("B", UnloadingType())));
    EXPECT_EQ(all[3], kRsNullRef);
    EXPECT_EQ(all[4], RsRefFromRow(Row("C", PlainType())));

    // Spans {first 2, count 1} and {first 4, count 1}: only those indices are written.
    uint32_t some[5] = {7, 7, 7, 7, 7};
    // A span packs the first index above the low eight bits and the count into them: first 2,
    // count 1 is 2 * 256 + 1 = 513. Slots outside the spans keep their 7, which shows they were
    // not touched.
    const uint32_t spans[] = {(2u << 8) | 1u, (4u << 8) | 1u};
    Rs_ResolveNameSpans(spans, 2, requests, some);
    EXPECT_EQ(some[0], 7u);
    EXPECT_EQ(some[2], all[2]);
    EXPECT_EQ(some[3], 7u);
    EXPECT_EQ(some[4], all[4]);

    // Counting over spans of the resolved array: A and B go up, then down
    // to zero, and B (an unloading type) is unloaded once it is loaded.
    ASSERT_NE(Load(RsRefRow(all[2]), UnloadingType()), nullptr);
    // First 0 and count 3 cover indices 0 to 2. Index 1 holds a null reference, which is passed
    // over.
    const uint32_t countSpans[] = {(0u << 8) | 3u};
    // The result counts the rows on which an unload was tried, so counting up gives 0.
    EXPECT_EQ(Rs_AdjustRefCountSpans(countSpans, 1, all, +1), 0u);
    EXPECT_EQ(manager->RefCount(RsRefRow(all[0])), 1u);
    EXPECT_EQ(manager->RefCount(RsRefRow(all[2])), 1u);
    EXPECT_EQ(Rs_AdjustRefCounts(all, 5, -1), 2u);  // A and B tried; C is not an unloading row
    // B had been loaded, so reaching zero really removed its instance. A was counted as tried
    // although it never had one.
    EXPECT_EQ(manager->InstanceWord(RsRefRow(all[2])), 0u);
    EXPECT_EQ(Rs_AdjustRefCounts(all, 5, -1), 2u);  // floored at zero, tried again
    EXPECT_EQ(manager->RefCount(RsRefRow(all[0])), 0u);
}

TEST_F(Rs_InstanceMgrTest, UnloadingAReferencedRowLeavesAPlaceholderWhenTheTypeWantsOne) {
    AddFile("pack", {{"P", &PlaceholderType(), "1"}, {"E", &PlainType(), "2"}});
    const uint32_t p = Row("P", PlaceholderType());
    const uint32_t e = Row("E", PlainType());
    ASSERT_NE(Load(p, PlaceholderType()), nullptr);
    ASSERT_NE(Load(e, PlainType()), nullptr);
    const uint32_t refs[] = {RsRefFromRow(p), RsRefFromRow(e)};
    {
        // The manager's own AdjustRefCounts is called with the row lock held, unlike the Rs_
        // functions, which the batch test calls without it.
        OsLock hold(manager->RowLock());
        manager->AdjustRefCounts(refs, 2, 1);
    }
    manager->UnloadCategory(kRsCategoryAnimation | kRsCategoryGameData, false);
    // Bit 0 marks the word as a placeholder. An int's address is even, so the bit is free: an
    // object at 0x1000 would be stored as 0x1001, and the mark must be removed before the word is
    // used as a pointer.
    EXPECT_EQ(manager->InstanceWord(p), reinterpret_cast<uintptr_t>(&TestManager().placeholder) | 1u);
    // E was referenced too, but its type has no placeholder, so its word is simply cleared.
    EXPECT_EQ(manager->InstanceWord(e), 0u);
    // A placeholder is no instance, and GetOrCreate hands it out.
    EXPECT_FALSE(RsRefBase(RsRefFromRow(p)).IsLoaded());
    EXPECT_EQ(manager->GetOrCreateInstance(p, PlaceholderType(), false), &TestManager().placeholder);
    // A placeholder does not count as loaded, so the request reads the entry again and the real
    // instance takes its place.
    int* again = Load(p, PlaceholderType());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again, 1);
    {
        OsLock hold(manager->RowLock());
        // Each row has one reference, so taking away 5 would wrap an unsigned count; it stops at
        // zero instead.
        manager->AdjustRefCounts(refs, 2, -5);
    }
    EXPECT_EQ(manager->RefCount(p), 0u);
    // Unreferenced and not forced: nothing is made.
    EXPECT_EQ(manager->GetOrCreateInstance(e, PlainType(), false), nullptr);
}

TEST_F(Rs_InstanceMgrTest, ForcedUnloadOfALockedRowKeepsTheOldInstanceAlive) {
    AddFile("pack", {{"A", &PlainType(), "7"}});
    const uint32_t row = Row("A", PlainType());
    int* old = static_cast<int*>(manager->AcquireInstance(row, PlainType()));
    ASSERT_NE(old, nullptr);
    const int destroyed = TestManager().destroyed;
    // Without the force flag, the first of the three, a locked row refuses to unload and the call
    // returns 0.
    EXPECT_EQ(manager->UnloadInstance(row, PlainType(), false, false, false), 0);  // locked
    // The reload goes ahead in spite of the lock. The holder may still use the old pointer, so the
    // old instance moves to the keep-alive list instead of being destroyed, and the row gets a new
    // one.
    EXPECT_TRUE(TestManager().Reload(PlainType(), row));
    EXPECT_EQ(TestManager().destroyed, destroyed);
    ASSERT_EQ(manager->KeepAlive().Count(), 1u);
    EXPECT_EQ(manager->KeepAlive()[0].object, old);
    EXPECT_EQ(*old, 7);
    EXPECT_NE(manager->InstanceWord(row), reinterpret_cast<uintptr_t>(old));
    // The list keeps its entry for the deleted object, so from here on only its count may be
    // checked, not the object behind it.
    delete old;  // the list is let go without destroying its instances
    manager->ReleaseInstance(row, PlainType());
    // Unlocked, a reload destroys the old instance at once, and so does a
    // forced unload: no holder needs it kept.
    EXPECT_TRUE(TestManager().Reload(PlainType(), row));
    EXPECT_EQ(TestManager().destroyed, destroyed + 1);
    EXPECT_EQ(manager->UnloadInstance(row, PlainType(), true, false, false), 1);
    EXPECT_EQ(TestManager().destroyed, destroyed + 2);
    // Still only the entry from the locked reload: neither the unlocked reload nor the forced
    // unload added one.
    EXPECT_EQ(manager->KeepAlive().Count(), 1u);
}

TEST_F(Rs_InstanceMgrTest, SaturatedCountsPinTheInstanceInsteadOfWrapping) {
    test::TraceCapture trace;
    AddFile("pack", {{"A", &UnloadingType(), "1"}});
    const uint32_t row = Row("A", UnloadingType());
    // Three more holds than the counter can represent, so the last acquires must succeed without
    // counting further.
    const uint32_t holds = Rs_InstanceMgr::kMaxLockCount + 3;
    for (uint32_t i = 0; i < holds; ++i)
        ASSERT_NE(manager->AcquireInstance(row, UnloadingType()), nullptr);
    EXPECT_EQ(manager->LockCount(row), Rs_InstanceMgr::kMaxLockCount);
    EXPECT_GT(trace.ErrorCount(), 0);
    // Once the count has stuck at its maximum, the true number of holders is lost. Lowering it
    // could reach zero while someone still holds the instance, so releases leave it alone and the
    // instance stays loaded for good.
    for (uint32_t i = 0; i < holds; ++i)
        EXPECT_FALSE(manager->ReleaseInstance(row, UnloadingType()));
    EXPECT_NE(manager->InstanceWord(row), 0u);
    EXPECT_EQ(manager->LockCount(row), Rs_InstanceMgr::kMaxLockCount);
}

TEST_F(Rs_InstanceMgrTest, RowsAndFilesPastTheTableAreRefused) {
    test::TraceCapture trace;
    // Room for 5 rows and for file indices up to 2. The rows go 2 for the first file, 3 after the
    // second, then 5 after two runtime rows.
    manager->LimitForTesting(5, 2);
    EXPECT_NE(AddFile("one", {{"A", &PlainType(), "1"}, {"B", &PlainType(), "1"}}), nullptr);
    EXPECT_EQ(
        AddFile(
            "many",
            {{"C", &PlainType(), "1"}, {"D", &PlainType(), "1"}, {"E", &PlainType(), "1"}, {"F", &PlainType(), "1"}}),
        nullptr);
    // The refused file needed 4 rows where only 3 were left. It is turned away whole, so none of
    // its rows remain behind.
    EXPECT_EQ(manager->RowCount(), 2u);
    EXPECT_NE(AddFile("two", {{"C", &PlainType(), "1"}}), nullptr);
    EXPECT_EQ(AddFile("three", {{"D", &PlainType(), "1"}}), nullptr);  // file index past 2
    EXPECT_EQ(manager->FileCount(), 3u);
    EXPECT_GE(manager->AddInstance(&PlainType(), nullptr), 0);
    EXPECT_GE(manager->AddInstance(&PlainType(), nullptr), 0);
    EXPECT_EQ(manager->AddInstance(&PlainType(), nullptr), -1);
    EXPECT_EQ(manager->RowCount(), 5u);
    // One error for each refusal: too many rows, too many files, and the last runtime row.
    EXPECT_EQ(trace.ErrorCount(), 3);
}

TEST_F(Rs_InstanceMgrTest, InstancesOfATypeSkipDeadRows) {
    AddFile("pack", {{"A", &PlainType(), "1"}, {"B", &UnloadingType(), "2"}, {"C", &PlainType(), "3"}});
    // C is looked up before it is marked; afterwards it must no longer show up in any listing.
    manager->MarkRowDead(Row("C", PlainType()));
    Array<uint32_t> refs;
    EXPECT_EQ(manager->GetInstancesOfType(refs, &PlainType()), 1u);
    EXPECT_EQ(refs[0], Rs_ResolveName("A", PlainType()));
    // A null type lists live rows of every type, here A and B.
    EXPECT_EQ(manager->GetInstancesOfType(refs, nullptr), 2u);
    uint32_t runtime = kRsNullRef;
    // The reference starts out null and is set to a newly made row, which has an instance but no
    // file behind it.
    manager->BindRuntimeInstance(runtime, &PlainType(), new int(5));  // the row owns it now
    EXPECT_TRUE(RsRefBase(runtime).IsLoaded());
    EXPECT_EQ(manager->GetRowFile(RsRefRow(runtime)), nullptr);
}

TEST_F(Rs_InstanceMgrTest, ConcurrencyCountsStayExactUnderManyHolders) {
    AddFile("pack", {{"A", &UnloadingType(), "1"}});
    const uint32_t row = Row("A", UnloadingType());
    // This type unloads when the last hold goes. The extra hold keeps the count at 1 or more, so
    // no worker's release can unload the row in the middle of the test.
    ASSERT_NE(manager->AcquireInstance(row, UnloadingType()), nullptr);  // keeps it loaded
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                void* instance = manager->AcquireInstance(row, UnloadingType());
                EXPECT_NE(instance, nullptr);
                // Checked while this thread has its own hold, so the instance must be visible
                // whatever the other threads release.
                EXPECT_NE(manager->GetInline(RsRefFromRow(row), UnloadingType()), nullptr);
                manager->ReleaseInstance(row, UnloadingType());
            }
        });
    }
    // The workers capture locals by reference, so they must all finish before the counts are read
    // and the function returns.
    for (std::thread& thread : threads)
        thread.join();
    // After 4 * 500 = 2000 pairs of acquire and release, only the first hold may remain. A single
    // lost update would leave another number.
    EXPECT_EQ(manager->LockCount(row), 1u);
    EXPECT_EQ(manager->RefCount(row), 1u);
    EXPECT_TRUE(manager->ReleaseInstance(row, UnloadingType()));
}

}  // namespace
}  // namespace Yx

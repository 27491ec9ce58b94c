/*
 * Drives the I/O manager from request to built instance: small packs are written into a temporary
 * root and mounted, and what is loaded from them is compared with the bytes that went in. An asset
 * request waits in its device's queue until PopNext takes it out and Serve reads it; its
 * completion then waits for a thread that may build the instance. Most tests start no I/O threads,
 * so these steps run on the test's own thread in a fixed order. Hooks, the switch query and thread
 * bindings are shared beyond one test, so the tests that change them put them back.
 */
#include "resources/rs_io.h"

#include <gtest/gtest.h>
#include <liblzf/lzf.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/thread.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_state.h"
#include "resources/files/file.h"
#include "resources/rs_blob.h"
#include "resources/rs_pack_file.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_pack_test_support.h"
#include "resources/rs_ref.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::PackEntryDesc;
using test::PlainType;

// The standard fixes the sequence of mt19937, so one size and seed give the same letters on every
// run and platform. Callers use different seeds for different entries, so bytes taken from the
// wrong entry would not compare equal.
std::string Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes)
        c = char('a' + random() % 26);
    return bytes;
}

class RsIoTest : public test::PackFixture {
protected:
    // The order counts: a pack is mounted by a path below the root and its entries name their
    // types by strings such as "TestPlain", so both the root and the types have to be in place
    // before a test calls Mount.
    void SetUp() override {
        PackFixture::SetUp();
        UseTempRoot();
        test::BoundType();  // the types the packs name, registered before mounting
        test::UnloadingType();
    }
    // Mounts a pack written on the spot.
    RsPackFile* Mount(const char* name, const std::vector<PackEntryDesc>& entries) {
        const std::string path = std::string("Win/Packs/") + name + ".~p";
        // Written by its full path but mounted by the path below the root; the two meet in one
        // file only because SetUp has made the temporary folder the root.
        test::WritePack(temp.Path() + "/" + path, entries);
        RsPackFile* pack = Rs_MountPack(path.c_str(), false);
        EXPECT_NE(pack, nullptr) << name;
        return pack;
    }
    // Null stands for a name that did not resolve as well as for a Get that gave nothing, so
    // callers have one thing to check before they touch size and bytes.
    const Blob* LoadBlob(const char* name) {
        const BlobRef ref = BlobRef::Resolve(name);
        return ref.IsValid() ? ref.Get() : nullptr;
    }
    // The type is part of the lookup, so callers pass the descriptor of the type the pack names
    // for the entry; the default serves the TestPlain entries.
    uint32_t RowOf(const char* name, Rs_Descriptor& type = PlainType()) { return RsRefRow(Rs_ResolveName(name, type)); }
    Rs_IoMgr& Io() { return *manager->Io(); }
};

// No I/O thread is started, so the loads are served on the calling thread. The sizes vary how a
// read ends: 65536 is a power of two, while 150000 and 200001 are no multiples of it. Kinds 1 and
// 2 are named outright, and exact.bin takes the default of PackEntryDesc.
TEST_F(RsIoTest, BlockingLoadsReadEveryCompressionAcrossChunksAndUnalignedOffsets) {
    // 3 bytes first, so every later entry starts at an unaligned offset.
    const std::string exact = Pattern(65536, 1), large = Pattern(200001, 2), packed = Pattern(150000, 3);
    ASSERT_NE(Mount("Io", {{"first.bin", "Blob", "abc"},
                           {"exact.bin", "Blob", exact},
                           {"large.bin", "Blob", large, 1},
                           {"packed.bin", "Blob", packed, 2},
                           {"seven", "TestPlain", "7", 2}}),
              nullptr);
    for (const auto& [name, bytes] : std::vector<std::pair<const char*, const std::string*>>{
             {"exact.bin", &exact}, {"large.bin", &large}, {"packed.bin", &packed}}) {
        const Blob* blob = LoadBlob(name);
        ASSERT_NE(blob, nullptr) << name;
        ASSERT_EQ(blob->size, bytes->size()) << name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob->bytes), blob->size), *bytes) << name;
    }
    EXPECT_EQ(Load("seven"), 7);
    // Nothing in flight and nothing queued on either device shows that the blocking loads cleaned
    // up their own requests.
    EXPECT_EQ(manager->LoadsInFlight(), 0u);
    EXPECT_EQ(Io().QueuedCount(0) + Io().QueuedCount(1), 0u);
}

// The blocking load of a has to come back finished while the I/O threads do the reading. The loads
// of b and c are only requested, at two lower urgencies, and nothing may be assumed about which of
// them ends first.
TEST_F(RsIoTest, ConcurrencyLoadsOnTheIoThreadsBlockingAndNot) {
    ASSERT_NE(Mount("Threads", {{"a", "TestPlain", "1"}, {"b", "TestPlain", "2", 2}, {"c", "TestPlain", "3"}}),
              nullptr);
    ASSERT_TRUE(Io().StartThreads());
    ASSERT_TRUE(manager->StartResourceThread());
    EXPECT_EQ(Load("a"), 1);
    const uint32_t b = RowOf("b"), c = RowOf("c");
    manager->RequestInstance(b, PlainType(), kRsPriorityPrefetch, false, false, false);
    manager->RequestInstance(c, PlainType(), kRsPriorityBackground, false, false, false);
    // RequestInstance returns before the instance exists, so the instance words below may be read
    // only after this wait.
    manager->WaitForAllLoads(true);
    // The instance word is an integer holding the object's address, or 0 while nothing is built,
    // hence the cast back to a pointer.
    EXPECT_EQ(*static_cast<int*>(reinterpret_cast<void*>(manager->InstanceWord(b))), 2);
    EXPECT_EQ(*static_cast<int*>(reinterpret_cast<void*>(manager->InstanceWord(c))), 3);
}

// With no I/O thread running the requests pile up untouched, so the order PopNext gives depends on
// the queue alone. The prefetches are asked for as e2, e0, e1 and come out as e0, e1, e2; e3 is
// asked for last but comes first for its urgency.
TEST_F(RsIoTest, QueuesServeUrgencyFirstAndOneFileInEntryOrder) {
    ASSERT_NE(
        Mount("Order",
              {{"e0", "TestPlain", "0"}, {"e1", "TestPlain", "1"}, {"e2", "TestPlain", "2"}, {"e3", "TestPlain", "3"}}),
        nullptr);
    // Asked out of order at one priority, then one urgent read behind them.
    for (const char* name : {"e2", "e0", "e1"})
        manager->RequestInstance(RowOf(name), PlainType(), kRsPriorityPrefetch, false, false, false);
    manager->RequestInstance(RowOf("e3"), PlainType(), kRsPriorityBlocking, false, false, false);
    IoThreadContext context(1);
    std::vector<uint32_t> order;
    while (IOR_Base* request = Io().PopNext(1, context)) {
        // The cast holds because only asset requests were queued. A popped request belongs to
        // whoever popped it, and as these are never served they are deleted here.
        order.push_back(static_cast<IOR_Asset*>(request)->row);
        delete request;
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{RowOf("e3"), RowOf("e0"), RowOf("e1"), RowOf("e2")}));
}

// While one request is being served, the next one of the same pack can already be taken off the
// queue and its first chunk read. The test follows that hand-over through the context: serving
// one.bin has to leave two.bin in readAhead, and serving two.bin has to clear it.
TEST_F(RsIoTest, TheNextReadOfAPackIsReadAheadWhileTheLastChunkIsExpanded) {
    const std::string large = Pattern(100000, 5);
    ASSERT_NE(Mount("Ahead", {{"one.bin", "Blob", large}, {"two.bin", "Blob", "second"}}), nullptr);
    Rs_Descriptor& blob = Blob::StaticRsDescriptor();
    const uint32_t one = RowOf("one.bin", blob), two = RowOf("two.bin", blob);
    manager->RequestInstance(one, blob, kRsPriorityPrefetch, false, false, false);
    manager->RequestInstance(two, blob, kRsPriorityPrefetch, false, false, false);
    IoThreadContext context(1);
    context.onThread = true;  // as the device's own thread
    IOR_Base* first = Io().PopNext(1, context);
    ASSERT_NE(first, nullptr);
    Io().Serve(first, context);
    // The second request left the queue with its first chunk in the other buffer.
    ASSERT_NE(context.readAhead, nullptr);
    EXPECT_EQ(context.readAhead->row, two);
    // Once read ahead, the request is reachable only through the context. A thread that went
    // straight back to PopNext would find the queue empty and never finish two.bin.
    EXPECT_EQ(Io().QueuedCount(1), 0u);
    Io().Serve(context.readAhead, context);
    EXPECT_EQ(context.readAhead, nullptr);
    // Serving only reads; the blobs are built here, on the test's thread, and before this call
    // their instance words cannot be relied on.
    manager->ProcessCompletions(false, 10, -1);
    const auto* a = reinterpret_cast<const Blob*>(manager->InstanceWord(one));
    const auto* b = reinterpret_cast<const Blob*>(manager->InstanceWord(two));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Comparing both contents shows that the early read of two.bin did not overwrite the chunk of
    // one.bin still being expanded.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->bytes), a->size), large);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->bytes), b->size), "second");
}

// Nothing is served, so both reads stay queued and can be changed. The priority of low goes from
// background to 200, reported through old, and then to -1 once cancelled, the answer for a row
// with no queued read. A second cancel finds nothing and answers false.
TEST_F(RsIoTest, RaisingAndCancellingQueuedReads) {
    ASSERT_NE(Mount("Cancel", {{"low", "TestPlain", "1"}, {"high", "TestPlain", "2"}}), nullptr);
    const uint32_t low = RowOf("low"), high = RowOf("high");
    manager->RequestInstance(low, PlainType(), kRsPriorityBackground, false, false, false);
    manager->RequestInstance(high, PlainType(), kRsPriorityBlocking, false, false, false);
    uint32_t old = 0;
    EXPECT_FALSE(Io().RaisePriority(high, 500, &old));  // already more urgent
    EXPECT_TRUE(Io().RaisePriority(low, 200, &old));
    EXPECT_EQ(old, uint32_t(kRsPriorityBackground));
    EXPECT_EQ(Io().QueuedPriority(low), 200);
    EXPECT_FALSE(Io().Cancel(high));  // 1000 and above cannot be cancelled
    EXPECT_TRUE(Io().Cancel(low));
    EXPECT_EQ(Io().QueuedPriority(low), -1);
    EXPECT_FALSE(Io().Cancel(low));
    // The one left is high, whose cancel was refused; it stays queued until the fixture shuts the
    // manager down.
    EXPECT_EQ(Io().QueuedCount(1), 1u);
}

// A pause whose wish the test sets from outside. Poll answers the priority the pause still wants,
// and 0 means it is over. The counters live in the test and not in the pause, because the manager
// deletes the pause when it ends and the counts are read after that.
class CountingPause final : public IOR_ExternalPause {
public:
    CountingPause(uint32_t wanted, int* starts, int* ends)
        : IOR_ExternalPause(1, 0), m_wanted(wanted), m_starts(starts), m_ends(ends) {
        // Queued at the same urgency that the first Poll will answer, so its place in the queue
        // agrees with what it asks for while it is served.
        priority = wanted;
    }
    uint32_t Poll() override { return m_wanted; }
    void OnStart() override { ++*m_starts; }
    void OnEnd() override { ++*m_ends; }
    uint32_t m_wanted;
    int* m_starts;
    int* m_ends;
};

// Follows one pause through two turns. At 50 it starts, sees a read of 100 waiting, ends its turn
// and is queued again, which gives one start and one end. With its wish at 0 the second turn ends
// it for good, and the end count reaches 2.
TEST_F(RsIoTest, APauseGivesWayToAMoreUrgentRead) {
    ASSERT_NE(Mount("Pause", {{"r", "TestPlain", "5"}}), nullptr);
    int starts = 0, ends = 0;
    auto* pause = new CountingPause(50, &starts, &ends);
    ASSERT_TRUE(Io().QueueExternalRequest(pause));
    IoThreadContext context(1);
    // Taken before the read is requested: with both in the queue the read at 100 would come out
    // ahead of the pause at 50.
    IOR_Base* taken = Io().PopNext(1, context);
    ASSERT_EQ(taken, pause);
    manager->RequestInstance(RowOf("r"), PlainType(), kRsPriorityPrefetch, false, false, false);
    Io().Serve(pause, context);  // polls 50 while a read of 100 waits: gives way
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    IOR_Base* next = Io().PopNext(1, context);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Kind(), kIorAsset);
    Io().Serve(next, context);
    // The pause is back in the queue; its owner ends it.
    pause->m_wanted = 0;
    IOR_Base* again = Io().PopNext(1, context);
    ASSERT_EQ(again, pause);
    Io().Serve(again, context);  // ends and is deleted
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(Io().QueuedCount(1), 0u);
}

// Reading and building are separate steps, and only the second is tied to a thread. The bytes of
// tex are read at once, but its completion stays put until this thread is bound to the type and
// services it.
TEST_F(RsIoTest, BoundTypesAreBuiltOnlyOnTheirBoundThread) {
    ASSERT_NE(Mount("Bound", {{"tex", "TestBound", "9"}}), nullptr);
    Rs_Descriptor& type = test::BoundType();
    const uint32_t row = RowOf("tex", type);
    manager->RequestInstance(row, type, kRsPriorityPrefetch, false, false, false);
    Io().ServeAllQueued();
    manager->ProcessCompletions(false, 10, -1);  // not this thread's to build
    // A word of 0 here means read but not built: the completion is kept for the bound thread, not
    // dropped.
    EXPECT_EQ(manager->InstanceWord(row), 0u);
    OsSemaphore signal(0, 100);
    manager->BindDescriptorThread(type, int32_t(OsCurrentThreadId()), 0, &signal);
    // A wait of 0 does not give the signal time to arrive, so the release must already have been
    // made inside BindDescriptorThread, for the completion that was waiting before the binding.
    EXPECT_TRUE(signal.Wait(0));  // one release per waiting completion
    EXPECT_EQ(manager->ServiceThread(&type, 1, 0, false, -1), 1u);
    ASSERT_NE(manager->InstanceWord(row), 0u);
    EXPECT_EQ(*reinterpret_cast<int*>(manager->InstanceWord(row)), 9);
    manager->ProcessCompletions(false, 10, -1);  // the finished request is cleaned up
    EXPECT_EQ(manager->CompletedCount(), 0u);
    // The descriptor outlives the test while the semaphore is a local, so the binding has to be
    // taken off before signal goes out of scope.
    manager->BindDescriptorThread(type, -1, -1, nullptr);
}

// A thread waiting for every load builds the loads of the types bound to it
// itself: nobody else may, so the wait would never end (a headless game's
// textures are bound to its main thread, which waits so at a level unload).
TEST_F(RsIoTest, WaitingForAllLoadsBuildsTheTypesBoundToTheWaitingThread) {
    ASSERT_NE(Mount("BoundWait", {{"tex", "TestBound", "4"}, {"plain", "TestPlain", "5"}}), nullptr);
    Rs_Descriptor& type = test::BoundType();
    const uint32_t tex = RowOf("tex", type), plain = RowOf("plain");
    const OsThreadId previousMain = MainThreadId();
    SetMainThreadId(OsCurrentThreadId());
    // Should the wait miss a load, the application's quit ends it (the
    // main thread's way out), so that the test fails instead of hanging.
    static std::atomic<int> rounds;
    // The counter is static so that the hook can reach it without a capture, and atomic because
    // the hook may be asked from several threads. It therefore keeps its value between runs in one
    // process and has to start again from 0.
    rounds = 0;
    RsAppHooks hooks;
    hooks.quitting = [] { return ++rounds > 400; };
    const RsAppHooks previousHooks = Rs_InstanceMgr::SetAppHooks(hooks);
    ASSERT_TRUE(Io().StartThreads());
    manager->BindDescriptorThread(type, int32_t(OsCurrentThreadId()), 0, nullptr);
    manager->RequestInstance(tex, type, kRsPriorityPrefetch, false, false, false);
    manager->RequestInstance(plain, PlainType(), kRsPriorityPrefetch, false, false, false);
    manager->WaitForAllLoads(true);
    // Tells a wait that finished from one the quit hook ended after 400 rounds: in the second case
    // the missed load would still be counted here.
    EXPECT_EQ(manager->LoadsInFlight(), 0u);
    ASSERT_NE(manager->InstanceWord(tex), 0u);
    EXPECT_EQ(*reinterpret_cast<int*>(manager->InstanceWord(tex)), 4);
    ASSERT_NE(manager->InstanceWord(plain), 0u);
    EXPECT_EQ(*reinterpret_cast<int*>(manager->InstanceWord(plain)), 5);
    manager->BindDescriptorThread(type, -1, -1, nullptr);
    // The hooks and the main thread's identity belong to the whole process; left in place, this
    // quit hook would go on counting and end the waits of later tests.
    Rs_InstanceMgr::SetAppHooks(previousHooks);
    SetMainThreadId(previousMain);
}

// Two completions are ready before the first frame, so the limit of one per step comes from
// FrameStep and not from reads still under way.
TEST_F(RsIoTest, TheFrameStepBuildsOneCompletionPerFrame) {
    ASSERT_NE(Mount("Frame", {{"f1", "TestPlain", "1"}, {"f2", "TestPlain", "2"}}), nullptr);
    const uint32_t f1 = RowOf("f1"), f2 = RowOf("f2");
    manager->RequestInstance(f1, PlainType(), kRsPriorityPrefetch, false, false, false);
    manager->RequestInstance(f2, PlainType(), kRsPriorityPrefetch, false, false, false);
    Io().ServeAllQueued();
    EXPECT_EQ(manager->CompletedCount(), 2u);
    manager->FrameStep();
    // Adds the two tests as 0 or 1, so exactly one instance must exist while either row may be the
    // one built first.
    EXPECT_EQ((manager->InstanceWord(f1) != 0) + (manager->InstanceWord(f2) != 0), 1);
    manager->FrameStep();
    EXPECT_NE(manager->InstanceWord(f1), 0u);
    EXPECT_NE(manager->InstanceWord(f2), 0u);
    EXPECT_EQ(manager->LoadsInFlight(), 0u);
}

// AddStored writes the bytes as they are given, so 300 letters can be passed off as a zlib stream
// that expands to 10 bytes. The pack itself is well formed and mounts; only reading the entry
// fails.
TEST_F(RsIoTest, AFailedReadLeavesTheRowUnloadedAndSaysTheDiskCannotBeRead) {
    // A zlib entry whose stored bytes are not a zlib stream.
    const std::string path = temp.Path() + "/Win/Packs/Broken.~p";
    std::filesystem::create_directories(temp.Path() + "/Win/Packs");
    {
        RsPackWriter writer;
        String error;
        ASSERT_TRUE(writer.Begin(path.c_str(), error));
        const std::string junk = Pattern(300, 4);
        ASSERT_TRUE(writer.AddStored("broken", "TestPlain", 2, junk.data(), junk.size(), 0, 10, RsHashRecord{}, error))
            << error.CStr();
        ASSERT_TRUE(writer.Finish(error));
    }
    ASSERT_NE(Rs_MountPack("Win/Packs/Broken.~p", false), nullptr);
    // Both captures have to be in place before the load, which is what raises the message box.
    test::MessageBoxCapture boxes;
    test::TraceCapture trace;
    EXPECT_EQ(Load("broken"), -1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Disk cannot be read."});
    const uint32_t row = RowOf("broken");
    EXPECT_EQ(manager->InstanceWord(row), 0u);
    // A failed load must also clear the in-flight state; otherwise the row would look as if it
    // were still loading and a wait for all loads would have something left to wait for.
    EXPECT_EQ(manager->State(row) & Rs_InstanceMgr::kStateInFlight, 0u);
    EXPECT_EQ(manager->LoadsInFlight(), 0u);
}

// Each entry holds its kind plus 5 as text, so a value read shows which entry it came from: kind 4
// stores "9" and loads as 9. Kinds 0 and 3 hold readable digits too, so a reader that took them
// for stored bytes would give 5 or 8 instead of the expected -1.
TEST_F(RsIoTest, OnlyKindsOneTwoAndFourRead) {
    // Each entry's stored bytes are valid for its kind, or plain bytes for the
    // kinds that mean nothing (0 would be "stored" in a reader that guessed).
    struct Case {
        const char* name;
        uint32_t kind;
        bool reads;
    };
    const Case cases[] = {
        {"kind0", 0, false}, {"kind1", 1, true}, {"kind2", 2, true}, {"kind3", 3, false}, {"kind4", 4, true}};
    const std::string path = temp.Path() + "/Win/Packs/Kinds.~p";
    std::filesystem::create_directories(temp.Path() + "/Win/Packs");
    {
        RsPackWriter writer;
        String error;
        ASSERT_TRUE(writer.Begin(path.c_str(), error));
        for (const Case& c : cases) {
            const std::string value = std::to_string(c.kind + 5);
            // Add packs the value itself for these two kinds. The others go through AddStored,
            // which needs bytes already in their final form together with the unpacked size.
            if (c.kind == 1 || c.kind == 2) {
                ASSERT_TRUE(writer.Add(c.name, "TestPlain", nullptr, 0, value.data(), value.size(), c.kind,
                                       RsHashRecord{}, error))
                    << error.CStr();
                continue;
            }
            std::string stored = value;
            if (c.kind == 4) {
                char block[16];
                // LZF puts a control byte before a run of literals, so the single digit grows to 2
                // bytes and 16 are ample. lzf_compress answers 0 when the result does not fit.
                const unsigned n = lzf_compress(value.data(), unsigned(value.size()), block, sizeof block);
                ASSERT_GT(n, 0u);
                stored.assign(block, n);
            }
            ASSERT_TRUE(writer.AddStored(c.name, "TestPlain", c.kind, stored.data(), stored.size(), 0, value.size(),
                                         RsHashRecord{}, error))
                << error.CStr();
        }
        ASSERT_TRUE(writer.Finish(error));
    }
    RsPackFile* pack = Rs_MountPack("Win/Packs/Kinds.~p", false);
    ASSERT_NE(pack, nullptr);
    for (const Case& c : cases) {
        // Made anew for each case, so that the box and the complaint of one kind are not counted
        // for the next.
        test::MessageBoxCapture boxes;
        test::TraceCapture trace;
        EXPECT_EQ(Load(c.name), c.reads ? int(c.kind + 5) : -1) << c.name;
        // The pack's names are freed once mounted: the entry is given by its index.
        const std::string complaint = "Reading entry " + std::to_string(RowOf(c.name) - pack->FirstRow()) +
                                      " ('Kinds.~p') of '" + pack->GetPath() + "': compression kind " +
                                      std::to_string(c.kind) + " is not 1 (stored), 2 (zlib) or 4 (LZF)";
        EXPECT_EQ(trace.Contains(complaint), !c.reads) << c.name;
        EXPECT_EQ(boxes.Texts().size(), c.reads ? 0u : 1u) << c.name;
        EXPECT_EQ(manager->InstanceWord(RowOf(c.name)) != 0, c.reads) << c.name;
    }
    EXPECT_EQ(manager->LoadsInFlight(), 0u);
}

// The same loader call has to find a script in a pack and as a loose file. It answers 0 with the
// chunk on the Lua stack, and lua_pcall then runs it for one result.
TEST_F(RsIoTest, ScriptChunksLoadFromPacksAndLooseFilesUntilShutDown) {
    ASSERT_NE(Mount("Scripts", {{"Scripts/Packed.lua", "Blob", "return 'packed'", 2}}), nullptr);
    temp.Write("Scripts/Loose.lua", "return 'loose'");
    ScriptState state;
    ASSERT_TRUE(state.Create());
    lua_State* L = state.L();
    for (const auto& [name, result] : std::vector<std::pair<const char*, const char*>>{
             {"Scripts/Packed.lua", "packed"}, {"Scripts/Loose.lua", "loose"}}) {
        ASSERT_EQ(LoadScriptResource(L, name), 0) << name;
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << name;
        // Checked before the stack is cleared: Lua keeps the string's memory only as long as the
        // value is reachable.
        EXPECT_STREQ(lua_tostring(L, -1), result);
        lua_settop(L, 0);
    }
    Rs_Shutdown();
    // This script loaded a moment ago, so the failure comes from the shut-down and not from the
    // name.
    EXPECT_EQ(LoadScriptResource(L, "Scripts/Packed.lua"), kScriptLoadFailed);
    lua_settop(L, 0);
    // Rs_Init makes a new manager, and the fixture's pointer still names the one shut down, so it
    // is fetched again before TearDown uses it.
    ASSERT_TRUE(Rs_Init());  // for the fixture's shut-down
    manager = Rs_InstanceMgr::Get();
}

// These requests are locals of the test, unlike the pause above, so the manager must not delete
// them. They and the buffer they fill have to stay alive until ServeAllQueued has run.
TEST_F(RsIoTest, ExternalReadsAndInstallCopiesRunOnTheirDevice) {
    const std::string source = Pattern(100000, 6);
    temp.Write("Install/Source.bin", source);
    // An external read of part of an open file.
    File* file = File::Open((temp.Path() + "/Install/Source.bin").c_str(), File::kRead, kRootNone);
    ASSERT_NE(file, nullptr);
    std::string into(1000, '\0');
    IOR_External read(1, file, 5000, into.data(), 1000, false);
    ASSERT_TRUE(Io().QueueExternalRead(&read, 1, 0));
    EXPECT_EQ(Io().ExternalReadsOutstanding(), 1u);
    char text[64];
    read.Describe(text, sizeof text);
    EXPECT_STREQ(text, "IOR_Ext p0 Source.bin");
    Io().ServeAllQueued();
    EXPECT_TRUE(read.done.load());
    EXPECT_FALSE(read.failed);
    EXPECT_EQ(read.bytesRead, 1000);
    // Offset 5000 and length 1000 lie well inside the 100000 bytes, so the read is complete and
    // has to match that very slice of the source.
    EXPECT_EQ(into, source.substr(5000, 1000));
    EXPECT_EQ(Io().ExternalReadsOutstanding(), 0u);
    // The request keeps using the file until it is done, so the file may be closed only now.
    delete file;

    // A copy to a new file, and one from a missing file, which leaves nothing.
    std::atomic<int> done{0};
    IOR_InstallCopy copy((temp.Path() + "/Install/Source.bin").c_str(), (temp.Path() + "/Install/Copy.bin").c_str(),
                         &done);
    IOR_InstallCopy missing((temp.Path() + "/Install/None.bin").c_str(), (temp.Path() + "/Install/None2.bin").c_str(),
                            &done);
    Io().QueueInstallCopy(&copy);
    Io().QueueInstallCopy(&missing);
    Io().ServeAllQueued();
    // The counter goes up for a copy that failed as well, so a caller waiting for it to reach 2 is
    // not left waiting; succeeded tells the two apart.
    EXPECT_EQ(done.load(), 2);
    EXPECT_TRUE(copy.succeeded);
    EXPECT_FALSE(missing.succeeded);
    EXPECT_EQ(test::ReadBytes(temp.Path() + "/Install/Copy.bin"), source);
    EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/Install/None2.bin"));
}

// All three reads have one priority, so position alone decides. From l1 the order goes up through
// l2 and then wraps round to l0, where plain entry order would start at l0. The entry at the last
// key itself is included.
TEST_F(RsIoTest, TheElevatorGoesOnFromTheLastKeyAmongTheMostUrgent) {
    ASSERT_NE(Mount("Lift", {{"l0", "TestPlain", "0"}, {"l1", "TestPlain", "1"}, {"l2", "TestPlain", "2"}}), nullptr);
    RsSwitchQuery previous =
        Rs_InstanceMgr::SetSwitchQuery([](const char* name) { return std::string(name) == "UseElevatorIo"; });
    for (const char* name : {"l0", "l1", "l2"})
        manager->RequestInstance(RowOf(name), PlainType(), kRsPriorityPrefetch, false, false, false);
    IoThreadContext context(1);
    context.lastKey = IoAssetKey(*manager->GetRowFile(RowOf("l1")), 1);  // last served: l1's position
    std::vector<uint32_t> order;
    while (IOR_Base* request = Io().PopNext(1, context)) {
        order.push_back(static_cast<IOR_Asset*>(request)->row);
        delete request;
    }
    // The switch query is shared by the whole process, so it is put back before the check.
    Rs_InstanceMgr::SetSwitchQuery(previous);
    EXPECT_EQ(order, (std::vector<uint32_t>{RowOf("l1"), RowOf("l2"), RowOf("l0")}));
}

TEST_F(RsIoTest, ShutDownFreesQueuedHeldAndCompletedRequests) {
    ASSERT_NE(Mount("Left", {{"q1", "TestPlain", "1"}, {"q2", "TestPlain", "2"}}), nullptr);
    manager->RequestInstance(RowOf("q1"), PlainType(), kRsPriorityPrefetch, false, false, false);
    // Served before q2 is requested, since this call drains the queue and would otherwise complete
    // both, leaving no queued request to free.
    Io().ServeAllQueued();  // q1 completed, not built
    manager->RequestInstance(RowOf("q2"), PlainType(), kRsPriorityPrefetch, false, false, false);  // queued
    EXPECT_EQ(manager->CompletedCount(), 1u);
    EXPECT_EQ(Io().QueuedCount(1), 1u);
    // TearDown shuts down: the leak check fails the test if anything is left.
}

// Eight threads make 200 picks each among 64 rows, so 1600 acquires and releases meet on the same
// rows while instances are loaded and dropped. Every row's value is its own index, which makes an
// instance of the wrong row visible. Even entries have kind 1 and odd ones kind 2.
TEST_F(RsIoTest, ConcurrencyManyThreadsRequestAndReleaseRandomRows) {
    std::vector<PackEntryDesc> entries;
    for (int i = 0; i < 64; ++i)
        entries.push_back({"s" + std::to_string(i), "TestUnloading", std::to_string(i), i % 2 == 0 ? 1u : 2u});
    ASSERT_NE(Mount("Stress", entries), nullptr);
    ASSERT_TRUE(Io().StartThreads());
    ASSERT_TRUE(manager->StartResourceThread());
    std::vector<uint32_t> rows;
    for (int i = 0; i < 64; ++i)
        rows.push_back(RowOf(("s" + std::to_string(i)).c_str(), test::UnloadingType()));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread starts. The
        // seed makes each thread's picks repeatable, though not how the threads interleave.
        threads.emplace_back([&, t] {
            std::mt19937 random{uint32_t(t)};
            for (int i = 0; i < 200; ++i) {
                const uint32_t pick = random() % 64;
                auto* value = static_cast<int*>(manager->AcquireInstance(rows[pick], test::UnloadingType()));
                if (value == nullptr || *value != int(pick))
                    ++wrong;
                manager->ReleaseInstance(rows[pick], test::UnloadingType());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The threads are joined first, so no new request can arrive while the remaining loads run
    // out.
    manager->WaitForAllLoads(true);
    EXPECT_EQ(manager->LoadsInFlight(), 0u);
}

}  // namespace
}  // namespace Yx

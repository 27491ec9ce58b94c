#include "sim/lockstep/sync_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_lockstep_peers.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_state.h"
#include "sim/lockstep/sync_checksums.h"

namespace Yx {
namespace {

using test::FakePeers;

// frames of every peer, delivering everything after each round.
void RunFrames(FakePeers& peers, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        for (int32_t i = 0; i < peers.network.PeerCount(); ++i)
            peers.Frame(i);
        peers.network.DeliverAll();
    }
}

std::vector<uint32_t> Words(const Array<uint32_t>* words) {
    return words == nullptr ? std::vector<uint32_t>{} : std::vector<uint32_t>(words->begin(), words->end());
}

// As the lock-step command does inside a tick: the switch, then the tick's
// end sends the lists.
void SetDetailed(FakePeers& peers, bool on) {
    for (int32_t i = 0; i < peers.network.PeerCount(); ++i) {
        peers.Gateway(i).Sync().SetDetailedChecksums(on);
        peers.Gateway(i).Sync().SendTickChecksums();
    }
    peers.network.DeliverAll();
}

TEST(SyncManager, AgreeingDetailedListsAreComparedOncePerArming) {
    FakePeers peers(2, 2);
    peers.StartAll();
    SetDetailed(peers, true);
    RunFrames(peers, 20);
    for (int32_t i = 0; i < 2; ++i) {
        SyncManager& sync = peers.Gateway(i).Sync();
        EXPECT_TRUE(sync.IsDetailedCompared());
        EXPECT_TRUE(sync.IsDetailedAgreed());
        EXPECT_GT(peers.sims[size_t(i)].ticks, 20u);
        // Later ticks' lists are kept, not compared.
        EXPECT_GT(sync.TickRecordCount(), 10u);
        EXPECT_EQ(sync.DesyncReport(0), nullptr);
    }
    // Switching off and on re-arms one comparison of the oldest record.
    SetDetailed(peers, false);
    SetDetailed(peers, true);
    const uint32_t records = peers.Gateway(0).Sync().TickRecordCount();
    EXPECT_TRUE(peers.Gateway(0).Sync().CanProceed());
    EXPECT_EQ(peers.Gateway(0).Sync().TickRecordCount(), records - 1);
}

TEST(SyncManager, DifferingDetailedListsHaltAndReportTheDifferingParts) {
    struct Case {
        const char* name;
        uint32_t part;  // the entry of peer 1's list that differs (1-based)
        uint32_t listLength;
        std::vector<uint32_t> report;
    };
    // Parts of peer 0 are all 5; peer 1's differing part is 6. The fake
    // world reports a component list as {1, part * 3} and the physics as
    // {part, 0, 0, 0}, computed by the reporter from its own world.
    const std::vector<Case> cases = {
        {"tick list 1", 2, 8, {3, 2, 1, 15}},   {"components without a list", 3, 8, {3, 3, 1, 15}},
        {"physics", 4, 8, {3, 4, 5, 0, 0, 0}},  {"world time", 5, 8, {3, 5}},
        {"simulation generator", 7, 8, {3, 7}}, {"list of another length", 0, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeers peers(2, 2);
        for (auto& sim : peers.sims)
            sim.parts.fill(5);
        if (c.part > 0)
            peers.sims[1].parts[c.part - 1] = 6;
        peers.sims[1].listLength = c.listLength;
        peers.StartAll();
        SetDetailed(peers, true);
        RunFrames(peers, 20);
        for (int32_t i = 0; i < 2; ++i) {
            SyncManager& sync = peers.Gateway(i).Sync();
            EXPECT_TRUE(sync.IsDetailedCompared());
            EXPECT_FALSE(sync.IsDetailedAgreed());
            EXPECT_FALSE(sync.CanProceed());
            // The game stays at the tick of the first comparison.
            EXPECT_LE(peers.sims[size_t(i)].ticks, 1u);
        }
        // Peer 0 compares its own list against peer 1's; peer 1 likewise
        // from its own world, so the details are each reporter's.
        const std::vector<uint32_t> report0 = Words(peers.Gateway(1).Sync().DesyncReport(0));
        EXPECT_EQ(report0, c.report);
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(Words(peers.Gateway(i).Sync().DesyncReport(0)), report0);
    }
}

TEST(SyncManager, ARecordWithOneListIsCompleteAndAgrees) {
    FakePeers peers(2, 2);
    peers.StartAll();
    SyncManager& sync = peers.Gateway(0).Sync();
    sync.SetDetailedChecksums(true);
    EXPECT_FALSE(sync.CanProceed());  // no record yet
    Array<uint32_t> list(kMEMTAG_Network);
    list.PushBack(7);
    sync.ReceiveChecksumList(0, list);
    EXPECT_TRUE(sync.CanProceed());
    EXPECT_TRUE(sync.IsDetailedAgreed());
    // A later list of player 1 fills a new record: player 0's slot of the
    // first was taken, and compared records are gone.
    sync.ReceiveChecksumList(1, list);
    sync.ReceiveChecksumList(1, list);
    EXPECT_EQ(sync.TickRecordCount(), 2u);
}

TEST(SyncManager, DetailedListsAreSentOnlyInAMultiplayerSession) {
    FakePeers peers(1, 0);
    peers.StartAll();
    SyncManager& sync = peers.Gateway(0).Sync();
    sync.SetDetailedChecksums(true);
    RunFrames(peers, 3);
    EXPECT_EQ(sync.TickRecordCount(), 0u);
}

TEST(SyncManager, DesyncReportsNeedListsOfTheExpectedLength) {
    auto none = [](uint32_t, Array<uint32_t>&) {};
    auto tagged = [](uint32_t index, Array<uint32_t>& report) { report.PushBack(100 + index); };
    Array<uint32_t> a(kMEMTAG_Network), b(kMEMTAG_Network), report(kMEMTAG_Network);
    for (uint32_t word : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        a.PushBack(word);
        b.PushBack(word);
    }
    b[0] = 9;
    b[6] = 9;
    BuildDesyncReport(a, b, 2, 8, tagged, report);
    EXPECT_EQ(Words(&report), (std::vector<uint32_t>{3, 0, 100, 6, 106}));
    BuildDesyncReport(a, b, 2, 9, none, report);
    EXPECT_TRUE(report.IsEmpty());
    b.RemoveAt(b.Count() - 1);
    BuildDesyncReport(a, b, 2, 8, none, report);
    EXPECT_TRUE(report.IsEmpty());
}

// debug.SyncManager_* from a script.
TEST(SyncManager, ScriptFunctionsNeedOneBooleanAndASession) {
    ScriptState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(OpenStandardLibraries(state.L()));
    ASSERT_TRUE(ScriptHost::RegisterNamespace(state.L(), g_scriptFunctions_debug));
    lua_State* L = state.L();
    auto eval = [L](const char* text) {
        const std::string chunk = std::string("return ") + text;
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        std::string result = lua_isnil(L, -1) ? "nil" : lua_toboolean(L, -1) ? "true" : "false";
        lua_settop(L, 0);
        return result;
    };
    FakePeers peers(2, 2);
    peers.StartAll();
    SyncManager& sync = peers.Gateway(0).Sync();
    LockstepGateway* previous = SetLockstepGateway(nullptr);
    EXPECT_EQ(eval("debug.SyncManager_GetChecksumEnabled()"), "nil");
    SetLockstepGateway(&peers.Gateway(0));
    eval("debug.SyncManager_SetChecksumEnabled()");
    eval("debug.SyncManager_SetChecksumEnabled(true, true)");
    eval("debug.SyncManager_SetChecksumEnabled(1)");
    EXPECT_FALSE(sync.DetailedChecksums());
    eval("debug.SyncManager_SetChecksumEnabled(true)");
    EXPECT_TRUE(sync.DetailedChecksums());
    EXPECT_EQ(eval("debug.SyncManager_GetChecksumEnabled()"), "true");

    eval("debug.SyncManager_SetBackgroundChecksumEnabled(true)");
    EXPECT_TRUE(sync.TracesWanted());
    EXPECT_TRUE(peers.Gateway(0).Session()->TraceSetting());
    EXPECT_EQ(eval("debug.SyncManager_GetBackgroundChecksumEnabled()"), "true");
    eval("debug.SyncManager_SetBackgroundChecksumEnabled(false)");
    EXPECT_EQ(eval("debug.SyncManager_GetBackgroundChecksumEnabled()"), "false");
    SetLockstepGateway(previous);
}

}  // namespace
}  // namespace Yx

#include "sim/lockstep/sync_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "fake_lockstep_peers.h"
#include "lockstep_test_support.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/message.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_state.h"
#include "resources/files/file_system.h"
#include "sim/lockstep/desync_log.h"
#include "sim/lockstep/input_recording.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/lockstep/sync_trace_manager.h"
#include "sim/physics_world.h"
#include "sim/sim_world.h"
#include "support/heap_requests.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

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

// The desync logs go to a fresh write root, named at a fixed time.
struct LogFolder {
    LogFolder() {
        previousRoot = FileSystem::SetWriteRoot(folder.Path().c_str());
        previousClock = SyncManager::SetClock([](DateTime& now) { now = DateTime{2011, 3, 15, 20, 45, 1}; });
    }
    ~LogFolder() {
        SyncManager::SetClock(previousClock);
        FileSystem::SetWriteRoot(previousRoot.CStr());
    }
    std::string Read(int32_t player, const char* suffix = "") const {
        return folder.Read("DesyncLogs/Desync_0_1_10_" + std::to_string(player) + "_03152011_204501" + suffix + ".log");
    }

    test::TempFolder folder;
    String previousRoot;
    SyncManager::Clock previousClock = nullptr;
};

// As the lock-step command does inside a tick: the switch, then the tick's
// end sends the lists.
void SetDetailed(FakePeers& peers, bool on) {
    for (int32_t i = 0; i < peers.network.PeerCount(); ++i) {
        peers.Gateway(i).Sync().SetDetailedChecksums(on);
        peers.Gateway(i).Sync().SendTickChecksums();
    }
    peers.network.DeliverAll();
}

// The gateway makes a check every tick while it records: made again in the
// same check, the block's text goes into the storage the check has.
TEST(SyncManager, ACheckMadeAgainKeepsItsStorage) {
    FakePeers peers(2, 2);
    for (int32_t i = 0; i < 2; ++i)
        peers.Gateway(i).Sync().SetTracesWanted(true);
    SyncManager& sync = peers.Gateway(0).Sync();
    peers.StartAll();
    RunFrames(peers, 6);
    SyncTraceManager* traces = SyncTraceManager::Tracing();
    ASSERT_NE(traces, nullptr);
    const std::string lines(2000, 'x');
    traces->Append(lines.c_str(), uint32_t(lines.size()));
    TickCheck check;
    sync.MakeTickCheck(4, true, check);
    // A block of another length: a copy the size of the block would fit.
    traces->Append(lines.c_str(), 100);
    size_t requests = 0;
    {
        test::HeapRequests heap;
        sync.MakeTickCheck(4, true, check);
        requests = heap.Count();
    }
    EXPECT_EQ(requests, 0u);
    EXPECT_TRUE(check.trace == traces->CurrentBlock());
    EXPECT_EQ(check.blockHash, traces->HashCurrentBlock(1));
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
        LogFolder logs;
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
        // Once both reports are in, each peer writes its process log with
        // the comparison of player 0's report (details from player 0's own
        // world) against player 1's, and the session ends.
        std::string words;
        for (uint32_t word : c.report)
            words += " " + std::to_string(word);
        for (int32_t i = 0; i < 2; ++i) {
            SyncManager& sync = peers.Gateway(i).Sync();
            EXPECT_TRUE(sync.IsProcessLogWritten());
            EXPECT_EQ(sync.DesyncReport(0), nullptr);  // dropped once written
            EXPECT_EQ(peers.Gateway(i).QuitState(), 2);
            const std::string text = logs.Read(i, "_Process");
            EXPECT_EQ(text.rfind("Player index: " + std::to_string(i) + "\n", 0), 0u) << text;
            EXPECT_NE(text.find("\nA:" + words + "\nB:"), std::string::npos) << text;
        }
    }
}

// A desync by a diverging simulation generator on one peer: each peer logs
// it once, with the dialog, and quits.
TEST(SyncManager, InducedDesyncIsLoggedOnceWithTheDialogAndQuits) {
    static std::vector<std::string> dialogs;
    dialogs.clear();
    LogFolder logs;
    {
        FakePeers peers(2, 2);
        GatewayHooks hooks = GetGatewayHooks();
        hooks.showModalDialog = [](const char* title, const char* body, int32_t mode) {
            dialogs.push_back(std::string(title) + " " + body + " " + std::to_string(mode));
        };
        SetGatewayHooks(hooks);
        peers.StartAll();
        while (peers.sims[1].ticks < 45)
            RunFrames(peers, 1);
        ASSERT_LT(peers.sims[1].ticks, 60u);
        peers.sims[1].word = peers.sims[1].word * 69069u + 1u;  // one extra draw on peer 1
        test::TraceCapture capture;
        RunFrames(peers, 60);
        for (int32_t i = 0; i < 2; ++i) {
            SyncManager& sync = peers.Gateway(i).Sync();
            EXPECT_TRUE(sync.IsDesyncHandled());
            EXPECT_EQ(peers.Gateway(i).QuitState(), 2);
            const std::string text = logs.Read(i);
            EXPECT_EQ(text.rfind("Player index: " + std::to_string(i) + "\nSession GUID: 0\n", 0), 0u) << text;
            EXPECT_NE(text.find("\nDesync in tick 60!  Player "), std::string::npos) << text;
            EXPECT_NE(text.find("\nnM=0\n"), std::string::npos) << text;
        }
        EXPECT_EQ(dialogs,
                  (std::vector<std::string>{"kLC_TitleError kLC_ErrorDesync 1", "kLC_TitleError kLC_ErrorDesync 1"}));
        int reports = 0;
        for (const auto& line : capture.Lines())
            reports += line.text.find("Desync in tick") != std::string::npos ? 1 : 0;
        EXPECT_EQ(reports, 2);  // once per peer; tick 90 is never reported
    }
}

// The log's header takes the build fingerprint from the slot the
// application fills, and has no such line while the slot is empty.
TEST(SyncManager, TheLogHeaderCarriesTheBuildFingerprintFromItsSlot) {
    for (const char* fingerprint : {"physics: 3.24 [0xAB]", ""}) {
        SCOPED_TRACE(fingerprint);
        LogFolder logs;
        const String previous = SetDesyncBuildFingerprint(String(fingerprint));
        {
            DeterministicGateway gateway(nullptr);
            gateway.Sync().RecordChecksum(0, 30, 5);
            gateway.Sync().RecordChecksum(1, 30, 6);
            ASSERT_TRUE(gateway.Sync().IsDesyncHandled());
        }
        SetDesyncBuildFingerprint(previous);
        const std::string text = logs.Read(0);
        const std::string line = *fingerprint != '\0' ? "Build fingerprint: " + std::string(fingerprint) + "\n" : "";
        EXPECT_NE(text.find("\nBuild version: 1.10\n" + line + "Data version: "), std::string::npos) << text;
    }
}

// Each peer has its own script state (its own string hash seed and table
// layout); a per-tick script walks a string-keyed table with pairs and what
// it visits enters that peer's checksum. The ordered traversal keeps the
// peers in step.
TEST(SyncManager, PairsInSeparateScriptStatesKeepPeersInStep) {
    ScriptState states[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(states[i].Create());
        ASSERT_TRUE(OpenStandardLibraries(states[i].L()));
    }
    // Different histories: peer 1's table grew and shrank first.
    ASSERT_EQ(luaL_dostring(states[0].L(), "t = {}"), 0);
    ASSERT_EQ(luaL_dostring(states[1].L(),
                            "t = {} for i = 1, 200 do t['w' .. i] = i end "
                            "for i = 1, 200 do t['w' .. i] = nil end"),
              0);
    const char* tick =
        "local n = ... t['k' .. (n % 37)] = n t['name' .. (n % 11)] = n "
        "local s = '' for k, v in pairs(t) do s = s .. k .. '=' .. v .. ';' end return s";
    FakePeers peers(2, 2);
    peers.onTick = [&](int32_t peer) {
        lua_State* L = states[peer].L();
        ASSERT_EQ(luaL_loadstring(L, tick), 0);
        lua_pushinteger(L, lua_Integer(peers.sims[size_t(peer)].ticks));
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
        uint32_t& word = peers.sims[size_t(peer)].word;
        word = HashString(lua_tostring(L, -1), word);
        lua_settop(L, 0);
    };
    peers.StartAll();
    while (peers.sims[0].ticks < 1000 || peers.sims[1].ticks < 1000)
        RunFrames(peers, 1);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(peers.Gateway(i).Sync().IsDesyncHandled()) << i;
        EXPECT_EQ(peers.Gateway(i).QuitState(), 0) << i;
    }
    EXPECT_EQ(peers.sims[0].word == peers.sims[1].word, peers.sims[0].ticks == peers.sims[1].ticks);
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

TEST(SyncManager, MessagesToTheGameWorldAreTracedWhileItLives) {
    auto hookLines = [](const test::TraceLines& trace) {
        std::string text;
        for (const std::string& line : trace.lines)
            if (line.rfind("Entity", 0) != 0 && line.rfind("Component", 0) != 0)
                text += line;
        return text;
    };
    {
        SimWorld game(WORLD_Game);
        SimWorld debug(WORLD_Debug);
        game.Init();
        debug.Init();
        Domain domain(Name::Intern("SyncHookDomain"));
        Entity* hero = Entity::Create(Name::Intern("Hero"), &game, &domain);
        auto* transform = new CoTransform;
        hero->AddComponent(transform);
        Entity* elsewhere = Entity::Create(Name::Intern("Elsewhere"), &debug, &domain);
        {
            FakePeers peers(1, 0);
            test::TraceLines trace;
            auto* message = new Message;
            message->SetEntity(hero);
            SendMessage(message, transform);
            SendMessage(new Message, hero);
            SendMessage(new Message, elsewhere);  // not the Game world
            EXPECT_EQ(hookLines(trace),
                      "RTTI Message \nSender Hero ? \nMessage Message \nRecipient Hero CoTransform \n"
                      "RTTI Message \nSender ? ? \nMessage Message \nRecipient Hero ? \n");
        }
        // With the sync manager gone the no-op hook is back.
        test::TraceLines trace;
        SendMessage(new Message, hero);
        EXPECT_EQ(hookLines(trace), "");
        hero->Destroy();
        elsewhere->Destroy();
        game.ProcessDestroyList();
        debug.ProcessDestroyList();
    }
    // Later Game-world handles start from the first slot again.
    EntityHandleTable::ReleaseAll();
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

class WordsPhysicsWorld : public PhysicsWorld {
public:
    void Step(float) override {}
    void UpdateAfterStep() override {}
    void TearDownContents() override {}
    bool IsStepping() const override { return false; }
    int32_t CriticalLockCount() const override { return 0; }
    void LockCriticalOperations() override {}
    void UnlockCriticalOperations() override {}
    void AppendSyncHashWords(Array<uint32_t>& out) const override {
        for (uint32_t word : words)
            out.PushBack(word);
    }
    std::vector<uint32_t> words;
};

// One line per call while tracing: the label and each section's hash over
// its count and object words; sections the words do not reach count as
// empty, and a count beyond the words is cut to them.
TEST(SyncManager, PhysicsTraceLineHashesEachSection) {
    auto hash = [](std::vector<uint32_t> words) { return HashBlock(1, words.data(), words.size() * 4); };
    const uint32_t empty = hash({0});
    struct Case {
        std::vector<uint32_t> words;
        std::vector<uint32_t> hashes;
    };
    const Case cases[] = {
        {{2, 11, 12, 0, 1, 13, 3, 0, 0, 0}, {hash({2, 11, 12}), empty, hash({1, 13}), hash({3, 0, 0, 0})}},
        {{1, 11}, {hash({1, 11}), empty, empty, empty}},
        {{9, 11}, {hash({9, 11}), empty, empty, empty}},
    };
    WordsPhysicsWorld world;
    SyncManager::TracePhysicsWorld(world, "no trace manager");  // nothing to write to
    SyncTraceManager traces;
    traces.SetRequestedBlocks(2);
    traces.Reserve();
    traces.InstallHooks();
    for (const Case& c : cases) {
        traces.BeginTick(0);
        world.words = c.words;
        SyncManager::TracePhysicsWorld(world, "physics before step");
        String line("physics before step ");
        for (uint32_t h : c.hashes)
            AppendSyncTraceHex(line, h);
        line.AppendChar('\n');
        EXPECT_EQ(traces.HashCurrentBlock(5), HashStringN(line.CStr(), line.Length(), 5)) << line.CStr();
    }
}

}  // namespace
}  // namespace Yx

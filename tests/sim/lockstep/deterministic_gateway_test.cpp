/*
 * Drives the lock-step gateway through its start, input delay, pausing, quitting, dropping of
 * peers and desync handling, with every peer inside one process. Most tests build FakePeers, whose
 * StartAll gives each gateway its first Update and delivers the start traffic; after that they
 * call a gateway directly or run whole frames. Results are read from the messages pending on a
 * link, from each peer's log of ticks and commands, and from captured trace lines. Hooks, the
 * gateway factory and the trace manager are shared by the whole process, so a test that replaces
 * hooks puts the previous ones back before it ends.
 */
#include "sim/lockstep/deterministic_gateway.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fake_lockstep_peers.h"
#include "resources/files/file_system.h"
#include "sim/lockstep/input_stream.h"
#include "sim/lockstep/lockstep_net_messages.h"
#include "sim/lockstep/sync_trace_manager.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::FakePeers;

// The requested delay of 5 has no effect with one peer: the delay runs at 0 and the local player
// is excluded, so no tick is held back for a heartbeat of theirs.
TEST(DeterministicGateway, SingleMachineNeverWaitsForLocalInput) {
    FakePeers peers(1, 5);
    DeterministicGateway& gateway = peers.Gateway(0);
    EXPECT_TRUE(gateway.IsStartPending());
    EXPECT_FALSE(gateway.IsTickReady());
    gateway.Update();
    EXPECT_TRUE(gateway.IsRunning());
    EXPECT_TRUE(peers.sims[0].running);
    EXPECT_EQ(gateway.InputDelay(), 0u);
    EXPECT_TRUE(gateway.HumanInputs()->IsExcluded(0));
    // The one empty heartbeat of the start, then each local heartbeat.
    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_TRUE(gateway.IsTickReady()) << tick;
        peers.Tick(0);
        gateway.SendInputMessage(FakePeers::Heartbeat(1));
    }
    // The number after the colon is the heartbeat's first packed byte: 0 from the empty start
    // heartbeat, then 1 from the Heartbeat(1) sent after the first tick.
    EXPECT_EQ(peers.logs[0][0], "tick 0: 0");
    EXPECT_EQ(peers.logs[0][1], "tick 1: 1");
}

// The lobby's Game world ticks from the RPC stream, which takes nothing from
// the gateway: the gateway's start still counts those ticks, so the game
// comes into play, and the stream gives the gateway no input.
TEST(DeterministicGateway, TicksOfAnRPCStreamBringTheGameIntoPlay) {
    FakePeers peers(1, 0);
    peers.StartAll();
    DeterministicGateway& gateway = peers.Gateway(0);
    // The stream below is built without a gateway argument, so the test only makes sense while
    // this peer's gateway is the process-wide one.
    ASSERT_EQ(GetLockstepGateway(), &gateway);
    const uint32_t queued = gateway.HumanInputs()->QueuedSlots();
    RPCInputStream stream;
    Array<InputMessage*> messages;
    // The check comes before each Update, so the game must still be out of play after
    // kStartCountdown ticks and come into play with the one after them, the last pass of this
    // loop.
    for (int32_t tick = 0; tick <= DeterministicGateway::kStartCountdown; ++tick) {
        EXPECT_FALSE(peers.network.Peer(0).IsInPlay()) << tick;
        ASSERT_TRUE(stream.IsReady());
        stream.Update();
        stream.GetInput(messages);
    }
    EXPECT_TRUE(peers.network.Peer(0).IsInPlay());
    EXPECT_EQ(gateway.HumanInputs()->QueuedSlots(), queued);
    // Whatever GetInput put into the array belongs to the caller here and is deleted by hand.
    for (InputMessage* message : messages)
        delete message;
}

// With two peers the initial delay is held between 2 and 30: 0 becomes 2, 45 becomes 30 and 7
// stays. A single peer runs at 0 whatever was asked for.
TEST(DeterministicGateway, InitialDelay) {
    const struct {
        int32_t peers;
        uint32_t initial;
        uint32_t running;
    } cases[] = {{2, 0, 2}, {2, 45, 30}, {2, 7, 7}, {1, 7, 0}};
    for (const auto& c : cases) {
        FakePeers peers(c.peers, c.initial);
        peers.StartAll();
        EXPECT_EQ(peers.Gateway(0).InputDelay(), c.running) << c.peers << " peers, " << c.initial;
        // The start traffic has been delivered, so peer 0 already holds as many heartbeats of
        // player 1 as the delay is long; these cover the ticks before the first real input can
        // arrive.
        if (c.peers > 1) {
            EXPECT_EQ(peers.Gateway(0).HumanInputs()->CountQueuedHeartbeats(1), int32_t(c.running));
        }
    }
}

// No tick is taken in this test, so the heartbeats queued at the start stay queued and only the
// target delay changes between checks.
TEST(DeterministicGateway, AdaptiveDelayGrowsAtOnceAndShrinksSlowly) {
    FakePeers peers(2, 2);
    peers.StartAll();
    DeterministicGateway& gateway = peers.Gateway(0);
    // AdjustInputDelay acts once per kDelayCheckPeriod calls, so one call of this lambda amounts
    // to one real check.
    auto check = [&] {
        for (int i = 0; i < DeterministicGateway::kDelayCheckPeriod; ++i)
            gateway.AdjustInputDelay();
    };
    peers.network.Peer(0).SetTargetDelay(3);  // two heartbeats queued, three wanted
    check();
    EXPECT_EQ(gateway.pendingDelayChange, 1);
    EXPECT_EQ(gateway.InputDelay(), 3u);
    // Growing took a single check, but a target below the delay must last: four checks leave the
    // pending change at 1, and the fifth takes it back to 0.
    peers.network.Peer(0).SetTargetDelay(1);
    for (int i = 0; i < 4; ++i)
        check();
    EXPECT_EQ(gateway.pendingDelayChange, 1);
    check();  // the fifth consecutive check over target
    EXPECT_EQ(gateway.pendingDelayChange, 0);

    // Even with a target of 0 the delay reads 1 after this check.
    peers.network.Peer(0).SetTargetDelay(0);
    check();
    EXPECT_EQ(gateway.InputDelay(), 1u);
    // Growth is not limited to one step per check: a single check goes from 1 straight to the
    // upper limit of 30, the same limit that InitialDelay shows.
    peers.network.Peer(0).SetTargetDelay(99);
    check();
    EXPECT_EQ(gateway.InputDelay(), 30u);
}

// The third argument turns on delay changes by synchronised input: the host sends the change as a
// message instead of altering its own delay on the spot.
TEST(DeterministicGateway, SynchronisedDelayChangesTravelAsInput) {
    FakePeers peers(2, 2, true);
    peers.StartAll();
    peers.network.Peer(0).SetTargetDelay(3);
    peers.network.Peer(1).SetTargetDelay(3);
    // Pending takes the sender first and the receiver second, so this counts what peer 1 has under
    // way to the host.
    const uint32_t before = peers.network.Pending(1, 0);
    for (int i = 0; i < DeterministicGateway::kDelayCheckPeriod; ++i) {
        peers.Gateway(0).AdjustInputDelay();
        peers.Gateway(1).AdjustInputDelay();
    }
    EXPECT_EQ(peers.network.Pending(0, 1), 1u);      // the host's change
    EXPECT_EQ(peers.network.Pending(1, 0), before);  // only the host decides
    // Sending the change leaves the host's own pending count alone, whereas the unsynchronised
    // mode raises it within the check.
    EXPECT_EQ(peers.Gateway(0).pendingDelayChange, 0);
}

// The simulation's tick count is set by hand and TickInput called directly, so no frame runs and a
// checksum shows only as growth of the link to peer 1. Tick 0 counts as a multiple of thirty.
TEST(DeterministicGateway, ChecksumEveryThirtyTicks) {
    FakePeers peers(2, 2);
    peers.StartAll();
    std::vector<uint32_t> sent;
    for (uint32_t tick : {0u, 1u, 29u, 30u, 31u, 60u}) {
        peers.sims[0].ticks = tick;
        const uint32_t before = peers.network.Pending(0, 1);
        peers.Gateway(0).TickInput();
        if (peers.network.Pending(0, 1) != before)
            sent.push_back(tick);
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{0, 30, 60}));
}

// The hook lambda below captures nothing, so it needs a vector at namespace scope to write to.
std::vector<uint8_t> g_reported;

// What this machine's player sends through the Game world's gateway is
// reported as it goes, for a harness whose stand-in peers send alike: the
// periodic checksum, the heartbeat and its clone while the delay grows,
// nothing while it shrinks; another peer's gateway reports nothing.
TEST(DeterministicGateway, ReportsEachInputTheLocalPlayerSends) {
    FakePeers peers(2, 2);
    peers.StartAll();
    DeterministicGateway& local = peers.Gateway(0);
    ASSERT_EQ(GetLockstepGateway(), &local);
    // Starting from the current hooks keeps the ignoreButton and removePlayer hooks that FakePeers
    // installed.
    GatewayHooks hooks = GetGatewayHooks();
    hooks.localInputSent = [](const InputMessage& message) { g_reported.push_back(message.Type()); };
    const GatewayHooks previous = SetGatewayHooks(hooks);
    g_reported.clear();
    // Thirty is a checksum tick, so the TickInput below sends the first of the three expected
    // messages.
    peers.sims[0].ticks = 30;
    local.TickInput();
    GatewayInputStream stream;
    // A pending change of 1 makes the stream send the heartbeat and a clone, two messages; the -1
    // further down makes it skip its heartbeat altogether.
    local.pendingDelayChange = 1;
    stream.Update();
    local.pendingDelayChange = -1;
    stream.Update();
    // This one travels from peer 1 to peer 0, so it must show neither in g_reported nor in the
    // count of the link from 0 to 1.
    peers.Gateway(1).SendInputMessage(FakePeers::Heartbeat(1));
    SetGatewayHooks(previous);
    EXPECT_EQ(g_reported, (std::vector<uint8_t>{kInputMsg_Checksum, kInputMsg_Heartbeat, kInputMsg_Heartbeat}));
    EXPECT_EQ(peers.network.Pending(0, 1), 3u) << "every reported message went";
}

// Pauses are counted as holds, and a message goes out only when the count leaves or reaches zero.
// Here it runs 1, 2, 1 with one message; then 2, and Unpause(true) clears every hold at once,
// giving 0 and the second message. A release at zero sends nothing.
TEST(DeterministicGateway, OnePauseMessagePerTransition) {
    FakePeers peers(2, 2);
    peers.StartAll();
    DeterministicGateway& gateway = peers.Gateway(0);
    auto sent = [&] { return peers.network.Pending(0, 1); };
    gateway.Pause();
    gateway.Pause();
    gateway.Unpause(false);
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(gateway.PauseCount(), 1u);
    gateway.Pause();
    gateway.Unpause(true);
    EXPECT_EQ(gateway.PauseCount(), 0u);
    EXPECT_EQ(sent(), 2u);
    gateway.Unpause(false);
    EXPECT_EQ(sent(), 2u);
}

bool g_sceneRunning = true;

// A pause the buffer refuses (this machine paused again too soon) leaves no
// hold behind: the scene runs, the game ticks on, a later release sends
// nothing, and once the gap has passed a pause works again.
TEST(DeterministicGateway, ARefusedLocalPauseLeavesTheGameRunning) {
    FakePeers peers(1, 0);
    GatewayHooks hooks = GetGatewayHooks();
    hooks.setSceneRunning = [](bool running) { g_sceneRunning = running; };
    const GatewayHooks previous = SetGatewayHooks(hooks);
    peers.StartAll();
    DeterministicGateway& gateway = peers.Gateway(0);
    peers.Frame(0);
    gateway.Pause();
    // The pause waits behind the heartbeats already queued, so a frame has to take those slots
    // before IsPaused can be true.
    peers.Frame(0);
    ASSERT_TRUE(gateway.IsPaused());
    EXPECT_FALSE(g_sceneRunning);
    // Ending a pause needs no frame: the scene runs again as soon as the release is sent.
    gateway.Unpause(false);
    EXPECT_TRUE(g_sceneRunning);
    test::TraceCapture capture;
    gateway.Pause();  // within kPauseGapHeartbeats of the first
    EXPECT_TRUE(capture.Contains("Pause refused"));
    EXPECT_EQ(gateway.PauseCount(), 0u);
    EXPECT_TRUE(g_sceneRunning);
    EXPECT_FALSE(gateway.IsPaused());
    EXPECT_GT(peers.Frame(0), 0u) << "the game ticks on";
    // Starting and ending a pause use the same message, so one sent without a hold would start a
    // pause instead of ending one.
    gateway.Unpause(false);  // no hold left: no message that would pause
    peers.Frame(0);
    EXPECT_FALSE(gateway.IsPaused());
    // Each frame sends one local heartbeat, and the gap is measured in heartbeats, so this many
    // frames use it up.
    for (uint32_t i = 0; i < GatewayInputBuffer::kPauseGapHeartbeats; ++i)
        peers.Frame(0);
    gateway.Pause();
    peers.Frame(0);
    EXPECT_TRUE(gateway.IsPaused());
    EXPECT_EQ(gateway.PauseCount(), 1u);
    SetGatewayHooks(previous);
}

// Records the callbacks in order.
class EventLog : public DeterministicGatewayCallbacks {
public:
    void OnStarted(GameSession&) override { events.push_back("started"); }
    void OnQuit(GameSession&) override { events.push_back("quit"); }
    void OnPaused(GameSession&) override { events.push_back("paused"); }
    void OnUnpaused(GameSession&) override { events.push_back("unpaused"); }
    // Keeps the order of the calls, which is what the quit test compares.
    std::vector<std::string> events;
};

// A quit requested during a pause stays at state 1 until the pause has ended, and only then
// reaches 2, so listeners hear of the unpause before the quit.
TEST(DeterministicGateway, QuitWhilePausedReportsUnpauseFirst) {
    LoopbackNetwork network(1, FakePeers::MakeSetup(1));
    test::FakeSimulation sim;
    EventLog log;
    // Built by hand because the factory of FakePeers passes no callbacks. It is declared after the
    // network, simulation and log it points to, so it is destroyed before them.
    DeterministicGateway gateway(&network.Peer(0), &sim, &log);
    gateway.Init(&network.Peer(0).Setup(), 0, false);
    gateway.Update();
    gateway.Pause();
    Array<InputMessage*> pads;
    gateway.TakeTickInputs(pads);  // the pause takes effect after the queued heartbeat
    gateway.Update();
    EXPECT_TRUE(gateway.IsPaused());
    gateway.RequestQuit(false);
    gateway.Update();
    EXPECT_EQ(gateway.QuitState(), 1);
    gateway.Unpause(false);
    gateway.Update();
    gateway.Update();
    EXPECT_EQ(gateway.QuitState(), 2);
    EXPECT_EQ(log.events, (std::vector<std::string>{"started", "paused", "unpaused", "quit"}));
}

// Runs frames on every peer until each has ticked ticks times.
void RunUntil(FakePeers& peers, uint32_t ticks, std::mt19937* order = nullptr) {
    // The frame limit turns a deadlock between the peers into a failure instead of an endless
    // loop.
    for (int frame = 0; frame < 20000; ++frame) {
        bool done = true;
        for (int32_t i = 0; i < peers.network.PeerCount(); ++i) {
            // A disconnected peer is not run and not counted, or its standing tick count would
            // keep done false for ever.
            if (!peers.network.IsConnected(i))
                continue;
            // The pad byte differs by tick and by peer, so input placed in the wrong tick or slot
            // shows in the logs. Peer 1 at tick 20 passes 141, which Heartbeat cuts to its low
            // seven bits, 13.
            peers.Frame(i, uint8_t(peers.sims[size_t(i)].ticks * 7 + uint32_t(i)));
            // A frame can run several ticks, so a fast peer may go well past the target while the
            // slowest catches up; logs can end at different lengths.
            done = done && peers.sims[size_t(i)].ticks >= ticks;
        }
        if (order == nullptr) {
            peers.network.DeliverAll();
        } else {
            // Any link and channel next, and only part of the traffic each
            // frame: latencies vary per link.
            auto pick = [](void* context, uint32_t choices) {
                // The callback has no captures, so the generator comes in through the context
                // pointer. The result lies between 0 and choices - 1, which requires at least one
                // choice.
                return uint32_t(
                    std::uniform_int_distribution<uint32_t>(0, choices - 1)(*static_cast<std::mt19937*>(context)));
            };
            // A budget of 0 is possible, so a frame may deliver nothing at all.
            const uint32_t budget = std::uniform_int_distribution<uint32_t>(0, 12)(*order);
            peers.network.Deliver(budget, pick, order);
        }
        if (done)
            return;
    }
    // FAIL leaves only this function; the calling test carries on with its own checks.
    FAIL() << "the peers stopped ticking";
}

// A player is dropped in two steps: the host asks, then every survivor answers everyone, itself
// included. A machine excludes the player only when it holds all the answers, and the answers
// settle one slot for the removal, the same on every machine.
TEST(DeterministicGateway, DropNeedsEverySurvivorsAnswerAndOnlyTheHostsRequest) {
    FakePeers peers(3, 2);
    peers.StartAll();
    RunUntil(peers, 20);
    peers.network.Disconnect(2);
    {
        test::TraceCapture capture;
        // Peer 1 can send the request, but the receiver checks the sender and only logs it.
        peers.network.Peer(1).SendMessage(new NetMsgSyncRequest(2));
        peers.network.DeliverAll();
        EXPECT_TRUE(capture.Contains("is not the host"));
        EXPECT_FALSE(peers.Gateway(0).IsDropRequested(2));
    }
    peers.network.Peer(0).SendMessage(new NetMsgSyncRequest(2));
    // The request reaches both survivors; each answers everyone.
    ASSERT_TRUE(peers.network.DeliverNext(0, 0, kNetChannel_Immediate));
    // DeliverNext moves one message from the first peer to the second. The host took its own copy
    // of the request just before, so its answer now waits behind the request on this link.
    ASSERT_TRUE(peers.network.DeliverNext(0, 1, kNetChannel_Immediate));
    EXPECT_TRUE(peers.Gateway(1).IsDropRequested(2));
    ASSERT_TRUE(peers.network.DeliverNext(0, 1, kNetChannel_Immediate));  // the host's answer
    EXPECT_FALSE(peers.Gateway(1).HumanInputs()->IsExcluded(2));
    // -1 means that no slot is agreed yet: the host has answered, but peer 1's own answer is still
    // on its way.
    EXPECT_EQ(peers.Gateway(1).AgreedDropSlot(2), -1);
    ASSERT_TRUE(peers.network.DeliverNext(1, 1, kNetChannel_Immediate));  // its own
    EXPECT_TRUE(peers.Gateway(1).HumanInputs()->IsExcluded(2));
    peers.network.DeliverAll();
    EXPECT_TRUE(peers.Gateway(0).HumanInputs()->IsExcluded(2));
    EXPECT_EQ(peers.Gateway(0).AgreedDropSlot(2), peers.Gateway(1).AgreedDropSlot(2));
    RunUntil(peers, 80);
    // Equal logs mean that both survivors removed player 2 between the same two ticks, so finding
    // the removal in one of them is enough.
    EXPECT_EQ(peers.logs[0], peers.logs[1]);
    EXPECT_NE(std::find(peers.logs[0].begin(), peers.logs[0].end(), "remove p2"), peers.logs[0].end());
}

// The refusal must hold on both machines, the sender's own included, since a removal carried out
// on just one of them would split the simulations.
TEST(DeterministicGateway, RemovalFromANonHostIsRefused) {
    FakePeers peers(2, 2);
    peers.StartAll();
    test::TraceCapture capture;
    auto* removal = new InputMessage_RemovePlayer();
    removal->player = 0;
    peers.Gateway(1).SendInputMessage(removal);
    RunUntil(peers, 10);
    EXPECT_TRUE(capture.Contains("is not the host and may not remove player 0"));
    for (const auto& log : peers.logs)
        EXPECT_EQ(std::find(log.begin(), log.end(), "remove p0"), log.end());
}

// Two and three peers with random delivery orders build the same slot
// sequences and checksums over 1,000 ticks; in the three-peer run a peer
// leaves mid-game.
TEST(DeterministicGateway, PeersAgreeUnderRandomDelivery) {
    for (int32_t count : {2, 3}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("peers " + std::to_string(count) + ", seed " + std::to_string(seed));
            // A fixed seed repeats the same delivery order on each run with the same standard
            // library, so a failing trace can be replayed.
            std::mt19937 order(seed);
            FakePeers peers(count, 3);
            peers.StartAll();
            // Commands between heartbeats from every peer.
            for (int32_t i = 0; i < count; ++i) {
                auto* command = new InputMessage_IgnoreButton();
                // The button number tells the senders apart: peer 1's command is logged as "cmd p1
                // b11", which is looked for at the end.
                command->button = 10 + i;
                peers.Gateway(i).SendInputMessage(command);
            }
            if (count == 3) {
                RunUntil(peers, 300, &order);
                peers.network.Disconnect(2);
                // Disconnecting alone removes nobody; the host's request starts the agreement that
                // lets the other two go on without player 2's heartbeats.
                peers.network.Peer(0).SendMessage(new NetMsgSyncRequest(2));
            }
            RunUntil(peers, 1000, &order);
            const int32_t survivors = count == 3 ? 2 : count;
            for (int32_t i = 0; i < survivors; ++i) {
                EXPECT_FALSE(peers.Gateway(i).Sync().IsDesyncHandled()) << i;
                EXPECT_EQ(peers.Gateway(i).QuitState(), 0) << i;
            }
            // The peers may have stopped at different ticks, so only the part that both logs cover
            // is compared.
            const size_t common = std::min(peers.logs[0].size(), peers.logs[1].size());
            // Each log holds at least 1,000 tick lines plus the command lines, so more than 1,000
            // entries must be shared; the comparison below cannot pass on an almost empty range.
            ASSERT_GT(common, 1000u);
            EXPECT_TRUE(std::equal(peers.logs[0].begin(), peers.logs[0].begin() + long(common), peers.logs[1].begin()));
            EXPECT_NE(std::find(peers.logs[0].begin(), peers.logs[0].end(), "cmd p1 b11"), peers.logs[0].end());
        }
    }
}

TEST(DeterministicGateway, DifferingChecksumsAreADesyncHandledOnce) {
    test::TempFolder folder;  // the desync logs
    // Desync logs are written below the write root, so it points to the temporary folder for this
    // test and is set back at the end.
    const String previousRoot = FileSystem::SetWriteRoot(folder.Path().c_str());
    FakePeers peers(2, 2);
    peers.StartAll();
    // The state checksum hashes the tick count and this word. Peer 0 still has 1, so the two
    // already differ in tick 0.
    peers.sims[1].word = 99;  // peer 1's simulation went its own way
    test::TraceCapture capture;
    RunUntil(peers, 40);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(peers.Gateway(i).Sync().IsDesyncHandled());
        EXPECT_EQ(peers.Gateway(i).QuitState(), 2);
    }
    // The run goes on to tick 40, so a desync reported again for later ticks would push this count
    // above two.
    int reports = 0;
    for (const auto& line : capture.Lines())
        reports += line.text.find("Desync in tick 0!") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 2);  // once per peer
    FileSystem::SetWriteRoot(previousRoot.CStr());
}

// Feeds option texts straight to ApplyInputMessage. Only the first and fourth reach the camera
// hook; the others are stopped by the missing controller, a broken text or a wrong record name.
TEST(DeterministicGateway, OptionsAreReadAsTextIntoTheCameraController) {
    // Static because the hooks are lambdas without captures; cleared so that a repeated run starts
    // empty.
    static std::vector<std::string> applied;
    applied.clear();
    GatewayHooks hooks{};
    hooks.hasCameraController = [](int32_t player) { return player == 1; };
    hooks.applyCameraOptions = [](int32_t player, bool x, bool y, float rotation, float move) {
        applied.push_back(std::to_string(player) + " " + std::to_string(x) + std::to_string(y) + " " +
                          std::to_string(rotation) + " " + std::to_string(move));
    };
    const GatewayHooks previous = SetGatewayHooks(hooks);
    LoopbackNetwork network(1, FakePeers::MakeSetup(2));
    test::FakeSimulation sim;
    DeterministicGateway gateway(&network.Peer(0), &sim);
    const struct {
        int32_t player;
        const char* text;
    } cases[] = {
        {1, "GameOptions { InvertCameraY = true; CameraMoveSensitivity = 2.5; }"},
        {0, "GameOptions { InvertCameraX = true; }"},                              // no camera controller
        {1, "GameOptions { InvertCameraX = true; CameraRotationSensitivity = {"},  // refused
        {1, "{ CameraRotationSensitivity = 0.5; }"},                               // the type name may be left out
        {1, "SaveGameData { InvertCameraX = true; }"},                             // another record: refused
    };
    test::TraceCapture capture;
    for (const auto& c : cases) {
        InputMessage_Options options;
        options.options = c.text;
        // The message lives on the stack here, unlike those made with new for SendInputMessage, so
        // applying it must not delete it.
        gateway.ApplyInputMessage(c.player, &options);
    }
    SetGatewayHooks(previous);
    // Fields left out of the text take defaults. The first entry has X off, Y on, the default
    // rotation of 8.5 and the given move of 2.5; the second has the given rotation of 0.5 and the
    // default move of 1.
    EXPECT_EQ(applied, (std::vector<std::string>{"1 01 8.500000 2.500000", "1 00 0.500000 1.000000"}));
    EXPECT_TRUE(capture.Contains("the options of player 1 are not readable"));
}

// A peer that starts after the others' delay notices and first inputs
// arrived still places them.
TEST(DeterministicGateway, TrafficBeforeTheStartIsKept) {
    FakePeers peers(2, 2);
    // Only peer 0 starts, so its delay notice and the heartbeat below reach peer 1 while that
    // gateway is still pending.
    peers.Gateway(0).Update();
    peers.Gateway(0).SendInputMessage(FakePeers::Heartbeat(5));
    peers.network.DeliverAll();
    EXPECT_TRUE(peers.Gateway(1).IsStartPending());
    peers.Gateway(1).Update();
    peers.network.DeliverAll();
    // Two empty heartbeats from the delay of 2, plus the real one that arrived early.
    EXPECT_EQ(peers.Gateway(1).HumanInputs()->CountQueuedHeartbeats(0), 3);
    RunUntil(peers, 10);
    EXPECT_EQ(peers.logs[0], peers.logs[1]);
}

// The setup names two players but the network has one peer, so player 1 has no input in the taken
// slot and is traced as NULL. Tick 7 and word 0xABCD are chosen to be easy to find in the text.
TEST(DeterministicGateway, TakenSlotsWriteTheirInputTrace) {
    LoopbackNetwork network(1, FakePeers::MakeSetup(2));
    test::FakeSimulation sim;
    sim.ticks = 7;
    sim.word = 0xABCD;
    DeterministicGateway gateway(&network.Peer(0), &sim);
    gateway.Init(&network.Peer(0).Setup(), 0, false);
    gateway.Update();
    SyncTraceManager& traces = *SyncTraceManager::Get();
    // The blocks are requested and reserved before the hooks go in and a tick is begun; the slot
    // taken afterwards writes into that tick's block.
    traces.SetRequestedBlocks(2);
    traces.Reserve();
    traces.InstallHooks();
    traces.BeginTick(0);
    Array<InputMessage*> pads;
    gateway.TakeTickInputs(pads);  // the local player's empty start heartbeat
    // Copied into a string before tracing is disabled, as the checks below run after that.
    const std::string block = traces.CurrentBlock().CStr();
    traces.Disable();
    const std::string expected =
        ">>> SimTick  0x00000007 \n"
        "Input Message 0x00000000 0x00000002 ";
    // Only the start of the block and its closing part are compared; most of the heartbeat's own
    // trace in between is left open.
    EXPECT_EQ(block.substr(0, expected.size()), expected);
    EXPECT_NE(block.find("0x00000011 \nInput Message: NULL for player  0x00000001 \n"
                         "Current SimRand: 0x0000ABCD \nCurrent PhysicsWorld Time: 0x00000000 \n"),
              std::string::npos)
        << block;
}

}  // namespace
}  // namespace Yx

// The end-to-end cases of the lock-step game over the online daemon
// (the driver and its fixture: lockstep_e2e.h).
#include "lockstep_e2e.h"

namespace {

using namespace yx_e2e;

// Two processes in one private session: the host hosts through the daemon
// and names its lobby, the joiner joins it by "+connect_lobby", and both
// see the other in the lobby. Then both are closed.
TEST_F(LockstepE2E, TwoProcessesHostAndJoinOnePrivateSession) {
    const int port = StartDaemon();
    ASSERT_NE(port, 0) << m_processes.Tails();
    const auto deadline = Clock::now() + Scaled(20);
    Child* host = StartPeer({"Ann", 1, Script("host", 2, ""), {"-fixedstep"}, {}, {}}, port);
    ASSERT_NE(host, nullptr);
    const std::string lobby = WaitForLobby(host, deadline);
    ASSERT_FALSE(lobby.empty()) << "the host named no lobby\n" << m_processes.Tails();
    Child* joiner = StartPeer({"Bob", 2, Script("join", 2, ""), {"-fixedstep"}, {}, {}}, port, {"+connect_lobby", lobby});
    ASSERT_NE(joiner, nullptr);
    const bool together = m_processes.WaitFor(
        [&] {
            return (Logged(host, "Net script: 2 of 2 humans in the session's lobby") &&
                    Logged(joiner, "Net script: 2 of 2 humans in the session's lobby")) ||
                   host->exited || joiner->exited;
        },
        deadline);
    ASSERT_TRUE(together && !host->exited && !joiner->exited)
        << "the two did not meet in the lobby\n"
        << m_processes.Tails();
    EXPECT_TRUE(Logged(joiner, "Joining the lobby " + lobby.substr(2)));
    EXPECT_TRUE(m_processes.Terminate(host, Clock::now() + Scaled(10)))
        << "the host did not end on SIGTERM\n"
        << m_processes.Tails();
    m_processes.EndAll();
    EXPECT_EQ(host->ExitCode(), 0) << m_processes.Tails();
    // The joiner's lobby level waits for the host's lobby, which still runs
    // on a lock-step gateway of its own: its loading screen holds, and the
    // end takes the second step.
    std::printf("the joiner ended with %d\n", joiner->ExitCode());
}

// A joiner whose data differs from the host's (one more gameplay file) is
// refused: the host logs the compatibility check's text naming the game
// data and never has a second player; the joiner logs the same text and is
// shown the join-failure text.
TEST_F(LockstepE2E, AJoinerWithOtherDataIsRefused) {
    m_peerFolders["Bob"] = OtherDataFolder("BobRoot");
    Child* host = nullptr;
    Child* joiner = nullptr;
    ExpectJoinRefused("game data", {}, host, joiner);
    if (HasFatalFailure())
        return;
    const std::string refused = "is refused: game data differs: the host has ";
    const std::string refusedHere = "NetSession: the host's session cannot be joined: game data differs: the host has ";
    // Both name the host's digest first, and the same one.
    const auto rest = [](const std::string& text, const std::string& prefix) {
        const size_t at = text.find(prefix);
        return at == std::string::npos ? std::string()
                                       : text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size());
    };
    const std::string hostDigest = rest(host->text, refused);
    EXPECT_FALSE(hostDigest.empty());
    EXPECT_EQ(rest(joiner->text, refusedHere), hostDigest);
    m_processes.EndAll();
}

// A player alone readies and deploys: the lobby's launch rule lets one
// connected player relaunch without anybody's ready flag, so the script's
// ready sends nothing and the host goes on into the mission and ends it.
TEST_F(LockstepE2E, OnePlayerAloneReadiesAndDeploys) {
    const int port = StartDaemon();
    ASSERT_NE(port, 0) << m_processes.Tails();
    Child* host = StartPeer({"Ann", 1,
                             Script("host", 1,
                                    "NetScriptAction { Second = 0; Action = \"activate\"; Map = 1; Mission = 1; },"
                                    "NetScriptAction { Second = 0; Action = \"ready\"; },",
                                    60),
                             {"-fixedstep"}, {}, {}},
                            port);
    ASSERT_NE(host, nullptr);
    const bool ended = m_processes.WaitFor([&] { return host->exited; }, Clock::now() + Scaled(CaseSeconds() - 5));
    ASSERT_TRUE(ended) << "the match did not end before the deadline\n" << m_processes.Tails();
    EXPECT_EQ(host->ExitCode(), 0) << m_processes.Tails();
    EXPECT_TRUE(Logged(host, "Net script: ready to deploy (player 0, alone: nothing to send)")) << m_processes.Tails();
    EXPECT_TRUE(Logged(host, "Net script: the player is alone and ready; relaunching")) << m_processes.Tails();
    EXPECT_TRUE(Logged(host, "Net script: tick 60 was the last")) << m_processes.Tails();
    EXPECT_FALSE(Logged(host, "the ready flag did not reach")) << m_processes.Tails();
}

// The three peers' set-ups at launch and every tick's checksum (with the
// sync trace's block hashes) are the same, and nobody writes a desync log,
// over a network that loses 5 % of the unreliable packets and delays every
// packet (unreliable ones 30 ms with 10 ms of jitter, reliable ones 20 ms).
TEST_F(LockstepE2E, ThreePeersDifferentLocalSettings) {
    constexpr int kTicks = 300;
    m_realTimeC = true;
    // A also records its match: RecordedMatchReplays plays it back.
    const fs::path shared = RecordedMatchFolder();
    if (!shared.empty()) {
        std::error_code ignored;
        fs::remove_all(shared, ignored);
    }
    const fs::path recording = m_work / "Ann" / "game.input";
    m_daemonFlags = {"--loss", "0.05", "--latency-ms", "30", "--jitter-ms", "10", "--reliable-latency-ms", "20"};
    // A link that loses 5 % each way loses about 10 % of its pings, which
    // the link police's defaults allow for its first 10 s only: after that
    // a player counts as the culprit of a bad network and leaves. Every
    // game here allows that network's loss.
    for (const char* name : {"Ann", "Bob", "Cy"})
        m_extraFlags[name] = {"-cfg", "net = net or {}; net.MaxAvgPacketLoss = 0.15; net.MaxPeakPacketLoss = 0.25"};
    m_extraFlags["Ann"].insert(m_extraFlags["Ann"].end(), {"-record", recording.string()});
    std::vector<Child*> peers;
    PlayThree(kTicks, peers);
    if (HasFatalFailure())
        return;
    for (const Child* peer : peers)
        EXPECT_EQ(peer->ExitCode(), 0) << peer->name << "\n" << m_processes.Tails();
    const std::string setup = ReadFile(m_work / "Ann" / "write" / "setup.bin");
    EXPECT_FALSE(setup.empty());
    const auto ticks = LastGameTicks(m_work / "Ann" / "checksums.txt");
    for (int tick = 1; tick <= kTicks; ++tick)
        EXPECT_TRUE(ticks.count(tick)) << "the host wrote no checksum of tick " << tick;
    for (const char* name : {"Bob", "Cy"}) {
        EXPECT_EQ(ReadFile(m_work / name / "write" / "setup.bin"), setup) << name << "'s set-up differs";
        const long differs = FirstDifferingTick(ticks, LastGameTicks(m_work / name / "checksums.txt"), kTicks);
        EXPECT_EQ(differs, 0) << name << " differs first at tick " << differs;
    }
    for (const char* name : {"Ann", "Bob", "Cy"})
        EXPECT_FALSE(fs::exists(m_work / name / "write" / "DesyncLogs")) << name << " wrote a desync log";
    // Each level left its worlds' handles free for the next game.
    for (const Child* peer : peers)
        EXPECT_FALSE(Logged(peer, "are still referenced")) << peer->name;
    EXPECT_TRUE(fs::exists(recording)) << "A wrote no recording";
    if (HasFailure()) {
        std::printf("%s", m_processes.Tails().c_str());
    } else if (!shared.empty()) {
        fs::create_directories(shared);
        fs::copy_file(recording, shared / "game.input");
        fs::copy_file(m_work / "Ann" / "checksums.txt", shared / "checksums.txt");
    }
}


// C is killed at its tick 150: A and B drop its player at the same tick
// (the drop synchronisation), end after tick 300 with the same checksums
// and write no desync log.
TEST_F(LockstepE2E, PeerKilledMidMatch) {
    constexpr int kTicks = 300;
    constexpr long kKillTick = 150;
    std::vector<Child*> peers;
    bool killed = false;
    PlayThree(kTicks, peers, [&] {
        if (killed || peers.size() < 3 || peers[2]->exited)
            return;
        const auto ticks = LastGameTicks(m_work / "Cy" / "checksums.txt");
        if (!ticks.empty() && ticks.rbegin()->first >= kKillTick && ticks.count(0) != 0) {
            kill(peers[2]->pid, SIGKILL);
            killed = true;
        }
    });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(killed) << "C never reached tick " << kKillTick << "\n" << m_processes.Tails();
    for (int peer = 0; peer < 2; ++peer)
        EXPECT_EQ(peers[size_t(peer)]->ExitCode(), 0) << peers[size_t(peer)]->name << "\n" << m_processes.Tails();
    const long differs = FirstDifferingTick(LastGameTicks(m_work / "Ann" / "checksums.txt"),
                                            LastGameTicks(m_work / "Bob" / "checksums.txt"), kTicks);
    EXPECT_EQ(differs, 0) << "Bob differs from Ann first at tick " << differs;
    for (const char* name : {"Ann", "Bob"})
        EXPECT_FALSE(fs::exists(m_work / name / "write" / "DesyncLogs")) << name << " wrote a desync log";
    if (HasFailure())
        std::printf("%s", m_processes.Tails().c_str());
}

// C is stopped for 2 s at its tick 150 (a load hitch), longer than the
// match's one-second time-out, and then runs again: A and B drop its player
// and end after tick 300 with the same checksums, each saying that C left;
// C learns that it was cut off, its session fails as dropped (reason 24,
// whose text the player is shown) and it never plays the match out alone
// (its last checksum is of a tick before 300).
TEST_F(LockstepE2E, AStalledJoinerIsToldItWasDropped) {
    std::vector<Child*> peers;
    bool resumed = false;
    StallOne(2, peers, resumed);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(resumed) << "C was not stopped and resumed\n" << m_processes.Tails();
    for (int peer = 0; peer < 2; ++peer) {
        EXPECT_EQ(peers[size_t(peer)]->ExitCode(), 0) << peers[size_t(peer)]->name << "\n" << m_processes.Tails();
        EXPECT_TRUE(Logged(peers[size_t(peer)], " (Cy) left at tick "))
            << peers[size_t(peer)]->name << " did not say that C left\n"
            << m_processes.Tails();
    }
    const long differs = FirstDifferingTick(LastGameTicks(m_work / "Ann" / "checksums.txt"),
                                            LastGameTicks(m_work / "Bob" / "checksums.txt"), 300);
    EXPECT_EQ(differs, 0) << "Bob differs from Ann first at tick " << differs;
    EXPECT_TRUE(Logged(peers[2], "is cut off from the session") || Logged(peers[2], "the host dropped this player"))
        << "C did not learn that it was dropped\n"
        << m_processes.Tails();
    EXPECT_TRUE(Logged(peers[2], kDroppedHere)) << m_processes.Tails();
    const auto cyTicks = LastGameTicks(m_work / "Cy" / "checksums.txt");
    EXPECT_TRUE(!cyTicks.empty() && cyTicks.rbegin()->first < 300) << "C played the match out alone";
    if (HasFailure())
        std::printf("%s", m_processes.Tails().c_str());
}

// The host A is stopped for 2 s at its tick 150 and resumed: B and C take a
// new host and go on together to tick 300 with the same checksums, each
// saying that A left; A learns that it was cut off and ends; nobody freezes
// (every process ends before the case's deadline).
TEST_F(LockstepE2E, AStalledHostIsToldItWasDroppedAndTheOthersGoOn) {
    std::vector<Child*> peers;
    bool resumed = false;
    StallOne(0, peers, resumed);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(resumed) << "A was not stopped and resumed\n" << m_processes.Tails();
    for (size_t peer = 1; peer < 3; ++peer) {
        EXPECT_EQ(peers[peer]->ExitCode(), 0) << peers[peer]->name << "\n" << m_processes.Tails();
        EXPECT_TRUE(Logged(peers[peer], " (Ann) left at tick ")) << peers[peer]->name << " did not say that A left\n"
                                                                 << m_processes.Tails();
    }
    const long differs = FirstDifferingTick(LastGameTicks(m_work / "Bob" / "checksums.txt"),
                                            LastGameTicks(m_work / "Cy" / "checksums.txt"), 300);
    EXPECT_EQ(differs, 0) << "Cy differs from Bob first at tick " << differs;
    EXPECT_TRUE(Logged(peers[0], kDroppedHere)) << "A did not learn that it was dropped\n" << m_processes.Tails();
    const auto annTicks = LastGameTicks(m_work / "Ann" / "checksums.txt");
    EXPECT_TRUE(!annTicks.empty() && annTicks.rbegin()->first < 300) << "A played the match out alone";
    if (HasFailure())
        std::printf("%s", m_processes.Tails().c_str());
}

// B's headquarters moves by one bit at the end of tick 60: the checksum
// files agree through tick 60 and part at tick 61, the peers' exchanged
// checksums find it (a desync log naming the tick they compared) and the
// comparison here names the first differing tick.
TEST_F(LockstepE2E, InjectedDivergenceIsCaught) {
    constexpr int kTicks = 120;
    constexpr long kNudgeTick = 60;
    m_extraFlags["Bob"] = {"-test-nudge", std::to_string(kNudgeTick), "HQ"};
    std::vector<Child*> peers;
    PlayThree(kTicks, peers);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(Logged(peers[1], "HQ nudged at the end of tick " + std::to_string(kNudgeTick))) << m_processes.Tails();
    const auto ann = LastGameTicks(m_work / "Ann" / "checksums.txt");
    const auto bob = LastGameTicks(m_work / "Bob" / "checksums.txt");
    const long differs = FirstDifferingTick(ann, bob, kTicks);
    std::printf("Bob differs from Ann first at tick %ld\n", differs);
    EXPECT_EQ(differs, kNudgeTick + 1);
    ASSERT_TRUE(ann.count(differs) != 0 && bob.count(differs) != 0) << "a file ends before the first tick after the nudge";
    // The peers compare every 30th tick's checksum: the log names the first
    // compared one after the nudge, where the files differ too.
    long logged = 0;
    for (const char* name : {"Ann", "Bob", "Cy"}) {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(m_work / name / "write" / "DesyncLogs", missing)) {
            const std::string text = ReadFile(entry.path());
            const size_t at = text.find("Desync in tick ");
            if (at != std::string::npos)
                logged = std::strtol(text.c_str() + at + 15, nullptr, 10);
        }
    }
    EXPECT_GT(logged, kNudgeTick) << "no desync log names a tick after the nudge\n" << m_processes.Tails();
    EXPECT_LE(logged, kTicks);
    if (ann.count(logged) != 0 && bob.count(logged) != 0) {
        EXPECT_NE(ann.at(logged), bob.at(logged));
    }
    // A and B each find the other's checksum differing and end on the
    // desync. C's agree with the host's: it ends on the desync only when
    // word of it reaches C before A and B close, and otherwise plays its
    // ticks out alone.
    for (const Child* peer : {peers[0], peers[1]})
        EXPECT_EQ(peer->ExitCode(), 6) << peer->name << " did not end on the desync\n" << m_processes.Tails();
    EXPECT_TRUE(peers[2]->ExitCode() == 6 || peers[2]->ExitCode() == 0)
        << "C ended otherwise\n" << m_processes.Tails();
}

// A hosts on the local network: B and C find it by a search whose
// broadcasts stay on this machine (ports of their own, so that other tests'
// lobbies are not found), join the first session found and play with the
// same checksums.
TEST_F(LockstepE2E, LocalNetworkDiscovery) {
    constexpr int kTicks = 60;
    m_hostType = kLocalNetwork;
    const std::vector<std::string> lan = {"-cfg",
                                          "net = net or {}; net.LANPortBase = 23170; "
                                          "net.LANBroadcastAddress = '127.255.255.255'"};
    for (const char* name : {"Ann", "Bob", "Cy"})
        m_extraFlags[name] = lan;
    std::vector<Child*> peers;
    PlayThree(kTicks, peers);
    if (HasFatalFailure())
        return;
    for (size_t joiner = 1; joiner < peers.size(); ++joiner)
        EXPECT_TRUE(Logged(peers[joiner], "Net script: joining the local-network session"))
            << peers[joiner]->name << " joined no session found on the local network\n"
            << m_processes.Tails();
    for (const Child* peer : peers)
        EXPECT_EQ(peer->ExitCode(), 0) << peer->name << "\n" << m_processes.Tails();
    const auto ticks = LastGameTicks(m_work / "Ann" / "checksums.txt");
    for (const char* name : {"Bob", "Cy"}) {
        const long differs = FirstDifferingTick(ticks, LastGameTicks(m_work / name / "checksums.txt"), kTicks);
        EXPECT_EQ(differs, 0) << name << " differs first at tick " << differs;
    }
}

// A of ThreePeersDifferentLocalSettings recorded its match (this case's
// CTest fixture); one process plays the recording back on its own: every
// tick's check agrees with the recorded one, the playback says so, and its
// checksum lines are A's.
TEST_F(LockstepE2E, RecordedMatchReplays) {
    constexpr int kTicks = 300;
    const fs::path shared = RecordedMatchFolder();
    if (shared.empty())
        GTEST_SKIP() << "E2E_RECORDED_MATCH names the folder where ThreePeersDifferentLocalSettings leaves its match";
    const fs::path recording = shared / "game.input";
    ASSERT_TRUE(fs::exists(recording) && fs::exists(shared / "checksums.txt"))
        << "ThreePeersDifferentLocalSettings left no recorded match in " << shared;
    const fs::path home = m_work / "Replay";
    fs::create_directories(home / "data");
    fs::create_directories(home / "write");
    Child* replay = m_processes.Start(
        "Replay",
        {m_oxil, "-window", "-fixedstep", "-frames", "900", "-test-mission", "1", "1", "-cfg", "bSkipToLobby = true",
         "-cfg", "net = net or {}; net.bEnableBackgroundChecksum = true", "-writeroot", (home / "write").string(),
         "-playback", recording.string(), "-checksums", (home / "checksums.txt").string()},
        {"SDL_VIDEODRIVER=dummy", "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string()}, m_data);
    ASSERT_NE(replay, nullptr);
    // A complete playback holds the game on its last tick: it is closed
    // once it said so (its frame limit ends one that never does).
    const auto deadline = Clock::now() + Scaled(25);
    ASSERT_TRUE(m_processes.WaitFor(
        [&] { return replay->exited || Logged(replay, "Playback agrees with the recording: "); }, deadline))
        << "the playback did not end\n"
        << m_processes.Tails();
    EXPECT_TRUE(Logged(replay, "Playback agrees with the recording: ")) << m_processes.Tails();
    ASSERT_TRUE(m_processes.Terminate(replay, deadline)) << "the playback did not close\n" << m_processes.Tails();
    EXPECT_EQ(replay->ExitCode(), 0) << m_processes.Tails();
    const long differs =
        FirstDifferingTick(LastGameTicks(shared / "checksums.txt"), LastGameTicks(home / "checksums.txt"), kTicks);
    EXPECT_EQ(differs, 0) << "the playback differs from A first at tick " << differs;
}

}  // namespace

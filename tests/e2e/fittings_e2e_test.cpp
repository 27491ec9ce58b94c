// The lobby's fittings reach the mission: what a joiner fits in its mech's
// bay and what another wears on its pilot are in every peer's set-up when
// the mission starts, and every peer's mission mechs are built from them
// (the driver and its fixture: lockstep_e2e.h).
#include "lockstep_e2e.h"

namespace {

using namespace yx_e2e;

// The player index a peer's net script fitted for, from its "fitting part
// message" line; -1 when it fitted nothing.
int FittedPlayer(const Child* peer, int message) {
    const std::string line = LineAfter(peer->text, "Net script: fitting part message " + std::to_string(message) + ",");
    const size_t at = line.rfind("for player ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 11);
}

// The fit summary a peer logged for player: its set-up's (mech false) or
// its mission mech's.
std::string Fits(const Child* peer, int player, bool mech) {
    return LineAfter(peer->text, "Net script: player " + std::to_string(player) +
                                     (mech ? "'s mission mech fits " : "'s set-up fits "));
}

// Three games meet in the host's private lobby, the joiners after the
// host's lobby world started: Bob fits item 1005 in weapon slot 2 of its bay
// mech, Cy puts head 1102 on its pilot. Every peer's set-up and mission
// mechs hold both, the same on every peer, and every tick's checksum agrees.
TEST_F(LockstepE2E, AJoinersBayFittingsReachEveryPeersMission) {
    constexpr int kTicks = 60;
    const int port = StartDaemon();
    ASSERT_NE(port, 0) << m_processes.Tails();
    const auto deadline = Clock::now() + std::chrono::seconds(m_deadlineSeconds);
    const std::string ready = "NetScriptAction { Second = 0; Action = \"ready\"; },";
    const auto fit = [](int kind, int slot, int item) {
        return "NetScriptAction { Second = 0; Action = \"fit\"; Kind = " + std::to_string(kind) +
               "; Slot = " + std::to_string(slot) + "; Item = " + std::to_string(item) + "; },";
    };
    const std::string activate = "NetScriptAction { Second = 0; Action = \"activate\"; Map = 1; Mission = 1; },";
    const Peer annPeer{"Ann", 1, Script("host", 3, activate + ready, kTicks), {"-fixedstep"}, {}, {}};
    const Peer bobPeer{"Bob", 2, Script("join", 3, fit(56, 2, 1005) + ready, kTicks), {"-fixedstep"}, {}, {}};
    const Peer cyPeer{"Cy", 3, Script("join", 3, fit(59, 0, 1102) + ready, kTicks), {"-fixedstep"}, {}, {}};
    Child* host = StartPeer(annPeer, port);
    ASSERT_NE(host, nullptr);
    // The joiners come once the host's lobby world runs.
    const std::string lobby = WaitForLobby(host, deadline);
    ASSERT_FALSE(lobby.empty()) << "the host named no lobby\n" << m_processes.Tails();
    const std::vector<std::string> join = {"+connect_lobby", lobby};
    std::vector<Child*> peers = {host, StartPeer(bobPeer, port, join), StartPeer(cyPeer, port, join)};
    ASSERT_NE(peers[1], nullptr);
    ASSERT_NE(peers[2], nullptr);
    ASSERT_TRUE(m_processes.WaitFor([&] { return m_processes.AllExited(peers); }, deadline))
        << "the match did not end before the deadline\n"
        << m_processes.Tails();
    for (const Child* peer : peers)
        EXPECT_EQ(peer->ExitCode(), 0) << peer->name << "\n" << m_processes.Tails();
    const int bob = FittedPlayer(peers[1], 56);
    const int cy = FittedPlayer(peers[2], 59);
    ASSERT_GT(bob, 0) << m_processes.Tails();
    ASSERT_GT(cy, 0) << m_processes.Tails();
    for (const Child* peer : peers) {
        for (const bool mech : {false, true}) {
            const std::string what = peer->name + (mech ? "'s mission mech of " : "'s set-up of ");
            const std::string bobFits = Fits(peer, bob, mech);
            EXPECT_NE(bobFits.find("weapons 2=1005 "), std::string::npos) << what << "Bob: " << bobFits;
            const std::string cyFits = Fits(peer, cy, mech);
            const size_t outfit = cyFits.find(" outfit ");
            ASSERT_NE(outfit, std::string::npos) << what << "Cy: " << cyFits;
            // The head comes first.
            EXPECT_EQ(cyFits.substr(outfit + 8, 5), "1102,") << what << "Cy: " << cyFits;
            // Every peer has what the host has.
            for (const int player : {0, bob, cy})
                EXPECT_EQ(Fits(peer, player, mech), Fits(peers[0], player, mech)) << what << "player " << player;
        }
    }
    const auto ticks = LastGameTicks(m_work / "Ann" / "checksums.txt");
    EXPECT_TRUE(ticks.count(kTicks)) << "the host wrote no checksum of the last tick";
    for (const char* name : {"Bob", "Cy"}) {
        const long differs = FirstDifferingTick(ticks, LastGameTicks(m_work / name / "checksums.txt"), kTicks);
        EXPECT_EQ(differs, 0) << name << " differs first at tick " << differs;
    }
}

}  // namespace

// End-to-end cases of the players' links: a player on a line that loses
// too much is policed out by its own game, and a joiner whose processor
// takes other math paths than the host's is refused at the door.
#include <cstdlib>
#include <fstream>
#include <string>

#include "lockstep_e2e.h"

namespace {

using namespace yx_e2e;

// The processor offers FMA and AVX2, so that a joiner can be made to do
// without them.
bool ProcessorHasFmaAndAvx2() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0)
            return line.find(" fma") != std::string::npos && line.find(" avx2") != std::string::npos;
    return false;
}

// When the first line of child's output holding text arrived, in seconds
// from the child's start; -1 without one.
double SecondsOfLine(const Child& child, const std::string& text) {
    const size_t at = child.stamped.find(text);
    if (at == std::string::npos)
        return -1.0;
    const size_t line = child.stamped.rfind("\n[", at);
    return std::strtod(child.stamped.c_str() + (line == std::string::npos ? 1 : line + 2), nullptr);
}

// C's line loses 15 % of the unreliable packets each way, A's and B's
// nothing beyond it: about 28 % of C's pings go unanswered, far above what
// the link police allow at any age. Policing starts 10 s into the match;
// three analyses (3 s apart) after C's loss passes the allowance, C's own
// game leaves with reason 14, and A and B play the match out together.
TEST_F(LockstepE2E, APlayerOnALossyLineIsPolicedOut) {
    constexpr int kTicks = 900;
    // The police judge by the wall clock: C's real-time frames pace the
    // match at 30 ticks a second, so that its 30 s outlast the analyses on
    // a fast machine too (one tick a frame ran the 900 ticks in 15 s).
    m_realTimeC = true;
    m_daemonFlags = {"--account-loss", "3:0.15", "--latency-ms", "30", "--jitter-ms", "10"};
    std::vector<Child*> peers;
    PlayThree(kTicks, peers);
    if (HasFatalFailure())
        return;
    const std::string policed = "NetSession: dropped with reason 14";
    EXPECT_TRUE(Logged(peers[2], policed)) << "C was not policed out\n" << m_processes.Tails();
    for (size_t peer = 0; peer < 2; ++peer) {
        EXPECT_EQ(peers[peer]->ExitCode(), 0) << peers[peer]->name << "\n" << m_processes.Tails();
        EXPECT_FALSE(Logged(peers[peer], policed)) << peers[peer]->name << " was policed out";
        EXPECT_TRUE(Logged(peers[peer], " (Cy) left at tick ")) << peers[peer]->name << " did not say that C left\n"
                                                                << m_processes.Tails();
    }
    const long differs = FirstDifferingTick(LastGameTicks(m_work / "Ann" / "checksums.txt"),
                                            LastGameTicks(m_work / "Bob" / "checksums.txt"), kTicks);
    EXPECT_EQ(differs, 0) << "Bob differs from Ann first at tick " << differs;
    // For the note: how long C played before it was policed out.
    const double inPlay = SecondsOfLine(*peers[2], "Net script: the mission is in play");
    const double out = SecondsOfLine(*peers[2], policed);
    if (inPlay >= 0.0 && out >= 0.0)
        std::printf("C was policed out %.1f s after its mission came into play\n", out - inPlay);
}

// B's C library takes its math paths without FMA and AVX2 (GLIBC_TUNABLES),
// as on an older processor: the physics fingerprint's processor line
// differs, the host logs the compatibility check's text naming both lines
// and never has a second player, and B is told it cannot join.
TEST_F(LockstepE2E, AJoinerWithOtherProcessorPathsIsRefused) {
    if (!ProcessorHasFmaAndAvx2())
        GTEST_SKIP() << "this processor has no FMA and AVX2 to switch off";
    Child* host = nullptr;
    Child* joiner = nullptr;
    ExpectJoinRefused("physics build", {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA"}, host, joiner);
    if (HasFatalFailure())
        return;
    // The host's text names its own processor line and the joiner's.
    EXPECT_TRUE(Logged(host, "processor: +fma -fma4 +avx2")) << m_processes.Tails();
    EXPECT_TRUE(Logged(host, "processor: -fma -fma4 -avx2")) << m_processes.Tails();
    m_processes.EndAll();
}

}  // namespace

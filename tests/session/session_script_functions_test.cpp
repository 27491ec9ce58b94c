#include "session/session_script_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "net/game_session.h"
#include "object/script/script_test_support.h"
#include "session/session_manager.h"
#include "support/script_names.h"
#include "support/test_support.h"

namespace Yx {
namespace {

const char* const kSessionFunctions[][2] = {
    // name, its own argument count
    {"showSystemCard", "1"},
    {"kick", "1"},
    {"applyStall", "1"},
    {"Pause", "1"},
    {"IsPaused", "0"},
    {"Quit", "0"},
    {"ShouldPauseFlash", "0"},
    {"Surrender", "0"},
    {"CanKick", "0"},
    {"IsGameActive", "0"},
    {"IsConnected", "1"},
    {"GetPrevNeighbor", "1"},
    {"GetNextNeighbor", "1"},
    {"GetNetworkLinkActive", "0"},
    {"IsVoiceAllowed", "0"},
    {"GetPing", "1"},
    {"CloseConnectionToPlayer", "2"},
};

class SessionScript : public test::ScriptFixture {
protected:
    void SetUp() override {
        test::ScriptFixture::SetUp();
        m_previous = SessionManager::Set(&manager);
    }
    void TearDown() override {
        SessionManager::Set(m_previous);
        test::ScriptFixture::TearDown();
    }
    // A local session of four slots, humans at the given slots.
    GameSession& Host(std::initializer_list<int32_t> humans) {
        EXPECT_EQ(manager.Host(kSessionKind_Local, true, false), kSessionResult_Ok);
        GameSession& session = *manager.GetCurrentSession();
        session.Setup().SetCounts(4, 2);
        session.Setup().EnsureAllocated();
        for (int32_t slot = 0; slot < 4; ++slot)
            session.Setup().SetPlayerKind(slot, kST_Open);
        for (int32_t slot : humans)
            session.Setup().SetPlayerKind(slot, kST_Human);
        return session;
    }

    OxilSessionManager manager;

private:
    SessionManager* m_previous = nullptr;
};

TEST_F(SessionScript, EveryNameIsRegistered) { test::ExpectScriptNamesOfOwner("session"); }

TEST_F(SessionScript, AWrongArgumentCountReturnsNothing) {
    Host({0});
    for (const auto& f : kSessionFunctions) {
        const int own = f[1][0] - '0';
        for (int given = 0; given <= 3; ++given) {
            if (given == own)
                continue;
            std::string args;
            for (int i = 0; i < given; ++i)
                args += i == 0 ? "1" : (i == 1 ? ", 'x'" : ", true");
            const std::string call = std::string("return select('#', session.") + f[0] + "(" + args + "))";
            EXPECT_EQ(Run(call), "0") << call;
        }
    }
}

TEST_F(SessionScript, NeighboursStayInsideTheTable) {
    // Without a session the argument comes back.
    EXPECT_EQ(Run("return session.GetNextNeighbor(2), session.GetPrevNeighbor(2)"), "2, 2");
    Host({1});
    ExpectResults({
        {"return session.GetNextNeighbor(1), session.GetPrevNeighbor(1)", "1, 1"},  // the lone human
        {"return session.GetNextNeighbor(-1), session.GetNextNeighbor(16), session.GetPrevNeighbor(1000)",
         "-1, 16, 1000"},
        {"return session.GetNextNeighbor(2), session.GetPrevNeighbor(0)", "1, 1"},
    });
    manager.GetCurrentSession()->Setup().SetPlayerKind(3, kST_Human);
    ExpectResults({
        {"return session.GetNextNeighbor(3), session.GetPrevNeighbor(1)", "1, 3"},
        {"return session.GetNextNeighbor(1.9), session.GetPrevNeighbor(3)", "3, 1"},
    });
}

TEST_F(SessionScript, PingKickAndAnswersOfALocalHost) {
    EXPECT_EQ(Run("return session.GetPing(0), session.CanKick(), session.IsGameActive()"), "-1, false, false");
    GameSession& session = Host({0, 1});
    EXPECT_EQ(session.GetLocalPlayerIndex(), 0);
    ExpectResults({
        {"return session.GetPing(0)", "-1"},
        {"return session.CanKick()", "true"},  // hosting, no game loaded
        {"return session.IsPaused(), session.IsConnected(7)", "false, false"},
    });
    EXPECT_EQ(SessionNeighbour(session.Setup(), 0, 1), 1);
}

TEST_F(SessionScript, MachineLocalAnswersInALockStepStateWarnOncePerName) {
    m_state.SetLockStep(true);
    test::TraceCapture capture;
    Run("session.GetPing(0); session.GetPing(1); session.IsConnected(0)");
    int pingWarnings = 0;
    int connectedWarnings = 0;
    for (const test::TraceLine& line : capture.Lines()) {
        pingWarnings += line.text.find("session.GetPing") != std::string::npos;
        connectedWarnings += line.text.find("session.IsConnected") != std::string::npos;
    }
    EXPECT_EQ(pingWarnings, 1);
    EXPECT_EQ(connectedWarnings, 1);
    // Shared answers warn nothing.
    test::TraceCapture quiet;
    Run("session.CanKick(); session.GetNextNeighbor(0)");
    EXPECT_TRUE(quiet.Lines().empty());
}

}  // namespace
}  // namespace Yx

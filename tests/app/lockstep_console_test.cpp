// The debug console in lock-step play: a submitted command goes through the
// gateway and runs, as its player, when the gateway takes it.
#include "app/lockstep_console.h"

#include <gtest/gtest.h>

#include <string>

#include "app/debug_console.h"
#include "object/script/script_state.h"
#include "sim/lockstep/fake_lockstep_peers.h"

namespace Yx {
namespace {

TEST(InstallLockstepConsole, CommandsRunWhenTheGatewayTakesThem) {
    ScriptState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(OpenGameLibraries(state.L()));
    DebugConsole console(state.L());
    test::FakePeers peers(1, 0);
    const GatewayHooks previousHooks = GetGatewayHooks();
    InstallLockstepConsole();

    console.SubmitCommand("__currentPlayer", false);  // no gateway installed: dropped
    EXPECT_TRUE(console.Lines().IsEmpty());
    DeterministicGateway& gateway = peers.Gateway(0);
    gateway.Update();
    ASSERT_EQ(DeterministicGateway::Current(), &gateway);
    console.SubmitCommand("__currentPlayer", false);
    EXPECT_TRUE(console.Lines().IsEmpty());  // not yet: it waits for its tick
    peers.Tick(0);
    gateway.SendInputMessage(test::FakePeers::Heartbeat(0));
    peers.Tick(0);
    ASSERT_EQ(console.Lines().Count(), 1u);
    EXPECT_STREQ(console.Lines()[0].text.CStr(), "> 0");

    SetDebugCommandRoute(DebugCommandRoute());
    SetGatewayHooks(previousHooks);
}

}  // namespace
}  // namespace Yx

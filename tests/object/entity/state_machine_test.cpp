#include "object/entity/state_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/entity/entity_test_util.h"
#include "object/entity/state.h"
#include "object/reflection/rtti_define.h"
#include "support/test_support.h"

namespace Yx {

// States that log under their type's name and answer a set score.
class LoggingState : public State {
public:
    float score = 0.0f;
    bool canExit = true;
    void OnEnter() override { Log("Enter"); }
    void OnExit() override { Log("Exit"); }
    void Tick(float) override { Log("Tick"); }
    void OnThink(float) override { Log("Think"); }
    float GetScore() override { return score; }
    bool CanExit() override { return canExit; }

private:
    void Log(const char* what) { test::LogEvent(std::string(GetType().CStr()) + "." + what); }
};
class StIdle : public LoggingState {
    YX_RTTI_DECLARE(StIdle)
};
class StWalk : public LoggingState {
    YX_RTTI_DECLARE(StWalk)
};
class StRun : public LoggingState {
    YX_RTTI_DECLARE(StRun)
};
class StSprint : public StRun {
    YX_RTTI_DECLARE(StSprint)
};
YX_RTTI_DEFINE(StIdle, State)
YX_RTTI_DEFINE(StWalk, State)
YX_RTTI_DEFINE(StRun, State)
YX_RTTI_DEFINE(StSprint, StRun)

namespace {

using test::EventLog;
using test::TestAction;
using Log = std::vector<std::string>;

// A machine with Idle, Walk and Run, in that order.
struct Machine {
    StateMachine machine{nullptr};
    LoggingState* idle = static_cast<LoggingState*>(machine.AddState(StIdle::StaticType()));
    LoggingState* walk = static_cast<LoggingState*>(machine.AddState(StWalk::StaticType()));
    LoggingState* run = static_cast<LoggingState*>(machine.AddState(StRun::StaticType()));
    void Scores(float i, float w, float r) {
        idle->score = i;
        walk->score = w;
        run->score = r;
    }
};

TEST(StateMachine, SwitchToCases) {
    const struct {
        const char* what;
        bool locked;
        bool toCurrent;
        Log events;
        bool actionsAborted;
    } cases[] = {
        {"to the current state: nothing", false, true, {}, false},
        {"while locked: nothing", true, false, {}, false},
        {"to another: exit, abort, enter", false, false, {"StIdle.Exit", "a.Deactivate", "StWalk.Enter"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.machine.SwitchTo(m.idle);
        m.machine.GetRootAction().AddChild(new TestAction("a"));
        m.machine.GetRootAction().TickChildren(0.1f);
        m.machine.SetLocked(c.locked);
        EventLog().clear();
        m.machine.SwitchTo(c.toCurrent ? m.idle : m.walk);
        EXPECT_EQ(EventLog(), c.events);
        EXPECT_EQ(m.machine.GetCurrentState(), c.events.empty() ? m.idle : m.walk);
        EXPECT_EQ(m.machine.GetRootAction().FirstLiveChild() == nullptr, c.actionsAborted);
    }
}

TEST(StateMachine, SelectBestStateTakesTheFirstHighestScore) {
    const struct {
        float idle, walk, run;
        const char* winner;
    } cases[] = {
        {1, 3, 3, "StWalk"},    // a tie goes to the earlier state
        {0, 0, 0, "StIdle"},    // the running best starts at -1
        {-1, -2, -5, nullptr},  // nothing beats -1
        {2, 5, 7, "StRun"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.idle << " " << c.walk << " " << c.run);
        Machine m;
        m.Scores(c.idle, c.walk, c.run);
        m.machine.SelectBestState();
        State* current = m.machine.GetCurrentState();
        EXPECT_STREQ(current ? current->GetType().CStr() : nullptr, c.winner);
    }
}

TEST(StateMachine, CanExitRefusalLeavesASelectionPending) {
    Machine m;
    m.Scores(1, 0, 0);
    m.machine.Tick(0.1f);  // no state yet: selects
    ASSERT_EQ(m.machine.GetCurrentState(), m.idle);
    EXPECT_FLOAT_EQ(m.machine.BestScore(), 1.0f);

    m.Scores(1, 5, 0);
    m.idle->canExit = false;
    m.machine.SelectBestState();
    EXPECT_EQ(m.machine.GetCurrentState(), m.idle);
    EXPECT_TRUE(m.machine.IsPending());

    m.idle->canExit = true;
    m.machine.Tick(0.1f);  // the pending selection is due
    EXPECT_EQ(m.machine.GetCurrentState(), m.walk);
    EXPECT_FALSE(m.machine.IsPending());
    EXPECT_FLOAT_EQ(m.machine.BestScore(), 5.0f);
}

TEST(StateMachine, TimerAndForcedSwitch) {
    Machine m;
    m.machine.SwitchTo(m.idle);
    m.Scores(0, 0, 9);
    m.machine.Tick(0.1f);  // nothing due: no timer, nothing pending
    EXPECT_EQ(m.machine.GetCurrentState(), m.idle);
    m.machine.SetInterval(0.25f);
    m.machine.SetTimer(0.15f);
    m.machine.Tick(0.1f);
    EXPECT_EQ(m.machine.GetCurrentState(), m.idle);
    m.machine.Tick(0.1f);  // the countdown runs out
    EXPECT_EQ(m.machine.GetCurrentState(), m.run);
    EXPECT_FLOAT_EQ(m.machine.Timer(), 0.25f);

    m.machine.ForceSwitch(m.walk);
    EXPECT_EQ(m.machine.GetCurrentState(), m.walk);
    EXPECT_FALSE(m.machine.IsAutoSelect());
    EXPECT_FLOAT_EQ(m.machine.BestScore(), 0.0f);
    m.machine.SetPending(true);
    m.machine.Tick(0.1f);  // never by score with autoSelect off
    EXPECT_EQ(m.machine.GetCurrentState(), m.walk);
}

TEST(StateMachine, TickRunsStateThenActionsThenThinkThenActionsAgain) {
    Machine m;
    m.machine.SwitchTo(m.idle);
    m.machine.GetRootAction().AddChild(new TestAction("a", {Action::Succeeded}));
    EventLog().clear();
    m.machine.Tick(0.1f);
    EXPECT_EQ(EventLog(), (Log{"StIdle.Tick", "a.Activate", "a.Tick", "a.Deactivate", "a.Deleted", "StIdle.Think"}));

    // A running action: no think.
    m.machine.GetRootAction().AddChild(new TestAction("b"));
    EventLog().clear();
    m.machine.Tick(0.1f);
    EXPECT_EQ(EventLog(), (Log{"StIdle.Tick", "b.Activate", "b.Tick"}));
}

TEST(StateMachine, NoThinkAfterTheStateChangedDuringItsTick) {
    class Switching : public StIdle {
    public:
        State* next = nullptr;
        void Tick(float) override { GetStateMachine()->SwitchTo(next); }
    };
    StateMachine machine(nullptr);
    Switching* first = new Switching;
    ASSERT_TRUE(machine.AddState(first));
    first->next = machine.AddState(StWalk::StaticType());
    machine.SwitchTo(first);
    EventLog().clear();
    machine.Tick(0.1f);
    EXPECT_EQ(EventLog(), (Log{"StIdle.Exit", "StWalk.Enter"}));
}

TEST(StateMachine, StatesAreFoundByExactTypeOrByName) {
    test::TraceCapture quiet;
    Machine m;
    EXPECT_EQ(m.machine.AddState(StRun::StaticType()), m.run);  // present: kept
    StRun* second = new StRun;
    EXPECT_FALSE(m.machine.AddState(second));  // the caller keeps it
    delete second;
    State* sprint = m.machine.AddState(Name::Intern("StSprint"));
    ASSERT_NE(sprint, nullptr);
    EXPECT_EQ(m.machine.StateCount(), 4u);
    EXPECT_EQ(m.machine.FindState(StSprint::StaticType()), sprint);
    EXPECT_EQ(m.machine.FindStateByTypeName(Name::Intern("StRun")), m.run);  // the first in order
    EXPECT_EQ(m.machine.FindStateByTypeName(Name::Intern("State")), m.idle);
    EXPECT_EQ(m.machine.AddState(Name::Intern("TestCoA")), nullptr);  // not a state
    State* plain = State::CreateByTypeName(Name::Intern("State"));
    EXPECT_NE(plain, nullptr);
    delete plain;
    EXPECT_EQ(sprint->GetStateMachine(), &m.machine);
    EXPECT_EQ(sprint->GetRootAction(), &m.machine.GetRootAction());
}

TEST(StateMachine, SwitchTraceOnlyForGameWorldComponents) {
    static int switches;
    switches = 0;
    TraceHooks hooks{};
    hooks.stateSwitch = [](const StateMachine&, const State*, const State*) { ++switches; };
    SetTraceHooks(&hooks);
    for (uint32_t world : {uint32_t(WORLD_Game), uint32_t(WORLD_FX)}) {
        test::TestWorld w(world);
        StateMachine& machine = w.MakeOwner()->GetOrCreateStateMachine();
        machine.SwitchTo(machine.AddState(StIdle::StaticType()));
    }
    SetTraceHooks(nullptr);
    EXPECT_EQ(switches, 1);
}

}  // namespace
}  // namespace Yx

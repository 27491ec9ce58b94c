/*
 * Checks the machine that holds a component's states, picks one by score and ticks it together
 * with a tree of actions. The test states and actions write their events to one shared log, so a
 * test clears it, runs a single step and compares the whole sequence. The last tests read a
 * component's state list from text, look at which states reached its machine and in what order,
 * and write the list back out.
 */
#include "object/entity/state_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/entity/component.h"
#include "object/entity/entity_test_util.h"
#include "object/entity/state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "support/test_support.h"

namespace Yx {

// States that log under their type's name and answer a set score.
class LoggingState : public State {
public:
    // Set directly by a test to steer SelectBestState, which asks for it through GetScore.
    float score = 0.0f;
    // While false, a selection that would leave this state does not switch and stays pending.
    bool canExit = true;
    void OnEnter() override { Log("Enter"); }
    void OnExit() override { Log("Exit"); }
    void Tick(float) override { Log("Tick"); }
    void OnThink(float) override { Log("Think"); }
    float GetScore() override { return score; }
    bool CanExit() override { return canExit; }

private:
    // Uses the run-time type's name, so a subclass that declares no type of its own logs under its
    // base: the local class Switching further down appears as StIdle.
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
// LoggingState has no type record, so its subclasses name State as their parent here. StSprint
// names StRun and therefore also counts as a StRun in a lookup by type name.
YX_RTTI_DEFINE(StIdle, State)
YX_RTTI_DEFINE(StWalk, State)
YX_RTTI_DEFINE(StRun, State)
YX_RTTI_DEFINE(StSprint, StRun)

// A component with a state of its own class, and a state derived from it.
class StOwner : public Component {
    YX_RTTI_DECLARE(StOwner)
public:
    // Its type name in text is the qualified StOwner::Step. The state list tests use it as a state
    // that an StOwner accepts and a TestCoA drops.
    class Step : public State {
        YX_RTTI_DECLARE(Step)
    };
};
class StStride : public StOwner::Step {
    YX_RTTI_DECLARE(StStride)
};
YX_RTTI_DEFINE(StOwner, Component)
YX_RTTI_DEFINE(StOwner::Step, State)
YX_RTTI_DEFINE(StStride, StOwner::Step)

namespace {

using test::EventLog;
using test::TestAction;
using Log = std::vector<std::string>;

// A machine with Idle, Walk and Run, in that order.
struct Machine {
    // Must stay the first member: members are initialised in declaration order, and the three
    // pointers below come from calls on this machine. It is built without a component.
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
        // Activates the action, so that a switch has something running to abort.
        m.machine.GetRootAction().TickChildren(0.1f);
        // Set after the first switch, because a locked machine would have refused to enter Idle.
        m.machine.SetLocked(c.locked);
        EventLog().clear();
        m.machine.SwitchTo(c.toCurrent ? m.idle : m.walk);
        EXPECT_EQ(EventLog(), c.events);
        EXPECT_EQ(m.machine.GetCurrentState(), c.events.empty() ? m.idle : m.walk);
        // The switch logs a.Deactivate but no a.Deleted, so the check asks for a live child and
        // not for an empty list.
        EXPECT_EQ(m.machine.GetRootAction().FirstLiveChild() == nullptr, c.actionsAborted);
    }
}

// A later state takes over only with a strictly higher score. For 1, 3, 3 Walk beats Idle, and
// Run's equal 3 does not beat Walk.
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
        // EXPECT_STREQ takes two null pointers as equal, which covers the case where no state was
        // chosen.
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
    // Walk wins with 5 against 1, but Idle refuses to leave. The machine keeps Idle and remembers
    // that a selection is still due, so the next Tick tries again without a timer.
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
    // The first tick of 0.1 leaves about 0.05 and the second uses it up, which triggers the
    // selection.
    m.machine.SetTimer(0.15f);
    m.machine.Tick(0.1f);
    EXPECT_EQ(m.machine.GetCurrentState(), m.idle);
    m.machine.Tick(0.1f);  // the countdown runs out
    EXPECT_EQ(m.machine.GetCurrentState(), m.run);
    // The countdown restarts at the full interval. The overshoot of about 0.05 is not carried
    // over, or this would read 0.20.
    EXPECT_FLOAT_EQ(m.machine.Timer(), 0.25f);

    // Run still scores 9, but a forced switch ignores scores, clears the best score and turns
    // automatic selection off, so even a pending selection cannot bring Run back.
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
    // Its one scripted result makes the action finish on its first tick. With nothing left
    // running, the state gets to think in the same machine tick.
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
    // Its Tick replaces the logging one, so no StIdle.Tick shows up in the log.
    class Switching : public StIdle {
    public:
        State* next = nullptr;
        void Tick(float) override { GetStateMachine()->SwitchTo(next); }
    };
    StateMachine machine(nullptr);
    Switching* first = new Switching;
    // An accepted state belongs to the machine, which is why the test does not delete it.
    ASSERT_TRUE(machine.AddState(first));
    first->next = machine.AddState(StWalk::StaticType());
    machine.SwitchTo(first);
    EventLog().clear();
    machine.Tick(0.1f);
    // Neither the state that was left nor the one entered gets OnThink in this tick, and the new
    // state is not ticked either.
    EXPECT_EQ(EventLog(), (Log{"StIdle.Exit", "StWalk.Enter"}));
}

TEST(StateMachine, StatesAreFoundByExactTypeOrByName) {
    test::TraceCapture quiet;
    Machine m;
    EXPECT_EQ(m.machine.AddState(StRun::StaticType()), m.run);  // present: kept
    StRun* second = new StRun;
    EXPECT_FALSE(m.machine.AddState(second));  // the caller keeps it
    delete second;
    // StSprint derives from StRun, which is already there, yet it is added as a fourth state
    // because presence goes by exact type.
    State* sprint = m.machine.AddState(Name::Intern("StSprint"));
    ASSERT_NE(sprint, nullptr);
    EXPECT_EQ(m.machine.StateCount(), 4u);
    EXPECT_EQ(m.machine.FindState(StSprint::StaticType()), sprint);
    EXPECT_EQ(m.machine.FindStateByTypeName(Name::Intern("StRun")), m.run);  // the first in order
    // A lookup by type name accepts derived types as well. Each state here is a State, so the
    // first in order answers.
    EXPECT_EQ(m.machine.FindStateByTypeName(Name::Intern("State")), m.idle);
    EXPECT_EQ(m.machine.AddState(Name::Intern("TestCoA")), nullptr);  // not a state
    // Created outside a machine, so the test has to delete it.
    State* plain = State::CreateByTypeName(Name::Intern("State"));
    EXPECT_NE(plain, nullptr);
    delete plain;
    EXPECT_EQ(sprint->GetStateMachine(), &m.machine);
    EXPECT_EQ(sprint->GetRootAction(), &m.machine.GetRootAction());
}

TEST(StateMachine, SwitchTraceOnlyForGameWorldComponents) {
    // Static so that the lambda can reach it without a capture, and reset by hand because it keeps
    // its value if the test is repeated in one process.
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
    // The hooks live on this stack frame, so they are taken out before it ends.
    SetTraceHooks(nullptr);
    EXPECT_EQ(switches, 1);
}

// The type names of a component's states, in order.
std::vector<std::string> StateNames(const Component& component) {
    std::vector<std::string> names;
    const StateMachine* machine = component.GetStateMachine();
    // A component may have no machine at all; the null check then ends the loop at once and the
    // list is empty.
    for (uint32_t i = 0; machine != nullptr && i < machine->StateCount(); ++i)
        names.push_back(machine->StateAt(i)->GetType().CStr());
    return names;
}

// Uses the attribute list of the component's run-time type, and expects the keys inside one pair
// of braces.
bool ReadKeys(Component& component, const std::string& text) {
    TextInputDataStream stream(text.data(), text.size());
    return ReadAttributes(stream, &component, component.GetType().GetAttributeList());
}

// Component's one key: the states enter the machine in list order; a twin
// or a state of another component's class (or derived from one) is dropped
// with a warning; a class that is no state is refused by the reader.
TEST(ComponentStateList, StatesEnterInOrderAndWhatDoesNotBelongStaysOut) {
    ASSERT_EQ(Component::GetAttributeList().Count(), 1u);
    EXPECT_STREQ(Component::GetAttributeList()[0]->CStr(), "States");
    // TestCoA adds no keys, so it shares the very list object of Component; the addresses are
    // compared, not the contents.
    EXPECT_EQ(&test::TestCoA::StaticType().GetAttributeList(), &Component::GetAttributeList());

    const struct {
        const char* what;
        bool own;  // read into an StOwner, else into a TestCoA
        const char* list;
        bool read;
        std::vector<std::string> states;
        const char* warning;
    } cases[] = {
        {"in list order", false, "[StWalk { }, StIdle { }]", true, {"StWalk", "StIdle"}, nullptr},
        {"a twin",
         false,
         "[StIdle { }, StRun { }, StIdle { }]",
         true,
         {"StIdle", "StRun"},
         "TestCoA: the state StIdle is listed twice; the first one stays"},
        {"another component's state",
         false,
         "[StOwner::Step { }, StIdle { }]",
         true,
         {"StIdle"},
         "TestCoA: the state StOwner::Step belongs to another component; it is dropped"},
        {"a state derived from one",
         false,
         "[StStride { }]",
         true,
         {},
         "TestCoA: the state StStride belongs to another component; it is dropped"},
        {"its own class's states",
         true,
         "[StOwner::Step { }, StStride { }, StIdle { }]",
         true,
         {"StOwner::Step", "StStride", "StIdle"},
         nullptr},
        {"no state", false, "[StIdle { }, TestCoB { }]", false, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TraceCapture trace;
        StOwner owner;
        test::TestCoA other;
        // The cast gives both branches the common type Component&, so the conditional yields a
        // reference to one of the two objects and makes no copy.
        Component& component = c.own ? static_cast<Component&>(owner) : other;
        EXPECT_EQ(ReadKeys(component, std::string("{ States = ") + c.list + "; }"), c.read);
        // After a refused read only the report is checked, not which states had already entered. A
        // dropped state is a warning: the read still succeeds without errors.
        if (c.read) {
            EXPECT_EQ(StateNames(component), c.states);
            EXPECT_EQ(trace.ErrorCount(), 0);
        } else {
            EXPECT_GE(trace.ErrorCount(), 1);
        }
        if (c.warning != nullptr) {
            EXPECT_TRUE(trace.Contains(c.warning));
        }
    }
}

// The list is written only when the machine holds states, and reads back.
TEST(ComponentStateList, IsWrittenOnlyWithStatesAndReadsBack) {
    test::TestCoA none;
    TextOutputDataStream empty;
    ASSERT_TRUE(WriteAttributes(empty, &none, Component::GetAttributeList()));
    // Without states the key is left out altogether, not written as an empty list.
    EXPECT_STREQ(empty.Text().CStr(), "");

    test::TestCoA some;
    ASSERT_TRUE(ReadKeys(some, "{ States = [StRun { }, StIdle { }]; }"));
    TextOutputDataStream out;
    ASSERT_TRUE(WriteAttributes(out, &some, Component::GetAttributeList()));
    test::TestCoA back;
    // The writer puts out bare keys, so the braces that ReadKeys expects are added around them.
    ASSERT_TRUE(ReadKeys(back, std::string("{") + out.Text().CStr() + "}")) << out.Text().CStr();
    EXPECT_EQ(StateNames(back), (std::vector<std::string>{"StRun", "StIdle"}));
}

}  // namespace
}  // namespace Yx

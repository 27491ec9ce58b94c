/*
 * Checks how an action runs its children, by comparing the exact order of events that TestAction
 * objects write to a shared log. TickChildren works on the first child, pops it when it ends and
 * reports a status for the parent; Tick adds a Think once the children are done. The later tests
 * cover aborting, the owner handed down the tree, the sleep action and the trace hooks. Since the
 * log is shared, a test clears it just before the call whose events it compares.
 */
#include "object/entity/action.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "object/entity/entity_test_util.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::EventLog;
using test::TestAction;
using Log = std::vector<std::string>;
using S = Action::Status;

// Lists the children from first to last. The cast is unchecked, so use this only on a parent whose
// children were all made as TestAction; a SleepAction child would make it invalid.
std::vector<std::string> ChildLabels(const Action& parent) {
    std::vector<std::string> labels;
    for (Action* child = parent.FirstChild(); child != nullptr; child = child->NextSibling())
        labels.push_back(static_cast<TestAction*>(child)->label);
    return labels;
}

TEST(Action, StatusNames) {
    const char* const names[] = {"Inactive", "InProgress", "Succeeded", "Failed", "Destroyed"};
    for (int status = 0; status < 5; ++status)
        EXPECT_STREQ(Action::StatusName(status), names[status]);
    // 5 and -1 lie just outside the five statuses, one on each side, and must give the
    // placeholder.
    EXPECT_STREQ(Action::StatusName(5), "?");
    EXPECT_STREQ(Action::StatusName(-1), "?");
}

TEST(Action, TickChildrenCases) {
    // One row of the table: setup adds the children, result is what TickChildren returns, events
    // is the whole log of that single call, and left names the children that remain, in order.
    struct Case {
        const char* what;
        std::function<void(TestAction& parent)> setup;
        S result;
        Log events;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"no children", [](TestAction&) {}, S::Succeeded, {}, {}},
        {"a running child holds the later ones back",
         [](TestAction& p) {
             p.AddChild(new TestAction("c1"));
             p.AddChild(new TestAction("c2"));
         },
         S::InProgress,
         {"c1.Activate", "c1.Tick"},
         {"c1", "c2"}},
        {"a success pops the child and goes on in the same call",
         [](TestAction& p) {
             p.AddChild(new TestAction("c1", {S::Succeeded}));
             p.AddChild(new TestAction("c2"));
         },
         S::InProgress,
         {"c1.Activate", "c1.Tick", "p.ChildSucceeded(c1)", "c1.Deactivate", "c1.Deleted", "c2.Activate", "c2.Tick"},
         {"c2"}},
        {"a failure ends the parent",
         [](TestAction& p) {
             p.AddChild(new TestAction("c1", {S::Failed}));
             p.AddChild(new TestAction("c2"));
         },
         S::Failed,
         {"c1.Activate", "c1.Tick", "p.ChildFailed(c1)", "c1.Deactivate", "c1.Deleted"},
         {"c2"}},
        {"an absorbed failure of a yielding child hands control back",
         [](TestAction& p) {
             // With failureEnds off the parent absorbs the failure, and what follows depends on
             // whether the child yields. This one does, so c2 is not started and the call returns
             // Succeeded although a child remains.
             p.failureEnds = false;
             p.AddChild(new TestAction("c1", {S::Failed}));
             p.AddChild(new TestAction("c2"));
         },
         S::Succeeded,
         {"c1.Activate", "c1.Tick", "p.ChildFailed(c1)", "c1.Deactivate", "c1.Deleted"},
         {"c2"}},
        {"an absorbed failure of a child that does not yield goes on",
         [](TestAction& p) {
             p.failureEnds = false;
             // The third argument makes the child not yield, so after its failure the same call
             // goes on to c2.
             p.AddChild(new TestAction("c1", {S::Failed}, false));
             p.AddChild(new TestAction("c2"));
         },
         S::InProgress,
         {"c1.Activate", "c1.Tick", "p.ChildFailed(c1)", "c1.Deactivate", "c1.Deleted", "c2.Activate", "c2.Tick"},
         {"c2"}},
        {"a child back Inactive stays first and yields",
         [](TestAction& p) {
             // An Inactive child is not popped, so neither Deactivate nor Deleted is logged.
             // Succeeded therefore does not prove that the list is empty.
             p.AddChild(new TestAction("c1", {S::Inactive}));
             p.AddChild(new TestAction("c2"));
         },
         S::Succeeded,
         {"c1.Activate", "c1.Tick"},
         {"c1", "c2"}},
        {"a child back Inactive that does not yield is retried once, then the call ends",
         [](TestAction& p) { p.AddChild(new TestAction("c1", {S::Inactive}, false)); },
         S::Succeeded,
         {"c1.Activate", "c1.Tick", "c1.Activate", "c1.Tick"},
         {"c1"}},
        {"a Destroyed child is popped without deactivation",
         [](TestAction& p) {
             auto* c1 = new TestAction("c1");
             p.AddChild(c1);
             p.AddChild(new TestAction("c2"));
             // Marked before its first tick. The parent is not told about a Destroyed child
             // either, so Deleted is the only event c1 leaves.
             c1->MarkDestroyed();
         },
         S::InProgress,
         {"c1.Deleted", "c2.Activate", "c2.Tick"},
         {"c2"}},
        {"a status set from outside is used without a tick",
         [](TestAction& p) {
             auto* c1 = new TestAction("c1");
             p.AddChild(c1);
             // Set before c1 was ever activated: the parent still hears of the success, and
             // Deactivate is logged with no Activate before it.
             c1->Succeed();
         },
         S::Succeeded,
         {"p.ChildSucceeded(c1)", "c1.Deactivate", "c1.Deleted"},
         {}},
    };
    test::TraceCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestAction parent("p");
        c.setup(parent);
        // Whatever the setup or the end of the previous row's parent added has to go, so that only
        // the events of the next call are compared.
        EventLog().clear();
        EXPECT_EQ(parent.TickChildren(1.0f / 30), c.result);
        EXPECT_EQ(EventLog(), c.events);
        EXPECT_EQ(ChildLabels(parent), c.left);
        // A failure must also be stored as the parent's own status, not just returned.
        if (c.result == S::Failed) {
            EXPECT_EQ(parent.GetStatus(), S::Failed);
        }
    }
}

TEST(Action, TickThinksWhenTheChildrenAreDoneAndRunsThemAgain) {
    TestAction parent("p");
    parent.logThink = true;
    // c1 succeeds and leaves the list empty, so Think runs and adds c2, and the same Tick then
    // starts c2. That is why the result is InProgress.
    parent.onThink = [](TestAction& self) { self.AddChild(new TestAction("c2")); };
    parent.AddChild(new TestAction("c1", {S::Succeeded}));
    EventLog().clear();
    EXPECT_EQ(parent.Tick(0.1f), S::InProgress);
    EXPECT_EQ(EventLog(), (Log{"p.Tick", "c1.Activate", "c1.Tick", "p.ChildSucceeded(c1)", "c1.Deactivate",
                               "c1.Deleted", "p.Think", "c2.Activate", "c2.Tick"}));
    // A running child: no think.
    EventLog().clear();
    // c2 is already active, so it gets no second Activate. logThink is still set, so a Think would
    // show in the log.
    parent.Tick(0.1f);
    EXPECT_EQ(EventLog(), (Log{"p.Tick", "c2.Tick"}));
}

TEST(Action, AbortChildrenKeepsTheFirstAsDestroyedAndDeletesTheRest) {
    TestAction parent("p");
    parent.AddChild(nullptr);  // ignored
    parent.AddChild(new TestAction("c1"));
    parent.AddChild(new TestAction("c2"));
    parent.AddChild(new TestAction("c3"));
    // c1 is still running and holds the others back, so it is the only one activated. The abort
    // therefore deactivates c1 alone and deletes c2 and c3 without a Deactivate.
    parent.TickChildren(0.1f);  // c1 runs
    EventLog().clear();
    parent.AbortChildren();
    EXPECT_EQ(EventLog(), (Log{"c1.Deactivate", "c2.Deleted", "c3.Deleted"}));
    EXPECT_EQ(ChildLabels(parent), (std::vector<std::string>{"c1"}));
    EXPECT_EQ(parent.FirstChild()->GetStatus(), S::Destroyed);
    // FirstLiveChild passes over the Destroyed child that FirstChild still returns.
    EXPECT_EQ(parent.FirstLiveChild(), nullptr);
    EventLog().clear();
    // The child that was kept goes with the next tick, and it is not deactivated a second time.
    EXPECT_EQ(parent.TickChildren(0.1f), S::Succeeded);
    EXPECT_EQ(EventLog(), (Log{"c1.Deleted"}));
}

TEST(Action, ChildrenTakeTheParentsOwner) {
    test::TestWorld w;
    test::TestCoA* owner = w.MakeOwner();
    TestAction parent("p");
    parent.SetOwner(owner);
    TestAction* child = new TestAction("c");
    TestAction* grandchild = new TestAction("g");
    // The grandchild is attached while child has no owner yet, so the owner must travel down the
    // whole subtree once child joins the parent.
    child->AddChild(grandchild);
    parent.AddChild(child);
    EXPECT_EQ(child->GetOwner(), owner);
    EXPECT_EQ(grandchild->GetOwner(), owner);
    EXPECT_EQ(grandchild->GetParent(), child);
}

TEST(Action, SleepActionSucceedsAfterItsDuration) {
    Action parent;
    parent.AddChild(new SleepAction(1.0f));
    int ticks = 0;
    // The ticks that reach 0.25, 0.5 and 0.75 are counted; the fourth reaches 1.0, ends the loop
    // uncounted and removes the child. These steps are exact in binary floating point, so rounding
    // cannot add a tick.
    while (parent.TickChildren(0.25f) == S::InProgress)
        ++ticks;
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(parent.FirstChild(), nullptr);
    EXPECT_NE(SleepAction::StaticType().FindAttribute(Name::Intern("Duration")), nullptr);
}

TEST(Action, TraceHooksFireOnlyForGameWorldOwners) {
    static int activated;
    static int added;
    // Statics keep their values when the test is repeated in one process, so they start again from
    // zero here. The lambdas below can use them without a capture.
    activated = added = 0;
    TraceHooks hooks{};
    hooks.actionActivated = [](const Action&) { ++activated; };
    hooks.actionAdded = [](const Action&, const Action&) { ++added; };
    const TraceHooks previous = SetTraceHooks(&hooks);
    ASSERT_NE(GetTraceHooks(), nullptr);
    // Each world sees one child added and one activated, yet both totals end at 1, so only one of
    // the two worlds reports to the hooks.
    for (uint32_t world : {uint32_t(WORLD_Game), uint32_t(WORLD_LocalGame)}) {
        test::TestWorld w(world);
        TestAction parent("p");
        parent.SetOwner(w.MakeOwner());
        parent.AddChild(new TestAction("c"));
        parent.TickChildren(0.1f);
    }
    // Putting back what was there (nothing) removes the hooks again.
    EXPECT_EQ(SetTraceHooks(&previous).actionActivated, hooks.actionActivated);
    EXPECT_EQ(GetTraceHooks(), nullptr);
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(added, 1);
}

}  // namespace
}  // namespace Yx

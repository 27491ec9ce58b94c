// The action queue: its one state, and actions run one after another.
#include "game/ai/co_action_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/entity/action.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/state_machine.h"

namespace Yx {
namespace {

// A tick is a thirtieth of a second, so one 0.1 second sleep spans about three ticks.
constexpr float kTick = 1.0f / 30.0f;

// A sleep that logs when it starts and ends ("+name", "-name").
class LoggedSleep : public SleepAction {
public:
    LoggedSleep(const char* name, std::vector<std::string>& log) : SleepAction(0.1f), m_name(name), m_log(log) {}
    void OnActivate() override {
        m_log.push_back("+" + m_name);
        SleepAction::OnActivate();
    }
    void OnDeactivate() override {
        m_log.push_back("-" + m_name);
        SleepAction::OnDeactivate();
    }

private:
    std::string m_name;
    // Held by reference so that several sleeps write into one list in call order; the list must
    // outlive their callbacks.
    std::vector<std::string>& m_log;
};

class ActionQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The entity goes before the handle table is reset. A test that already deleted it leaves
        // null here, which delete ignores.
        delete entity;
        EXPECT_TRUE(EntityHandleTable::ResetTable(0));
    }
    // Stores the new entity in the fixture for TearDown to delete. A second call overwrites that
    // pointer, so the caller must delete the earlier entity first.
    CoActionQueue* Add(CoActionQueue* queue) {
        entity = Entity::Create(Name::Intern("Actor"), nullptr, nullptr);
        EXPECT_TRUE(entity->AddComponent(queue));
        return queue;
    }
    Entity* entity = nullptr;
};

TEST_F(ActionQueueTest, TheMachineHoldsOneDefaultStateWithSelectionOff) {
    // A prototype that already lists the state gets no second one.
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        auto* queue = new CoActionQueue();
        // The state is listed before the queue joins an entity, so attaching it meets a state of
        // that name.
        if (listed)
            queue->GetOrCreateStateMachine().AddState(Name::Intern("CoActionQueue::Default"));
        Add(queue);
        const StateMachine& machine = *queue->GetStateMachine();
        EXPECT_EQ(machine.StateCount(), 1u);
        ASSERT_NE(machine.GetCurrentState(), nullptr);
        EXPECT_EQ(machine.GetCurrentState()->GetType().GetName(), Name::Intern("CoActionQueue::Default"));
        EXPECT_FALSE(machine.IsAutoSelect());
        delete entity;
        // Cleared so that TearDown does not delete the last entity twice.
        entity = nullptr;
    }
}

TEST_F(ActionQueueTest, QueuedActionsRunOneAfterAnother) {
    CoActionQueue* queue = Add(new CoActionQueue());
    StateMachine& machine = *queue->GetStateMachine();
    State* state = machine.GetCurrentState();
    // With nothing queued a tick does nothing.
    machine.Tick(kTick);
    EXPECT_TRUE(queue->IsFinished());
    EXPECT_EQ(machine.GetCurrentState(), state);

    std::vector<std::string> log;
    queue->Enqueue(new LoggedSleep("A", log));
    queue->Enqueue(new LoggedSleep("B", log));
    int ticks = 0;
    // The cap ends the loop if the queue never finishes: 30 ticks make one second, against 0.2
    // seconds of sleep.
    while (!queue->IsFinished() && ticks < 30) {
        machine.Tick(kTick);
        ++ticks;
    }
    EXPECT_TRUE(queue->IsFinished());
    // "-A" before "+B" proves that the sleeps do not overlap.
    EXPECT_EQ(log, (std::vector<std::string>{"+A", "-A", "+B", "-B"}));
    EXPECT_LT(ticks, 30);
    EXPECT_EQ(machine.GetCurrentState(), state);
}

}  // namespace
}  // namespace Yx

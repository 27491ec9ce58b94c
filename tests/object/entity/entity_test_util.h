// Shared by the entity, component, state and message tests: components that
// log what happens to them, a sync-trace sink that keeps the lines, and a
// tiny world with a domain.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/name.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_type.h"

namespace Yx::test {

// One global log of events, "label.Event" or "label.Event(other)".
std::vector<std::string>& EventLog();
void LogEvent(const std::string& line);

// A component of Base that logs its notifications under its label.
template <class Base>
class Logging : public Base {
public:
    std::string label = "?";

    void OnAdded() override { LogEvent(label + ".OnAdded"); }
    void OnRemoved() override { LogEvent(label + ".OnRemoved"); }
    void OnSiblingAdded(Component& sibling) override { LogEvent(label + ".SiblingAdded(" + LabelOf(sibling) + ")"); }
    void OnSiblingRemoved(Component& sibling) override {
        LogEvent(label + ".SiblingRemoved(" + LabelOf(sibling) + ")");
    }
    void OnEntityCreated() override { LogEvent(label + ".EntityCreated"); }
    void HandleMessage(Message&) override { LogEvent(label + ".Message"); }

    static std::string LabelOf(Component& component);
};

// Family A, a class derived in family A, family B, and a camera-like
// transform (family CoTransform).
class TestCoA : public Logging<Component> {
    YX_RTTI_DECLARE(TestCoA)
};
class TestCoADerived : public TestCoA {
    YX_RTTI_DECLARE(TestCoADerived)
};
class TestCoB : public Logging<Component> {
    YX_RTTI_DECLARE(TestCoB)
};
class TestCamera : public Logging<CoTransform> {
    YX_RTTI_DECLARE(TestCamera)
};

template <class Base>
std::string Logging<Base>::LabelOf(Component& component) {
    if (auto* a = RTTICast<TestCoA>(&component))
        return a->label;
    if (auto* b = RTTICast<TestCoB>(&component))
        return b->label;
    if (auto* c = RTTICast<TestCamera>(&component))
        return c->label;
    return component.GetType().CStr();
}

// A new component of T with a label.
template <class T>
T* MakeComponent(const char* label) {
    T* component = new T;
    component->label = label;
    return component;
}

// An action that answers scripted statuses and logs what happens to it.
class TestAction : public Action {
    YX_RTTI_DECLARE(TestAction)
public:
    TestAction() = default;
    explicit TestAction(const char* name, std::vector<Status> answers = {InProgress}, bool yieldsAfter = true)
        : label(name), results(std::move(answers)), yields(yieldsAfter) {}
    ~TestAction() override { LogEvent(label + ".Deleted"); }

    std::string label = "?";
    std::vector<Status> results{InProgress};  // OnTick's answers in turn; the last repeats
    bool yields = true;
    bool failureEnds = true;                      // OnChildFailed's answer
    Status thinkResult = InProgress;              // a leaf that keeps running
    void (*onThink)(TestAction& self) = nullptr;  // runs inside OnThink
    bool logThink = false;                        // running leaves think every tick: quiet unless asked
    size_t ticks = 0;

    void MarkDestroyed() { SetStatus(Destroyed); }
    void OnActivate() override { LogEvent(label + ".Activate"); }
    void OnDeactivate() override { LogEvent(label + ".Deactivate"); }
    Status OnTick(float) override {
        LogEvent(label + ".Tick");
        return results[ticks < results.size() ? ticks++ : results.size() - 1];
    }
    Status OnThink(float) override {
        if (logThink)
            LogEvent(label + ".Think");
        if (onThink != nullptr)
            onThink(*this);
        return thinkResult;
    }
    bool OnChildFailed(Action& child) override {
        LogEvent(label + ".ChildFailed(" + static_cast<TestAction&>(child).label + ")");
        return failureEnds;
    }
    void OnChildSucceeded(Action& child) override {
        LogEvent(label + ".ChildSucceeded(" + static_cast<TestAction&>(child).label + ")");
    }
    bool YieldsAfterChild() override { return yields; }
};

// Keeps the sync-trace lines while alive.
class TraceLines : public SyncTraceSink {
public:
    TraceLines() : m_previous(SetSyncTraceSink(this)) {}
    ~TraceLines() override { SetSyncTraceSink(m_previous); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    // Lines that start with prefix.
    int Count(const std::string& prefix) const;
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};

// Runs body on an engine thread with the default stack, the smallest any
// engine thread has, and waits for it.
void RunOnEngineThread(const std::function<void()>& body);

// A world of the given number with one domain; whatever is left is
// destroyed at the end.
class TestWorld {
public:
    explicit TestWorld(uint32_t index = WORLD_Game, const char* domainName = "TestDomain");
    ~TestWorld();
    Entity* Make(const char* name);
    // A logging component labelled "a" on a new entity named name.
    TestCoA* MakeOwner(const char* name = "Owner");

    EntityWorld world;
    Domain domain;
};

}  // namespace Yx::test

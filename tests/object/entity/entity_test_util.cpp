/*
 * Gives the tests one process-wide event log, a prefix count over trace lines, a way to run a body
 * on an engine thread, and a small world that cleans up after itself.
 */
#include "object/entity/entity_test_util.h"

#include <gtest/gtest.h>

#include "core/thread.h"
#include "object/reflection/rtti_define.h"

namespace Yx::test {

YX_RTTI_DEFINE(TestCoA, Component)
YX_RTTI_DEFINE(TestCoADerived, TestCoA)
YX_RTTI_DEFINE(TestCoB, Component)
YX_RTTI_DEFINE(TestCamera, CoTransform)
YX_RTTI_DEFINE(TestAction, Action)

std::vector<std::string>& EventLog() {
    static std::vector<std::string> log;
    return log;
}

void LogEvent(const std::string& line) { EventLog().push_back(line); }

int TraceLines::Count(const std::string& prefix) const {
    int count = 0;
    // Searching backwards from position 0 can match only at the start of the line.
    for (const std::string& line : lines)
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

void RunOnEngineThread(const std::function<void()>& body) {
    Thread thread(
        [](void* user) {
            (*static_cast<const std::function<void()>*>(user))();
            return int32_t(0);
        },
        const_cast<std::function<void()>*>(&body), "Test body");
    ASSERT_TRUE(thread.IsValid());
    // The wait must end before this returns, because the thread holds only a pointer to the
    // caller's body.
    thread.Resume();
    EXPECT_EQ(thread.WaitForExit(-1), 0);
}

TestWorld::TestWorld(uint32_t index, const char* domainName) : world(index), domain(Name::Intern(domainName)) {}

TestWorld::~TestWorld() {
    // Both members still exist here: the domain's entities are destroyed first, then the list is
    // run for those still queued.
    domain.DestroyEntities();
    world.ProcessDestroyList();
}

Entity* TestWorld::Make(const char* name) { return Entity::Create(Name::Intern(name), &world, &domain); }

TestCoA* TestWorld::MakeOwner(const char* name) {
    TestCoA* owner = MakeComponent<TestCoA>("a");
    Make(name)->AddComponent(owner);
    return owner;
}

}  // namespace Yx::test

// Twenty gibs' update steps on two workers give the trace of a serial run
// (but for where the tick lines fall):
// the workers write only their own gib's pose, root and flags; the pool,
// the states and the timers change on the main thread.
#include <gtest/gtest.h>

#include <string>

#include "animation/co_ragdoll_gib.h"
#include "animation/ragdoll_scene.h"
#include "object/entity/sync_trace_hooks.h"
#include "support/trace_text.h"

namespace Yx::test {
namespace {

class CoRagdollGibConcurrencyTest : public RagdollScene {
protected:
    // The trace of 20 falling gibs over 30 ticks in a fresh Game world of
    // workers workers.
    std::string Run(int workers) {
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        ProcessPendingDestroys();
        ResetRagdollPools();
        const int previous = SimWorld::SetWorkerCount(workers);
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
        world->Init();
        AddGround();
        TraceText trace;
        SyncTraceSink* sink = SetSyncTraceSink(&trace);
        const RsRef<Rig> rig = MakeRig();
        for (int i = 0; i < 20; ++i) {
            const std::string name = "Gib" + std::to_string(i);
            Spawn<CoRagdollGib>(name.c_str(), rig, vec3(float(i % 5) * 3.0f, 2.0f + float(i / 5), float(i / 5)));
        }
        for (int tick = 0; tick < 30; ++tick)
            Tick();
        SetSyncTraceSink(sink);
        SimWorld::SetWorkerCount(previous);
        // Inline, each gib's completion follows its own tick line; with
        // workers they come when the pass waits. The creation lines carry
        // the process's handle and group counters, which the first run
        // moved on. Everything else is equal.
        std::string kept;
        size_t start = 0;
        while (start < trace.lines.size()) {
            const size_t end = trace.lines.find('\n', start);
            const std::string line = trace.lines.substr(start, end - start + 1);
            if (line.rfind("Component Tick:", 0) != 0 && line.rfind("Entity::Create", 0) != 0 &&
                line.rfind("getNewSystemGroup", 0) != 0)
                kept += line;
            start = end == std::string::npos ? trace.lines.size() : end + 1;
        }
        return kept;
    }
};

TEST_F(CoRagdollGibConcurrencyTest, TwoWorkersGiveTheSerialTrace) {
    const std::string serial = Run(0);
    ASSERT_NE(serial.find("\tCoRagdollGib::_RagdollUpdateCompleted Gib19 \n"), std::string::npos);
    EXPECT_EQ(Run(2), serial);
}

}  // namespace
}  // namespace Yx::test

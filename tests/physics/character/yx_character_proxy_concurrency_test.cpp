/*
 * Runs one crowd scene with no worker, with two workers and with none again, and demands the same
 * text each time. Each run rebuilds the scene, gathers the sync trace while the characters tick,
 * then appends a line of state for each character. A difference means that the outcome depends on
 * which thread made a move or on something left from an earlier run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>

#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/proxy_scene.h"

namespace Yx {
// This executable's registration of the scene's marking component.
YX_RTTI_DEFINE(ProxyTestCharacter, CoPhysicsCharacter)
}  // namespace Yx

namespace Yx::test {
namespace {

class ProxyConcurrencyTrace final : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

class YxCharacterProxyConcurrencyTest : public ProxyScene {
protected:
    // 200 characters on a floor among crates, walking into them and each
    // other; answers the trace and the final state, every float as bits.
    std::string Run(int workers) {
        // The fixture has already set a scene up, so it is torn down first and each run starts
        // alike.
        TearDown();
        SetUp();
        AddFloor();
        for (int i = 0; i < 12; ++i)
            AddBox(vec3(0.5f, 0.5f, 0.5f), vec3(float(i % 4) * 6.0f - 9.0f, 0.5f, float(i / 4) * 6.0f - 6.0f));
        for (int i = 0; i < 200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "C%03d", i);
            const vec3 at(float(i % 20) * 1.2f - 12.0f, 0.0f, float(i / 20) * 1.5f - 7.5f);
            ProxyCharacter& c = AddCharacter(name, at);
            c.owner.velocity = vec3(float(i % 7) - 3.0f, -2.0f, float(i % 5) - 2.0f);
            c.groundSnap = (i % 3) == 0;
            c.proxy->skipCastsOnSmallSteps = (i % 4) == 0;
        }
        ProxyConcurrencyTrace trace;
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        Ticks(8, workers);
        // The trace is local to this call, so the earlier sink must be back before it goes.
        SetSyncTraceSink(previous);
        std::string state = trace.lines;
        for (auto& c : characters) {
            const YxCharacterProxy& p = *c->proxy;
            uint32_t points = 0, distances = 0;
            p.ManifoldHashes(&points, &distances);
            char line[160];
            // Bit patterns show a difference in the last place that rounded decimals would hide;
            // 1.0 prints as 3F800000.
            std::snprintf(line, sizeof line, "%08X %08X %08X %08X %08X %08X %08X %08X %d\n",
                          std::bit_cast<uint32_t>(p.newPosition.x), std::bit_cast<uint32_t>(p.newPosition.y),
                          std::bit_cast<uint32_t>(p.newPosition.z), std::bit_cast<uint32_t>(p.Velocity().x),
                          std::bit_cast<uint32_t>(p.Velocity().y), std::bit_cast<uint32_t>(p.Velocity().z), points,
                          distances, p.supportedState);
            state += line;
        }
        return state;
    }
};

TEST_F(YxCharacterProxyConcurrencyTest, TwoWorkersMatchOneThreadBitForBit) {
    const std::string single = Run(0);
    const std::string workers = Run(2);
    const std::string again = Run(0);
    // Empty strings would match too. The 200 state lines have at least 74 characters each, 14800
    // together, so a shorter text means that characters are missing.
    EXPECT_GT(single.size(), 10000u);
    EXPECT_TRUE(single == workers) << "workers differ from one thread";
    EXPECT_TRUE(single == again) << "a second run differs";
}

}  // namespace
}  // namespace Yx::test

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/random_generator.h"
#include "render/scene/end_to_end_scene.h"

namespace Yx {
namespace {

// The per-frame device-call budget of the sample scene after its first
// frame (the measured figure with a small margin): a change that doubles
// the state traffic of a frame fails here.
struct Figure {
    const char* name;
    uint64_t (*measure)(const gfx::DeviceCounters&);
    uint64_t budget;
};

uint64_t ConstantRegisters(const gfx::DeviceCounters& c) {
    uint64_t sum = 0;
    for (uint64_t registers : c.constantRegisters)
        sum += registers;
    return sum;
}
uint64_t Created(const gfx::DeviceCounters& c) {
    uint64_t sum = 0;
    for (uint64_t created : c.creations)
        sum += created;
    return sum;
}
uint64_t Released(const gfx::DeviceCounters& c) {
    uint64_t sum = 0;
    for (uint64_t released : c.releases)
        sum += released;
    return sum;
}

// Budgets per scene, each with its line of screen text: the sample scene,
// and a large one of 1,000 more drawing meshes, 50 lights and 48 sprites
// over three layers.
struct SceneBudget {
    const char* scene;
    uint32_t renderMeshes;
    uint32_t pointLights;
    uint32_t sprites;
    uint64_t draws, renderStates, constantRegisters, samplerChanges, targets, locks;
};

// The two locks are the text batcher's vertex buffer, once for the text
// under the interface and once on top of it.
const SceneBudget kBudgets[] = {
    {"sample", 0, 1, 1, 60, 220, 960, 735, 50, 2},
    {"large", 1000, 50, 48, 2455, 2570, 11400, 2750, 50, 2},
};

TEST(EndToEndScene, EveryFrameKeepsItsCallBudget) {
    for (const SceneBudget& budget : kBudgets) {
        SCOPED_TRACE(budget.scene);
        test::EndToEndOptions options;
        options.renderMeshes = budget.renderMeshes;
        options.pointLights = budget.pointLights;
        options.sprites = budget.sprites;
        test::EndToEndScene scene(options);
        // Frames draw nothing from the lock-step generator.
        const uint32_t simulation = SimRandom().Peek();
        ASSERT_TRUE(scene.Start());
        scene.Run(100);
        scene.Stop();
        EXPECT_EQ(SimRandom().Peek(), simulation);
        const std::vector<gfx::DeviceCounters> frames = scene.Frames();
        ASSERT_EQ(frames.size(), 100u);
        const Figure figures[] = {
            {"draws", [](const gfx::DeviceCounters& c) { return c.draws; }, budget.draws},
            {"program-0 draws", [](const gfx::DeviceCounters& c) { return c.drawsWithoutProgram; }, 0},
            {"render states", [](const gfx::DeviceCounters& c) { return c.renderStates; }, budget.renderStates},
            {"constant registers", ConstantRegisters, budget.constantRegisters},
            {"sampler and texture changes",
             [](const gfx::DeviceCounters& c) { return c.samplerStates + c.textures; }, budget.samplerChanges},
            {"target changes", [](const gfx::DeviceCounters& c) { return c.targets; }, budget.targets},
            {"locks", [](const gfx::DeviceCounters& c) { return c.locks; }, budget.locks},
            // Everything a frame needs exists after the first.
            {"resources created", Created, 0},
            {"resources released", Released, 0},
        };
        for (const Figure& figure : figures) {
            uint64_t most = 0;
            for (size_t i = 1; i < frames.size(); ++i)
                most = std::max(most, figure.measure(frames[i]));
            std::printf("%s scene, %s: %llu (budget %llu)\n", budget.scene, figure.name,
                        static_cast<unsigned long long>(most), static_cast<unsigned long long>(figure.budget));
            EXPECT_LE(most, figure.budget) << figure.name;
        }
        // The sprites and meshes are drawn (each mesh in the depth and the
        // colour pass): a frame that draws nothing passes any budget.
        EXPECT_GE(frames.back().draws, uint64_t(budget.sprites) + 2u * scene.Graph().RenderMeshCount());
        EXPECT_EQ(scene.device.device->TotalCounters().Errors(), 0u);
    }
}

// The line of screen text is measured on the main thread and drawn with the
// frame's screen layers, under the interface and again on top of it: each
// frame draws two batches more than the same scene without it, of two
// triangles for each visible glyph of its own line only (a line left from
// an earlier frame would add its glyphs again).
TEST(EndToEndScene, EachFrameDrawsItsOwnLineOfText) {
    auto run = [](bool text) {
        test::EndToEndOptions options;
        options.text = text;
        test::EndToEndScene scene(options);
        EXPECT_TRUE(scene.Start());
        scene.Run(12);
        scene.Stop();
        EXPECT_EQ(scene.device.device->TotalCounters().Errors(), 0u);
        return scene.Frames();
    };
    const std::vector<gfx::DeviceCounters> with = run(true);
    const std::vector<gfx::DeviceCounters> without = run(false);
    ASSERT_EQ(with.size(), 12u);
    ASSERT_EQ(without.size(), 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const std::string line = sample::SampleTextLine(i + 1);
        const auto glyphs = uint64_t(line.size() - size_t(std::count(line.begin(), line.end(), ' ')));
        EXPECT_EQ(int64_t(with[i].draws) - int64_t(without[i].draws), 2);
        EXPECT_EQ(int64_t(with[i].primitives) - int64_t(without[i].primitives), int64_t(2 * 2 * glyphs));
    }
}

// No wall clock enters a frame: two runs make the same device calls, call
// for call. The stencil reference of a mesh draw is left out: it is the
// material record's address modulo 31, so it differs between runs (and
// whether two materials share one, which decides whether the state cache
// sends it again, differs too).
TEST(EndToEndScene, TwoRunsMakeTheSameDeviceCalls) {
    auto trace = [] {
        test::EndToEndScene scene;
        scene.device.device->StartTrace();
        EXPECT_TRUE(scene.Start());
        scene.Run(5);
        scene.Stop();
        scene.device.device->StopTrace();
        std::istringstream lines(scene.device.device->TraceText().CStr());
        std::string kept;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("SetRenderState STENCILREF ", 0) != 0)
                kept += line + "\n";
        return kept;
    };
    const std::string first = trace();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, trace());
}

}  // namespace
}  // namespace Yx

// The scene graph's recent decals reach the frames it builds, drawn through
// its own decal quad: the sample scene on the validating device, its decals
// submitted as any caller's.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "render/device/mesh.h"
#include "render/scene/decal_snapshot.h"
#include "render/scene/end_to_end_scene.h"
#include "render/scene/scene_commands.h"

namespace Yx {
namespace {

// The decal snapshots of each drawn frame, and the model they drew through.
class DecalRecordingScene : public test::EndToEndScene {
public:
    using EndToEndScene::EndToEndScene;
    struct Drawn {
        std::vector<Matrix44> placements;
        const Mesh* model = nullptr;
    };
    std::vector<Drawn> DrawnFrames() {
        std::lock_guard<std::mutex> lock(m_decalLock);
        return m_drawn;
    }

protected:
    void OnFrameDrawn(const SceneFrame& frame, bool presented) override {
        Drawn drawn;
        for (const RenderSnapshot* snapshot : frame.decals)
            drawn.placements.push_back(static_cast<const DecalSnapshot*>(snapshot)->placement);
        drawn.model = DecalSnapshot::DecalModel();
        {
            std::lock_guard<std::mutex> lock(m_decalLock);
            m_drawn.push_back(drawn);
        }
        EndToEndScene::OnFrameDrawn(frame, presented);
    }

private:
    std::mutex m_decalLock;
    std::vector<Drawn> m_drawn;
};

bool SamePlacement(const Matrix44& a, const Matrix44& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}

// Decals submitted before the build are in every frame drawn, in their
// order, through the scene graph's quad, and each adds its draw; none
// without decals or with group switch 0 off.
TEST(SceneGraphDecals, SubmittedDecalsReachTheFramesThatDraw) {
    const struct {
        const char* name;
        bool decals;
        bool group0;
        uint32_t expected;
    } cases[] = {
        {"two decals", true, true, 2},
        {"none submitted", false, true, 0},
        {"group 0 off", true, false, 0},
    };
    uint64_t draws[3] = {};
    for (uint32_t k = 0; k < 3; ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.name);
        test::EndToEndOptions options;
        options.decals = c.decals;
        DecalRecordingScene scene(options);
        SceneGraph& graph = scene.Graph();
        graph.RenderState().options.groups[0] = c.group0 ? 1 : 0;
        ASSERT_NE(graph.DecalQuad(), nullptr);
        EXPECT_EQ(graph.DecalCount(), c.decals ? 2u : 0u);
        ASSERT_TRUE(scene.Start());
        scene.Run(3);
        scene.Stop();
        const std::vector<DecalRecordingScene::Drawn> drawn = scene.DrawnFrames();
        ASSERT_EQ(drawn.size(), 3u);
        for (const DecalRecordingScene::Drawn& frame : drawn) {
            EXPECT_EQ(frame.model, graph.DecalQuad());
            ASSERT_EQ(frame.placements.size(), c.expected);
            for (uint32_t i = 0; i < c.expected; ++i)
                EXPECT_TRUE(SamePlacement(frame.placements[i], graph.DecalAt(i).placement)) << i;
        }
        const std::vector<gfx::DeviceCounters> frames = scene.Frames();
        ASSERT_FALSE(frames.empty());
        draws[k] = frames.back().draws;
        EXPECT_EQ(scene.device.device->TotalCounters().Errors(), 0u);
    }
    // Each decal is one draw of the quad.
    EXPECT_EQ(draws[0], draws[1] + 2u);
}

// A frame takes at most the scene graph's 256 recent decals: of 300 in
// view, the newest 256, oldest first.
TEST(SceneGraphDecals, AFrameTakesTheNewest256) {
    DecalRecordingScene scene;
    SceneGraph& graph = scene.Graph();
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_TRUE(graph.AddDecal(scene.DecalMaterial(),
                                   vec3{-3.0f + float(i % 10) * 0.6f, -1.99f, -9.0f - float(i / 10) * 0.2f},
                                   vec3{0.0f, 1.0f, 0.0f}, 1.0e6f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f));
    ASSERT_EQ(graph.DecalCount(), SceneGraph::kMaxDecals);
    ASSERT_TRUE(scene.Start());
    scene.Run(2);
    scene.Stop();
    const std::vector<DecalRecordingScene::Drawn> drawn = scene.DrawnFrames();
    ASSERT_EQ(drawn.size(), 2u);
    ASSERT_EQ(drawn.back().placements.size(), SceneGraph::kMaxDecals);
    // The sample's own two and the first 44 of the 300 went: the oldest
    // drawn is the 45th, centred at (-0.6, -1.99, -9.8).
    EXPECT_TRUE(SamePlacement(drawn.back().placements.front(), graph.DecalAt(0).placement));
    const vec3 centre = graph.DecalAt(0).placement.TransformPoint({0.5f, 0.5f, 0.0f});
    EXPECT_NEAR((centre - vec3{-0.6f, -1.99f, -9.8f}).Length(), 0.0f, 1e-4f);
    EXPECT_EQ(scene.device.device->TotalCounters().Errors(), 0u);
}

}  // namespace
}  // namespace Yx

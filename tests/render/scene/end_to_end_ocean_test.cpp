// The level's sea on the validating device: setting ocean data makes the
// scene graph's grid mesh with its material, and each frame draws the grid
// in one or two row ranges on top of what the same scene draws without it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/scene/builtin_meshes.h"
#include "render/scene/end_to_end_scene.h"
#include "render/scene/frame_services.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx {
namespace {

uint64_t LastFrameDraws(bool ocean) {
    test::EndToEndOptions options;
    options.ocean = ocean;
    options.text = false;
    test::EndToEndScene scene(options);
    EXPECT_TRUE(scene.Start());
    scene.Run(3);
    scene.Stop();
    const std::vector<gfx::DeviceCounters> frames = scene.Frames();
    EXPECT_EQ(scene.device.device->TotalCounters().Errors(), 0u);
    return frames.empty() ? 0 : frames.back().draws;
}

// A blank ocean record entered as a run-time instance.
OceanDataRef MakeOcean() {
    Rs_Descriptor& type = OceanData::StaticRsDescriptor();
    void* ocean = type.manager->CreateObject(type);
    const int32_t row = ocean != nullptr ? Rs_InstanceMgr::Get()->AddInstance(&type, ocean) : -1;
    return row >= 0 ? OceanDataRef(RsRefFromRow(uint32_t(row))) : OceanDataRef();
}

// As a level loads: the render thread runs and owns the device.
TEST(EndToEndOcean, SettingOceanDataMakesTheGridMeshOnce) {
    test::EndToEndScene scene;
    ASSERT_TRUE(scene.Start());
    scene.Run(1);
    EXPECT_EQ(scene.Graph().Ocean().mesh, nullptr);
    scene.Graph().SetOceanData(MakeOcean());
    EXPECT_NE(SceneFrameHooks().drawOcean, nullptr);
    const OceanMesh& ocean = scene.Graph().Ocean();
    ASSERT_NE(ocean.mesh, nullptr);
    ASSERT_EQ(ocean.mesh->subsets.Count(), 1u);
    ASSERT_EQ(ocean.materialCount, 1u);
    ASSERT_NE(ocean.materials[0], nullptr);
    EXPECT_STREQ(ocean.materials[0]->ShaderName(), "RenderOcean");
    auto grid = std::make_unique<OceanGridGeometry>();
    BuildOceanGrid(*grid);
    EXPECT_EQ(std::memcmp(ocean.rows, grid->rows, sizeof(grid->rows)), 0);
    // A second ocean (a level after the first) keeps the grid frames hold.
    const Mesh* first = ocean.mesh;
    scene.Graph().SetOceanData(MakeOcean());
    EXPECT_EQ(scene.Graph().Ocean().mesh, first);
    scene.Run(2);
    scene.Stop();
    EXPECT_EQ(scene.device.device->TotalCounters().Errors(), 0u);
}

TEST(EndToEndOcean, TheSeaAddsItsRowDrawsToTheFrame) {
    const uint64_t without = LastFrameDraws(false);
    const uint64_t with = LastFrameDraws(true);
    // The near rows with the full program, the far ones (when the split
    // falls inside the grid) with the same or the simple one.
    EXPECT_GE(with, without + 1);
    EXPECT_LE(with, without + 2);
}

// The sample level's sea (its level data names it) reads as an ocean over
// the hills' hollows, which lie 84 m up at the lowest.
TEST(EndToEndOcean, TheSampleLevelsSeaReads) {
    std::ifstream file(YX_SAMPLE_DATA_DIR "/world/Sea.Ocean");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(text.empty());
    OceanData* ocean = nullptr;
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(ReadObject(in, ocean));
    ASSERT_NE(ocean, nullptr);
    EXPECT_GT(ocean->height, 84.0f);
    EXPECT_GT(ocean->waveHeight, 0.0f);
    EXPECT_GT(ocean->waveData0.w + ocean->waveData1.w + ocean->waveData2.w + ocean->waveData3.w, 0.0f);
    delete ocean;
}

}  // namespace
}  // namespace Yx

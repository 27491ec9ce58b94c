// Mesh-instance level switching: 10,000 instances over 100 mesh sets of five
// levels (four materials a level, interned lists), each frame half of them
// requesting and switching to another level while the other half keep
// theirs; the residency's sweep runs between frames, untimed, as the render
// thread's would. Target: the 10,000 instances under 2 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/device/graphics_manager.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"
#include "render/scene/material_list.h"
#include "render/scene/mesh_instance.h"
#include "render/scene/render_residency.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

constexpr uint32_t kInstances = 10000;
constexpr uint32_t kSets = 100;
constexpr uint32_t kLevels = 5;
constexpr uint32_t kMaterialsPerLevel = 4;

// Built once and kept for the program's life.
struct InstanceWorld {
    InstanceWorld() {
        Rs_Init();
        int32_t width = 64;
        int32_t height = 64;
        GraphicsManager::Create(width, height, 0, nullptr);
        MaterialList::InitTable();
        RenderResidency::Create();
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        for (uint32_t s = 0; s < kSets; ++s) {
            auto* set = static_cast<MeshSet*>(
                MeshSet::StaticRsDescriptor().manager->CreateObject(MeshSet::StaticRsDescriptor()));
            set->levelCount = kLevels;
            for (uint32_t l = 0; l < kLevels; ++l)
                for (uint32_t m = 0; m < kMaterialsPerLevel; ++m)
                    set->levels[l].materials.PushBack(MaterialRef(
                        RsRefFromRow(uint32_t(rows->AddInstance(&Material::StaticRsDescriptor(), new Material)))));
            sets.push_back(MeshSetRef(RsRefFromRow(uint32_t(rows->AddInstance(&MeshSet::StaticRsDescriptor(), set)))));
        }
        for (uint32_t i = 0; i < kInstances; ++i) {
            instances.push_back(std::make_unique<MeshInstance>());
            MeshInstance& instance = *instances.back();
            instance.SetMeshSet(sets[i % kSets]);
            instance.RequestLevel(int32_t(i % kLevels));
            instance.SwitchToLOD(int32_t(i % kLevels));
        }
        RenderResidency::Sweep();
    }

    std::vector<MeshSetRef> sets;
    std::vector<std::unique_ptr<MeshInstance>> instances;
};

InstanceWorld& World() {
    static InstanceWorld world;
    return world;
}

void BM_LevelSwitching(benchmark::State& state) {
    InstanceWorld& world = World();
    uint32_t frame = 0;
    for (auto _ : state) {
        const uint32_t half = frame & 1;
        for (uint32_t i = 0; i < kInstances; ++i) {
            MeshInstance& instance = *world.instances[i];
            int32_t level = instance.CurrentLevel();
            if ((i & 1) == half)
                level = (level + 1) % int32_t(kLevels);
            instance.RequestLevel(level);
            if (instance.RequestedLevel() != instance.CurrentLevel() ||
                (instance.flags & MeshInstance::kFlag_LevelStale) != 0)
                instance.SwitchToLOD(instance.RequestedLevel());
        }
        ++frame;
        state.PauseTiming();
        RenderResidency::Sweep();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(frame) * kInstances);
}
BENCHMARK(BM_LevelSwitching)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx

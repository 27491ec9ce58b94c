// The locomotion's camera probe outside the Game world, which the camera
// registry answers while it lives: the largest screen coverage of a box over
// the world's active cameras, and whether any of their views meets it.
#include <gtest/gtest.h>

#include "animation/locomotion/locomotion_seams.h"
#include "game/player/test_camera_registry.h"

namespace Yx {

namespace {

class LocomotionCameraProbeTest : public test::CameraRegistryFixture {
protected:
    struct Probe {
        float size = 0.0f;
        bool visible = true;
    };
    // A box of half size 1 about centre, probed in world.
    static Probe At(const vec3& centre, uint32_t world = WORLD_LocalGame) {
        Probe probe;
        const auto seam = GetLocomotionSeams().probeCameras;
        EntityWorld* home = EntityWorld::Get(world);
        if (seam != nullptr && home != nullptr)
            seam(*home, Box3(centre - vec3(1.0f, 1.0f, 1.0f), centre + vec3(1.0f, 1.0f, 1.0f)), probe.size,
                 probe.visible);
        return probe;
    }
};

TEST_F(LocomotionCameraProbeTest, TheWorldsActiveCamerasMeasureAndSeeTheBox) {
    ASSERT_NE(GetLocomotionSeams().probeCameras, nullptr);
    const vec3 ahead(0.0f, 0.0f, -10.0f);  // an unturned camera looks along -Z
    Probe none = At(ahead);
    EXPECT_EQ(none.size, -1.0f);
    EXPECT_FALSE(none.visible);

    Entity* local = AddLocalPlayer();
    Entity* camera = registry->GetCameraInSlot(local, CameraRegistryEntry::kChaseSlot);
    ASSERT_NE(camera, nullptr);
    camera->GetComponent<CoCamera>()->SetAbsPositionAndOrientation(quat::Identity(), vec3());
    const Probe near = At(ahead);
    const Probe far = At(vec3(0.0f, 0.0f, -100.0f));
    EXPECT_TRUE(near.visible);
    EXPECT_TRUE(far.visible);
    EXPECT_GT(far.size, 0.0f);
    EXPECT_GT(near.size, 2.0f * far.size);
    EXPECT_LE(near.size, 1.0f);
    EXPECT_FALSE(At(vec3(0.0f, 0.0f, 10.0f)).visible);    // behind
    EXPECT_FALSE(At(vec3(60.0f, 0.0f, -10.0f)).visible);  // beside
    // Another world's cameras are not this world's.
    EXPECT_EQ(At(ahead, WORLD_FX).size, -1.0f);
    EXPECT_FALSE(At(ahead, WORLD_FX).visible);

    CameraRegistry::Destroy();
    EXPECT_EQ(GetLocomotionSeams().probeCameras, nullptr);
    registry = CameraRegistry::Create();
    EXPECT_NE(GetLocomotionSeams().probeCameras, nullptr);
}

}  // namespace

}  // namespace Yx

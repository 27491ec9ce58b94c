#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "physics/character/co_physics_rover.h"
#include "physics/character/rover_scene.h"

namespace Yx {
namespace {

class CoPhysicsRoverConcurrencyTest : public test::RoverScene {
protected:
    // 200 rovers in a grid on a floor with a ramp and a wall across their
    // ways, 30 ticks on a pool of workers: every rover's place and ground
    // state, as bit patterns.
    std::vector<uint32_t> Run(int workers) {
        rovers.clear();
        AddFloor();
        AddRamp(20.0f, 30.0f, 20.0f);
        AddBox(vec3(0.5f, 2, 20), vec3(-24, 2, 0));
        // Apart enough that each probe box holds its own rover only.
        for (int i = 0; i < 200; ++i) {
            const float x = float(i % 20) * 2.5f - 25.0f;
            const float z = float(i / 20) * 3.0f - 15.0f;
            const vec3 velocity(i % 3 == 0 ? -5.0f : 4.0f, 0.0f, float(i % 5) - 2.0f);
            AddRover(("Rover" + std::to_string(i)).c_str(), vec3(x, float(i % 4) * 0.5f, z), velocity);
        }
        Ticks(30, workers);
        std::vector<uint32_t> bits;
        for (CoPhysicsRover* rover : rovers) {
            const vec3 p = rover->GetAbsPosition();
            const vec3 n = rover->GetGroundNormal();
            for (float f : {p.x, p.y, p.z, n.x, n.y, n.z}) {
                uint32_t word;
                std::memcpy(&word, &f, sizeof word);
                bits.push_back(word);
            }
            bits.push_back(rover->IsOnGround());
        }
        return bits;
    }
};

// The moves read only the kit world and their own rover, and complete in
// dispatch order: two workers give what one thread gives.
TEST_F(CoPhysicsRoverConcurrencyTest, TwoWorkersMoveRoversAsOneThreadDoes) {
    const std::vector<uint32_t> inline_ = Run(0);
    TearDown();
    SetUp();
    const std::vector<uint32_t> pooled = Run(2);
    ASSERT_EQ(inline_.size(), pooled.size());
    EXPECT_TRUE(inline_ == pooled);
    // The scene is not trivial: some rovers climbed the ramp, the rest
    // stayed on the floor, and all stand on ground.
    int climbed = 0, grounded = 0;
    for (size_t i = 0; i < pooled.size(); i += 7) {
        float y;
        std::memcpy(&y, &pooled[i + 1], sizeof y);
        climbed += y > 0.5f;
        grounded += int(pooled[i + 6]);
    }
    EXPECT_GT(climbed, 0);
    EXPECT_LT(climbed, 200);
    EXPECT_EQ(grounded, 200);
}

}  // namespace
}  // namespace Yx

// The navigation tests' heightfields over the physics kit, and the patch
// grid they share with the benchmarks.
#pragma once
#include <cstdint>

#include "physics/terrain/sampled_height_field.h"
#include "platform/physkit/pk_test_support.h"
#include "support/fixtures/nav_patch_grid.h"

namespace Yx::test {

// The physics kit started for as long as a test's heightfield lives: put
// it first among the bases so that it outlives the shape.
class NavTestKit {
public:
    NavTestKit() { StartTestKit(m_memory); }
    ~NavTestKit() { StopTestKit(m_memory); }

private:
    CountingMemory m_memory;
};

// A heightfield shape of countX x countZ samples whose readers' answers a
// test supplies.
inline YxSampledHeightFieldShape::Desc NavTestFieldDesc(int32_t countX, int32_t countZ) {
    YxSampledHeightFieldShape::Desc desc;
    desc.settings.xResolution = countX + 1;
    desc.settings.zResolution = countZ + 1;
    desc.heightRange = 1.0f;
    return desc;
}

// Heights from a function of the sample.
class NavTestHeightField final : private NavTestKit, public YxSampledHeightFieldShape {
public:
    NavTestHeightField(int32_t countX, int32_t countZ, float (*height)(int32_t, int32_t))
        : YxSampledHeightFieldShape(NavTestFieldDesc(countX, countZ), nullptr),
          m_countX(countX),
          m_countZ(countZ),
          m_height(height) {}
    int32_t GetSampleCountX() const override { return m_countX; }
    int32_t GetSampleCountZ() const override { return m_countZ; }
    float GetHeightAt(int32_t x, int32_t z) const override { return m_height(x, z); }
    float GetSlopeCosineAt(int32_t, int32_t) const override { return 1.0f; }

private:
    int32_t m_countX;
    int32_t m_countZ;
    float (*m_height)(int32_t, int32_t);
};

}  // namespace Yx::test

#include "render/particles/particle_manager.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

// The first manager is the process's until it goes; ticks and clears are
// counted until particles exist.
TEST(ParticleManager, TheFirstManagerIsTheProcesssAndCountsItsCalls) {
    EXPECT_EQ(ParticleManager::Get(), nullptr);
    {
        ParticleManager first;
        ParticleManager second;
        EXPECT_EQ(ParticleManager::Get(), &first);
        first.Tick(1.0f / 30.0f);
        first.ClearAll();
        EXPECT_EQ(first.TickCount(), 1u);
        EXPECT_EQ(first.ClearCount(), 1u);
    }
    EXPECT_EQ(ParticleManager::Get(), nullptr);
}

}  // namespace
}  // namespace Yx

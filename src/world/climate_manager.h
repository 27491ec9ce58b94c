// The world layer's start-up pieces: the climate manager and the heightfield
// sample pool that terrain streaming fills. Both only hold their state until
// the world layer lands.
//
// Ownership: the application creates the climate manager, reserves the pool
// at start-up and clears both at shut-down. Main thread; the pool's lock
// guards it for the streaming threads to come.
#pragma once
#include <cstdint>

namespace Yx {

class ClimateManager {
public:
    ClimateManager();
    ~ClimateManager();
    ClimateManager(const ClimateManager&) = delete;
    ClimateManager& operator=(const ClimateManager&) = delete;

    static ClimateManager* Get();
};

// Sample buffers of side x side floats for heightfield streaming. Answers
// false (logged) when the memory cannot be had; a second call replaces the
// pool.
bool ReserveHeightfieldSamplePool(uint32_t side, uint32_t count);
void ClearHeightfieldSamplePool();
uint32_t HeightfieldSamplePoolCount();

}  // namespace Yx

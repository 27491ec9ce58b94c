// The heightfield sample pool that terrain streaming fills; it only holds
// its buffers until streaming lands.
//
// Ownership: the application reserves the pool at start-up and clears it at
// shut-down. Main thread; the pool's lock
// guards it for the streaming threads to come.
#pragma once
#include <cstdint>

namespace Yx {

// Sample buffers of side x side floats for heightfield streaming. Answers
// false (logged) when the memory cannot be had; a second call replaces the
// pool.
bool ReserveHeightfieldSamplePool(uint32_t side, uint32_t count);
void ClearHeightfieldSamplePool();
uint32_t HeightfieldSamplePoolCount();

}  // namespace Yx

// The renderer's one locked way to RenderRandom(): presentation draws come
// from the render thread and from whichever thread creates an entity (light
// flicker), while RandomGenerator serves one thread at a time. Every
// presentation draw of the renderer and its components goes through here,
// never through SimRandom(), so the lock-step simulation's sequence is never
// touched.
//
// Threading: any thread. The lock is a leaf: nothing else is locked, and no
// RenderRandomDraw is made, while a RenderRandomLock is held.
#pragma once
#include <cstdint>
#include <mutex>

namespace Yx {

class RandomGenerator;

// One draw of RenderRandom() under the lock.
uint32_t RenderRandomDraw();

// Holds the lock for a run of draws from Generator().
class RenderRandomLock {
public:
    RenderRandomLock();
    ~RenderRandomLock() = default;
    RenderRandomLock(const RenderRandomLock&) = delete;
    RenderRandomLock& operator=(const RenderRandomLock&) = delete;

    RandomGenerator& Generator() const;

private:
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace Yx

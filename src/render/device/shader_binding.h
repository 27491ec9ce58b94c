// ShaderBinding: the shader program bound on the device. Invalidate makes
// the next draw bind its program again, after drawing done outside the
// engine (the user interface's kit) changed the device's programs.
//
// Threading: the render thread (the device's owner).
#pragma once
#include <atomic>
#include <cstdint>

namespace Yx {

class ShaderBinding {
public:
    static void Invalidate() { Invalidations().fetch_add(1, std::memory_order_relaxed); }
    static uint64_t InvalidationCount() { return Invalidations().load(std::memory_order_relaxed); }

private:
    static std::atomic<uint64_t>& Invalidations() {
        static std::atomic<uint64_t> s_count{0};
        return s_count;
    }
};

}  // namespace Yx

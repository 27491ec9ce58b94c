/*
 * Serialises draws from the renderer's shared random generator with one process-wide mutex, taken
 * for a single draw or held across a run.
 */
#include "render/device/render_random.h"

#include "core/random_generator.h"

namespace Yx {

namespace {

std::mutex& RenderRandomMutex() {
    static std::mutex s_mutex;
    return s_mutex;
}

}  // namespace

uint32_t RenderRandomDraw() {
    std::lock_guard<std::mutex> lock(RenderRandomMutex());
    return RenderRandom().Next();
}

RenderRandomLock::RenderRandomLock() : m_lock(RenderRandomMutex()) {}

RandomGenerator& RenderRandomLock::Generator() const { return RenderRandom(); }

}  // namespace Yx

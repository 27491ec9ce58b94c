/*
 * Forwards each count operation to m_refTarget, the object itself or the one sharing its count, so
 * the last release runs OnLastRelease on the count's holder.
 */
#include "platform/gfx/gfx_resource.h"

#include "core/assert.h"

namespace Yx::gfx {

Resource::Resource(ResourceKind kind, const void* creator, Resource* refTarget)
    : m_refTarget(refTarget != nullptr ? refTarget : this), m_creator(creator), m_kind(kind) {}

Resource::~Resource() = default;

int32_t Resource::AddRef() { return m_refTarget->m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t Resource::Release() {
    Resource* target = m_refTarget;
    // Acquire-release ordering lets the thread that reaches zero see writes made before other
    // threads' releases.
    const int32_t left = target->m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    YX_ASSERT_MSG(left >= 0, "a graphics resource was released more often than referenced");
    if (left == 0)
        target->OnLastRelease();
    return left;
}

int32_t Resource::RefCount() const { return m_refTarget->m_refs.load(std::memory_order_relaxed); }

}  // namespace Yx::gfx

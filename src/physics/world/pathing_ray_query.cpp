/*
 * Keeps the installed query in one atomic pointer that it never frees; the exchange's release
 * pairs with the getter's acquire, so a reader sees a fully built object.
 */
#include "physics/world/pathing_ray_query.h"

#include "core/seam_registry.h"

#include <atomic>

namespace Yx {

namespace {

std::atomic<const PathingRayQuery*> g_query{nullptr};

}  // namespace

const PathingRayQuery* GetPathingRayQuery() { return g_query.load(std::memory_order_acquire); }

const PathingRayQuery* SetPathingRayQuery(const PathingRayQuery* query) {
    return g_query.exchange(query, std::memory_order_acq_rel);
}
YX_SEAM("SetPathingRayQuery", "physics/world", g_query.load() != nullptr);

}  // namespace Yx

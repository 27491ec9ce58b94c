#include "physics/world/pathing_ray_query.h"

#include <atomic>

namespace Yx {

namespace {

std::atomic<const PathingRayQuery*> g_query{nullptr};

}  // namespace

const PathingRayQuery* GetPathingRayQuery() { return g_query.load(std::memory_order_acquire); }

const PathingRayQuery* SetPathingRayQuery(const PathingRayQuery* query) {
    return g_query.exchange(query, std::memory_order_acq_rel);
}

}  // namespace Yx

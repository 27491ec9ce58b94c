#include "render/scene/render_residency.h"

#include <atomic>
#include <map>

namespace Yx {

namespace {

std::map<uint32_t, int32_t>& Counts() {
    static std::map<uint32_t, int32_t> counts;
    return counts;
}

std::atomic<uint64_t> g_lastRoom{0};
std::atomic<uint64_t> g_roomRequested{0};

}  // namespace

void RenderResidency::MakeRoom(uint64_t bytes) {
    g_lastRoom.store(bytes, std::memory_order_relaxed);
    g_roomRequested.fetch_add(bytes, std::memory_order_relaxed);
}

uint64_t RenderResidency::LastRoomRequest() { return g_lastRoom.load(std::memory_order_relaxed); }

uint64_t RenderResidency::RoomRequested() { return g_roomRequested.load(std::memory_order_relaxed); }

void RenderResidency::AddResourceListRefs(uint32_t resourceRef) { ++Counts()[resourceRef]; }

void RenderResidency::ReleaseResourceListRefs(uint32_t resourceRef) {
    auto it = Counts().find(resourceRef);
    if (it == Counts().end())
        return;
    if (--it->second <= 0)
        Counts().erase(it);
}

int32_t RenderResidency::ResourceListRefCount(uint32_t resourceRef) {
    auto it = Counts().find(resourceRef);
    return it != Counts().end() ? it->second : 0;
}

}  // namespace Yx

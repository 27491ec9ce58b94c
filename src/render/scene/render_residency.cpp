#include "render/scene/render_residency.h"

#include <atomic>
#include <map>

namespace Yx {

namespace {

std::map<uint32_t, int32_t>& Counts() {
    static std::map<uint32_t, int32_t> counts;
    return counts;
}

std::map<uint32_t, int32_t>& LevelCounts() {
    static std::map<uint32_t, int32_t> counts;
    return counts;
}

void Release(std::map<uint32_t, int32_t>& counts, uint32_t ref) {
    auto it = counts.find(ref);
    if (it == counts.end())
        return;
    if (--it->second <= 0)
        counts.erase(it);
}

int32_t CountOf(const std::map<uint32_t, int32_t>& counts, uint32_t ref) {
    auto it = counts.find(ref);
    return it != counts.end() ? it->second : 0;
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

void RenderResidency::ReleaseResourceListRefs(uint32_t resourceRef) { Release(Counts(), resourceRef); }

int32_t RenderResidency::ResourceListRefCount(uint32_t resourceRef) { return CountOf(Counts(), resourceRef); }

void RenderResidency::AddLODRefs(int32_t, uint32_t meshSetRef) { ++LevelCounts()[meshSetRef]; }

void RenderResidency::ReleaseLODRefs(int32_t, uint32_t meshSetRef) { Release(LevelCounts(), meshSetRef); }

int32_t RenderResidency::LODRefCount(uint32_t meshSetRef) { return CountOf(LevelCounts(), meshSetRef); }

}  // namespace Yx

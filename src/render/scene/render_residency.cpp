#include "render/scene/render_residency.h"

#include <map>

namespace Yx {

namespace {

std::map<uint32_t, int32_t>& Counts() {
    static std::map<uint32_t, int32_t> counts;
    return counts;
}

}  // namespace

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

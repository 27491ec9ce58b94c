// RenderResidency: keeps the drawing resources of a resource list (the
// members of a resource's clump) resident for the renderer while someone
// holds a reference. So far it counts the references per resource; the
// renderer makes the members resident and lets them go.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class RenderResidency {
public:
    // resourceRef: the reference word of the resource whose list is meant.
    static void AddResourceListRefs(uint32_t resourceRef);
    // A release without an add is ignored.
    static void ReleaseResourceListRefs(uint32_t resourceRef);
    static int32_t ResourceListRefCount(uint32_t resourceRef);
};

}  // namespace Yx

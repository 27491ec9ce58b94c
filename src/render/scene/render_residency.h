// RenderResidency: keeps the drawing resources of a resource list (the
// members of a resource's clump) resident for the renderer while someone
// holds a reference, within the texture budget. So far it counts the
// references per resource and the room asked for; the renderer makes the
// members resident, lets them go and evicts for room.
//
// Threading: main thread only; MakeRoom from any thread that holds the
// device.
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

    // The levels of detail of a mesh set (levels: a mask, kAllLevels for
    // every level; meshSetRef its reference word), held while referenced and
    // loaded when first held. So far only counted per mesh set, whatever the
    // levels; a release without an add is ignored.
    static constexpr int32_t kAllLevels = 15;
    static void AddLODRefs(int32_t levels, uint32_t meshSetRef);
    static void ReleaseLODRefs(int32_t levels, uint32_t meshSetRef);
    static int32_t LODRefCount(uint32_t meshSetRef);
    // Evicts resident render resources, oldest first, until the texture
    // budget has room for bytes more. Nothing is resident yet: the request
    // is only counted.
    static void MakeRoom(uint64_t bytes);
    // The bytes of the last request and the total asked for since start.
    static uint64_t LastRoomRequest();
    static uint64_t RoomRequested();
};

}  // namespace Yx

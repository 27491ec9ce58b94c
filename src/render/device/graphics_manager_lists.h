// The graphics manager's buffer and declaration lists (its own sources
// only). Every record lives in exactly one list: made into an active list,
// moved to a newer release list when released, to the older one at the
// next flush, destroyed at the flush after that.
//
// Threading: every list operation takes mutex, a leaf lock: no device call
// and no other lock is taken while it is held.
#pragma once
#include <mutex>

#include "core/array.h"
#include "render/device/graphics_manager.h"

namespace Yx {

struct GraphicsManager::BufferLists {
    std::mutex mutex;
    Array<VertexBufferRecord*> vertexBuffers{kMEMTAG_Mesh};
    Array<IndexBufferRecord*> indexBuffers{kMEMTAG_Mesh};
    Array<VertexBufferRecord*> newerVertexReleases{kMEMTAG_Mesh};
    Array<VertexBufferRecord*> olderVertexReleases{kMEMTAG_Mesh};
    Array<IndexBufferRecord*> newerIndexReleases{kMEMTAG_Mesh};
    Array<IndexBufferRecord*> olderIndexReleases{kMEMTAG_Mesh};
    Array<VertexDeclarationRecord*> declarations{kMEMTAG_Mesh};
    Array<Mesh*> meshes{kMEMTAG_Mesh};
};

}  // namespace Yx

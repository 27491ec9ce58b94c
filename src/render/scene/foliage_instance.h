// FoliageInstance: a placed mesh that sways in the wind; the snapshot of a
// cached foliage instance reads its sway parameters.
//
// Ownership and threading as MeshInstance (the object caches own theirs).
#pragma once

#include "render/device/mesh_set.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

class FoliageInstance : public MeshInstance {
public:
    FoliageSimParams simParams;
};

}  // namespace Yx

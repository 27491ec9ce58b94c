#include "render/terrain/wang_tile.h"

#include "core/memory.h"

namespace Yx {

void WangTile::ReleaseBuffers() {
    if (points != nullptr) {
        Memory::Free(points);
        points = nullptr;
    }
    if (quantisedPoints != nullptr) {
        Memory::Free(quantisedPoints);
        quantisedPoints = nullptr;
    }
    // A loader that failed part way may leave a count without its array.
    for (uint32_t i = 0; layers != nullptr && i < layerCount; ++i) {
        if (layers[i] != nullptr) {
            Memory::Free(layers[i]);
            layers[i] = nullptr;
        }
    }
    if (layers != nullptr) {
        Memory::Free(layers);
        layers = nullptr;
    }
}

}  // namespace Yx

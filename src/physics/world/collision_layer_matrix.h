// The layer matrix of the team collision filter: 32 words, bit j of word i
// set when layer i collides with layer j. Built once from the table of
// enabled layer pairs; it never changes afterwards.
#pragma once
#include <cstdint>

#include "physics/world/collision_layers.h"

namespace Yx {

struct CollisionLayerMatrix {
    uint32_t rows[kCollisionLayerCount] = {};

    bool Collides(uint32_t layerA, uint32_t layerB) const { return (rows[layerA & 31] >> (layerB & 31) & 1u) != 0; }
};

// Every layer against layer 0, plus the game's pairs in both directions.
CollisionLayerMatrix BuildCollisionLayerMatrix();

}  // namespace Yx

/*
 * Builds the symmetric 32 x 32 bit matrix that says which collision layers meet. The data is a
 * table of layer groups, and the builder expands each entry into the pairs of its two groups,
 * setting the bit in both rows. Object layers and query layers share the matrix, so what a ray or
 * overlap query can see is decided here in the same way as what two bodies do on contact. A layer
 * the table does not mention, such as kLAYER_Ghost, meets layer 0 alone.
 */
#include "physics/world/collision_layer_matrix.h"

#include <initializer_list>

namespace Yx {

namespace {

using Layers = std::initializer_list<uint32_t>;

// Short names for the two layers without an enumerator, so that they can stand in the table beside
// the named ones.
constexpr uint32_t k17 = kCollisionLayer17;
constexpr uint32_t k30 = kCollisionQuery30;

// One table entry, standing for the product of its lists: two layers in first and nine in second
// enable 18 pairs.
struct LayerPairs {
    Layers first;
    Layers second;
};

// The movers every character-like query sees.
#define YX_MOVERS                                                                                          \
    kLAYER_Character, kLAYER_LargeCharacter, kLAYER_ExtraCharacterPhantoms, kLAYER_Barrel, kLAYER_Vehicle, \
        kLAYER_Ragdoll, kLAYER_TinyCharacter

// Each layer of first collides with each of second, both ways.
const LayerPairs kEnabledPairs[] = {
    {{kLAYER_Character},
     {kLAYER_Character, kLAYER_Vehicle, kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building, k17,
      kLAYER_Breakable}},
    {{kLAYER_LargeCharacter},
     {kLAYER_LargeCharacter, kLAYER_Vehicle, kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building,
      k17, kLAYER_Breakable}},
    {{kLAYER_TinyCharacter},
     {kLAYER_Vehicle, kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building, k17, kLAYER_Breakable}},
    {{kLAYER_ExtraCharacterPhantoms}, {kLAYER_Character, kLAYER_Vehicle}},
    {{kLAYER_Vehicle},
     {kLAYER_Vehicle, kLAYER_Ragdoll, kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building, k17,
      kLAYER_Breakable}},
    {{kLAYER_Ragdoll},
     {kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building, k17, kLAYER_Breakable}},
    {{kLAYER_AI}, {kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Building, k17}},
    {{kLAYER_Fixed, kLAYER_Building, k17}, {kLAYER_Dressing, kLAYER_Debris, kLAYER_FastDebris, kLAYER_Breakable}},
    {{kLAYER_FixedPhysicalOnly}, {kLAYER_Dressing, kLAYER_Debris}},
    {{kLAYER_Debris}, {kLAYER_Fixed, kLAYER_Dressing, kLAYER_Debris, kLAYER_Building, k17, kLAYER_Breakable}},
    {{kLAYER_FastDebris}, {kLAYER_Fixed, kLAYER_Dressing, kLAYER_Building, k17, kLAYER_Breakable}},
    {{kLAYER_Interactible},
     {kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building, k17, kLAYER_Breakable}},
    {{kLAYER_Grenade, kLAYER_Barrel},
     {kLAYER_Character, kLAYER_LargeCharacter, kLAYER_Vehicle, kLAYER_TinyCharacter, kLAYER_Fixed, kLAYER_Dressing,
      kLAYER_Building, k17, kLAYER_Breakable}},
    {{kQUERY_Static}, {kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Building, k17}},
    {{kQUERY_StaticCamera}, {kLAYER_Fixed, kLAYER_Building, k17, kLAYER_CameraOnly}},
    {{kQUERY_Character}, {YX_MOVERS}},
    {{kQUERY_AllMoving}, {YX_MOVERS, kLAYER_Dressing, kLAYER_Debris, kLAYER_Grenade, kLAYER_Breakable}},
    {{kQUERY_Interactible}, {YX_MOVERS, kLAYER_Interactible, kLAYER_Building}},
    {{kQUERY_AI}, {kLAYER_AI}},
    {{kQUERY_HardObstruction}, {YX_MOVERS, kLAYER_Fixed, kLAYER_Building, k17, kLAYER_Breakable}},
    {{kQUERY_Damageable}, {YX_MOVERS, kLAYER_Building, kLAYER_Breakable}},
    {{kQUERY_Obstruction}, {YX_MOVERS, kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Building, k17, kLAYER_Breakable}},
    {{k30}, {k17}},
    {{kQUERY_All},
     {YX_MOVERS, kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Debris, kLAYER_Interactible,
      kLAYER_Building, k17, kLAYER_Grenade, kLAYER_Breakable}},
};

#undef YX_MOVERS

}  // namespace

CollisionLayerMatrix BuildCollisionLayerMatrix() {
    CollisionLayerMatrix matrix;
    // Layer 0 collides with everything and everything with it; no other pair
    // collides until the table enables it.
    matrix.rows[kLAYER_All] = ~0u;
    // Starts at 1 because row 0 is already full. Bit 0 in the other rows mirrors that row and
    // keeps the matrix symmetric.
    for (uint32_t i = 1; i < kCollisionLayerCount; ++i)
        matrix.rows[i] = 1u;
    for (const LayerPairs& pairs : kEnabledPairs) {
        for (uint32_t a : pairs.first) {
            for (uint32_t b : pairs.second) {
                // Layer numbers must stay below 32, both for the shift and for the row index.
                // Character (1) with Vehicle (5) sets bit 5 of row 1 and bit 1 of row 5. Pairs
                // listed twice, such as Fixed with Debris, do no harm because the bits are ORed
                // in. The finished row of kLAYER_AI has bits 0, 9, 10, 16, 17 and 26, which is
                // 0x04030601.
                matrix.rows[a] |= 1u << b;
                matrix.rows[b] |= 1u << a;
            }
        }
    }
    return matrix;
}

}  // namespace Yx

// PhysicalMaterialType: the surface material of a body or a ground cell.
// It belongs to the world's data, but physics reads it throughout, so it is
// defined here, below both.
#pragma once
#include <cstdint>

namespace Yx {

enum PhysicalMaterialType : int32_t {
    kPMT_None = 0,
    kPMT_Rubber = 1,
    kPMT_Dirt = 2,
    kPMT_Flesh = 3,
    kPMT_Metal = 4,
    kPMT_Rock = 5,
    kPMT_MetalGrate = 6,
    kPMT_Ice = 7,
    kPMT_Composite = 8,
    kPMT_Wood = 9,
    kPMT_MetalThick = 10,
    kPMT_Carpet = 11,
    kPMT_Concrete = 12,
    kPMT_Grass = 13,
    kPMT_Mud = 14,
    kPMT_Snow = 15,
    kPMT_Cloth = 16,
    kPMT_Water = 17,
    kPMT_Ocean = 18,
    kPMT_Ink = 19,
    kPMT_Glass = 20,
    kPMT_Sand = 21,
    kPMT_Web = 22,
    kPMT_BeachSand = 23,
    kPMT_NoFX = 24,
    kPMT_Sweat = 25,
    kPMT_Num = 26,
};

// Registers the value names (kPMT_Num among them) with the enumeration
// registry; start-up, and again harmlessly.
void RegisterPhysicalMaterialTypeNames();

}  // namespace Yx

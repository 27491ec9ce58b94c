// VisualType: what kind of thing a drawable is (character, building,
// detail clutter ...). Mesh sets store one; the visual-type table
// (render/scene/data/visual_type.h) gives each its culling and level-of-
// detail data and registers the value names.
#pragma once
#include <cstdint>

namespace Yx {

enum VisualType : int32_t {
    kVT_Invalid = -1,
    kVT_Default = 0,
    kVT_Character = 1,
    kVT_Vehicle = 2,
    kVT_Bird = 3,
    kVT_SetDressing = 4,
    kVT_Landmark = 5,
    kVT_ParticleSystem = 6,
    kVT_GameplayCritical = 7,
    kVT_Detail = 8,
    kVT_Vista = 9,
    kVT_Building = 10,
    kVT_ZanduCandle = 11,
    kVT_SetDressingHumanScale = 12,
    kVT_VehicleGib = 13,
    kVT_SmallCharacter = 14,
};

// The valid types are 0 to 14; per-type tables have this many entries.
inline constexpr uint32_t kVisualTypeCount = 15;

constexpr bool IsValidVisualType(int32_t value) { return value >= 0 && value < int32_t(kVisualTypeCount); }
// Stored types come from data and scripts: every reader of a per-type table
// maps a value outside 0..14 to kVT_Default.
constexpr VisualType ClampVisualType(int32_t value) {
    return IsValidVisualType(value) ? VisualType(value) : kVT_Default;
}

}  // namespace Yx

// RenderOptions: the scene graph's display switches and values, set from
// scripts and the options screens and copied into every frame.
// RenderSwitches: a frame's feature switches; the scene graph keeps two
// sets and each frame one.
//
// Both are plain values. Fields keep the order the frame code numbers them
// by: option n is field n of RenderOptions counted from 0; switch n is the
// member of RenderSwitches at byte n (the numbers other code uses).
//
// Threading: the scene graph's copies are main thread only; a frame's
// copies are read by the render thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/matrix44.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "render/scene/data/visual_type.h"

namespace Yx {

struct RenderOptions {
    // Option numbers of the fields the frame copy masks.
    enum : uint32_t {
        kOption_WorldRendering = 0,
        kOption_Terrain = 2,
        kOption_AmbientMeshes = 3,
        kOption_Sky = 4,
        kOption_TerrainUpdate = 14,
    };
    static constexpr uint32_t kGroupCount = 8;
    static constexpr uint32_t kScaleCount = 10;
    // Indices into scales: two sets of five in PerfSettings order.
    enum : uint32_t {
        kScale_DetailCulling = 0,
        kScale_ShaderLOD = 1,
        kScale_ShadowRange = 2,
        kScale_AmbMeshDensity = 3,
        kScale_MeshLODBias = 4,
        kScale_SecondSet = 5,
        kScale_DisplayDetailCulling = kScale_SecondSet + kScale_DetailCulling,  // SetDetailCullingScale
        kScale_DisplayShadow = kScale_SecondSet + kScale_ShadowRange,           // SetShadowScale
    };

    uint8_t worldRendering = 1;  // 0
    uint8_t render2D = 1;        // 1: the interface pass
    uint8_t terrain = 1;         // 2
    uint8_t ambientMeshes = 1;   // 3
    uint8_t sky = 1;             // 4
    uint8_t frameReplacement = 0;
    uint8_t groups[kGroupCount] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t terrainUpdate = 1;  // 14: terrain level-of-detail updates
    uint8_t interfaceOff = 0;   // on: no interface pass even with 2D on
    uint8_t switch16 = 0;
    int32_t values[6] = {};
    Array<uint32_t> list = Array<uint32_t>(kMEMTAG_SceneGraph);
    uint8_t levelOfDetail = 1;  // off: a render mesh keeps its current level
    uint8_t detailCulling = 1;
    int32_t fullDetailCount = 0;
    float cullingScales[kVisualTypeCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t meshLODs[kVisualTypeCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float contextValue = 10.0f;  // copied into the render context
    vec4 clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    float gamma = 0.0f;
    uint8_t brightnessBloom = 1;
    Matrix44 matrix;
    uint8_t switchAfterMatrix = 0;
    float scales[kScaleCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t highMips = 0;
    uint8_t debugHighMips = 0;
    // Debugging: ambient-mesh cells are drawn without their frustum test.
    uint8_t drawAllAmbientCells = 0;

    // Per-type values by VisualType; a type outside 0..14 is refused with a
    // log line and changes nothing (false).
    bool SetCullingScaleForType(int32_t type, float scale);
    bool SetMeshLODForType(int32_t type, bool enabled);
    // Readers clamp a stored type (ClampVisualType).
    float CullingScaleForType(int32_t type) const { return cullingScales[ClampVisualType(type)]; }
    bool MeshLODForType(int32_t type) const { return meshLODs[ClampVisualType(type)] != 0; }

    float DetailCullingScale() const { return scales[kScale_DisplayDetailCulling]; }
    float ShadowScale() const { return scales[kScale_DisplayShadow]; }
};

struct RenderSwitches {
    // Switch numbers (byte offsets) that other code names.
    enum : uint32_t {
        kSwitch_ParticleHandOff = 6,
        kSwitch_DynamicVertexRing = 10,
        kSwitch_Levels = 42,
        kSwitch_ForcedLevel = 44,
        kSwitch_ValueBeforeGroup21 = 68,
        kSwitch_Group21 = 72,
        kSwitch_Group12 = 120,
    };
    // Indices within the group of 21 and the group of 12.
    enum : uint32_t {
        kGroup21_PointLights = 2,
        kGroup21_ProjectedLights = 3,
        kGroup21_ShadowReachUpdate = 10,
        kGroup12_DepthOfField = 3,
    };

    uint8_t leading[34] = {1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1,  // 0-15
                           0,                                               // 16: no default of its own
                           1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    int32_t value36 = 2;
    uint8_t switches40[3] = {1, 1, 1};  // 42: levels of detail
    int32_t value44 = -1;               // the forced level; -1: none
    uint8_t switches48[4] = {0, 0, 0, 0};
    int32_t values52[3] = {0, 0, 0};
    uint8_t switches64[3] = {1, 0, 1};
    int32_t value68 = 0;
    uint8_t group21[21] = {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0};
    vec3 vector96;
    vec3 vector108;
    uint8_t group12[12] = {1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0};
    vec3 vector132;
    uint8_t switches144[3] = {0, 0, 0};
};

static_assert(offsetof(RenderSwitches, value36) == 36);
static_assert(offsetof(RenderSwitches, switches40) == 40);
static_assert(offsetof(RenderSwitches, value44) == RenderSwitches::kSwitch_ForcedLevel);
static_assert(offsetof(RenderSwitches, switches40) + 2 == RenderSwitches::kSwitch_Levels);
static_assert(offsetof(RenderSwitches, switches48) == 48);
static_assert(offsetof(RenderSwitches, values52) == 52);
static_assert(offsetof(RenderSwitches, switches64) == 64);
static_assert(offsetof(RenderSwitches, value68) == RenderSwitches::kSwitch_ValueBeforeGroup21);
static_assert(offsetof(RenderSwitches, group21) == RenderSwitches::kSwitch_Group21);
static_assert(offsetof(RenderSwitches, vector96) == 96);
static_assert(offsetof(RenderSwitches, vector108) == 108);
static_assert(offsetof(RenderSwitches, group12) == RenderSwitches::kSwitch_Group12);
static_assert(offsetof(RenderSwitches, vector132) == 132);
static_assert(offsetof(RenderSwitches, switches144) == 144);

}  // namespace Yx

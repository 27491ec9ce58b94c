// RenderSnapshot: the base of what a frame draws: a copy, made while the
// frame is built, of what one drawable needs (flags, bounds, sort keys,
// fades, the local lights bound for it), prepared once, then drawn on the
// render thread through the colour slot (Draw) and the depth slot (depth
// pre-pass and shadow maps, DrawDepth) by every pass that lists it.
//
// Ownership: the frame's arena (the frame's reset runs the destructors).
// Threading: made and prepared on the building thread (static meshes on the
// render thread), drawn on the render thread.
#pragma once
#include <cstdint>
#include <limits>

#include "core/box3.h"
#include "core/vec3.h"

namespace Yx {

class FrameArena;
class RenderContext;
class TaskDispatcher;
struct PointLightRecord;
struct ProjectedLightRecord;
struct SceneFrame;

class RenderSnapshot {
public:
    // Flag bits.
    enum : uint32_t {
        kFlag_Opaque = 0x1,
        kFlag_Blended = 0x2,
        kFlag_SceneImage = 0x4,
        kFlag_Additive = 0x8,
        kFlag_BlendedLate = 0x10,
        kFlag_Fading = 0x20,
        kFlag_StaticMesh = 0x40,
        kFlag_Colour = 0x80,
        kFlag_LocalLights = 0x100,
        kFlag_Drawable = 0x200,
        kFlag_Glow = 0xC00,
        kFlag_List1000 = 0x1000,
        kFlag_LightsEveryPass = 0x2000,
        kFlag_Attached = 0x4000,
        kFlag_Classified = 0x8000,
        kFlag_AttachedParent = 0x10000,
        kFlag_Reverse = 0x20000,
        kFlag_DepthUnlessNear = 0x40000,
        kFlag_DynamicMesh = 0x10000000,
        kFlag_StaticSnapshot = 0x40000000,
        kInitialFlags = kFlag_Opaque | kFlag_Colour,
    };

    // An instance's render flags (the 11-bit level summary) as snapshot
    // flags. Bit 10 maps to kFlag_DepthUnlessNear: the pass lists read it.
    static uint32_t MapInstanceFlags(uint32_t renderFlags);
    // A material's render flags: bit 3 gives both blended bits, bit 0 is
    // not carried, bit 10 is not either.
    static uint32_t MapMaterialFlags(uint32_t renderFlags);

    virtual ~RenderSnapshot() = default;
    // Once per frame: the base keeps frame as the owner.
    virtual void Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch, FrameArena& arena);
    // Each answers whether the snapshot could be drawn.
    virtual bool Draw(RenderContext& context) = 0;
    virtual bool DrawDepth(RenderContext& context) = 0;
    // The early-finalize step of a snapshot that listed itself for it.
    virtual void Finalize(SceneFrame& frame, TaskDispatcher* batch) {}
    // The shadow-receiving switch and its textures: the owner's shadow
    // overlay and atlas when receiving, the context's white texture
    // otherwise (or without them).
    void SetShadowReceiving(RenderContext& context, bool receives) const;

    uint32_t flags = kInitialFlags;
    SceneFrame* owner = nullptr;
    Box3 bounds;
    int64_t sortKey = std::numeric_limits<int64_t>::max();
    int64_t secondSortKey = std::numeric_limits<int64_t>::max();
    float sortDepth = 1.0e9f;
    float fade = 1.0f;
    // Handed to the draw as its fade value.
    float shaderBlend = 1.0f;
    const PointLightRecord* localPointLights[4] = {};
    const ProjectedLightRecord* localProjectedLight = nullptr;
};

}  // namespace Yx

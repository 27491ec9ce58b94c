// ParticleSnapshot: how one emitter reaches the screen in one frame. Made
// in the frame's arena when the emitter passes its render request; Prepare
// (the building thread) copies what the render thread needs out of the
// emitter (its padded particle records, bounds, sort depth, fade, tint and
// the frame's copy of its system) and lists the snapshot in the frame's
// particle pass lists; after it the snapshot no longer refers to the
// emitter. Draw (the render thread) binds the emitter's and the system's
// shader variables and draws either instanced quads over the shared unit
// quad or one ribbon triangle strip, from the particle manager's two ring
// buffers. There is no depth draw.
//
// Ownership: the frame's arena (and the record copies in it).
// Threading: constructed and prepared on the building thread, drawn on the
// render thread.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "core/vec4.h"
#include "render/scene/render_snapshot.h"

namespace Yx {

class ParticleEmitter;
class ParticleSystemData;
struct ParticleRecord;
struct RibbonParticleRecord;

class ParticleSnapshot : public RenderSnapshot {
public:
    // The flag word at construction; Prepare adds one pass bit.
    static constexpr uint32_t kInitialFlags = 0x80000000u;
    static constexpr uint32_t kPassOpaque = 0x1;
    static constexpr uint32_t kPassTranslucent = 0x2;
    static constexpr uint32_t kPassEffects = 0x4;
    // Below this opacity nothing is copied or drawn.
    static constexpr float kMinOpacity = 0.00001f;
    // The ribbon length's reciprocal below this length.
    static constexpr float kMinRibbonLength = 0.00001f;

    explicit ParticleSnapshot(const ParticleEmitter& emitter);

    // Copies the emitter's state into the frame (see the header comment);
    // stops early, drawing nothing, below the opacity cut, without a system
    // copy or without room for the records.
    void Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch, FrameArena& arena) override;
    // Answers whether particles were drawn.
    bool Draw(RenderContext& context) override;
    bool DrawDepth(RenderContext&) override { return false; }

    // The two draw paths (after Draw's bindings); each answers whether it
    // drew.
    bool DrawQuads(RenderContext& context, const Matrix44& worldToProjection);
    bool DrawRibbon(RenderContext& context, const Matrix44& worldToProjection);
    // Lock, build and unlock the padded records in the manager's ring: the
    // first and last elements drawn; false (nothing locked) without the
    // ring, or when the reservation exceeds it (counted).
    bool FillQuadInstances(const Matrix44& worldToProjection, uint32_t* first, uint32_t* last);
    // total: the ribbon's length along its particles.
    bool FillRibbonVertices(const Matrix44& worldToProjection, uint32_t* first, uint32_t* last, float* total);

    // Snapshots whose records did not fit a whole ring (nothing drawn).
    static uint64_t OversizedReservations();

    uint32_t systemRef = 0xFFFFFFF0u;
    const ParticleEmitter* emitter = nullptr;
    const ParticleSystemData* system = nullptr;
    uint16_t count = 0;
    bool ribbon = false;
    float frameTime = 0.0f;
    float creationTime = 0.0f;
    vec4 tint{1.0f, 1.0f, 1.0f, 1.0f};
    // The emitter's position and, in w, the opacity.
    vec4 origin{0.0f, 0.0f, 0.0f, 1.0f};
    ParticleRecord* quadRecords = nullptr;
    RibbonParticleRecord* ribbonRecords = nullptr;
    vec4 specularConstants{2.0f, 0.125f, 0.0f, 0.0f};
    int32_t specularIndex = 1;
};

// The padded record count of a snapshot: count rounded up to four.
inline uint32_t PaddedParticleCount(uint32_t count) { return (count + 3u) & ~3u; }

}  // namespace Yx

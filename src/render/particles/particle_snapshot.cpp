/*
 * Turns one emitter's state into draw calls in two stages. Prepare copies the particle records
 * into the arena and fills the plain fields, and Draw works from those copies alone, so the
 * emitter may change in between. Draw sets the shader variables shared by both shapes, then hands
 * over to the quad or ribbon path. Each path reserves a range in a ring buffer of the particle
 * manager, has the records built into it, unlocks it and issues one draw. A stage that cannot go
 * on returns early and leaves the count or the record pointers in a state that Draw rejects.
 */
#include "render/particles/particle_snapshot.h"

#include <atomic>
#include <cmath>

#include "core/assert.h"
#include "render/device/index_buffer.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_binding.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"
#include "render/device/graphics_manager.h"
#include "render/particles/data/particle_system_data.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_records.h"
#include "render/particles/particle_vertices.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/frame_arena.h"
#include "render/scene/scene_frame.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// Relaxed ordering is enough because the counter guards no other data; it is only added to and
// read.
std::atomic<uint64_t> g_oversized{0};

// The low six bits of the pass mask ask for the system's own blend mode.
constexpr uint32_t kBlendPassBits = 0x3F;

// Without one of the six pass bits, or with the default mode, the blend mode already set on the
// context stays in force.
void ApplyBlendRule(RenderContext& context, const ParticleSystemData& system) {
    const int32_t mode = system.techniqueProperties.blendMode;
    if ((context.passMask & kBlendPassBits) != 0 && mode != kBLEND_Default)
        context.SetBlendMode(mode);
}

// The shader binding may be absent, but the context's cache is committed either way.
void Commit(RenderContext& context) {
    if (ShaderBinding* binding = context.Binding())
        binding->Commit();
    context.Cache().Commit();
}

// The ring's first element for n records: after the previous reservation,
// or 0 when they would pass the end (LockRange's rule, read before it
// locks).
void* ReserveRing(VertexBufferRecord& ring, uint32_t n, uint32_t* first) {
    // Checked before the lock, so a request larger than the whole ring is counted and never
    // reaches LockRange. Nothing is locked when this returns null.
    if (n > ring.VertexCount()) {
        g_oversized.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // RangeStart is read only after a successful lock, when it gives the start of the range just
    // reserved. The caller must pair a non-null result with UnlockRing.
    void* locked = ring.LockRange(n);
    if (locked == nullptr)
        return nullptr;
    *first = uint32_t(ring.RangeStart());
    return locked;
}

void UnlockRing(VertexBufferRecord& ring) {
    if (ring.Device() != nullptr && ring.Device()->Buffer() != nullptr)
        ring.Device()->Buffer()->Unlock();
}

const ParticleSystemData* FrameSystem(SceneFrame& frame, const ParticleEmitter& emitter, uint32_t handle) {
    if (RsRefIsValid(handle))
        return frame.GetParticleData(handle);
    // An emitter over a system its maker holds for the emitter's life and
    // beyond its last frame (tools, tests): that system itself.
    return emitter.System();
}

}  // namespace

uint64_t ParticleSnapshot::OversizedReservations() { return g_oversized.load(std::memory_order_relaxed); }

// Takes the system's reference as a plain value and keeps a pointer to the emitter for Prepare.
// Without a particle manager the specular fields keep their defaults from the class.
ParticleSnapshot::ParticleSnapshot(const ParticleEmitter& source)
    : systemRef(source.SystemRef().Value()), emitter(&source) {
    flags = kInitialFlags;
    if (const ParticleManager* manager = ParticleManager::Get()) {
        const ParticleManager::SnapshotConstants& constants = manager->Constants();
        specularConstants = vec4(constants.two, constants.log2Eighth, constants.zero0, constants.zero1);
        specularIndex = constants.log2;
    }
}

void ParticleSnapshot::Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch,
                               FrameArena& arena) {
    RenderSnapshot::Prepare(frame, viewPosition, batch, arena);
    const ParticleEmitter* source = emitter;
    if (source == nullptr)
        return;
    // Exactly one pass bit is added: opaque wins over effects, and translucent is what remains.
    flags |= source->Opaque() ? kPassOpaque : (source->EffectsPass() ? kPassEffects : kPassTranslucent);
    sortDepth = source->SortDepth();
    sortKey = FixedPointKey(sortDepth);
    fade = source->Fade();
    // Zero until the emitter has passed the cuts below, so an early return leaves a snapshot that
    // Draw refuses.
    count = 0;
    // NaN fails the cut as well.
    if (!(fade >= kMinOpacity))
        return;
    const ParticleSystemData* copy = FrameSystem(frame, *source, systemRef);
    if (copy == nullptr)
        return;
    system = copy;
    bounds = Box3(source->BoundsMin().xyz(), source->BoundsMax().xyz());
    ribbon = source->HasFlag(kEMITTERFLAG_Ribbon);
    // Ribbons take their own copy count, which may differ from the number of live particles.
    const uint32_t live = ribbon ? source->RibbonCopyCount() : source->LiveCount();
    count = uint16_t(live);
    // The opacity travels in w, from where the Fill methods pass it to the builders as &origin.w.
    origin = vec4(source->Position(), fade);
    tint = source->Tint();
    frameTime = frame.worldTime;
    creationTime = source->CreationTime();
    if (count == 0)
        return;
    // The arena block is sized for the padded count, since the copy below fills whole groups of
    // four: 5 particles take 8 records.
    const uint32_t padded = PaddedParticleCount(count);
    if (ribbon) {
        void* block = arena.Place(size_t(padded) * sizeof(RibbonParticleRecord));
        // The count is already set here, so it is the null record pointer that makes Draw return
        // false.
        if (block == nullptr)
            return;
        ribbonRecords = static_cast<RibbonParticleRecord*>(block);
        source->CopyRibbonParticles(padded, ribbonRecords);
    } else {
        void* block = arena.Place(size_t(padded) * sizeof(ParticleRecord));
        if (block == nullptr)
            return;
        quadRecords = static_cast<ParticleRecord*>(block);
        source->CopyParticles(padded, quadRecords);
    }
    const ParticleTechniqueProperties& technique = copy->techniqueProperties;
    // Reached only with records in place, so an emitter that failed above is in no pass list. A
    // system with both an image and a bloom is listed twice and is then drawn from the same
    // records.
    if (technique.hasSceneImage)
        (source->Opaque() ? frame.particleOpaque : frame.particleTranslucent).PushBack(this);
    if (technique.hasLightBloom || technique.hasInkBloom)
        frame.particleBloom.PushBack(this);
    // The records and values are copied by now, and Draw never reads this pointer.
    emitter = nullptr;
}

// Binds what both shapes share, then picks the path. The variables are set before either path
// calls BindShader.
bool ParticleSnapshot::Draw(RenderContext& context) {
    if (count == 0 || system == nullptr || owner == nullptr || (quadRecords == nullptr && ribbonRecords == nullptr))
        return false;
    const SceneFrame& frame = *owner;
    const vec3 camera = frame.viewA.position;
    // Only x, y and z are sent; the opacity in w is not part of this variable.
    context.SetShaderVector3Raw(ShaderVars::g_vEmitterPosition, &origin.x);
    context.SetShaderVector4(ShaderVars::g_vParticleTintColor, &tint.x);
    system->BindShaderVariables(context, frameTime, camera);
    context.SetShaderVector4(ShaderVars::g_vSpecularConstants, &specularConstants.x);
    const SceneLightingTerms& lighting = context.lighting;
    // The index comes from the manager's constants, so it is held to the eight entries 0 to 7;
    // anything else uses entry 0. Diffuse and sky light use entry 0 in every case.
    const uint32_t specular = specularIndex >= 0 && specularIndex < 8 ? uint32_t(specularIndex) : 0u;
    float sun[3];
    float sunSpecular[3];
    float sky[3];
    for (int i = 0; i < 3; ++i) {
        sun[i] = lighting.sunDiffuse[i] * lighting.sunFactors[0];
        sunSpecular[i] = lighting.sunSpecular[i] * lighting.sunFactors[specular];
        sky[i] = lighting.skyDiffuse[i] * lighting.skyFactors[0];
    }
    context.SetShaderVector3Raw(ShaderVars::g_vSunLightDiffuseColor, sun);
    context.SetShaderVector3Raw(ShaderVars::g_vSunLightSpecularColor, sunSpecular);
    context.SetShaderVector3Raw(ShaderVars::g_vSkyLightDiffuseColor, sky);
    context.SetShaderFloat(ShaderVars::g_fParticleCreationTime, creationTime);
    // One fog colour serves the whole emitter; additive and subtractive
    // particles take none.
    const int32_t blend = system->techniqueProperties.blendMode;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    if (blend == kBLEND_Additive || blend == kBLEND_Subtractive) {
        context.SetShaderVector3Raw(ShaderVars::g_vFogColor, zero);
        context.SetShaderVector3Raw(ShaderVars::g_vFogSunColorDelta, zero);
    } else if (ribbon) {
        // A ribbon gets the fog colour and the sun delta separately, without the blend by view
        // direction that quads get below.
        context.SetShaderVector3Raw(ShaderVars::g_vFogColor, context.fogColour);
        context.SetShaderVector3Raw(ShaderVars::g_vFogSunColorDelta, context.fogSunColourDelta);
    } else if (system->emitterType == kEMITTER_Skydome) {
        context.SetShaderVector3Raw(ShaderVars::g_vFogColor, context.fogColour);
        context.SetShaderVector3Raw(ShaderVars::g_vFogSunColorDelta, zero);
    } else {
        // The sun's share of the fog is the cosine between the view direction to the emitter and
        // the sun direction, held to 0 to 1. With a unit sun direction 60 degrees away, s is 0.5
        // and half the delta is added. An emitter closer than 0.1 has no usable direction, so s is
        // 0 and the plain fog colour remains.
        const vec3 d = origin.xyz() - camera;
        const float length = d.Length();
        const vec3 u = length - 0.1f >= 0.0f ? d * (1.0f / length) : vec3(0.0f, 0.0f, 0.0f);
        float s = vec3::Dot(u, frame.settings.sunDirection);
        s = s <= 0.0f ? 0.0f : (s >= 1.0f ? 1.0f : s);
        float fog[3];
        for (int i = 0; i < 3; ++i)
            fog[i] = context.fogColour[i] + context.fogSunColourDelta[i] * s;
        context.SetShaderVector3Raw(ShaderVars::g_vFogColor, fog);
        // The delta is already mixed into the colour above; sending it as well would count it
        // twice.
        context.SetShaderVector3Raw(ShaderVars::g_vFogSunColorDelta, zero);
    }
    const Matrix44& worldToProjection = frame.viewA.matrices[SceneView::kWorldToProjection];
    return ribbon ? DrawRibbon(context, worldToProjection) : DrawQuads(context, worldToProjection);
}

// Reserves and builds the padded count but reports only the real particles. With 5 particles and a
// range starting at 100, records 100 to 107 are written and last is 104, so the padding is never
// drawn.
bool ParticleSnapshot::FillQuadInstances(const Matrix44& worldToProjection, uint32_t* first, uint32_t* last) {
    ParticleManager* manager = ParticleManager::Get();
    VertexBufferRecord* ring = manager != nullptr ? manager->InstanceBuffer() : nullptr;
    if (ring == nullptr || quadRecords == nullptr || count == 0)
        return false;
    const uint32_t padded = PaddedParticleCount(count);
    void* locked = ReserveRing(*ring, padded, first);
    if (locked == nullptr)
        return false;
    BuildQuadInstances(&origin, &origin.w, *system, quadRecords, ParticleCurveRandoms::Table(), count,
                       &worldToProjection.m[0][0], static_cast<ParticleInstance*>(locked), padded);
    // The range must be unlocked before DrawQuads draws from the same buffer.
    UnlockRing(*ring);
    *last = *first + count - 1;
    return true;
}

bool ParticleSnapshot::DrawQuads(RenderContext& context, const Matrix44& worldToProjection) {
    ParticleManager* manager = ParticleManager::Get();
    const GraphicsManager* graphics = GraphicsManager::Get();
    // Everything the draw dereferences is checked before the shader is bound, so this return
    // leaves no state to undo.
    if (manager == nullptr || graphics == nullptr || manager->QuadDeclaration() == nullptr ||
        graphics->ScreenQuadVertices() == nullptr || graphics->ScreenQuadIndices() == nullptr)
        return false;
    context.BindShader();
    ApplyBlendRule(context, *system);
    uint32_t first = 0;
    uint32_t last = 0;
    // The program was bound above, so the failure path clears the bound mark just as the normal
    // end does.
    if (!FillQuadInstances(worldToProjection, &first, &last)) {
        context.SetProgramBound(false);
        return false;
    }
    // 64 x first stays far below 2^32: the ring holds 100,000 records.
    YX_ASSERT(uint64_t(first) * sizeof(ParticleInstance) < (uint64_t(1) << 32));
    const VertexBufferRecord* quad[1] = {graphics->ScreenQuadVertices()};
    context.DrawInstanced(*manager->QuadDeclaration(), quad, 1, *graphics->ScreenQuadIndices(),
                          *manager->InstanceBuffer(), first, last);
    context.SetProgramBound(false);
    return true;
}

// Each particle becomes two vertices, one pair across the ribbon. With 5 particles, 16 vertices
// are reserved for the padded 8, and last is first + 9. Fewer than two particles span no length,
// so nothing is reserved.
bool ParticleSnapshot::FillRibbonVertices(const Matrix44& worldToProjection, uint32_t* first, uint32_t* last,
                                          float* total) {
    ParticleManager* manager = ParticleManager::Get();
    VertexBufferRecord* ring = manager != nullptr ? manager->RibbonBuffer() : nullptr;
    if (ring == nullptr || ribbonRecords == nullptr || count < 2)
        return false;
    const uint32_t vertices = 2 * PaddedParticleCount(count);
    void* locked = ReserveRing(*ring, vertices, first);
    if (locked == nullptr)
        return false;
    vec4 length;
    const vec3 position = origin.xyz();
    BuildRibbonVertices(&position, *system, ribbonRecords, ParticleCurveRandoms::Table(), count, &origin.w,
                        &worldToProjection.m[0][0], static_cast<RibbonVertex*>(locked), &length, vertices);
    UnlockRing(*ring);
    *total = length.x;
    *last = *first + 2 * uint32_t(count) - 1;
    return true;
}

bool ParticleSnapshot::DrawRibbon(RenderContext& context, const Matrix44& worldToProjection) {
    if (count < 2)
        return false;
    ParticleManager* manager = ParticleManager::Get();
    if (manager == nullptr || manager->RibbonDeclaration() == nullptr)
        return false;
    uint32_t first = 0;
    uint32_t last = 0;
    float total = 0.0f;
    // The vertices are built before any state is set, because the ribbon's total length, needed
    // for the next variable, is known only afterwards.
    if (!FillRibbonVertices(worldToProjection, &first, &last, &total))
        return false;
    // The test keeps the division away from zero when all particles lie on one spot.
    context.SetShaderFloat(ShaderVars::g_fInvRibbonLength,
                           total - kMinRibbonLength >= 0.0f ? 1.0f / total : kMinRibbonLength);
    YX_ASSERT(uint64_t(first) * sizeof(RibbonVertex) < (uint64_t(1) << 32));
    // The start of the range is given as a byte offset, so the draw below counts its vertices from
    // 0.
    context.SetGeometry(*manager->RibbonBuffer(), *manager->RibbonDeclaration(), nullptr,
                        first * uint32_t(sizeof(RibbonVertex)));
    context.BindShader();
    ApplyBlendRule(context, *system);
    Commit(context);
    // A strip has two triangles fewer than vertices. For 5 particles last - first is 9, which
    // gives 8 triangles from 10 vertices.
    context.DrawPrimitive(kPrimitiveTriangleStrip, 0, last - first - 1);
    return true;
}

}  // namespace Yx

/*
 * Decides which emitters a frame draws and queues a snapshot of each. RequestRender splits the
 * manager's list into tasks; Run tests visibility and leaves fade, sort depth and screen size on
 * the emitter, and Done submits those that passed. Run has to finish before Done, which reads the
 * list Run filled. Appending to the frame's shared particle list is left to Done, so Run writes
 * only to its own task and emitters.
 */
#include "render/particles/particle_render_requests.h"

#include <cmath>

#include "core/box3.h"
#include "core/frustum.h"
#include "core/memory_tag.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_snapshot.h"
#include "render/scene/mesh_culling.h"

namespace Yx {

namespace {

constexpr float kFlatRange = 1.1920929e-7f;
constexpr float kFlatQuotient = 1e9f;
constexpr float kOpaqueSortOffset = 8192.0f;
constexpr float kSortOrderScale = 0.002f;

// clamp(1 - (v - near) / (far - near), 0, 1); a range narrower than a float
// step switches at near.
float RangeFade(float v, float nearEnd, float farEnd) {
    // With near 10 and far 20, a value of 15 gives 0.5. If near is above far the fade runs the
    // other way, and larger values give 1. The huge quotient for a flat range avoids dividing by
    // nearly zero and clamps to exactly 0 or 1.
    const float width = farEnd - nearEnd;
    const float q = std::fabs(width) < kFlatRange ? (v >= nearEnd ? kFlatQuotient : -kFlatQuotient)
                                                   : (v - nearEnd) / width;
    const float f = 1.0f - q;
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

}  // namespace

// The view borrows pointers into the frame, so it must not outlive it.
ParticleCullView MakeParticleCullView(const SceneFrame& frame) {
    ParticleCullView view;
    view.camera = frame.viewB.position;
    view.frustum = &frame.viewB.worldFrustum;
    view.worldToProjection = &frame.viewB.matrices[SceneView::kWorldToProjection];
    view.includers = frame.includerBoxes;
    view.includerCount = frame.includerCount;
    view.occluders = frame.occluderPlanes.Data();
    view.occluderCount = frame.occluderPlanes.Count();
    return view;
}

bool ParticleEmitter::TestVisibility(const ParticleCullView& view) {
    // Cleared first so that every early return leaves the emitter hidden. Fade, sort depth and
    // screen size are current only after a true result.
    m_visible = false;
    // Stopped and finishing emitters pass this test while they still have live particles.
    if (m_state > kEMITTER_STATE_Finishing || m_liveCount == 0 || HasFlag(kEMITTERFLAG_DistanceCulled))
        return false;
    const Box3 box(m_boundsMin.xyz(), m_boundsMax.xyz());
    if (view.frustum != nullptr && !view.frustum->IntersectsBox(box))
        return false;
    if (view.includerCount > 0 && !OverlapsAnyBox(box, view.includers, view.includerCount))
        return false;
    if (view.occluderCount > 0 && IsBoxOccluded(view.occluders, box, view.occluderCount))
        return false;
    const Box3 sortBox = Box3::ScaleAboutCentre(Box3(m_groupMin.xyz(), m_groupMax.xyz()), m_boxSortScale);
    // The distance fade measures to the emitter's position, while sorting uses the distance to the
    // scaled group box.
    const float d = (m_position - view.camera).Length();
    const float b = sortBox.DistanceTo(view.camera);
    const float s = view.worldToProjection != nullptr ? Box3::ScreenCoverage(box, *view.worldToProjection) : 0.0f;
    const float distanceFade = RangeFade(d, m_distanceCull[0], m_distanceCull[1]);
    const float sizeFade = RangeFade(s, m_sizeCull[0], m_sizeCull[1]);
    // Sort order 5, no bias, a distance of 100 and opaque give 0.01 + 100 + 8192 = 8292.01.
    // Summing in double rounds once at the end; floats just above 8192 are about 0.001 apart, so
    // one sort order step of 0.002 still shows.
    const double depth = double(m_sortOrder) * double(kSortOrderScale) + double(m_sortBias) + double(b) +
                         (m_opaque ? double(kOpaqueSortOffset) : 0.0);
    m_sortDepth = float(depth);
    m_fade = (distanceFade < sizeFade ? distanceFade : sizeFade) * m_intensity;
    // NaN fails the cut as well.
    if (!(m_fade >= 0.00001f))
        return false;
    m_screenSize = s;
    m_visible = true;
    return true;
}

bool ParticleEmitter::SubmitSnapshot(SceneFrame& frame) {
    const ParticleSystemData* system = m_system;
    if (system == nullptr)
        return false;
    const TextureRef& albedo = system->albedo;
    if (!albedo.IsValid())
        return false;  // never drawn
    // Only the albedo has to be resident for drawing. Otherwise the emitter is skipped this frame
    // and its textures are requested, so a later frame can draw it.
    if (albedo.GetIfResident() != nullptr) {
        ParticleSnapshot* snapshot = frame.NewParticleSnapshot(*this);
        if (snapshot == nullptr)
            return false;
        if (frame.particles.PushBack(snapshot) < 0) {
            // A snapshot the list refuses is destroyed in place, without a delete.
            snapshot->~ParticleSnapshot();
            return false;
        }
        return true;
    }
    albedo.RequestLoad(1);
    for (const TextureRef* texture : {&system->normal, &system->sparkle})
        if (texture->IsValid())
            texture->RequestLoad(1);
    return false;
}

// The count is capped because m_kept has room for kBatch entries. The emitter pointer is borrowed,
// so the list must stay put until Run has read it.
ParticleRequestRenderTask::ParticleRequestRenderTask(SceneFrame& frame, ParticleEmitter* const* emitters,
                                                     uint32_t count)
    : m_frame(&frame), m_count(count < kBatch ? count : kBatch), m_emitters(emitters) {}

void ParticleRequestRenderTask::Run() {
    const SceneFrame& frame = *m_frame;
    const ParticleCullView view = MakeParticleCullView(frame);
    m_keptCount = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        ParticleEmitter* emitter = m_emitters[i];
        const uint32_t world = emitter->WorldIndex();
        // The range check comes first because the world index is used to read worldDrawn.
        if (world >= SceneFrame::kWorldSlots || frame.worldDrawn[world] == 0)
            continue;
        if (emitter->TestVisibility(view))
            m_kept[m_keptCount++] = emitter;
    }
}

void ParticleRequestRenderTask::Done() {
    for (uint32_t i = 0; i < m_keptCount; ++i)
        m_kept[i]->SubmitSnapshot(*m_frame);
}

// Returns the number of tasks made. For 35 emitters that is (35 + 15) / 16 = 3, holding 16, 16 and
// 3.
uint32_t ParticleManager::RequestRender(SceneFrame& frame) {
    constexpr uint32_t kBatch = ParticleRequestRenderTask::kBatch;
    const uint32_t n = m_emitters.Count();
    const uint32_t tasks = (n + kBatch - 1) / kBatch;
    if (tasks == 0)
        return 0;
    // Every task or none: a frame whose arena cannot hold them all makes no
    // requests (its particles are not drawn this frame).
    const uint32_t listed = frame.localLightTasks.Count();
    for (uint32_t i = 0; i < tasks; ++i) {
        const uint32_t first = i * kBatch;
        const uint32_t count = n - first < kBatch ? n - first : kBatch;
        auto* task = frame.Place<ParticleRequestRenderTask>(frame, m_emitters.Data() + first, count);
        if (task != nullptr && frame.localLightTasks.PushBack(task) >= 0)
            continue;
        // A task that was placed but not listed is out of reach of the rollback loop, so it is
        // destroyed here. The loop then removes this call's tasks from the back, leaving earlier
        // entries alone.
        if (task != nullptr)
            task->~ParticleRequestRenderTask();
        while (frame.localLightTasks.Count() > listed) {
            frame.localLightTasks.Back()->~FrameTask();
            frame.localLightTasks.RemoveAt(frame.localLightTasks.Count() - 1);
        }
        return 0;
    }
    TaskDispatcher* batch = frame.dispatchers[0];
    for (uint32_t i = listed; i < frame.localLightTasks.Count(); ++i) {
        // The cast holds because every entry from listed onwards was added by the loop above.
        // Without a dispatcher both halves of the task run here, in the same order.
        auto* task = static_cast<ParticleRequestRenderTask*>(frame.localLightTasks[i]);
        if (batch != nullptr) {
            batch->AddTask(task);
        } else {
            task->Run();
            task->Done();
        }
    }
    if (batch != nullptr)
        batch->Flush();
    return tasks;
}

}  // namespace Yx

// The particles' side of building a frame: the manager's emitter list in
// batches of 16, one request task per batch placed in the frame's arena and
// added to its scene batch. A worker tests each emitter of its batch whose
// world the frame draws (ParticleEmitter::TestVisibility) and keeps those
// drawn; the task's completion, on the thread that waits for the batch,
// submits their snapshots in list order.
//
// Ownership: the frame's arena (the frame's reset runs the destructor).
// Threading: Run on a worker (it reads emitters and writes only their
// render results, which no other pass touches while the frame is built);
// Done on the building thread.
#pragma once
#include <cstdint>

#include "core/task_dispatcher.h"
#include "render/particles/particle_emitter.h"
#include "render/scene/scene_frame.h"

namespace Yx {

class ParticleRequestRenderTask final : public FrameTask, public TaskDispatcher::ThreadTask {
public:
    static constexpr uint32_t kBatch = 16;

    // count (1..16) emitters from emitters.
    ParticleRequestRenderTask(SceneFrame& frame, ParticleEmitter* const* emitters, uint32_t count);

    // Tests the batch's emitters; keeps the drawn ones in list order.
    void Run();
    // Submits the kept emitters' snapshots.
    void Done();

    uint32_t Count() const { return m_count; }
    uint32_t KeptCount() const { return m_keptCount; }
    ParticleEmitter* Kept(uint32_t i) const { return m_kept[i]; }

protected:
    void Execute() override { Run(); }
    void Complete(TaskDispatcher*) override { Done(); }

private:
    SceneFrame* m_frame;
    uint32_t m_count;
    ParticleEmitter* const* m_emitters;
    uint32_t m_keptCount = 0;
    ParticleEmitter* m_kept[kBatch] = {};
};

// The frame's view as the render requests test it (the culling view, its
// includer boxes and occluder volumes).
ParticleCullView MakeParticleCullView(const SceneFrame& frame);

}  // namespace Yx

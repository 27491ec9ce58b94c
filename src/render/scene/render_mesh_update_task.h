// RenderMeshUpdateTask: one batch of up to 32 registered render meshes of a
// frame. A worker of the frame's scene batch computes one visibility code
// per mesh (includers, frustum, occluders, shadow capsule, level without
// hysteresis); the completion, on the main thread, hands each mesh with its
// code to the frame's culling.
//
// Ownership: placed in the frame's arena (the frame's reset destroys it).
// Threading: Execute reads the meshes, the frame's views, occluders and
// includers, which the main thread leaves alone until the batch is
// collected, and writes only its own codes; Complete runs on the collecting
// (main) thread.
#pragma once
#include <cstdint>

#include "core/task_dispatcher.h"
#include "render/scene/scene_frame.h"

namespace Yx {

class Component;
class CoRenderMesh;

class RenderMeshUpdateTask final : public FrameTask, public TaskDispatcher::ThreadTask {
public:
    static constexpr uint32_t kBatch = 32;
    // Code bits: in view, shadow caster; levels in bits 4..7. The value 4
    // alone: rejected by the includers.
    enum : uint8_t { kCode_InView = 1, kCode_Caster = 2, kCode_Rejected = 4 };

    // meshes: count (1..32) registered render meshes (CoRenderMesh each).
    RenderMeshUpdateTask(Component* const* meshes, SceneFrame& frame, uint32_t count);

    uint32_t Count() const { return m_count; }
    uint8_t Code(uint32_t index) const { return m_codes[index]; }
    // The code of one mesh against frame.
    static uint8_t ComputeCode(const SceneFrame& frame, const CoRenderMesh& mesh);

protected:
    void Execute() override;
    void Complete(TaskDispatcher* dispatcher) override;

private:
    SceneFrame* m_frame;
    Component* const* m_meshes;
    uint32_t m_count;
    uint8_t m_codes[kBatch] = {};
};

}  // namespace Yx

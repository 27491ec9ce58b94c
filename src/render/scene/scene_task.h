// SceneTask: work the render thread attaches to a frame (the streamed object
// caches), counted because the scene graph's entries and every frame that
// draws it hold it independently. The last Release deletes it.
//
// Threading: AddRef and Release from any thread.
#pragma once
#include <atomic>
#include <cstdint>

namespace Yx {

struct SceneFrame;
class SceneView;

class SceneTask {
public:
    SceneTask() = default;
    SceneTask(const SceneTask&) = delete;
    SceneTask& operator=(const SceneTask&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last deletes the task.
    void Release() {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

    // Render thread: culls the task's drawables into frame as it is
    // prepared, and after it is drawn settles what stayed hidden.
    virtual void CullForFrame(SceneFrame& /*frame*/, const SceneView& /*view*/) {}
    virtual void ReleaseHiddenForFrame(SceneFrame& /*frame*/) {}

protected:
    virtual ~SceneTask() = default;

private:
    std::atomic<int32_t> m_refs{1};
};

}  // namespace Yx

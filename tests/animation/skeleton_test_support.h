// Shared by the skeleton and skeleton component tests: an event kind and a
// transform that log what the skeleton does with them, a driver that hands
// nodes fixed weights the way a stack's run step does, and a frame
// allocator for skinning requests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "animation/anim_event.h"
#include "animation/blend_node.h"
#include "animation/skeleton.h"
#include "animation/skinning_block.h"
#include "core/array.h"
#include "core/task_dispatcher.h"
#include "object/entity/co_transform.h"

namespace Yx::test {

// What the recording kinds below were asked, in order.
std::vector<std::string>& SkeletonLog();

// An event that logs its trigger, updates and stop ("trigger <n>",
// "update <n>", "stop <n>", n its serial number, counted per clone) and
// runs for lifetime updates.
class RecordingEvent : public AnimEvent {
    YX_RTTI_DECLARE(RecordingEvent)
public:
    AnimEvent* Clone() const override;
    void Trigger(Skeleton* context, Entity* entity) override;
    bool Update(Skeleton* context, Entity* entity, float dt) override;
    void Stop(bool immediate) override;

    int lifetime = 1000;
    int number = 0;
};

// A transform that logs the root motion it is given: "move <flags>" and
// "none", besides applying it as a plain transform does.
class RecordingTransform : public CoTransform {
    YX_RTTI_DECLARE(RecordingTransform)
public:
    void ApplyRootMotion(const vec3& deltaPosition, const quat& deltaRotation, uint32_t flags) override;
    void OnNoRootMotion() override;
};

// Plays the stack's part for nodes with fixed weights: binds them, and per
// evaluation updates them in the given order (highest priority first) and
// starts the composition. Deletes its nodes.
class NodeDriver {
public:
    explicit NodeDriver(Skeleton& skeleton) : m_skeleton(skeleton) {}
    ~NodeDriver();
    NodeDriver(const NodeDriver&) = delete;
    NodeDriver& operator=(const NodeDriver&) = delete;

    template <class T>
    T* Add(T* node, int32_t priority, float weight) {
        node->SetPriority(priority);
        node->Bind(&m_skeleton);
        m_nodes.push_back({node, weight});
        return node;
    }
    void SetWeight(BlendNode* node, float weight);
    // The run step's updates (dt seconds; nodes of weight 0 are left out of
    // the event nodes), then Skeleton::BeginCompose.
    void Evaluate(float dt, TaskDispatcher* dispatcher = nullptr);

private:
    Skeleton& m_skeleton;
    std::vector<std::pair<BlendNode*, float>> m_nodes;
};

// A frame arena of fixed size that counts its allocations.
class FrameArena : public SkinningFrameAllocator {
public:
    explicit FrameArena(size_t bytes) : m_bytes(bytes), m_block(new uint8_t[bytes + 16]) {}
    ~FrameArena() override { delete[] m_block; }
    FrameArena(const FrameArena&) = delete;
    FrameArena& operator=(const FrameArena&) = delete;

    void* Allocate(size_t bytes) override;
    void Reset() { m_used = 0; }
    int allocations = 0;

private:
    size_t m_bytes;
    size_t m_used = 0;
    uint8_t* m_block;
};

}  // namespace Yx::test

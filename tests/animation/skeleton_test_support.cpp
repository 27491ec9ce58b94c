/*
 * Bodies of the helpers the skeleton tests share. The recording event and transform append to one
 * process-wide log in call order, while NodeDriver feeds a skeleton fixed weights, one evaluation
 * at a time, and FrameArena hands out aligned memory until it is full.
 */
#include "animation/skeleton_test_support.h"

#include <cstdint>

#include "object/reflection/rtti_define.h"

namespace Yx {

using test::RecordingEvent;
using test::RecordingTransform;

YX_RTTI_DEFINE(RecordingEvent, AnimEvent)
YX_RTTI_DEFINE(RecordingTransform, CoTransform)

namespace test {

namespace {
// Not reset between tests, so a number is unique within the process; the prototype itself keeps 0.
int g_recordingEvents = 0;
}  // namespace

std::vector<std::string>& SkeletonLog() {
    static std::vector<std::string> log;
    return log;
}

AnimEvent* RecordingEvent::Clone() const {
    auto* copy = new RecordingEvent(*this);
    copy->number = ++g_recordingEvents;
    return copy;
}

void RecordingEvent::Trigger(Skeleton*, Entity*) { SkeletonLog().push_back("trigger " + std::to_string(number)); }

bool RecordingEvent::Update(Skeleton*, Entity*, float) {
    SkeletonLog().push_back("update " + std::to_string(number));
    // With a lifetime of 1 the first update already returns false.
    return --lifetime > 0;
}

void RecordingEvent::Stop(bool) { SkeletonLog().push_back("stop " + std::to_string(number)); }

void RecordingTransform::ApplyRootMotion(const vec3& deltaPosition, const quat& deltaRotation, uint32_t flags) {
    SkeletonLog().push_back("move " + std::to_string(flags));
    CoTransform::ApplyRootMotion(deltaPosition, deltaRotation, flags);
}

void RecordingTransform::OnNoRootMotion() { SkeletonLog().push_back("none"); }

NodeDriver::~NodeDriver() {
    for (auto& [node, weight] : m_nodes) {
        node->Unbind();
        delete node;
    }
}

void NodeDriver::SetWeight(BlendNode* node, float weight) {
    for (auto& entry : m_nodes)
        if (entry.first == node)
            entry.second = weight;
}

void NodeDriver::Evaluate(float dt, TaskDispatcher* dispatcher) {
    // Has to come before the nodes are updated, and composition after all of them, since it works
    // on what they claimed.
    m_skeleton.BeginEvaluation();
    for (auto& [node, weight] : m_nodes) {
        // A node without weight stands for an entry not on the stack yet.
        if (weight > 0.0f)
            m_skeleton.AddEventNode(node);
        node->Update(weight, dt);
    }
    m_skeleton.BeginCompose(dt, dispatcher);
}

void* FrameArena::Allocate(size_t bytes) {
    // Rounding up costs at most 15 bytes, covered by the 16 spare ones in the block. Starts are
    // rounded too: with 20 bytes used the next is 32. A refused request changes nothing.
    const uintptr_t base = (reinterpret_cast<uintptr_t>(m_block) + 15) & ~uintptr_t(15);
    const size_t start = (m_used + 15) & ~size_t(15);
    if (start + bytes > m_bytes)
        return nullptr;
    m_used = start + bytes;
    ++allocations;
    return reinterpret_cast<void*>(base + start);
}

}  // namespace test
}  // namespace Yx

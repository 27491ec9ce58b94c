/*
 * Provides what node kinds share: a process-wide id, allocation under the animation runtime tag,
 * an iterator that yields no clips, and the step by which a node with enough weight joins its
 * skeleton's active nodes. Derived kinds supply the actual update and copying.
 */
#include "animation/blend_node.h"

#include <atomic>

#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/skeleton.h"
#include "core/memory.h"

namespace Yx {

namespace {

// Presentation worlds construct nodes too, so ids are only unique, never
// comparable between peers.
std::atomic<int32_t> s_nodeCounter{0};

}  // namespace

BlendNode::NodeIterator::~NodeIterator() = default;

bool BlendNode::NodeIterator::Next(RsRef<AnimResource>& /*clip*/) { return false; }

void* BlendNode::NodeIterator::operator new(size_t size) noexcept { return Memory::NewAnimRuntime(size); }

void BlendNode::NodeIterator::operator delete(void* block) noexcept { Memory::Free(block); }

// fetch_add returns the old value, so the first node gets id 1. Relaxed order is enough because
// just uniqueness matters.
BlendNode::BlendNode(int32_t kind)
    : m_kind(kind), m_priority(kAP_Idle), m_id(s_nodeCounter.fetch_add(1, std::memory_order_relaxed) + 1) {}

BlendNode::~BlendNode() = default;

std::unique_ptr<BlendNode::NodeIterator> BlendNode::CreateIterator() const {
    return std::unique_ptr<NodeIterator>(new NodeIterator());
}

// The negated test also turns away a NaN weight. Without a skeleton the answer is still true, but
// nothing is registered.
bool BlendNode::JoinActiveNodes(float weight) {
    if (!(weight > kActiveWeight))
        return false;
    if (m_skeleton != nullptr) {
        m_skeleton->AddActiveNode(this);
        if (m_priority == kAP_Breathe)
            m_skeleton->AddBreatheWeight(weight);
    }
    return true;
}

void BlendNode::SetRestrictedJoints(const Name* names, int32_t count) {
    if (IsControl())
        static_cast<BlendNode_Control*>(this)->TakeRestrictedJoints(names, count);
}

// Being noexcept, a null result makes the new expression skip the constructor and yield null, so
// callers must check it.
void* BlendNode::operator new(size_t size) noexcept { return Memory::NewAnimRuntime(size); }

void BlendNode::operator delete(void* block) noexcept { Memory::Free(block); }

}  // namespace Yx

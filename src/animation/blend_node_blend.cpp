/*
 * Implements nodes that own a list of weighted children and forward each operation to them.
 * Weights multiply on the way down, while phase and the finished state come from the first child
 * present. Copying takes two steps: Clone makes an empty node, and CopyStateTo fills it and keeps
 * it in step. Slots whose child is gone stay in the list, so indices match between a node and its
 * copy.
 */
#include "animation/blend_node_blend.h"

namespace Yx {

namespace {

// Yields from the first child's iterator until it is empty, then the next
// child's.
class NodeIterator_BlendBase final : public BlendNode::NodeIterator {
public:
    // Creates the child iterators up front and takes them out of their unique_ptr; the destructor
    // deletes them.
    explicit NodeIterator_BlendBase(const BlendNode_BlendBase& node) {
        for (uint32_t i = 0; i < node.ChildCount(); ++i)
            if (const BlendNode* child = node.GetChild(i))
                m_children.PushBack(child->CreateIterator().release());
    }
    ~NodeIterator_BlendBase() override {
        for (NodeIterator* child : m_children)
            delete child;
    }
    // m_current stays on a child that yielded a clip, so the next call asks the same child again
    // and moves on once it is exhausted.
    bool Next(RsRef<AnimResource>& clip) override {
        for (; m_current < m_children.Count(); ++m_current)
            if (m_children[m_current] != nullptr && m_children[m_current]->Next(clip))
                return true;
        return false;
    }

private:
    Array<NodeIterator*> m_children{kMEMTAG_AnimRuntime};
    uint32_t m_current = 0;
};

}  // namespace

// The child list starts on the two inline slots, which suits the common two-way blend.
BlendNode_BlendBase::BlendNode_BlendBase()
    : BlendNode(kKind_Composite), m_children(m_inlineChildren, 2, kMEMTAG_AnimRuntime) {}

BlendNode_BlendBase::~BlendNode_BlendBase() { DeleteChildren(); }

void BlendNode_BlendBase::DeleteChildren() {
    for (Child& child : m_children) {
        delete child.node;
        child.node = nullptr;
    }
    m_children.Clear();
}

std::unique_ptr<BlendNode::NodeIterator> BlendNode_BlendBase::CreateIterator() const {
    return std::unique_ptr<NodeIterator>(new NodeIterator_BlendBase(*this));
}

BlendNode* BlendNode_BlendBase::FirstChild() const {
    for (const Child& child : m_children)
        if (child.node != nullptr)
            return child.node;
    return nullptr;
}

float BlendNode_BlendBase::GetPhase() const {
    const BlendNode* first = FirstChild();
    return first != nullptr ? first->GetPhase() : 1.0f;
}

void BlendNode_BlendBase::SetPhase(float fraction) {
    for (Child& child : m_children)
        if (child.node != nullptr)
            child.node->SetPhase(fraction);
}

// A derived node such as a cross fade also clones to this base class, which is enough since the
// derived classes override nothing.
BlendNode* BlendNode_BlendBase::Clone(const AnimMap*) {
    auto* clone = new BlendNode_BlendBase();
    if (clone == nullptr)
        return nullptr;
    clone->SetId(m_id);
    clone->MarkAsCopy();
    return clone;
}

// A fresh clone has no children, so the first call normally builds them; later calls with equal
// counts just copy state, pairing children by index.
bool BlendNode_BlendBase::CopyStateTo(const AnimMap* remap, BlendNode* clone) {
    auto* to = dynamic_cast<BlendNode_BlendBase*>(clone);
    if (to == nullptr)
        return false;
    if (to->m_children.Count() != m_children.Count()) {
        if (to->GetSkeleton() != nullptr)
            for (Child& child : to->m_children)
                if (child.node != nullptr)
                    child.node->Unbind();
        to->DeleteChildren();
        for (const Child& child : m_children) {
            BlendNode* copy = child.node != nullptr ? child.node->Clone(remap) : nullptr;
            if (copy != nullptr && to->GetSkeleton() != nullptr)
                copy->Bind(to->GetSkeleton());
            // A child that could not be cloned still takes a slot, empty and at weight 0, to keep
            // later indices aligned.
            if (to->m_children.PushBack(Child{copy, copy != nullptr ? child.weight : 0.0f}) < 0)
                delete copy;
        }
    }
    for (uint32_t i = 0; i < m_children.Count() && i < to->m_children.Count(); ++i) {
        Child& target = to->m_children[i];
        if (target.node == nullptr)
            continue;
        const BlendNode* source = m_children[i].node;
        if (source == nullptr || !m_children[i].node->CopyStateTo(remap, target.node)) {
            if (target.node->GetSkeleton() != nullptr)
                target.node->Unbind();
            delete target.node;
            // The slot is emptied, not removed: the counts stay equal and the next call does not
            // rebuild the children.
            target = Child{};
        }
    }
    return true;
}

// With weight 0.5 and child weights 0.25 and 0.75, the children receive 0.125 and 0.375. All of
// them are updated even after the first has finished, and only the first one present decides the
// result.
bool BlendNode_BlendBase::Update(float weight, float dt) {
    bool first = true;
    bool result = true;
    for (Child& child : m_children) {
        if (child.node == nullptr)
            continue;
        const bool alive = child.node->Update(child.weight * weight, dt);
        if (first)
            result = alive;
        first = false;
    }
    return result;
}

bool BlendNode_BlendBase::FireEvents(uint8_t* mask) {
    // Heaviest first, the earliest on equal weights; at most one pass per
    // child.
    uint64_t asked[4] = {};
    const uint32_t count = m_children.Count() < 256 ? m_children.Count() : 256;
    for (;;) {
        int32_t best = -1;
        for (uint32_t i = 0; i < count; ++i) {
            if (m_children[i].node == nullptr || ((asked[i >> 6] >> (i & 63)) & 1) != 0)
                continue;
            // The strict comparison keeps the earlier child on a tie: weights 0.3, 0.5, 0.5 are
            // asked in the order 1, 2, 0.
            if (best < 0 || m_children[i].weight > m_children[uint32_t(best)].weight)
                best = int32_t(i);
        }
        // Every child present was asked and none reported full cover.
        if (best < 0)
            return false;
        asked[uint32_t(best) >> 6] |= uint64_t(1) << (uint32_t(best) & 63);
        if (m_children[uint32_t(best)].node->FireEvents(mask))
            return true;
    }
}

void BlendNode_BlendBase::FlushEvents() {
    for (Child& child : m_children)
        if (child.node != nullptr)
            child.node->FlushEvents();
}

void BlendNode_BlendBase::Bind(Skeleton* skeleton) {
    BlendNode::Bind(skeleton);
    for (Child& child : m_children)
        if (child.node != nullptr)
            child.node->Bind(skeleton);
}

// Children let go before this node drops its own skeleton pointer, the reverse of Bind.
void BlendNode_BlendBase::Unbind() {
    for (Child& child : m_children)
        if (child.node != nullptr)
            child.node->Unbind();
    BlendNode::Unbind();
}

// A child added to a bound node is bound at once; otherwise Bind reaches it later. If the list
// cannot grow, the child is deleted, so after a false result the caller must not use the pointer.
bool BlendNode_BlendBase::AddChild(BlendNode* child, float weight) {
    if (child == nullptr)
        return false;
    if (m_skeleton != nullptr)
        child->Bind(m_skeleton);
    if (m_children.PushBack(Child{child, weight}) < 0) {
        delete child;
        return false;
    }
    return true;
}

// AddChild refuses null, so if a is null, b becomes child 0.
BlendNode_CrossFade::BlendNode_CrossFade(BlendNode* a, BlendNode* b) {
    AddChild(a, 0.0f);
    AddChild(b, 0.0f);
}

}  // namespace Yx

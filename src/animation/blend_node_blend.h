// The composite blend nodes: a weighted list of child nodes.
#pragma once

#include <cstdint>

#include "animation/blend_node.h"
#include "core/array.h"

namespace Yx {

// Children with their weights; an update passes weight × child weight to
// each child in order, so the children (not the composite) become active.
// A slot left empty (its child could not be copied into a clone) is skipped
// by every operation.
//
// Ownership: the node owns its children and deletes them with itself.
// Threading: as every node (blend_node.h); callers set child weights on the
// main thread between evaluations.
class BlendNode_BlendBase : public BlendNode {
public:
    struct Child {
        BlendNode* node = nullptr;
        float weight = 0.0f;
    };

    BlendNode_BlendBase();
    ~BlendNode_BlendBase() override;

    std::unique_ptr<NodeIterator> CreateIterator() const override;
    // The first child's (1 without children).
    float GetPhase() const override;
    void SetPhase(float fraction) override;
    // A new, empty BlendNode_BlendBase with this node's id, whatever this
    // node's class; CopyStateTo gives it the children.
    BlendNode* Clone(const AnimMap* remap) override;
    // Gives clone a clone of every child (each with its child's id and
    // weight, bound when clone is) when its child count differs, then copies
    // each child's state; a child whose state cannot be copied is deleted
    // and its slot emptied. Always true.
    bool CopyStateTo(const AnimMap* remap, BlendNode* clone) override;
    // Updates child i with its weight × weight; the first child's answer
    // (true without children).
    bool Update(float weight, float dt) override;
    // The heaviest child first (the earliest on equal weights) until one
    // covers every base joint.
    bool FireEvents(uint8_t* mask) override;
    void FlushEvents() override;
    void Bind(Skeleton* skeleton) override;
    void Unbind() override;

    // Takes child (not null) with its weight.
    bool AddChild(BlendNode* child, float weight);
    uint32_t ChildCount() const { return m_children.Count(); }
    // Null for an emptied slot.
    BlendNode* GetChild(uint32_t i) const { return m_children[i].node; }
    float GetChildWeight(uint32_t i) const { return m_children[i].weight; }
    void SetChildWeight(uint32_t i, float weight) { m_children[i].weight = weight; }

private:
    // The first slot that holds a child, or null.
    BlendNode* FirstChild() const;
    void DeleteChildren();

    Child m_inlineChildren[2];
    Array<Child> m_children;
};

// A weighted blend of its children.
class BlendNode_Blend : public BlendNode_BlendBase {};

// Two children given at construction, both at weight 0; callers move the
// weight from one to the other.
class BlendNode_CrossFade : public BlendNode_BlendBase {
public:
    BlendNode_CrossFade(BlendNode* a, BlendNode* b);
};

// Children laid over each other.
class BlendNode_Overlap : public BlendNode_BlendBase {};

}  // namespace Yx

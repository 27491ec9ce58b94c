// The base of blend-tree nodes: one source of joint transforms for a
// skeleton.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "animation/anim_resource.h"
#include "resources/rs_ref.h"

namespace Yx {

class AnimMap;
class Name;
class Skeleton;

// A node of a skeleton's blend stack. Game code creates it, the stack binds
// it, updates it every evaluation with the weight of its stack entry and
// deletes it when its entry goes. The kind tells the pose composition how to
// treat an active node.
//
// Ownership: once added, the stack owns the node; its owner keeps a pointer
// to steer it. Threading: construction and setters on the main thread
// between evaluations; Update and the claims inside the stack's evaluation
// job on a worker.
class BlendNode {
public:
    enum Kind : int32_t {
        kKind_Clip = 0,
        kKind_Pose = 1,
        kKind_Procedural = 2,
        kKind_FootIK = 3,
        kKind_Composite = 4,
    };

    // Walks the clip references of a node's tree. The base yields nothing.
    class NodeIterator {
    public:
        virtual ~NodeIterator();
        // The next clip reference; false when there is none left.
        virtual bool Next(RsRef<AnimResource>& clip);

        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;
    };

    // Asked when the stack is about to delete the node: true lets it, false
    // keeps the node (the stack then only forgets it).
    class DeleteListener {
    public:
        virtual ~DeleteListener() = default;
        virtual bool OnNodeDelete(BlendNode* node) = 0;
    };

    // Told on the main thread after an evaluation in which the node finished.
    class CompleteListener {
    public:
        virtual ~CompleteListener() = default;
        virtual void OnNodeComplete(BlendNode* node) = 0;
    };

    // A weight above this makes a node active.
    static constexpr float kActiveWeight = 1e-5f;

    // A node of kind, with a new id, priority kAP_Idle, no stack position and
    // no skeleton.
    explicit BlendNode(int32_t kind);
    BlendNode(const BlendNode&) = delete;
    BlendNode& operator=(const BlendNode&) = delete;

    // The virtual operations, in the order every node kind keeps.
    virtual std::unique_ptr<NodeIterator> CreateIterator() const;
    virtual ~BlendNode();
    // Play position as a fraction of the clip.
    virtual float GetPhase() const { return 0.0f; }
    virtual void SetPhase(float /*fraction*/) {}
    virtual bool IsControl() const { return false; }
    // A clip node mirroring this one on skeleton, its clip mapped through
    // remap (null: any clip as it is), or null.
    virtual BlendNode* CreateSnapshot(Skeleton* /*skeleton*/, const AnimMap* /*remap*/, float /*weight*/) {
        return nullptr;
    }
    // Copies the play state of source, a node with the same id; false when
    // the ids differ.
    virtual bool SyncSnapshot(const BlendNode* /*source*/, float /*weight*/) { return false; }
    // A deep copy with this node's id, marked as a copy, its clips mapped
    // through remap (null: kept); null when the node cannot be copied.
    virtual BlendNode* Clone(const AnimMap* remap) = 0;
    // Copies the play state into clone (made by Clone); true on success.
    virtual bool CopyStateTo(const AnimMap* remap, BlendNode* clone) = 0;
    // Advances the node by dt seconds at weight (its stack entry's); false
    // once the node has finished.
    virtual bool Update(float weight, float dt) = 0;
    // Starts the events of the node's clips for joints not yet claimed in
    // mask (one byte per joint), marks its own; true when it covers every
    // base joint.
    virtual bool FireEvents(uint8_t* mask) = 0;
    virtual void FlushEvents() = 0;
    // Binds the node to the stack's skeleton.
    virtual void Bind(Skeleton* skeleton) { m_skeleton = skeleton; }
    // Releases what Bind prepared.
    virtual void Unbind() { m_skeleton = nullptr; }
    // Called after the composition for an active node with a deferred phase
    // that every base joint was already covered before.
    virtual void MarkOccluded() {}

    // Gives a clip node its own copy of names, up to the first empty Name
    // (or count names when count is not negative): the node then animates
    // only those joints instead of its start joint's subtree. Set before
    // the node is bound; nothing for other kinds.
    void SetRestrictedJoints(const Name* names, int32_t count = -1);

    int32_t Kind() const { return m_kind; }
    Skeleton* GetSkeleton() const { return m_skeleton; }
    int32_t Priority() const { return m_priority; }
    void SetPriority(int32_t priority) { m_priority = priority; }
    // Unique per construction in this process; differs between peers, so
    // nothing orders or traces by it.
    int32_t Id() const { return m_id; }
    int16_t LayerIndex() const { return m_layerIndex; }
    int16_t SlotIndex() const { return m_slotIndex; }
    void SetStackPosition(int16_t layer, int16_t slot) {
        m_layerIndex = layer;
        m_slotIndex = slot;
    }
    bool UsesDeferredPhase() const { return m_usesDeferredPhase != 0; }
    // Made by Clone or by a mirrored layer.
    bool IsCopy() const { return m_isCopy != 0; }
    void MarkAsCopy() { m_isCopy = 1; }
    DeleteListener* GetDeleteListener() const { return m_deleteListener; }
    void SetDeleteListener(DeleteListener* listener) { m_deleteListener = listener; }
    CompleteListener* GetCompleteListener() const { return m_completeListener; }
    void SetCompleteListener(CompleteListener* listener) { m_completeListener = listener; }

    // Nodes count under kMEMTAG_AnimRuntime; a failed allocation gives null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    // A clone takes the id of the node it copies.
    void SetId(int32_t id) { m_id = id; }
    // What a leaf's weight update does: above 1e-5 the node joins its
    // skeleton's active nodes (adding to the breathing total at kAP_Breathe)
    // and the answer is true.
    bool JoinActiveNodes(float weight);

    int32_t m_kind;
    Skeleton* m_skeleton = nullptr;
    int32_t m_priority;
    int32_t m_id;
    int16_t m_layerIndex = -1;
    int16_t m_slotIndex = -1;
    uint8_t m_usesDeferredPhase = 0;
    uint8_t m_isCopy = 0;
    DeleteListener* m_deleteListener = nullptr;
    CompleteListener* m_completeListener = nullptr;
};

}  // namespace Yx

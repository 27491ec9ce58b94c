// The base of blend-tree nodes: one source of joint transforms for a
// skeleton.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "animation/anim_resource.h"
#include "resources/rs_ref.h"

namespace Yx {

class ClipRemapTable;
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
    // A clip node mirroring this one on another skeleton, or null.
    virtual BlendNode* CreateSnapshot(Skeleton* /*skeleton*/, const ClipRemapTable* /*remap*/, float /*weight*/) {
        return nullptr;
    }
    virtual bool SyncSnapshot(const BlendNode* /*source*/, float /*weight*/) { return false; }
    // A deep copy, or null when the node cannot be copied.
    virtual BlendNode* Clone(const ClipRemapTable* remap) = 0;
    virtual bool CopyStateTo(const ClipRemapTable* remap, BlendNode* clone) = 0;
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
    virtual void MarkOccluded() {}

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
    DeleteListener* GetDeleteListener() const { return m_deleteListener; }
    void SetDeleteListener(DeleteListener* listener) { m_deleteListener = listener; }
    CompleteListener* GetCompleteListener() const { return m_completeListener; }
    void SetCompleteListener(CompleteListener* listener) { m_completeListener = listener; }

    // Nodes count under kMEMTAG_AnimRuntime; a failed allocation gives null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

protected:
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

// BlendStack: the blend nodes that animate one skeleton, in layers by
// animation priority, with their fades.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/task_dispatcher.h"

namespace Yx {

class AnimMap;
class BlendNode;
class BlendStack;
class Skeleton;

// What mirroring a layer needs: the clip remap table (null: clips as they
// are) and the skeleton the copies are bound to.
struct BlendMirrorContext {
    const AnimMap* remap = nullptr;
    Skeleton* skeleton = nullptr;
};

// One priority's entries, oldest first. Each fade update swaps the live and
// work arrays (their buffers trade places, nothing is copied or allocated),
// keeps the entries that still carry weight and sets the others aside for
// deletion in the work array.
//
// Ownership: the layer owns the nodes of its entries and discards them when
// they leave: Unbind, then the node's delete listener (if any) decides
// whether it is deleted or only forgotten.
class BlendLayer {
public:
    struct Entry {
        BlendNode* node = nullptr;
        // Set aside by the last fade update.
        BlendNode* nodeToDelete = nullptr;
        // The node's update answered false.
        uint8_t completed = 0;
        // Faded by SetNodeWeight: stays at fade 0.
        uint8_t weightDriven = 0;
        // Stays at fade 0 too (an entry emptied while mirroring).
        uint8_t keep = 0;
        uint8_t fadingOut = 0;
        // 0..1.
        float fade = 0.0f;
        // What the node gets this evaluation.
        float weight = 0.0f;
        // Fade per second; negative while fading out.
        float rate = 0.0f;
        // Seconds, used when the entry is stopped or completes.
        float blendOut = 0.0f;
    };

    BlendLayer();
    // Discards what is left.
    ~BlendLayer();
    BlendLayer(BlendLayer&& other) noexcept = default;
    BlendLayer& operator=(BlendLayer&& other) noexcept = default;
    BlendLayer(const BlendLayer&) = delete;
    BlendLayer& operator=(const BlendLayer&) = delete;

    // Sets every non-empty entry's blend-out to seconds and stops it.
    void FadeOutAll(float seconds);
    // Discards every node (live and set aside) and frees the arrays.
    void Clear();
    // Discards every live node and empties the live entries.
    void DiscardAll();

    const Array<Entry>& Entries() const { return m_live; }
    // A live entry holds a node. Entries are the stack's top-level nodes: a
    // node nested in another is its parent's child, never an entry.
    bool HoldsNode() const;
    uint32_t PendingDeletions() const { return m_pendingDeletions; }
    // Nodes whose update answered false this evaluation and that have a
    // complete listener (emptied by NotifyCompleted).
    const Array<BlendNode*>& CompletedNodes() const { return m_completed; }

private:
    friend class BlendStack;

    uint32_t AddEntry(BlendNode* node, float blendIn, float blendOut, float weight);
    void StopEntry(uint32_t slot);
    void UpdateFades(float dt);
    void Evaluate(BlendStack& stack, float dt);
    void SetAside(Entry& entry);
    // Unbinds node, forgets it in the completed list, and deletes it unless
    // its delete listener keeps it.
    void Discard(BlendNode* node);

    uint32_t m_pendingDeletions = 0;
    Array<Entry> m_live;
    Array<Entry> m_work;
    Array<BlendNode*> m_completed;
};

// The stack: layers indexed by priority, each tick advanced in one run step
// (fade update, then the node updates, which put the weighted nodes on the
// skeleton's active list highest priority first) followed by the start of
// the skeleton's pose composition (Skeleton::BeginCompose).
//
// Ownership: the stack owns its layers and, through them, its nodes; it
// borrows its skeleton, which must outlive it (nodes hand their running
// events to the skeleton as they go). Threading: game code adds, stops and fades nodes on
// the main thread outside the stack's task; the run step (node updates,
// delete and loop listeners) runs in the task on a worker, touching only
// this stack's layers and nodes and its skeleton's lists; the completion and
// NotifyCompleted run on the main thread.
class BlendStack {
public:
    // Below this a time in seconds counts as none.
    static constexpr float kMinSeconds = 1e-5f;

    explicit BlendStack(Skeleton* skeleton);
    // Clears every layer.
    ~BlendStack();
    BlendStack(const BlendStack&) = delete;
    BlendStack& operator=(const BlendStack&) = delete;

    // Counted under kMEMTAG_AnimRuntime; a failed allocation gives null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    Skeleton* GetSkeleton() const { return m_skeleton; }

    // Binds node to the skeleton and adds it at priority (0 ..
    // kAP_Count - 1), fading in over blendIn seconds and out over blendOut;
    // weight -1 starts it at full fade when blendIn is 0, else at 0; another
    // weight is the start fade. Refused (false, logged, the caller keeps the
    // node) for a null node, a node already on a stack or a priority out of
    // range.
    bool AddNode(BlendNode* node, int32_t priority, float blendIn, float blendOut, float weight = -1.0f);
    // Fades the node out over its blend-out (at once when that is 0).
    // False (logged, nothing changed) for a node not on this stack.
    bool StopNode(BlendNode* node);
    // Sets the blend-out to seconds, then stops the node.
    bool FadeOutNode(BlendNode* node, float seconds);
    // Fades out every node of the layer at priority over seconds (entries
    // under kMinSeconds go at once); false, nothing done, for a priority
    // without a layer.
    bool FadeOutLayer(int32_t priority, float seconds);
    // Makes the entry weight-driven, its fade moving by delta over seconds
    // (rising toward 1, or falling to 0 where it stays); under kMinSeconds
    // the fade jumps to 1 (delta >= 0) or 0.
    bool SetNodeWeight(BlendNode* node, float seconds, float delta);
    // The entry's fade, 0 for a node not on this stack.
    float GetNodeFade(BlendNode* node);
    // The node's layer and slot: its cached position first, then its
    // cached layer, then every layer (a hit updates the cache).
    bool FindNode(BlendNode* node, uint32_t& layer, uint32_t& slot);

    uint32_t LayerCount() const { return m_layers.Count(); }
    // Null when the stack has no layer at priority yet.
    BlendLayer* GetLayer(int32_t priority);
    // Grows with empty layers, or clears and drops the layers from n up.
    void SetLayerCount(uint32_t n);

    // Advances the stack by dt seconds: with a dispatcher, as the stack's
    // task (the run step on a worker, the composition's start as its
    // completion); without, both at once on this thread.
    void Evaluate(float dt, TaskDispatcher* dispatcher);
    // The run step alone, at once on this thread, without starting the
    // composition (a pose update outside the tick). Main thread.
    void RunStep(float dt);
    TaskDispatcher::ThreadTask& Task() { return m_task; }
    // Main thread: calls the complete listener of every node that finished
    // since the last call, then empties the lists.
    void NotifyCompleted();
    uint32_t CompletedCount() const { return m_completedCount; }

    // Makes the layer at priority a copy of source's: node by node the same
    // id with the source's state (cloning, with context's remap and
    // skeleton, where this stack has no node or the ids differ; an entry
    // whose clone fails twice is emptied and kept), then cut to source's
    // count. A layer source lacks is emptied.
    void MirrorLayer(int32_t priority, BlendStack& source, const BlendMirrorContext& context);

    // Visits the live entries from priority 0 upward, each layer oldest
    // first, skipping empty layers and emptied entries.
    class Iterator {
    public:
        explicit Iterator(const BlendStack& stack) : m_stack(stack) {}
        void Begin() { m_layer = m_slot = 0; }
        // The next node with its fade and priority, or null at the end.
        BlendNode* Next(float* fade = nullptr, int32_t* priority = nullptr);

    private:
        const BlendStack& m_stack;
        uint32_t m_layer = 0;
        uint32_t m_slot = 0;
    };

private:
    friend class BlendLayer;

    BlendLayer& EnsureLayer(int32_t priority);
    bool Find(BlendNode* node, uint32_t& layer, uint32_t& slot, const char* caller);
    void TraceAdd(const BlendNode* node, int32_t priority, float weight) const;
    // The fade update and the layer evaluations, highest priority first.
    void Run();
    static void RunTask(BlendStack* stack, TaskDispatcher::ThreadTask* task);
    static void CompleteTask(BlendStack* stack, TaskDispatcher* dispatcher, TaskDispatcher::ThreadTask* task);

    Array<BlendLayer> m_layers;
    uint32_t m_completedCount = 0;
    float m_dt = 0.0f;
    Skeleton* m_skeleton;
    TaskInstance<BlendStack> m_task;
};

}  // namespace Yx

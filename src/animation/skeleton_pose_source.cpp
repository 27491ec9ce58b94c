// A skeleton mirroring another's clip nodes: its snapshots, refreshed each
// composition and merged into its own lists by priority.
#include <utility>

#include "animation/animation_priority.h"
#include "animation/blend_node.h"
#include "animation/blend_node_control.h"
#include "animation/skeleton.h"
#include "core/math_util.h"

namespace Yx {

namespace {

void DiscardSnapshot(BlendNode* node) {
    node->Unbind();
    delete node;
}

}  // namespace

// A rate of -1 marks the fade as not started, so the next UpdatePoseSource with a source sets rate
// and progress afresh from its blendTime.
void Skeleton::ClearSnapshots() {
    for (BlendNode* node : m_snapshots)
        DiscardSnapshot(node);
    m_snapshots.Clear();
    m_snapshotRate = -1.0f;
    m_snapshotProgress = 0.0f;
}

void Skeleton::UpdatePoseSource(Skeleton* source, const AnimMap* remap, float dt, float blendTime) {
    if (source == nullptr) {
        if (!m_snapshots.IsEmpty())
            ClearSnapshots();
        return;
    }
    // blendTime counts only on the first update after a clear; later calls keep the stored rate.
    // With blendTime 0.5 the rate is 2, so a dt of 0.1 brings progress to 0.2 within this same
    // call. Without a fade, progress starts at 1 and stays there.
    if (m_snapshotRate == -1.0f) {
        const bool fades = blendTime > 0.0f;
        m_snapshotRate = fades ? 1.0f / blendTime : 0.0f;
        m_snapshotProgress = fades ? 0.0f : 1.0f;
    }
    m_snapshotProgress = Min(m_snapshotProgress + m_snapshotRate * dt, 1.0f);

    // The old snapshots, taken aside: each of the source's clip nodes reuses
    // the first one after the last match that follows it.
    Array<BlendNode*>& old = m_snapshotScratch;
    std::swap(old, m_snapshots);
    m_snapshots.ClearKeepStorage();
    uint32_t searchFrom = 0;
    for (BlendNode* node : source->ActiveNodes()) {
        if (!node->IsControl())
            continue;
        BlendNode* snapshot = nullptr;
        // With old snapshots A, B, C and source nodes matching B and then A, B is reused and the
        // search resumes at C; A's node gets a new snapshot and the old A is discarded below.
        for (uint32_t k = searchFrom; k < old.Count(); ++k) {
            if (old[k] != nullptr && old[k]->SyncSnapshot(node, m_snapshotProgress)) {
                snapshot = old[k];
                old[k] = nullptr;
                searchFrom = k + 1;
                break;
            }
        }
        if (snapshot == nullptr)
            snapshot = node->CreateSnapshot(this, remap, m_snapshotProgress);
        // A negative PushBack means the snapshot was not stored, and nothing else would own it.
        if (snapshot != nullptr && m_snapshots.PushBack(snapshot) < 0)
            DiscardSnapshot(snapshot);
    }
    for (BlendNode* left : old)
        if (left != nullptr)
            DiscardSnapshot(left);
    old.ClearKeepStorage();
    if (m_snapshots.IsEmpty())
        return;

    // The source's breathing replaces this skeleton's own.
    const uint32_t last = m_snapshots.Count() - 1;
    if (m_snapshots[last]->Priority() == kAP_Breathe && !m_activeNodes.IsEmpty()) {
        uint32_t count = m_activeNodes.Count();
        while (count > 0 && m_activeNodes[count - 1]->Priority() == kAP_Breathe)
            --count;
        // The weight is replaced only if breathe nodes were cut from the tail; otherwise
        // m_breatheWeight keeps its value.
        if (count < m_activeNodes.Count()) {
            m_activeNodes.Resize(count);
            m_breatheWeight = 0.0f;
            for (BlendNode* snapshot : m_snapshots)
                if (snapshot->Priority() == kAP_Breathe)
                    m_breatheWeight += static_cast<BlendNode_Control*>(snapshot)->GetWeight();
        }
    }
    MergeByPriority(m_activeNodes, m_snapshots, m_snapshotScratch);
    MergeByPriority(m_eventNodes, m_snapshots, m_snapshotScratch);
}

// Both inputs must run from high to low priority. On a tie the merged node goes first: list 5, 3
// and merged 5, 4 give merged 5, list 5, merged 4, list 3.
void Skeleton::MergeByPriority(Array<BlendNode*>& list, const Array<BlendNode*>& merged, Array<BlendNode*>& scratch) {
    scratch.ClearKeepStorage();
    uint32_t i = 0;
    uint32_t j = 0;
    while (i < list.Count() || j < merged.Count()) {
        const bool takeMerged =
            j < merged.Count() && (i >= list.Count() || merged[j]->Priority() >= list[i]->Priority());
        scratch.PushBack(takeMerged ? merged[j++] : list[i++]);
    }
    // The swap hands list the result and leaves its former storage for the next merge, so scratch
    // must be neither of the two inputs.
    std::swap(list, scratch);
    scratch.ClearKeepStorage();
}

}  // namespace Yx

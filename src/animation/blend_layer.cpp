// The layers of the blend stack: entries, fades and their evaluation.
#include <utility>

#include "animation/blend_node.h"
#include "animation/blend_stack.h"
#include "animation/skeleton.h"
#include "core/math_util.h"

namespace Yx {

namespace {

// The share a fade level gives: 3f² − 2f³, as written (no FMA, same bits on
// every peer).
float Smoothstep(float f) { return 3.0f * f * f - 2.0f * f * f * f; }

}  // namespace

// All three arrays count under the animation runtime tag: m_live holds the current entries, m_work
// takes the previous ones when UpdateFades compacts, and m_completed lists nodes whose completion
// listener is still to be told.
BlendLayer::BlendLayer()
    : m_live(kMEMTAG_AnimRuntime), m_work(kMEMTAG_AnimRuntime), m_completed(kMEMTAG_AnimRuntime) {}

BlendLayer::~BlendLayer() { Clear(); }

// Pointers to the node in m_completed are nulled before it can be deleted, so that list is not
// left dangling. The node is unbound and loses its stack position before its delete listener is
// asked. If the listener answers false, the node lives on detached from the layer, which no longer
// owns it.
void BlendLayer::Discard(BlendNode* node) {
    if (node == nullptr)
        return;
    for (BlendNode*& completed : m_completed)
        if (completed == node)
            completed = nullptr;
    node->Unbind();
    node->SetStackPosition(-1, -1);
    BlendNode::DeleteListener* listener = node->GetDeleteListener();
    if (listener != nullptr && !listener->OnNodeDelete(node))
        return;
    delete node;
}

// Puts node in the newest slot, reusing the last entry when that one has lost its node. A weight
// of zero or more sets the starting fade, capped at 1; a negative one starts at 0, or at 1 when
// the blend in is instant.
uint32_t BlendLayer::AddEntry(BlendNode* node, float blendIn, float blendOut, float weight) {
    if (m_live.IsEmpty() || m_live[m_live.Count() - 1].node != nullptr)
        m_live.PushBack(Entry{});
    const uint32_t slot = m_live.Count() - 1;
    Entry& entry = m_live[slot];
    entry = Entry{};
    entry.node = node;
    entry.blendOut = blendOut;
    const bool instant = blendIn < BlendStack::kMinSeconds;
    entry.fade = weight >= 0.0f ? Min(weight, 1.0f) : (instant ? 1.0f : 0.0f);
    // Fade gained per second: a blendIn of 0.5 gives 2, so a fade starting at 0 is full after half
    // a second.
    entry.rate = instant ? 1.0f : 1.0f / blendIn;
    entry.fadingOut = entry.rate < 0.0f ? 1 : 0;
    return slot;
}

// The fade runs down from wherever it stands: a blendOut of 0.5 gives a rate of -2, so an entry at
// fade 0.5 is out after a quarter second. A blendOut of kMinSeconds or less discards the node at
// once and leaves the slot empty, so the other slot numbers hold until UpdateFades compacts the
// array.
void BlendLayer::StopEntry(uint32_t slot) {
    Entry& entry = m_live[slot];
    if (entry.blendOut <= BlendStack::kMinSeconds) {
        BlendNode* node = entry.node;
        entry.node = nullptr;
        entry.weightDriven = 0;
        Discard(node);
        return;
    }
    entry.rate = -1.0f / entry.blendOut;
    entry.fadingOut = 1;
    entry.weightDriven = 0;
}

// An entry can outlast its node, so the entry count alone cannot answer this. Nodes set aside in
// m_work do not count.
bool BlendLayer::HoldsNode() const {
    for (const Entry& entry : m_live)
        if (entry.node != nullptr)
            return true;
    return false;
}

void BlendLayer::FadeOutAll(float seconds) {
    for (uint32_t slot = 0; slot < m_live.Count(); ++slot) {
        if (m_live[slot].node == nullptr)
            continue;
        m_live[slot].blendOut = seconds;
        StopEntry(slot);
    }
}

void BlendLayer::DiscardAll() {
    for (uint32_t slot = 0; slot < m_live.Count(); ++slot) {
        BlendNode* node = m_live[slot].node;
        // Emptied first, so the entry no longer points at the node while Discard runs its listener
        // and deletes it.
        m_live[slot].node = nullptr;
        Discard(node);
    }
    m_live.ClearKeepStorage();
}

// The work array is covered too, because nodes set aside by UpdateFades wait there for the next
// Evaluate. m_completed is cleared last since Discard still searches it.
void BlendLayer::Clear() {
    DiscardAll();
    for (Entry& entry : m_work) {
        BlendNode* node = entry.nodeToDelete;
        entry.nodeToDelete = nullptr;
        Discard(node);
    }
    m_pendingDeletions = 0;
    m_live.Clear();
    m_work.Clear();
    m_completed.Clear();
}

void BlendLayer::SetAside(Entry& entry) {
    entry.nodeToDelete = entry.node;
    entry.node = nullptr;
    ++m_pendingDeletions;
}

// Advances the fades, shares out the weights and compacts the entries. No node is deleted here:
// those that go are set aside for the Evaluate that follows.
void BlendLayer::UpdateFades(float dt) {
    if (m_live.IsEmpty())
        return;
    m_pendingDeletions = 0;
    bool emptied = false;
    for (Entry& entry : m_live) {
        if (entry.node == nullptr) {
            emptied = true;
            continue;
        }
        // Evaluate marked this entry when its node's Update returned false; its blend out starts
        // here.
        if (entry.completed) {
            if (entry.blendOut <= BlendStack::kMinSeconds) {
                SetAside(entry);
                continue;
            }
            entry.rate = -1.0f / entry.blendOut;
            entry.weightDriven = 0;
            entry.fadingOut = 1;
        }
        entry.fade = Min(entry.fade + entry.rate * dt, 1.0f);
        if (entry.fadingOut) {
            // Held at zero instead of being set aside, so the node can be faded up again.
            if (entry.weightDriven || entry.keep)
                entry.fade = Max(entry.fade, 0.0f);
            else if (entry.fade <= BlendStack::kMinSeconds)
                SetAside(entry);
        }
    }
    // The newest entry takes its share first; older ones get what is left.
    const uint32_t count = m_live.Count();
    float remaining = 1.0f;
    uint32_t oldest = count;
    for (uint32_t i = count; i-- > 0 && remaining > 0.0f;) {
        Entry& entry = m_live[i];
        if (entry.node != nullptr) {
            // With the newest fade at 0.5, Smoothstep gives 0.75 - 0.25 = 0.5; an older entry at
            // fade 1 is then cut from 1 to the remaining 0.5, and anything older still is covered.
            entry.weight = Min(Smoothstep(entry.fade), remaining);
            remaining = Max(remaining - entry.weight, 0.0f);
        }
        oldest = i;
    }
    // Every entry stays: the live array already is what the copy below
    // would make.
    if (!emptied && m_pendingDeletions == 0 && oldest == 0)
        return;
    // The live and work arrays trade buffers; the entries that stay go back
    // to the live array in order, and the work array keeps those set aside.
    // The nodes' cached slots may go stale here; FindNode corrects them.
    std::swap(m_live, m_work);
    m_live.ClearKeepStorage();
    for (uint32_t i = oldest; i < count; ++i) {
        Entry& entry = m_work[i];
        if (entry.node == nullptr)
            continue;
        m_live.PushBack(entry);
        entry.node = nullptr;
    }
    // Covered by newer entries.
    for (uint32_t i = 0; i < oldest; ++i)
        if (m_work[i].node != nullptr)
            SetAside(m_work[i]);
}

// Expects the weights of the preceding UpdateFades. Nodes set aside there are discarded first,
// then the live ones are updated from oldest to newest.
void BlendLayer::Evaluate(BlendStack& stack, float dt) {
    if (m_pendingDeletions > 0) {
        for (Entry& entry : m_work) {
            BlendNode* node = entry.nodeToDelete;
            entry.nodeToDelete = nullptr;
            Discard(node);
        }
        m_pendingDeletions = 0;
    }
    Skeleton* skeleton = stack.GetSkeleton();
    const uint32_t count = m_live.Count();
    for (uint32_t i = 0; i < count; ++i) {
        Entry& entry = m_live[i];
        BlendNode* node = entry.node;
        if (i + 1 < count)
            __builtin_prefetch(m_live[i + 1].node);
        if (node == nullptr)
            continue;
        if (entry.fadingOut)
            node->FlushEvents();
        else if (skeleton != nullptr)
            skeleton->AddEventNode(node);
        if (!node->Update(entry.weight, dt)) {
            entry.completed = 1;
            if (node->GetCompleteListener() != nullptr) {
                m_completed.PushBack(node);
                ++stack.m_completedCount;
            }
        }
    }
}

}  // namespace Yx

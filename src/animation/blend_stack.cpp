/*
 * Keeps a skeleton's blend nodes in layers indexed by priority and advances them each tick.
 * AddNode binds a node and enters it in its layer; the stop, fade and weight calls locate it
 * through FindNode and change its entry. Evaluate stores the time step and runs Run, directly or
 * as a task, and then has the skeleton begin composing. Nodes that complete are collected per
 * layer until NotifyCompleted calls their listeners. MirrorLayer copies one layer from another
 * stack, reusing the nodes already there where it can.
 */
#include "animation/blend_stack.h"

#include <cstring>

#include "animation/animation_priority.h"
#include "animation/blend_node.h"
#include "animation/blend_node_control.h"
#include "animation/skeleton.h"
#include "core/memory.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

BlendStack::BlendStack(Skeleton* skeleton)
    : m_layers(kMEMTAG_AnimRuntime), m_skeleton(skeleton), m_task(this, &BlendStack::RunTask, &BlendStack::CompleteTask) {}

// Because this is noexcept, a null result makes the new expression skip the constructor and yield
// null.
void* BlendStack::operator new(size_t size) noexcept { return Memory::NewAnimRuntime(size); }

void BlendStack::operator delete(void* block) noexcept { Memory::Free(block); }

BlendStack::~BlendStack() {
    for (BlendLayer& layer : m_layers)
        layer.Clear();
}

// Layers are dense: priority 3 on an empty stack creates layers 0 to 3. Callers check the range
// first, since -1 would convert to 4294967295, wrap to 0 when 1 is added and resize the array to
// nothing. Growing may move the layers, so references to them must not be held across this call.
BlendLayer& BlendStack::EnsureLayer(int32_t priority) {
    if (m_layers.Count() <= uint32_t(priority))
        m_layers.Resize(uint32_t(priority) + 1);
    return m_layers[uint32_t(priority)];
}

BlendLayer* BlendStack::GetLayer(int32_t priority) {
    return priority >= 0 && uint32_t(priority) < m_layers.Count() ? &m_layers[uint32_t(priority)] : nullptr;
}

bool BlendStack::FadeOutLayer(int32_t priority, float seconds) {
    BlendLayer* layer = GetLayer(priority);
    if (layer == nullptr)
        return false;
    layer->FadeOutAll(seconds);
    return true;
}

void BlendStack::SetLayerCount(uint32_t n) {
    for (uint32_t l = n; l < m_layers.Count(); ++l)
        m_layers[l].Clear();
    m_layers.Resize(n);
}

bool BlendStack::AddNode(BlendNode* node, int32_t priority, float blendIn, float blendOut, float weight) {
    if (node == nullptr || node->LayerIndex() >= 0 || priority < 0 || priority >= kAP_Count) {
        Trace::Printf(TT_Anim, TL_Warning, "BlendStack::AddNode: refused %s at priority %d",
                      node == nullptr ? "a null node" : node->LayerIndex() >= 0 ? "a node already on a stack" : "a node",
                      priority);
        return false;
    }
    node->SetPriority(priority);
    // The slot is unknown until AddEntry returns it, so -1 stands in while the node is bound.
    node->SetStackPosition(int16_t(priority), -1);
    node->Bind(m_skeleton);
    BlendLayer& layer = EnsureLayer(priority);
    const uint32_t slot = layer.AddEntry(node, blendIn, blendOut, weight);
    node->SetStackPosition(int16_t(priority), int16_t(slot));
    TraceAdd(node, priority, weight);
    return true;
}

void BlendStack::TraceAdd(const BlendNode* node, int32_t priority, float weight) const {
    Entity* owner = m_skeleton != nullptr ? m_skeleton->GetOwner() : nullptr;
    if (owner == nullptr || !IsSyncTraced(owner->GetWorld()))
        return;
    // The weight is logged as its bit pattern, so two runs that differ in the last bit differ in
    // the trace: 1.0 prints as 0x3F800000 and the default -1 as 0xBF800000.
    uint32_t bits;
    std::memcpy(&bits, &weight, sizeof bits);
    if (node->IsControl()) {
        const char* clip = static_cast<const BlendNode_Control*>(node)->GetClip().GetName();
        const String fields =
            String::Format(" %s 0x%08X 0x%08X %s", owner->CStr(), uint32_t(priority), bits, clip != nullptr ? clip : "");
        WriteSyncTraceLine(owner->GetWorld(), "Adding Control Node     ", fields.CStr());
    } else {
        const String fields = String::Format(" %s 0x%08X 0x%08X", owner->CStr(), uint32_t(priority), bits);
        WriteSyncTraceLine(owner->GetWorld(), "Adding nonControl Node  ", fields.CStr());
    }
}

bool BlendStack::FindNode(BlendNode* node, uint32_t& layer, uint32_t& slot) {
    // Emptied entries hold a null node, so a null argument would otherwise match one of them.
    if (node == nullptr)
        return false;
    // The cached position is only a hint, because entries shift when older ones leave: a node
    // cached at slot 2 may now be at slot 1. Each candidate is therefore confirmed by comparing
    // pointers. On failure layer and slot stay unwritten, so callers read them only after true.
    const int32_t cachedLayer = node->LayerIndex();
    const int32_t cachedSlot = node->SlotIndex();
    if (cachedLayer >= 0 && uint32_t(cachedLayer) < m_layers.Count()) {
        const Array<BlendLayer::Entry>& entries = m_layers[uint32_t(cachedLayer)].m_live;
        if (cachedSlot >= 0 && uint32_t(cachedSlot) < entries.Count() && entries[uint32_t(cachedSlot)].node == node) {
            layer = uint32_t(cachedLayer);
            slot = uint32_t(cachedSlot);
            return true;
        }
        for (uint32_t s = 0; s < entries.Count(); ++s) {
            if (entries[s].node == node) {
                node->SetStackPosition(int16_t(cachedLayer), int16_t(s));
                layer = uint32_t(cachedLayer);
                slot = s;
                return true;
            }
        }
    }
    for (uint32_t l = 0; l < m_layers.Count(); ++l) {
        const Array<BlendLayer::Entry>& entries = m_layers[l].m_live;
        for (uint32_t s = 0; s < entries.Count(); ++s) {
            if (entries[s].node == node) {
                node->SetStackPosition(int16_t(l), int16_t(s));
                layer = l;
                slot = s;
                return true;
            }
        }
    }
    return false;
}

bool BlendStack::Find(BlendNode* node, uint32_t& layer, uint32_t& slot, const char* caller) {
    if (FindNode(node, layer, slot))
        return true;
    Trace::Printf(TT_Anim, TL_Warning, "BlendStack::%s: the node is not on this stack; nothing changes", caller);
    return false;
}

bool BlendStack::StopNode(BlendNode* node) {
    uint32_t layer, slot;
    if (!Find(node, layer, slot, "StopNode"))
        return false;
    m_layers[layer].StopEntry(slot);
    return true;
}

bool BlendStack::FadeOutNode(BlendNode* node, float seconds) {
    uint32_t layer, slot;
    if (!Find(node, layer, slot, "FadeOutNode"))
        return false;
    // The new blend-out has to be in place first, as stopping the entry uses it.
    m_layers[layer].m_live[slot].blendOut = seconds;
    m_layers[layer].StopEntry(slot);
    return true;
}

bool BlendStack::SetNodeWeight(BlendNode* node, float seconds, float delta) {
    uint32_t layer, slot;
    if (!Find(node, layer, slot, "SetNodeWeight"))
        return false;
    BlendLayer::Entry& entry = m_layers[layer].m_live[slot];
    entry.weightDriven = 1;
    // Zero and negative times take this branch too, which keeps them out of the division below.
    // Otherwise delta -0.5 over 0.25 s gives a rate of -2 per second. A delta of 0 jumps the fade
    // to 1 here, but leaves it unchanged in the timed branch.
    if (seconds < kMinSeconds) {
        entry.fade = delta >= 0.0f ? 1.0f : 0.0f;
        entry.rate = delta;
    } else {
        entry.rate = delta / seconds;
    }
    entry.fadingOut = entry.rate < 0.0f ? 1 : 0;
    return true;
}

float BlendStack::GetNodeFade(BlendNode* node) {
    uint32_t layer, slot;
    return FindNode(node, layer, slot) ? m_layers[layer].m_live[slot].fade : 0.0f;
}

void BlendStack::Evaluate(float dt, TaskDispatcher* dispatcher) {
    // Stored before dispatching because both the task and its completion read the step from the
    // stack.
    m_dt = dt;
    if (dispatcher != nullptr) {
        m_task.Dispatch(dispatcher);
        return;
    }
    Run();
    if (m_skeleton != nullptr)
        m_skeleton->BeginCompose(m_dt, nullptr);
}

void BlendStack::RunStep(float dt) {
    m_dt = dt;
    Run();
}

void BlendStack::Run() {
    if (m_skeleton != nullptr)
        m_skeleton->BeginEvaluation();
    // The next layer's entries are fetched while this one's are updated.
    for (uint32_t l = m_layers.Count(); l-- > 0;) {
        if (l > 0)
            __builtin_prefetch(m_layers[l - 1].m_live.Data());
        m_layers[l].UpdateFades(m_dt);
    }
    // A second pass, so the fades of all layers are settled before the first node is updated. The
    // unsigned countdown tests before it decrements, so it includes layer 0 and does nothing on an
    // empty stack.
    for (uint32_t l = m_layers.Count(); l-- > 0;)
        m_layers[l].Evaluate(*this, m_dt);
}

void BlendStack::RunTask(BlendStack* stack, TaskDispatcher::ThreadTask*) { stack->Run(); }

void BlendStack::CompleteTask(BlendStack* stack, TaskDispatcher* dispatcher, TaskDispatcher::ThreadTask*) {
    if (stack->m_skeleton != nullptr)
        stack->m_skeleton->BeginCompose(stack->m_dt, dispatcher);
}

void BlendStack::NotifyCompleted() {
    if (m_completedCount == 0)
        return;
    // A listener may stop nodes (which forgets them in these lists) or add
    // nodes (which may move the layers): everything is looked up afresh.
    for (uint32_t l = 0; l < m_layers.Count(); ++l) {
        for (uint32_t i = 0; i < m_layers[l].m_completed.Count(); ++i) {
            // The node is not touched after its listener returns, since the listener may have
            // caused its deletion. The lists are emptied only after the whole walk, so the indices
            // stay valid during the callbacks.
            BlendNode* node = m_layers[l].m_completed[i];
            if (node == nullptr)
                continue;
            if (BlendNode::CompleteListener* listener = node->GetCompleteListener())
                listener->OnNodeComplete(node);
        }
    }
    for (BlendLayer& layer : m_layers)
        layer.m_completed.ClearKeepStorage();
    m_completedCount = 0;
}

void BlendStack::MirrorLayer(int32_t priority, BlendStack& source, const BlendMirrorContext& context) {
    BlendLayer* from = source.GetLayer(priority);
    if (from == nullptr) {
        if (BlendLayer* own = GetLayer(priority))
            own->DiscardAll();
        return;
    }
    if (priority < 0 || priority >= kAP_Count)
        return;
    BlendLayer& layer = EnsureLayer(priority);
    const uint32_t count = from->m_live.Count();
    // Padding with empty entries gives every source index a slot here, and all growth happens
    // before the loop below takes references into the array.
    while (layer.m_live.Count() < count)
        layer.m_live.PushBack(BlendLayer::Entry{});
    auto freshClone = [&](BlendNode* original) -> BlendNode* {
        BlendNode* clone = original->Clone(context.remap);
        if (clone == nullptr)
            return nullptr;
        clone->MarkAsCopy();
        clone->SetPriority(priority);
        clone->Bind(context.skeleton);
        return clone;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const BlendLayer::Entry& sourceEntry = from->m_live[i];
        BlendLayer::Entry& entry = layer.m_live[i];
        BlendNode* original = sourceEntry.node;
        if (original == nullptr) {
            // The pointer is saved and the entry emptied before Discard, so the entry does not
            // name a node that is being deleted.
            BlendNode* old = entry.node;
            entry = BlendLayer::Entry{};
            layer.Discard(old);
            continue;
        }
        // A node already in the slot is kept if its id matches and it accepts the source's state.
        // Otherwise it is discarded and one fresh clone is tried. A first clone that fails is not
        // yet in the entry, so it needs its own Discard.
        BlendNode* mine = entry.node != nullptr ? entry.node : freshClone(original);
        if (mine == nullptr || mine->Id() != original->Id() || !original->CopyStateTo(context.remap, mine)) {
            if (mine != nullptr && mine != entry.node)
                layer.Discard(mine);
            BlendNode* old = entry.node;
            entry.node = nullptr;
            layer.Discard(old);
            mine = freshClone(original);
            if (mine != nullptr && !original->CopyStateTo(context.remap, mine)) {
                layer.Discard(mine);
                mine = nullptr;
            }
        }
        if (mine == nullptr) {
            entry = BlendLayer::Entry{};
            // The emptied entry stays, so later slots keep the same index as in the source.
            entry.keep = 1;
            continue;
        }
        // Copying the whole entry brings over the fade, rate and flags, but also pointers to nodes
        // the source owns. Both are replaced at once; otherwise two layers would own the same
        // node.
        entry = sourceEntry;
        entry.node = mine;
        entry.nodeToDelete = nullptr;
        mine->SetStackPosition(int16_t(priority), int16_t(i));
    }
    // With 5 entries here and 3 in the source, slots 3 and 4 give up their nodes before the array
    // is cut.
    for (uint32_t i = count; i < layer.m_live.Count(); ++i) {
        BlendNode* old = layer.m_live[i].node;
        layer.m_live[i].node = nullptr;
        layer.Discard(old);
    }
    layer.m_live.Resize(count);
}

BlendNode* BlendStack::Iterator::Next(float* fade, int32_t* priority) {
    while (m_layer < m_stack.m_layers.Count()) {
        const Array<BlendLayer::Entry>& entries = m_stack.m_layers[m_layer].m_live;
        while (m_slot < entries.Count()) {
            // The slot advances before the node is returned, so the next call resumes behind it.
            // At the end the position stays past the last layer: further calls return null,
            // leaving fade and priority unwritten, until Begin or until a layer is added.
            const BlendLayer::Entry& entry = entries[m_slot++];
            if (entry.node == nullptr)
                continue;
            if (fade != nullptr)
                *fade = entry.fade;
            if (priority != nullptr)
                *priority = int32_t(m_layer);
            return entry.node;
        }
        ++m_layer;
        m_slot = 0;
    }
    return nullptr;
}

}  // namespace Yx

/*
 * Keeps a table of weighted settings overrides and blends them into a frame's settings. Add binds
 * the caller's descriptions into modifiers the override owns and enters it both in a slot array,
 * which resolves handles, and in a list, which holds the order; Remove must take it out of both.
 * Blend walks the list from the newest entry back, and each kind of setting keeps its own running
 * total of the weight taken.
 */
#include "render/scene/settings_override.h"

#include <new>

#include "core/memory.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_modifier.h"
#include "render/scene/data/render_settings_data.h"

namespace Yx {

namespace {

// Null descriptions and those that do not bind are skipped, so out may end up shorter than the
// input. The bound modifiers belong to out and are deleted by DeleteAll.
void Compile(const ModifierDescriptions& descriptions, const AttributeList& list, Array<AttributeModifier*>& out) {
    for (const AttributeModifier* description : descriptions) {
        if (description == nullptr)
            continue;
        if (AttributeModifier* bound = description->Bind(list))
            out.PushBack(bound);
    }
}

void DeleteAll(Array<AttributeModifier*>& modifiers) {
    for (AttributeModifier* modifier : modifiers)
        delete modifier;
    modifiers.ClearKeepStorage();
}

// Advances and applies one kind's modifiers with its share of weight; the
// share taken so far grows by what this override took.
void ApplyShare(Array<AttributeModifier*>& modifiers, void* target, float weight, float step, float& taken) {
    // With weights 0.7 (newest) and 0.6, the first takes 0.7 and the second the remaining 0.3.
    // Their blend factors are 0.7 * 0.7 = 0.49 and 0.6 * 0.3 = 0.18, and older overrides get
    // nothing.
    const float left = 1.0f - taken;
    const float share = weight < left ? weight : left;
    // Returning here also skips Update, so modifiers without a share do not advance in time.
    if (!(share > 0.0f))
        return;
    for (AttributeModifier* modifier : modifiers) {
        modifier->Update(step);
        modifier->SetWeight(weight * share);
        modifier->Apply(target);
    }
    // The share counts even if the override has no modifiers of this kind.
    taken += share;
}

// The entry was built by placement new in a block from Memory::Alloc, so it needs an explicit
// destructor call and Memory::Free instead of delete.
void Destroy(SettingsOverride* entry) {
    entry->~SettingsOverride();
    Memory::Free(entry);
}

}  // namespace

SettingsOverride::SettingsOverride(const ModifierDescriptions& post, const ModifierDescriptions& fog,
                                   const ModifierDescriptions& perf, bool keep_)
    : keep(keep_) {
    Compile(post, PostSettings::GetAttributeList(), postModifiers);
    Compile(fog, FogSettings::GetAttributeList(), fogModifiers);
    Compile(perf, PerfSettings::GetAttributeList(), perfModifiers);
}

SettingsOverride::~SettingsOverride() {
    DeleteAll(postModifiers);
    DeleteAll(fogModifiers);
    DeleteAll(perfModifiers);
}

SettingsOverrideTable::~SettingsOverrideTable() {
    for (SettingsOverride* entry : m_list)
        Destroy(entry);
}

void SettingsOverrideTable::Add(const ModifierDescriptions& post, const ModifierDescriptions& fog,
                                const ModifierDescriptions& perf, Handle* handle, float weight, bool keep) {
    if (post.IsEmpty() && fog.IsEmpty() && perf.IsEmpty())
        return;
    if (handle != nullptr)
        Remove(*handle);
    void* block = Memory::Alloc(sizeof(SettingsOverride), alignof(SettingsOverride), kMEMTAG_SceneGraph);
    if (block == nullptr)
        return;  // the allocator reported it; the caller's handle names nothing now
    SettingsOverride* entry = ::new (block) SettingsOverride(post, fog, perf, keep);
    entry->weight = weight;
    entry->handle = m_slots.Add(entry);
    // If either registration fails, the slot and the entry are both undone. The caller's handle is
    // written only after success.
    if (entry->handle.IsNull() || m_list.PushBack(entry) < 0) {
        m_slots.Free(entry->handle);
        Destroy(entry);
        return;
    }
    if (handle != nullptr)
        *handle = entry->handle;
}

void SettingsOverrideTable::Remove(const Handle& handle) {
    // The array check turns away handles from another table before their index is used here.
    SettingsOverride* entry = handle.array == &m_slots ? m_slots.Free(handle) : nullptr;
    if (entry == nullptr)
        return;
    // The argument may be a reference to this very field, so handle must not be read after this
    // line.
    entry->handle = Handle();
    m_list.Remove(entry);  // keeps the order of the others
    Destroy(entry);
}

SettingsOverride* SettingsOverrideTable::Find(const Handle& handle) const {
    return handle.array == &m_slots ? m_slots.Get(handle.index, handle.generation) : nullptr;
}

void SettingsOverrideTable::Blend(PostSettings& post, FogSettings& fog, PerfSettings& perf, float timeStep,
                                  bool overrideCamera) {
    float postTaken = 0.0f;
    float fogTaken = 0.0f;
    float perfTaken = 0.0f;
    for (uint32_t i = m_list.Count(); i-- > 0;) {
        SettingsOverride& entry = *m_list[i];
        // A skipped override takes no post share, leaving it to older ones; its fog and
        // performance modifiers still apply.
        if (!overrideCamera || entry.keep)
            ApplyShare(entry.postModifiers, &post, entry.weight, timeStep, postTaken);
        ApplyShare(entry.fogModifiers, &fog, entry.weight, kFixedStep, fogTaken);
        ApplyShare(entry.perfModifiers, &perf, entry.weight, kFixedStep, perfTaken);
    }
}

}  // namespace Yx

// Settings overrides: weighted sets of attribute modifiers on the frame's
// post-processing, fog and performance settings, which environment
// triggers, buffs and post-processing events add and remove through
// handles. Each frame blends them in, newest first, until the weights of
// each kind add up to 1.
//
// Ownership: the table owns its overrides and each override its compiled
// modifiers; the modifier descriptions stay with the caller. Threading: main
// thread only (the frame copy runs there too).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/slot_array.h"

namespace Yx {

class AttributeModifier;
class FogSettings;
class PerfSettings;
class PostSettings;

// The caller's modifier descriptions (not owned).
using ModifierDescriptions = Array<const AttributeModifier*>;

class SettingsOverride {
public:
    using Handle = PoolHandle<SettingsOverride>;

    // Binds each description to the attribute list of the settings type it
    // is listed for; a description that names no attribute of that type is
    // left out silently.
    SettingsOverride(const ModifierDescriptions& post, const ModifierDescriptions& fog,
                     const ModifierDescriptions& perf, bool keep);
    ~SettingsOverride();
    SettingsOverride(const SettingsOverride&) = delete;
    SettingsOverride& operator=(const SettingsOverride&) = delete;

    // The compiled modifiers, owned.
    Array<AttributeModifier*> postModifiers;
    Array<AttributeModifier*> fogModifiers;
    Array<AttributeModifier*> perfModifiers;
    float weight = 1.0f;
    Handle handle;  // its own place in the table
    // Keeps applying its post modifiers while an override camera is active.
    bool keep = false;
};

class SettingsOverrideTable {
public:
    using Handle = SettingsOverride::Handle;
    // The step fog and performance modifiers advance by, whatever the frame's.
    static constexpr float kFixedStep = 0.033f;

    SettingsOverrideTable() = default;
    // Destroys the overrides still registered.
    ~SettingsOverrideTable();
    SettingsOverrideTable(const SettingsOverrideTable&) = delete;
    SettingsOverrideTable& operator=(const SettingsOverrideTable&) = delete;

    // With all three lists empty nothing happens (*handle is left as it
    // was). Otherwise the override *handle names, if any, is removed, a new
    // one is built with weight and keep, and *handle names it. The list is
    // not bounded: every Add needs its Remove.
    void Add(const ModifierDescriptions& post, const ModifierDescriptions& fog, const ModifierDescriptions& perf,
             Handle* handle, float weight, bool keep);
    // Destroys the override handle names; a stale, foreign or null handle
    // does nothing.
    void Remove(const Handle& handle);
    // The override a handle names, or null.
    SettingsOverride* Find(const Handle& handle) const;

    // Blends the overrides into the frame's copies, newest first: each kind
    // takes min(weight, what is left of 1) of each override, its modifiers
    // advanced (post by timeStep seconds, fog and performance by kFixedStep)
    // and applied with blend factor weight * share. While an override camera
    // is active, post modifiers of overrides without keep are skipped.
    void Blend(PostSettings& post, FogSettings& fog, PerfSettings& perf, float timeStep, bool overrideCamera);

    // Debug queries: overrides registered, and slots ever made.
    uint32_t Count() const { return m_list.Count(); }
    uint32_t SlotCount() const { return m_slots.SlotCount(); }
    // In order of registration.
    const Array<SettingsOverride*>& List() const { return m_list; }

private:
    SlotArray<SettingsOverride> m_slots = SlotArray<SettingsOverride>(kMEMTAG_SceneGraph);
    Array<SettingsOverride*> m_list = Array<SettingsOverride*>(kMEMTAG_SceneGraph);
};

}  // namespace Yx

// EffectManager: the one owner of every running effect. It creates
// EffectInstances of Effect resources and hands out EffectHandles that stay
// safe to hold after the instance is gone, keeps the running instances in
// one list per simulation world, ticks a list when its world ticks, deletes
// instances that have finished, and counts the live instances of each effect
// so that its drawing resources stay resident while one runs.
//
// Lists 0, 1, 2 and 4 are ticked by the game rules once per Game tick; list 3
// by the LocalGame world's step (the manager fills that slot while it lives).
// Handle values are not simulation state: nothing may hash, trace or order
// them, only resolve them.
//
// Ownership: the application creates the one manager and deletes it at
// shut-down. Threading: main thread only.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/quat.h"
#include "core/slot_array.h"
#include "core/vec3.h"
#include "effects/effect_instance.h"
#include "resources/rs_ref.h"

namespace Yx {

class Effect;
class Entity;

// How DestroyEffect ends an effect.
enum class EffectEnd {
    kWindDown,     // lights and meshes fade, decals stop; deleted when done
    kImmediately,  // the event instances go at once
};

class EffectManager {
public:
    static constexpr int32_t kWorldCount = 5;

    EffectManager();
    virtual ~EffectManager();
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    static EffectManager* Get();

    // The handle of a new instance, or the null handle (disabled manager,
    // unresolvable effect, empty timeline, world outside 0-4). kindMask
    // selects the event kinds (-1 all); durationScale multiplies the
    // effect's; without start the caller starts the instance later. A
    // reference that names a row whose record does not load is logged once
    // for each prototype of owner that asks for it.
    virtual EffectHandle CreateEffect(const RsRef<Effect>& effect, const vec3& position, float scale,
                                      const quat& orientation, int32_t world, Entity* owner, int32_t kindMask,
                                      float durationScale, bool start);
    // Nothing for a null or stale handle; either way the handle stops
    // resolving at once.
    virtual void DestroyEffect(const EffectHandle& handle, EffectEnd end);
    // Ticks the list of one world (dt in seconds).
    virtual void Tick(float dt, int32_t world);
    // Releases and deletes every instance of every list.
    virtual void DisableAndClear();

    EffectInstance* Resolve(const EffectHandle& handle) const { return handle.Get(); }
    uint32_t LiveCount() const { return m_slots.UsedCount(); }
    uint32_t ListCount(int32_t world) const {
        return world >= 0 && world < kWorldCount ? uint32_t(m_lists[world].size()) : 0;
    }
    // Live instances of effect (those winding down after DestroyEffect too).
    int32_t InstanceCount(const RsRef<Effect>& effect) const;

    // Logs, once for each pair, that the effect effectName named by namedBy
    // (a prototype or a record) is missing; true when this call logged. For
    // the places that still hold the name: a reference to a name that no
    // pack holds is null and carries no name.
    static bool ReportMissingEffect(const char* effectName, const char* namedBy);

private:
    void ReleaseInstance(EffectInstance& instance);

    SlotArray<EffectInstance> m_slots{kMEMTAG_Effect};
    std::vector<EffectInstance*> m_lists[kWorldCount];
    bool m_disabled = false;
    // Keyed by the reference word; decides render residency only and is
    // never iterated.
    std::unordered_map<uint32_t, int32_t> m_counts;
    void (*m_previousLocalTick)(float) = nullptr;
};

// Marks code that acts for the local view only: a presentation list's tick
// (the manager opens one around lists 1 to 4), a camera, HUD or sound
// reaction. A world-0 effect created inside one, directly or as a nested
// child, would exist on this peer alone, so debug builds assert on it; the
// effect is still created. Scopes nest. Main thread only.
class LocalOnlyEffectScope {
public:
    LocalOnlyEffectScope();
    ~LocalOnlyEffectScope();
    LocalOnlyEffectScope(const LocalOnlyEffectScope&) = delete;
    LocalOnlyEffectScope& operator=(const LocalOnlyEffectScope&) = delete;

    static bool Active();
};

// The shortcut most game code uses: scale 1, all kinds, duration scale 1,
// started at once.
EffectHandle SpawnEffect(Entity* owner, int32_t world, const RsRef<Effect>& effect, const vec3& position,
                         const quat& orientation);

}  // namespace Yx

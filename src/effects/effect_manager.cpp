/*
 * Creates, ticks and deletes the effect instances, kept in one list per world and reached from
 * outside through slot handles. CreateEffect adds an instance to the slots, the per-effect count
 * and its world's list; ReleaseInstance undoes the first two, and the list entry goes when Tick or
 * DisableAndClear deletes the object. The count decides when an effect's render resources are
 * referenced and released. The first manager built becomes the global one and hooks the local
 * world's tick into the presentation.
 */
#include "effects/effect_manager.h"

#include <mutex>
#include <optional>

#include "core/assert.h"
#include "core/trace.h"
#include "effects/effect.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "render/scene/render_residency.h"
#include "sim/sim_hooks.h"

namespace Yx {

namespace {

EffectManager* g_effects = nullptr;
// A depth and not a flag, so that leaving an inner scope does not end the outer one.
int32_t g_localOnlyDepth = 0;

// The (effect, named by) pairs logged so far, for the whole process: a
// missing effect is asked for again at every shot or hit.
std::set<std::pair<std::string, std::string>>& ReportedMisses() {
    static std::set<std::pair<std::string, std::string>> reported;
    return reported;
}

// The name-level reports may come from the loading thread.
std::mutex& ReportedMissesLock() {
    static std::mutex lock;
    return lock;
}

void TickLocalGameEffects(float step) {
    if (g_effects != nullptr)
        g_effects->Tick(step, WORLD_LocalGame);
}

}  // namespace

// A manager built while another is registered leaves the global pointer and the hook alone.
EffectManager::EffectManager() {
    if (g_effects != nullptr)
        return;
    g_effects = this;
    PresentationHooks hooks = GetPresentationHooks();
    // Kept so that the destructor can put the earlier hook back.
    m_previousLocalTick = hooks.tickLocalEffects;
    hooks.tickLocalEffects = &TickLocalGameEffects;
    SetPresentationHooks(hooks);
}

EffectManager::~EffectManager() {
    // Runs for an unregistered manager too, since it may hold instances of its own.
    DisableAndClear();
    if (g_effects != this)
        return;
    g_effects = nullptr;
    PresentationHooks hooks = GetPresentationHooks();
    // A hook that someone else has installed since then is left in place.
    if (hooks.tickLocalEffects == &TickLocalGameEffects) {
        hooks.tickLocalEffects = m_previousLocalTick;
        SetPresentationHooks(hooks);
    }
}

EffectManager* EffectManager::Get() { return g_effects; }

LocalOnlyEffectScope::LocalOnlyEffectScope() { ++g_localOnlyDepth; }
LocalOnlyEffectScope::~LocalOnlyEffectScope() { --g_localOnlyDepth; }
bool LocalOnlyEffectScope::Active() { return g_localOnlyDepth > 0; }

// Counts instances until they are released: one that is winding down still counts, while one ended
// at once does not, even before its object is deleted.
int32_t EffectManager::InstanceCount(const RsRef<Effect>& effect) const {
    auto it = m_counts.find(effect.Value());
    return it != m_counts.end() ? it->second : 0;
}

EffectHandle EffectManager::CreateEffect(const RsRef<Effect>& effect, const vec3& position, float scale,
                                         const quat& orientation, int32_t world, Entity* owner, int32_t kindMask,
                                         float durationScale, bool start) {
    if (m_disabled || world < 0 || world >= kWorldCount)
        return EffectHandle();
    YX_ASSERT_MSG(world != WORLD_Game || !LocalOnlyEffectScope::Active(),
                  "a caller acting for the local view created a Game-world effect (or its nested children)");
    const Effect* resolved = effect.Get();
    if (resolved == nullptr) {
        // A null reference is no effect asked for; a row that does not load
        // is data gone wrong, which would otherwise show as nothing at all.
        if (effect.IsValid()) {
            const char* name = effect.GetName();
            const char* prototype = owner != nullptr ? owner->GetPrototypeName().CStr() : nullptr;
            ReportMissingEffect(name != nullptr ? name : "(unnamed row)",
                                prototype != nullptr && prototype[0] != 0 ? prototype : "(no owner prototype)");
        }
        return EffectHandle();
    }
    if (resolved->EventCount() == 0)
        return EffectHandle();
    auto* instance = new EffectInstance;
    if (instance == nullptr)
        return EffectHandle();
    const EffectHandle handle = m_slots.Add(instance);
    // Without a slot the instance could not be reached by handle, so it is dropped before any
    // count or list knows of it.
    if (handle.IsNull()) {
        delete instance;
        return EffectHandle();
    }
    int32_t& count = m_counts[effect.Value()];
    // Only the step from 0 to 1 takes the resource references below. With two plays of one effect
    // the second takes none, and the release that brings the count back to 0 gives them up.
    const int32_t oldCount = count++;
    instance->SetHandle(handle);
    instance->Init(effect, kindMask, position, scale, world, owner, orientation, durationScale);
    if (start)
        instance->Start();
    // An instance created with start false is listed as well; its ticks do nothing until someone
    // calls Start.
    m_lists[world].push_back(instance);
    if (oldCount == 0)
        RenderResidency::AddResourceListRefs(effect.Value());
    return handle;
}

// The handle is freed first, so it stops resolving even while the effect winds down. The object is
// not deleted here, because a running Tick may still hold its pointer; the next tick of its list
// that reaches it does that.
void EffectManager::DestroyEffect(const EffectHandle& handle, EffectEnd end) {
    // A handle from another manager's slot array is ignored.
    if (handle.array != &m_slots)
        return;
    EffectInstance* instance = m_slots.Free(handle);
    if (instance == nullptr)
        return;
    if (end == EffectEnd::kWindDown)
        instance->Kill();
    else if (instance->State() != kFXS_Finished)
        ReleaseInstance(*instance);
}

void EffectManager::ReleaseInstance(EffectInstance& instance) {
    // After a wind-down DestroyEffect has already freed this handle, so Free must accept a stale
    // one.
    m_slots.Free(instance.Handle());
    auto it = m_counts.find(instance.GetEffect().Value());
    if (it != m_counts.end()) {
        if (--it->second <= 0) {
            m_counts.erase(it);
            RenderResidency::ReleaseResourceListRefs(instance.GetEffect().Value());
        }
    }
    // Sets the finished state, which Tick and DisableAndClear test so that the count is not
    // lowered twice for one instance.
    instance.Finish();
}

void EffectManager::Tick(float dt, int32_t world) {
    if (world < 0 || world >= kWorldCount)
        return;
    // Only lines written inside the Game world's tick may enter its trace:
    // list 3 runs on the LocalGame world's own clock and writes none.
    const EntityWorld* traced = world != WORLD_LocalGame ? EntityWorld::Get(WORLD_Game) : nullptr;
    if (world == WORLD_Game)
        WriteSyncTraceLine(traced, "EffectManager Tick");
    // What the presentation lists run acts for the local view only.
    std::optional<LocalOnlyEffectScope> localOnly;
    // The optional keeps the scope open until Tick returns, so CreateEffect's assertion covers
    // whatever these instances create while they are ticked.
    if (world != WORLD_Game)
        localOnly.emplace();
    std::vector<EffectInstance*> taken;
    // Swapping the list out keeps the loop valid when an effect creates another in the same world,
    // since a push_back into the list being walked could move its storage.
    taken.swap(m_lists[world]);
    m_lists[world].reserve(taken.capacity());
    // Instances created while this runs land in the emptied list, ahead of
    // the survivors: they are first ticked at the next call.
    for (EffectInstance* instance : taken) {
        if (instance->Tick(dt)) {
            // An instance ended by DestroyEffect arrives here already finished and released, and
            // only needs deleting.
            if (instance->State() != kFXS_Finished)
                ReleaseInstance(*instance);
            delete instance;
        } else {
            m_lists[world].push_back(instance);
        }
    }
    if (traced != nullptr)
        WriteSyncTraceLine(traced, "EffectManager Tick End");
}

void EffectManager::DisableAndClear() {
    // Makes CreateEffect refuse while the lists are emptied, so teardown cannot add new instances.
    // The flag is cleared at the end and the manager can be used again.
    m_disabled = true;
    for (std::vector<EffectInstance*>& list : m_lists) {
        std::vector<EffectInstance*> taken;
        taken.swap(list);
        for (EffectInstance* instance : taken) {
            if (instance->State() != kFXS_Finished)
                ReleaseInstance(*instance);
            delete instance;
        }
    }
    m_disabled = false;
}

// True only for the first report of a pair. The same effect named by another prototype is a new
// pair and is logged again.
bool EffectManager::ReportMissingEffect(const char* effectName, const char* namedBy) {
    const std::string effect = effectName != nullptr ? effectName : "";
    const std::string by = namedBy != nullptr ? namedBy : "";
    if (effect.empty())
        return false;
    {
        // The lock covers the set alone and is let go before the trace is printed. emplace's
        // second is false for a pair already there.
        std::lock_guard<std::mutex> hold(ReportedMissesLock());
        if (!ReportedMisses().emplace(effect, by).second)
            return false;
    }
    Trace::Printf(TT_Default, TL_Warning, "Effect '%s' (named by %s) is missing: nothing is played", effect.c_str(),
                  by.c_str());
    return true;
}

// Plays at scale 1 with all event kinds and starts at once. The null handle can mean no manager, a
// refused world, or an effect that is missing or has no events.
EffectHandle SpawnEffect(Entity* owner, int32_t world, const RsRef<Effect>& effect, const vec3& position,
                         const quat& orientation) {
    EffectManager* manager = EffectManager::Get();
    if (manager == nullptr)
        return EffectHandle();
    return manager->CreateEffect(effect, position, 1.0f, orientation, world, owner, kAllEventKinds, 1.0f, true);
}

}  // namespace Yx

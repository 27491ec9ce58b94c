/*
 * Loads a set of objects with its collision and visuals once the first player is deep enough
 * inside a volume, and unloads it when that player leaves. NotifyListeners sees the entry, records
 * the tracked player and prefetches the clump; Load follows there or from a later Tick, when the
 * depth reaches the full edge width. Exit, removal and a change of the active flag go through
 * Unload, while Refresh swaps the scope when its name resolves to other data. A non-null m_scope
 * marks the loaded state throughout.
 */
#include "world/triggers/co_scope_trigger.h"

#include <cmath>

#include "core/string.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_clump.h"
#include "sim/sim_world.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/object_scope.h"
#include "world/level/scope_trigger_hooks.h"
#include "world/triggers/trigger_rules.h"

namespace Yx {

YX_RTTI_DEFINE(CoScopeTrigger, CoPlayerTrigger)

namespace {

// Priority classes: warming the cache on entry, then ahead of the build.
constexpr int kEntryPrefetchClass = 1;
constexpr int kLoadPrefetchClass = 2;

// Destroys the scope's entities and hands its domain to deletion; the
// scope keeps its objects and collision.
void ReleaseScopeDomain(ObjectScope& scope) {
    if (Domain* domain = scope.GetDomain()) {
        domain->DestroyEntities();
        domain->MarkForDeletion();
        domain->_RemoveFromNameTable();
        scope.ClearDomain();
    }
}

// The tile manager's seam: a game-state switch refreshes every scope
// trigger; a reload releases the loaded scopes' domains and then creates
// their placed objects again.
void RefreshAllScopeTriggers() {
    Array<CoScopeTrigger*> triggers;
    CollectScopeTriggers(triggers);
    for (CoScopeTrigger* trigger : triggers)
        trigger->Refresh();
}

// Appends to scopes without clearing it. The triggers keep m_scope and go on owning these
// pointers, so they still count as loaded, and none may unload before RecreateScopes has run.
void ReleaseScopesForReload(Array<ObjectScope*>& scopes) {
    Array<CoScopeTrigger*> triggers;
    CollectScopeTriggers(triggers);
    for (CoScopeTrigger* trigger : triggers) {
        if (ObjectScope* scope = trigger->GetLoadedScope()) {
            ReleaseScopeDomain(*scope);
            scopes.PushBack(scope);
        }
    }
}

void RecreateScopes(const Array<ObjectScope*>& scopes) {
    for (ObjectScope* scope : scopes)
        scope->CreatePlacedObjects();
}

// The lambda runs for its side effect during static initialisation; nothing reads the bool.
[[maybe_unused]] const bool g_scopeTriggerHooksInstalled = [] {
    ScopeTriggerHooks hooks;
    hooks.refreshAll = &RefreshAllScopeTriggers;
    hooks.releaseForReload = &ReleaseScopesForReload;
    hooks.recreate = &RecreateScopes;
    SetScopeTriggerHooks(hooks);
    return true;
}();

}  // namespace

const AttributeList& CoScopeTrigger::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoScopeTrigger, CoPlayerTrigger>([](AttributeDeclarer<CoScopeTrigger>& d) {
        d.Member("ScopeToLoad", &CoScopeTrigger::m_scopeToLoad);
        d.Member("DebugObjectDataToLoad", &CoScopeTrigger::m_debugData);
        d.Member("Offset", &CoScopeTrigger::m_offset);
        d.Accessor<float>(
            "EdgeWidth", [](const CoScopeTrigger& c) { return c.GetEdgeWidth(); },
            [](CoScopeTrigger& c, const float& v) { c.SetEdgeWidth(v); });
    });
}

CoScopeTrigger::CoScopeTrigger() = default;

CoScopeTrigger::~CoScopeTrigger() {
    Unload();
    DestroyClumpInstance();
}

void CoScopeTrigger::SetEdgeWidth(float width) {
    m_inverseEdgeWidth = InverseEdgeWidth(width);
}

void CoScopeTrigger::OnAdded() {
    CoPlayerTrigger::OnAdded();
    // OnRemoved leaves m_clump alone, so a trigger that is added again keeps its instance. If the
    // data does not resolve yet, Load can still succeed later, because it resolves the data again
    // and does not need the clump.
    const RsRef<ObjectData> data = ResolveObjectData();
    if (data.IsValid() && m_clump == nullptr)
        m_clump = MakeClumpInstance(data);
}

void CoScopeTrigger::OnRemoved() {
    Unload();
    CoPlayerTrigger::OnRemoved();
}

void CoScopeTrigger::OnActiveChanged() {
    CoPlayerTrigger::OnActiveChanged();
    // The base class has just emptied the occupants without a notification, so the exit branch of
    // NotifyListeners will not run and the scope must be unloaded directly.
    Unload();
}

RsRef<ObjectData> CoScopeTrigger::ResolveObjectData() const {
    if (m_scopeToLoad.IsEmpty())
        return m_debugData;
    const Level* level = Level::Current();
    if (level == nullptr || level->Data() == nullptr)
        return RsRef<ObjectData>();
    // The game state is part of the lookup, so one scope name can resolve to different data later;
    // Refresh compares for that.
    return level->Data()->GetPodScope(m_scopeToLoad, level->GameState());
}

float CoScopeTrigger::GetTrackedPlayerDepth() { return DepthWeight(*this, m_trackedPlayer.Get(), m_inverseEdgeWidth); }

void CoScopeTrigger::NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) {
    CoTriggerVolume::NotifyListeners(entered, exited);
    bool left = false;
    for (const TrackedEntry& entry : exited) {
        const Entity* tracked = m_trackedPlayer.Peek();
        // With no live tracked entity, any exit counts as the tracked player leaving.
        if (tracked == nullptr || entry.entity.Peek() == tracked) {
            left = true;
            break;
        }
    }
    Entity* first = FirstPlayerEntity();
    bool arrived = false;
    for (const TrackedEntry& entry : entered)
        arrived = arrived || (first != nullptr && entry.entity.Peek() == first);

    if (!left && !arrived)
        return;
    if (!left && arrived && m_scope == nullptr) {
        // Without a clump instance (the data did not resolve when the
        // trigger was added) there is nothing to prefetch.
        if (m_clump != nullptr) {
            m_clump->AddRef(1);
            m_clump->Prefetch(kEntryPrefetchClass);
        }
        m_trackedPlayer.Set(first);
        // With an edge width of 5, arriving 3 units deep gives 0.6 and only prefetches; Tick loads
        // later. Arriving 5 or more units deep, as after a teleport, loads at once.
        if (GetTrackedPlayerDepth() >= 1.0f)
            Load();
    } else if (left && !arrived) {
        // Gives back the use taken on entry; the test keeps the count from going below zero.
        if (m_clump != nullptr && m_clump->Users() > 0)
            m_clump->AddRef(-1);
        Unload();
    } else {
        // Reached when an arrival coincides with an exit, or when the first player arrives while a
        // scope is loaded.
        Refresh();
    }
}

void CoScopeTrigger::Tick(float dt) {
    CoPlayerTrigger::Tick(dt);
    // A loaded scope is not tested for depth again, so it survives a retreat into the edge: with
    // an edge width of 5 it loads at depth 5 and stays at depth 1, until the exit is reported.
    if (m_scope != nullptr)
        return;
    Entity* player = m_trackedPlayer.Get();
    if (player == nullptr)
        return;
    for (const TrackedEntry& entry : GetOccupants()) {
        if (entry.entity.Peek() == player) {
            if (GetTrackedPlayerDepth() >= 1.0f)
                Load();
            return;
        }
    }
}

void CoScopeTrigger::Load() {
    if (m_scope != nullptr)
        return;
    const RsRef<ObjectData> data = ResolveObjectData();
    // m_scope stays null, so Tick tries again on later ticks while the player is at full depth.
    if (!data.IsValid())
        return;
    if (m_clump != nullptr)
        m_clump->Prefetch(kLoadPrefetchClass);
    const char* dataName = data.GetName();
    // Data named "cave" at row 3 gives "cave:3"; a null name gives ":3".
    const String name = String::Format("%s:%i", dataName != nullptr ? dataName : "", int32_t(data.Row()));
    m_scope = new ObjectScope(data, Name::Intern(name.CStr()));
    m_scope->SetOrigin(m_offset);
    m_scope->SetOwned(true);
    // The data stays locked while the scope is built from it.
    const bool locked = data.Acquire() != nullptr;
    m_scope->CreateStaticCollision();
    m_scope->CreateVisuals();
    m_scope->CreatePlacedObjects();
    // Only a successful Acquire is paired with an Unlock.
    if (locked)
        data.Unlock();
}

// May be called with nothing loaded: it still forgets the tracked player and, outside a step, runs
// the clean-up below.
void CoScopeTrigger::Unload() {
    m_trackedPlayer.Reset();
    if (m_scope != nullptr) {
        // The domain is reached through the scope, so it must be released before the delete.
        ReleaseScopeDomain(*m_scope);
        delete m_scope;
        m_scope = nullptr;
    }
    // Inside the component passes the world does this at their end:
    // components being iterated must not be freed.
    if (!SimWorld::IsOutsideStep())
        return;
    // ReleaseScopeDomain only marked the domain, so outside a step the deletion is finished here.
    // The destroy lists are processed for both worlds as a whole, not just for this scope's
    // entities.
    CleanupDeletedDomains();
    for (SimWorldIndex index : {WORLD_Game, WORLD_FX})
        if (EntityWorld* world = EntityWorld::Get(index))
            world->ProcessDestroyList();
}

void CoScopeTrigger::Refresh() {
    if (m_scope == nullptr)
        return;
    const RsRef<ObjectData> data = ResolveObjectData();
    // Unchanged data keeps the scope and its entities as they are.
    if (data == m_scope->GetData())
        return;
    RsClumpInstance* clump = MakeClumpInstance(data);
    // Stands in for the use that entry took on the old instance, which goes away with it below, so
    // that the exit branch has one to give back.
    if (clump != nullptr)
        clump->AddRef(1);
    // The player stays tracked across the reload: player index 0 is still
    // inside, and only its exit may unload the scope.
    EntityRef player = m_trackedPlayer;
    Unload();
    m_trackedPlayer = player;
    DestroyClumpInstance();
    m_clump = clump;
    // There is no depth test: the scope was already loaded, so it is replaced even if the player
    // has moved back into the edge. If the new data is invalid, nothing loads and the player
    // simply stays tracked.
    Load();
}

// Adds the occupant and reports it without testing its position. The next active Update does test
// it, and reports an exit if the entity is not among the candidates.
void CoScopeTrigger::ForceEnter(const TrackedEntry& entry) {
    const Entity* entity = entry.entity.Peek();
    for (const TrackedEntry& occupant : GetOccupants())
        if (occupant.entity == entry.entity && entity != nullptr)
            return;
    Occupants().PushBack(entry);
    TrackedEntry enteredBuffer[1];
    Array<TrackedEntry> entered(enteredBuffer, 1);
    entered.PushBack(entry);
    NotifyListeners(entered, Array<TrackedEntry>());
}

// Notifies even if the entry was not an occupant. An entity that still qualifies by position
// enters again on the next active Update.
void CoScopeTrigger::ForceExit(const TrackedEntry& entry) {
    Array<TrackedEntry>& occupants = Occupants();
    for (uint32_t i = 0; i < occupants.Count();) {
        if (occupants[i].entity == entry.entity)
            occupants.RemoveAt(i);
        else
            ++i;
    }
    TrackedEntry exitedBuffer[1];
    Array<TrackedEntry> exited(exitedBuffer, 1);
    exited.PushBack(entry);
    NotifyListeners(Array<TrackedEntry>(), exited);
}

// Falls back to an instance set up by hand when Create yields none, so callers get one either way.
// The caller owns the result; it ends up in m_clump and is freed by DestroyClumpInstance.
RsClumpInstance* CoScopeTrigger::MakeClumpInstance(const RsRef<ObjectData>& data) {
    RsClumpInstance* clump = RsClumpInstance::Create(data);
    if (clump == nullptr) {
        clump = new RsClumpInstance;
        clump->Init("CoScopeTrigger");
    }
    clump->AddMember(data);
    return clump;
}

void CoScopeTrigger::DestroyClumpInstance() {
    delete m_clump;  // drops its users
    m_clump = nullptr;
}

// Replaces the contents of out with triggers from the game world only, at most one per entity, in
// entity index order. Without a game world, out ends up empty.
void CollectScopeTriggers(Array<CoScopeTrigger*>& out) {
    out.Clear();
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    if (game == nullptr)
        return;
    for (uint32_t index = 0; index < game->EntityCount(); ++index)
        if (auto* trigger = game->EntityAt(index)->GetComponent<CoScopeTrigger>())
            out.PushBack(trigger);
}

}  // namespace Yx

/*
 * Runs the game's physics world on top of the kit: stepping, contact events, objects that leave
 * the border, sync hashing and ground queries. Step turns event caching on, and the
 * post-simulation listener then sorts the cached events and dispatches them in an order that does
 * not depend on memory addresses. Border overlaps are handled at once on the main thread and
 * queued from other threads until ProcessPending. For sync checks a snapshot of the world is
 * refilled, hashed object by object and described from the same snapshot. Release undoes
 * CreateWorld, detaching listeners before the helpers are deleted.
 */
#include "physics/world/kit_physics_world.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/assert.h"
#include "core/hash.h"
#include "core/memory_tag.h"
#include "core/seam_registry.h"
#include "core/string.h"
#include "core/thread.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_object.h"
#include "object/reflection/rtti_type.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_collectors.h"
#include "physics/world/physics_component_hooks.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_seams.h"
#include "physics/world/pk_pathing_ray_query.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_character_proxy.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world_system.h"
#include "sim/lockstep/sync_manager.h"

namespace Yx {

namespace {

// Comparing bit patterns gives floats a total order, with NaN and -0 included, though not a
// numeric one: 1.0 is 0x3F800000 and -1.0 is 0xBF800000, so negative values sort after positive
// ones.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// -1 ends a path: a difference decides, an end on both sides moves on.
int ComparePaths(const PkShapeKey* a, const PkShapeKey* b) {
    // Keys compare as unsigned, so the end mark -1 is the largest value and a path sorts after its
    // own extensions: {3, end} comes after {3, 5, end}. Keys behind a common end are not read.
    for (int i = 0; i < kPkMaxContactKeys; ++i) {
        if (a[i] != b[i])
            return static_cast<uint32_t>(a[i]) < static_cast<uint32_t>(b[i]) ? -1 : 1;
        if (a[i] == kPkKeyEnd)
            return 0;
    }
    return 0;
}

const EntityWorld* GameWorld() { return EntityWorld::Get(0); }

// Set by CreateWorld once the kit world exists, and cleared by Release if it still names the world
// being released.
KitPhysicsWorld* g_game = nullptr;
PhysicsRules* g_rules = nullptr;

// The entity's transform brought up to date.
CoTransform* FreshTransform(Component* component) {
    auto* transform = RTTICast<CoTransform>(component);
    if (transform != nullptr && transform->IsDirty())
        transform->_UpdateAbsTransform();
    return transform;
}

}  // namespace

// Stores a borrowed pointer and hands back the previous one, so that a caller can restore it
// later. Null is a valid value, and users of the rules test for it.
PhysicsRules* SetPhysicsRules(PhysicsRules* rules) {
    PhysicsRules* previous = g_rules;
    g_rules = rules;
    return previous;
}
YX_SEAM("SetPhysicsRules", "physics/world", g_rules != nullptr);

PhysicsRules* GetPhysicsRules() { return g_rules; }

Entity* GetEntityOfObject(const PkWorldObject& object) {
    // User data is an untyped word, and the cast below checks nothing. One of these two properties
    // has to vouch that it holds a Component.
    if (!object.HasProperty(kPhysProp_Component) && !object.HasProperty(kPhysProp_ComponentFromData))
        return nullptr;
    const auto* component = reinterpret_cast<const Component*>(object.UserData());
    return component != nullptr ? component->GetEntity() : nullptr;
}

Entity* GetEntityOfCollidable(const PkCollidable& root) {
    return root.Owner() != nullptr ? GetEntityOfObject(*root.Owner()) : nullptr;
}

// ---- Cached collision events.

bool YxCachingCallbackUtil::EventLess(const PkCollisionEventRecord& a, const PkCollisionEventRecord& b) {
    // Keys are compared from the coarsest to the finest: kind, the two uids, value, position,
    // distance, normal, then the shape keys. They are recorded ids and numbers, not addresses, so
    // the result does not depend on where the bodies were allocated.
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.uidA != b.uidA)
        return a.uidA < b.uidA;
    if (a.uidB != b.uidB)
        return a.uidB < b.uidB;
    if (a.value != b.value)
        return a.value < b.value;
    // Positions sit at 0-2 and normals at 4-6, with index 3 as unused filler. Two loops read the
    // array because distance ranks between position and normal.
    const uint32_t pa[7] = {Bits(a.position.x), Bits(a.position.y), Bits(a.position.z), 0,
                            Bits(a.normal.x),   Bits(a.normal.y),   Bits(a.normal.z)};
    const uint32_t pb[7] = {Bits(b.position.x), Bits(b.position.y), Bits(b.position.z), 0,
                            Bits(b.normal.x),   Bits(b.normal.y),   Bits(b.normal.z)};
    for (int i = 0; i < 3; ++i)
        if (pa[i] != pb[i])
            return pa[i] < pb[i];
    if (a.distance != b.distance)
        return a.distance < b.distance;
    for (int i = 4; i < 7; ++i)
        if (pa[i] != pb[i])
            return pa[i] < pb[i];
    // The path on body B outranks the one on body A. Swapping the two would change the dispatch
    // order of contacts that are equal up to here.
    if (const int c = ComparePaths(a.keysB, b.keysB))
        return c < 0;
    return ComparePaths(a.keysA, b.keysA) < 0;
}

void YxCachingCallbackUtil::SortCachedEvents(Array<PkCollisionEventRecord*>& events) {
    // Sorts pointers and leaves the records in place, which DispatchCachedEvents relies on to find
    // each record's slot. Events that compare equal keep their slot order.
    if (events.Count() > 1)
        std::stable_sort(
            events.begin(), events.end(),
            [](const PkCollisionEventRecord* x, const PkCollisionEventRecord* y) { return EventLess(*x, *y); });
    // Runs after the sort, so the trace lists the events in the order in which they are
    // dispatched.
    TraceEvents(events);
}

namespace {

// The traced vector and quaternion forms: "< x y z > " and "[ x y z w ] ",
// each word as its bit pattern in hex.
void AppendTraceVec3(String& text, const vec3& v) {
    text.Append("< ");
    for (float f : {v.x, v.y, v.z})
        AppendSyncTraceHex(text, Bits(f));
    text.Append("> ");
}

void AppendTraceQuat(String& text, const quat& q) {
    text.Append("[ ");
    for (float f : {q.x, q.y, q.z, q.w})
        AppendSyncTraceHex(text, Bits(f));
    text.Append("] ");
}

// "name type " of a body's owner, "unknown " for what is missing.
void AppendOwner(String& text, const PkRigidBody* body) {
    const auto* component = body != nullptr ? reinterpret_cast<const Component*>(body->UserData()) : nullptr;
    const Entity* entity = component != nullptr ? component->GetEntity() : nullptr;
    text.Append(entity != nullptr ? entity->CStr() : "unknown");
    text.Append(" ");
    text.Append(component != nullptr ? component->GetType().CStr() : "unknown");
    text.Append(" ");
}

// One line "label text\n": the blank WriteSyncTraceLine puts after a field
// replaces the one the text ends with.
void WriteTraceText(const EntityWorld* game, const char* label, const String& text) {
    const uint32_t length = text.Length();
    // The length is tested first because length - 1 would wrap round for an empty text. For "a b "
    // the length is 4 and three characters are kept.
    const bool blank = length > 0 && text[length - 1] == ' ';
    const String trimmed(text.CStr(), static_cast<int>(blank ? length - 1 : length));
    WriteSyncTraceLine(game, label, trimmed.CStr());
}

const char* LeafTypeName(const PkRigidBody* body, const PkShapeKey* keys) {
    const PkShape* leaf =
        body != nullptr ? GetLeafShape(body->Collidable().Shape(), keys, kPkMaxContactKeys, false, false) : nullptr;
    return leaf != nullptr ? leaf->TypeName() : "unknown";
}

}  // namespace

void YxCachingCallbackUtil::TraceEvents(const Array<PkCollisionEventRecord*>& events) {
    const EntityWorld* game = GameWorld();
    // Leaves before any text is built, so an untraced game does not pay for the formatting. A
    // traced one gets four lines per event: Event, Entities, Bodies and ContactPoint.
    if (!IsSyncTraced(game))
        return;
    for (const PkCollisionEventRecord* e : events) {
        String text;
        AppendSyncTraceHex(text, e->uidA);
        AppendSyncTraceHex(text, e->uidB);
        text.Append(LeafTypeName(e->bodyA, e->keysA));
        text.Append(" ");
        text.Append(LeafTypeName(e->bodyB, e->keysB));
        text.Append(" ");
        uint32_t word = static_cast<uint32_t>(static_cast<int32_t>(e->kind));
        // The top bit of the kind word records that both bodies have quality type 3, so a kind of
        // 4 would be written as 0x80000004. A missing body leaves the bit clear.
        if (e->bodyA != nullptr && e->bodyB != nullptr && e->bodyA->Collidable().QualityType() == 3 &&
            e->bodyB->Collidable().QualityType() == 3)
            word |= 0x80000000u;
        AppendSyncTraceHex(text, word);
        WriteTraceText(game, "Event", text);

        text.Clear();
        AppendOwner(text, e->bodyA);
        AppendOwner(text, e->bodyB);
        const uint32_t constraintsA = e->bodyA != nullptr ? static_cast<uint32_t>(e->bodyA->ConstraintCount()) : 0;
        const uint32_t constraintsB = e->bodyB != nullptr ? static_cast<uint32_t>(e->bodyB->ConstraintCount()) : 0;
        // Packs both constraint counts into one word, A in the high half and B in the low half: 2
        // and 3 give 0x00020003.
        AppendSyncTraceHex(text, (constraintsA << 16) | (constraintsB & 0xFFFFu));
        WriteTraceText(game, "Entities", text);

        text.Clear();
        // A missing body contributes a default vector and rotation instead of being skipped, so
        // the line keeps the same number of fields.
        for (const PkRigidBody* body : {e->bodyA, e->bodyB})
            AppendTraceVec3(text, body != nullptr ? body->Position() : vec3());
        for (const PkRigidBody* body : {e->bodyA, e->bodyB})
            AppendTraceQuat(text, body != nullptr ? body->GetTransform().rotation : quat());
        WriteTraceText(game, "Bodies", text);

        text.Clear();
        AppendSyncTraceHex(text, Bits(e->position.x));
        AppendSyncTraceHex(text, Bits(e->position.y));
        AppendSyncTraceHex(text, Bits(e->position.z));
        AppendSyncTraceHex(text, Bits(e->value));
        AppendSyncTraceHex(text, Bits(e->distance));
        AppendTraceVec3(text, e->normal);
        WriteTraceText(game, "ContactPoint", text);
    }
}

bool YxCachingCallbackUtil::HasPendingEvents(PkCollisionEventCache& cache) { return cache.HasPendingEvents(); }

bool YxCachingCallbackUtil::DispatchCachedEvents(PkCollisionEventCache& cache) {
    cache.FinishPendingBookkeeping();
    // Busy keeps the pool from being compacted, so slot indices hold while
    // listeners run; records they cause (a body removed) are appended.
    const bool wasBusy = cache.SetBusy(true);
    // Copies to dispatch (the slots may move as the pool grows) and the
    // slot of each.
    Array<PkCollisionEventRecord> copies(kMEMTAG_Container);
    Array<int> slots(kMEMTAG_Container);
    Array<PkCollisionEventRecord*> order(kMEMTAG_Container);
    int from = 0;
    // Records appended by listeners go out in a further sorted round; a
    // bound keeps listeners that keep causing records from looping.
    for (int round = 0; round < 8 && from < cache.SlotCount(); ++round) {
        copies.Clear();
        slots.Clear();
        order.Clear();
        // Fixes the end of this round before any listener runs. If five slots exist and listeners
        // append two more, this round takes slots 0-4 and the next one takes 5 and 6. What is
        // still unread after the eighth round is not dispatched by this call.
        const int end = cache.SlotCount();
        for (int i = from; i < end; ++i) {
            PkCollisionEventRecord& record = cache.Slot(i);
            if (record.kind == 0)
                continue;
            // The kit completes every record inside its step: never wait.
            YX_ASSERT_MSG((record.kind & 3) == 0, "collision event record left incomplete");
            // Still completes the record if execution goes on past the assertion. It must happen
            // before the copy is made, or the copy would lack the final values.
            if (record.kind & 3)
                cache.Complete(record);
            copies.PushBack(record);
            slots.PushBack(i);
        }
        from = end;
        // Pointers are taken after the last PushBack, since growth could move the copies. The
        // copies must then stay unchanged until the dispatch loop below has finished.
        for (PkCollisionEventRecord& copy : copies)
            order.PushBack(&copy);
        SortCachedEvents(order);
        for (PkCollisionEventRecord* record : order) {
            // The offset in copies gives the index before sorting, which slots turns back into a
            // cache slot. With live slots 0, 2 and 5, the copy at index 1 belongs to slot 2.
            const int slot = slots[static_cast<uint32_t>(record - copies.Data())];
            cache.Dispatch(*record);
            // The release request may sit in the kind or in the flags. The slot is looked up again
            // after Dispatch because a listener may have made the pool grow and move.
            if ((record->kind & kPkEventRelease) || (record->flags & kPkEventRelease))
                cache.Release(cache.Slot(slot));
        }
    }
    // Restores the earlier state instead of clearing it, so that a nested call does not end the
    // protection of an outer one.
    cache.SetBusy(wasBusy);
    return true;
}

void YxCachingCallbackUtil::PostCollide(PkWorld& world) {
    // The kit's own post-collide work runs inside the layer's step; the
    // world is traced around this point all the same so that peers compare
    // the state between collision detection and the solver.
    if (!m_owner.IsTraced())
        return;
    SyncManager::TracePhysicsWorld(m_owner, "havok checksum before postCollideCallback");
    SyncManager::TracePhysicsWorld(m_owner, "havok checksum after postCollideCallback");
}

void YxCachingCallbackUtil::PostSimulation(PkWorld& world) {
    // Caching stays on while the events go out and is switched off afterwards. Step switches it
    // off once more when the kit's step returns.
    DispatchCachedEvents(world.CollisionEvents());
    world.CollisionEvents().SetCaching(false);
}

// ---- Border.

namespace {

// True for a rigid body that is not dynamic and carries the keep property, such as the walls of
// AddBoundaryWalls. A dynamic body is treated as an ordinary one even with the property, and a
// phantom does not qualify.
bool KeptAtBorder(const PkWorldObject& object) {
    const PkRigidBody* body = object.AsRigidBody();
    return body != nullptr && body->MotionType() != PkMotionType::Dynamic && object.HasProperty(kPhysProp_KeepAtBorder);
}

}  // namespace

// Drops the references OnBorderOverlap took for objects that ProcessPending did not get to.
YxOutOfWorldHandler::~YxOutOfWorldHandler() {
    for (PkWorldObject* object : m_pending)
        object->RemoveReference();
}

void YxOutOfWorldHandler::OnBorderOverlap(PkWorldObject& object) {
    if (!IsMainThread()) {
        if (KeptAtBorder(object))
            return;
        const Entity* entity =
            object.AsRigidBody() != nullptr ? GetEntityOfCdBody(object.Collidable()) : GetEntityOfObject(object);
        // A phantom without an entity is dropped, since PhantomExceeded would do nothing with it.
        // A body without one is still queued, because BodyExceeded can hibernate the bare body.
        if ((object.AsRigidBody() == nullptr && entity == nullptr) || (entity != nullptr && entity->IsDestroyed()))
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        // The reference keeps the object alive until ProcessPending, even if it leaves the world
        // in the meantime.
        object.AddReference();
        m_pending.PushBack(&object);
        return;
    }
    if (PkRigidBody* body = object.AsRigidBody())
        BodyExceeded(*body);
    else
        PhantomExceeded(object);
}

void YxOutOfWorldHandler::ProcessPending() {
    Array<PkWorldObject*> pending(kMEMTAG_Container);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_pending.IsEmpty())
            return;
        // Takes the whole queue and leaves an empty one, so the handlers below run without the
        // lock and overlaps reported meanwhile go to the next call.
        std::swap(pending, m_pending);
    }
    PkWorld* world = m_owner.GetKitWorld();
    // Caching is off while objects are destroyed or hibernated, and is on afterwards whatever it
    // was on entry. With an empty queue the early return leaves it untouched.
    if (world != nullptr)
        world->CollisionEvents().SetCaching(false);
    // Handle ids are the same on every peer; arrival order is not.
    std::stable_sort(pending.begin(), pending.end(), [](const PkWorldObject* a, const PkWorldObject* b) {
        return a->Collidable().HandleId() < b->Collidable().HandleId();
    });
    for (PkWorldObject* object : pending) {
        // An object may have left the world while it waited, or through the handling of an earlier
        // entry, and then needs no action. Its queue reference is dropped in both cases.
        if (object->World() != nullptr) {
            if (PkRigidBody* body = object->AsRigidBody())
                BodyExceeded(*body);
            else
                PhantomExceeded(*object);
        }
        object->RemoveReference();
    }
    if (world != nullptr)
        world->CollisionEvents().SetCaching(true);
}

void YxOutOfWorldHandler::BodyExceeded(PkRigidBody& body) {
    if (KeptAtBorder(body))
        return;
    const auto* owner = reinterpret_cast<const Component*>(body.UserData());
    Entity* entity = owner != nullptr ? owner->GetEntity() : nullptr;
    if (entity != nullptr && entity->IsDestroyed())
        return;
    // An entity that may not hibernate is destroyed at the border. The others are handed to the
    // tile manager below: the bare body if there is no entity or the body asks for that, otherwise
    // the whole entity.
    if (entity != nullptr && !entity->mayHibernate) {
        entity->Destroy();
        return;
    }
    PhysicsTileManager* tiles = m_owner.GetTileManager();
    if (entity == nullptr || body.HasProperty(kPhysProp_BareHibernate)) {
        if (tiles == nullptr)
            return;
        const Box3 box = body.BroadPhaseBox(0.1f);
        // A fixed body has no motion to stop. Others are woken and brought to rest before the tile
        // manager takes them, so they do not keep the speed that carried them over the border.
        if (!body.IsFixed()) {
            body.Activate();
            body.SetLinearVelocity(vec3());
        }
        tiles->HibernateBody(body, box);
        return;
    }
    // Called for its effect: the entity's transform is brought up to date even when there is no
    // tile manager to hibernate it.
    FreshTransform(entity->GetCoTransform());
    if (tiles == nullptr)
        return;
    Box3 box;
    Component* physics = entity->GetCachedComponent(kEntityCache_Physics);
    const PhysicsComponentHooks& hooks = GetPhysicsComponentHooks();
    if (physics != nullptr) {
        Box3 local;
        CoTransform* transform = FreshTransform(physics);
        // The box stays default-constructed unless the hook exists, reports local bounds and the
        // component is itself a CoTransform. The order matters, because the hook fills local
        // before it is transformed.
        if (hooks.localBounds != nullptr && hooks.localBounds(*physics, &local) && transform != nullptr)
            box = Box3::TransformBounds(local, transform->GetAbsMatrix());
        if (hooks.setVelocity != nullptr)
            hooks.setVelocity(*physics, vec3());
    }
    tiles->HibernateEntity(*entity, box);
}

void YxOutOfWorldHandler::PhantomExceeded(PkWorldObject& phantom) {
    Entity* entity = GetEntityOfObject(phantom);
    if (entity == nullptr || entity->IsDestroyed())
        return;
    if (!entity->mayHibernate) {
        entity->Destroy();
        return;
    }
    Component* physics = entity->GetCachedComponent(kEntityCache_Physics);
    const PhysicsComponentHooks& hooks = GetPhysicsComponentHooks();
    // Unlike a body, a phantom whose entity may hibernate stays in the world. The handler just
    // asks the physics component to refresh its character transform.
    if (physics != nullptr && hooks.refreshCharacterTransform != nullptr)
        hooks.refreshCharacterTransform(*physics);
}

// ---- The world.

KitPhysicsWorld::KitPhysicsWorld(uint32_t worldIndex, const Box3& broadPhaseBox, int32_t) : m_worldIndex(worldIndex) {
    // Other indices get no kit world, and m_world stays null for them. This is why the methods
    // below test it before use.
    if (worldIndex == 0)
        CreateWorld(broadPhaseBox);
}

KitPhysicsWorld::~KitPhysicsWorld() { Release(); }

void KitPhysicsWorld::CreateWorld(const Box3& box) {
    PkWorld::Settings settings;
    settings.broadPhaseBox = box;
    // The kit itself takes no action at the border. The handler installed below decides what
    // happens to an object that reaches it.
    settings.borderBehaviour = PkBorderBehaviour::DoNothing;
    // The kit steps on one thread whatever count the world was made with
    // (the application says so once at start-up): a peer's processor count
    // never reaches the step.
    settings.simulationType = PkSimulationType::Continuous;
    settings.rotateNormal = 0.001f;
    settings.filter = PhysicsSystem::GetCollisionFilter();
    settings.collisionTolerance = 0.1f;
    settings.solver = PkSolverSettings{2, 0.3f, 0.9f};
    settings.gravity = vec3(0.0f, -16.0f, 0.0f);
    m_world = PkWorld::Create(settings, 60100);
    // After a failure the helpers stay null and g_game is not set. Release copes with that state.
    if (m_world == nullptr) {
        Trace::Printf(TT_Physics, TL_Error, "PhysicsWorld: the kit world could not be made");
        return;
    }
    m_border = new YxOutOfWorldHandler(*this);
    if (m_border != nullptr)
        m_world->SetBorder(m_border);
    m_world->RegisterCollisionAgents();
    m_events = new YxCachingCallbackUtil(*this);
    m_world->AddPostSimulationListener(m_events);
    m_world->AddPostCollideListener(m_events);
    g_game = this;
    m_pathing = new PkPathingRayQuery(*m_world, &GetEntityOfCollidable);
    // Installs this world's ray query globally and remembers the one it replaced, which Release
    // puts back.
    m_previousPathing = SetPathingRayQuery(m_pathing);
}

void KitPhysicsWorld::Step(float step) {
    if (m_world == nullptr)
        return;
    m_stepping = true;
    // Read once, so the traces before and after the step come as a pair even if the session
    // changes during the step.
    const bool traced = IsTraced();
    if (traced)
        SyncManager::TracePhysicsWorld(*this, "havok checksum before step");
    m_world->CollisionEvents().SetCaching(true);
    m_world->Step(step);
    m_world->CollisionEvents().SetCaching(false);
    if (traced)
        SyncManager::TracePhysicsWorld(*this, "havok checksum after step");
    m_stepping = false;
}

bool KitPhysicsWorld::IsTraced() const {
    // Without a session (tests, tools, a world ticking before one exists)
    // nothing is traced.
    const GameSession* session = GetCurrentGameSession();
    return m_worldIndex == 0 && session != nullptr && session->Gateway() != nullptr && IsSyncTraced(GameWorld());
}

void KitPhysicsWorld::UpdateStreamingCentre() {
    PhysicsRules* rules = GetPhysicsRules();
    if (m_tiles == nullptr || GetCurrentGameSession() == nullptr || rules == nullptr)
        return;
    // A multiplayer game follows the first player and not the local one, who differs from peer to
    // peer. Without a reference entity or transform the centre stays where it was.
    Entity* reference = rules->IsMultiplayerGame() ? rules->FirstPlayerEntity() : rules->LocalPlayerEntity();
    CoTransform* transform = reference != nullptr ? reference->GetCoTransform() : nullptr;
    if (transform != nullptr)
        m_tiles->SetStreamingCentre(transform->GetAbsPosition());
}

void KitPhysicsWorld::LockCriticalOperations() {
    if (m_world != nullptr)
        m_world->Lock();
}

void KitPhysicsWorld::UnlockCriticalOperations() {
    // Checking the lock makes a surplus unlock harmless, for example when the world was not there
    // at the time of the lock.
    if (m_world != nullptr && m_world->IsLocked())
        m_world->Unlock();
}

const PkWorldSystemView* KitPhysicsWorld::RefreshSyncView() const {
    bool ready = false;
    // The first call creates the snapshot and later ones refill it. If a refill fails the caller
    // gets null, but the object is kept for the next attempt.
    if (m_world != nullptr && m_syncView == nullptr) {
        m_syncView = PkWorldSystemView::Create(*m_world, 0.1f);
        ready = m_syncView != nullptr;
    } else if (m_world != nullptr) {
        ready = m_syncView->Refill(*m_world, 0.1f);
    }
    return ready ? m_syncView : nullptr;
}

void KitPhysicsWorld::AppendSyncHashWords(Array<uint32_t>& words) const {
    const PkWorldSystemView* view = RefreshSyncView();
    if (view == nullptr) {
        PhysicsWorld::AppendSyncHashWords(words);
        return;
    }
    // Each section is a count followed by one word per object. Two bodies, one phantom and no
    // constraints or actions give 3 + 2 + 1 + 1 = 7 words. The sections come in the order that
    // SyncObjectCount numbers from 0 to 3, so a differing word can be traced back to its object.
    words.PushBack(static_cast<uint32_t>(view->BodyCount()));
    for (int i = 0; i < view->BodyCount(); ++i) {
        const PkSystemBody& b = view->Body(i);
        // Addresses (object, user data) stay out: they differ between peers.
        uint32_t h = HashBlock(1, &b.handleId, sizeof b.handleId);
        // Fields are chained one by one, each hash seeding the next. Hashing the whole struct
        // would take in the addresses and any padding.
        h = HashBlock(h, &b.uid, sizeof b.uid);
        h = HashBlock(h, &b.transform, sizeof b.transform);
        h = HashBlock(h, &b.linearVelocity, sizeof b.linearVelocity);
        h = HashBlock(h, &b.angularVelocity, sizeof b.angularVelocity);
        h = HashBlock(h, &b.shapeType, sizeof b.shapeType);
        h = HashBlock(h, &b.shapeBox, sizeof b.shapeBox);
        words.PushBack(h);
    }
    words.PushBack(static_cast<uint32_t>(view->PhantomCount()));
    for (int i = 0; i < view->PhantomCount(); ++i) {
        const PkSystemPhantom& p = view->Phantom(i);
        uint32_t h = HashBlock(1, &p.handleId, sizeof p.handleId);
        h = HashBlock(h, &p.kind, sizeof p.kind);
        h = HashBlock(h, &p.box, sizeof p.box);
        h = HashBlock(h, &p.transform, sizeof p.transform);
        words.PushBack(h);
    }
    words.PushBack(static_cast<uint32_t>(view->ConstraintCount()));
    for (int i = 0; i < view->ConstraintCount(); ++i) {
        const PkSystemConstraint& c = view->Constraint(i);
        // The priority decides which constraint the solver favours: peers
        // that disagree on it diverge.
        const uint32_t head[6] = {c.handleId, c.type, uint32_t(c.priority), c.dataType, c.bodyA, c.bodyB};
        // The six head words are hashed as one block without gaps, and the constraint's atom data
        // follows with its own length.
        uint32_t h = HashBlock(1, head, sizeof head);
        h = HashBlock(h, c.atoms, static_cast<size_t>(c.atomBytes));
        words.PushBack(h);
    }
    words.PushBack(static_cast<uint32_t>(view->ActionCount()));
    // A zero stands in for each action, so the number of words still agrees with the count before
    // them.
    for (int i = 0; i < view->ActionCount(); ++i)
        words.PushBack(0);
}

namespace {

String DescribeSyncBody(const PkSystemBody& b) {
    const Entity* entity = GetEntityOfCdBody(b.object->Collidable());
    String text(entity != nullptr ? entity->GetName().CStr() : "<Unknown>", -1, kMEMTAG_SyncTrace);
    const vec3& p = b.transform.position;
    const quat& q = b.transform.rotation;
    const vec3& v = b.linearVelocity;
    const vec3& w = b.angularVelocity;
    // Full edge lengths, not half extents: a box from -1 to 1 prints 2.
    const vec3 e = b.shapeBox.max - b.shapeBox.min;
    text.AppendString(String::Format(
        ": hkpRigidBody { position = %f, %f, %f, %f; rotation = %f, %f, %f, %f; velocity = %f, %f, %f, %f; "
        "angularVelocity = %f, %f, %f, %f; shapeType = %d; aabbExtents = %f, %f, %f, %f; }",
        double(p.x), double(p.y), double(p.z), 0.0, double(q.x), double(q.y), double(q.z), double(q.w), double(v.x),
        double(v.y), double(v.z), 0.0, double(w.x), double(w.y), double(w.z), 0.0, int(b.shapeType), double(e.x),
        double(e.y), double(e.z), 0.0));
    return text;
}

String DescribeSyncPhantom(const PkSystemPhantom& p) {
    const PkWorldObject& object = *p.object;
    String label;
    // The first matching property names the phantom, so a character proxy that also carries one of
    // the later properties is still shown under its entity's name.
    if (object.HasProperty(kPkCharacterProxyProperty)) {
        const Entity* entity = GetEntityOfObject(object);
        label = String(entity != nullptr ? entity->GetName().CStr() : "Character?", -1, kMEMTAG_SyncTrace);
    } else if (object.HasProperty(kPhysProp_RegionListener)) {
        label = String("*RegionListener*", -1, kMEMTAG_SyncTrace);
    } else if (object.HasProperty(kPhysProp_SweptShape)) {
        label = String("*LinearCastShape*", -1, kMEMTAG_SyncTrace);
    } else {
        label = String("Unknown", -1, kMEMTAG_SyncTrace);
    }
    // A shape phantom hashes its shape and place, not a box: its box in the
    // world says where it stands.
    const Box3 box = p.kind == PkSystemPhantomKind::Box ? p.box : object.BroadPhaseBox(0.0f);
    return String::Format("<%s>: hkpPhantom { hkAabb { min = %f, %f, %f, %f; max = %f, %f, %f, %f } }", label.CStr(),
                          double(box.min.x), double(box.min.y), double(box.min.z), 0.0, double(box.max.x),
                          double(box.max.y), double(box.max.z), 0.0);
}

// A constraint's body by handle id; the world (0) and bodies the view lacks
// have no description of their own.
String DescribeSyncBodyWithId(const PkWorldSystemView& view, uint32_t handleId) {
    for (int i = 0; handleId != 0 && i < view.BodyCount(); ++i)
        if (view.Body(i).handleId == handleId)
            return DescribeSyncBody(view.Body(i));
    return String("<Unknown>", -1, kMEMTAG_SyncTrace);
}

}  // namespace

uint32_t KitPhysicsWorld::SyncObjectCount(int section) const {
    // Refills the snapshot, so the counts describe the world as it is now and replace what an
    // earlier call had captured.
    const PkWorldSystemView* view = RefreshSyncView();
    if (view == nullptr)
        return 0;
    switch (section) {
        case 0:
            return uint32_t(view->BodyCount());
        case 1:
            return uint32_t(view->PhantomCount());
        case 2:
            return uint32_t(view->ConstraintCount());
        case 3:
            return uint32_t(view->ActionCount());
        default:
            return 0;
    }
}

String KitPhysicsWorld::DescribeSyncObject(int section, uint32_t index) const {
    // Uses the last snapshot without refilling it, so that the index means the same object as when
    // the sections were counted or hashed. Before a first snapshot, or for an index out of range,
    // the text is empty.
    const PkWorldSystemView* view = m_world != nullptr ? m_syncView : nullptr;
    if (view == nullptr)
        return String();
    const int i = int(index);
    if (section == 0 && index < uint32_t(view->BodyCount()))
        return DescribeSyncBody(view->Body(i));
    if (section == 1 && index < uint32_t(view->PhantomCount()))
        return DescribeSyncPhantom(view->Phantom(i));
    if (section == 2 && index < uint32_t(view->ConstraintCount())) {
        const PkSystemConstraint& c = view->Constraint(i);
        String text("<Unknown>: Constraint rigid bodies:\n\t\t", -1, kMEMTAG_SyncTrace);
        text.AppendString(DescribeSyncBodyWithId(*view, c.bodyA));
        text.Append("\n\t\t");
        text.AppendString(DescribeSyncBodyWithId(*view, c.bodyB));
        return text;
    }
    return String();  // actions carry nothing to describe
}

PhysicsTileManager* KitPhysicsWorld::SetTileManager(PhysicsTileManager* tiles) {
    PhysicsTileManager* previous = m_tiles;
    // The manager is borrowed: the previous one goes back to the caller, and Release forgets the
    // pointer without deleting it.
    m_tiles = tiles;
    return previous;
}

vec3 KitPhysicsWorld::WorldToPhysics(const vec3& world) const { return m_tiles ? m_tiles->WorldToLocal(world) : world; }
vec3 KitPhysicsWorld::PhysicsToWorld(const vec3& physics) const {
    return m_tiles ? m_tiles->LocalToWorld(physics) : physics;
}

int32_t KitPhysicsWorld::CellOf(float coordinate, float origin, float size, float cell) {
    // Rounds to the nearest cell centre. The added 1000 keeps the value positive, so that
    // truncation acts as a floor for cells down to -1000. With origin 0 and size and cell 64,
    // coordinate 70 gives 1001.09 and cell 1, while -10 gives 999.84 and cell -1.
    const float shifted = (coordinate - origin - size * 0.5f) / cell + 1000.0f + 0.5f;
    // Converting a float outside the integer's range is undefined, so such values end here. This
    // also catches a cell size of zero, which yields infinity or NaN.
    if (!std::isfinite(shifted) || shifted < 0.0f || shifted > 2.0e9f)
        return INT32_MIN;
    return static_cast<int32_t>(shifted) - 1000;
}

PhysicsTerrainTile* KitPhysicsWorld::GetTileAt(const vec3& worldPos) const {
    if (m_tiles == nullptr)
        return nullptr;
    float ox, oz, sx, sz, cx, cz;
    m_tiles->GetGrid(&ox, &oz, &sx, &sz, &cx, &cz);
    const int32_t column = CellOf(worldPos.x, ox, sx, cx);
    const int32_t row = CellOf(worldPos.z, oz, sz, cz);
    if (column == INT32_MIN || row == INT32_MIN)
        return nullptr;
    return m_tiles->GetTileObject(column, row);
}

bool KitPhysicsWorld::CastStaticRay(const vec3& from, const vec3& to, vec3* hitPos, vec3* hitNormal) const {
    RayHit hit;
    // On a miss neither output is written. hitPos must not be null, while hitNormal may be.
    if (CastRay(from, to, &hit, 1, CollisionFilterInfo::Make(kQUERY_Static).word) == 0)
        return false;
    *hitPos = hit.position;
    if (hitNormal != nullptr)
        *hitNormal = hit.normal;
    return true;
}

bool KitPhysicsWorld::GetGroundHeight(const vec3& p, float* height, bool skipRay) const {
    float ground = 0.0f;
    PhysicsTerrainTile* tile = GetTileAt(p);
    // A tile that has no height at this point ends the query: the caller gets its own y back with
    // false, and no ray is cast.
    if (tile != nullptr && !tile->GetHeightAt(p, &ground)) {
        *height = p.y;
        return false;
    }
    // Looks for a floor above the terrain. For p.y = 5 and ground 2 the ray runs from 5.15 to 2,
    // and a hit at 4.9 is the answer. A point on or below the terrain skips the ray. Without a
    // tile, ground is 0 and the ray ends there.
    if (p.y - 0.001f > ground && !skipRay && m_world != nullptr) {
        vec3 hit;
        if (CastStaticRay(vec3(p.x, p.y + 0.15f, p.z), vec3(p.x, ground, p.z), &hit, nullptr)) {
            *height = hit.y;
            return true;
        }
    }
    *height = tile != nullptr ? ground : p.y;
    return tile != nullptr;
}

bool KitPhysicsWorld::GetGroundHeightAndNormal(const vec3& p, vec3* normal, float* height, bool skipRay) const {
    *height = 0.0f;
    PhysicsTerrainTile* tile = GetTileAt(p);
    if (tile != nullptr && !tile->GetHeightAndNormalAt(p, height, normal)) {
        *height = p.y;
        *normal = vec3(0.0f, 1.0f, 0.0f);
        return false;
    }
    // Here *height already holds the terrain height, or 0 without a tile. The ray starts 0.01
    // above the point, not 0.15 as in GetGroundHeight, so the two can disagree about a surface
    // slightly above p. With neither tile nor hit the result is false, with *height at 0 and
    // *normal untouched.
    if (p.y > *height && !skipRay && m_world != nullptr) {
        vec3 hit, n;
        if (CastStaticRay(vec3(p.x, p.y + 0.01f, p.z), vec3(p.x, *height, p.z), &hit, &n)) {
            *height = hit.y;
            *normal = n;
            return true;
        }
    }
    return tile != nullptr;
}

int32_t KitPhysicsWorld::GetMaterialAt(const vec3& worldPos) const {
    PhysicsTerrainTile* tile = GetTileAt(worldPos);
    return tile != nullptr ? tile->GetMaterialAt(worldPos) : kPhysicsDefaultMaterial;
}

void KitPhysicsWorld::AddBoundaryWalls(const vec3& min, const vec3& max) {
    if (m_world == nullptr)
        return;
    // Walls are centred on the edges and reach 1.5 to either side. For min (0, 0, 0) and max (100,
    // 40, 200) half is (50, 20, 100), and the first wall stands at (0, 20, 100).
    const vec3 half = (max - min) * 0.5f;
    const struct {
        vec3 extents;
        vec3 centre;
    } walls[4] = {
        {vec3(1.5f, half.y, half.z), vec3(min.x, min.y + half.y, min.z + half.z)},
        {vec3(1.5f, half.y, half.z), vec3(max.x, min.y + half.y, min.z + half.z)},
        {vec3(half.x, half.y, 1.5f), vec3(min.x + half.x, min.y + half.y, min.z)},
        {vec3(half.x, half.y, 1.5f), vec3(min.x + half.x, min.y + half.y, max.z)},
    };
    for (const auto& wall : walls) {
        PkBoxShape* shape = PkBoxShape::Create(wall.extents, 0.0f);
        if (shape == nullptr)
            continue;
        PkRigidBodyDesc desc;
        desc.shape = shape;
        desc.transform.position = WorldToPhysics(wall.centre);
        desc.motionType = PkMotionType::Fixed;
        desc.friction = 0.0f;
        // In the layer matrix this layer stops characters and vehicles and is met by
        // kQUERY_Static, but not by kQUERY_StaticCamera or kQUERY_HardObstruction.
        desc.filterInfo = CollisionFilterInfo::Make(kLAYER_FixedPhysicalOnly).word;
        PkRigidBody* body = PkRigidBody::Create(desc);
        // Drops the creation reference before the body is tested, so the shape is not leaked when
        // the body could not be made.
        shape->RemoveReference();
        if (body == nullptr)
            continue;
        // Set before the body enters the world, so that a border overlap reported on entry already
        // finds the wall marked as kept.
        body->SetProperty(kPhysProp_KeepAtBorder, 1);
        m_world->AddObject(body);
        body->RemoveReference();
    }
}

KitPhysicsWorld* KitPhysicsWorld::Game() { return g_game; }

void KitPhysicsWorld::Release() {
    if (g_game == this)
        g_game = nullptr;
    // The ray query was built on the kit world, so it is withdrawn and deleted while that world
    // still exists.
    if (m_pathing != nullptr) {
        // Put back what was there unless someone replaced ours meanwhile.
        if (GetPathingRayQuery() == m_pathing)
            SetPathingRayQuery(m_previousPathing);
        delete m_pathing;
        m_pathing = nullptr;
    }
    PkRelease(m_syncView);
    if (m_world != nullptr) {
        // Detaches the listeners and the border first: dropping our reference need not end the
        // world if someone else holds one, and it must not call into helpers deleted below.
        if (m_events != nullptr) {
            m_world->RemovePostSimulationListener(m_events);
            m_world->RemovePostCollideListener(m_events);
        }
        m_world->SetBorder(nullptr);
        m_world->RemoveReference();
        m_world = nullptr;
    }
    if (m_border != nullptr) {
        m_border->RemoveReference();
        m_border = nullptr;
    }
    // Deleted after the world has let go of it. With the pointers cleared, a second Release, such
    // as the destructor's after an explicit call, finds nothing left to free.
    delete m_events;
    m_events = nullptr;
    m_tiles = nullptr;
    m_released = true;
}

void KitPhysicsWorld::BeginChangeBatch() {
    // Without a kit world both batch calls do nothing, so callers need not check for one.
    if (m_world != nullptr)
        m_world->BeginBatch();
}

void KitPhysicsWorld::EndChangeBatch() {
    if (m_world != nullptr)
        m_world->EndBatch();
}

}  // namespace Yx

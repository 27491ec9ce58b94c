/*
 * Keeps an entity's motion and collision settings on the component and exchanges them with a kit
 * body in batches. Setters store a value and raise a bit in m_pending; ApplyPendingChanges later
 * hands the flagged values to the Push functions, and Tick pulls the body's state back after a
 * step. A pulled transform is stored with m_pulling raised, so that it is not queued again as a
 * new change. The broad-phase test decides whether an entity joins the physics world, hibernates
 * or is destroyed, and m_kitWorld is set here once AddToWorld succeeds. Ray and overlap queries
 * need both m_kitWorld and m_body, and answer false without them.
 */
#include "physics/components/co_physics.h"

#include <cmath>

#include "core/matrix44.h"
#include "core/quat.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/entity/entity_partition.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_seams.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world_caster.h"
#include "platform/physkit/pk_world_object.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoPhysics, CoTransform)

namespace {

const vec3 kZeroVector{};
const vec4 kUnitScale{1.0f, 1.0f, 1.0f, 1.0f};

// Null passes through, so callers can chain this onto WorldOf without a test of their own.
PhysicsTileManager* TilesOf(const KitPhysicsWorld* world) {
    return world != nullptr ? world->GetTileManager() : nullptr;
}

// The physics world of the component's simulation world, or null.
KitPhysicsWorld* WorldOf(const Component& component) {
    const Entity* entity = component.GetEntity();
    auto* sim = entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
    // Each cast gives null when the world is of another kind, so callers must be ready for an
    // entity that has no kit physics at all.
    return sim != nullptr ? dynamic_cast<KitPhysicsWorld*>(sim->GetPhysicsWorld()) : nullptr;
}

// Answers null outside the game world, which is why each caller tests the result before it
// inserts, reinserts or removes the entity.
EntityPartition* PartitionOf(const Component& component) {
    const Entity* entity = component.GetEntity();
    if (entity == nullptr || entity->GetWorld() == nullptr || entity->GetWorld()->Index() != WORLD_Game)
        return nullptr;
    auto* sim = dynamic_cast<SimWorld*>(entity->GetWorld());
    return sim != nullptr ? sim->GetEntityPartition() : nullptr;
}

}  // namespace

const AttributeList& CoPhysics::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPhysics, CoTransform>([](AttributeDeclarer<CoPhysics>& d) {
        // Reading takes the member, but writing goes through the setter: a value written straight
        // to the member would raise no bit and never be pushed to the body.
        d.Accessor<vec3>(
            "Velocity", [](const CoPhysics& c) { return c.m_velocity; },
            [](CoPhysics& c, const vec3& v) { c.SetVelocity(v); });
        d.Accessor<vec3>(
            "AngularVelocity", [](const CoPhysics& c) { return c.m_angularVelocity; },
            [](CoPhysics& c, const vec3& v) { c.SetAngularVelocity(v); });
        // Layer, team and team mode share the one filter word. Their accessors use the setters,
        // which repack that word and queue it for the body.
        d.Accessor<CollisionLayer>(
             "CollisionLayer", [](const CoPhysics& c) { return CollisionLayer(c.GetCollisionLayer()); },
             [](CoPhysics& c, const CollisionLayer& v) { c.SetCollisionLayer(v); })
            .SetDescription("Collision Layer");
        d.Accessor<TeamType>(
             "CollisionTeam", [](const CoPhysics& c) { return TeamType(c.GetCollisionTeam()); },
             [](CoPhysics& c, const TeamType& v) { c.SetCollisionTeam(v); })
            .SetDescription("Team used for collision. Adding CoTeam will trump this value");
        d.Accessor<TeamCollisionMode>(
             "CollisionTeamMode", [](const CoPhysics& c) { return TeamCollisionMode(c.GetCollisionTeamMode()); },
             [](CoPhysics& c, const TeamCollisionMode& v) { c.SetCollisionTeamMode(v); })
            .SetDescription("Controls collision behavior based on team");
        d.Member("IsDOAObstacle", &CoPhysics::m_isDOAObstacle)
            .SetDefault(Any::Make(true))
            .SetDescription("Whether or not characters will consider this as an obstacle when using DOA.");
        d.Member("LookAtHeightExtentMultiplier", &CoPhysics::m_lookAtHeightExtentMultiplier)
            .SetDefault(Any::MakeFloat(0.85f))
            .SetDescription("Percentage up the body that characters should look at");
        // One member under two names: the first as an accessor, so that the
        // list holds one attribute per stored byte range.
        d.Accessor<PhysicalMaterialType>(
            "Material", [](const CoPhysics& c) { return c.m_material; },
            [](CoPhysics& c, const PhysicalMaterialType& v) { c.m_material = v; });
        d.Member("PhysicalMaterial", &CoPhysics::m_material).SetDescription("The type of material for this object.");
        d.Member("WaterEffects", &CoPhysics::m_waterEffects)
            .SetDescription("Resource describing what effects to use in different water types.");
        d.Member("AllowOutsideBroadphase", &CoPhysics::m_allowOutsideBroadphase);
        d.Member("IncludePhantomsInCasts", &CoPhysics::m_includePhantomsInCasts)
            .SetDescription("If true, include all extra phantoms in casts/overlap checks.");
    });
}

CoPhysics::CoPhysics(uint32_t collisionFilter) : m_collisionFilter(collisionFilter) {
    // Negative zero compares equal to zero but has its sign bit set, so a bytewise comparison or
    // hash tells the two apart.
    m_localBounds.min = vec3{-0.0f, -0.0f, -0.0f};
}

// A ragdoll whose release is still waiting is let go here, because ReleasePendingRagdolls can no
// longer reach it through this component.
CoPhysics::~CoPhysics() {
    if (m_ragdollReleasePending)
        ReleaseRagdollInstance();
}

// Outside a simulation step the ragdoll goes at once. During a step the flag stays raised until
// ReleasePendingRagdolls or the destructor acts on it.
void CoPhysics::RequestRagdollRelease() {
    m_ragdollReleasePending = true;
    if (SimWorld::IsOutsideStep())
        ReleaseRagdollInstance();
}

void CoPhysics::ReleaseRagdollInstance() {
    if (m_ragdoll != nullptr) {
        // This comes before the reference is dropped: another holder may keep the ragdoll alive,
        // and its bodies must not go on carrying user data that belongs to this owner.
        m_ragdoll->ClearBodyUserData();
        m_ragdoll->RemoveReference();
    }
    m_ragdoll = nullptr;
    m_ragdollReleasePending = false;
}

void CoPhysics::ReleasePendingRagdolls(const Array<Component*>& components) {
    for (Component* component : components) {
        // Components of other types cast to null and are skipped, so the list may be mixed.
        CoPhysics* physics = RTTICast<CoPhysics>(component);
        if (physics != nullptr && physics->m_ragdollReleasePending)
            physics->ReleaseRagdollInstance();
    }
}

bool CoPhysics::IsGameWorld() const {
    const Entity* entity = GetEntity();
    return entity != nullptr && entity->GetWorld() != nullptr && entity->GetWorld()->Index() == WORLD_Game;
}

// A null name gives the short line of label and value. Nothing is formatted unless the world is
// being traced, which keeps the setters cheap in normal play.
void CoPhysics::WriteTraceVector(const char* label, const char* name, const vec3& value) const {
    const EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    if (!IsSyncTraced(world))
        return;
    String text;
    AppendTraceVector(text, value);
    if (name != nullptr) {
        String traced;
        AppendSyncTraceName(traced, name);
        WriteSyncTraceLine(world, label, traced.CStr(), text.CStr());
    } else {
        WriteSyncTraceLine(world, label, text.CStr());
    }
}

// The members are hashed, not the body, so a velocity that is set but not yet flushed changes the
// hash at once.
void CoPhysics::HashSyncState(SyncStateHash& hash) const {
    CoTransform::HashSyncState(hash);
    hash.Vec3(m_velocity);
    hash.Vec3(m_angularVelocity);
}

// Both getters hand out the address of a file-level constant, so the pointers stay valid after the
// component is gone.
const vec3* CoPhysics::GetAuxVector() const { return &kZeroVector; }
const vec4* CoPhysics::GetScale() const { return &kUnitScale; }

// Half the diagonal of the box's footprint; height plays no part. A box 6 wide and 8 deep gives
// sqrt(3 * 3 + 4 * 4) = 5.
float CoPhysics::ComputeHorizontalRadius(const Box3& aabb) const {
    const float x = (aabb.max.x - aabb.min.x) * 0.5f;
    const float z = (aabb.max.z - aabb.min.z) * 0.5f;
    return std::sqrt(x * x + z * z);
}

// Half the diagonal through the box. Sides of 2, 4 and 4 have a diagonal of 6 and give 3.
float CoPhysics::ComputeBoundingRadius(const Box3& aabb) const { return (aabb.max - aabb.min).Length() * 0.5f; }

// Appends to out and returns the count of the whole array, so entries that were there before the
// call are included in the result.
int32_t CoPhysics::CollectCollidables(Array<const PkCollidable*>& out) const {
    if (m_body != nullptr)
        out.PushBack(&m_body->Collidable());
    return int32_t(out.Count());
}

// ---- Queries on the body.

void CoPhysics::GatherCollidables(Array<const PkCollidable*>& out) const {
    // With the flag set, CollectCollidables decides what a query tests; without it, the main body
    // alone is tested.
    if (m_includePhantomsInCasts) {
        CollectCollidables(out);
    } else if (m_body != nullptr) {
        out.PushBack(&m_body->Collidable());
    }
}

// Stops at the first collidable that touches the query, since callers need only a yes or no. Each
// one gets a fresh collector, and an empty list gives false.
bool CoPhysics::Penetrates(const PkCollidable& query) const {
    Array<const PkCollidable*> mine;
    GatherCollidables(mine);
    for (const PkCollidable* collidable : mine) {
        PkFirstCdBodyPairCollector first;
        PkWorldCaster::PairPenetration(*collidable, query, first);
        if (first.HasHit())
            return true;
    }
    return false;
}

bool CoPhysics::IntersectsSphere(const vec3& centre, float radius) const {
    // This sphere is borrowed from PhysicsSystem and resized in place, so its radius holds only
    // until the next caller changes it.
    PkSphereShape* sphere = PhysicsSystem::GetSphere();
    // SetRadius stands last in the chain, so that a refused call leaves the borrowed sphere as it
    // was. NaN and infinite input is turned away before it; a radius of zero is left to SetRadius
    // to judge.
    if (m_kitWorld == nullptr || m_body == nullptr || sphere == nullptr || !IsFinite(centre) ||
        !std::isfinite(radius) || radius < 0.0f || !sphere->SetRadius(radius))
        return false;
    // The probe lives in physics space like the body, hence the conversion of the centre. It is
    // used for the pair test alone and is not added to a world here; the release after the test
    // matches this Create.
    PkWorldObject* probe = PkWorldObject::Create(PkBroadPhaseType::Phantom, sphere,
                                                 Transform{m_kitWorld->WorldToPhysics(centre), quat()}, 0);
    if (probe == nullptr)
        return false;
    const bool hit = Penetrates(probe->Collidable());
    probe->RemoveReference();
    return hit;
}

bool CoPhysics::IntersectsShape(const CoPhysics& shapeOwner, const Transform* at) const {
    const PkWorldObject* other = shapeOwner.GetBody();
    if (m_kitWorld == nullptr || m_body == nullptr || other == nullptr)
        return false;
    // Without a transform the other body is tested where the kit has it now. With one, a temporary
    // probe borrows its shape, so the other body itself is not moved.
    if (at == nullptr)
        return Penetrates(other->Collidable());
    if (!IsFinite(at->position))
        return false;
    PkWorldObject* probe =
        PkWorldObject::Create(PkBroadPhaseType::Phantom, const_cast<PkShape*>(other->Collidable().Shape()),
                              Transform{m_kitWorld->WorldToPhysics(at->position), at->rotation}, 0);
    if (probe == nullptr)
        return false;
    const bool hit = Penetrates(probe->Collidable());
    probe->RemoveReference();
    return hit;
}

bool CoPhysics::CastRayAgainstBody(const vec3& from, const vec3& to, RayHit& hit) const {
    if (m_kitWorld == nullptr || m_body == nullptr || !IsFinite(from) || !IsFinite(to))
        return false;
    const vec3 start = m_kitWorld->WorldToPhysics(from);
    const vec3 end = m_kitWorld->WorldToPhysics(to);
    Array<const PkCollidable*> mine;
    GatherCollidables(mine);
    for (const PkCollidable* collidable : mine) {
        const Transform& place = collidable->GetTransform();
        // The shape expects the ray in its own space. Subtracting the body's position and rotating
        // by the conjugate, which is the inverse of a unit quaternion, undoes the body's
        // placement. For an unrotated body at x = 10, a ray starting at x = 12 starts at x = 2 in
        // shape space.
        const quat back = place.rotation.Conjugate();
        PkRayInput ray;
        ray.from = quat::Rotate(start - place.position, back);
        ray.to = quat::Rotate(end - place.position, back);
        // The closest hit is found within one collidable; when several would be hit, their order
        // in the list decides.
        PkClosestRayHitCollector closest;
        collidable->Shape()->CastRay(ray, closest, collidable);
        if (!closest.HasHit())
            continue;
        PkRayOutput out = closest.Hit();
        // A normal is a direction, so it is only rotated back and not shifted by the position. Its
        // w component is carried over unchanged.
        const vec3 normal = quat::Rotate(vec3(out.normal.x, out.normal.y, out.normal.z), place.rotation);
        out.normal = vec4(normal.x, normal.y, normal.z, out.normal.w);
        m_kitWorld->FillHitFromRayOutput(to, from, hit, out);
        return true;
    }
    return false;
}

void CoPhysics::PlaceOnGround() {
    const KitPhysicsWorld* world = WorldOf(*this);
    if (world == nullptr)
        return;
    vec3 position = GetAbsPosition();
    // Starts as the present height, so the entity keeps its y if the ground query writes nothing.
    float height = position.y;
    world->GetGroundHeight(position, &height, false);
    position.y = height;
    SetAbsPosition(position);
}

// Sets the same property that OnAdded sets for m_allowOutsideBroadphase, and does nothing while
// there is no body.
void CoPhysics::SetPlayerProperty() {
    if (m_body != nullptr)
        m_body->SetProperty(kProperty_KeepInWorld, 1);
}

// ---- Queued changes.

void CoPhysics::SetVelocity(const vec3& velocity) {
    // Setting a velocity replaces the stored one, so of several calls before a flush only the last
    // reaches the body.
    WriteTraceVector("SetVelocity", nullptr, velocity);
    m_pending |= kPending_Velocity;
    m_velocity = velocity;
}

void CoPhysics::SetAngularVelocity(const vec3& velocity) {
    WriteTraceVector("SetAngularVelocity", nullptr, velocity);
    m_pending |= kPending_AngularVelocity;
    m_angularVelocity = velocity;
}

// Impulses add up until the flush, unlike velocities: (0, 1, 0) followed by (0, 2, 0) is pushed
// once as (0, 3, 0).
void CoPhysics::AddLinearImpulse(const vec3& impulse) {
    m_pending |= kPending_LinearImpulse;
    m_linearImpulse = m_linearImpulse + impulse;
}

void CoPhysics::AddAngularImpulse(const vec3& impulse) {
    m_pending |= kPending_AngularImpulse;
    m_angularImpulse = m_angularImpulse + impulse;
}

void CoPhysics::ApplyImpulseAtPoint(const vec3& impulse, const vec3& point) {
    AddLinearImpulse(impulse);
    const Transform& abs = GetAbsTransform();
    // m_centerOfMass is kept in the body's own space, so it is rotated before the world position
    // is added.
    const vec3 centre = abs.position + quat::Rotate(m_centerOfMass, abs.rotation);
    const vec3 arm = point - centre;
    const float largest = std::fmax(std::fabs(arm.x), std::fmax(std::fabs(arm.y), std::fabs(arm.z)));
    // An impulse away from the centre of mass also turns the body, by the cross product of arm and
    // impulse: an arm of (1, 0, 0) with an impulse of (0, 0, 2) gives (0, -2, 0). When no axis of
    // the arm exceeds 1e-5, the point counts as the centre and only the linear part is queued.
    if (largest > 1e-5f)
        AddAngularImpulse(vec3::Cross(arm, impulse));
}

// ---- Filter word.

void CoPhysics::SetCollisionFilter(uint32_t filter) {
    WriteSyncTraceHexLine(GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr, "SetCollisionFilter", filter);
    // Setting the same word again queues nothing. A bit raised earlier stays, though: going from A
    // to B and back to A before the flush still pushes A.
    if (filter != m_collisionFilter)
        m_pending |= kPending_Filter;
    m_collisionFilter = filter;
}

void CoPhysics::SetCollisionLayer(int32_t layer) {
    // Unpacks the whole word, changes one field and stores the word again, so the team and mode
    // bits survive a change of layer.
    CollisionFilterInfo info(m_collisionFilter);
    info.SetLayer(uint32_t(layer));
    SetCollisionFilter(info.word);
}

int32_t CoPhysics::GetCollisionLayer() const { return int32_t(CollisionFilterInfo(m_collisionFilter).Layer()); }

// A team out of range is refused, not clamped: the error is logged and the setter returns with its
// old team in place. The kept value serves only the message.
bool AcceptCollisionTeam(int32_t team, const char* setter, const Component& owner, int32_t kept) {
    if (team >= 0 && team < CollisionFilterInfo::kTeamCount)
        return true;
    const Entity* entity = owner.GetEntity();
    Trace::Printf(TT_Physics, TL_Error, "%s: team %d of %s is outside 0-12; kept %d", setter, team,
                  entity != nullptr ? entity->CStr() : "<no entity>", kept);
    return false;
}

void CoPhysics::SetCollisionTeam(int32_t team) {
    if (!AcceptCollisionTeam(team, "CoPhysics::SetCollisionTeam", *this, GetCollisionTeam()))
        return;
    CollisionFilterInfo info(m_collisionFilter);
    info.SetTeam(team);
    SetCollisionFilter(info.word);
}

int32_t CoPhysics::GetCollisionTeam() const { return int32_t(CollisionFilterInfo(m_collisionFilter).Team()); }

void CoPhysics::SetCollisionTeamMode(int32_t mode) {
    CollisionFilterInfo info(m_collisionFilter);
    info.SetTeamMode(uint32_t(mode));
    SetCollisionFilter(info.word);
}

int32_t CoPhysics::GetCollisionTeamMode() const { return int32_t(CollisionFilterInfo(m_collisionFilter).TeamMode()); }

// With no filter installed every pair may collide. The stored words are compared, and these can be
// ahead of the bodies while a filter change is still queued.
bool CoPhysics::CanCollideWith(const CoPhysics& other) const {
    const TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
    return filter == nullptr || filter->IsCollisionEnabled(m_collisionFilter, other.m_collisionFilter);
}

// ---- Bounds and motion.

void CoPhysics::UpdateBounds() {
    Box3 box;
    GetLocalAabb(box);
    m_localBounds = box;
    m_horizontalRadius = ComputeHorizontalRadius(box);
    m_boundingRadius = ComputeBoundingRadius(box);
    m_heightExtent = ComputeHeightExtent();
    // Comes after all the size fields are written, so the partition cannot see a mix of old and
    // new values.
    if (EntityPartition* partition = PartitionOf(*this))
        partition->Reinsert(*GetEntity());
}

// Works from the cached local box, so a changed shape shows up here only after UpdateBounds has
// run.
Box3 CoPhysics::ComputeWorldBounds() { return Box3::TransformBounds(m_localBounds, GetAbsMatrix()); }

bool CoPhysics::IsMovingHorizontally() {
    const vec3 v = GetVelocity();
    const float s = v.x * v.x + v.z * v.z;
    // Two thresholds on the squared speed stop the answer from flickering. Motion starts above
    // speed 1 and ends at 0.1 or below; at speed 0.5 (s = 0.25) the previous answer stands.
    // Vertical speed is ignored, so a straight fall does not count.
    m_moving = m_moving ? s > 0.01f : s > 1.0f;
    return m_moving;
}

// ---- Lifecycle.

void CoPhysics::OnAdded() {
    Entity* entity = GetEntity();
    KitPhysicsWorld* world = WorldOf(*this);
    if (m_body != nullptr) {
        // Readers turn the word back into a Component pointer, so it holds one.
        m_body->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(this)));
        if (m_allowOutsideBroadphase)
            m_body->SetProperty(kProperty_KeepInWorld, 1);
    }
    m_centerOfMass = vec3{};
    // Must run before the broad-phase test below, because ComputeWorldBounds transforms the box
    // that is cached here.
    UpdateBounds();
    PhysicsTileManager* tiles = TilesOf(world);
    if (world != nullptr) {
        const Box3 bounds = ComputeWorldBounds();
        // A world without a tile manager is wholly inside the broad phase.
        if (m_allowOutsideBroadphase || tiles == nullptr || tiles->IsInsideBroadphase(bounds, kBroadphaseMargin)) {
            // If adding fails, m_kitWorld is not set, and the ray and overlap queries go on
            // answering false.
            if (AddToWorld(world, nullptr, 0))
                m_kitWorld = world;
        } else if (!entity->mayHibernate) {
            entity->Destroy();
        } else {
            // The tile manager receives the bounds along with the entity. The hibernated flag is
            // what later tells OnRemoved to take the entity out of the manager again.
            tiles->HibernateEntity(*entity, bounds);
            entity->hibernated = true;
        }
    }
    // Done whether or not the body joined the world, so a hibernating entity is in the partition
    // too.
    if (EntityPartition* partition = PartitionOf(*this))
        partition->Insert(*entity);
}

void CoPhysics::OnRemoved() {
    Entity* entity = GetEntity();
    if (EntityPartition* partition = PartitionOf(*this))
        partition->Remove(*entity);
    if (entity->hibernated) {
        if (PhysicsTileManager* tiles = TilesOf(WorldOf(*this)))
            tiles->RemoveHibernated(*entity);
    }
    // The body may outlive this component, and readers of the word would otherwise follow it to a
    // component that has been removed.
    if (m_body != nullptr)
        m_body->SetUserData(0);
    RemoveFromWorld(nullptr);
    // Cleared last, so the world is still recorded while RemoveFromWorld runs.
    m_kitWorld = nullptr;
}

void CoPhysics::OnTransformChanged(bool positionChanged, bool rotationChanged) {
    CoTransform::OnTransformChanged(positionChanged, rotationChanged);
    // The transform came from the body itself. Queuing it would push the same state back at the
    // next flush, so the bits and the broad-phase check are both skipped.
    if (m_pulling)
        return;
    if (positionChanged)
        m_pending |= kPending_Position;
    if (rotationChanged)
        m_pending |= kPending_Rotation;
    CheckBroadphase();
}

void CoPhysics::CheckBroadphase() {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    KitPhysicsWorld* world = WorldOf(*this);
    if (world == nullptr)
        return;
    PhysicsTileManager* tiles = TilesOf(world);
    // Not in a world yet, as after hibernating in OnAdded or a failed AddToWorld. Once the bounds
    // are inside the margin, the request to join is raised and flushed immediately, together with
    // whatever else is queued.
    if (m_kitWorld == nullptr) {
        if (tiles == nullptr || tiles->IsInsideBroadphase(ComputeWorldBounds(), kBroadphaseMargin)) {
            m_pending |= kPending_InBroadphase;
            ApplyPendingChanges();
        }
        return;
    }
    if (tiles == nullptr || tiles->IsInsideBroadphase(ComputeWorldBounds(), kBroadphaseMargin) ||
        !LeavingBroadphaseCounts())
        return;
    if (!entity->mayHibernate) {
        entity->Destroy();
    } else if (!m_allowOutsideBroadphase && !HasKeepInWorldProperty()) {
        // Only queued here; ApplyPendingChanges does the hibernating. Either the member or the
        // body's own property is enough to prevent it.
        m_pending |= kPending_Hibernate;
    }
}

void CoPhysics::ApplyPendingChanges() {
    PreFlush();
    if (GetParent() != nullptr) {
        // CheckBroadphase raises this bit and then calls back into this function. Testing the bit
        // ends that recursion, which for an attached component inside the broad phase would
        // otherwise not stop.
        if (m_kitWorld == nullptr && (m_pending & kPending_InBroadphase) == 0)
            CheckBroadphase();
        AttachedFlush();
    }
    // Tested after the two hooks, so they run even when nothing is queued, and bits they raise are
    // handled in this same pass.
    if (m_pending == 0)
        return;
    Entity* entity = GetEntity();
    if (m_pending & kPending_Hibernate) {
        m_pending &= ~kPending_Hibernate;
        PhysicsTileManager* tiles = TilesOf(m_kitWorld);
        if (tiles != nullptr && entity != nullptr) {
            tiles->HibernateEntity(*entity, ComputeWorldBounds());
            entity->hibernated = true;
        }
    }
    if (m_pending & (kPending_Position | kPending_Rotation)) {
        // The bits are copied before they are cleared, because PushTransform is told which parts
        // changed. Clearing ahead of the push lets a bit raised during it survive to the next
        // flush.
        const uint32_t bits = m_pending & (kPending_Position | kPending_Rotation);
        m_pending &= ~bits;
        const Transform abs = GetAbsTransform();
        const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
        if (IsGameWorld() && IsSyncTraced(world)) {
            String text;
            AppendTraceTransform(text, abs);
            String traced;
            AppendSyncTraceName(traced, entity->CStr());
            WriteSyncTraceLine(world, "_SetTransform", traced.CStr(), text.CStr());
        }
        PushTransform(bits, abs.position, abs.rotation);
    }
    if (m_pending & kPending_Velocity) {
        m_pending &= ~kPending_Velocity;
        PushVelocity(m_velocity);
        // From here until the next pull is stored, the member reads zero and not the velocity just
        // pushed.
        m_velocity = vec3{};
    }
    if (m_pending & kPending_AngularVelocity) {
        m_pending &= ~kPending_AngularVelocity;
        PushAngularVelocity(m_angularVelocity);
        m_angularVelocity = vec3{};
    }
    // Impulses follow the velocities, so that they act on top of a velocity set in the same flush
    // instead of being overwritten by it.
    if (m_pending & kPending_LinearImpulse) {
        WriteTraceVector("LinearImpulse", entity != nullptr ? entity->CStr() : "", m_linearImpulse);
        m_pending &= ~kPending_LinearImpulse;
        PushLinearImpulse(m_linearImpulse);
        m_linearImpulse = vec3{};
    }
    if (m_pending & kPending_AngularImpulse) {
        WriteTraceVector("AngularImpulse", nullptr, m_angularImpulse);
        m_pending &= ~kPending_AngularImpulse;
        PushAngularImpulse(m_angularImpulse);
        m_angularImpulse = vec3{};
    }
    if (m_pending & kPending_Filter) {
        m_pending &= ~kPending_Filter;
        // Without a body the bit is still dropped, while the word itself stays in
        // m_collisionFilter.
        if (HasBody())
            PushCollisionFilter();
    }
    if (m_pending & kPending_InBroadphase) {
        m_pending &= ~kPending_InBroadphase;
        KitPhysicsWorld* world = WorldOf(*this);
        PhysicsTileManager* tiles = TilesOf(world);
        // A hibernating entity is woken through the tile manager. Only when Wake answers false is
        // the component added to the world directly.
        if (tiles != nullptr && entity != nullptr && !tiles->Wake(*entity)) {
            if (AddToWorld(world, nullptr, 0))
                m_kitWorld = world;
        }
    }
}

void CoPhysics::StorePulledState(const vec3& position, const quat& rotation, const vec3& velocity,
                                 const vec3& angular) {
    // The flag keeps OnTransformChanged from queuing this transform. The velocities are written
    // straight to the members for the same reason, as their setters would raise bits.
    m_pulling = true;
    _SetAbsTransform(rotation, position);
    m_pulling = false;
    m_velocity = velocity;
    m_angularVelocity = angular;
}

// Stores a rotation relative to the parent and leaves position and velocities alone. The flag has
// the same role as in StorePulledState.
void CoPhysics::StorePulledRotation(const quat& rotation) {
    m_pulling = true;
    SetRelOrientation(rotation);
    m_pulling = false;
}

void CoPhysics::Tick(float dt) {
    if (m_pending == 0) {
        PullBodyState();
        return;
    }
    // Changes queued since the last flush have not reached the body, so its state lacks them. They
    // are saved here because the pull overwrites the members.
    const Transform saved = GetRelTransform();
    const vec3 velocity = m_velocity;
    const vec3 angular = m_angularVelocity;
    const uint32_t pending = m_pending;
    PullBodyState();
    // Values queued after the flush win over the step's.
    if (pending & (kPending_Position | kPending_Rotation)) {
        // Starts from the pulled transform and puts back only the queued parts: with just a
        // position queued, the result has the queued position and the step's rotation.
        Transform kept = GetRelTransform();
        if (pending & kPending_Position)
            kept.position = saved.position;
        if (pending & kPending_Rotation)
            kept.rotation = saved.rotation;
        // Keeps the restored transform from triggering another broad-phase check; its bits are put
        // back at the end of the function.
        m_pulling = true;
        SetRelTransform(kept);
        m_pulling = false;
    }
    if (pending & kPending_Velocity)
        m_velocity = velocity;
    if (pending & kPending_AngularVelocity)
        m_angularVelocity = angular;
    // Merged, not assigned, so that bits cleared by the pull return and bits raised during it are
    // kept for the next flush.
    m_pending |= pending;
}

}  // namespace Yx

/*
 * Moves a component over the ground with ray casts instead of a character proxy. ScheduleUpdate
 * copies the position and tick length and queues a task, Move works out the new target from them,
 * and FinishMove writes that target to the transform. Two phantoms follow the component: a sphere
 * that serves as its body and a box through which Move casts its rays, so PlacePhantoms has to
 * keep the box large enough for a step. The ground flag and normal carry over from one move to the
 * next and decide whether the rover walks or falls.
 */
#include "physics/character/co_physics_rover.h"

#include <cstring>

#include "core/string.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/phantom_delete_listener.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_ray.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoPhysicsRover, CoPhysics)

namespace {

constexpr uint32_t kRoverFilter = kLAYER_AI;
// The probe box before the first placement.
constexpr float kProbeHalfSize = 0.1f;
// Bits 3 and 4 of a word cleared and the AI layer set: the sphere's word.
constexpr uint32_t kSphereLayerClear = 0x18u;

const vec3 kUp{0.0f, 1.0f, 0.0f};

// The closest hit of anything but the rover's own sphere.
class ProbeCollector final : public PkClosestRayHitCollector {
public:
    explicit ProbeCollector(const PkWorldObject* own) : m_own(own != nullptr ? &own->Collidable() : nullptr) {}
    // Own hits are dropped before the base class sees them. Filtering afterwards would be too
    // late, as the sphere could already have replaced the real closest hit.
    void AddRayHit(const PkContactBody& body, const PkShapeRayHit& hit) override {
        if (body.RootCollidable() != m_own)
            PkClosestRayHitCollector::AddRayHit(body, hit);
    }

private:
    const PkCollidable* m_own;
};

// Compares bits instead of values, so 0.0 and -0.0 differ and a NaN equals itself. It answers
// whether a vector was left untouched or is the kNoGround marker, not whether two places are
// close.
bool SameBits(const vec3& a, const vec3& b) {
    return std::memcmp(&a.x, &b.x, sizeof a.x) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0 &&
           std::memcmp(&a.z, &b.z, sizeof a.z) == 0;
}

vec3 Normal3(const vec4& n) { return vec3(n.x, n.y, n.z); }

}  // namespace

const AttributeList& CoPhysicsRover::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPhysicsRover, CoPhysics>([](AttributeDeclarer<CoPhysicsRover>& d) {
        using C = CoPhysicsRover;
        d.Accessor<float>(
             "MaxSpeed", [](const C& c) { return c.m_maxSpeed; }, [](C& c, const float& v) { c.SetMaxSpeed(v); })
            .SetDefault(Any::MakeFloat(5.0f));
        d.Accessor<float>(
             "PathingRadius", [](const C& c) { return c.m_pathingRadius; },
             [](C& c, const float& v) { c.SetPathingRadius(v); })
            .SetDefault(Any::MakeFloat(0.35f));
    });
}

CoPhysicsRover::CoPhysicsRover() : CoPhysics(kRoverFilter) {}

CoPhysicsRover::~CoPhysicsRover() {
    // Removed components have let their phantoms go already.
    PkRelease(m_sphere);
    PkRelease(m_probe);
}

void CoPhysicsRover::OnAdded() {
    // The cast to Component comes first, so the stored number is the address of that base,
    // whatever the layout of the derived class.
    const auto owner = reinterpret_cast<uintptr_t>(static_cast<Component*>(this));
    if (m_sphere == nullptr) {
        PkSphereShape* sphere = PkSphereShape::Create(m_sphereRadius);
        m_sphere = PkShapePhantom::Create(PkPhantomType::SimpleShape, sphere, Transform{}, kRoverFilter);
        // Drops the reference from Create. The phantom keeps the shape alive.
        PkRelease(sphere);
        if (m_sphere != nullptr) {
            m_sphere->SetUserData(owner);
            m_sphere->SetProperty(kPhysProp_Component, 1);
            m_sphere->AddPhantomListener(&PhantomDeleteListener::Instance());
        }
    }
    if (m_probe == nullptr) {
        m_probe = PkBoxPhantom::Create(Box3(vec3(-kProbeHalfSize, -kProbeHalfSize, -kProbeHalfSize),
                                            vec3(kProbeHalfSize, kProbeHalfSize, kProbeHalfSize)),
                                       GetCollisionFilter());
        if (m_probe != nullptr) {
            m_probe->SetUserData(owner);
            m_probe->SetProperty(kPhysProp_Component, 1);
            m_probe->AddPhantomListener(&PhantomDeleteListener::Instance());
        }
    }
    // The body is set before the base class is told of the adding. OnRemoved goes the other way
    // round: base first, then the body is taken away, and the sphere is released last.
    SetBody(m_sphere);
    CoPhysics::OnAdded();
}

void CoPhysicsRover::OnRemoved() {
    CoPhysics::OnRemoved();
    if (m_probe != nullptr)
        m_probe->SetUserData(0);
    SetBody(nullptr);
    PkRelease(m_sphere);
    PkRelease(m_probe);
}

void CoPhysicsRover::SetVelocity(const vec3& velocity) {
    m_velocity = velocity;
    const Entity* entity = GetEntity();
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    if (!IsSyncTraced(world))
        return;
    String text;
    AppendTraceVector(text, velocity);
    WriteSyncTraceLine(world, entity->CStr(), " rover velocity ", text.CStr());
}

bool CoPhysicsRover::AddToWorld(KitPhysicsWorld* world, void* batch, uint32_t flags) {
    // A rover entering a world knows nothing of its ground, so its first move falls and probes
    // instead of following an old slope.
    m_onGround = false;
    m_groundNormal = kNoGround;
    if (world == nullptr || m_sphere == nullptr || m_probe == nullptr)
        return false;
    SetKitWorld(world);
    m_placementTickLength = 0.0f;  // place anew
    // Placed before they are added, so both phantoms enter the world where they belong.
    PlacePhantoms();
    // With a batch the phantoms are just collected, and adding them is left to the caller.
    // Otherwise they are added here.
    if (batch != nullptr) {
        auto* objects = static_cast<Array<PkWorldObject*>*>(batch);
        objects->PushBack(m_sphere);
        objects->PushBack(m_probe);
        return true;
    }
    PkWorld* kit = world->GetKitWorld();
    if (kit == nullptr)
        return false;
    kit->AddObject(m_sphere);
    kit->AddObject(m_probe);
    return true;
}

void CoPhysicsRover::RemoveFromWorld(void* batch) {
    if (GetKitWorld() != nullptr) {
        SetKitWorld(nullptr);
        for (PkWorldObject* phantom : {static_cast<PkWorldObject*>(m_sphere), static_cast<PkWorldObject*>(m_probe)})
            if (phantom != nullptr && phantom->World() != nullptr)
                phantom->World()->RemoveObject(phantom);
    }
    if (batch != nullptr && m_sphere != nullptr)
        static_cast<Array<PkWorldObject*>*>(batch)->PushBack(m_sphere);
}

void CoPhysicsRover::PushTransform(uint32_t bits, const vec3& position, const quat& rotation) {
    // The transform holds what was pushed already; only the rover's ground
    // state and its phantoms follow.
    if (bits & kPending_Position) {
        // After being put elsewhere the old ground no longer applies. Clearing the flag also makes
        // ScheduleUpdate queue a move for a rover at rest, which finds the new ground.
        m_onGround = false;
        PlacePhantoms();
    }
}

void CoPhysicsRover::PushCollisionFilter() {
    if (GetKitWorld() == nullptr || m_sphere == nullptr || m_probe == nullptr)
        return;
    const uint32_t word = GetCollisionFilter();
    // The sphere has its layer bits forced to the AI layer, while the probe takes the word
    // unchanged, as do the rays in Move.
    m_sphere->SetFilterInfo((word & ~kSphereLayerClear) | kRoverFilter);
    m_probe->SetFilterInfo(word);
    for (PkWorldObject* phantom : {static_cast<PkWorldObject*>(m_sphere), static_cast<PkWorldObject*>(m_probe)})
        if (PkWorld* kit = phantom->World())
            kit->UpdateFilter(*phantom);
}

void CoPhysicsRover::GetLocalAabb(Box3& out) const {
    const float a = m_pathingRadius > m_sphereRadius ? m_pathingRadius : m_sphereRadius;
    out = Box3(vec3(-a, -a, -a), vec3(a, a, a));
}

float CoPhysicsRover::TickLength() const {
    const Entity* entity = GetEntity();
    const auto* world = entity != nullptr ? dynamic_cast<const SimWorld*>(entity->GetWorld()) : nullptr;
    // Zero in any world that is not a SimWorld. PlacePhantoms copes with it through its lower
    // bound of 1/30.
    return world != nullptr ? world->Step() : 0.0f;
}

void CoPhysicsRover::PlacePhantoms() {
    const KitPhysicsWorld* physics = GetKitWorld();
    if (m_sphere == nullptr || m_probe == nullptr || GetEntity() == nullptr)
        return;
    const vec3 world = GetAbsPosition();
    const vec3 p = physics != nullptr ? physics->WorldToPhysics(world) : world;
    const float t = TickLength();
    // A resting rover's phantoms stay put: moving them refreshes overlaps.
    if (t == m_placementTickLength && SameBits(p + vec3(0.0f, m_sphereRadius + m_pathingRadius, 0.0f),
                                               m_sphere->Collidable().GetTransform().position))
        return;
    // Raised by both radii, so the bottom of the sphere is at the pathing height above the origin.
    m_sphere->SetTransform(Transform{p + vec3(0.0f, m_sphereRadius + m_pathingRadius, 0.0f), quat()});
    m_placementTickLength = t;
    // Room for one tick, at least 1/30 second, plus five percent. At 1/60 b is 0.035; a top speed
    // of 5 gives a reach of 1.175, and a fall speed of 10 gives a drop of 1.525.
    const float b = (t > 1.0f / 30.0f ? t : 1.0f / 30.0f) * 1.05f;
    const float reach = m_maxSpeed * b + 1.0f;
    const float drop = m_fallSpeed * b + reach;
    const float below = m_pathingRadius > drop ? m_pathingRadius : drop;
    // With those numbers and a pathing radius of 0.35 the box goes from 1.225 below the origin to
    // 1.875 above it. The ground probe uses this full height, so a change here also changes how
    // far down ground is found.
    m_probe->SetBox(Box3(vec3(p.x - reach, p.y + m_pathingRadius - below - 0.05f, p.z - reach),
                         vec3(p.x + reach, p.y + m_pathingRadius + drop, p.z + reach)));
}

void CoPhysicsRover::ScheduleUpdate(float dt, TaskDispatcher& dispatcher) {
    // A rover on the ground that hardly moves is left alone. In the air a move is queued even at
    // zero velocity, or it would never come down.
    if (!m_onGround || m_velocity.LengthSquared() * dt > kRestThreshold) {
        m_target = GetAbsPosition();
        m_moveTickLength = TickLength();
        dispatcher.AddTask(&m_task);
    }
    IsMovingHorizontally();
}

void CoPhysicsRover::Move() {
    const KitPhysicsWorld* physics = GetKitWorld();
    if (physics == nullptr)
        return;
    const float t = m_moveTickLength;
    const vec3 p0 = m_target;
    const vec3 lift(0.0f, m_pathingRadius, 0.0f);
    // On the ground the step is turned by the rotation between the ground normal and straight up,
    // so it follows the slope. In the air the velocity is used as it is.
    const quat tilt = m_onGround ? quat::FromTwoVectors(m_groundNormal, kUp, vec3(-1.0f, 0.0f, 0.0f)) : quat();
    const vec3 m = quat::Rotate(m_velocity * t, tilt);
    // The cast starts a tenth of a step behind the rover, so a surface it already touches is still
    // in front of the ray. A step of 0.2 starts 0.02 back.
    const vec3 s = p0 - m * 0.1f;
    const vec3 g = p0 + m + vec3(0.0f, m_onGround ? 0.0f : -m_fallSpeed * t, 0.0f);

    // The move probe, at the pathing height.
    PkRayInput ray;
    ray.from = physics->WorldToPhysics(s + lift);
    ray.to = physics->WorldToPhysics(g + lift);
    ray.filterInfo = GetCollisionFilter();
    ProbeCollector moveHit(m_sphere);
    m_probe->CastRay(ray, moveHit);
    vec3 n = s;
    // With no ground found at all the rover keeps no ground of its own.
    vec3 normal = kNoGround;
    bool usable = false;
    if (moveHit.HasHit()) {
        // Interpolated between the points without the lift, so n is a place for the origin and not
        // one at pathing height.
        n = s + (g - s) * moveHit.Hit().fraction;
        normal = Normal3(moveHit.Hit().normal);
        // The ray runs the pathing radius above the origin: walkable ground
        // it meets would put the origin that far under the surface, so the
        // ground probe finds the surface there instead. Walls and steeper
        // slopes stop the move where the ray met them.
        usable = !(0.25f * m.Length() > (n - s).Length()) && normal.y < m_walkableCosine;
    }

    if (!usable) {
        // The ground probe, where the move probe ended.
        const vec3 c = moveHit.HasHit() ? n : g;
        const vec3 ck = physics->WorldToPhysics(c);
        const Box3& box = m_probe->GetBox();
        ray.from = vec3(ck.x, box.max.y, ck.z);
        ray.to = vec3(ck.x, box.min.y, ck.z);
        ProbeCollector groundHit(m_sphere);
        m_probe->CastRay(ray, groundHit);
        vec3 groundNormal;
        float height = 0.0f;
        if (groundHit.HasHit()) {
            const float y = ray.from.y + (ray.to.y - ray.from.y) * groundHit.Hit().fraction;
            // Only the height is taken from the probe. The horizontal place stays that of c, free
            // of rounding from the conversion to physics space and back.
            n = vec3(c.x, physics->PhysicsToWorld(vec3(ck.x, y, ck.z)).y, c.z);
            normal = Normal3(groundHit.Hit().normal);
        } else if (physics->GetGroundHeightAndNormal(c, &groundNormal, &height)) {
            // The terrain lies below the target, so the rover is still in the air and takes the
            // full step. If the terrain is level with the target or above it, the rover is set on
            // the surface.
            if (height < c.y) {
                n = c;
                normal = kNoGround;
            } else {
                n = vec3(c.x, height, c.z);
                normal = groundNormal;
            }
        } else {
            // Going back to s makes moved false below, so the rover keeps its place and just loses
            // its ground.
            n = s;
            normal = kNoGround;
        }
    }

    const bool walkable = normal.y >= m_walkableCosine;
    const bool moved = !SameBits(n, s);
    // A grounded rover that a wall or a steep slope refuses stays where it
    // is, on the ground it stands on: the refused surface is not under it.
    // Nothing at all under the target (the marker) does take it off ground.
    if (m_onGround && !walkable && moved && !SameBits(normal, kNoGround))
        return;
    // A grounded rover that steps over an edge does not take this target. It stays for this step,
    // loses its ground below, and begins to fall with the next move.
    if (moved && (!m_onGround || walkable))
        m_target = n;
    m_groundNormal = normal;
    m_onGround = walkable;
}

void CoPhysicsRover::FinishMove() {
    const quat rotation = GetAbsOrientation();
    // Not queued back: the phantoms follow at the next flush.
    StorePulledState(m_target, rotation, CoPhysics::GetVelocity(), GetAngularVelocity());
    const Entity* entity = GetEntity();
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    if (!IsSyncTraced(world))
        return;
    String text;
    AppendTraceTransform(text, Transform{m_target, rotation});
    WriteSyncTraceLine(world, entity->CStr(), " rover ", text.CStr());
}

}  // namespace Yx

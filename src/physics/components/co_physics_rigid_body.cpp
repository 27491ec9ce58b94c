/*
 * Gives an entity a rigid body in the physics kit, built by cloning a resource's body or, for
 * certain entity names or when no clone can be made, from a plain box. OnAdded creates the body; a
 * new resource or scale goes through BuildBody, which swaps in a fresh clone while carrying over
 * motion, world membership and listener. Queued changes from the base class arrive through the
 * Push methods, and PullBodyState brings the simulated state back after a step. Mass, motion type
 * and centre of mass are kept as fields too, so they can be set before a body exists and applied
 * again to a replacement.
 */
#include "physics/components/co_physics_rigid_body.h"

#include <cmath>
#include <cstring>

#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/rigid_body_listener.h"
#include "physics/components/shape_listener.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_world_seams.h"
#include "physics/world/shape_baker.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoPhysicsRigidBody, CoPhysics)
YX_RTTI_DEFINE(CoPhysicsFixedRigidBody, CoPhysicsRigidBody)

namespace {

// The factory's filter word: the dressing layer, team 0.
constexpr uint32_t kFactoryFilter = kLAYER_Dressing;
constexpr PhysicalMaterialType kDefaultMaterial = PhysicalMaterialType(2);
// A scale this near 1 keeps the resource's shape as it is.
constexpr float kScaleTolerance = 0.01f;
constexpr float kAabbTolerance = 1.1920929e-7f;
// Half extents, so the box measures 1 by 2 by 1 units.
const vec3 kPlaceholderHalfExtents{0.5f, 1.0f, 0.5f};
constexpr float kPlaceholderConvexRadius = 0.05f;

// Entities whose names begin with these get the placeholder body.
constexpr const char* kPlaceholderPrefixes[] = {
    "SlowTurret_",
    "FlakTurret_",
    "E05_",
    "E04_",
    "MB_",
    "Grenade",
    "ExplosiveBolt",
    "CannonShell",
    "SmokeMarker",
    "ClusterGrenade",
    "MagnetCannonShell",
    "Mine_03_Bomblet",
    "MortarTurretProjectile",
};

// The kit's box inertia for a solid box of mass m (diagonal).
vec3 BoxInertia(const vec3& halfExtents, float mass) {
    // The kit takes half extents but the formula needs full edge lengths. For half extents (0.5,
    // 1, 0.5) the size is (1, 2, 1), which gives 5m/12 about x and z and m/6 about y.
    const vec3 size = halfExtents * 2.0f;
    const float k = mass / 12.0f;
    return vec3(k * (size.y * size.y + size.z * size.z), k * (size.x * size.x + size.z * size.z),
                k * (size.x * size.x + size.y * size.y));
}

// The physics world of the component's entity, kit world or not.
KitPhysicsWorld* EntityKitWorld(const Component& component) {
    const Entity* entity = component.GetEntity();
    // Both casts can fail, so callers must expect null: without an entity, in a world that is not
    // a SimWorld, or when its physics world is not a KitPhysicsWorld. It finds the world even
    // while the component's own kit world pointer is cleared.
    auto* sim = entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
    return sim != nullptr ? dynamic_cast<KitPhysicsWorld*>(sim->GetPhysicsWorld()) : nullptr;
}

PkRigidBody* CreatePlaceholderBody() {
    PkBoxShape* box = PkBoxShape::Create(kPlaceholderHalfExtents, kPlaceholderConvexRadius);
    if (box == nullptr)
        return nullptr;
    PkRigidBodyDesc desc;
    desc.shape = box;
    desc.mass = CoPhysicsRigidBody::kPlaceholderMass;
    desc.localInertia = BoxInertia(kPlaceholderHalfExtents, desc.mass);
    PkRigidBody* body = PkRigidBody::Create(desc);
    // Drops the creation reference, leaving the box to the body. This runs before anyone checks
    // body for null, so a failed creation gives up the box as well.
    box->RemoveReference();
    return body;
}

}  // namespace

// Attributes that affect the body go through their setters, so a value written while a body exists
// reaches it at once. Before that the setter only stores the value, and CreateBody applies it.
const AttributeList& CoPhysicsRigidBody::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPhysicsRigidBody, CoPhysics>([](AttributeDeclarer<CoPhysicsRigidBody>& d) {
        using C = CoPhysicsRigidBody;
        d.Accessor<RsRef<PhysicsRigidBody>>(
            "RigidBody", [](const C& c) { return c.m_resource; },
            [](C& c, const RsRef<PhysicsRigidBody>& v) { c.SetRigidBodyResource(v); });
        d.Accessor<bool>(
             "Fixed", [](const C& c) { return c.m_fixed; }, [](C& c, const bool& v) { c.SetFixed(v); })
            .SetDefault(Any::Make(false))
            .SetDescription("Fixed objects cannot be moved by other objects");
        d.Accessor<bool>(
             "Keyframed", [](const C& c) { return c.m_keyframed; }, [](C& c, const bool& v) { c.SetKeyframed(v); })
            .SetDefault(Any::Make(false))
            .SetDescription("Objects moved through programmer keyframes instead of phsyics");
        d.Accessor<bool>(
             "CenterOfMassAtOrigin", [](const C& c) { return c.m_centerOfMassAtOrigin; },
             [](C& c, const bool& v) { c.SetCenterOfMassAtOrigin(v); })
            .SetDefault(Any::Make(false));
        // Set by code only: data never scales a body.
        d.Accessor<float>(
             "_UniformScale", [](const C& c) { return c.m_uniformScale; },
             [](C& c, const float& v) { c.SetUniformScale(v); })
            .SetDefault(Any::MakeFloat(1.0f))
            .ClearFlags(kATTR_Read);
        // These three are plain fields: writing them changes nothing in the body.
        d.Member("ProscribePathNodes", &C::m_proscribePathNodes).SetDefault(Any::Make(true));
        d.Member("HasNavMesh", &C::m_hasNavMesh).SetDefault(Any::Make(false));
        d.Member("RequiredPathClearance", &C::m_requiredPathClearance)
            .SetDefault(Any::MakeFloat(-1.0f))
            .SetDescription(
                "Determines how much path clearance this object needs before it will cease to affect "
                "pathfinding.  -1 means 'use default'");
        // Zero means no override. ApplyMass then falls back to the mass of the resource's body,
        // and after that to the placeholder mass.
        d.Accessor<float>(
             "Mass", [](const C& c) { return c.m_mass; }, [](C& c, const float& v) { c.SetMass(v); })
            .SetDefault(Any::MakeFloat(0.0f))
            .SetDescription("Overrides the default density-derived mass from the PhysicsRigidBody Resource");
        d.Member("ImpactEffects", &C::m_impactEffects).SetDescription("Set of data for playing impact SFX and VFX.");
        d.Accessor<float>(
             "MaxLinearVelocity", [](const C& c) { return c.m_maxLinearVelocity; },
             [](C& c, const float& v) { c.SetMaxLinearVelocity(v); })
            .SetDefault(Any::MakeFloat(FLT_MAX));
    });
}

// ---- Construction.

CoPhysicsRigidBody::CoPhysicsRigidBody() : CoPhysics(kFactoryFilter) { SetDefaultMaterial(kDefaultMaterial); }

// The reference added here by hand is the one the destructor or a later SetRigidBodyResource
// releases.
CoPhysicsRigidBody::CoPhysicsRigidBody(const RsRef<PhysicsRigidBody>& resource, uint32_t collisionFilter)
    : CoPhysics(collisionFilter), m_resource(resource) {
    m_resource.AddRef();
    SetPhysicalMaterial(kDefaultMaterial);
}

// Setting the field directly is enough, because no body exists yet; CreateBody calls
// UpdateMotionType, which reads it.
CoPhysicsRigidBody::CoPhysicsRigidBody(FixedTag) : CoPhysicsRigidBody() { m_fixed = true; }

// The listener goes first, so it can no longer call into a component being destroyed. The body
// then leaves its world and loses its user-data word before the release, because another holder of
// a reference could otherwise turn that word back into a dead component. The virtual call to
// RemoveFromWorld runs this class's version, as the language prescribes inside a destructor.
CoPhysicsRigidBody::~CoPhysicsRigidBody() {
    EndListener();
    if (m_rigidBody != nullptr) {
        RemoveFromWorld(nullptr);
        m_rigidBody->SetUserData(0);
        SetBody(nullptr);
        PkRelease(m_rigidBody);
    }
    m_resource.Release();
}

CoPhysicsFixedRigidBody::CoPhysicsFixedRigidBody() : CoPhysicsRigidBody(FixedTag{}) {}

// Compares only the beginning of the name, with case. "Grenade_2" matches "Grenade", but
// "ClusterGrenade_2" does not, which is why that name has its own entry. A null name matches
// nothing.
bool CoPhysicsRigidBody::UsesPlaceholderBody(const char* entityName) {
    if (entityName == nullptr)
        return false;
    for (const char* prefix : kPlaceholderPrefixes)
        if (std::strncmp(entityName, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

const PhysicsRigidBody* CoPhysicsRigidBody::ResolveResource() const {
    return m_resource.IsValid() ? m_resource.Get() : nullptr;
}

// ---- The body.

PkRigidBody* CoPhysicsRigidBody::CloneResourceBody() const {
    const PhysicsRigidBody* resource = ResolveResource();
    if (resource == nullptr || resource->m_pBody == nullptr)
        return nullptr;
    // The component gets its own copy, so baking a scaled shape or changing the mass below leaves
    // the resource's body as it was for other users.
    PkRigidBody* clone = resource->m_pBody->Clone();
    if (clone == nullptr)
        return nullptr;
    // A scale of 1.005 keeps the shape, while 1.02 bakes a new one. If baking yields nothing, the
    // clone stays at its original size.
    if (std::fabs(m_uniformScale - 1.0f) > kScaleTolerance && clone->Collidable().Shape() != nullptr) {
        PkShape* baked = ShapeBaker::Bake(clone->Collidable().Shape(), vec3(), quat(), m_uniformScale);
        if (baked != nullptr) {
            clone->SetShape(baked);  // the clone takes its own reference
            baked->RemoveReference();
        }
    }
    // The row, never a pointer; the body holds a lock of it until its shape
    // changes or it goes.
    ShapeListener::Attach(*clone, m_resource.Row());
    return clone;
}

// Does nothing when a body already exists, so a component that is added again keeps the one it
// has. The resource is tried first unless the entity's name asks for the placeholder, which also
// stands in when the resource is missing or has no body.
void CoPhysicsRigidBody::CreateBody() {
    if (m_rigidBody != nullptr)
        return;
    const Entity* entity = GetEntity();
    PkRigidBody* body = nullptr;
    if (entity == nullptr || !UsesPlaceholderBody(entity->CStr()))
        body = CloneResourceBody();
    if (body == nullptr)
        body = CreatePlaceholderBody();
    if (body == nullptr)
        return;
    m_rigidBody = body;
    body->SetFilterInfo(GetCollisionFilter());
    // Writes the component's placement straight into the body instead of queuing it, so the body
    // is in place before it can enter a world below.
    PushTransform(kPending_Position | kPending_Rotation, GetAbsPosition(), GetAbsOrientation());
    UpdateMotionType();
    if (m_mass > kMassEpsilon)
        ApplyMass();
    if (m_maxLinearVelocity != FLT_MAX)
        body->SetMaxLinearVelocity(m_maxLinearVelocity);
    if (m_centerOfMassAtOrigin)
        ApplyCenterOfMass();
    SetBody(body);
    // Readers turn the word back into a Component pointer, so it holds one.
    body->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(this)));
    if (KitPhysicsWorld* world = GetKitWorld())
        AddToWorld(world, nullptr, 0);
}

// Replaces the existing body with a new clone of the resource. Without a valid resource, a current
// body or a successful clone it returns early and the current body stays. The clone is made before
// anything is torn down, so a failure cannot leave the component without a body.
void CoPhysicsRigidBody::BuildBody() {
    if (!m_resource.IsValid() || m_rigidBody == nullptr)
        return;
    PkRigidBody* body = CloneResourceBody();
    if (body == nullptr)
        return;
    PkRigidBody* old = m_rigidBody;
    // World membership, motion and user data must be read now: RemoveFromWorld below clears the
    // component's world pointer and takes the body out of the kit, and the old body is released
    // soon after.
    const bool hadKitWorld = old->World() != nullptr;
    KitPhysicsWorld* world = GetKitWorld();
    const PkMotionState state = old->SaveMotionState();
    const vec3 linear = old->LinearVelocity();
    const vec3 angular = old->AngularVelocity();
    const uintptr_t userData = old->UserData();

    RemoveFromWorld(nullptr);
    Entity* entity = GetEntity();
    // A hibernated entity's component has no kit world: its entity's world
    // holds the tile manager that keeps it.
    KitPhysicsWorld* home = world != nullptr ? world : EntityKitWorld(*this);
    PhysicsTileManager* tiles = home != nullptr ? home->GetTileManager() : nullptr;
    const bool wasHibernated = !hadKitWorld && entity != nullptr && entity->hibernated;
    // The entity leaves the tile manager's keeping while its old body still exists. The flag is
    // cleared with it and set again below if the new body has to wait too.
    if (wasHibernated && tiles != nullptr) {
        tiles->RemoveHibernated(*entity);
        entity->hibernated = false;
    }
    // The impact listener moves to the new body.
    if (m_listener != nullptr)
        m_listener->RemoveBody(old, false);
    old->SetUserData(0);
    PkRelease(old);

    m_rigidBody = body;
    body->SetUserData(userData);
    SetBody(body);
    body->SetFilterInfo(GetCollisionFilter());
    UpdateMotionType();
    if (m_mass > kMassEpsilon)
        ApplyMass();
    if (m_maxLinearVelocity != FLT_MAX)
        body->SetMaxLinearVelocity(m_maxLinearVelocity);
    body->RestoreMotionState(state);
    if (m_centerOfMassAtOrigin)
        ApplyCenterOfMass();

    // Must follow the body swap, because the bounds come from the current body's shape. The
    // broad-phase test below then judges the new size, which may no longer fit where the old one
    // did.
    UpdateBounds();
    if (home != nullptr && (hadKitWorld || wasHibernated)) {
        const Box3 bounds = ComputeWorldBounds();
        // Only a body that was in the kit world may go straight back in, and then only if it is
        // allowed outside, there is no tile manager, or its bounds lie inside by at least the
        // margin. A body that was in neither state is left out of the world.
        if (hadKitWorld &&
            (AllowsOutsideBroadphase() || tiles == nullptr || tiles->IsInsideBroadphase(bounds, kBroadphaseMargin))) {
            AddToWorld(home, nullptr, 0);
        } else if (entity != nullptr && tiles != nullptr) {
            // Outside the broad phase, or kept by the tile manager before:
            // the new body waits there too.
            tiles->HibernateEntity(*entity, bounds);
            entity->hibernated = true;
        }
    }
    // The saved velocities are written last, once the body has its final motion type and place. A
    // fixed body takes none.
    if (!body->IsFixed()) {
        body->SetLinearVelocity(linear);
        body->SetAngularVelocity(angular);
    }
    if (m_listener != nullptr)
        m_listener->AddBodyOrDefer(body);
}

// Chooses the motion type by precedence: static wins over keyframed, and keyframed over dynamic. A
// body that is both fixed and keyframed therefore ends up Fixed.
void CoPhysicsRigidBody::UpdateMotionType() {
    if (m_rigidBody == nullptr)
        return;
    if (IsStatic()) {
        m_rigidBody->SetMotionType(PkMotionType::Fixed, PkActivation::DoNotActivate,
                                   PkFilterUpdateMode::EntityEntityOnly);
    } else if (m_keyframed) {
        m_rigidBody->SetMotionType(PkMotionType::Keyframed, PkActivation::Activate,
                                   PkFilterUpdateMode::EntityEntityOnly);
    } else {
        // The old type has to be read before it is overwritten. Only a body turning dynamic from
        // fixed or keyframed asks for the full filter check; one that was dynamic already uses the
        // narrower mode.
        const bool wasDynamic = m_rigidBody->MotionType() == PkMotionType::Dynamic;
        m_rigidBody->SetMotionType(PkMotionType::Dynamic, PkActivation::Activate,
                                   wasDynamic ? PkFilterUpdateMode::EntityEntityOnly : PkFilterUpdateMode::FullCheck);
    }
}

// Applies the override mass if it exceeds the epsilon, else the mass of the resource's body, else
// the placeholder mass. Keyframed bodies are left alone.
void CoPhysicsRigidBody::ApplyMass() {
    if (m_rigidBody == nullptr || m_keyframed)
        return;
    float mass = kPlaceholderMass;
    if (m_mass > kMassEpsilon) {
        mass = m_mass;
    } else if (m_resource.IsValid()) {
        const PhysicsRigidBody* resource = ResolveResource();
        if (resource != nullptr && resource->m_pBody != nullptr)
            mass = resource->m_pBody->Mass();
    }
    // The inertia follows the new mass.
    m_rigidBody->SetLocalInertia(m_rigidBody->LocalInertia() * (mass * m_rigidBody->InverseMass()));
    m_rigidBody->SetMass(mass);
}

void CoPhysicsRigidBody::ApplyCenterOfMass() {
    if (m_rigidBody == nullptr)
        return;
    // The body's own centre is saved only once. With a centre of (0, 0.4, 0), the first call saves
    // it and moves the centre to the origin; a second call would read zero, and the flag keeps
    // that from replacing the saved value. Switching the option off writes 0.4 back.
    if (m_centerOfMassAtOrigin) {
        if (!m_centerSaved) {
            m_savedCenterOfMass = m_rigidBody->CentreOfMassLocal();
            m_centerSaved = true;
        }
        m_rigidBody->SetCentreOfMassLocal(vec3());
    } else if (m_centerSaved) {
        m_rigidBody->SetCentreOfMassLocal(m_savedCenterOfMass);
    }
    // Keeps the base class's copy in step with the body, since ApplyImpulseAtPoint turns the body
    // about that offset.
    SetCenterOfMassOffset(m_rigidBody->CentreOfMassLocal());
}

// ---- Attributes.

void CoPhysicsRigidBody::SetRigidBodyResource(const RsRef<PhysicsRigidBody>& resource) {
    if (resource == m_resource)
        return;
    const RsRef<PhysicsRigidBody> old = m_resource;
    m_resource = resource;
    m_resource.AddRef();
    if (m_rigidBody != nullptr)
        BuildBody();
    // The old resource is released only after BuildBody has replaced the body cloned from it.
    old.Release();
}

void CoPhysicsRigidBody::SetFixed(bool fixed) {
    m_fixed = fixed;
    UpdateMotionType();
}

void CoPhysicsRigidBody::SetKeyframed(bool keyframed) {
    m_keyframed = keyframed;
    UpdateMotionType();
}

void CoPhysicsRigidBody::SetCenterOfMassAtOrigin(bool atOrigin) {
    m_centerOfMassAtOrigin = atOrigin;
    ApplyCenterOfMass();
}

void CoPhysicsRigidBody::SetUniformScale(float scale) {
    if (scale == m_uniformScale)
        return;
    m_uniformScale = scale;
    // Without a body this returns at once, and the stored scale takes effect when CreateBody
    // clones the resource.
    BuildBody();
}

void CoPhysicsRigidBody::SetMaxLinearVelocity(float speed) {
    if (std::fabs(speed - m_maxLinearVelocity) <= kMassEpsilon)
        return;
    m_maxLinearVelocity = speed;
    if (m_rigidBody != nullptr && speed != FLT_MAX)
        m_rigidBody->SetMaxLinearVelocity(speed);
}

// ---- CoPhysics.

void CoPhysicsRigidBody::OnAdded() {
    // The body has to exist before the steps below: the listener is built for this component, and
    // the centre of mass is read from the body.
    CreateBody();
    if (m_impactEffects.IsSet() && m_listener == nullptr) {
        const Entity* entity = GetEntity();
        WriteSyncTraceLine(entity != nullptr ? entity->GetWorld() : nullptr,
                           "Creating RigidBodyListener in CoPhysicsRigidBody::OnAdded",
                           entity != nullptr ? entity->CStr() : "");
        m_listener = new RigidBodyListener(*this);
        m_listener->AddEventListener(this);
    }
    CoPhysics::OnAdded();
    // CoPhysics clears the offset when added; the body's centre decides it.
    if (m_rigidBody != nullptr)
        SetCenterOfMassOffset(m_rigidBody->CentreOfMassLocal());
}

// Ends the listener but does not release the body here; the destructor does that, and CreateBody
// finds the body again if the component is added once more.
void CoPhysicsRigidBody::OnRemoved() {
    if (m_listener != nullptr) {
        const Entity* entity = GetEntity();
        WriteSyncTraceLine(entity != nullptr ? entity->GetWorld() : nullptr,
                           "Deleting RigidBodyListener in CoPhysicsRigidBody::OnRemoved",
                           entity != nullptr ? entity->CStr() : "");
        EndListener();
    }
    if (m_rigidBody != nullptr)
        CoPhysics::OnRemoved();
}

// Unsubscribes first, so no further events reach the component, then asks the listener to delete
// itself rather than deleting it directly. Clearing the pointer makes a second call harmless, as
// when the destructor follows OnRemoved.
void CoPhysicsRigidBody::EndListener() {
    if (m_listener == nullptr)
        return;
    m_listener->RemoveEventListener(this);
    m_listener->RequestDelete();
    m_listener = nullptr;
}

void CoPhysicsRigidBody::OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>&) {
    const Entity* entity = GetEntity();
    if (added.IsEmpty() || entity == nullptr || entity->GetWorld() == nullptr)
        return;
    // The body's own speed decides, as pulled after the step before this
    // one: contacts are found at the start of a step and answered by its
    // solver, so the velocity pulled after this step is the answer, not the
    // speed of the impact.
    m_impactEffects.Play(*entity->GetWorld(), added[0].position, added[0].normal, m_approachVelocity.LengthSquared());
}

// A static body is not moved by the simulation, so the pull in the base class is skipped for it.
void CoPhysicsRigidBody::Tick(float dt) {
    if (m_fixed || IsStatic())
        return;
    CoPhysics::Tick(dt);
}

void CoPhysicsRigidBody::SetMass(float mass) {
    // Compares with the stored override, not the body's actual mass. Going back to 0 removes the
    // override, and ApplyMass then takes the resource's mass again.
    if (std::fabs(mass - m_mass) <= kMassEpsilon)
        return;
    m_mass = mass;
    ApplyMass();
}

// Reports the mass the body really has, which may come from the resource rather than the override;
// without a body it answers 1.
float CoPhysicsRigidBody::GetMass() const { return m_rigidBody != nullptr ? m_rigidBody->Mass() : 1.0f; }

// The collision layer alone can make a body static, even with the Fixed attribute off. Code that
// changes the layer must therefore refresh the motion type, as PushCollisionFilter does.
bool CoPhysicsRigidBody::IsStatic() const {
    if (m_fixed)
        return true;
    const int32_t layer = GetCollisionLayer();
    return layer == kLAYER_Fixed || layer == kLAYER_FixedPhysicalOnly || layer == kLAYER_Building;
}

// With a batch, the body is only collected and the caller must insert it into the kit; the world
// is recorded already and the answer is true. Without one, the body is inserted here and woken
// unless fixed. The batch pointer must refer to an Array of PkWorldObject pointers, because the
// cast cannot check it.
bool CoPhysicsRigidBody::AddToWorld(KitPhysicsWorld* world, void* batch, uint32_t flags) {
    if (world == nullptr || m_rigidBody == nullptr)
        return false;
    SetKitWorld(world);
    if (batch != nullptr) {
        static_cast<Array<PkWorldObject*>*>(batch)->PushBack(m_rigidBody);
        return true;
    }
    PkWorld* kit = world->GetKitWorld();
    if (kit == nullptr || !kit->AddObject(m_rigidBody))
        return false;
    if (!m_rigidBody->IsFixed())
        m_rigidBody->Activate();
    return true;
}

// Takes the body out of the kit at once even when a batch is given; the batch merely collects what
// was removed. The recorded world is cleared even without a body.
void CoPhysicsRigidBody::RemoveFromWorld(void* batch) {
    if (m_rigidBody != nullptr) {
        if (PkWorld* kit = m_rigidBody->World())
            kit->RemoveObject(m_rigidBody);
        if (batch != nullptr)
            static_cast<Array<PkWorldObject*>*>(batch)->PushBack(m_rigidBody);
    }
    SetKitWorld(nullptr);
}

void CoPhysicsRigidBody::SetDeregistered(bool deregistered) {
    if (deregistered == IsDeregistered())
        return;
    CoPhysics::SetDeregistered(deregistered);
    if (deregistered) {
        // Remembers whether this call is what takes the body out. A body that was already out,
        // such as a hibernated one, is then not put into the world when the deregistration ends.
        m_leftWorldDeregistered = m_rigidBody != nullptr && GetKitWorld() != nullptr;
        if (m_leftWorldDeregistered)
            RemoveFromWorld(nullptr);
        return;
    }
    // The entity's world, looked up again: it may have changed meanwhile.
    KitPhysicsWorld* home = EntityKitWorld(*this);
    // The check for a null kit world avoids a second insertion if the body was added by another
    // route in the meantime.
    if (m_leftWorldDeregistered && home != nullptr && GetKitWorld() == nullptr)
        AddToWorld(home, nullptr, 0);
    m_leftWorldDeregistered = false;
}

void CoPhysicsRigidBody::PullBodyState() {
    if (m_rigidBody == nullptr)
        return;
    // Must come before the store below, which overwrites the velocity. It keeps the value held
    // before this pull for OnCollisionEvents.
    m_approachVelocity = GetVelocity();
    const vec3 linear = m_rigidBody->LinearVelocity();
    const vec3 angular = m_rigidBody->AngularVelocity();
    // Without a parent the body decides the placement, so position and rotation are taken over,
    // with the position converted from the kit's frame to world space. With a parent the component
    // decides its own placement and only the velocities are stored.
    if (GetParent() == nullptr) {
        const KitPhysicsWorld* world = GetKitWorld();
        const Transform& t = m_rigidBody->GetTransform();
        const vec3 position = world != nullptr ? world->PhysicsToWorld(t.position) : t.position;
        StorePulledState(position, t.rotation, linear, angular);
        return;
    }
    if (GetCollisionLayer() == kLAYER_Ghost) {
        // A parented ghost follows its component.
        const KitPhysicsWorld* world = GetKitWorld();
        const vec3 position = world != nullptr ? world->WorldToPhysics(GetAbsPosition()) : GetAbsPosition();
        m_rigidBody->SetTransform(Transform{position, m_rigidBody->GetTransform().rotation});
    }
    StorePulledVelocities(linear, angular);
}

// The flag bits are ignored: position and rotation are written together whichever of them changed.
// Only the position needs converting to the kit's frame, and without a kit world it goes in
// unconverted.
void CoPhysicsRigidBody::PushTransform(uint32_t, const vec3& position, const quat& rotation) {
    if (m_rigidBody == nullptr)
        return;
    const KitPhysicsWorld* world = GetKitWorld();
    const vec3 kitPosition = world != nullptr ? world->WorldToPhysics(position) : position;
    m_rigidBody->SetTransform(Transform{kitPosition, rotation});
}

// Shared gate of the four velocity and impulse pushes. It answers null for a missing or fixed
// body, so the change is dropped, and otherwise wakes the body so that the change acts on one that
// was asleep.
PkRigidBody* CoPhysicsRigidBody::ActivatedMovableBody() {
    if (m_rigidBody == nullptr || m_rigidBody->IsFixed())
        return nullptr;
    m_rigidBody->Activate();
    return m_rigidBody;
}

void CoPhysicsRigidBody::PushVelocity(const vec3& velocity) {
    if (PkRigidBody* body = ActivatedMovableBody())
        body->SetLinearVelocity(velocity);
}

void CoPhysicsRigidBody::PushAngularVelocity(const vec3& velocity) {
    if (PkRigidBody* body = ActivatedMovableBody())
        body->SetAngularVelocity(velocity);
}

void CoPhysicsRigidBody::PushLinearImpulse(const vec3& impulse) {
    if (PkRigidBody* body = ActivatedMovableBody())
        body->ApplyLinearImpulse(impulse);
}

void CoPhysicsRigidBody::PushAngularImpulse(const vec3& impulse) {
    if (PkRigidBody* body = ActivatedMovableBody())
        body->ApplyAngularImpulse(impulse);
}

void CoPhysicsRigidBody::PushCollisionFilter() {
    if (m_rigidBody == nullptr)
        return;
    m_rigidBody->SetFilterInfo(GetCollisionFilter());
    if (PkWorld* kit = m_rigidBody->World()) {
        kit->UpdateFilter(*m_rigidBody);
        // The new filter word may carry another layer, and IsStatic depends on the layer. A change
        // to the Building layer, for example, turns a dynamic body into a Fixed one here.
        UpdateMotionType();
    }
}

void CoPhysicsRigidBody::GetLocalAabb(Box3& out) const {
    const PkShape* shape = m_rigidBody != nullptr ? m_rigidBody->Collidable().Shape() : nullptr;
    // The identity transform keeps the box in the body's local space; ComputeWorldBounds places it
    // later. Without a body or shape the result is a default Box3.
    out = shape != nullptr ? shape->GetBox(Transform{}, kAabbTolerance) : Box3{};
}

}  // namespace Yx

/*
 * Ties an entity to a capsule phantom that a character proxy moves through the kit world. OnAdded
 * makes the phantom, then the proxy around it, then the listener on the proxy; OnRemoved deletes
 * listener and proxy in the opposite order, while the phantom lives until the destructor. World
 * positions go out through PushTransform and come back through PullBodyState, so the two must stay
 * exact inverses. Setters such as SetMass store their value and also forward it when a proxy
 * exists, which lets them run before the component is added. Extra joint phantoms and a sibling
 * ragdoll enter and leave the world together with the capsule.
 */
#include "physics/character/co_physics_character.h"

#include <cmath>

#include "animation/co_ragdoll.h"
#include "core/box3.h"
#include "core/math_util.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/character/character_listener.h"
#include "physics/character/yx_character_proxy.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_world_seams.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoPhysicsCharacter, CoPhysics)
YX_RECORD_DEFINE(CoPhysicsCharacter::ExtraPhantom)
YX_RTTI_DEFINE_ABSTRACT(CoPhysicsVehicleBase, CoPhysics)

namespace {

constexpr uint32_t kCharacterFilter = kLAYER_Character;
// The capsule's filter word keeps layer, team mode and team; the teammate
// rule adds sub-part id 1, excluded sub-part 1 and the team as group.
constexpr uint32_t kTeammateKeepMask = 0x1F801Fu;
// 0x420 is (1 << 5) | (1 << 10): the sub-part id sits in bits 5-9 and the excluded sub-part in
// bits 10-14. The keep mask above clears exactly these ten bits and the group, so the values can
// be OR-ed in without mixing with old ones.
constexpr uint32_t kTeammateSubParts = 0x420u;
// The group fills the top eleven bits, 21-31, so team 3 becomes 3 << 21 = 0x600000.
constexpr uint32_t kGroupShift = 21;

const char* const kRecordName = "CoPhysicsCharacter";

// A float accessor's setter refuses what is not finite (the value kept).
bool AcceptFinite(float value, const char* attribute, const Component& owner) {
    // False for NaN and both infinities. The callers then return before any write, so neither the
    // stored field nor the proxy takes the value.
    if (std::isfinite(value))
        return true;
    const Entity* entity = owner.GetEntity();
    Trace::Printf(TT_Physics, TL_Warning, "%s of %s: %s is not a finite number; the value is refused and kept",
                  kRecordName, entity != nullptr ? entity->CStr() : "<no entity>", attribute);
    return false;
}

// Declares a field that has no setter of its own: the attribute writes the member through its
// offset. The record name goes along with the attribute name so that a message can say which field
// it concerns.
template <class T>
FiniteAttribute<T>& FiniteMember(AttributeDeclarer<CoPhysicsCharacter>& d, const char* name,
                                 T CoPhysicsCharacter::*member) {
    return d.Add(new FiniteAttribute<T>(MemberOffset<CoPhysicsCharacter>(member), name, kRecordName));
}

}  // namespace

const AttributeList& CoPhysicsCharacter::ExtraPhantom::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ExtraPhantom, Object>([](AttributeDeclarer<ExtraPhantom>& d) {
        using E = ExtraPhantom;
        // The field is a plain uint32_t because it feeds the filter word, while data sees the
        // enum; the two lambdas only convert between them.
        d.Accessor<CollisionLayer>(
             "CollisionLayer", [](const E& e) { return CollisionLayer(e.layer); },
             [](E& e, const CollisionLayer& v) { e.layer = uint32_t(v); })
            .SetDefault(Any::Make(CollisionLayer(kLAYER_Character)));
        d.Member("Capsule", &E::capsule);
        d.Member("AttachJoint", &E::attachJoint);
        d.Member("AttachOffset", &E::attachOffset);
        d.Member("AttachRotation", &E::attachRotation);
    });
}

// Accessor entries run the component's setter, which can refuse a value or pass it on to the
// proxy. Member and FiniteMember entries write the field alone, so a field that must reach a live
// proxy at once needs an Accessor.
const AttributeList& CoPhysicsCharacter::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPhysicsCharacter, CoPhysics>([](AttributeDeclarer<CoPhysicsCharacter>& d) {
        using C = CoPhysicsCharacter;
        d.Accessor<float>(
             "MaxGroundSpeed", [](const C& c) { return c.maxGroundSpeed; },
             [](C& c, const float& v) { c.SetMaxGroundSpeed(v); })
            .SetDefault(Any::MakeFloat(5.0f))
            .SetDescription("Maximum ground speed for character.");
        d.Accessor<float>(
             "MaxAirSpeed", [](const C& c) { return c.maxAirSpeed; }, [](C& c, const float& v) { c.SetMaxAirSpeed(v); })
            .SetDefault(Any::MakeFloat(100.0f))
            .SetDescription("Maximum air speed for character.");
        d.Accessor<float>(
             "MaxHoverSpeed", [](const C& c) { return c.maxHoverSpeed; },
             [](C& c, const float& v) { c.SetMaxHoverSpeed(v); })
            .SetDefault(Any::MakeFloat(20.0f))
            .SetDescription("Maximum hover speed for character.");
        FiniteMember(d, "MinHoverHeight", &C::minHoverHeight)
            .SetDefault(Any::MakeFloat(20.0f))
            .SetDescription("Minimum allowed hover height for character before adjustments take place.");
        FiniteMember(d, "HoverRiseSpeed", &C::hoverRiseSpeed)
            .SetDefault(Any::MakeFloat(15.0f))
            .SetDescription("Speed at which we increase vertical position.");
        FiniteMember(d, "HoverFallSpeed", &C::hoverFallSpeed)
            .SetDefault(Any::MakeFloat(15.0f))
            .SetDescription("Speed at which we decrease vertical position.");
        d.Member("HoverOverHeightfieldOnly", &C::hoverOverHeightfieldOnly)
            .SetDefault(Any::Make(false))
            .SetDescription("If this is true, the hover height will only pay attention to the ground.");
        FiniteMember(d, "CapsuleHeight", &C::capsuleHeight).SetDefault(Any::MakeFloat(1.5f));
        FiniteMember(d, "CapsuleRadius", &C::capsuleRadius).SetDefault(Any::MakeFloat(0.35f));
        d.Member("CapsuleForward", &C::capsuleForward).SetDefault(Any::Make(false));
        FiniteMember(d, "CapsuleForwardOffset", &C::capsuleForwardOffset).SetDefault(Any::MakeFloat(0.0f));
        // Reads go through GetMass, so with a proxy this reports the proxy's mass and not the
        // stored m_mass. Strength below works in the same way.
        d.Accessor<float>(
             "Mass", [](const C& c) { return c.GetMass(); }, [](C& c, const float& v) { c.SetMass(v); })
            .SetDefault(Any::MakeFloat(100.0f));
        d.Accessor<float>(
             "Strength", [](const C& c) { return c.GetStrength(); }, [](C& c, const float& v) { c.SetStrength(v); })
            .SetDefault(Any::MakeFloat(1000.0f));
        // Reads the stored value and not GetResistStrength(), which would replace the -1 by the
        // current strength; saving that result would freeze the fallback into a fixed number.
        d.Accessor<float>(
             "ResistStrength", [](const C& c) { return c.m_resistStrength; },
             [](C& c, const float& v) { c.SetResistStrength(v); })
            .SetDefault(Any::MakeFloat(-1.0f));
        FiniteMember(d, "ExtraGravity", &C::extraGravity).SetDefault(Any::MakeVec3(vec3()));
        d.Member("Immovable", &C::immovable).SetDefault(Any::Make(false));
        FiniteMember(d, "ImmovableThreshold", &C::immovableThreshold).SetDefault(Any::MakeFloat(12000.0f));
        FiniteMember(d, "KeepDistance", &C::keepDistance).SetDefault(Any::MakeFloat(0.05f));
        // The default 0.7853982 is a quarter of pi, a slope of 45 degrees.
        FiniteMember(d, "MaxSlope", &C::maxSlope)
            .SetDefault(Any::MakeFloat(0.7853982f))
            .SetDescription("Max slope a character can stand on in radians from horizontal");
        FiniteMember(d, "MaxDescent", &C::maxDescent).SetDefault(Any::MakeFloat(0.25f));
        d.Member("TickStep", &C::tickStep).SetDefault(Any::Make(uint32_t(1)));
        d.Accessor<bool>(
             "TeammateCollisionDisabled", [](const C& c) { return c.m_teammateCollisionDisabled; },
             [](C& c, const bool& v) { c.SetTeammateCollisionDisabled(v); })
            .SetDefault(Any::Make(false))
            .SetDescription("If true, character will not collide with other teammates that also have this flag set.");
        d.Member("RefreshManifold", &C::refreshManifold).SetDefault(Any::Make(false));
        d.Member("ExtraPhantoms", &C::m_extraPhantoms);
        FiniteMember(d, "PushStrength", &C::pushStrength).SetDefault(Any::MakeFloat(0.0f));
        FiniteMember(d, "MinPushStrength", &C::minPushStrength).SetDefault(Any::MakeFloat(0.0f));
        d.Member("AllowGroundSnap", &C::allowGroundSnap).SetDefault(Any::Make(false));
        d.Member("InitialState", &C::initialState);
        d.Accessor<bool>(
             "IgnoreInsignificantObjects", [](const C& c) { return c.m_ignoreInsignificantObjects; },
             [](C& c, const bool& v) { c.SetIgnoreInsignificantObjects(v); })
            .SetDefault(Any::Make(false));
        FiniteMember(d, "MaxSafeFallingDistance", &C::maxSafeFallingDistance).SetDefault(Any::MakeFloat(10.0f));
        FiniteMember(d, "FallDamageRate", &C::fallDamageRate).SetDefault(Any::MakeFloat(50.0f));
        d.Member("AttachPhantomsToParent", &C::attachPhantomsToParent).SetDefault(Any::Make(false));
        d.Member("RagdollJointsToImportAsPhantoms", &C::ragdollJointsToImportAsPhantoms);
        // One field under two names: the first is the accessor above.
        FiniteMember(d, "GroundLimitsMaxLinearVelocity", &C::maxGroundSpeed).SetDefault(Any::MakeFloat(5.0f));
        FiniteMember(d, "GroundLimitsMaxLinearAcceleration", &C::groundMaxAcceleration)
            .SetDefault(Any::MakeFloat(100.0f));
    });
}

// The filter word starts as the bare layer, with team and group at zero.
// SetTeammateCollisionDisabled therefore only stores its flag until a team is written into the
// word.
CoPhysicsCharacter::CoPhysicsCharacter() : CoPhysics(kCharacterFilter) {
    SetPhysicalMaterial(kPMT_Flesh);
    SetDefaultMaterial(kPMT_Flesh);
}

CoPhysicsCharacter::~CoPhysicsCharacter() {
    // A removed component released its proxy and listener already.
    delete m_listener;
    m_listener = nullptr;
    DestroyCharacterProxy(m_proxy);
    m_proxy = nullptr;
    // The phantom outlives OnRemoved so that a later OnAdded can reuse it, which leaves its last
    // release to the destructor. It comes after the proxy, which was created around this phantom.
    PkRelease(m_phantom);
}

CoPhysicsCharacter* CoPhysicsCharacter::Of(const Entity* entity) { return GetEntityPhysics<CoPhysicsCharacter>(entity); }

CoPhysicsCharacter* CoPhysicsCharacter::Cast(Component* component) {
    // IsA also accepts derived types, so a subclass of the character passes.
    return component != nullptr && component->IsA(StaticType()) ? static_cast<CoPhysicsCharacter*>(component)
                                                                 : nullptr;
}

KitPhysicsWorld* CoPhysicsCharacter::PhysicsOf() const {
    const Entity* entity = GetEntity();
    // Null without an entity, outside a SimWorld or when the physics world is not the kit one. The
    // callers below then use world coordinates as physics coordinates. A null GetWorld() is
    // covered too, since dynamic_cast of null gives null.
    auto* sim = entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
    return sim != nullptr ? dynamic_cast<KitPhysicsWorld*>(sim->GetPhysicsWorld()) : nullptr;
}

uint32_t CoPhysicsCharacter::CurrentTick() const {
    const Entity* entity = GetEntity();
    return entity != nullptr && entity->GetWorld() != nullptr ? entity->GetWorld()->ElapsedTicks() : 0u;
}

float CoPhysicsCharacter::TicksPerSecond() const {
    const Entity* entity = GetEntity();
    const auto* sim = entity != nullptr ? dynamic_cast<const SimWorld*>(entity->GetWorld()) : nullptr;
    // The fallback of 30 agrees with the step of 1/30 that OnAdded gives the proxy when there is
    // no SimWorld.
    return sim != nullptr ? sim->TicksPerSecond() : 30.0f;
}

const char* CoPhysicsCharacter::GetOwnerName() const {
    const Entity* entity = GetEntity();
    return entity != nullptr ? entity->CStr() : "";
}

// ---- Geometry.

void CoPhysicsCharacter::ComputeCapsule(vec3& a, vec3& b) const {
    // The end points are sphere centres, so the surface lies one radius beyond them. The defaults,
    // radius 0.35 and height 1.5, give centres at y = 0.35 and 1.15, and the capsule covers y from
    // 0 to 1.5 with the character's origin at its foot.
    const float r = capsuleRadius;
    const float h = capsuleHeight;
    const float low = Max(r, 0.1f);
    if (!capsuleForward) {
        a = vec3(0.0f, low, 0.0f);
        // Keeps the upper centre at least 0.1 above the lower one, so a height too small for the
        // radius still gives a capsule with a real axis. Radius 0.35 with height 0.5 puts it at
        // 0.45, not at 0.15.
        b = vec3(0.0f, Max(h - r, low + 0.1f), 0.0f);
        return;
    }
    // Half the axis length of the lying capsule: the defaults give 1.5 * 0.5 - 0.35 = 0.4, so the
    // centres are at z = 0.4 and -0.4. A short height is first raised to 2r + 0.1, and the limits
    // below keep each centre at least 0.1 from the middle before the forward offset shifts both.
    const float c = Max(h, 2.0f * r + 0.1f) * 0.5f - r;
    a = vec3(0.0f, low, Max(c, 0.1f) + capsuleForwardOffset);
    b = vec3(0.0f, low, Min(-c, -0.1f) + capsuleForwardOffset);
}

void CoPhysicsCharacter::GetLocalAabb(Box3& out) const {
    vec3 a;
    vec3 b;
    ComputeCapsule(a, b);
    // The small pad keeps the box slightly larger than the capsule, so that rounding does not
    // leave the surface outside it.
    const float r = capsuleRadius + 1e-5f;
    out = Box3(vec3(Min(a.x, b.x) - r, Min(a.y, b.y) - r, Min(a.z, b.z) - r),
               vec3(Max(a.x, b.x) + r, Max(a.y, b.y) + r, Max(a.z, b.z) + r));
}

float CoPhysicsCharacter::ComputeHorizontalRadius(const Box3&) const {
    // Measured from the character's origin, so the offset of a lying capsule counts whichever way
    // it points: offset -0.2 and height 1.5 give 0.2 + 0.75 = 0.95. The box argument is not used,
    // here or in ComputeBoundingRadius.
    return capsuleForward ? std::fabs(capsuleForwardOffset) + capsuleHeight * 0.5f : capsuleRadius;
}

float CoPhysicsCharacter::ComputeBoundingRadius(const Box3&) const {
    return capsuleForward ? std::fabs(capsuleForwardOffset) + capsuleHeight * 0.5f : capsuleHeight * 0.5f;
}

float CoPhysicsCharacter::ComputeHeightExtent() const { return capsuleForward ? capsuleRadius : capsuleHeight * 0.5f; }

// ---- Lifecycle.

void CoPhysicsCharacter::OnAdded() {
    // Runs again after a removal: the phantom is reused, while proxy and listener are made anew.
    // If the shape or phantom could not be created, the proxy and listener are left out and the
    // methods below answer without them.
    Entity* entity = GetEntity();
    KitPhysicsWorld* physics = PhysicsOf();
    // The capsule fields are read here only when a phantom has to be made, so a kept phantom is
    // not reshaped by adding the component again.
    if (m_phantom == nullptr) {
        vec3 a;
        vec3 b;
        ComputeCapsule(a, b);
        PkCapsuleShape* shape = PkCapsuleShape::Create(a, b, capsuleRadius);
        if (shape != nullptr) {
            // The material goes into the user data from bit 16 up, leaving the low 16 bits zero. A
            // reader has to shift it back down by 16.
            shape->SetUserData(uintptr_t(GetPhysicalMaterial()) << 16);
            m_phantom = PkShapePhantom::Create(PkPhantomType::SimpleShape, shape, Transform{}, GetCollisionFilter());
            // Gives up this method's own reference, also when no phantom came out of the call
            // above.
            PkRelease(shape);
        }
        if (m_phantom != nullptr) {
            m_phantom->SetProperty(kPhysProp_TriggerPointPhantom, 1);
            m_phantom->SetProperty(kPhysProp_Component, 1);
            m_phantom->SetName(entity->CStr());
        }
    }
    // The mass as data set it (SetMass stores at least 0.5).
    if (m_massAsSet == 0.0f && immovable) {
        // The test has to look at the value as set, because m_mass is never below 0.5 after
        // SetMass. An immovable character with mass 0 gets 10; a movable one keeps its 0, and the
        // proxy is created with it.
        m_mass = 10.0f;
        m_massAsSet = 10.0f;
    }
    if (m_phantom != nullptr && m_proxy == nullptr) {
        PkCharacterProxyInfo info;
        // Only a provisional place: it is in world space and lacks the keep distance. The
        // PushTransform further down replaces it with the physics-frame position.
        info.position = GetAbsPosition();
        info.velocity = vec3();
        info.dynamicFriction = 1.0f;
        info.staticFriction = m_staticFrictionFloor;
        info.keepContactTolerance = 0.1f;
        info.up = vec3(0.0f, 1.0f, 0.0f);
        info.extraUpStaticFriction = 0.0f;
        info.extraDownStaticFriction = 0.0f;
        info.shapePhantom = m_phantom;
        info.keepDistance = keepDistance;
        info.contactAngleSensitivity = 10.0f;
        info.userPlanes = 4;
        info.maxCharacterSpeedForSolver = 20.0f;
        info.characterStrength = m_strength;
        info.characterMass = m_massAsSet;
        info.maxSlope = maxSlope;
        info.penetrationRecoverySpeed = 1.0f;
        info.maxCastIterations = 10;
        info.refreshManifoldInCheckSupport = refreshManifold;
        const auto* sim = dynamic_cast<const SimWorld*>(entity->GetWorld());
        m_proxy = YxCharacterProxy::Create(info, sim != nullptr ? sim->Step() : 1.0f / 30.0f, physics, this);
        if (m_proxy != nullptr) {
            m_proxy->simplePhantom = m_phantom;
            m_proxy->ignoreInsignificantObjects = m_ignoreInsignificantObjects;
            // The listener is built on the proxy, so it exists only with one and must be deleted
            // before it. The character registers itself to get the proxy's pushes in OnPushes.
            m_listener = new CharacterListener(*m_proxy, *this, dynamic_cast<SimWorld*>(entity->GetWorld()));
            m_listener->AddEventListener(this);
        }
    }
    SetBody(m_phantom);
    // Has to follow the creation of the proxy, since PushTransform does nothing without one. The
    // base class runs after this, when the body is already set and placed.
    const Transform abs = GetAbsTransform();
    PushTransform(kPending_Position | kPending_Rotation, abs.position, abs.rotation);
    CoPhysics::OnAdded();

    // SwitchToState looks a state up by type in this machine, so all of them must be added before
    // the first switch.
    StateMachine& machine = GetOrCreateStateMachine();
    for (uint32_t id = 0; id < kStateCount; ++id)
        machine.AddState(StateType(StateId(id)));
    // In the air agrees with m_supportState, which starts as unsupported. A name that matches no
    // state is logged and falls back to this as well.
    StateId initial = kPhysInAir;
    if (!initialState.IsEmpty()) {
        bool found = false;
        for (uint32_t id = 0; id < kStateCount && !found; ++id)
            if (initialState == Name::Intern(StateTypeName(StateId(id)))) {
                initial = StateId(id);
                found = true;
            }
        if (!found)
            Trace::Printf(TT_Physics, TL_Warning, "CoPhysicsCharacter of %s: InitialState %s names no state; PhysInAir",
                          entity->CStr(), initialState.CStr());
    }
    SwitchToState(initial);

    // Spreads the full updates of characters added in the same tick. With tickStep 4 and the
    // teammate flag the interval is 6; a draw of 20 at tick 100 gives 100 + 20 % 6 = 102.
    // EffectiveTickStep turns 0 into 1, which keeps a tickStep of 0 from dividing by zero here.
    const uint32_t interval = EffectiveTickStep() + (m_teammateCollisionDisabled ? 2u : 0u);
    // Drawn even when the interval is 1 and the result is always 0, so the generator advances by
    // one draw whatever the settings are. m_nextFullUpdate is part of the sync hash.
    const uint32_t r = GetRNG().Next();
    m_nextFullUpdate = CurrentTick() + r % interval;
}

void CoPhysicsCharacter::OnRemoved() {
    CoPhysics::OnRemoved();
    // The listener refers to the proxy, so it goes first. Both pointers are cleared because the
    // destructor deletes them again and OnAdded makes a proxy only where it finds null.
    if (m_listener != nullptr) {
        m_listener->RemoveEventListener(this);
        delete m_listener;
        m_listener = nullptr;
    }
    DestroyCharacterProxy(m_proxy);
    m_proxy = nullptr;
    ReleaseExtraPhantoms();
    SetBody(nullptr);
}

void CoPhysicsCharacter::HandleMessage(Message& message) {
    CoPhysics::HandleMessage(message);
    if (m_teammateCollisionDisabled && message.IsA(TeamChangedMessage::StaticType())) {
        // The setter returns at once when the flag does not change, so a single call with true
        // would do nothing. Switching off clears the old group, and switching on builds the new
        // one from the team now in the filter word.
        SetTeammateCollisionDisabled(false);
        SetTeammateCollisionDisabled(true);
    }
}

void CoPhysicsCharacter::OnSiblingAdded(Component& sibling) {
    CoPhysics::OnSiblingAdded(sibling);
    // Building has to wait for the skeleton, which may be added after this component. With
    // attachPhantomsToParent the parent's skeleton is followed instead, and OnParentChanged builds
    // the phantoms.
    Component* skeleton = GetCoSkeleton();
    if (skeleton == &sibling && !attachPhantomsToParent)
        BuildExtraPhantoms();
}

void CoPhysicsCharacter::ApplyRootMotion(const vec3& deltaPosition, const quat& deltaRotation, uint32_t) {
    // A delta of 0.1 in one tick at 30 ticks per second becomes a velocity of 3. It stays in the
    // character's own frame, and GetVelocity turns it into world space; the rotation is kept as
    // the unscaled delta.
    m_rootMotionVelocity = deltaPosition * TicksPerSecond();
    m_rootMotionRotation = deltaRotation;
}

void CoPhysicsCharacter::OnNoRootMotion() { ClearRootMotion(); }

void CoPhysicsCharacter::ClearRootMotion() {
    // Without this the last animated velocity would stay in GetVelocity after the animation
    // stopped supplying motion. An identity rotation stands for no turn.
    m_rootMotionVelocity = vec3();
    m_rootMotionRotation = quat();
}

void CoPhysicsCharacter::OnParentChanged() {
    // Attaching puts the character into PhysStatic, whose proxy is not run. PhysRootOnly is exempt
    // because it drives the transform under a parent as well. Losing the parent changes no state
    // here.
    OnTransformChanged(true, true);
    if (GetParent() != nullptr && !IsState(kPhysStatic) && !IsState(kPhysRootOnly))
        EnterPhysStatic();
    if (GetEntity() == nullptr)
        return;
    const CoTransform* parent = GetParent();
    const Entity* parentEntity = parent != nullptr ? parent->GetEntity() : nullptr;
    if (attachPhantomsToParent && parentEntity != nullptr &&
        parentEntity->GetCachedComponent(kEntityCache_Skeleton) != nullptr) {
        // A new parent can bring another skeleton, so the phantoms are rebuilt and not just moved.
        BuildExtraPhantoms();
    } else {
        // The skeleton stays the same here, so the phantoms only follow the new transform.
        // PlaceExtraPhantoms expects the physics frame, hence the conversion.
        const KitPhysicsWorld* physics = PhysicsOf();
        const Transform abs = GetAbsTransform();
        PlaceExtraPhantoms(abs.rotation, physics != nullptr ? physics->WorldToPhysics(abs.position) : abs.position);
    }
}

// ---- Mass, strength and the accessor attributes.

void CoPhysicsCharacter::SetMass(float mass) {
    if (!AcceptFinite(mass, "Mass", *this))
        return;
    // SetMass(0.2) stores 0.5 in m_mass and 0.2 in m_massAsSet, and hands 0.2 to the proxy. The
    // second field keeps the exact value for the proxy that OnAdded creates, and lets it recognise
    // a mass of 0.
    m_mass = Max(mass, 0.5f);
    m_massAsSet = mass;
    if (m_proxy != nullptr)
        m_proxy->SetCharacterMass(mass);
}

float CoPhysicsCharacter::GetMass() const { return m_proxy != nullptr ? m_proxy->CharacterMass() : m_mass; }

void CoPhysicsCharacter::SetStrength(float strength) {
    if (!AcceptFinite(strength, "Strength", *this))
        return;
    m_strength = Max(strength, 0.0f);
    if (m_proxy != nullptr)
        m_proxy->SetCharacterStrength(strength);
}

float CoPhysicsCharacter::GetStrength() const {
    return m_proxy != nullptr ? m_proxy->CharacterStrength() : m_strength;
}

void CoPhysicsCharacter::SetResistStrength(float strength) {
    // Every negative value becomes -1, the mark for "use the strength": -7 is stored as -1. Zero
    // is a real setting and means a resistance of 0, which is why GetResistStrength tests >= 0.
    if (AcceptFinite(strength, "ResistStrength", *this))
        m_resistStrength = Max(strength, -1.0f);
}

float CoPhysicsCharacter::GetResistStrength() const {
    return m_resistStrength >= 0.0f ? m_resistStrength : GetStrength();
}

void CoPhysicsCharacter::SetMaxGroundSpeed(float speed) {
    // Only finiteness is tested, so zero and negative speeds are stored as given. The same holds
    // for the air and hover speeds.
    if (AcceptFinite(speed, "MaxGroundSpeed", *this))
        maxGroundSpeed = speed;
}

void CoPhysicsCharacter::SetMaxAirSpeed(float speed) {
    if (AcceptFinite(speed, "MaxAirSpeed", *this))
        maxAirSpeed = speed;
}

void CoPhysicsCharacter::SetMaxHoverSpeed(float speed) {
    if (AcceptFinite(speed, "MaxHoverSpeed", *this))
        maxHoverSpeed = speed;
}

void CoPhysicsCharacter::SetIgnoreInsignificantObjects(bool ignore) {
    // Stored even without a proxy, because OnAdded copies the flag into the one it creates.
    m_ignoreInsignificantObjects = ignore;
    if (m_proxy != nullptr)
        m_proxy->ignoreInsignificantObjects = ignore;
}

void CoPhysicsCharacter::SetTeammateCollisionDisabled(bool disabled) {
    // HandleMessage has to switch off and on because of this early return.
    if (disabled == m_teammateCollisionDisabled)
        return;
    m_teammateCollisionDisabled = disabled;
    // Built extra phantoms own the group and sub-part fields.
    if (HasExtraPhantoms())
        return;
    const uint32_t word = GetCollisionFilter();
    if (!disabled) {
        // Clears sub-part, excluded sub-part and group, and leaves layer, team mode and team. The
        // team has to survive, since switching the flag on again reads it from this word.
        SetCollisionFilter(word & kTeammateKeepMask);
        return;
    }
    const uint32_t team = CollisionFilterInfo(word).Team();
    // For team 3 this adds 0x600000 | 0x420 = 0x600420 to the kept bits. Group 0 is never written
    // as a team group, so characters without a team keep colliding.
    if (team != 0)
        SetCollisionFilter((word & kTeammateKeepMask) | (team << kGroupShift) | kTeammateSubParts);
}

void CoPhysicsCharacter::SetCollisionLayerWithPhantoms(int32_t layer) {
    // Changes the layer field of the existing word, so team and group settings stay as they are.
    CollisionFilterInfo info(GetCollisionFilter());
    info.SetLayer(uint32_t(layer));
    SetCollisionFilter(info.word);
    for (ExtraPhantom& extra : m_extraPhantoms)
        if (extra.phantom != nullptr)
            extra.layer = uint32_t(layer);
}

void CoPhysicsCharacter::SetKitProperty(uint32_t key, uint64_t value) {
    // Remembers one pair only: a second key replaces the first here, though each was passed to the
    // phantom. Without a phantom the pair is just remembered.
    m_kitPropertyKey = key;
    m_kitPropertyValue = value;
    if (m_phantom != nullptr)
        m_phantom->SetProperty(key, value);
}

bool CoPhysicsCharacter::HasKeepInWorldProperty() const {
    return m_phantom != nullptr && m_phantom->GetProperty(kProperty_KeepInWorld) != 0;
}

void CoPhysicsCharacter::SetContactStop(float cosineTolerance, float distance) {
    if (m_proxy != nullptr)
        m_proxy->SetApproachLimit(cosineTolerance, distance);
}

bool CoPhysicsCharacter::WasBlockedByWall() const { return m_proxy != nullptr && m_proxy->blockedByWall; }

float CoPhysicsCharacter::GetHoverFloorHeight() {
    const PhysicsRules* rules = GetPhysicsRules();
    return rules != nullptr ? rules->GetHoverFloorHeight() : -1.0f;
}

bool CoPhysicsCharacter::HasExtraPhantoms() const {
    // The number of records would not do: authored records are in the array before a build, and a
    // refused record never gets a phantom.
    for (const ExtraPhantom& extra : m_extraPhantoms)
        if (extra.phantom != nullptr)
            return true;
    return false;
}

int32_t CoPhysicsCharacter::CollectCollidables(Array<const PkCollidable*>& out) const {
    // Empties the caller's array first, then lists the extra phantoms in record order and the
    // capsule last. The pointers refer into the phantoms and are valid only as long as these live.
    out.Clear();
    for (const ExtraPhantom& extra : m_extraPhantoms)
        if (extra.phantom != nullptr)
            out.PushBack(&extra.phantom->Collidable());
    if (m_phantom != nullptr)
        out.PushBack(&m_phantom->Collidable());
    return int32_t(out.Count());
}

// ---- Velocities and listeners.

vec3 CoPhysicsCharacter::GetVelocity() const {
    // Asked on the simulation thread, where bringing the transform up to
    // date is allowed.
    auto* self = const_cast<CoPhysicsCharacter*>(this);
    // Root motion is kept in the character's frame, so it is turned by the current orientation
    // first. Facing half a turn about the up axis, root motion (0, 0, 2) becomes (0, 0, -2), and
    // with a physics velocity of (0, 0, 3) the sum is (0, 0, 1).
    return m_physicsVelocity + quat::Rotate(m_rootMotionVelocity, self->GetAbsOrientation());
}

void CoPhysicsCharacter::AddEventListener(IPhysicsEventListener* listener) {
    // The registration is dropped without a message while there is no proxy, and OnRemoved deletes
    // the list's owner. Register after the component is added, and again after each re-adding.
    if (m_listener != nullptr)
        m_listener->AddEventListener(listener);
}

void CoPhysicsCharacter::RemoveEventListener(IPhysicsEventListener* listener) {
    if (m_listener != nullptr)
        m_listener->RemoveEventListener(listener);
}

void CoPhysicsCharacter::OnPushes(const Array<CharacterPushRecord>& pushes) {
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    for (const CharacterPushRecord& push : pushes) {
        // Resolving releases a dead handle and leaves the record empty.
        Entity* other = const_cast<EntityRef&>(push.other.entity).Get();
        if (other == nullptr)
            continue;
        // Bodies of other entities are passed over; the proxy's records are not limited to
        // vehicles.
        auto* vehicle = other->GetComponent<CoPhysicsVehicleBase>();
        if (vehicle != nullptr)
            vehicle->OnCharacterPush(*self, push);
    }
}

// ---- The kit world.

bool CoPhysicsCharacter::AddToWorld(KitPhysicsWorld* world, void* batch, uint32_t) {
    // Nothing has been changed when this returns false.
    if (world == nullptr || m_phantom == nullptr)
        return false;
    SetKitWorld(world);
    // The batch arrives untyped and must point to exactly this array type, as the cast cannot
    // check it. With a batch the phantoms are only collected for the caller; without one they are
    // added at once.
    auto* objects = static_cast<Array<PkWorldObject*>*>(batch);
    PkWorld* kit = world->GetKitWorld();
    if (objects != nullptr)
        objects->PushBack(m_phantom);
    else if (kit != nullptr)
        kit->AddObject(m_phantom);
    if (HasExtraPhantoms()) {
        // Places the phantoms before they are added, so they do not enter the world at a stale
        // pose. Proxy and phantom positions are already in the physics frame and need no
        // conversion.
        PlaceExtraPhantoms(GetAbsOrientation(), m_proxy != nullptr ? m_proxy->Position() : m_phantom->Position());
        for (ExtraPhantom& extra : m_extraPhantoms) {
            if (extra.phantom == nullptr)
                continue;
            if (objects != nullptr)
                objects->PushBack(extra.phantom);
            else if (kit != nullptr)
                kit->AddObject(extra.phantom);
        }
    }
    // The ragdoll joins the world directly, also when a batch is given.
    if (Entity* entity = GetEntity())
        if (auto* ragdoll = entity->GetComponent<CoRagdoll>())
            ragdoll->AddToWorld(world);
    return true;
}

void CoPhysicsCharacter::RemoveFromWorld(void* batch) {
    if (GetKitWorld() != nullptr) {
        // Each object is taken out of the world it reports, so one that never entered is skipped.
        // Unlike in AddToWorld, a batch does not replace this step; it is filled afterwards with
        // the same objects.
        if (m_phantom != nullptr && m_phantom->World() != nullptr)
            m_phantom->World()->RemoveObject(m_phantom);
        for (ExtraPhantom& extra : m_extraPhantoms)
            if (extra.phantom != nullptr && extra.phantom->World() != nullptr)
                extra.phantom->World()->RemoveObject(extra.phantom);
    }
    CoRagdoll* ragdoll = GetEntity() != nullptr ? GetEntity()->GetComponent<CoRagdoll>() : nullptr;
    if (ragdoll != nullptr)
        ragdoll->RemoveFromWorld();
    if (batch != nullptr) {
        auto* objects = static_cast<Array<PkWorldObject*>*>(batch);
        if (m_phantom != nullptr)
            objects->PushBack(m_phantom);
        for (ExtraPhantom& extra : m_extraPhantoms)
            if (extra.phantom != nullptr)
                objects->PushBack(extra.phantom);
        if (ragdoll != nullptr)
            for (int32_t i = 0; i < ragdoll->GetBodyCount(); ++i)
                if (PkRigidBody* body = ragdoll->GetBody(i))
                    objects->PushBack(body);
    }
    // Contacts refer to bodies of the world being left, so the proxy must not carry them into the
    // next one.
    if (m_proxy != nullptr)
        m_proxy->ClearContacts();
    SetKitWorld(nullptr);
}

void CoPhysicsCharacter::PushTransform(uint32_t bits, const vec3& position, const quat& rotation) {
    if (m_proxy == nullptr || m_phantom == nullptr)
        return;
    const KitPhysicsWorld* physics = PhysicsOf();
    if (bits & kPending_Position) {
        const vec3 local = physics != nullptr ? physics->WorldToPhysics(position) : position;
        // The capsule is held one keep distance above the entity's position, and PullBodyState
        // takes the same amount off. With 0.05, an entity at y = 2 puts the proxy at 2.05 and
        // reads back 2; changing one side alone would make the character climb or sink.
        m_proxy->SetPosition(local + vec3(0.0f, m_proxy->KeepDistance(), 0.0f));
    }
    // An upright capsule looks the same from every heading, so only a lying one is turned. The
    // phantom's position is read after the step above has placed the proxy.
    if ((bits & kPending_Rotation) && capsuleForward)
        m_phantom->SetTransform(Transform{m_phantom->Position(), rotation});
}

void CoPhysicsCharacter::PullBodyState() {
    if (m_proxy == nullptr) {
        StorePulledVelocities(m_physicsVelocity, vec3());
        return;
    }
    const KitPhysicsWorld* physics = PhysicsOf();
    const vec3 p = m_proxy->Position() - vec3(0.0f, m_proxy->KeepDistance(), 0.0f);
    const vec3 world = physics != nullptr ? physics->PhysicsToWorld(p) : p;
    if (GetParent() != nullptr) {
        // Under a parent the transform normally follows the parent, so the proxy's position is
        // written only when the state asks for it, as PhysRootOnly does. Other states store
        // velocities only.
        BaseState* state = GetCurrentState();
        if (state != nullptr && state->DrivesParentedTransform()) {
            quat rotation = GetAbsOrientation();
            rotation.Normalize();
            StorePulledState(world, rotation, m_physicsVelocity, vec3());
            return;
        }
    } else {
        // Without a parent the relative position is the world position. The comparison is exact:
        // any movement is written, and a character at rest gets no transform write.
        const vec3& stored = GetRelTransform().position;
        if (world.x != stored.x || world.y != stored.y || world.z != stored.z) {
            StorePulledState(world, GetRelTransform().rotation, m_physicsVelocity, vec3());
            return;
        }
    }
    StorePulledVelocities(m_physicsVelocity, vec3());
}

void CoPhysicsCharacter::PushVelocity(const vec3& velocity) {
    // Kept for the capsule even when a ragdoll takes the change through its bodies.
    m_physicsVelocity = velocity;
    CoRagdoll* ragdoll = GetEntity() != nullptr ? GetEntity()->GetComponent<CoRagdoll>() : nullptr;
    if (ragdoll == nullptr)
        return;
    for (int32_t i = 0; i < ragdoll->GetBodyCount(); ++i) {
        PkRigidBody* body = ragdoll->GetBody(i);
        if (body == nullptr)
            continue;
        // u in [0, 1): the draw's top 24 bits.
        const float u = float(GetRNG().Next() >> 8) * 0x1p-24f;
        // Scatters the bodies by about ten percent so they do not all move alike. For mass 2,
        // target 3 and current speed 1, u = 0.5 gives f = 1, an impulse of 4 and exactly speed 3;
        // u = 0 gives 3.6 and speed 2.8. Each existing body costs one draw, so their order affects
        // the result.
        const float f = 0.9f + 0.2f * u;
        body->Activate();
        body->ApplyLinearImpulse((velocity - body->LinearVelocity()) * (body->Mass() * f));
    }
}

void CoPhysicsCharacter::PushAngularVelocity(const vec3& velocity) {
    CoRagdoll* ragdoll = GetEntity() != nullptr ? GetEntity()->GetComponent<CoRagdoll>() : nullptr;
    // Spin has no meaning for the capsule, so it goes to the ragdoll's first body and is ignored
    // without one. PushAngularImpulse follows the same rule.
    PkRigidBody* body = ragdoll != nullptr && ragdoll->GetBodyCount() > 0 ? ragdoll->GetBody(0) : nullptr;
    if (body == nullptr)
        return;
    body->Activate();
    body->SetAngularVelocity(velocity);
}

void CoPhysicsCharacter::PushLinearImpulse(const vec3& impulse) {
    // The proxy may have been given a mass of 0, so the divisor is held at 1 or more. An impulse
    // of 500 changes the speed of a mass of 100 by 5, and that of a mass of 0.5 by 500, not 1000.
    // Without a ragdoll, repeated impulses add up in m_impulseVelocity.
    const float m = Max(GetMass(), 1.0f);
    CoRagdoll* ragdoll = GetEntity() != nullptr ? GetEntity()->GetComponent<CoRagdoll>() : nullptr;
    if (ragdoll != nullptr)
        ragdoll->ApplyVelocityChange(impulse / m);
    else
        m_impulseVelocity = m_impulseVelocity + impulse / m;
}

void CoPhysicsCharacter::PushAngularImpulse(const vec3& impulse) {
    CoRagdoll* ragdoll = GetEntity() != nullptr ? GetEntity()->GetComponent<CoRagdoll>() : nullptr;
    PkRigidBody* body = ragdoll != nullptr && ragdoll->GetBodyCount() > 0 ? ragdoll->GetBody(0) : nullptr;
    if (body == nullptr)
        return;
    body->Activate();
    body->ApplyAngularImpulse(impulse);
}

void CoPhysicsCharacter::PushCollisionFilter() {
    // Comes before the early return, so the extra phantoms take the new word even when the capsule
    // is not in a world.
    PushExtraPhantomFilters();
    if (m_proxy == nullptr || m_phantom == nullptr || m_phantom->World() == nullptr)
        return;
    m_phantom->SetFilterInfo(GetCollisionFilter());
    // The world is told after the word is written, so that it judges the capsule's existing pairs
    // by the new filter.
    m_phantom->World()->UpdateFilter(*m_phantom);
}

vec3 CoPhysicsCharacter::GetProxyPosition() const {
    if (m_proxy == nullptr)
        return vec3();
    const KitPhysicsWorld* physics = PhysicsOf();
    // Still includes the keep distance, so this lies slightly above the entity's position. Without
    // a proxy the answer is the zero vector.
    return physics != nullptr ? physics->PhysicsToWorld(m_proxy->Position()) : m_proxy->Position();
}

void CoPhysicsCharacter::HashSyncState(SyncStateHash& hash) const {
    // The hash depends on the order of the words, so runs that are compared must feed the same
    // fields in the same order. New state that affects the simulation belongs here too.
    CoPhysics::HashSyncState(hash);
    hash.Vec3(m_physicsVelocity);
    hash.Vec3(m_rootMotionVelocity);
    hash.Quat(m_rootMotionRotation);
    hash.Vec3(m_requestedVelocity);
    hash.Vec3(m_impulseVelocity);
    hash.Vec3(m_desiredVelocity);
    hash.Vec3(m_stateVelocity);
    hash.Vec3(m_rootMotionSurfaceVelocity);
    // One bit per flag: with only the proxy active and a touch-down pending the word is 2 + 32 =
    // 34. A new flag needs a free bit, from 6 up.
    hash.Word(uint32_t(m_orientationQueued) | uint32_t(m_proxyActive) << 1 | uint32_t(m_phantomsOnly) << 2 |
              uint32_t(m_teammateCollisionDisabled) << 3 | uint32_t(m_ignoreInsignificantObjects) << 4 |
              uint32_t(m_touchDownPending) << 5);
    // A used orientation may linger in the field, so it counts only while queued. The flag hashed
    // above tells the two cases apart.
    if (m_orientationQueued)
        hash.Quat(m_queuedOrientation);
    hash.Int(m_supportState);
    hash.Vec3(m_supportNormal);
    hash.Vec3(m_supportPoint);
    hash.Vec3(m_supportVelocity);
    hash.Int(m_supportMaterial);
    hash.Float(m_hoverTargetHeight);
    hash.Float(m_timeInState);
    hash.Float(m_timeInAir);
    hash.Int(m_ragdollMode);
    hash.Word(m_nextFullUpdate);
    hash.Float(m_mass);
    hash.Float(m_strength);
    hash.Float(m_staticFrictionFloor);
    hash.Float(m_resistStrength);
    // Only the number of records is hashed, not their capsules or where the phantoms stand.
    hash.Word(m_extraPhantoms.Count());
    hash.Vec3(m_scheduledTransform.position);
    hash.Quat(m_scheduledTransform.rotation);
    hash.Float(m_scheduledTime);
    hash.Vec3(m_touchDownPosition);
}

}  // namespace Yx

/*
 * Reshapes a character's solver planes during integration, and gathers its contacts and pushes
 * into arrays that Dispatch hands to the event listeners and then empties. ProcessConstraints
 * edits the proxy's current step in place and records nothing. The contact and interaction
 * callbacks turn what passes the collision filter into records with world positions, and
 * ObjectInteraction can also change the outgoing impulse. The pushed-body lists outlive a
 * Dispatch, so that a push can be told apart as new or continued.
 */
#include "physics/character/character_listener.h"

#include <cmath>

#include "animation/co_ragdoll.h"
#include "core/math_util.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/character/character_proxy_owner.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/yx_character_proxy.h"
#include "physics/components/co_physics.h"
#include "physics/world/physics_system.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// Planes between two characters this close to vertical become vertical.
constexpr float kVerticalBelow = 0.17f;
constexpr float kDescendingStaticFriction = 50.0f;

bool IsCharacterOrRagdoll(const Entity* entity) {
    return entity != nullptr &&
           (entity->GetComponent<CoPhysicsCharacter>() != nullptr || entity->GetComponent<CoRagdoll>() != nullptr);
}

}  // namespace

CharacterListener::CharacterListener(YxCharacterProxy& proxy, CharacterProxyOwner& owner, SimWorld* world)
    : WorldPhysicsListener(31, 0, world, 0), m_proxy(proxy), m_owner(owner) {
    m_proxy.AddListener(this);
}

CharacterListener::~CharacterListener() {
    WriteSyncTraceLine(FindSimWorld(), "~CharacterListener");
    m_proxy.RemoveListener(this);
}

PkWorldObject* CharacterListener::GetTrackedObject() const { return m_proxy.Phantom(); }

bool CharacterListener::FilterPasses(uint32_t otherWord) const {
    const TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
    return filter == nullptr || filter->IsCollisionEnabled(GetCollisionFilter(), otherWord);
}

vec3 CharacterListener::ToWorld(const vec3& physics) const {
    return m_proxy.physicsWorld != nullptr ? m_proxy.physicsWorld->PhysicsToWorld(physics) : physics;
}

// ---- Constraint processing (the integration's thread, no lock).

void CharacterListener::ProcessConstraints(PkCharacterProxyBase&, PkSurfaceConstraint*, int) {
    CharacterProxyStep* step = m_proxy.Step();
    if (step == nullptr)
        return;
    PkArray<PkSurfaceConstraint>& constraints = step->constraints;
    // Constraint i is paired with manifold point i, so only the range both arrays share is walked.
    // The bound is fixed before the loop adds walls.
    const int points = Min(m_proxy.ManifoldSize(), constraints.Size());
    const bool immovable = m_owner.IsImmovable();
    const bool descending = m_owner.IsDescending();
    for (int i = 0; i < points; ++i) {
        const PkRootContactPoint& point = m_proxy.ManifoldPoint(i);
        const PkCollidable* b = point.collidableB;
        if (b == nullptr)
            continue;
        const PkWorldObject* other = b->Owner();
        const PkRigidBody* body = other != nullptr ? other->AsRigidBody() : nullptr;
        if (immovable && body != nullptr) {
            // Light moving bodies do not carry an immovable character along.
            const bool listed = body->HasProperty(kPhysProp_CharacterListener);
            float mass = body->Mass();
            // A body with the listener property is weighed by its entity's CoPhysics mass instead
            // of its own. Without that component the mass is 0, which is light under any positive
            // threshold.
            if (listed) {
                const Entity* entity = GetEntityOfObject(*body);
                const CoPhysics* physics = entity != nullptr ? entity->GetComponent<CoPhysics>() : nullptr;
                mass = physics != nullptr ? physics->GetMass() : 0.0f;
            }
            const bool still = body->IsFixed() || body->MotionType() == PkMotionType::Keyframed;
            // With a threshold of 100, the plane of a 40 kg dynamic crate loses its velocity here,
            // while that of a 40 kg keyframed platform keeps it unless the platform is listed.
            if (m_owner.GetImmovableThreshold() > mass && (!still || listed))
                constraints[i].velocity = vec3();
        }
        if (IsActive() && FilterPasses(b->FilterInfo()) && IsCharacterOrRagdoll(GetEntityOfCollidable(*b))) {
            // Characters and ragdolls slide off each other.
            vec4& plane = constraints[i].plane;
            const float h = plane.y;
            // A slightly leaning plane such as (0.99, 0.1, 0) becomes (1, 0, 0) with w unchanged,
            // and keeps its friction. One that leans more, or is already vertical within 1e-5,
            // keeps its normal and loses static friction instead.
            if (FAbs(h) > 1e-5f && FAbs(h) < kVerticalBelow) {
                vec3 n(plane.x, 0.0f, plane.z);
                n.Normalize();
                plane = vec4(n.x, n.y, n.z, plane.w);
            } else {
                constraints[i].staticFriction = 0.0f;
            }
        }
        if (descending && i < 2) {
            // A landing character cannot slide along what it lands on.
            const vec3 n = constraints[i].plane.xyz();
            const vec3 v = step->solverInput.velocity;
            // Takes out the part of the velocity along the normal: v = (3, -4, 0) on n = (0, 1, 0)
            // leaves t = (3, 0, 0). The walls below then face (-1, 0, 0) and (1, 0, 0), blocking
            // the slide both ways.
            vec3 t = v - n * vec3::Dot(v, n);
            // Without a slide along the plane there is nothing to stop: a
            // wall without a normal would stop the landing itself.
            if (t.LengthSquared() > 1e-12f) {
                t.Normalize();
                // The copy keeps the contact's other settings and is taken before the friction
                // below is raised, so the walls do not inherit that value.
                PkSurfaceConstraint wall = constraints[i];
                wall.velocity = vec3();
                wall.plane = vec4(-t.x, -t.y, -t.z, 0.0f);
                m_proxy.AddConstraint(wall);
                wall.plane = vec4(t.x, t.y, t.z, 0.0f);
                m_proxy.AddConstraint(wall);
            }
            // Also overrides the zero friction set above when the character lands on another
            // character or a ragdoll.
            constraints[i].staticFriction = kDescendingStaticFriction;
        }
    }
    // Constraints past the paired range have no contact body to weigh, so an immovable character
    // stills them without a mass test.
    if (immovable)
        for (int i = points; i < constraints.Size(); ++i)
            constraints[i].velocity = vec3();
}

// ---- Contacts (any thread, under the lock).

void CharacterListener::RecordContact(Array<PhysicsContact>& into, const PkRootContactPoint& point) {
    if (point.collidableB == nullptr)
        return;
    Lock();
    // With no event listener registered at this moment the contact is dropped, not held for one
    // that registers before Dispatch.
    if (!IsMuted() && !GetEventListeners().IsEmpty() && FilterPasses(point.collidableB->FilterInfo())) {
        PhysicsContact& contact = into[uint32_t(into.PushBack(PhysicsContact()))];
        contact.other.Fill(*point.collidableB);
        contact.own.Set(point.collidableA != nullptr ? GetEntityOfCollidable(*point.collidableA) : nullptr);
        contact.position = ToWorld(point.position);
        contact.distance = point.Distance();
        contact.normal = point.normal.xyz();
        contact.value = 0.0f;
    }
    Unlock();
}

void CharacterListener::ContactPointAdded(PkCharacterProxyBase&, const PkRootContactPoint& point) {
    RecordContact(m_added, point);
}

void CharacterListener::ContactPointRemoved(PkCharacterProxyBase&, const PkRootContactPoint& point) {
    RecordContact(m_removed, point);
}

// ---- Interactions (main thread).

void CharacterListener::CharacterInteraction(PkCharacterProxyBase&, PkCharacterProxyBase& other,
                                             const PkRootContactPoint& point) {
    const PkCollidable& phantom = other.Phantom()->Collidable();
    Lock();
    if (!IsMuted() && !GetEventListeners().IsEmpty() && FilterPasses(phantom.FilterInfo())) {
        PhysicsContact& contact = m_characters[uint32_t(m_characters.PushBack(PhysicsContact()))];
        contact.other.Fill(phantom);
        contact.own.Set(GetEntityOfObject(*m_proxy.Phantom()));
        contact.position = ToWorld(point.position);
        contact.distance = point.Distance();
        contact.normal = point.normal.xyz();
        contact.value = 0.0f;
    }
    Unlock();
}

void CharacterListener::ObjectInteraction(PkCharacterProxyBase&, const PkCharacterObjectInteraction& interaction,
                                          PkCharacterImpulse& impulse) {
    const PkRigidBody* body = interaction.body;
    // A filtered body skips everything below: breaking, impulse scaling and recording. An
    // interaction without a body goes on and is recorded with its other side left unfilled.
    if (body != nullptr && !FilterPasses(body->Collidable().FilterInfo()))
        return;
    Lock();
    Entity* entity = body != nullptr ? GetEntityOfObject(*body) : nullptr;
    // Runs even while muted, since muting only stops the recording further down.
    if (entity != nullptr && MeetsCharacterBreakableCondition(m_owner.GetOwnerEntity(), entity))
        KillBrokenByCharacter(*entity);
    if (body != nullptr && m_owner.IsImmovable() && body->Mass() < m_owner.GetImmovableThreshold()) {
        const float magnitude = FAbs(interaction.impulseMagnitude);
        const float length = impulse.impulse.Length();
        // Keeps the impulse's direction and sets its length to (restitution + 1.05) times the
        // magnitude: restitution 0.4 and magnitude 200 give 290. The length check prevents a
        // division by zero.
        if (magnitude > 1e-5f && length > 0.0f)
            impulse.impulse = impulse.impulse * ((body->Restitution() + 1.05f) * magnitude / length);
    }
    // Unlike contacts, pushes are recorded without asking for event listeners, so the pushed-body
    // lists stay current while none is registered.
    if (!IsMuted()) {
        CharacterPushRecord& push = m_pushes[uint32_t(m_pushes.PushBack(CharacterPushRecord()))];
        if (body != nullptr)
            push.other.FillFromObject(*body);
        push.own.Set(GetEntityOfObject(*m_proxy.Phantom()));
        push.position = ToWorld(impulse.point);
        push.distance = 0.0f;
        push.normal = interaction.normal;
        push.value = interaction.relativeVelocity;
        // A body pushed in steps 5, 6 and 8 is new in 5 and 8, and a second push within step 5 is
        // not new. This must be evaluated before the body joins the list below.
        push.isNew = m_pushedLastStep.Find(body) < 0 && m_pushedThisStep.Find(body) < 0;
        push.inverseMass = interaction.effectiveInverseMass;
        push.impulseMagnitude = interaction.impulseMagnitude;
        push.impulse = impulse.impulse;
        push.impulsePoint = push.position;
        if (m_pushedThisStep.Find(body) < 0)
            m_pushedThisStep.PushBack(body);
    }
    Unlock();
}

// ---- The step's dispatch (main thread).

void CharacterListener::Dispatch() {
    const Array<IPhysicsEventListener*>& targets = GetEventListeners();
    // When muted or without event listeners, the records are still cleared below, so they are lost
    // rather than delivered late.
    if (!IsMuted() && !targets.IsEmpty()) {
        if (!m_added.IsEmpty() || !m_removed.IsEmpty())
            for (uint32_t i = targets.Count(); i-- > 0;)
                targets[i]->OnCollisionEvents(m_added, m_removed);
        if (!m_characters.IsEmpty())
            for (uint32_t i = targets.Count(); i-- > 0;)
                targets[i]->OnCharacterContacts(m_characters);
        if (!m_pushes.IsEmpty())
            for (uint32_t i = targets.Count(); i-- > 0;)
                targets[i]->OnPushes(m_pushes);
    }
    m_added.Clear();
    m_removed.Clear();
    m_characters.Clear();
    m_pushes.Clear();
    // The copy must come before the clear. It is made on every Dispatch, so a step without pushes
    // empties last step's list and the next push counts as new again.
    m_pushedLastStep = m_pushedThisStep;
    m_pushedThisStep.Clear();
}

}  // namespace Yx

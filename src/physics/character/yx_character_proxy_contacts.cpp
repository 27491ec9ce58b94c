// The proxy's manifold merge, listener registrations on touched objects,
// pushes, phantom update and their sync-trace lines.
#include <bit>
#include <cmath>

#include "animation/co_ragdoll.h"
#include "core/assert.h"
#include "core/math_util.h"
#include "core/thread.h"
#include "core/string.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/character/character_proxy_owner.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/yx_character_proxy.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_shape.h"

namespace Yx {

namespace {

// Start hits matched to a manifold point within this surface distance.
constexpr float kMatchDistance = 1.1f;
// Compared with strict less-than, like the match distance: two points exactly this far apart both
// stay.
constexpr float kDuplicateDistance = 0.1f;

// A point without a collidable has no owner, so callers must be ready for null.
PkWorldObject* OwnerOf(const PkRootContactPoint& p) {
    return p.collidableB != nullptr ? p.collidableB->Owner() : nullptr;
}

const EntityWorld* WorldOf(const Entity* entity) { return entity != nullptr ? entity->GetWorld() : nullptr; }

void Line(const Entity* owner, const char* label, const String& fields) {
    WriteSyncTraceLine(WorldOf(owner), label, fields.CStr());
}

String Hex(uint32_t value) {
    String text;
    AppendSyncTraceHex(text, value);
    return text;
}

String Vec(const vec3& v) {
    String text;
    AppendTraceVector(text, v);
    return text;
}

// The exact bit pattern, not a rounded value, goes into hashes and traces; 0.0 and -0.0 therefore
// give different words.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace

// Takes the low byte first and wraps modulo 2^32. With h = 1 and word = 2 the steps give 33, 1023,
// 31713 and 983103.
uint32_t YxCharacterProxy::HashWord(uint32_t h, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        h = 31u * h + ((word >> (8 * i)) & 0xFFu);
    return h;
}

// The order of the points counts, so the same contacts stored in another order hash differently.
// The distance sits in normal.w and has its own hash, so a change of depth alone leaves the points
// hash as it was. An empty manifold gives 1 for both.
void YxCharacterProxy::ManifoldHashes(uint32_t* points, uint32_t* distances) const {
    uint32_t h = 1;
    uint32_t d = 1;
    for (const PkRootContactPoint& p : m_manifold) {
        for (float f : {p.position.x, p.position.y, p.position.z})
            h = HashWord(h, Bits(f));
        for (float f : {p.normal.x, p.normal.y, p.normal.z})
            h = HashWord(h, Bits(f));
        d = HashWord(d, Bits(p.normal.w));
    }
    *points = h;
    *distances = d;
}

// ---- The merge (worker).

void YxCharacterProxy::MergeManifold(const PkAllCdPointCollector& startPoints, const PkAllCdPointCollector& castHits) {
    // Hit(0) is asked for only when a collector holds a hit; an empty one is passed on as null
    // with a count of 0.
    MergePoints(startPoints.HitCount() > 0 ? &startPoints.Hit(0) : nullptr, startPoints.HitCount(),
                castHits.HitCount() > 0 ? &castHits.Hit(0) : nullptr, castHits.HitCount());
}

// Carries each old manifold point over to its nearest start point, drops those without one, then
// adds the nearest unmatched start points and the first cast hit, and last removes near
// duplicates. Listeners hear of each change as it is made.
void YxCharacterProxy::MergePoints(const PkRootContactPoint* start, int startCount, const PkRootContactPoint* cast,
                                   int castCount) {
    // Registrations change only on the main thread: the merge only marks them.
    for (PkWorldObject* object : registeredObjects)
        objectsToUnregister.Push(object);
    // Emptying this list is what lets the next Registrations call register the new contacts; it
    // also keeps a second merge before that call from marking the same objects twice.
    registeredObjects.Clear();
    m_bodies.Resize(0);
    m_phantoms.Resize(0);

    const PkCollidable* own = &Phantom()->Collidable();
    PkSmallArray<PkRootContactPoint, 16> scratch;
    float smallest = kPkNoEarlyOut;
    for (int i = 0; i < startCount; ++i) {
        if (start[i].collidableB == own)
            continue;
        // The proxy's own phantom is left out before the minimum is taken, so a hit on itself can
        // neither enter the manifold nor hide the nearest real contact.
        scratch.Push(start[i]);
        smallest = Min(smallest, start[i].Distance());
    }

    // Runs from the end because RemoveAt shifts the points behind i, which have been handled by
    // then.
    for (int i = m_manifold.Size() - 1; i >= 0; --i) {
        int best = -1;
        float bestDistance = kMatchDistance;
        for (int j = 0; j < scratch.Size(); ++j) {
            const float d = SurfaceDistance(m_manifold[i], scratch[j]);
            if (d < bestDistance) {
                best = j;
                bestDistance = d;
            }
        }
        // No start point lies near enough, so the contact has ended. The notice goes out first,
        // while the point is still in the manifold to be read.
        if (best < 0) {
            NotifyRemoved(m_manifold[i]);
            m_manifold.RemoveAt(i);
            continue;
        }
        // The nearest start point may belong to another collidable, as when the character crosses
        // from one body to the next. That counts as one contact ending and another beginning, and
        // the old point must be reported before it is overwritten below.
        if (scratch[best].collidableB != m_manifold[i].collidableB) {
            NotifyRemoved(m_manifold[i]);
            NotifyAdded(scratch[best]);
        }
        m_manifold[i] = scratch[best];
        // Each start point serves one manifold point at most; left in place, it could be claimed
        // again by the next old point.
        scratch.RemoveAt(best);
    }
    // The minimum covers matched start points too. With distances 0.01 (matched) and 0.03 (left
    // over) nothing is added; with 0.01 left over, it is. Exact comparison works because the
    // minimum was copied from one of these values. Listeners are told only if Push reports
    // success.
    for (const PkRootContactPoint& hit : scratch)
        if (hit.Distance() == smallest && FindInManifold(hit) < 0 && m_manifold.Push(hit))
            NotifyAdded(hit);
    // The cast hit need not be the nearest, but it passes the same tests for the own phantom, for
    // presence in the manifold and for a successful Push.
    if (castCount > 0 && cast[0].collidableB != own && FindInManifold(cast[0]) < 0 && m_manifold.Push(cast[0]))
        NotifyAdded(cast[0]);

    // No two points closer than the duplicate distance: the later one goes.
    for (int g = m_manifold.Size() - 1; g >= 1; --g)
        for (int k = g - 1; k >= 0; --k)
            if (SurfaceDistance(m_manifold[g], m_manifold[k]) < kDuplicateDistance) {
                NotifyRemoved(m_manifold[g]);
                m_manifold.RemoveAt(g);
                // The point at g is gone, so comparing it further would read another point or run
                // past the end. Indices below g have not moved, and the outer loop goes on with
                // them.
                break;
            }
    // Comes last so that the body and phantom lists and the contact counts describe the manifold
    // after duplicates are gone.
    RebuildContactsCounted();
}

// Starts the lists and both counts afresh, so it can be called after any change to the manifold.
// PushBody is handed null for a point without an owner.
void YxCharacterProxy::RebuildContactsCounted() {
    m_bodies.Resize(0);
    m_phantoms.Resize(0);
    dynamicContactCount = 0;
    staticContactCount = 0;
    for (const PkRootContactPoint& p : m_manifold)
        PushBody(OwnerOf(p));
}

// ---- Registrations (main thread).

void YxCharacterProxy::UnregisterAll(PkSmallArray<PkWorldObject*, 16>& objects) {
    // An empty list passes on any thread; taking a listener off a kit object needs the main
    // thread.
    YX_ASSERT(objects.IsEmpty() || IsMainThread());
    for (PkWorldObject* object : objects) {
        if (PkRigidBody* body = object->AsRigidBody())
            body->RemoveEntityListener(this);
        else if (PkPhantom* phantom = object->AsPhantom())
            phantom->RemovePhantomListener(this);
    }
    objects.Clear();
}

// Unregistering must come before registering. The merge marks every object registered so far,
// including those still touched; in the other order, the new registration of such an object would
// be removed again.
void YxCharacterProxy::Registrations() {
    UnregisterAll(objectsToUnregister);
    // A filled list means that no merge has run since the last registration, so the listeners in
    // place still fit and a repeated call adds none twice.
    if (!registeredObjects.IsEmpty())
        return;
    YX_ASSERT(IsMainThread());
    for (PkWorldObject* object : m_phantoms)
        if (PkPhantom* phantom = object->AsPhantom()) {
            phantom->AddPhantomListener(this);
            registeredObjects.Push(object);
        }
    for (PkRigidBody* body : m_bodies) {
        body->AddEntityListener(this);
        registeredObjects.Push(body);
    }
}

// Both lists hold raw pointers, so an object leaving the world must go from both, or a later
// UnregisterAll would call into it. Going backwards suits RemoveAtSwap: the element moved into
// slot i has already been checked.
void YxCharacterProxy::RemoveRegistration(const PkWorldObject& object) {
    for (auto* list : {&objectsToUnregister, &registeredObjects})
        for (int i = list->Size() - 1; i >= 0; --i)
            if ((*list)[i] == &object)
                list->RemoveAtSwap(i);
}

// The recount follows the base class's handling, so it works from the manifold as that call leaves
// it.
void YxCharacterProxy::EntityRemoved(PkRigidBody& body) {
    RemoveRegistration(body);
    body.RemoveEntityListener(this);
    PkCharacterProxyBase::EntityRemoved(body);
    RebuildContactsCounted();
}

// The phantom counterpart of EntityRemoved, with the same order of steps.
void YxCharacterProxy::PhantomRemoved(PkPhantom& phantom) {
    RemoveRegistration(phantom);
    phantom.RemovePhantomListener(this);
    PkCharacterProxyBase::PhantomRemoved(phantom);
    RebuildContactsCounted();
}

// Pending registration changes are settled first, so that objects marked by the last merge lose
// their listener too. After that the registrations correspond to the body and phantom lists, which
// is why the loops below can go by those.
void YxCharacterProxy::ClearContacts() {
    if (!objectsToUnregister.IsEmpty() || registeredObjects.IsEmpty())
        Registrations();
    for (PkRigidBody* body : m_bodies)
        body->RemoveEntityListener(this);
    for (PkWorldObject* object : m_phantoms)
        if (PkPhantom* phantom = object->AsPhantom())
            phantom->RemovePhantomListener(this);
    m_bodies.Resize(0);
    m_phantoms.Resize(0);
    // Listeners are told while the points still exist; the manifold is emptied afterwards.
    for (const PkRootContactPoint& p : m_manifold)
        NotifyRemoved(p);
    registeredObjects.Clear();
    m_manifold.Resize(0);
    dynamicContactCount = 0;
    staticContactCount = 0;
}

// ---- The phantom (main thread).

void YxCharacterProxy::TraceManifold() const {
    const Entity* owner = OwnerEntity();
    for (const PkRootContactPoint& p : m_manifold) {
        String text = Vec(p.position);
        text.Append(" ");
        text.AppendString(Vec(p.normal.xyz()));
        text.Append(" ");
        const PkWorldObject* other = OwnerOf(p);
        const Entity* entity = other != nullptr ? GetEntityOfObject(*other) : nullptr;
        AppendSyncTraceName(text, entity != nullptr ? entity->CStr() : "NULL");
        Line(owner, "Manifold contact: ", text);
    }
    // Both hashes go on one line with position and velocity, giving a short form of the contacts
    // listed above. The position is newPosition, which the phantom has not yet taken when
    // SyncPhantomPosition calls this.
    uint32_t points = 0;
    uint32_t distances = 0;
    ManifoldHashes(&points, &distances);
    String text = Vec(newPosition);
    text.Append(" ");
    text.AppendString(Vec(m_velocity));
    text.Append(" ");
    AppendSyncTraceHex(text, points);
    AppendSyncTraceHex(text, distances);
    Line(owner, "Proxy Post-conversion (pos vel manifold)", text);
    String counts;
    AppendSyncTraceName(counts, m_owner != nullptr ? m_owner->GetOwnerName() : "");
    counts.Append(" ");
    AppendSyncTraceHex(counts, uint32_t(dynamicContactCount));
    AppendSyncTraceHex(counts, uint32_t(staticContactCount));
    Line(owner, "Proxy Post-conversion (dynamic, static contacts)", counts);
}

// Sets the proxy's two positions and the phantom together, so a SyncPhantomPosition straight
// afterwards finds no difference to act on.
void YxCharacterProxy::SetPosition(const vec3& position) {
    m_position = position;
    newPosition = position;
    Phantom()->SetPosition(position, m_info.keepDistance + m_info.keepContactTolerance);
}

// The limit holds per axis and is measured from where the phantom stands, not from the previous
// newPosition. A slow drift is therefore picked up once it adds up to more than 0.001 m on one
// axis.
void YxCharacterProxy::SyncPhantomPosition() {
    const vec3 at = Phantom()->Position();
    if (FAbs(newPosition.x - at.x) <= 0.001f && FAbs(newPosition.y - at.y) <= 0.001f &&
        FAbs(newPosition.z - at.z) <= 0.001f)
        return;
    if (IsSyncTraced(WorldOf(OwnerEntity())))
        TraceManifold();
    Phantom()->SetPosition(newPosition, m_info.keepDistance + m_info.keepContactTolerance);
    m_position = newPosition;
}

// ---- Pushes (main thread).

void YxCharacterProxy::QueueSurfaceInteractions(const vec3& gravity) {
    // Done before any listener is called, so the proxy is already listening on the touched objects
    // if one of them is removed during the loop.
    Registrations();
    const Entity* ownerEntity = OwnerEntity();
    const bool traced = IsSyncTraced(WorldOf(ownerEntity));
    if (traced) {
        String text;
        AppendSyncTraceName(text, m_owner != nullptr ? m_owner->GetOwnerName() : "");
        text.Append(" ");
        AppendSyncTraceHex(text, uint32_t(m_manifold.Size()));
        Line(ownerEntity, "YxCharacterProxy::queueSurfaceInteractions", text);
    }
    const vec3 requested = m_owner != nullptr ? m_owner->GetRequestedVelocity() : m_velocity;
    const float dt = timeStep;
    // A listener may end the contact of a point it hears of: indices are
    // checked against the manifold as it is now.
    for (int i = 0; i < m_manifold.Size(); ++i) {
        // A copy, because a listener may change the manifold while this point is still in use.
        const PkRootContactPoint point = m_manifold[i];
        PkWorldObject* other = OwnerOf(point);
        if (other == nullptr)
            continue;
        if (traced) {
            Line(ownerEntity, "Processing Surface Interaction", Hex(uint32_t(i)));
            Line(ownerEntity, "filter", Hex(point.collidableB->FilterInfo()));
            Line(ownerEntity, "   Point", Vec(point.position));
            Line(ownerEntity, "   Normal", Vec(point.normal.xyz()));
        }
        // A proxy removed earlier in this pass has taken its property away.
        if (const uint64_t named = other->GetProperty(kPkCharacterProxyProperty)) {
            // The property holds the other proxy's address as an integer. The object must also be
            // that proxy's own phantom; another object carrying the property is not treated as a
            // character.
            auto* proxy = reinterpret_cast<PkCharacterProxyBase*>(static_cast<uintptr_t>(named));
            if (proxy != this && proxy->Phantom() == other) {
                if (traced)
                    Line(ownerEntity, "YxCharacterProxy hit another HK character", String());
                // Goes backwards so that a listener taking itself off the list during the call
                // does not make the loop skip one.
                for (int l = m_listeners.Size() - 1; l >= 0; --l)
                    m_listeners[l]->CharacterInteraction(*this, *proxy, point);
            }
        }
        PkRigidBody* body = other->AsRigidBody();
        // Phantoms stop here; the rest concerns rigid bodies.
        if (body == nullptr)
            continue;
        Entity* entity = GetEntityOfObject(*body);
        if (traced) {
            if (entity != nullptr) {
                String name;
                AppendSyncTraceName(name, entity->CStr());
                Line(ownerEntity, "YxCharacterProxy hit rigid body", name);
            } else {
                String text;
                AppendSyncTraceName(text, body->Name()[0] != '\0' ? body->Name() : "(unknown)");
                text.Append(" shape type ");
                AppendSyncTraceHex(text, uint32_t(body->Collidable().Shape()->Type()));
                Line(ownerEntity, "YxCharacterProxy hit non-ent body", text);
            }
        }
        bool marked = entity != nullptr && MeetsCharacterBreakableCondition(ownerEntity, entity);
        // Fixed and keyframed bodies cannot be pushed. Marked ones still go through the
        // calculation so that listeners hear of the hit, and are stopped just before the impulse
        // is applied.
        const bool still = body->IsFixed() || body->MotionType() == PkMotionType::Keyframed;
        if (still && !marked)
            continue;

        float strength = m_owner != nullptr ? m_owner->GetResistStrength() : m_info.characterStrength;
        // Replaces the cap on the first push term alone. At a tick of 1/30 s it allows about
        // 333,000 instead of strength times the tick, so bodies below the threshold are in effect
        // not limited by it.
        if (m_owner != nullptr && m_owner->IsImmovable() && body->Mass() < m_owner->GetImmovableThreshold())
            strength = 1e7f;
        const vec3 n = point.normal.xyz();
        const float d = point.Distance();
        const vec3 r = point.position - body->CentreOfMassWorld();
        const vec3 vb = body->PointVelocity(point.position);
        // Negative terms push the body away, against the normal. A body moving along the normal at
        // 2 m/s gives -1.8; one moving the other way gives a positive term, which the clamp below
        // turns into no push.
        float termA = -0.9f * vec3::Dot(vb, n);
        if (d < 0.0f) {
            const bool dressing = ignoreInsignificantObjects && !body->IsFixed() &&
                                  (body->Collidable().FilterInfo() & 0x1F) == kLAYER_Dressing;
            // Penetration adds a share of the speed that would clear it in one tick. A depth of
            // 0.02 m at 1/30 s is 0.6 m/s, so the term drops by 0.24, or by 0.12 for dressing when
            // insignificant objects are ignored.
            termA += d / dt * (dressing ? 0.2f : 0.4f);
        }
        const float termB = 0.9f * vec3::Dot(requested, n);

        vec3 impulse;
        float relative = 0.0f;
        float inverseMass = body->InverseMass();
        if (termA < 0.0f || termB < 0.0f) {
            const vec3 rn = vec3::Cross(r, n);
            float inertia[9];
            body->WorldInverseInertia(inertia);
            const vec3 turned(inertia[0] * rn.x + inertia[1] * rn.y + inertia[2] * rn.z,
                              inertia[3] * rn.x + inertia[4] * rn.y + inertia[5] * rn.z,
                              inertia[6] * rn.x + inertia[7] * rn.y + inertia[8] * rn.z);
            // The body's resistance to turning about its centre of mass when pushed along the
            // normal at this point. Added to the inverse mass it gives the effective inverse mass;
            // a push through the centre has rn = 0 and adds nothing.
            const float k = vec3::Dot(rn, turned);
            if (entity != nullptr && entity->GetComponent<CoRagdoll>() != nullptr) {
                const CoPhysicsCharacter* character = entity->GetComponent<CoPhysicsCharacter>();
                // A ragdoll is weighed as a whole instead of by the single body that was hit. It
                // also counts as marked from here on, which raises the cap of the second term and
                // turns the push sideways.
                const float mass =
                    character != nullptr ? character->GetMass() : entity->GetComponent<CoRagdoll>()->GetSetupMass();
                inverseMass = 1.0f / mass;
                marked = true;
            }
            // A fixed breakable body or a massless ragdoll takes no push.
            const float sum = inverseMass + k;
            const float mass = std::isfinite(sum) && sum > 0.0f ? 1.0f / sum : 0.0f;
            // Each term is clamped on its own, so a positive one cannot cancel the other. With
            // mass 10, termA -1.8, strength 500 and a tick of 1/30 s, -18 is cut to about -16.7.
            const float jA = Max(Min(mass * termA, 0.0f), -strength * dt);
            // Uses the configured strength, not the owner's resist strength. With 500 and 1/30 s
            // the cap is about 16.7, or 50 for a marked body.
            const float jB = Max(Min(mass * termB, 0.0f), -m_info.characterStrength * dt * (marked ? 3.0f : 1.0f));
            impulse = n * (jA + jB);
            relative = vec3::Dot(requested, n) + vec3::Dot(vb, n);
            inverseMass = sum;
        } else if (traced) {
            Line(ownerEntity, "no velocity", String());
        }
        if (traced) {
            String terms = Hex(Bits(termA));
            terms.AppendString(Hex(Bits(termB)));
            Line(ownerEntity, "point prev normal", terms);
            Line(ownerEntity, entity != nullptr ? "impulse mag" : "impulse mag (no ent)", Vec(impulse));
        }

        if (marked) {
            // A marked push leaves at 60 degrees to the character's travel.
            const float speed = requested.Length();
            // The turn is worked out in the x-z plane. A push that gets turned loses its y part
            // and keeps its horizontal length; one that is not turned stays whole.
            const vec3 h(impulse.x, 0.0f, impulse.z);
            const float length = h.Length();
            // Neither vector can be normalised when it is close to zero, so the push is then left
            // as it is.
            if (length >= 1e-5f && speed >= 1e-5f) {
                const vec3 c = requested * (1.0f / speed);
                const vec3 hh = h * (1.0f / length);
                const float dot = vec3::Dot(hh, c);
                if (dot > Cos(DegToRad(60.0f))) {
                    // A push 20 degrees off a level direction of travel is turned by another 40.
                    // The sign test below finds the side it already lies on, so it turns away from
                    // the travel and not across it.
                    float delta = DegToRad(60.0f - AcosClamped(dot));
                    if (hh.z * c.x - hh.x * c.z > 0.0f)
                        delta = -delta;
                    const float cs = Cos(delta);
                    const float sn = Sin(delta);
                    impulse = vec3(hh.x * cs + hh.z * sn, 0.0f, -hh.x * sn + hh.z * cs) * length;
                }
            }
        }

        // The character's weight on the body for this tick. Standing on top with gravity 9.8 and
        // 1/30 s gives about -0.327, which for a mass of 80 adds an impulse of about 26 downwards.
        // A relative speed of -0.1 reduces it to -0.227; at -0.327 or beyond nothing is added.
        float weight = vec3::Dot(gravity * dt, n);
        if (relative < 0.0f)
            weight -= relative;
        if (weight < -1.1920929e-7f)
            impulse += n * (m_info.characterMass * weight);
        if (traced)
            Line(ownerEntity, "Gravity force", Hex(Bits(weight)));

        PkCharacterObjectInteraction interaction;
        interaction.point = point;
        interaction.normal = n;
        interaction.impulseMagnitude = impulse.Length();
        interaction.relativeVelocity = relative;
        interaction.effectiveInverseMass = inverseMass;
        interaction.body = body;
        // Listeners get this record and may change it; the impulse and point applied below are
        // read back from it, while interaction.impulseMagnitude keeps the value from before the
        // calls.
        PkCharacterImpulse record{impulse, point.position};
        for (int l = m_listeners.Size() - 1; l >= 0; --l)
            m_listeners[l]->ObjectInteraction(*this, interaction, record);
        if (traced)
            Line(ownerEntity, "Post listeners", Vec(record.impulse));

        const vec3& j = record.impulse;
        // Impulses of at most 0.001 on each axis are dropped, though the listeners have heard of
        // them.
        if (!(FAbs(j.x) > 0.001f || FAbs(j.y) > 0.001f || FAbs(j.z) > 0.001f) || still)
            continue;
        CoPhysics* physics = entity != nullptr ? entity->GetComponent<CoPhysics>() : nullptr;
        if (physics == nullptr)
            continue;
        // The contact point is in the physics frame and the component is given a world position.
        // Without a physics world the point is used unchanged.
        const vec3 at = physicsWorld != nullptr ? physicsWorld->PhysicsToWorld(record.point) : record.point;
        if (traced) {
            String text = Vec(j);
            text.Append(" ");
            text.AppendString(Vec(at));
            text.Append(" ");
            AppendSyncTraceName(text, ownerEntity != nullptr ? ownerEntity->CStr() : "");
            text.Append(" ");
            AppendSyncTraceName(text, entity->CStr());
            Line(ownerEntity, "impulse (amount at from to)", text);
        }
        physics->ApplyImpulseAtPoint(j, at);
    }
}

}  // namespace Yx

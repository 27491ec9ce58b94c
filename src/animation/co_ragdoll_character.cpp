// CoRagdollCharacter: a walking character's ragdoll (co_ragdoll.h), and the
// pool's freeing of the oldest stopped one.
#include <cmath>

#include "animation/animation_priority.h"
#include "animation/blend_node_pose.h"
#include "animation/blend_stack.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/ragdoll_character_host.h"
#include "animation/ragdoll_pool.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world_ray_caster.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {

// _RagdollUpdateCompleted sets the entity's transform itself, so the base class is told not to
// move the entity.
CoRagdollCharacter::CoRagdollCharacter() { SetMovesEntity(false); }

// Siblings may arrive in either order, so each arrival checks whether the skeleton and the
// character host are now both there. The setup then runs once: m_counted keeps a later sibling
// from scaling the masses again or taking a second place.
void CoRagdollCharacter::OnSiblingAdded(Component& sibling) {
    CoRagdoll::OnSiblingAdded(sibling);
    Entity* entity = GetEntity();
    RagdollCharacterHost* host = Host();
    // The pair is complete when this sibling is one of the two and both are
    // there now.
    const bool pairMember = &sibling == entity->GetCachedComponent(kEntityCache_Skeleton) ||
                            dynamic_cast<RagdollCharacterHost*>(&sibling) != nullptr;
    if (!pairMember || host == nullptr || CoSkeleton::Of(entity) == nullptr || GetRagdoll() == nullptr ||
        m_counted)
        return;
    // 1. Mass: scaled up to the character's, never down; a setup without
    // mass is left as it is.
    float sum = 0.0f;
    for (int32_t i = 0; i < GetBodyCount(); ++i)
        sum += GetBody(i)->Mass();
    // With a host mass of 80 and bodies that add up to 40 the scale is 2, and a body of 15 becomes
    // 30. With bodies that add up to 100 it is 0.8, and the test below leaves them alone.
    const float scale = sum > 0.0f ? host->RagdollHostMass() / sum : 0.0f;
    if (sum > 0.0f && std::isfinite(scale) && scale > 1.0f)
        for (int32_t i = 0; i < GetBodyCount(); ++i) {
            PkRigidBody* body = GetBody(i);
            // Inertia grows linearly with mass, so both take the same factor; scaling the mass
            // alone would change how easily the body turns for its weight.
            body->SetLocalInertia(body->LocalInertia() * scale);
            body->SetMass(body->Mass() * scale);
        }
    // 2. Rest state.
    m_restTimer = 0.0f;
    // A ragdoll that is not active starts as stopped, which makes it a candidate for
    // FirstStoppedRagdoll at once.
    m_restState = IsActive() ? kMoving : kStopped;
    m_lastPosition = host->RagdollHostPosition();
    // 3-4. One place of the world's pool.
    TakePlace();
}

void CoRagdollCharacter::TakePlace() {
    // m_poolGeneration goes along with the place: OnRemoved hands the same member back when it
    // returns it.
    TakeRagdollPlace(GetEntity()->GetWorld(), m_poolGeneration);
    m_counted = 1;
}

void CoRagdollCharacter::OnRemoved() {
    CoRagdoll::OnRemoved();
    // Only a counted ragdoll gives a place back.
    if (m_counted) {
        const Entity* entity = GetEntity();
        ReturnRagdollPlace(entity != nullptr ? entity->GetWorld() : nullptr, m_poolGeneration);
    }
    // Cleared so that a component added again goes through the whole setup and takes a new place.
    m_counted = 0;
}

// Switching the motors restarts the rest tracking. AdvanceRestState has no case for kPowered, so
// it does not bring a powered ragdoll to kStopped; a later call here with the motors off puts it
// back to kMoving.
void CoRagdollCharacter::UpdateMotors() {
    CoRagdoll::UpdateMotors();
    m_restState = MotorsOn() ? kPowered : kMoving;
    m_restTimer = 0.0f;
}

// Only records the result. The correction itself, Unstretch, waits for _RagdollUpdateCompleted.
void CoRagdollCharacter::_RagdollUpdate() {
    if (GetEntity() != nullptr)
        m_stretchedByWorker = UpdateFromRagdoll(TickLength()) ? 1 : 0;
}

// Reports the ground found by the latest GetRootBodyTransform. On false, normal is left as the
// caller passed it.
bool CoRagdollCharacter::GetGroundContact(vec3& normal) const {
    if (!m_groundHit)
        return false;
    normal = m_groundNormal;
    return true;
}

// Casts a ray from body 0 straight down by height and puts the root where it meets something that
// is not part of this character. With the body at y 1.2 and height 1.0 the ray ends at y 0.2;
// ground at y 0.5 gives fraction 0.7 and a root at y 0.5. Without a hit the root goes to the end
// of the ray.
CoRagdoll::GroundPlacement CoRagdoll::PlaceRootOnGround(float height) const {
    GroundPlacement placement;
    PkRigidBody* first = GetBody(0);
    const vec3 from = first->Position();
    const vec3 to = from - vec3(0.0f, height, 0.0f);
    const PkWorld* world = first->World();
    // UserData is compared as a plain number, so the pointer is first converted to its Component
    // base; another base of the same object can have a different address.
    const uintptr_t physics = reinterpret_cast<uintptr_t>(static_cast<Component*>(Physics()));
    vec3 start = from;
    bool hit = false;
    PkRayOutput result;
    // The cap bounds the search when hit after hit is skipped. Without a world no ray is cast and
    // the result is a miss.
    for (int32_t cast = 0; world != nullptr && cast < CoRagdollCharacter::kMaxGroundCasts; ++cast) {
        PkRayInput ray;
        ray.from = start;
        ray.to = to;
        ray.filterInfo = GetCollisionLayer();
        PkWorldRayCaster caster;
        if (!caster.CastRayClosest(*world, ray, result))
            break;
        const PkWorldObject* owner = result.rootCollidable != nullptr ? result.rootCollidable->Owner() : nullptr;
        const PkRigidBody* body = owner != nullptr ? owner->AsRigidBody() : nullptr;
        // Own means a body of this ragdoll or one whose user data names the entity's physics
        // component. Landing on either would place the character on itself.
        const bool own = body != nullptr && (GetRagdoll()->BodyIndex(body) >= 0 || body->UserData() == physics);
        if (body != nullptr && !own) {
            hit = true;
            break;
        }
        // A hit at the end of the segment ends the search with it.
        if (std::fabs(1.0f - result.fraction) < 1e-5f) {
            hit = true;
            break;
        }
        // Goes on just past the skipped hit; the small extra factor keeps the next ray from
        // starting exactly on the same surface. The fraction counts along what is left: from y 1.0
        // to 0.0, a skip at 0.25 restarts near y 0.75, and 0.5 on that ray is y 0.375.
        start = start + (to - start) * (result.fraction * 1.00001f);
    }
    placement.hit = hit;
    vec3 position = to;
    if (hit) {
        // Both values belong to the last, perhaps shortened ray. rayLength is that ray's full
        // length, not the distance to the hit.
        position = start + (to - start) * result.fraction;
        placement.rayLength = (to - start).Length();
        placement.normal = result.normal.xyz();
    }
    // Taking out the reference rotation of joint 0 makes a body in its reference pose give no
    // turn. Of the remainder only the twist is kept, so a tumbling body does not tip the entity
    // over.
    quat turn = quat::TwistAboutAxis(first->GetTransform().rotation *
                                     GetRagdoll()->Skeleton()->ReferenceLocal(0).rotation.Conjugate());
    turn.Normalize();
    placement.transform = Transform{position, turn};
    return placement;
}

// Steps the rest state for characters and gibs alike. The timer is only read and reset here;
// callers add the tick length first. With a settleTime of 1.0 and ticks of 0.25, a ragdoll that
// has just begun settling stops on the fifth further tick, at 1.25, because exactly 1.0 is not
// enough.
void CoRagdoll::AdvanceRestState(int32_t& state, float& timer, float settleTime, bool atRest, bool active,
                                 RagdollCharacterHost* host) {
    using R = CoRagdollCharacter;
    switch (state) {
    case R::kMoving:
        if (atRest) {
            state = R::kSettling;
            timer = 0.0f;
        }
        break;
    case R::kSettling:
        if (!atRest) {
            state = R::kMoving;
            timer = 0.0f;
        } else if (timer > settleTime) {
            state = R::kStopped;
            timer = 0.0f;
        }
        break;
    case R::kStopped:
        // The callers have already chosen between falling and lying this tick; for a stopped
        // ragdoll the knock-down comes last.
        if (host != nullptr)
            host->RagdollHostKnockDown();
        // Waking needs both conditions: an inactive ragdoll stays stopped even when it does not
        // report rest.
        if (active && !atRest) {
            state = R::kMoving;
            timer = 0.0f;
        }
        break;
    default:
        break;
    }
}

// The root's bind height is the length of the downward ray. On a miss the old length and normal
// stay stored, but m_groundHit is cleared, so GetGroundContact does not hand them out.
void CoRagdollCharacter::GetRootBodyTransform(Transform& out, const Transform& bind) {
    const GroundPlacement placement = PlaceRootOnGround(bind.position.y);
    m_groundHit = placement.hit ? 1 : 0;
    if (placement.hit) {
        m_rayLength = placement.rayLength;
        m_groundNormal = placement.normal;
    }
    out = placement.transform;
}

void CoRagdollCharacter::_RagdollUpdateCompleted() {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    // 1. The worker's stretch test.
    if (m_stretchedByWorker) {
        // Done before GetRootTransform is read below. The flag is then cleared, so one worker
        // result is corrected once.
        Unstretch();
        m_stretchedByWorker = 0;
    }
    // 2-3. The timer, the controller's position and the entity's placement.
    m_restTimer += TickLength();
    RagdollCharacterHost* host = Host();
    if (host != nullptr)
        m_lastPosition = host->RagdollHostPosition();
    // An inactive ragdoll leaves the entity where it was last put.
    if (IsActive())
        if (CoTransform* transform = EntityTransform())
            transform->SetAbsTransform(GetRootTransform());
    // 4. The controller falls or lies.
    if (host != nullptr) {
        const int32_t mode = host->RagdollHostMode();
        if (mode != 0 && mode != 1)
            host->RagdollHostFall();
        else
            host->RagdollHostKnockDown();
    }
    // 5. Rest.
    AdvanceRestState(m_restState, m_restTimer, kSettleTime, IsAtRest(), IsActive(), host);
    // 6. Trace.
    if (TracedWorld())
        WriteSyncTraceLine(entity->GetWorld(), "\tCoRagdollCharacter::_RagdollUpdateCompleted", entity->CStr());
    if (CoSkeleton* skeleton = CoSkeleton::Of(entity))
        skeleton->_TracePose();
}

// ---- The pool's freeing.

namespace {

void TraceStoppedRagdoll(const Entity& entity, const char* label, CoSkeleton* skeleton) {
    if (!IsSyncTraced(entity.GetWorld()))
        return;
    WriteSyncTraceLine(entity.GetWorld(), label, entity.CStr());
    if (skeleton != nullptr)
        skeleton->_TracePose();
}

// The first stopped character ragdoll of world, in its list order.
CoRagdollCharacter* FirstStoppedRagdoll(SimWorld& world) {
    // The fallback list can hold components of other types, hence the cast for each entry. The
    // list order decides which ragdoll is found, not how long it has been stopped.
    const int32_t index = world.FindComponentListIndex(CoRagdollCharacter::StaticType());
    const Array<Component*>& list = index >= 0 ? world.TypeList(uint32_t(index)) : world.UncachedComponents();
    for (Component* component : list) {
        auto* ragdoll = RTTICast<CoRagdollCharacter>(component);
        if (ragdoll != nullptr && ragdoll->GetEntity() != nullptr && !ragdoll->IsDestroyed() &&
            ragdoll->GetRestState() == CoRagdollCharacter::kStopped)
            return ragdoll;
    }
    return nullptr;
}

}  // namespace

bool RagdollPlaceAvailable(const SimWorld* world) {
    return FreeRagdolls(world != nullptr ? world->Index() : uint32_t(WORLD_Game)) > 0;
}

bool RagdollPlaceAvailable() { return RagdollPlaceAvailable(SimulationManager::GameWorld()); }

// Asks without side effects what FreeOldestStoppedRagdoll would answer, so the tests of the two
// must stay in step. A null world reads the Game world's pool, but has no list to search once that
// pool is full.
bool RagdollPlaceObtainable(SimWorld* world) {
    if (RagdollPlaceAvailable(world))
        return true;
    const RagdollPoolState& pool = RagdollPoolOf(world != nullptr ? world->Index() : uint32_t(WORLD_Game));
    return pool.limit > 0 && world != nullptr && FirstStoppedRagdoll(*world) != nullptr;
}

// Returns true without removing anything when a place is already free. Otherwise one stopped
// ragdoll gives way: a pose node is put on its skeleton's layers and the component is destroyed.
// The place is returned in OnRemoved, not here.
bool FreeOldestStoppedRagdoll(SimWorld* world) {
    if (RagdollPlaceAvailable(world))
        return true;
    const RagdollPoolState& pool = RagdollPoolOf(world != nullptr ? world->Index() : uint32_t(WORLD_Game));
    if (pool.limit <= 0 || world == nullptr)
        return false;
    CoRagdollCharacter* ragdoll = FirstStoppedRagdoll(*world);
    if (ragdoll == nullptr)
        return false;
    // The entity and skeleton are fetched now because they are still used after the ragdoll is
    // destroyed.
    Entity& entity = *ragdoll->GetEntity();
    CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    TraceStoppedRagdoll(entity, "Before adding pose to stopped ragdoll", skeleton);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack != nullptr) {
        auto* pose = new BlendNode_Pose();
        // A node the stack refuses still belongs to this function and must be deleted here.
        if (!stack->AddNode(pose, kAP_AIAnim, 0.0f, 0.1f, -1.0f))
            delete pose;
    }
    TraceStoppedRagdoll(entity, "After adding pose to stopped ragdoll", skeleton);
    TraceStoppedRagdoll(entity, "Remove stopped ragdoll", skeleton);
    Component::Destroy(ragdoll);
    if (skeleton != nullptr)
        skeleton->_TracePose();
    return true;
}

bool FreeOldestStoppedRagdoll() { return FreeOldestStoppedRagdoll(SimulationManager::GameWorld()); }

}  // namespace Yx

/*
 * Turns an animated skeleton into simulated rigid bodies and back. When a skeleton joins the
 * entity, the rig's ragdoll setup is cloned, posed from the animation, given collision filters and
 * put in the physics world. Each tick then sets the motors on the calling thread, queues a task,
 * and in its completion copies the bodies back into the pose. m_setup marks the component as
 * active, m_ragdoll is its counted reference to the clone, and m_world is set only while the clone
 * has been added. The free functions at the end attach ragdolls on request, subject to a pool
 * limit.
 */
#include "animation/co_ragdoll.h"

#include <cmath>

#include "animation/co_skeleton.h"
#include "animation/ragdoll.h"
#include "animation/ragdoll_character_host.h"
#include "animation/ragdoll_kit_handle.h"
#include "animation/ragdoll_pool.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/rigid_body_listener.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_system.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_world.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoRagdoll, Component)
YX_RTTI_DEFINE(CoRagdollCharacter, CoRagdoll)

namespace {

// A layer no body uses, so that the first SetCollisionLayer always applies.
constexpr uint32_t kNoBodyLayer = 21;

// A null entity, a world that is not a SimWorld and a physics world of another kind all give null,
// which AddToWorld accepts and ignores.
KitPhysicsWorld* KitOf(const Entity* entity) {
    auto* sim = entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
    return sim != nullptr ? dynamic_cast<KitPhysicsWorld*>(sim->GetPhysicsWorld()) : nullptr;
}

}  // namespace

const AttributeList& CoRagdoll::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoRagdoll, Component>([](AttributeDeclarer<CoRagdoll>& d) {
        d.Member("ImpactEffects", &CoRagdoll::m_impactEffects)
            .SetDescription("Set of data for playing impact SFX and VFX.");
    });
}

CoRagdoll::CoRagdoll() = default;

CoRagdoll::~CoRagdoll() {
    // The listener was built on the instance, so it goes before this component's reference to that
    // instance is dropped.
    ReleaseListener();
    PkRelease(m_ragdoll);
}

Skeleton* CoRagdoll::RootSkeleton() const {
    CoSkeleton* skeleton = CoSkeleton::Of(GetEntity());
    return skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
}

CoPhysics* CoRagdoll::Physics() const { return GetEntityPhysics<CoPhysics>(GetEntity()); }

RagdollCharacterHost* CoRagdoll::Host() const { return RagdollCharacterHost::Of(GetEntity()); }

RagdollCharacterHost* RagdollCharacterHost::Of(const Entity* entity) {
    // A cross-cast: the host interface is a second base of some physics components, so an entity
    // whose physics component lacks it gives null.
    return dynamic_cast<RagdollCharacterHost*>(GetEntityPhysics<CoPhysics>(entity));
}

float CoRagdoll::TickLength() const {
    const Entity* entity = GetEntity();
    const auto* sim = entity != nullptr ? dynamic_cast<const SimWorld*>(entity->GetWorld()) : nullptr;
    // Outside a SimWorld a step of 1/30 second is assumed, so the pose update still gets a
    // positive time.
    return sim != nullptr ? sim->Step() : 1.0f / 30.0f;
}

CoTransform* CoRagdoll::EntityTransform() const {
    const Entity* entity = GetEntity();
    return entity != nullptr ? static_cast<CoTransform*>(entity->GetCachedComponent(kEntityCache_Transform)) : nullptr;
}

bool CoRagdoll::TracedWorld() const {
    const Entity* entity = GetEntity();
    return entity != nullptr && IsSyncTraced(entity->GetWorld());
}

// ---- Siblings and removal.

void CoRagdoll::OnSiblingAdded(Component& sibling) {
    auto* skeletonComponent = RTTICast<CoSkeleton>(&sibling);
    if (skeletonComponent == nullptr)
        return;
    Skeleton* skeleton = skeletonComponent->GetRootSkeleton();
    if (skeleton == nullptr || skeleton->GetRig() == nullptr)
        return;
    // The counted reference keeps the rig loaded while m_rig and the setup taken from it are used
    // as plain pointers.
    m_rigRef = skeleton->GetRigRef();
    m_rig = skeleton->GetRig();
    CreateRagdoll(*skeleton);
    // CreateRagdoll returns nothing, so m_setup tells whether it succeeded. Without a setup the
    // skeleton keeps its animation events.
    if (m_setup == nullptr)
        return;
    skeleton->SetEventsEnabled(false);
    skeleton->StopAllEventInstances();
    // The null test on m_listener keeps a skeleton added again from creating a second listener,
    // which would play each impact twice.
    if (m_impactEffects.IsSet() && m_listener == nullptr && m_ragdoll != nullptr) {
        const Entity* entity = GetEntity();
        WriteSyncTraceLine(entity->GetWorld(), "Creating RigidBodyListener in CoRagdoll::OnSiblingAdded",
                           entity->CStr());
        m_listener = new RigidBodyListener(dynamic_cast<SimWorld*>(entity->GetWorld()), *m_ragdoll);
        m_listener->AddEventListener(this);
    }
}

void CoRagdoll::ReleaseListener() {
    if (m_listener == nullptr)
        return;
    // Unsubscribing comes before the delete request, so no event can reach this component if the
    // listener outlives the call. The pointer is then cleared, which makes a repeated call
    // harmless.
    m_listener->RemoveEventListener(this);
    m_listener->RequestDelete();
    m_listener = nullptr;
}

void CoRagdoll::OnSiblingRemoved(Component& sibling) {
    if (auto* skeletonComponent = RTTICast<CoSkeleton>(&sibling)) {
        if (m_listener != nullptr) {
            const Entity* entity = GetEntity();
            WriteSyncTraceLine(entity != nullptr ? entity->GetWorld() : nullptr,
                               "Deleting RigidBodyListener in CoRagdoll::OnSiblingRemoved",
                               entity != nullptr ? entity->CStr() : "");
            ReleaseListener();
        }
        // Losing the skeleton only deactivates the ragdoll: m_ragdoll stays, and a later
        // CreateRagdoll poses that same instance instead of cloning again.
        RemoveFromWorld();
        m_setup = nullptr;
        if (Skeleton* skeleton = skeletonComponent->GetRootSkeleton())
            skeleton->SetEventsEnabled(true);
        return;
    }
    auto* physics = RTTICast<CoPhysics>(&sibling);
    if (physics == nullptr)
        return;
    RemoveFromWorld();
    m_setup = nullptr;
    // The comparison makes sure only the handle this component handed over is released; an
    // instance set since by someone else is left alone.
    if (m_ragdoll != nullptr && m_handle != nullptr && physics->GetRagdollInstance() == m_handle)
        physics->RequestRagdollRelease();
    ForgetRagdoll();
}

void CoRagdoll::ForgetRagdoll() {
    m_handle = nullptr;
    PkRelease(m_ragdoll);
}

void CoRagdoll::OnRemoved() {
    RemoveFromWorld();
    m_setup = nullptr;
    // The instance goes with the component: the physics component would
    // otherwise keep it (and its bodies) for as long as it lives.
    ReleaseListener();
    CoPhysics* physics = Physics();
    if (physics != nullptr && m_handle != nullptr && physics->GetRagdollInstance() == m_handle)
        physics->RequestRagdollRelease();
    // Undoes the SetEventsEnabled(false) of OnSiblingAdded, so the skeleton fires its animation
    // events again once no ragdoll drives it.
    if (Skeleton* skeleton = RootSkeleton())
        skeleton->SetEventsEnabled(true);
}

// ---- Creation and the kit world.

void CoRagdoll::CreateRagdoll(Skeleton& skeleton) {
    const Rig* rig = skeleton.GetRig();
    const Ragdoll* setup = rig != nullptr ? rig->GetRagdollSetup() : nullptr;
    if (setup == nullptr || setup->m_pRagdoll == nullptr || setup->m_pBindposeToRagdoll == nullptr ||
        setup->m_pRagdollToBindpose == nullptr)
        return;
    const Entity* entity = GetEntity();
    // The upper limit also sizes the stack arrays here and in DriveMotors. The lower one matters
    // because body 0 and bone 0 are used below without a test.
    if (setup->m_pRagdoll->BodyCount() > kMaxBodies || setup->m_pRagdoll->BodyCount() < 1) {
        Trace::Printf(TT_Anim, TL_Error, "CoRagdoll of %s: the ragdoll setup has %d bodies (1 to %d allowed); inactive",
                      entity != nullptr ? entity->CStr() : "<no entity>", setup->m_pRagdoll->BodyCount(), kMaxBodies);
        return;
    }
    // Set before any posing, because MapAnimationPose reads the mapper from m_setup and AddToWorld
    // refuses to work without it. A failed clone clears it again.
    m_setup = setup;
    CoPhysics* physics = Physics();
    if (m_ragdoll == nullptr) {
        m_ragdoll = setup->m_pRagdoll->Clone();
        if (m_ragdoll == nullptr) {
            m_setup = nullptr;
            return;
        }
        if (physics != nullptr) {
            // An instance left by an earlier ragdoll goes first.
            if (physics->GetRagdollInstance() != nullptr)
                physics->ReleaseRagdollInstance();
            // Kept after the hand-over only to be compared with the physics component's current
            // instance, never to delete it.
            m_handle = new RagdollKitHandle(m_ragdoll);
            physics->SetRagdollInstance(m_handle);
        }
    }
    const char* first = m_ragdoll->Skeleton()->BoneName(0);
    // The root joint is matched by bone name, since joint and bone indices need not agree. With
    // kNoJoint the shift onto the root joint is skipped.
    m_rootJoint = first != nullptr ? rig->FindJoint(Name::Intern(first)) : kNoJoint;

    // With the default layer 6 already stored, SetCollisionLayer(6) would return at its equality
    // test and leave the new bodies without filter info. Going 6, 21, 6 forces the full pass.
    const uint32_t layer = m_collisionLayer;
    m_collisionLayer = kNoBodyLayer;
    SetCollisionLayer(layer);

    for (int32_t i = 0; i < m_ragdoll->BodyCount(); ++i) {
        PkRigidBody* body = m_ragdoll->Body(i);
        // The cast to Component* comes before the conversion to an integer, so code reading the
        // user data must cast back to Component* and not to CoPhysics*. Without a physics
        // component the value is 0.
        body->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(physics)));
        body->SetProperty(kPhysProp_Component, 1);
    }

    // The bodies at the animated pose, the first bone on the root joint.
    Transform model[kMaxBodies];
    if (MapAnimationPose(skeleton, model) && m_rootJoint != kNoJoint) {
        const JointTransform& root = skeleton.GetPose().GetModelTransform(m_rootJoint);
        // The shift carries bone 0 exactly onto the root joint and moves the rest rigidly with it.
        // Without rotation, a root joint at height 1.0 and model[0] at 0.9 give a shift of 0.1, so
        // a body at 0.4 ends at 0.5.
        const Transform shift =
            Transform::Multiply(Transform{root.translation.xyz(), root.rotation}, PkInverse(model[0]));
        for (int32_t i = 0; i < m_ragdoll->BodyCount(); ++i)
            model[i] = Transform::Multiply(shift, model[i]);
    }
    Transform place{vec3(), quat::Identity()};
    if (CoTransform* transform = EntityTransform())
        place = transform->GetAbsTransform();
    // Only the position changes between the world and physics frames; the rotation is used as it
    // is.
    if (const KitPhysicsWorld* kit = KitOf(entity))
        place.position = kit->WorldToPhysics(place.position);
    PlaceBodies(model, place);

    const vec3 velocity = physics != nullptr ? physics->GetVelocity() : vec3();
    for (int32_t i = 0; i < m_ragdoll->BodyCount(); ++i) {
        m_ragdoll->Body(i)->Activate();
        // Every body starts with the entity's current velocity, so a moving entity keeps its
        // momentum when it goes limp.
        m_ragdoll->Body(i)->SetLinearVelocity(velocity);
    }
    // A hibernated entity gets a complete ragdoll that stays out of the physics world until
    // AddToWorld is called for it.
    if (entity != nullptr && !entity->hibernated)
        AddToWorld(KitOf(entity));
}

// The kit's report about stretched poses is silenced for this one call, because an animated pose
// need not keep the ragdoll's own bone distances.
void CoRagdoll::PlaceBodies(const Transform* model, const Transform& worldFromModel) {
    PkWithReportDisabled(kPkReportRagdollPoseStretched,
                         [&] { m_ragdoll->SetPoseModelSpace(model, worldFromModel); });
}

bool CoRagdoll::MapAnimationPose(Skeleton& skeleton, Transform* ragdollModel) {
    const Rig* rig = skeleton.GetRig();
    const PkSkeletonMapper* mapper = m_setup->m_pBindposeToRagdoll;
    const int32_t joints = rig->JointCount();
    // The mapper reads as many animation bones as it was built for. If it expects 60 and the rig
    // has 55, the array below would be read past its filled part, so the ragdoll's reference pose
    // is returned along with false.
    if (mapper->AnimationBoneCount() > joints) {
        m_ragdoll->Skeleton()->ReferenceModel(ragdollModel);
        return false;
    }
    SkeletonPose& pose = skeleton.GetPose();
    const int32_t base = skeleton.BaseJointCount();
    pose.UpdateModelTransforms(base);
    Transform animation[Rig::kMaxJoints];
    for (int32_t j = 0; j < joints; ++j) {
        // Only the base joints are brought up to date above. With a base of 50 and 55 joints,
        // joints 50 to 54 take the rig's reference transforms.
        const JointTransform m = j < base ? pose.GetModelTransform(j) : rig->GetReferenceModelTransform(j);
        animation[j] = Transform{m.translation.xyz(), m.rotation};
    }
    mapper->MapToRagdoll(animation, *m_ragdoll->Skeleton(), ragdollModel);
    return true;
}

void CoRagdoll::SetCollisionLayer(uint32_t layer) {
    if (layer == m_collisionLayer)
        return;
    // The layer is stored even without a ragdoll; CreateRagdoll applies it once the bodies exist.
    m_collisionLayer = layer;
    if (m_ragdoll == nullptr)
        return;
    const Entity* entity = GetEntity();
    TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
    const uint32_t group = filter != nullptr ? filter->GetNewSystemGroup(entity != nullptr ? entity->GetWorld() : nullptr)
                                             : 0u;
    const PkRagdollSkeleton& bones = *m_ragdoll->Skeleton();
    for (int32_t i = 0; i < m_ragdoll->BodyCount(); ++i) {
        CollisionFilterInfo info;
        info.SetLayer(layer);
        info.SetSystemGroup(group);
        // Ids start at 1, so the largest, 30, still fits in 5 bits. Body 3 with parent bone 1 gets
        // id 4 and excludes id 2, which keeps jointed neighbours from colliding; a bone without a
        // parent excludes nothing.
        info.SetSubPartId(uint32_t(i + 1));
        if (i > 0 && bones.Parent(i) >= 0)
            info.SetSubPartExcluded(uint32_t(bones.Parent(i) + 1));
        PkRigidBody* body = m_ragdoll->Body(i);
        body->SetFilterInfo(info.word);
        body->SetName(i == 0 ? "ragdoll0" : "ragdoll");
        // A body already in a world has been filtered with the old info, so the world must be told
        // to evaluate it again.
        if (body->World() != nullptr)
            body->World()->UpdateFilter(*body);
    }
}

void CoRagdoll::AddToWorld(KitPhysicsWorld* world) {
    if (m_ragdoll == nullptr || m_setup == nullptr || world == nullptr || world->GetKitWorld() == nullptr ||
        m_ragdoll->World() != nullptr)
        return;
    // m_world is recorded only on success, since RemoveFromWorld takes it as the sign that there
    // is something to remove.
    if (m_ragdoll->AddToWorld(*world->GetKitWorld()))
        m_world = world->GetKitWorld();
}

void CoRagdoll::RemoveFromWorld() {
    if (m_world == nullptr)
        return;
    if (m_ragdoll != nullptr && m_ragdoll->World() == m_world) {
        // A nonzero lock count means the world is in the middle of a critical operation, so the
        // batch form of removal is used instead of the direct one.
        if (m_world->LockCount() != 0)
            m_ragdoll->RemoveFromWorldInBatch();
        else
            m_ragdoll->RemoveFromWorld();
    }
    m_world = nullptr;
}

// ---- The tick.

void CoRagdoll::Tick(float) {
    // Motor changes and targets are written to the bodies here, before the task is queued, so the
    // worker never runs alongside them for this component.
    PrepareStep();
    Entity* entity = GetEntity();
    auto* sim = entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
    if (sim != nullptr) {
        sim->PassDispatcher().AddTask(&m_task);
        return;
    }
    // Without a dispatcher both halves of the task run inline, in the order the dispatcher would
    // use.
    _RagdollUpdate();
    _RagdollUpdateCompleted();
}

void CoRagdoll::PrepareStep() {
    PkRigidBody* first = GetBody(0);
    // Motors being switched on need an awake ragdoll, so a sleeping root body is woken first. The
    // test on m_motorsOn limits this to the switch itself.
    if (m_motorsWanted && !m_motorsOn && first != nullptr && !first->IsActive())
        first->Activate();
    if (m_motorsWanted != m_motorsOn)
        UpdateMotors();
    // Tested after UpdateMotors, so motors switched on in this tick get their targets at once and
    // motors just switched off get none.
    if (m_motorsOn)
        DriveMotors();
}

void CoRagdoll::UpdateMotors() {
    if (m_setup == nullptr || m_ragdoll == nullptr) {
        // Left off while the wish stands, so PrepareStep tries again each tick until a ragdoll
        // exists.
        m_motorsOn = 0;
        return;
    }
    m_motorsOn = m_motorsWanted;
    if (TracedWorld())
        WriteSyncTraceLine(GetEntity()->GetWorld(), "UpdateMotors", m_motorsOn ? "true" : "false");
    if (!m_motorsOn) {
        m_ragdoll->SetMotorsEnabled(false);
        return;
    }
    for (int32_t i = 0; i < m_ragdoll->ConstraintCount(); ++i) {
        PkConstraintInstance* constraint = m_ragdoll->Constraint(i);
        const PkConstraintDataType type = constraint->Data().DataType();
        // Motors are switched on only for these two constraint kinds; the others are left as they
        // are. Switching off goes through the whole instance instead.
        if (type == PkConstraintDataType::LimitedHinge || type == PkConstraintDataType::Ragdoll)
            constraint->SetMotorsEnabled(true);
    }
}

void CoRagdoll::DriveMotors() {
    Skeleton* skeleton = RootSkeleton();
    if (skeleton == nullptr || m_setup == nullptr || m_ragdoll == nullptr)
        return;
    // The strongest a motor pushes (N m): enough to hold a limb up, too weak
    // to fling the ragdoll.
    constexpr float kMotorMaxForce = 100.0f;
    Transform model[kMaxBodies];
    Transform local[kMaxBodies];
    // The result can be ignored: when mapping fails the array holds the reference pose, which then
    // serves as the target.
    MapAnimationPose(*skeleton, model);
    const int32_t count = m_ragdoll->BodyCount();
    // The motors act between a bone and its parent, so the model-space pose is turned into
    // parent-relative transforms first.
    PkLocalFromModel(m_ragdoll->Skeleton()->Parents(), count, model, local);
    m_ragdoll->SetPoweredTargets(local, kMotorMaxForce);
}

void CoRagdoll::_RagdollUpdateCompleted() {
    // The repair comes before the trace below, so the traced pose is the one finally kept.
    if (UpdateFromRagdoll(TickLength()))
        Unstretch();
    if (TracedWorld())
        WriteSyncTraceLine(GetEntity()->GetWorld(), "\tCoRagdoll::_RagdollUpdateCompleted", GetEntity()->CStr());
    if (CoSkeleton* skeleton = CoSkeleton::Of(GetEntity()))
        skeleton->_TracePose();
}

void CoRagdoll::GetRootBodyTransform(Transform& out, const Transform&) {
    // Needs a ragdoll, as m_ragdoll is not tested here. The bind transform is ignored in this base
    // version.
    out = m_ragdoll->Body(0)->GetTransform();
}

// ---- Impulses, mass and rest.

void CoRagdoll::ApplyImpulse(const vec3& direction) {
    const bool finite = std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z);
    if (!finite) {
        const Entity* entity = GetEntity();
        Trace::Printf(TT_Anim, TL_Warning, "CoRagdoll::ApplyImpulse of %s: the direction is not finite; ignored",
                      entity != nullptr ? entity->CStr() : "<no entity>");
    }
    // The loop also runs for a direction that is not finite, so the generator always advances by
    // one draw per body and later random results stay in step.
    for (int32_t i = 0; i < GetBodyCount(); ++i) {
        // f in [0.95, 1.05): the draw's top 24 bits.
        const float u = float(GetRNG().Next() >> 8) * 0x1p-24f;
        const float f = 0.95f + 0.1f * u;
        PkRigidBody* body = GetBody(i);
        if (!finite)
            continue;
        body->Activate();
        // Scaling by mass makes the direction act as a velocity change: a body of mass 2 and one
        // of mass 10 gain the same speed, apart from f.
        body->ApplyLinearImpulse(direction * (body->Mass() * f));
    }
}

// Unlike ApplyImpulse, this uses neither mass nor random draws, so all bodies gain exactly the
// same velocity and their relative motion is kept.
void CoRagdoll::ApplyVelocityChange(const vec3& velocityChange) {
    if (!std::isfinite(velocityChange.x) || !std::isfinite(velocityChange.y) || !std::isfinite(velocityChange.z))
        return;
    for (int32_t i = 0; i < GetBodyCount(); ++i) {
        PkRigidBody* body = GetBody(i);
        body->Activate();
        body->SetLinearVelocity(body->LinearVelocity() + velocityChange);
    }
}

// Sums the bodies of the rig's shared setup, not of a clone, so it also works for an entity that
// has no ragdoll yet.
float CoRagdoll::GetSetupMass(const Entity& entity) {
    CoSkeleton* component = CoSkeleton::Of(&entity);
    Skeleton* skeleton = component != nullptr ? component->GetRootSkeleton() : nullptr;
    const Rig* rig = skeleton != nullptr ? skeleton->GetRig() : nullptr;
    const Ragdoll* setup = rig != nullptr ? rig->GetRagdollSetup() : nullptr;
    if (setup == nullptr || setup->m_pRagdoll == nullptr)
        return 0.0f;
    float mass = 0.0f;
    for (int32_t i = 0; i < setup->m_pRagdoll->BodyCount(); ++i)
        mass += setup->m_pRagdoll->Body(i)->Mass();
    return mass;
}

float CoRagdoll::GetSetupMass() const { return GetEntity() != nullptr ? GetSetupMass(*GetEntity()) : 0.0f; }

int32_t CoRagdoll::GetBodyCount() const { return m_ragdoll != nullptr ? m_ragdoll->BodyCount() : 0; }

PkRigidBody* CoRagdoll::GetBody(int32_t index) const {
    // An index out of range, or any index without a ragdoll, gives null; PrepareStep relies on
    // this for body 0.
    return index >= 0 && index < GetBodyCount() ? m_ragdoll->Body(index) : nullptr;
}

bool CoRagdoll::IsAtRest() const {
    if (RagdollCharacterHost* host = Host())
        if (host->RagdollHostSupportedOrSliding()) {
            const vec3 v = host->RagdollHostVelocity();
            // The limit is per axis, so (0.1, 0.1, 0.1) counts as rest although its length is
            // about 0.17.
            return std::fabs(v.x) <= 0.1f && std::fabs(v.y) <= 0.1f && std::fabs(v.z) <= 0.1f;
        }
    const int32_t count = GetBodyCount();
    if (count == 0)
        return true;
    if (GetBody(0)->LinearVelocity().Length() >= 0.2f)
        return false;
    if (RestsOnGround() || count <= 1)
        return true;
    float others = 0.0f;
    for (int32_t i = 1; i < count; ++i)
        others += GetBody(i)->LinearVelocity().Length();
    // The count includes the root although its speed is not in the sum: with 11 bodies the other
    // 10 together must stay below 1.1.
    return others < 0.1f * float(count);
}

void CoRagdoll::OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>&) {
    const Entity* entity = GetEntity();
    if (added.IsEmpty() || entity == nullptr || entity->GetWorld() == nullptr || GetBodyCount() == 0)
        return;
    // One effect is played per batch, at the first new contact. Its strength is the root body's
    // squared speed, whichever body touched: 3 m/s gives 9.
    m_impactEffects.Play(*entity->GetWorld(), added[0].position, added[0].normal,
                         GetBody(0)->LinearVelocity().LengthSquared());
}

// ---- Services of the damage reactions.

CoRagdoll* AddCoRagdoll(Entity& entity) {
    if (CoRagdoll* existing = entity.GetComponent<CoRagdoll>())
        return existing;
    // A rig without a ragdoll setup could never ragdoll.
    const CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    if (skeleton == nullptr || !skeleton->HasRagdollRig())
        return nullptr;
    // The character type is what gets created, yet the lookup above asks for the base type, so any
    // kind of ragdoll already present is kept.
    return static_cast<CoRagdoll*>(entity.AddComponentOfType(CoRagdollCharacter::StaticType()));
}

CoRagdoll* GoRagdoll(Entity& entity) {
    // Checked before the pool, so an entity that already has a ragdoll never causes another one to
    // be frozen.
    if (CoRagdoll* existing = entity.GetComponent<CoRagdoll>())
        return existing;
    SimWorld* world = dynamic_cast<SimWorld*>(entity.GetWorld());
    // An entity outside a SimWorld falls back to the overload without an argument, which asks the
    // Game world's pool.
    if (!(world != nullptr ? FreeOldestStoppedRagdoll(world) : FreeOldestStoppedRagdoll()))
        return nullptr;
    return AddCoRagdoll(entity);
}

}  // namespace Yx

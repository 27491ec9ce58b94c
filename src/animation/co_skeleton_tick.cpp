// The skeleton component in the world's skeleton pass: its tick, the end of
// tick with the root motion, the forced update, the pose trace and the
// pass's hooks.
#include "animation/anim_map.h"
#include "animation/animation_priority.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/ragdoll_pool.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pass.h"
#include "core/string.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/entity/sync_trace_text.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// The master's layers a slave follows, in the order they are copied.
constexpr int32_t kMirroredLayers[] = {kAP_Breathe, kAP_Turn, kAP_Movement, kAP_AIAnim};

// The tick length of the entity's world (a simulation world; the base tick
// for any other).
float TickLength(const EntityWorld* world) {
    const auto* simulation = dynamic_cast<const SimWorld*>(world);
    return simulation != nullptr ? simulation->Step() : SimWorld::kBaseStep;
}

}  // namespace

bool CoSkeleton::Tick(int pass, float dt, TaskDispatcher* dispatcher) {
    if (m_skeleton == nullptr || m_stack == nullptr)
        return true;
    const int follows = (m_hasMaster || m_hasPoseSource) ? 1 : 0;
    if (pass != follows)
        return false;
    // A shared root skeleton may be composing on a worker now: it traces
    // its own pose.
    if (GetRootSkeleton() == m_skeleton)
        _TracePose();
    // The stack's run step starts from a breathing total of 0 too; only the
    // own skeleton is touched here, since a root skeleton's evaluation may
    // be running meanwhile.
    m_skeleton->SetBreatheWeight(0.0f);
    if (m_hasMaster) {
        SyncFromMaster();
    } else if (m_hasPoseSource) {
        CoSkeleton* source = Of(m_poseSource.Get());
        Skeleton* sourceSkeleton = source != nullptr ? source->GetRootSkeleton() : nullptr;
        m_skeleton->SetPoseSource(sourceSkeleton);
        if (sourceSkeleton == nullptr) {
            m_poseSource.Reset();
            m_hasPoseSource = 0;
        }
    }
    m_stack->Evaluate(dt, dispatcher);
    return true;
}

void CoSkeleton::SyncFromMaster() {
    CoSkeleton* master = Of(m_master.Get());
    BlendStack* source = master != nullptr ? master->GetRootBlendLayers() : nullptr;
    if (source == nullptr || master == this) {
        m_master.Reset();
        m_masterRemap = RsRef<AnimMap>();
        m_hasMaster = 0;
        return;
    }
    BlendMirrorContext context;
    context.remap = m_masterRemap.IsValid() ? m_masterRemap.Get() : nullptr;
    // The copies are nodes of this stack: they bind to its own skeleton.
    context.skeleton = m_skeleton;
    for (int32_t layer : kMirroredLayers)
        m_stack->MirrorLayer(layer, *source, context);
}

void CoSkeleton::PostTick_Finish(bool notify) {
    if (m_skeleton == nullptr)
        return;
    Entity* entity = GetEntity();
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    if (CoTransform* owner = OwnerTransform()) {
        if (m_rootFollowsCache) {
            const RootMotionTransform& root = m_skeleton->AccumulatedRootMotion();
            const vec3 position = m_cachedRoot.position + quat::Rotate(root.translation.xyz(), m_cachedRoot.rotation);
            owner->SetAbsTransform(Transform{position, quat::Multiply(m_cachedRoot.rotation, root.rotation)});
        } else {
            const RootMotionTransform& delta = m_skeleton->RootMotionDelta();
            if (IsSyncTraced(world)) {
                String fields;
                AppendTraceVector(fields, delta.translation.xyz());
                fields.AppendChar(' ');
                AppendTraceQuaternion(fields, delta.rotation);
                WriteSyncTraceLine(world, "ApplyRootMotion", fields.CStr());
            }
            if (m_skeleton->RootMotionResultFlags() != 0)
                owner->ApplyRootMotion(delta.translation.xyz(), delta.rotation, m_skeleton->RootMotionResultFlags());
            else
                owner->OnNoRootMotion();
        }
    }
    m_skeleton->TickEventInstances(entity, TickLength(world));
    m_skeleton->ResetTickLists();
    if (notify && m_stack != nullptr && m_stack->CompletedCount() > 0)
        m_stack->NotifyCompleted();
    m_skeleton->UpdateSockets();
    if (IsSyncTraced(world)) {
        WriteSyncTraceLine(world, "\tCoSkeleton::PostTick_Finish", entity->CStr());
        _TracePose();
    }
    m_waitsForSecondPass = false;
}

void CoSkeleton::ForcePoseUpdate(bool restart) {
    if (m_skeleton == nullptr || m_stack == nullptr || HasLiveSkeletonParent())
        return;
    // The per-tick lists were emptied at the last end of tick: the stack's
    // run step at dt 0 fills them again, so the composition sees the nodes
    // it should (the pose source's snapshots are refreshed only on
    // restart).
    m_skeleton->SetBreatheWeight(0.0f);
    m_stack->RunStep(0.0f);
    if (restart)
        m_skeleton->BeginCompose(0.0f, nullptr);
    else
        m_skeleton->PrepareCompose(nullptr);
    PostTick_Finish(true);
    m_skeleton->ApplyProceduralNodes();
}

void CoSkeleton::_TracePose() {
    Entity* entity = GetEntity();
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    if (!IsSyncTraced(world))
        return;
    Skeleton* skeleton = GetRootSkeleton();
    if (skeleton == nullptr || skeleton->GetPose().IsEmpty())
        return;
    SkeletonPose& pose = skeleton->GetPose();
    pose.UpdateModelTransforms(skeleton->LevelJointCount());
    const Rig& rig = *skeleton->GetRig();
    // One buffer for every joint's fields, kept from line to line.
    SyncTraceLine scratch;
    SyncTraceText& fields = scratch.Text();
    for (int32_t j = 0; j < skeleton->BaseJointCount(); ++j) {
        const JointTransform& model = pose.ModelTransforms()[j];
        fields.Empty();
        AppendSyncTraceHex(fields, JointTransform::Hash(model));
        fields.Append(rig.JointName(j).CStr());
        fields.AppendChar(' ');
        AppendTraceVector(fields, model.translation.xyz());
        fields.AppendChar(' ');
        AppendTraceQuaternion(fields, model.rotation);
        fields.AppendChar(' ');
        AppendTraceVector(fields, model.scale.xyz());
        WriteSyncTraceLine(world, "\t\t", fields.CStr());
    }
}

bool CoSkeleton::QueueTick(TaskDispatcher& dispatcher, float dt) {
    const bool done = Tick(m_waitsForSecondPass ? 1 : 0, dt, &dispatcher);
    m_waitsForSecondPass = !done && !m_waitsForSecondPass;
    return done;
}

// ---- The world's skeleton pass.

namespace {

CoSkeleton* AsSkeleton(Component& component) { return RTTICast<CoSkeleton>(&component); }

bool QueueSkeletonUpdate(Component& component, TaskDispatcher& dispatcher) {
    CoSkeleton* skeleton = AsSkeleton(component);
    Entity* entity = component.GetEntity();
    if (skeleton == nullptr || entity == nullptr || entity->GetWorld() == nullptr)
        return true;
    return skeleton->QueueTick(dispatcher, TickLength(entity->GetWorld()));
}

void FinishSkeleton(Component& component) {
    if (CoSkeleton* skeleton = AsSkeleton(component))
        skeleton->PostTick_Finish(false);
}

void NotifySkeletonListeners(Component& component) {
    CoSkeleton* skeleton = AsSkeleton(component);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetBlendStack() : nullptr;
    if (stack != nullptr && stack->CompletedCount() > 0)
        stack->NotifyCompleted();
}

}  // namespace

AnimationHooks InstallSkeletonPassHooks() {
    AnimationHooks hooks{};
    hooks.queueSkeletonUpdate = &QueueSkeletonUpdate;
    hooks.finishSkeleton = &FinishSkeleton;
    hooks.notifySkeletonListeners = &NotifySkeletonListeners;
    hooks.levelUnloaded = &ResetRagdollPools;
    return SetAnimationHooks(hooks);
}

}  // namespace Yx

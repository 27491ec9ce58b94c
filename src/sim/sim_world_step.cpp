// The passes of a SimWorld's step: those every world shares (StepBegin,
// StepEnd, the navigation pass, the list pass) and the engine world's order.
#include <algorithm>

#include "core/memory_tag.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/entity/sync_trace_text.h"
#include "object/reflection/rtti_type.h"
#include "sim/physics_world.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// Inline room of the snapshots a pass works on; larger lists go to the heap.
constexpr uint32_t kPassSnapshotRoom = 512;
constexpr uint32_t kRigidBodySnapshotRoom = 256;
constexpr uint32_t kSkeletonRetryRoom = 64;

const CoTransform* TransformOf(const Component* component) {
    const Entity* entity = component->GetEntity();
    return entity != nullptr ? entity->GetCoTransform() : nullptr;
}

bool IsParented(const Component* component) {
    const CoTransform* transform = TransformOf(component);
    return transform != nullptr && transform->GetParent() != nullptr;
}

void TraceComponentTick(const Entity& entity, const Component& component) {
    SyncTraceSink* sink = GetSyncTraceSink();
    if (sink == nullptr)
        return;
    SyncTraceLine scratch("Component Tick: ");
    String& line = scratch.Text();
    AppendSyncTraceName(line, entity.CStr());
    line.Append("->");
    line.Append(component.GetType().CStr());
    line.AppendChar('\n');
    sink->Append(line.CStr(), line.Length());
}

}  // namespace

void SimWorld::StepUpdate(float step) {
    StepBegin(step);
    TickList(m_lists.simulation, step);
    TickList(m_lists.controller, step);
    TickList(m_lists.interaction, step);
    TickList(m_lists.damageable, step);
    NavigationPass(ListAt(m_lists.navigation), step);
    TickList(m_lists.locomotion, step);
    TickComponentList(m_uncachedComponents, step);
    StepEnd(step);
}

void SimWorld::StepBegin(float step) {
    const PresentationHooks& presentation = GetPresentationHooks();
    const bool game = Index() == WORLD_Game;
    if (game && presentation.tickCutscenes != nullptr)
        presentation.tickCutscenes(step);
    s_outsideStep = false;

    ApplyPendingPhysicsChanges();
    if (game)
        CallPhysicsListeners(true, step);
    if (m_physicsWorld != nullptr)
        m_physicsWorld->Step(step);
    SkeletonAndPhysicsPasses(step);

    TickList(m_lists.cameraController, step);
    TickList(m_lists.camera, step);
    TickList(m_lists.triggerVolume, step);
    m_backgroundDispatcher.Wait(true);

    // Physics objects that components add or remove wait until StepEnd.
    LockPhysics();
    m_inPasses = true;
    if (game && presentation.updateParticles != nullptr)
        presentation.updateParticles(m_threadPool);
    if (m_entityPartition != nullptr)
        m_entityPartition->Update(&m_passDispatcher);
}

void SimWorld::StepEnd(float step) {
    m_backgroundDispatcher.Wait(true);
    m_inPasses = false;
    UnlockPhysics();
    if (GetPhysicsHooks().releaseStepContacts != nullptr)
        GetPhysicsHooks().releaseStepContacts(*this);
    s_outsideStep = true;

    const NavigationHooks& navigation = GetNavigationHooks();
    const bool game = Index() == WORLD_Game;
    if (Index() == WORLD_LocalGame) {
        if (GetPresentationHooks().tickLocalEffects != nullptr)
            GetPresentationHooks().tickLocalEffects(step);
    } else if (game) {
        if (GetSessionHooks().tickStep != nullptr)
            GetSessionHooks().tickStep(step);
        CleanupDeletedDomains();
        ProcessDestroyList();
        if (navigation.dispatchNavResults != nullptr)
            navigation.dispatchNavResults();
    }
    if (m_physicsWorld != nullptr)
        m_physicsWorld->UpdateAfterStep();
    if (game) {
        if (navigation.processPathRequests != nullptr)
            navigation.processPathRequests();
        if (navigation.dispatchHighLevelResults != nullptr)
            navigation.dispatchHighLevelResults();
    }
}

void SimWorld::TickComponentList(const Array<Component*>& list, float step, PassCallback before, PassCallback after) {
    const bool traced = IsSyncTraced(this);
    if (before != nullptr)
        before();
    // A snapshot: components that join or leave during the pass change the
    // list, not this walk. Those that left have no entity and are skipped.
    Component* room[kPassSnapshotRoom];
    Array<Component*> snapshot(room, kPassSnapshotRoom, kMEMTAG_Entity);
    snapshot.Append(list.Data(), list.Count());
    const uint32_t count = snapshot.Count();
    for (uint32_t i = 0; i < count; ++i) {
        if (i + 2 < count) {
            __builtin_prefetch(snapshot[i + 1]);
            __builtin_prefetch(snapshot[i + 2]);
        }
        Component* component = snapshot[i];
        const Entity* entity = component->GetEntity();
        if (entity == nullptr)
            continue;
        if (traced)
            TraceComponentTick(*entity, *component);
        component->Tick(step);
        if (StateMachine* machine = component->GetStateMachine())
            machine->Tick(step);
    }
    if (after != nullptr)
        after();
    m_backgroundDispatcher.Flush();
    m_passDispatcher.Wait(true);
}

void SimWorld::NavigationPass(const Array<Component*>& navigation, float step) {
    const NavigationHooks& hooks = GetNavigationHooks();
    TickComponentList(navigation, step);
    TickComponentList(ListAt(m_lists.obstacleAvoidance), step, hooks.avoidanceBegin, hooks.avoidanceEnd);
    for (uint32_t i = 0; i < navigation.Count(); ++i) {
        Component& component = *navigation[i];
        if (hooks.setStep != nullptr)
            hooks.setStep(component, step);
        if (hooks.update != nullptr && hooks.isActive != nullptr && hooks.isActive(component))
            hooks.update(component);
    }
    m_passDispatcher.Wait(true);
}

// ---- Physics.

void SimWorld::LockPhysics() {
    if (m_physicsWorld != nullptr)
        m_physicsWorld->LockCriticalOperations();
}

void SimWorld::UnlockPhysics() {
    if (m_physicsWorld != nullptr)
        m_physicsWorld->UnlockCriticalOperations();
}

void SimWorld::CallPhysicsListeners(bool preStep, float step) {
    if (preStep)
        WriteSyncTraceHexLine(this,
                              "Beginning PreStep Update on physics listeners, size: ", m_physicsListeners.Count());
    // Last to first; a listener may remove itself (or others) meanwhile.
    int32_t i = int32_t(m_physicsListeners.Count()) - 1;
    while (i >= 0) {
        PhysicsListener* listener = m_physicsListeners[uint32_t(i)];
        if (preStep)
            listener->OnPreStep(step);
        else
            listener->OnPostStep(step);
        // Go on below the listener just called: removals before it moved it
        // down, and a plain clamp would call it again.
        const int32_t now = m_physicsListeners.Find(listener);
        i = (now >= 0 ? now : std::min(i, int32_t(m_physicsListeners.Count()))) - 1;
    }
}

void SimWorld::ApplyPendingPhysicsChanges() {
    SortPhysicsParentsFirst();
    const PhysicsHooks& hooks = GetPhysicsHooks();
    if (hooks.applyPendingChanges == nullptr)
        return;
    // One batch for the tick's changes: a wave that arrives adds its
    // characters at once, and each add refreshing every phantom made the
    // arrival quadratic.
    PhysicsWorld* world = GetPhysicsWorld();
    if (world != nullptr)
        world->BeginChangeBatch();
    Array<Component*>& physics = ListAt(m_lists.physics);
    for (uint32_t i = 0; i < physics.Count(); ++i)
        hooks.applyPendingChanges(*physics[i]);
    const Array<Component*>& bodies = ListAt(m_lists.rigidBody);
    Component* room[kRigidBodySnapshotRoom];
    Array<Component*> snapshot(room, kRigidBodySnapshotRoom, kMEMTAG_Entity);
    snapshot.Append(bodies.Data(), bodies.Count());
    for (Component* body : snapshot)
        hooks.applyPendingChanges(*body);
    if (world != nullptr)
        world->EndChangeBatch();
}

// Parents apply their changes before their children: unparented components
// first, then for each parented one with children, the components parented
// to it go to the end. Each component moves only after its parent, and
// parents are finitely deep, so this ends.
void SimWorld::SortPhysicsParentsFirst() {
    Array<Component*>& list = ListAt(m_lists.physics);
    const uint32_t count = list.Count();
    uint32_t roots = 0;
    for (Component* component : list)
        roots += IsParented(component) ? 0 : 1;
    if (roots == count)
        return;

    Array<Component*> order(kMEMTAG_Entity);
    order.Reserve(count);
    for (Component* component : list)
        if (!IsParented(component))
            order.PushBack(component);
    for (Component* component : list)
        if (IsParented(component))
            order.PushBack(component);
    if (order.Count() != count)
        return;  // out of memory: keep the order

    Array<Component*> kept(kMEMTAG_Entity);
    Array<Component*> moved(kMEMTAG_Entity);
    for (uint32_t i = roots; i < count; ++i) {
        Component* parent = order[i];
        const CoTransform* transform = TransformOf(parent);
        if (transform == nullptr || transform->FirstChild() == nullptr)
            continue;
        kept.ClearKeepStorage();
        moved.ClearKeepStorage();
        for (Component* component : order) {
            const CoTransform* own = TransformOf(component);
            (own != nullptr && own->GetParent() == transform ? moved : kept).PushBack(component);
        }
        if (moved.IsEmpty())
            continue;
        kept.Append(moved.Data(), moved.Count());
        if (kept.Count() != count)
            return;
        order.Assign(kept);
        i = uint32_t(order.Find(parent));
    }
    for (uint32_t i = 0; i < count; ++i) {
        list[i] = order[i];
        list[i]->SetWorldListIndex(int32_t(i));
    }
}

void SimWorld::SkeletonAndPhysicsPasses(float step) {
    const AnimationHooks& animation = GetAnimationHooks();
    const PhysicsHooks& physicsHooks = GetPhysicsHooks();
    const Array<Component*>& skeletons = ListAt(m_lists.skeleton);

    if (animation.queueSkeletonUpdate != nullptr) {
        // A skeleton's steps are chained: each completion submits the next
        // task, so the pass waits until completions add none.
        const auto drain = [this] {
            do
                m_passDispatcher.Wait(true);
            while (!m_passDispatcher.Tasks().IsEmpty());
        };
        Component* room[kSkeletonRetryRoom];
        Array<Component*> retry(room, kSkeletonRetryRoom, kMEMTAG_Entity);
        for (uint32_t i = 0; i < skeletons.Count(); ++i)
            if (!animation.queueSkeletonUpdate(*skeletons[i], m_passDispatcher))
                retry.PushBack(skeletons[i]);
        drain();
        for (Component* skeleton : retry)
            animation.queueSkeletonUpdate(*skeleton, m_passDispatcher);
        drain();
    }
    if (animation.finishSkeleton != nullptr)
        for (uint32_t i = 0; i < skeletons.Count(); ++i)
            animation.finishSkeleton(*skeletons[i]);

    LockPhysics();
    TickList(m_lists.ragdoll, step);
    UnlockPhysics();

    // Characters and rovers live in the CoPhysics list.
    const Array<Component*>& physics = ListAt(m_lists.physics);
    if (m_characterType != nullptr || m_roverType != nullptr) {
        LockPhysics();
        for (uint32_t i = 0; i < physics.Count(); ++i) {
            Component& component = *physics[i];
            const RTTIType& type = component.GetType();
            if (m_characterType != nullptr && type.IsDerivedFrom(*m_characterType)) {
                if (physicsHooks.queueCharacterUpdate != nullptr)
                    physicsHooks.queueCharacterUpdate(component, m_passDispatcher);
            } else if (m_roverType != nullptr && type.IsDerivedFrom(*m_roverType)) {
                if (physicsHooks.queueRoverUpdate != nullptr)
                    physicsHooks.queueRoverUpdate(component, m_passDispatcher);
            }
        }
        // The runs end with the kit world locked; its deferred operations
        // run at the unlock, so the completions act on an unlocked world.
        m_passDispatcher.Wait(false);
        UnlockPhysics();
        m_passDispatcher.Wait(true);
    }

    TickList(m_lists.physics, step);
    TickList(m_lists.rigidBody, step);
    if (Index() == WORLD_Game)
        CallPhysicsListeners(false, step);

    if (animation.notifySkeletonListeners != nullptr) {
        LockPhysics();
        for (uint32_t i = 0; i < skeletons.Count(); ++i)
            animation.notifySkeletonListeners(*skeletons[i]);
        m_passDispatcher.Wait(true);
        UnlockPhysics();
    }
}

}  // namespace Yx

// The world's life, its deferred operations, listeners, stepping and border.
#include "platform/physkit/pk_world.h"

#include <cmath>

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_collision_events.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_world_internal.h"

namespace Yx {

namespace pk_world_internal {

// Bullet's dispatcher calls this for a broad-phase pair before the narrow phase. Returning without
// the default callback means the pair produces no contacts in this step.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const PkCollidable& ca = OwnerOf(a)->Collidable();
    const PkCollidable& cb = OwnerOf(b)->Collidable();
    // Phantoms only overlap, and two bodies that cannot move take no
    // contacts; a disabled pair loses what it had.
    bool wanted = ca.BroadPhaseType() == PkBroadPhaseType::Entity && cb.BroadPhaseType() == PkBroadPhaseType::Entity &&
                  (!a->isStaticOrKinematicObject() || !b->isStaticOrKinematicObject()) && ProxiesOverlap(pair) &&
                  a->getActivationState() != DISABLE_SIMULATION && b->getActivationState() != DISABLE_SIMULATION;
    if (wanted) {
        // The disabled list is searched only for pairs that passed the cheaper tests.
        // DisableContact fills it and AfterStep thins it out.
        const PkWorld::Native& native = static_cast<Dispatcher&>(dispatcher).m_world.GetNative();
        wanted = !native.IsDisabled(UidKey(ca.Uid(), cb.Uid()));
    }
    if (!wanted) {
        if (pair.m_algorithm) {
            // The algorithm lives in the dispatcher's memory, so it is destroyed by hand and its
            // storage handed back. Its contact manifold goes with it. The null pointer lets the
            // default callback create a new algorithm if the pair is wanted again.
            pair.m_algorithm->~btCollisionAlgorithm();
            dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
            pair.m_algorithm = nullptr;
        }
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

}  // namespace pk_world_internal

// Phantoms and objects without a native body are passed over; the cast below relies on that test.
// CheckBorder calls this inside the step, with the world locked.
void PkWorldBorder::ObjectCrossed(PkWorld& world, PkWorldObject& object) {
    if (object.Collidable().BroadPhaseType() != PkBroadPhaseType::Entity || !object.Native()->body)
        return;
    auto& body = static_cast<PkRigidBody&>(object);
    body.SetMotionType(PkMotionType::Fixed, PkActivation::DoNotActivate);
    DeactivateBody(world, body);
}

PkWorld* PkWorld::Create(const Settings& settings, int) {
    const Box3& box = settings.broadPhaseBox;
    // The comparisons are written to hold for good values and then negated, so a NaN is refused
    // too: a NaN tolerance fails >= 0, and the negation turns that into a refusal.
    if (!(box.min.x < box.max.x && box.min.y < box.max.y && box.min.z < box.max.z) ||
        !(settings.collisionTolerance >= 0.0f) || !PkIsFinite(settings.gravity) || settings.solver.iterations < 1) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall,
                  "world refused: empty broad-phase box, bad tolerance, gravity or solver");
        return nullptr;
    }
    if (!PkBaseSystem::IsStarted()) {
        PK_REPORT(PkReportKind::Error, kPkReportNotStarted, "world created before the physics kit started");
        return nullptr;
    }
    auto* world = new PkWorld(settings);
    if (!world)
        return nullptr;
    if (settings.simulationType == PkSimulationType::Multithreaded) {
        PK_REPORT(PkReportKind::Report, kPkReportInvalidCall, "multithreaded simulation runs single-threaded");
        world->m_settings.simulationType = PkSimulationType::Continuous;
    }
    // The copied settings name a filter on which no reference is held yet. It is cleared, and
    // SetCollisionFilter then takes the reference and fills in both places.
    world->m_settings.filter = nullptr;
    world->SetCollisionFilter(settings.filter);
    world->m_native = PkNativeNew<Native>(*world);
    world->m_events = PkNativeNew<PkCollisionEventCache>(8192);
    if (!world->m_native || !world->m_events)
        PkRelease(world);
    return world;
}

PkWorld::~PkWorld() {
    // Deletion listeners hear first, while the objects, constraints and events are all still in
    // place.
    for (int i = 0; i < m_deletion.Size(); ++i)
        m_deletion[i]->WorldDeleted(*this);
    // Operations still waiting are dropped without being run; only the references Queue took are
    // given back.
    for (PendingOperation& op : m_pending) {
        PkRelease(op.object);
        PkRelease(op.callback);
        PkRelease(op.item);
    }
    m_pending.Release();
    // Records hold references on bodies; they go first.
    PkNativeDelete(m_events);
    m_events = nullptr;
    m_lockCount = 0;
    // Taking the last entry each time leaves the others where they are. The loops end only if
    // every call really takes its entry out.
    while (!m_actions.IsEmpty())
        RemoveActionNow(m_actions[m_actions.Size() - 1]);
    if (m_native) {
        // Constraints go before the objects because the library's constraints point at its bodies.
        // The native side must outlive both loops, so it is deleted after them.
        while (!m_constraints.IsEmpty())
            RemoveConstraintNow(m_constraints[m_constraints.Size() - 1]);
        while (!m_objects.IsEmpty())
            RemoveNow(m_objects[m_objects.Size() - 1]);
    }
    PkNativeDelete(m_native);
    PkRelease(m_filter);
    PkRelease(m_border);
}

Box3 PkWorld::ObjectBox(const PkWorldObject& object) const {
    return object.BroadPhaseBox(m_settings.collisionTolerance);
}

bool PkWorld::Queue(const PendingOperation& op) {
    // The push comes before the references, so a failed push leaves every count unchanged and the
    // caller has nothing to undo.
    if (!m_pending.Push(op)) {
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "deferred world operation dropped");
        return false;
    }
    PkAddReference(op.object);
    PkAddReference(op.callback);
    PkAddReference(op.item);
    return true;
}

void PkWorld::Unlock() {
    if (m_lockCount <= 0) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "world unlocked more often than locked");
        return;
    }
    // Only the outermost unlock runs the queue: after two Lock calls the first Unlock leaves the
    // count at 1 and the second brings it to 0.
    if (--m_lockCount == 0 && !m_blockPending)
        RunPending();
}

void PkWorld::RunPending() {
    // An operation that locks and unlocks the world comes back here through Unlock. The outer loop
    // is still going and picks up whatever was queued.
    if (m_runningPending)
        return;
    m_runningPending = true;
    // What the operations request runs too, after them, in request order;
    // an operation that locks the world again leaves the rest for the
    // next unlock. The adds, removals and filter updates are one batch; a
    // callback sees the phantoms' lists up to date.
    BeginBatch();
    int ran = 0;
    // The size is read again on each turn, so operations queued by earlier ones run in this same
    // pass.
    while (ran < m_pending.Size() && m_lockCount == 0) {
        // Copied, not referenced: the operation may queue more, and a growing array can move its
        // entries.
        PendingOperation op = m_pending[ran++];
        if (op.kind == Pending::Callback && m_refreshPending)
            RefreshPhantomsNow();
        switch (op.kind) {
            case Pending::Add:
                AddNow(op.object);
                break;
            case Pending::Remove:
                RemoveNow(op.object);
                break;
            case Pending::Filter:
                // The object may have left this world between the request and now, in which case
                // the update has no meaning.
                if (op.object->World() == this)
                    UpdateFilterNow(*op.object, static_cast<PkFilterUpdateMode>(op.mode),
                                    static_cast<PkActivation>(op.activation));
                break;
            case Pending::Callback:
                op.callback->Run(*this, op.argument);
                break;
            case Pending::Listener:
                // The listener travels as a plain integer with no reference held, so it must stay
                // alive until this operation has run.
                ChangeListenerNow(static_cast<ListenerChange>(op.mode), reinterpret_cast<void*>(op.argument));
                break;
            case Pending::AddConstraint:
                AddConstraintNow(static_cast<PkConstraintInstance*>(op.item));
                break;
            case Pending::RemoveConstraint:
                RemoveConstraintNow(static_cast<PkConstraintInstance*>(op.item));
                break;
            case Pending::AddAction:
                AddActionNow(static_cast<PkAction*>(op.item));
                break;
            case Pending::RemoveAction:
                RemoveActionNow(static_cast<PkAction*>(op.item));
                break;
        }
        // Released only after the operation, so an object whose removal was queued lives at least
        // until here.
        PkRelease(op.object);
        PkRelease(op.callback);
        PkRelease(op.item);
    }
    // Moves what a new lock left unrun to the front. With 5 queued and 2 run, entries 2 to 4 move
    // to 0 to 2 and the size becomes 3.
    const int left = m_pending.Size() - ran;
    for (int i = 0; i < left; ++i)
        m_pending[i] = m_pending[ran + i];
    m_pending.Resize(left);
    // Cleared before the batch ends: a callback queued by what EndBatch sets off then runs at once
    // on an unlocked world, instead of waiting in a queue this pass has stopped reading.
    m_runningPending = false;
    EndBatch();
}

void PkWorld::SetGravity(const vec3& gravity) {
    if (!PkIsFinite(gravity)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "non-finite gravity refused");
        return;
    }
    // Gravity() answers from the settings while the step uses the library's value, so both must
    // change together.
    m_settings.gravity = gravity;
    m_native->dynamics.setGravity(ToNative(gravity));
}

void PkWorld::SetCollisionTolerance(float tolerance) {
    // With 0.1 in effect, 0.05 and NaN fail the comparison and infinity fails the second test; 0.1
    // itself passes. Every box includes the tolerance, so all of them are rebuilt afterwards.
    if (!(tolerance >= m_settings.collisionTolerance) || !std::isfinite(tolerance)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "collision tolerance may only be raised");
        return;
    }
    m_settings.collisionTolerance = tolerance;
    for (PkWorldObject* object : m_objects)
        UpdateObjectBox(*object);
}

void PkWorld::QueueCallback(PkWorldCallback* callback, uintptr_t argument) {
    if (!callback)
        return;
    // During a pending run the callback joins the end of the queue even if the world is unlocked,
    // so it cannot overtake operations requested before it.
    if (IsLocked() || m_runningPending) {
        Queue({Pending::Callback, 0, 0, nullptr, callback, argument});
        return;
    }
    // Holds the callback through its own Run, which may drop the last other reference to it.
    PkAddReference(callback);
    callback->Run(*this, argument);
    PkRelease(callback);
}

void PkWorld::ChangeListener(ListenerChange change, void* listener) {
    if (!listener)
        return;
    // Waiting for the unlock keeps the listener lists unchanged while a step walks them.
    if (IsLocked()) {
        Queue({Pending::Listener, static_cast<uint8_t>(change), 0, nullptr, nullptr,
               reinterpret_cast<uintptr_t>(listener)});
        return;
    }
    ChangeListenerNow(change, listener);
}

// Each cast must name the same type the public method converted to void*. Casting to another base
// or to the derived class could give a wrong address under multiple inheritance.
void PkWorld::ChangeListenerNow(ListenerChange change, void* listener) {
    switch (change) {
        case AddPostCollide:
            AddUnique(m_postCollide, static_cast<PkWorldPostCollideListener*>(listener));
            break;
        case RemovePostCollide:
            m_postCollide.RemoveFirst(static_cast<PkWorldPostCollideListener*>(listener));
            break;
        case AddPostSim:
            AddUnique(m_postSimulation, static_cast<PkWorldPostSimulationListener*>(listener));
            break;
        case RemovePostSim:
            m_postSimulation.RemoveFirst(static_cast<PkWorldPostSimulationListener*>(listener));
            break;
        case AddEntity:
            AddUnique(m_entityListeners, static_cast<PkEntityListener*>(listener));
            break;
        case RemoveEntity:
            m_entityListeners.RemoveFirst(static_cast<PkEntityListener*>(listener));
            break;
    }
}

void PkWorld::AddPostCollideListener(PkWorldPostCollideListener* l) { ChangeListener(AddPostCollide, l); }
void PkWorld::RemovePostCollideListener(PkWorldPostCollideListener* l) { ChangeListener(RemovePostCollide, l); }
void PkWorld::AddPostSimulationListener(PkWorldPostSimulationListener* l) { ChangeListener(AddPostSim, l); }
void PkWorld::RemovePostSimulationListener(PkWorldPostSimulationListener* l) { ChangeListener(RemovePostSim, l); }
void PkWorld::AddEntityListener(PkEntityListener* l) { ChangeListener(AddEntity, l); }
void PkWorld::RemoveEntityListener(PkEntityListener* l) { ChangeListener(RemoveEntity, l); }
// Deletion listeners bypass the queue and change at once, even while the world is locked.
void PkWorld::AddDeletionListener(PkWorldDeletionListener* l) { AddUnique(m_deletion, l); }
void PkWorld::RemoveDeletionListener(PkWorldDeletionListener* l) { m_deletion.RemoveFirst(l); }

void PkWorld::SetBorder(PkWorldBorder* border) {
    // Referenced before the old one is released, so setting the same border again cannot destroy
    // it.
    PkAddReference(border);
    PkRelease(m_border);
    m_border = border;
}

// Records the pair for NearCallback, which refuses it from the next dispatch on. The bodies are
// kept as plain pointers that AfterStep follows, so an entry must not outlast either body's stay
// in the world. A repeated call adds no second entry.
void PkWorld::DisableContact(const PkRigidBody& a, const PkRigidBody& b) {
    if (a.World() != this || b.World() != this || &a == &b)
        return;
    const uint64_t key = UidKey(a.Collidable().Uid(), b.Collidable().Uid());
    if (!m_native->IsDisabled(key))
        m_native->disabled.Push({key, const_cast<PkRigidBody*>(&a), const_cast<PkRigidBody*>(&b)});
}

void PkWorld::Step(float dt) {
    if (!(dt >= 0.0f) || !std::isfinite(dt)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "step of a bad length refused");
        return;
    }
    // Whatever actions, listeners or the border ask of the world from here on is queued until the
    // Unlock below.
    Lock();
    for (int i = 0; i < m_actions.Size(); ++i)
        m_actions[i]->Apply(*this, dt);
    // The native constraints are a parallel array: index i must name the same constraint in both,
    // so adds and removals have to keep them in step.
    for (int i = 0; i < m_constraints.Size(); ++i)
        PkPrepareNativeConstraint(*m_constraints[i], *m_native->constraints[i], dt);
    // With a maximum of 0 substeps Bullet takes dt as one step of that length and does not cut it
    // into fixed ones: 1/30 s is one step, not two of 1/60. A dt of 0 simulates nothing.
    m_native->dynamics.stepSimulation(dt, 0);
    AfterStep();
    // Counted after AfterStep, so post-simulation listeners still read the previous count, while
    // operations run by the Unlock read the new one.
    ++m_stepCount;
    Unlock();
}

void PkWorld::PullObject(PkWorldObject& object) {
    // Bullet's static flag does not cover kinematic bodies, so those are read back as well.
    if (object.m_native->body && !object.m_native->body->isStaticObject())
        object.PullTransform();
}

// The order matters: transforms and boxes are refreshed first, because the disabled pairs,
// phantoms and border checks that follow depend on them. Listeners come last and see the finished
// state.
void PkWorld::AfterStep() {
    // Boxes as integration left the bodies, for the border, the phantoms and
    // queries between steps.
    for (PkWorldObject* object : m_objects) {
        if (object->m_native->body && !object->m_native->body->isStaticObject()) {
            PullObject(*object);
            UpdateObjectBox(*object);
        }
    }
    // Disabled pairs last until their boxes separate.
    btOverlappingPairCache& cache = *m_native->broadPhase.getOverlappingPairCache();
    // Compacts in place: if the middle one of three pairs has separated, the third moves to index
    // 1 and the size becomes 2.
    int kept = 0;
    for (const DisabledPair& d : m_native->disabled) {
        if (cache.findPair(d.a->m_native->object->getBroadphaseHandle(), d.b->m_native->object->getBroadphaseHandle()))
            m_native->disabled[kept++] = d;
    }
    m_native->disabled.Resize(kept);

    BuildEvents();
    RefreshPhantomsNow();
    CheckBorder();
    for (int i = 0; i < m_postSimulation.Size(); ++i)
        m_postSimulation[i]->PostSimulation(*this);
}

// Keeps a sorted list of the ids whose boxes are not inside the world box and reports only the
// change from inside to crossing. An object that stays out is not reported again until it has come
// back in.
void PkWorld::CheckBorder() {
    // Crossing objects in handle-id order (m_objects is in add order, and
    // handle ids grow with each add).
    const Box3& worldBox = m_settings.broadPhaseBox;
    PkArray<uint32_t>& crossing = m_native->crossing;
    // Gathered first and reported after the loop, so border code does not run while the objects
    // and the crossing list are being walked.
    PkSmallArray<PkWorldObject*, 16> crossed;
    for (PkWorldObject* object : m_objects) {
        const Box3 box = ObjectBox(*object);
        const uint32_t id = object->m_collidable.m_handleId;
        // Gives either the id's place or the place to insert it. With 3 and 7 listed, id 5 gets
        // index 1 and the list becomes 3, 5, 7, still sorted for the next search.
        const uint32_t* at = std::lower_bound(crossing.begin(), crossing.end(), id);
        const int index = static_cast<int>(at - crossing.begin());
        const bool was = index < crossing.Size() && crossing[index] == id;
        const bool is = !BoxInside(box, worldBox);
        if (is && !was) {
            crossing.Insert(index, id);
            crossed.Push(object);
        } else if (!is && was) {
            crossing.RemoveAt(index);
        }
    }
    // The crossing list is kept up even without a border, so one set later hears only of objects
    // that cross from then on.
    if (!m_border)
        return;
    for (PkWorldObject* object : crossed)
        m_border->ObjectCrossed(*this, *object);
    m_border->PostSimulation(*this);
}

vec3 PkWorld::ShiftObjects(const vec3& shift, PkArray<uint32_t>* outside) {
    if (!PkIsFinite(shift)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "non-finite shift refused");
        // A refused shift answers zero, so the caller can always take the result as the distance
        // really moved.
        return vec3();
    }
    if (outside)
        outside->Clear();
    for (PkWorldObject* object : m_objects) {
        Transform t = object->Collidable().GetTransform();
        t.position = t.position + shift;
        object->m_collidable.m_transform = t;
        btCollisionObject* native = object->m_native->object;
        native->setWorldTransform(object->m_native->ToLibrary(t));
        // The interpolation transform moves too; otherwise Bullet would take the shift for motion,
        // for instance when it derives a kinematic body's velocity from the two transforms.
        native->setInterpolationWorldTransform(native->getWorldTransform());
        UpdateObjectBox(*object);
        // Lists every object now crossing, including those that already were. The border's own
        // list is untouched, so new crossings are reported by the next step.
        if (outside && !BoxInside(ObjectBox(*object), m_settings.broadPhaseBox))
            outside->Push(object->m_collidable.m_handleId);
    }
    return shift;
}

void PkWorld::SetCollisionFilter(PkCollisionFilter* filter) {
    // The phantoms' lists were found with the old filter's answers, so they must be found again
    // rather than patched from the noted changes.
    ForgetChanges();
    PkAddReference(filter);
    PkRelease(m_filter);
    m_filter = filter;
    m_settings.filter = filter;
}

}  // namespace Yx

#include "platform/physkit/pk_world.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <algorithm>
#include <cstring>

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_box_box.h"
#include "platform/physkit/pk_collision_events.h"
#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_heightfield_shape.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_native_object.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

namespace {

PkWorldObject* OwnerOf(const btCollisionObject* object) {
    return static_cast<PkWorldObject*>(object->getUserPointer());
}
PkWorldObject* OwnerOf(const btBroadphaseProxy* proxy) {
    return OwnerOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
}
uint32_t HandleOf(const btBroadphaseProxy* proxy) { return OwnerOf(proxy)->Collidable().HandleId(); }

// A pair's place in every order the layer hands on: smaller handle id, then
// larger. The library's own pair order follows its tree, and so addresses.
uint64_t PairKey(const btBroadphasePair& pair) {
    uint32_t a = HandleOf(pair.m_pProxy0);
    uint32_t b = HandleOf(pair.m_pProxy1);
    if (a > b)
        std::swap(a, b);
    return (static_cast<uint64_t>(a) << 32) | b;
}

void SortedPairs(btOverlappingPairCache& cache, PkArray<btBroadphasePair*>& out) {
    const int count = cache.getNumOverlappingPairs();
    out.Clear();
    if (!out.Reserve(count)) {
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "pair list of %d pairs", count);
        return;
    }
    btBroadphasePair* pairs = cache.getOverlappingPairArrayPtr();
    for (int i = 0; i < count; ++i)
        out.Push(&pairs[i]);
    std::sort(out.begin(), out.end(),
              [](const btBroadphasePair* x, const btBroadphasePair* y) { return PairKey(*x) < PairKey(*y); });
}

// The library's tree keeps pairs of enlarged boxes and drops separated ones a
// few at a time, in an order that follows addresses; whatever the layer
// hands on looks at the exact boxes instead.
bool ProxiesOverlap(const btBroadphasePair& pair) {
    const btBroadphaseProxy& a = *pair.m_pProxy0;
    const btBroadphaseProxy& b = *pair.m_pProxy1;
    return a.m_aabbMin.x() <= b.m_aabbMax.x() && a.m_aabbMax.x() >= b.m_aabbMin.x() &&
           a.m_aabbMin.y() <= b.m_aabbMax.y() && a.m_aabbMax.y() >= b.m_aabbMin.y() &&
           a.m_aabbMin.z() <= b.m_aabbMax.z() && a.m_aabbMax.z() >= b.m_aabbMin.z();
}

template <typename T>
void AddUnique(PkArray<T*>& list, T* item) {
    for (T* existing : list) {
        if (existing == item)
            return;
    }
    list.Push(item);
}

// Solver passes for constraints. The library then runs as many over the
// contacts solved with them; the world's setting stays for the rest.
constexpr int kConstraintSolverIterations = 16;

uint64_t UidKey(uint32_t a, uint32_t b) {
    if (a > b)
        std::swap(a, b);
    return (static_cast<uint64_t>(a) << 32) | b;
}

// Asks the world's filter about every pair the broad phase finds, the
// collidable of the smaller handle id first: the filter may answer
// differently for the two orders, and every peer must get the same one.
class PairFilter : public btOverlapFilterCallback {
public:
    explicit PairFilter(const PkWorld& world) : m_world(world) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override {
        const PkCollidable* a = &OwnerOf(proxy0)->Collidable();
        const PkCollidable* b = &OwnerOf(proxy1)->Collidable();
        if (a->HandleId() > b->HandleId())
            std::swap(a, b);
        const PkCollisionFilter* filter = m_world.CollisionFilter();
        return !filter || filter->IsCollidablePairEnabled(*a, *b);
    }

private:
    const PkWorld& m_world;
};

bool ByHandleId(const PkBroadPhaseEntry& a, const PkBroadPhaseEntry& b) {
    return a.collidable->HandleId() < b.collidable->HandleId();
}

bool BoxesOverlap(const vec3& aMin, const vec3& aMax, const Box3& b) {
    return aMin.x <= b.max.x && aMax.x >= b.min.x && aMin.y <= b.max.y && aMax.y >= b.min.y && aMin.z <= b.max.z &&
           aMax.z >= b.min.z;
}

bool BoxInside(const Box3& inner, const Box3& outer) {
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

Box3 Joined(const Box3& a, const Box3& b) { return Box3(vec3::Min(a.min, b.min), vec3::Max(a.max, b.max)); }

// What a box query finds of an object: whether its tree leaf's box (kept
// wider than the object's own while it moves) overlaps the query, and then
// the object's own box.
struct SeenBoxes {
    Box3 leaf;
    Box3 own;
    bool placed = false;

    explicit SeenBoxes(const btCollisionObject& object) {
        const auto* proxy = static_cast<const btDbvtProxy*>(object.getBroadphaseHandle());
        if (proxy == nullptr || proxy->leaf == nullptr)
            return;
        leaf = Box3(FromNative(proxy->leaf->volume.Mins()), FromNative(proxy->leaf->volume.Maxs()));
        own = Box3(FromNative(proxy->m_aabbMin), FromNative(proxy->m_aabbMax));
        placed = true;
    }
    bool Same(const SeenBoxes& other) const {
        return placed && other.placed && PkSameBox(leaf, other.leaf) && PkSameBox(own, other.own);
    }
    Box3 Region() const { return Joined(leaf, own); }
};

// Boxes beyond this size are out of the simulation, as the library would
// have them; the layer reports them instead of dropping them silently.
bool BoxUsable(const Box3& box) {
    if (!PkIsFinite(box.min) || !PkIsFinite(box.max))
        return false;
    const vec3 size = box.max - box.min;
    return size.x * size.x + size.y * size.y + size.z * size.z < 1e12f;
}

// The kit's key of what a contact touched, from the library's part and index:
// a mesh's triangle, a heightfield's triangle (the library numbers a cell's
// two triangles 2x and 2x + 1 by row), or a container's child.
PkShapeKey ContactKey(const PkShape& shape, int part, int index) {
    if (index < 0)
        return kPkKeyEnd;
    switch (shape.Type()) {
        case PkShapeType::SampledHeightField:
            return static_cast<const PkSampledHeightFieldShape&>(shape).KeyOf(part / 2, index, part & 1);
        case PkShapeType::ExtendedMesh:
        case PkShapeType::TriangleCollection:
            return static_cast<const PkTriangleMeshShape&>(shape).KeyOf(part, index);
        default:
            return shape.IsContainer() ? static_cast<PkShapeKey>(index) : kPkKeyEnd;
    }
}

// A manifold's creation serial (Dispatcher::getNewManifold); serials wrap
// alike on every peer.
uint32_t ManifoldSerial(const btPersistentManifold& m) { return static_cast<uint32_t>(m.m_companionIdA); }

class Dispatcher;
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);

class Dispatcher : public btCollisionDispatcher {
public:
    Dispatcher(btCollisionConfiguration* config, PkWorld& world) : btCollisionDispatcher(config), m_world(world) {
        setNearCallback(&NearCallback);
    }

    // Each world keeps its own contact distance: the library would take the
    // process-wide default. A manifold also takes the next creation serial
    // (in a field the discrete pipeline leaves alone), which orders the
    // manifolds of one pair of objects (compound children) the same on
    // every peer.
    btPersistentManifold* getNewManifold(const btCollisionObject* b0, const btCollisionObject* b1) override {
        btPersistentManifold* manifold = btCollisionDispatcher::getNewManifold(b0, b1);
        manifold->setContactBreakingThreshold(m_world.GetSettings().collisionTolerance);
        manifold->m_companionIdA = static_cast<int>(m_nextManifoldSerial++);
        return manifold;
    }

    // Pairs go to the narrow phase in handle-id order, so that manifolds are
    // made in the same order on every peer.
    void dispatchAllCollisionPairs(btOverlappingPairCache* cache, const btDispatcherInfo& info,
                                   btDispatcher*) override {
        SortedPairs(*cache, m_sorted);
        for (btBroadphasePair* pair : m_sorted)
            (*getNearCallback())(*pair, *this, info);
    }

    PkWorld& m_world;
    PkArray<btBroadphasePair*> m_sorted;
    uint32_t m_nextManifoldSerial = 0;
};

struct DisabledPair {
    uint64_t key;  // the two uids
    PkWorldObject* a;
    PkWorldObject* b;
};

// Unions of the islands made in handle-id order of the pairs: the union
// order decides the island numbers and with them the solver's order.
class IslandManager : public btSimulationIslandManager {
public:
    void updateActivationState(btCollisionWorld* world, btDispatcher* dispatcher) override {
        btSimulationIslandManager::updateActivationState(world, dispatcher);
        initUnionFind(getUnionFind().getNumElements());
        SortedPairs(*world->getPairCache(), m_sorted);
        for (const btBroadphasePair* pair : m_sorted) {
            const auto* a = static_cast<const btCollisionObject*>(pair->m_pProxy0->m_clientObject);
            const auto* b = static_cast<const btCollisionObject*>(pair->m_pProxy1->m_clientObject);
            if (a->mergesSimulationIslands() && b->mergesSimulationIslands() && ProxiesOverlap(*pair))
                getUnionFind().unite(a->getIslandTag(), b->getIslandTag());
        }
    }
    PkArray<btBroadphasePair*> m_sorted;
};

}  // namespace

struct PkWorld::Native {
    class DynamicsWorld : public btDiscreteDynamicsWorld {
    public:
        DynamicsWorld(Native& native, btDispatcher* dispatcher, btBroadphaseInterface* broadPhase,
                      btConstraintSolver* solver, btCollisionConfiguration* config)
            : btDiscreteDynamicsWorld(dispatcher, broadPhase, solver, config), m_native(native) {
            m_islandManager->~btSimulationIslandManager();
            btAlignedFree(m_islandManager);
            m_islandManager = new (btAlignedAlloc(sizeof(IslandManager), 16)) IslandManager();
        }

        // Boxes are the kit's, from its shapes with the world's tolerance:
        // every move puts them right (the end of each step, the setters,
        // shifts), so the library's pass before collision detection has
        // nothing left to do.
        void updateAabbs() override {}

        // The library's tree moves the leaves that stood still for a while
        // into its fixed set, shrunk to their exact boxes: phantoms hear of
        // those as changes.
        void performDiscreteCollisionDetection() override {
            btDbvtBroadphase& tree = m_native.broadPhase;
            const int moving = (tree.m_stageCurrent + 1) % btDbvtBroadphase::STAGECOUNT;
            for (const btDbvtProxy* proxy = tree.m_stageRoots[moving]; proxy != nullptr; proxy = proxy->links[1])
                m_native.world.NoteChange(
                    Box3(FromNative(proxy->leaf->volume.Mins()), FromNative(proxy->leaf->volume.Maxs())),
                    HandleOf(proxy));
            btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        }

        // Between collision detection and the solver: manifolds in the
        // order of their objects' handle ids, then the islands, then the
        // post-collide listeners.
        void calculateSimulationIslands() override {
            btDispatcher* dispatcher = getDispatcher();
            const int count = dispatcher->getNumManifolds();
            btPersistentManifold** manifolds = dispatcher->getInternalManifoldPointer();
            std::sort(manifolds, manifolds + count, [](const btPersistentManifold* x, const btPersistentManifold* y) {
                const uint64_t a = ManifoldKey(*x);
                const uint64_t b = ManifoldKey(*y);
                return a != b ? a < b : ManifoldSerial(*x) < ManifoldSerial(*y);
            });
            for (int i = 0; i < count; ++i)
                manifolds[i]->m_index1a = i;
            btDiscreteDynamicsWorld::calculateSimulationIslands();
            PkWorld& world = m_native.world;
            for (int i = 0; i < world.m_postCollide.Size(); ++i)
                world.m_postCollide[i]->PostCollide(world);
        }

        // After the solver, before positions move: the bodies' speed limits,
        // then keyframed bodies move by their velocities (the library leaves
        // them where they are).
        void integrateTransforms(btScalar dt) override {
            for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
                btRigidBody* body = m_nonStaticRigidBodies[i];
                const auto* owner = static_cast<const PkRigidBody*>(OwnerOf(body));
                const btScalar limit = owner->MaxLinearVelocity();
                const btVector3 v = body->getLinearVelocity();
                const btScalar speed2 = v.length2();
                if (speed2 > limit * limit)
                    body->setLinearVelocity(v * (limit / btSqrt(speed2)));
            }
            btDiscreteDynamicsWorld::integrateTransforms(dt);
            for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
                btRigidBody* body = m_nonStaticRigidBodies[i];
                if (!body->isKinematicObject())
                    continue;
                btTransform next;
                body->predictIntegratedTransform(dt, next);
                body->setWorldTransform(next);
                body->setInterpolationWorldTransform(next);
            }
        }

        // Keyframed bodies keep the velocities they are given; the library
        // would derive them from a motion state the layer does not use.
        void saveKinematicState(btScalar) override {}

        static uint64_t ManifoldKey(const btPersistentManifold& m) {
            uint32_t a = OwnerOf(m.getBody0())->Collidable().HandleId();
            uint32_t b = OwnerOf(m.getBody1())->Collidable().HandleId();
            if (a > b)
                std::swap(a, b);
            return (static_cast<uint64_t>(a) << 32) | b;
        }

        Native& m_native;
    };

    explicit Native(PkWorld& owner)
        : world(owner),
          config(PoolSizes()),
          dispatcher(&config, owner),
          dynamics(*this, &dispatcher, &broadPhase, &solver, &config),
          filter(owner) {
        broadPhase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        // Two boxes go through the kit's box-box test, which keeps points up
        // to the contact distance as the general convex test does (the
        // library's own box-box test only sees overlaps), at a fraction of
        // the general test's cost.
        for (int i = 0; i < MAX_BROADPHASE_COLLISION_TYPES; ++i) {
            for (int j = 0; j < MAX_BROADPHASE_COLLISION_TYPES; ++j)
                dispatcher.registerCollisionCreateFunc(i, j, config.getCollisionAlgorithmCreateFunc(i, j));
        }
        static PkBoxBoxCreateFunc boxBox;
        dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &boxBox);
        btContactSolverInfo& info = dynamics.getSolverInfo();
        info.m_numIterations = owner.m_settings.solver.iterations;
        info.m_tau = owner.m_settings.solver.tau;
        info.m_damping = owner.m_settings.solver.damping;
        // Every peer solves in the same order: no shuffling.
        info.m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
        dynamics.setGravity(ToNative(owner.m_settings.gravity));
        dynamics.setForceUpdateAllAabbs(true);
        // Islands skip manifolds without points, so that a manifold's mere
        // existence never wakes a body.
        dynamics.getDispatchInfo().m_deterministicOverlappingPairs = true;
    }

    // Pools the size of a level's usual contacts; more come from the kit's
    // memory one by one. The library's default (4,096 of each) costs every
    // world megabytes up front.
    static btDefaultCollisionConstructionInfo PoolSizes() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 1024;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
        return info;
    }

    // Walks both trees of the broad phase; accept tests a node's box.
    template <typename Accept>
    void Collect(Accept&& accept, PkBroadPhaseCandidates& out) const {
        for (const btDbvt& tree : broadPhase.m_sets) {
            PkVisitTree(tree.m_root, accept, [&](const btDbvtNode* leaf) {
                const auto* proxy = static_cast<const btDbvtProxy*>(leaf->data);
                const PkBroadPhaseEntry entry = {Box3(FromNative(proxy->m_aabbMin), FromNative(proxy->m_aabbMax)),
                                                 &OwnerOf(proxy)->Collidable()};
                if (!out.Push(entry))
                    PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "broad-phase query dropped an object");
            });
        }
        std::sort(out.begin(), out.end(), &ByHandleId);
    }

    bool IsDisabled(uint64_t key) const {
        for (const DisabledPair& d : disabled) {
            if (d.key == key)
                return true;
        }
        return false;
    }

    PkWorld& world;
    btDefaultCollisionConfiguration config;
    Dispatcher dispatcher;
    btDbvtBroadphase broadPhase;
    btSequentialImpulseConstraintSolver solver;
    DynamicsWorld dynamics;
    PairFilter filter;
    PkArray<DisabledPair> disabled;
    // Stands for a constraint's missing body B: this world's own, at the
    // origin, never simulated.
    btRigidBody fixedBody{btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, nullptr)};
    // The library's side of each constraint, at the constraint's index.
    PkArray<btTypedConstraint*> constraints;
    // Body pairs with contact points after the last step, sorted by uids.
    PkArray<uint64_t> touching;
    PkArray<uint64_t> touchingNext;
    // Objects whose boxes cross the world box, by handle id (sorted).
    PkArray<uint32_t> crossing;
};

namespace {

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
        const PkWorld::Native& native = static_cast<Dispatcher&>(dispatcher).m_world.GetNative();
        wanted = !native.IsDisabled(UidKey(ca.Uid(), cb.Uid()));
    }
    if (!wanted) {
        if (pair.m_algorithm) {
            pair.m_algorithm->~btCollisionAlgorithm();
            dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
            pair.m_algorithm = nullptr;
        }
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

}  // namespace

void PkWorldBorder::ObjectCrossed(PkWorld& world, PkWorldObject& object) {
    if (object.Collidable().BroadPhaseType() != PkBroadPhaseType::Entity || !object.Native()->body)
        return;
    auto& body = static_cast<PkRigidBody&>(object);
    body.SetMotionType(PkMotionType::Fixed, PkActivation::DoNotActivate);
    DeactivateBody(world, body);
}

PkWorld* PkWorld::Create(const Settings& settings, int) {
    const Box3& box = settings.broadPhaseBox;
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
    world->m_settings.filter = nullptr;
    world->SetCollisionFilter(settings.filter);
    world->m_native = PkNativeNew<Native>(*world);
    world->m_events = PkNativeNew<PkCollisionEventCache>(8192);
    if (!world->m_native || !world->m_events)
        PkRelease(world);
    return world;
}

PkWorld::~PkWorld() {
    for (int i = 0; i < m_deletion.Size(); ++i)
        m_deletion[i]->WorldDeleted(*this);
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
    while (!m_actions.IsEmpty())
        RemoveActionNow(m_actions[m_actions.Size() - 1]);
    if (m_native) {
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
    if (--m_lockCount == 0 && !m_blockPending)
        RunPending();
}

void PkWorld::RunPending() {
    if (m_runningPending)
        return;
    m_runningPending = true;
    // What the operations request runs too, after them, in request order;
    // an operation that locks the world again leaves the rest for the
    // next unlock. The adds, removals and filter updates are one batch; a
    // callback sees the phantoms' lists up to date.
    BeginBatch();
    int ran = 0;
    while (ran < m_pending.Size() && m_lockCount == 0) {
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
                if (op.object->World() == this)
                    UpdateFilterNow(*op.object, static_cast<PkFilterUpdateMode>(op.mode),
                                    static_cast<PkActivation>(op.activation));
                break;
            case Pending::Callback:
                op.callback->Run(*this, op.argument);
                break;
            case Pending::Listener:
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
        PkRelease(op.object);
        PkRelease(op.callback);
        PkRelease(op.item);
    }
    const int left = m_pending.Size() - ran;
    for (int i = 0; i < left; ++i)
        m_pending[i] = m_pending[ran + i];
    m_pending.Resize(left);
    m_runningPending = false;
    EndBatch();
}

bool PkWorld::AddObject(PkWorldObject* object) {
    if (!object || object->m_world) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "%s",
                  object ? "object already in a world" : "null object");
        return false;
    }
    if (IsLocked())
        return Queue({Pending::Add, 0, 0, object, nullptr, 0});
    return AddNow(object);
}

bool PkWorld::RemoveObject(PkWorldObject* object) {
    if (!object)
        return false;
    if (IsLocked()) {
        if (object->m_world != this) {
            bool queuedAdd = false;
            for (const PendingOperation& op : m_pending)
                queuedAdd |= op.kind == Pending::Add && op.object == object;
            if (!queuedAdd)
                return false;
        }
        return Queue({Pending::Remove, 0, 0, object, nullptr, 0});
    }
    return RemoveNow(object);
}

void PkWorld::AddObjects(PkWorldObject* const* objects, int count) {
    PkWorldBatch batch(this);
    for (int i = 0; i < count; ++i)
        AddObject(objects[i]);
}

void PkWorld::RemoveObjects(PkWorldObject* const* objects, int count) {
    PkWorldBatch batch(this);
    for (int i = 0; i < count; ++i)
        RemoveObject(objects[i]);
}

void PkWorld::EndBatch() {
    if (m_batchDepth <= 0) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "world batch ended more often than begun");
        return;
    }
    if (--m_batchDepth == 0 && m_refreshPending)
        RefreshPhantoms();
}

bool PkWorld::AddNow(PkWorldObject* object) {
    if (object->m_world) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "object already in a world");
        return false;
    }
    // Room first, in doubling steps, so that nothing fails once the object
    // is in the library's world.
    int room = 8;
    while (room <= m_objects.Size())
        room *= 2;
    if (!m_objects.Reserve(room))
        return false;
    PkPhantom* phantom = object->AsPhantom();
    if (phantom != nullptr) {
        int phantomRoom = 8;
        while (phantomRoom <= m_phantoms.Size())
            phantomRoom *= 2;
        if (!m_phantoms.Reserve(phantomRoom))
            return false;
    }
    PkCollidable& collidable = object->m_collidable;
    collidable.m_handleId = m_nextHandleId++;
    if (m_nextHandleId == 0) {
        m_handlesWrapped = true;
        m_nextHandleId = 1;
    }
    collidable.m_uid = collidable.m_type == PkBroadPhaseType::Entity ? m_nextUid++ : 0;
    object->m_world = this;
    PkObjectNative& native = *object->m_native;
    native.boxReported = false;
    // Pairs (and the filter's answers) are made here, so the ids come first.
    AttachNative(*object);
    m_objects.Push(object);
    if (phantom != nullptr)
        m_phantoms.Push(phantom);
    object->AddReference();
    RefreshPhantoms();
    if (native.body) {
        auto& body = static_cast<PkRigidBody&>(*object);
        for (int i = 0; i < m_entityListeners.Size(); ++i)
            m_entityListeners[i]->EntityAdded(body);
        for (int i = 0; i < body.EntityListenerCount(); ++i)
            body.GetEntityListener(i)->EntityAdded(body);
    }
    return true;
}

bool PkWorld::RemoveNow(PkWorldObject* object) {
    if (object->m_world != this)
        return false;
    // Its constraints go first, in id order.
    for (int i = 0; i < m_constraints.Size();) {
        PkConstraintInstance* c = m_constraints[i];
        if (c->BodyA() == object || c->BodyB() == object)
            RemoveConstraintNow(c);
        else
            ++i;
    }
    PkObjectNative& native = *object->m_native;
    if (native.body) {
        auto& body = static_cast<PkRigidBody&>(*object);
        for (int i = 0; i < m_entityListeners.Size(); ++i)
            m_entityListeners[i]->EntityRemoved(body);
        // From the last: a listener that takes itself off the body while it
        // is told must not make the walk skip the one after it.
        for (int i = body.EntityListenerCount() - 1; i >= 0; --i)
            if (i < body.EntityListenerCount())
                body.GetEntityListener(i)->EntityRemoved(body);
    }
    // The object's contacts end with "contact removed" records (which keep
    // it alive until their dispatch); its disabled pairs end silently.
    const uint32_t uid = object->m_collidable.m_uid;
    if (uid) {
        int kept = 0;
        bool ended = false;
        for (uint64_t key : m_native->touching) {
            if (static_cast<uint32_t>(key >> 32) != uid && static_cast<uint32_t>(key) != uid) {
                m_native->touching[kept++] = key;
            } else if (m_events && m_events->IsCaching()) {
                ended |= AppendRemoved(key);
            }
        }
        m_native->touching.Resize(kept);
        if (ended && !m_events->IsBusy())
            m_events->Order();
        kept = 0;
        for (const DisabledPair& d : m_native->disabled) {
            if (d.a != object && d.b != object)
                m_native->disabled[kept++] = d;
        }
        m_native->disabled.Resize(kept);
    }
    // Inside a batch, what was added meanwhile is heard before it leaves.
    if (m_refreshPending)
        RefreshPhantomsNow();
    if (PkPhantom* phantom = object->AsPhantom()) {
        phantom->NotifyRemoved();
        phantom->ClearOverlaps();
    }
    for (PkPhantom* phantom : m_phantoms)
        phantom->DropOverlap(object->Collidable());
    for (int i = 0; i < m_native->crossing.Size(); ++i) {
        if (m_native->crossing[i] == object->m_collidable.m_handleId) {
            m_native->crossing.RemoveAt(i);
            break;
        }
    }
    DetachNative(*object);
    // Handle ids grow in add order, so the list is sorted by them.
    const uint32_t handleId = object->m_collidable.m_handleId;
    const auto at =
        std::lower_bound(m_objects.begin(), m_objects.end(), handleId,
                         [](const PkWorldObject* listed, uint32_t id) { return listed->m_collidable.m_handleId < id; });
    if (at != m_objects.end() && *at == object) {
        m_objects.RemoveAt(int(at - m_objects.begin()));
    } else {
        // The id counter wrapped: the order no longer holds.
        for (int i = 0; i < m_objects.Size(); ++i) {
            if (m_objects[i] == object) {
                m_objects.RemoveAt(i);
                break;
            }
        }
    }
    if (PkPhantom* phantom = object->AsPhantom()) {
        for (int i = 0; i < m_phantoms.Size(); ++i) {
            if (m_phantoms[i] == phantom) {
                m_phantoms.RemoveAt(i);
                break;
            }
        }
    }
    object->m_world = nullptr;
    object->m_collidable.m_handleId = 0;
    object->m_collidable.m_uid = 0;
    object->RemoveReference();
    return true;
}

void PkWorld::AttachNative(PkWorldObject& object) {
    PkObjectNative& native = *object.m_native;
    if (native.body) {
        m_native->dynamics.addRigidBody(native.body);
        if (!native.body->isStaticOrKinematicObject())
            native.body->activate(true);
    } else {
        m_native->dynamics.addCollisionObject(native.object);
    }
    UpdateObjectBox(object);
    NoteObjectChange(object);
}

void PkWorld::ForgetObjectPairs(PkWorldObject& object) {
    if (object.m_world != this)
        return;
    m_native->broadPhase.getOverlappingPairCache()->cleanProxyFromPairs(object.m_native->object->getBroadphaseHandle(),
                                                                        &m_native->dispatcher);
}

void PkWorld::DetachNative(PkWorldObject& object) {
    NoteObjectChange(object);
    PkObjectNative& native = *object.m_native;
    if (native.body) {
        m_native->dynamics.removeRigidBody(native.body);
    } else {
        m_native->dynamics.removeCollisionObject(native.object);
    }
}

void PkWorld::UpdateFilter(PkWorldObject& object, PkFilterUpdateMode mode, PkActivation activation) {
    if (IsLocked()) {
        Queue({Pending::Filter, static_cast<uint8_t>(mode), static_cast<uint8_t>(activation), &object, nullptr, 0});
        return;
    }
    if (object.m_world != this)
        return;
    UpdateFilterNow(object, mode, activation);
}

void PkWorld::UpdateFilterNow(PkWorldObject& object, PkFilterUpdateMode mode, PkActivation activation) {
    btCollisionObject* native = object.m_native->object;
    if (mode == PkFilterUpdateMode::EntityEntityOnly &&
        object.Collidable().BroadPhaseType() == PkBroadPhaseType::Entity) {
        RecheckEntityPairs(object);
        if (activation == PkActivation::Activate)
            native->activate(true);
        return;
    }
    // The object's pairs are dropped and found again under the new word.
    const SeenBoxes before(*native);
    btBroadphaseProxy* proxy = native->getBroadphaseHandle();
    const int group = proxy->m_collisionFilterGroup;
    const int mask = proxy->m_collisionFilterMask;
    m_native->broadPhase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &m_native->dispatcher);
    m_native->broadPhase.getOverlappingPairCache()->removeOverlappingPairsContainingProxy(proxy, &m_native->dispatcher);
    m_native->broadPhase.destroyProxy(proxy, &m_native->dispatcher);
    const Box3 box = ObjectBox(object);
    native->setBroadphaseHandle(m_native->broadPhase.createProxy(ToNative(box.min), ToNative(box.max),
                                                                 native->getCollisionShape()->getShapeType(), native,
                                                                 group, mask, &m_native->dispatcher));
    // Phantoms heard of the word when it was set; of the new library side
    // they need only hear when its boxes differ (a widened leaf now exact).
    if (!before.Same(SeenBoxes(*native))) {
        if (before.placed)
            NoteChange(before.Region(), object.Collidable().HandleId());
        NoteObjectChange(object);
    }
    if (activation == PkActivation::Activate)
        native->activate(true);
    RefreshPhantoms();
}

void PkWorld::RecheckEntityPairs(PkWorldObject& object) {
    // Only the pairs with other bodies are asked again, in handle-id order;
    // phantoms keep their lists until they next refresh.
    btBroadphaseProxy* proxy = object.m_native->object->getBroadphaseHandle();
    btOverlappingPairCache& cache = *m_native->broadPhase.getOverlappingPairCache();
    PkArray<btBroadphasePair*>& pairs = m_native->dispatcher.m_sorted;
    SortedPairs(cache, pairs);
    PkSmallArray<btBroadphaseProxy*, 32> refused;
    for (const btBroadphasePair* pair : pairs) {
        btBroadphaseProxy* other = pair->m_pProxy0 == proxy   ? pair->m_pProxy1
                                   : pair->m_pProxy1 == proxy ? pair->m_pProxy0
                                                              : nullptr;
        if (other && OwnerOf(other)->Collidable().BroadPhaseType() == PkBroadPhaseType::Entity &&
            !m_native->filter.needBroadphaseCollision(proxy, other))
            refused.Push(other);
    }
    pairs.Clear();
    for (btBroadphaseProxy* other : refused)
        cache.removeOverlappingPair(proxy, other, &m_native->dispatcher);
    const Box3 box = ObjectBox(object);
    PkBroadPhaseCandidates candidates;
    CollectBoxCandidates(box, candidates);
    for (const PkBroadPhaseEntry& entry : candidates) {
        PkWorldObject& other = *entry.collidable->Owner();
        if (&other == &object || entry.collidable->BroadPhaseType() != PkBroadPhaseType::Entity ||
            !BoxesOverlap(entry.box.min, entry.box.max, box))
            continue;
        btBroadphaseProxy* otherProxy = other.m_native->object->getBroadphaseHandle();
        if (!cache.findPair(proxy, otherProxy))
            cache.addOverlappingPair(proxy, otherProxy);  // asks the filter
    }
}

void PkWorld::RefreshPhantoms() {
    if (m_batchDepth > 0 || m_refreshing) {
        // At the batch's end, or after the refresh a listener asked this one
        // from.
        m_refreshPending = true;
        return;
    }
    RefreshPhantomsNow();
}

void PkWorld::RefreshPhantomsNow() {
    if (m_refreshing) {
        m_refreshPending = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshPending = false;
        const uint64_t end = ChangeMark();
        if (m_phantomsMark < m_changeBase) {
            // Some changes are no longer kept: every phantom walks the tree,
            // in add order, which is handle-id order.
            for (int i = 0; i < m_phantoms.Size(); ++i)
                m_phantoms[i]->RefreshOverlaps();
        } else {
            PkArray<uint32_t>& touched = m_touchedPhantoms;
            GatherTouchedPhantoms(touched);
            for (int i = 0; i < touched.Size(); ++i) {
                // A listener may have taken a phantom out meanwhile.
                PkWorldObject* object = FindObject(touched[i]);
                PkPhantom* phantom = object != nullptr ? object->AsPhantom() : nullptr;
                if (phantom != nullptr)
                    phantom->RefreshTouched(m_touchStamp, end);
            }
            touched.Clear();
        }
        // Every phantom has what the changes before end did to its list; a
        // phantom's own refresh reads only the later ones.
        m_phantomsMark = std::max(m_phantomsMark, end);
    } while (m_refreshPending && m_batchDepth == 0);
    m_refreshing = false;
    if (m_phantomsMark <= m_changeBase)
        return;
    const int read = static_cast<int>(std::min<uint64_t>(m_phantomsMark - m_changeBase, m_changes.Size()));
    const int left = m_changes.Size() - read;
    if (left > 0)
        std::memmove(static_cast<void*>(m_changes.Data()), m_changes.Data() + read,
                     sizeof(Change) * static_cast<size_t>(left));
    m_changes.Resize(left);
    m_changeBase += static_cast<uint64_t>(read);
}

void PkWorld::GatherTouchedPhantoms(PkArray<uint32_t>& phantoms) {
    // A phantom is touched by a change whose region meets its tree leaf (its
    // own box, or wider); it hears which objects changed, or that it walks.
    if (++m_touchStamp == 0)
        m_touchStamp = 1;
    const uint32_t stamp = m_touchStamp;
    const int first = static_cast<int>(m_phantomsMark - m_changeBase);
    for (int c = first; c < m_changes.Size(); ++c) {
        const Change change = m_changes[c];
        const Box3& region = change.region;
        for (const btDbvt& tree : m_native->broadPhase.m_sets) {
            PkVisitTree(
                tree.m_root,
                [&](const btVector3& lo, const btVector3& hi) {
                    return BoxesOverlap(FromNative(lo), FromNative(hi), region);
                },
                [&](const btDbvtNode* leaf) {
                    PkPhantom* phantom = OwnerOf(static_cast<const btDbvtProxy*>(leaf->data))->AsPhantom();
                    if (phantom != nullptr && phantom->Touch(stamp, change.handleId) &&
                        !phantoms.Push(phantom->Collidable().HandleId()))
                        phantom->ForgetRefresh();
                });
        }
    }
    std::sort(phantoms.begin(), phantoms.end());
}

void PkWorld::NoteChange(const Box3& region, uint32_t handleId) {
    // Beyond this many, a phantom finds its list again faster than it reads
    // them, so the older ones go.
    constexpr int kKeptChanges = 4096;
    if (m_changes.Size() >= kKeptChanges)
        ForgetChanges();
    if (!m_changes.Push({region, handleId}))
        ForgetChanges();
}

void PkWorld::NoteMove(const Box3& before, const Box3& after, uint32_t handleId) {
    if (BoxesOverlap(before.min, before.max, after)) {
        NoteChange(Joined(before, after), handleId);
        return;
    }
    // Apart, two regions: the phantoms between them are not asked.
    NoteChange(before, handleId);
    NoteChange(after, handleId);
}

void PkWorld::ForgetChanges() {
    // A mark past every kept change, which no phantom holds yet.
    m_changeBase = ChangeMark() + 1;
    m_changes.Clear();
}

void PkWorld::NoteObjectChange(PkWorldObject& object) {
    if (object.m_world != this)
        return;
    const SeenBoxes seen(*object.m_native->object);
    if (seen.placed)
        NoteChange(seen.Region(), object.m_collidable.m_handleId);
    else
        ForgetChanges();
    if (PkPhantom* phantom = object.AsPhantom())
        phantom->ForgetRefresh();
}

bool PkWorld::TouchedSince(uint64_t mark, const Box3& box, PkTouchedIds& touched) const {
    // Past this many, reading the changes costs about what the tree walk does.
    constexpr uint64_t kMostRead = 512;
    touched.Clear();
    const uint64_t end = ChangeMark();
    if (mark < m_changeBase || mark > end || end - mark > kMostRead || m_handlesWrapped)
        return false;
    for (int i = static_cast<int>(mark - m_changeBase); i < m_changes.Size(); ++i) {
        const Change& change = m_changes[i];
        if (!BoxesOverlap(change.region.min, change.region.max, box))
            continue;
        if (!touched.IsEmpty() && touched[touched.Size() - 1] == change.handleId)
            continue;
        if (change.handleId == 0 || touched.Size() >= PkTouchedIds::kInline)
            return false;
        touched.Push(change.handleId);
    }
    std::sort(touched.begin(), touched.end());
    touched.Truncate(static_cast<int>(std::unique(touched.begin(), touched.end()) - touched.begin()));
    return true;
}

PkWorldObject* PkWorld::FindObject(uint32_t handleId) const {
    if (handleId == 0)
        return nullptr;
    // Handle ids grow in add order, so the list is sorted by them.
    const auto at =
        std::lower_bound(m_objects.begin(), m_objects.end(), handleId,
                         [](const PkWorldObject* listed, uint32_t id) { return listed->m_collidable.m_handleId < id; });
    if (at != m_objects.end() && (*at)->m_collidable.m_handleId == handleId)
        return *at;
    if (m_handlesWrapped) {
        for (PkWorldObject* object : m_objects) {
            if (object->m_collidable.m_handleId == handleId)
                return object;
        }
    }
    return nullptr;
}

bool PkWorld::OverlapEntry(const PkPhantom& phantom, const Box3& box, uint32_t handleId,
                           PkBroadPhaseEntry& entry) const {
    const PkWorldObject* object = FindObject(handleId);
    if (object == nullptr || object == &phantom)
        return false;
    // As the walk finds it: the tree leaf's box meets box (every node above
    // the leaf holds the leaf's box), then the filter, the smaller handle id
    // first.
    const auto* proxy = static_cast<const btDbvtProxy*>(object->m_native->object->getBroadphaseHandle());
    if (proxy == nullptr || proxy->leaf == nullptr ||
        !BoxesOverlap(FromNative(proxy->leaf->volume.Mins()), FromNative(proxy->leaf->volume.Maxs()), box))
        return false;
    const PkCollidable& self = phantom.Collidable();
    const PkCollidable& other = object->Collidable();
    const bool first = self.HandleId() < other.HandleId();
    if (m_filter && !m_filter->IsCollidablePairEnabled(first ? self : other, first ? other : self))
        return false;
    entry.box = Box3(FromNative(proxy->m_aabbMin), FromNative(proxy->m_aabbMax));
    entry.collidable = &other;
    return true;
}

bool PkWorld::AddConstraint(PkConstraintInstance* constraint) {
    if (!constraint || constraint->m_world) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "%s",
                  constraint ? "constraint already in a world" : "null constraint");
        return false;
    }
    if (IsLocked())
        return Queue({Pending::AddConstraint, 0, 0, nullptr, nullptr, 0, constraint});
    return AddConstraintNow(constraint);
}

bool PkWorld::RemoveConstraint(PkConstraintInstance* constraint) {
    if (!constraint)
        return false;
    if (IsLocked())
        return Queue({Pending::RemoveConstraint, 0, 0, nullptr, nullptr, 0, constraint});
    return RemoveConstraintNow(constraint);
}

bool PkWorld::AddConstraintNow(PkConstraintInstance* c) {
    if (c->m_world || c->BodyA()->World() != this || (c->BodyB() && c->BodyB()->World() != this)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "constraint refused: %s",
                  c->m_world ? "already in a world" : "its bodies are not in this world");
        return false;
    }
    if (!m_constraints.Reserve(m_constraints.Size() + 1) ||
        !m_native->constraints.Reserve(m_native->constraints.Size() + 1))
        return false;
    btTypedConstraint* native = PkNewNativeConstraint(*c, m_native->fixedBody);
    if (!native)
        return false;
    m_constraints.Push(c);
    m_native->constraints.Push(native);
    AttachConstraint(m_constraints.Size() - 1);
    c->AddReference();
    c->m_world = this;
    c->m_handleId = m_nextConstraintId++;
    c->BodyA()->Activate();
    if (c->BodyB())
        c->BodyB()->Activate();
    return true;
}

void PkWorld::AttachConstraint(int i) {
    btTypedConstraint* native = m_native->constraints[i];
    // The world's two solver passes leave a limit at a lever's end soft
    // enough to tear its pivot apart; joints get passes of their own.
    native->setOverrideNumSolverIterations(std::max(m_settings.solver.iterations, kConstraintSolverIterations));
    // Collisions between the two bodies are the filter's business.
    m_native->dynamics.addConstraint(native, false);
}

void PkWorld::RebuildConstraintsOf(const PkRigidBody& body) {
    for (int i = 0; i < m_constraints.Size(); ++i) {
        const PkConstraintInstance& c = *m_constraints[i];
        if (c.BodyA() != &body && c.BodyB() != &body)
            continue;
        // Without memory the old frames stay (reported).
        btTypedConstraint* fresh = PkNewNativeConstraint(c, m_native->fixedBody);
        if (!fresh)
            continue;
        m_native->dynamics.removeConstraint(m_native->constraints[i]);
        PkNativeDelete(m_native->constraints[i]);
        m_native->constraints[i] = fresh;
        AttachConstraint(i);
    }
}

bool PkWorld::RemoveConstraintNow(PkConstraintInstance* c) {
    if (c->m_world != this)
        return false;
    int at = 0;
    while (m_constraints[at] != c)
        ++at;
    btTypedConstraint* native = m_native->constraints[at];
    m_native->dynamics.removeConstraint(native);
    PkNativeDelete(native);
    m_constraints.RemoveAt(at);
    m_native->constraints.RemoveAt(at);
    c->m_world = nullptr;
    c->m_handleId = 0;
    c->RemoveReference();
    return true;
}

int PkWorld::ConstraintCountOf(const PkRigidBody& body) const {
    int n = 0;
    for (const PkConstraintInstance* c : m_constraints)
        n += c->BodyA() == &body || c->BodyB() == &body;
    return n;
}

bool PkWorld::AddAction(PkAction* action) {
    if (!action || action->m_world) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "%s",
                  action ? "action already in a world" : "null action");
        return false;
    }
    if (IsLocked())
        return Queue({Pending::AddAction, 0, 0, nullptr, nullptr, 0, action});
    return AddActionNow(action);
}

bool PkWorld::RemoveAction(PkAction* action) {
    if (!action)
        return false;
    if (IsLocked())
        return Queue({Pending::RemoveAction, 0, 0, nullptr, nullptr, 0, action});
    return RemoveActionNow(action);
}

bool PkWorld::AddActionNow(PkAction* action) {
    if (action->m_world || !m_actions.Push(action))
        return false;
    action->AddReference();
    action->m_world = this;
    return true;
}

bool PkWorld::RemoveActionNow(PkAction* action) {
    if (action->m_world != this)
        return false;
    m_actions.RemoveFirst(action);
    action->m_world = nullptr;
    action->RemoveReference();
    return true;
}

void PkWorld::SetGravity(const vec3& gravity) {
    if (!PkIsFinite(gravity)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "non-finite gravity refused");
        return;
    }
    m_settings.gravity = gravity;
    m_native->dynamics.setGravity(ToNative(gravity));
}

void PkWorld::SetCollisionTolerance(float tolerance) {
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
    if (IsLocked() || m_runningPending) {
        Queue({Pending::Callback, 0, 0, nullptr, callback, argument});
        return;
    }
    PkAddReference(callback);
    callback->Run(*this, argument);
    PkRelease(callback);
}

void PkWorld::ChangeListener(ListenerChange change, void* listener) {
    if (!listener)
        return;
    if (IsLocked()) {
        Queue({Pending::Listener, static_cast<uint8_t>(change), 0, nullptr, nullptr,
               reinterpret_cast<uintptr_t>(listener)});
        return;
    }
    ChangeListenerNow(change, listener);
}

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
void PkWorld::AddDeletionListener(PkWorldDeletionListener* l) { AddUnique(m_deletion, l); }
void PkWorld::RemoveDeletionListener(PkWorldDeletionListener* l) { m_deletion.RemoveFirst(l); }

void PkWorld::SetBorder(PkWorldBorder* border) {
    PkAddReference(border);
    PkRelease(m_border);
    m_border = border;
}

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
    Lock();
    for (int i = 0; i < m_actions.Size(); ++i)
        m_actions[i]->Apply(*this, dt);
    for (int i = 0; i < m_constraints.Size(); ++i)
        PkPrepareNativeConstraint(*m_constraints[i], *m_native->constraints[i], dt);
    m_native->dynamics.stepSimulation(dt, 0);
    AfterStep();
    ++m_stepCount;
    Unlock();
}

void PkWorld::PullObject(PkWorldObject& object) {
    if (object.m_native->body && !object.m_native->body->isStaticObject())
        object.PullTransform();
}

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

void PkWorld::BuildEvents() {
    // The deepest point of every body pair that touches now, by uids.
    struct Touch {
        uint64_t key;
        const btPersistentManifold* manifold;
        int point;
    };
    PkArray<Touch> touches;
    btDispatcher& dispatcher = m_native->dispatcher;
    const int count = dispatcher.getNumManifolds();
    touches.Reserve(count);
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0)
            continue;
        const PkWorldObject* a = OwnerOf(m->getBody0());
        const PkWorldObject* b = OwnerOf(m->getBody1());
        if (!a->m_native->body || !b->m_native->body)
            continue;
        int deepest = 0;
        for (int p = 1; p < m->getNumContacts(); ++p) {
            if (m->getContactPoint(p).getDistance() < m->getContactPoint(deepest).getDistance())
                deepest = p;
        }
        touches.Push({UidKey(a->Collidable().Uid(), b->Collidable().Uid()), m, deepest});
    }
    std::sort(touches.begin(), touches.end(), [](const Touch& x, const Touch& y) {
        return x.key != y.key ? x.key < y.key : ManifoldSerial(*x.manifold) < ManifoldSerial(*y.manifold);
    });

    PkArray<uint64_t>& before = m_native->touching;
    PkArray<uint64_t>& now = m_native->touchingNext;
    now.Clear();
    now.Reserve(touches.Size());
    PkCollisionEventCache& events = *m_events;
    const bool caching = events.IsCaching();
    int j = 0;
    for (const Touch& t : touches) {
        if (!now.IsEmpty() && now[now.Size() - 1] == t.key)
            continue;  // a compound pair may have several manifolds
        now.Push(t.key);
        while (j < before.Size() && before[j] < t.key)
            ++j;
        if ((j < before.Size() && before[j] == t.key) || !caching)
            continue;
        // A pair with its first point.
        const btManifoldPoint& point = t.manifold->getContactPoint(t.point);
        auto* body0 = static_cast<PkRigidBody*>(OwnerOf(t.manifold->getBody0()));
        auto* body1 = static_cast<PkRigidBody*>(OwnerOf(t.manifold->getBody1()));
        const bool swap = body0->Collidable().Uid() > body1->Collidable().Uid();
        PkCollisionEventRecord record;
        record.kind = kPkEventContactAdded;
        record.bodyA = swap ? body1 : body0;
        record.bodyB = swap ? body0 : body1;
        record.uidA = record.bodyA->Collidable().Uid();
        record.uidB = record.bodyB->Collidable().Uid();
        // The library's normal points from body 1 to body 0, at body 1's
        // surface; A's side is what the record describes.
        record.position = FromNative(swap ? point.getPositionWorldOnA() : point.getPositionWorldOnB());
        record.normal = FromNative(swap ? -point.m_normalWorldOnB : point.m_normalWorldOnB);
        record.distance = point.getDistance();
        record.keysA[0] = ContactKey(*record.bodyA->Collidable().Shape(), swap ? point.m_partId1 : point.m_partId0,
                                     swap ? point.m_index1 : point.m_index0);
        record.keysB[0] = ContactKey(*record.bodyB->Collidable().Shape(), swap ? point.m_partId0 : point.m_partId1,
                                     swap ? point.m_index0 : point.m_index1);
        record.value = point.getAppliedImpulse();
        events.Append(record);
    }
    if (caching) {
        // Pairs that lost their last point.
        int k = 0;
        for (uint64_t key : before) {
            while (k < now.Size() && now[k] < key)
                ++k;
            if (k < now.Size() && now[k] == key)
                continue;
            AppendRemoved(key);
        }
        events.Order();
    }
    if (!before.Assign(now.Data(), now.Size()))
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "contact pairs lost");
}

bool PkWorld::AppendRemoved(uint64_t key) {
    PkRigidBody* a = FindBody(static_cast<uint32_t>(key >> 32));
    PkRigidBody* b = FindBody(static_cast<uint32_t>(key));
    if (!a || !b)
        return false;
    PkCollisionEventRecord record;
    record.kind = kPkEventContactRemoved;
    record.bodyA = a;
    record.bodyB = b;
    record.uidA = a->Collidable().Uid();
    record.uidB = b->Collidable().Uid();
    record.position = a->Position();
    return m_events->Append(record);
}

PkRigidBody* PkWorld::FindBody(uint32_t uid) const {
    for (PkWorldObject* object : m_objects) {
        if (object->Collidable().Uid() == uid && object->m_native->body)
            return static_cast<PkRigidBody*>(object);
    }
    return nullptr;
}

void PkWorld::CheckBorder() {
    // Crossing objects in handle-id order (m_objects is in add order, and
    // handle ids grow with each add).
    const Box3& worldBox = m_settings.broadPhaseBox;
    PkArray<uint32_t>& crossing = m_native->crossing;
    PkSmallArray<PkWorldObject*, 16> crossed;
    for (PkWorldObject* object : m_objects) {
        const Box3 box = ObjectBox(*object);
        const uint32_t id = object->m_collidable.m_handleId;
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
    if (!m_border)
        return;
    for (PkWorldObject* object : crossed)
        m_border->ObjectCrossed(*this, *object);
    m_border->PostSimulation(*this);
}

vec3 PkWorld::ShiftObjects(const vec3& shift, PkArray<uint32_t>* outside) {
    if (!PkIsFinite(shift)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "non-finite shift refused");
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
        native->setInterpolationWorldTransform(native->getWorldTransform());
        UpdateObjectBox(*object);
        if (outside && !BoxInside(ObjectBox(*object), m_settings.broadPhaseBox))
            outside->Push(object->m_collidable.m_handleId);
    }
    return shift;
}

void PkWorld::SetCollisionFilter(PkCollisionFilter* filter) {
    ForgetChanges();
    PkAddReference(filter);
    PkRelease(m_filter);
    m_filter = filter;
    m_settings.filter = filter;
}

int PkWorld::OverlappingPairCount() const {
    btOverlappingPairCache& cache = *m_native->broadPhase.getOverlappingPairCache();
    int count = 0;
    for (int i = 0; i < cache.getNumOverlappingPairs(); ++i)
        count += ProxiesOverlap(cache.getOverlappingPairArray()[i]);
    return count;
}

bool PkWorld::HasOverlappingPair(const PkWorldObject& a, const PkWorldObject& b) const {
    if (a.m_world != this || b.m_world != this)
        return false;
    return m_native->broadPhase.getOverlappingPairCache()->findPair(
               a.m_native->object->getBroadphaseHandle(), b.m_native->object->getBroadphaseHandle()) != nullptr;
}

void PkWorld::CollectRayCandidates(const vec3& from, const vec3& to, PkBroadPhaseCandidates& out) const {
    m_native->Collect(
        [&](const btVector3& lo, const btVector3& hi) {
            return PkSegmentHitsBox(from, to, 1.0f, FromNative(lo), FromNative(hi));
        },
        out);
}

void PkWorld::CollectBoxCandidates(const Box3& box, PkBroadPhaseCandidates& out) const {
    m_native->Collect(
        [&](const btVector3& lo, const btVector3& hi) { return BoxesOverlap(FromNative(lo), FromNative(hi), box); },
        out);
}

size_t PkWorld::BoxCacheBytes(const Box3& box) const {
    PkBroadPhaseCandidates entries;
    CollectBoxCandidates(box, entries);
    return sizeof(PkBroadPhaseEntry) * static_cast<size_t>(entries.Size());
}

bool PkWorld::FillBoxCache(const Box3& box, void* memory, size_t bytes, PkBroadPhaseBoxCache* cache) const {
    *cache = PkBroadPhaseBoxCache();
    cache->box = box;
    PkBroadPhaseCandidates entries;
    CollectBoxCandidates(box, entries);
    const size_t need = sizeof(PkBroadPhaseEntry) * static_cast<size_t>(entries.Size());
    if (need > bytes || (need && (!memory || reinterpret_cast<uintptr_t>(memory) % alignof(PkBroadPhaseEntry)))) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "box cache needs %zu bytes, %zu given", need, bytes);
        return false;
    }
    if (need)
        std::memcpy(memory, entries.Data(), need);
    cache->entries = static_cast<const PkBroadPhaseEntry*>(memory);
    cache->count = entries.Size();
    return true;
}

void PkWorld::UpdateObjectBox(PkWorldObject& object) {
    if (object.m_world != this)
        return;
    PkObjectNative& native = *object.m_native;
    const Box3 box = ObjectBox(object);
    if (!BoxUsable(box)) {
        // Out of the simulation until a usable transform comes; said once.
        if (!native.boxReported)
            PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "%s left the simulation: its box is not finite",
                      object.Name());
        native.boxReported = true;
        native.object->forceActivationState(DISABLE_SIMULATION);
        // Its list follows its box, which the tree no longer does.
        if (object.AsPhantom() != nullptr)
            NoteObjectChange(object);
        return;
    }
    if (native.boxReported) {
        native.boxReported = false;
        native.object->forceActivationState(native.body && !native.body->isStaticObject() ? ACTIVE_TAG
                                                                                          : ISLAND_SLEEPING);
    }
    const SeenBoxes before(*native.object);
    m_native->broadPhase.setAabb(native.object->getBroadphaseHandle(), ToNative(box.min), ToNative(box.max),
                                 &m_native->dispatcher);
    const SeenBoxes after(*native.object);
    if (!before.placed || !after.placed)
        ForgetChanges();
    else if (!before.Same(after))
        NoteMove(before.Region(), after.Region(), object.m_collidable.m_handleId);
}

}  // namespace Yx

// What the world's source files share (not for other files): the library's
// world behind PkWorld, with the dispatcher, island manager and pair filter
// that put its work in handle-id order, and the small helpers over its boxes
// and pairs. Same thread rules as PkWorld.
#pragma once
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <algorithm>

#include "platform/physkit/pk_box_box.h"
#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_heightfield_shape.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_native_object.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

namespace pk_world_internal {

inline PkWorldObject* OwnerOf(const btCollisionObject* object) {
    return static_cast<PkWorldObject*>(object->getUserPointer());
}
inline PkWorldObject* OwnerOf(const btBroadphaseProxy* proxy) {
    return OwnerOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
}
inline uint32_t HandleOf(const btBroadphaseProxy* proxy) { return OwnerOf(proxy)->Collidable().HandleId(); }

// A pair's place in every order the layer hands on: smaller handle id, then
// larger. The library's own pair order follows its tree, and so addresses.
inline uint64_t PairKey(const btBroadphasePair& pair) {
    uint32_t a = HandleOf(pair.m_pProxy0);
    uint32_t b = HandleOf(pair.m_pProxy1);
    if (a > b)
        std::swap(a, b);
    return (static_cast<uint64_t>(a) << 32) | b;
}

inline void SortedPairs(btOverlappingPairCache& cache, PkArray<btBroadphasePair*>& out) {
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
inline bool ProxiesOverlap(const btBroadphasePair& pair) {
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

inline uint64_t UidKey(uint32_t a, uint32_t b) {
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

inline bool ByHandleId(const PkBroadPhaseEntry& a, const PkBroadPhaseEntry& b) {
    return a.collidable->HandleId() < b.collidable->HandleId();
}

inline bool BoxesOverlap(const vec3& aMin, const vec3& aMax, const Box3& b) {
    return aMin.x <= b.max.x && aMax.x >= b.min.x && aMin.y <= b.max.y && aMax.y >= b.min.y && aMin.z <= b.max.z &&
           aMax.z >= b.min.z;
}

inline bool BoxInside(const Box3& inner, const Box3& outer) {
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

inline Box3 Joined(const Box3& a, const Box3& b) { return Box3(vec3::Min(a.min, b.min), vec3::Max(a.max, b.max)); }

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
inline bool BoxUsable(const Box3& box) {
    if (!PkIsFinite(box.min) || !PkIsFinite(box.max))
        return false;
    const vec3 size = box.max - box.min;
    return size.x * size.x + size.y * size.y + size.z * size.z < 1e12f;
}

// The kit's key of what a contact touched, from the library's part and index:
// a mesh's triangle, a heightfield's triangle (the library numbers a cell's
// two triangles 2x and 2x + 1 by row), or a container's child.
inline PkShapeKey ContactKey(const PkShape& shape, int part, int index) {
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
inline uint32_t ManifoldSerial(const btPersistentManifold& m) { return static_cast<uint32_t>(m.m_companionIdA); }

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

}  // namespace pk_world_internal

// The world's files alone include this header.
using namespace pk_world_internal;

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

}  // namespace Yx

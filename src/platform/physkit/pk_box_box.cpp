#include "platform/physkit/pk_box_box.h"

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <new>

namespace Yx {

namespace {

// The point of the box (half extents half, placed by t) nearest p.
btVector3 NearestOnBox(const btVector3& p, const btTransform& t, const btVector3& half) {
    btVector3 local = t.invXform(p);
    for (int i = 0; i < 3; ++i)
        local[i] = local[i] < -half[i] ? -half[i] : (local[i] > half[i] ? half[i] : local[i]);
    return t(local);
}

// Hands the grown boxes' points on as points of the real boxes: each end
// moves to its nearest point of its own box, and the ends' distance along
// the normal is the point's distance. The normal is the grown boxes'.
class RealBoxesResult : public btDiscreteCollisionDetectorInterface::Result {
public:
    RealBoxesResult(btManifoldResult& out, const btTransform& a, const btVector3& halfA, const btTransform& b,
                    const btVector3& halfB)
        : m_out(out), m_a(a), m_b(b), m_halfA(halfA), m_halfB(halfB) {}

    void setShapeIdentifiersA(int part, int index) override { m_out.setShapeIdentifiersA(part, index); }
    void setShapeIdentifiersB(int part, int index) override { m_out.setShapeIdentifiersB(part, index); }
    void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override {
        const btVector3 onA = NearestOnBox(pointOnB + normalOnB * depth, m_a, m_halfA);
        const btVector3 onB = NearestOnBox(pointOnB, m_b, m_halfB);
        m_out.addContactPoint(normalOnB, onB, (onA - onB).dot(normalOnB));
    }

private:
    btManifoldResult& m_out;
    const btTransform& m_a;
    const btTransform& m_b;
    btVector3 m_halfA;
    btVector3 m_halfB;
};

class BoxBoxAlgorithm final : public btActivatingCollisionAlgorithm {
public:
    BoxBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                    const btCollisionObjectWrapper* body1)
        : btActivatingCollisionAlgorithm(info, body0, body1) {
        if (m_dispatcher->needsCollision(body0->getCollisionObject(), body1->getCollisionObject()))
            m_manifold = m_dispatcher->getNewManifold(body0->getCollisionObject(), body1->getCollisionObject());
    }
    ~BoxBoxAlgorithm() override {
        if (m_manifold)
            m_dispatcher->releaseManifold(m_manifold);
    }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* out) override {
        if (!m_manifold)
            return;
        out->setPersistentManifold(m_manifold);
        const btVector3 halfA = static_cast<const btBoxShape*>(body0->getCollisionShape())->getHalfExtentsWithMargin();
        const btVector3 halfB = static_cast<const btBoxShape*>(body1->getCollisionShape())->getHalfExtentsWithMargin();
        // Each box grown by half the contact distance: the grown boxes
        // overlap whenever the real ones are within that distance (a box
        // grown along its axes holds every point that near it).
        const btScalar grow = btScalar(0.5) * m_manifold->getContactBreakingThreshold();
        const btVector3 by(grow, grow, grow);
        const btBoxShape grownA(halfA + by);
        const btBoxShape grownB(halfB + by);
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_maximumDistanceSquared = BT_LARGE_FLOAT;
        input.m_transformA = body0->getWorldTransform();
        input.m_transformB = body1->getWorldTransform();
        RealBoxesResult real(*out, input.m_transformA, halfA, input.m_transformB, halfB);
        btBoxBoxDetector detector(&grownA, &grownB);
        detector.getClosestPoints(input, real, dispatchInfo.m_debugDraw);
        out->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1;
    }

    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (m_manifold)
            manifolds.push_back(m_manifold);
    }

private:
    btPersistentManifold* m_manifold = nullptr;
};

// The dispatcher's algorithm pool holds blocks the size of the largest
// algorithm of the default configuration, the general convex one among them.
static_assert(sizeof(BoxBoxAlgorithm) <= sizeof(btConvexConvexAlgorithm));

}  // namespace

btCollisionAlgorithm* PkBoxBoxCreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                                   const btCollisionObjectWrapper* body0,
                                                                   const btCollisionObjectWrapper* body1) {
    void* storage = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxBoxAlgorithm));
    return new (storage) BoxBoxAlgorithm(info, body0, body1);
}

}  // namespace Yx

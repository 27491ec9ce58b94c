/*
 * Sweeps a region's shape from a start to a target and fills the caller's array with the closest
 * hits. Sweep chooses between two ways: short sweeps move the region's own phantom through the
 * world, while long ones, and those made under a critical lock, cast a temporary object with the
 * same shape. Both convert positions to physics space first and finish in CopyClosest. The two
 * helpers rely on Sweep having checked the physics world and the phantom.
 */
#include "physics/components/linear_cast_shape.h"

#include "core/trace.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world_caster.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

float LengthSquared(const vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Every point but those of one collidable.
class OtherThanCollector final : public PkCdPointCollector {
public:
    explicit OtherThanCollector(const PkCollidable& skipped) : m_skipped(skipped) {}
    void AddCdPoint(const PkRootContactPoint& point) override {
        // The skipped collidable may stand on either side of a point, so both are compared.
        if (point.collidableA != &m_skipped && point.collidableB != &m_skipped)
            all.AddCdPoint(point);
    }
    PkAllCdPointCollector all;

private:
    const PkCollidable& m_skipped;
};

// The closest points, at most kMaxHits, into hits in the kit's order.
int32_t CopyClosest(const KitPhysicsWorld& physics, PkAllCdPointCollector& points, const PkCollidable& own,
                    RayHit* hits) {
    // Sorting first means that the points dropped beyond kMaxHits are the last in order. The array
    // must have room for kMaxHits entries.
    points.Sort();
    const int32_t count = points.HitCount() < LinearCastShape::kMaxHits ? points.HitCount() : LinearCastShape::kMaxHits;
    for (int32_t i = 0; i < count; ++i)
        physics.FillHitFromCdPoint(points.Hit(i), hits[i], &own);
    return count;
}

}  // namespace

LinearCastShape::LinearCastShape(int32_t layer, SimWorld& world, PkShapePhantom* phantom, const vec3& position)
    : RegionListener(layer, world, phantom, position), m_lastStart(position) {}

LinearCastShape::~LinearCastShape() {
    // The constructor accepts any phantom, including one without the property, so the kit's
    // missing-property report is turned off for the removal. This body runs before the base
    // destructor, while the phantom can still be reached.
    if (PkShapePhantom* phantom = GetShapePhantom())
        PkWithReportDisabled(kPkReportMissingProperty, [phantom] { phantom->RemoveProperty(kPhysProp_SweptShape); });
}

PkShapePhantom* LinearCastShape::CreatePhantom(SimWorld& world, const vec3& position, PkShape* shape,
                                               uint32_t filterWord) {
    const auto* physics = dynamic_cast<const KitPhysicsWorld*>(world.GetPhysicsWorld());
    // Without a kit physics world there is no conversion to apply, and the position is used as
    // given.
    const vec3 at = physics != nullptr ? physics->WorldToPhysics(position) : position;
    PkShapePhantom* phantom =
        PkShapePhantom::Create(PkPhantomType::SimpleShape, shape, Transform{at, quat()}, filterWord);
    if (phantom == nullptr) {
        Trace::Printf(TT_Physics, TL_Error, "LinearCastShape: the kit refused the cast shape's phantom");
        return nullptr;
    }
    phantom->SetProperty(kPhysProp_SweptShape, 1);
    return phantom;
}

KitPhysicsWorld* LinearCastShape::Physics() const {
    return dynamic_cast<KitPhysicsWorld*>(GetSimWorld().GetPhysicsWorld());
}

bool LinearCastShape::UsePhantom(const vec3& start, const vec3& target) const {
    const PkShapePhantom* phantom = GetShapePhantom();
    if (phantom == nullptr || phantom->Collidable().Shape() == nullptr)
        return false;
    const PkCollidable& collidable = phantom->Collidable();
    const Box3 box = collidable.Shape()->GetBox(collidable.GetTransform(), kCastTolerance);
    // True while the sweep is shorter than five box diagonals, compared as squares to avoid roots.
    // With a diagonal of 2, a sweep of 9 gives 100 > 81 and uses the phantom; one of 10 gives 100
    // > 100, which fails, and uses the world cast.
    return 25.0f * LengthSquared(box.max - box.min) > LengthSquared(target - start);
}

int32_t LinearCastShape::Sweep(RayHit* hits, const vec3& target, const vec3& start) {
    KitPhysicsWorld* physics = Physics();
    // A result of 0 therefore means either that nothing was hit or that no cast was possible.
    if (hits == nullptr || physics == nullptr || physics->GetKitWorld() == nullptr || GetShapePhantom() == nullptr)
        return 0;
    // The phantom path moves a world object: never inside a locked pass.
    if (physics->CriticalLockCount() == 0 && UsePhantom(start, target))
        return SweepPhantom(hits, target, start);
    return SweepWorld(hits, target, start);
}

int32_t LinearCastShape::SweepPhantom(RayHit* hits, const vec3& target, const vec3& start) {
    KitPhysicsWorld& physics = *Physics();
    PkShapePhantom& phantom = *GetShapePhantom();
    const vec3 from = physics.WorldToPhysics(start);
    PkLinearCastInput input;
    input.to = physics.WorldToPhysics(target);
    input.maxExtraPenetration = kCastTolerance;
    input.startPointTolerance = kCastTolerance;

    // A phantom outside the world is added on first use and its transform brought up to date
    // before the cast. The world is checked again because the add may not have taken effect.
    if (phantom.World() == nullptr) {
        AddToWorld();
        MarkTransformDirty();
        PreStepUpdate();
        if (phantom.World() == nullptr)
            return 0;
    }
    m_lastStart = start;
    // Needs both ends in physics space, so it follows the conversions. The start is const, so only
    // the target can be altered; a negative answer means no cast.
    if (physics.ClipToBroadPhase(from, input.to) < 0)
        return 0;

    // One collector takes the start points too.
    PkAllCdPointCollector collector;
    // CopyClosest picks the nearest points afterwards, so the collector must not stop at an early
    // one.
    collector.SetEarlyOutDistance(kPkNoEarlyOut);
    PkPhantomMoveAndCast(phantom, Transform{from, phantom.Collidable().GetTransform().rotation}, input, collector,
                         &collector);
    return CopyClosest(physics, collector, phantom.Collidable(), hits);
}

int32_t LinearCastShape::SweepWorld(RayHit* hits, const vec3& target, const vec3& start) {
    KitPhysicsWorld& physics = *Physics();
    const PkShapePhantom& phantom = *GetShapePhantom();
    // Moves the region first, so that the transform read next combines the sweep's start with the
    // region's rotation.
    SetRegionPosition(start);
    const Transform& region = GetRegionTransform();
    PkWorldObject* cast = PkWorldObject::Create(
        PkBroadPhaseType::Phantom, const_cast<PkShape*>(phantom.Collidable().Shape()),
        Transform{physics.WorldToPhysics(region.position), region.rotation}, GetCollisionFilter());
    if (cast == nullptr)
        return 0;
    PkLinearCastInput input;
    input.to = physics.WorldToPhysics(target);
    input.maxExtraPenetration = kCastTolerance;
    input.startPointTolerance = kCastTolerance;
    // Start points included; the region's own phantom lies at the start of
    // every sweep and is no hit.
    OtherThanCollector collector(phantom.Collidable());
    // A negative result from the cast counts as no hits, and whatever was collected is ignored.
    const int32_t count = physics.LinearCast(input, cast->Collidable(), collector, &collector) < 0
                              ? 0
                              : CopyClosest(physics, collector.all, cast->Collidable(), hits);
    // Released only now because CopyClosest still reads the object's collidable.
    cast->RemoveReference();
    return count;
}

}  // namespace Yx

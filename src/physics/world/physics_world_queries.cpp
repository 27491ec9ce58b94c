#include <cmath>

#include "core/assert.h"
#include "core/thread.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_system.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world_caster.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace Yx {

namespace {

bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The entity of a hit's root: a body's user data is its component; a
// phantom is looked up by its properties.
Entity* EntityOfRoot(const PkCollidable& root) {
    const PkWorldObject* owner = root.Owner();
    if (owner == nullptr)
        return nullptr;
    if (owner->AsRigidBody() != nullptr) {
        const auto* component = reinterpret_cast<const Component*>(owner->UserData());
        return component != nullptr ? component->GetEntity() : nullptr;
    }
    return GetEntityOfObject(*owner);
}

// Drops hits whose root belongs to the ignored entity.
template <typename Base>
class FilteredCollector final : public Base {
public:
    explicit FilteredCollector(const Entity* ignore) : m_ignore(ignore) {}
    void AddRayHit(const PkContactBody& body, const PkShapeRayHit& hit) override {
        const PkCollidable* root = body.RootCollidable();
        if (m_ignore != nullptr && root != nullptr && EntityOfRoot(*root) == m_ignore)
            return;
        Base::AddRayHit(body, hit);
    }

private:
    const Entity* m_ignore;
};

}  // namespace

void TrackedEntry::Fill(const PkCollidable& collidable) {
    filterWord = collidable.FilterInfo();
    const PkWorldObject* owner = collidable.Owner();
    const PkRigidBody* body = owner != nullptr ? owner->AsRigidBody() : nullptr;
    entity.Set(EntityOfRoot(collidable));
    if (body != nullptr) {
        const float inverse = body->InverseMass();
        mass = inverse != 0.0f ? 1.0f / inverse : 0.0f;
        velocity = body->LinearVelocity();
    } else {
        mass = 0.0f;
        velocity = vec3();
    }
}

const PkShape* GetLeafShape(const PkShape* shape, const PkShapeKey* keys, int depth, bool descend) {
    while (shape != nullptr && shape->IsContainer()) {
        if (depth > 0 && keys != nullptr && keys[0] != kPkKeyEnd) {
            const PkShape* child = shape->ChildByKey(keys[0]);
            if (child == nullptr)
                return shape;  // a triangle of a mesh or heightfield
            shape = child;
            ++keys;
            --depth;
            continue;
        }
        if (!descend)
            return shape;
        const PkShape* child = shape->ChildByKey(shape->FirstKey());
        if (child == nullptr)
            return shape;
        shape = child;
        keys = nullptr;
        depth = 0;
    }
    return shape;
}

int32_t KitPhysicsWorld::GetMaterialAtHit(const vec3& physicsPos, const PkCollidable& root,
                                          const PkShapeKey* keys) const {
    const PkShape* shape = root.Shape();
    if (shape != nullptr && shape->Type() == PkShapeType::SampledHeightField)
        return EntityOfRoot(root) != nullptr ? GetMaterialAt(PhysicsToWorld(physicsPos)) : kPhysicsDefaultMaterial;
    const PkShape* leaf = GetLeafShape(shape, keys, kPkMaxRayKeys, true);
    return leaf != nullptr ? static_cast<int32_t>((leaf->UserData() >> 16) & 0xFF) : 0;
}

int32_t KitPhysicsWorld::CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                                 const Entity* ignore) const {
    if (m_world == nullptr || hits == nullptr || max <= 0 || !Finite(from) || !Finite(to))
        return 0;
    if (ignore != nullptr && ignore->GetCachedComponent(kEntityCache_Physics) == nullptr)
        ignore = nullptr;
    PkRayInput ray;
    ray.from = WorldToPhysics(from);
    ray.to = WorldToPhysics(to);
    ray.filterInfo = query;
    PkWorldRayCaster caster;
    auto fill = [&](RayHit& hit, const PkRayOutput& out) {
        const float f = out.fraction;
        hit.fraction = f;
        hit.position = from * (1.0f - f) + to * f;
        hit.direction = to - from;
        hit.normal = vec3(out.normal.x, out.normal.y, out.normal.z);
        const vec3 physicsPos = ray.from * (1.0f - f) + ray.to * f;
        hit.material = out.rootCollidable ? GetMaterialAtHit(physicsPos, *out.rootCollidable, out.keys) : 0;
        hit.entity.Set(out.rootCollidable ? EntityOfRoot(*out.rootCollidable) : nullptr);
    };
    if (max == 1) {
        FilteredCollector<PkClosestRayHitCollector> closest(ignore);
        caster.CastRay(*m_world, ray, closest);
        if (!closest.HasHit())
            return 0;
        fill(hits[0], closest.Hit());
        return 1;
    }
    FilteredCollector<PkAllRayHitCollector> all(ignore);
    caster.CastRay(*m_world, ray, all);
    all.SortHits();
    const int32_t count = all.HitCount() < max ? all.HitCount() : max;
    for (int32_t i = 0; i < count; ++i)
        fill(hits[i], all.Hit(i));
    return count;
}

bool KitPhysicsWorld::CastClosest(const ClosestHitRayInput& input, ClosestHitRayResult& result) const {
    result = ClosestHitRayResult();
    if (m_world == nullptr || !Finite(input.from) || !Finite(input.to))
        return false;
    PkRayInput ray;
    ray.from = input.from;
    ray.to = input.to;
    ray.filterInfo = input.filterInfo;
    PkRayOutput out;
    PkWorldRayCaster caster;
    if (!caster.CastRayClosest(*m_world, ray, out) || !out.HasHit())
        return false;
    result.fraction = out.fraction;
    result.normal = out.normal;
    const PkShape* leaf = out.rootCollidable != nullptr
                              ? GetLeafShape(out.rootCollidable->Shape(), out.keys, kPkMaxRayKeys, false)
                              : nullptr;
    result.convexRadius = leaf != nullptr ? leaf->ConvexRadius() : 0.0f;
    return true;
}

vec3 KitPhysicsWorld::OriginOffset() const { return -WorldToPhysics(vec3()); }

int32_t KitPhysicsWorld::GetPenetratingEntities(const PkCollidable& query, Array<TrackedEntry>& out) const {
    if (m_world == nullptr)
        return static_cast<int32_t>(out.Count());
    PkAllCdBodyPairCollector pairs;
    PkWorldCaster caster;
    caster.GetPenetrations(*m_world, query, pairs);
    const uint32_t first = out.Count();
    for (int i = 0; i < pairs.HitCount(); ++i) {
        TrackedEntry entry;
        entry.Fill(*pairs.Hit(i).b);
        bool seen = false;
        for (uint32_t j = first; j < out.Count() && !seen; ++j)
            seen = out[j].entity == entry.entity;
        if (!seen)
            out.PushBack(static_cast<TrackedEntry&&>(entry));
    }
    return static_cast<int32_t>(out.Count());
}

int32_t KitPhysicsWorld::GetEntitiesInRadius(const vec3& centre, float radius, Array<TrackedEntry>& out,
                                             uint32_t query) const {
    // The shared sphere is reshaped here.
    YX_ASSERT_MSG(IsMainThread(), "GetEntitiesInRadius off the main thread");
    PkSphereShape* sphere = PhysicsSystem::GetSphere();
    if (m_world == nullptr || sphere == nullptr || !Finite(centre) || !std::isfinite(radius) || radius < 0.0f ||
        !sphere->SetRadius(radius))
        return static_cast<int32_t>(out.Count());
    PkWorldObject* probe =
        PkWorldObject::Create(PkBroadPhaseType::Phantom, sphere, Transform{WorldToPhysics(centre), quat()}, query);
    if (probe == nullptr)
        return static_cast<int32_t>(out.Count());
    const int32_t count = GetPenetratingEntities(probe->Collidable(), out);
    probe->RemoveReference();
    return count;
}

int32_t KitPhysicsWorld::ClipToBroadPhase(const vec3& start, vec3& target) const {
    if (m_world == nullptr)
        return -1;
    const Box3& box = m_world->GetSettings().broadPhaseBox;
    const vec3 lo = box.min + vec3(10, 10, 10), hi = box.max - vec3(10, 10, 10);
    const float s[3] = {start.x, start.y, start.z};
    const float t[3] = {target.x, target.y, target.z};
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        if (!(s[i] >= l[i] && s[i] <= h[i]))
            return -1;
        inside = inside && t[i] >= l[i] && t[i] <= h[i];
    }
    if (inside)
        return 0;
    const vec3 d = target - start;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const vec3 u = length > 0.0f ? d * (1.0f / length) : vec3();
    const float ud[3] = {u.x, u.y, u.z};
    float best = 3.4028235e38f;
    for (int i = 0; i < 3; ++i) {
        float distance = 3.4028235e38f;
        if (ud[i] < 0.0f)
            distance = (l[i] - s[i]) / ud[i];
        else if (ud[i] > 0.0f)
            distance = (h[i] - s[i]) / ud[i];
        if (!std::isfinite(distance) || distance < 0.0f)
            distance = 3.4028235e38f;
        best = distance < best ? distance : best;
    }
    target = start + u * best;
    return 1;
}

}  // namespace Yx

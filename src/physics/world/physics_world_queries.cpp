#include <cmath>

#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_shape.h"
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

}  // namespace Yx

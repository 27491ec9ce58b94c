/*
 * Answers ray casts, overlap queries and swept-shape casts against the kit world, and turns kit
 * results into the engine's hit and entry records. A query converts world positions to physics
 * space, runs a kit caster into a collector, then fills records with the position, normal,
 * material and entity. Ray results pass through FillHitFromRayOutput and contact points through
 * FillHitFromCdPoint, and both use the same material lookup. Overwriting a record can release an
 * entity handle, which is why the fill functions check the thread first. Queries on the shared
 * sphere must run on the main thread, while the sphere casts build their own probe.
 */
#include <cmath>
#include <new>

#include "core/assert.h"
#include "core/thread.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_collectors.h"
#include "physics/world/physics_component_hooks.h"
#include "physics/world/physics_system.h"
#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_world_caster.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace Yx {

namespace {

// A record a query overwrites or drops: off the main thread it must hold no
// handle, so that no slot is freed at a moment that depends on scheduling.
void CheckWritable(const RayHit& hit) {
    YX_ASSERT_MSG(hit.entity.IsEmpty() || IsMainThread(), "a worker's query releases an entity handle");
    (void)hit;
}

const Component* PhysicsOf(const Entity* entity) {
    return entity != nullptr ? entity->GetCachedComponent(kEntityCache_Physics) : nullptr;
}

// The most entries a box cache may hold for a group cast to use it.
constexpr int kMaxBoxCacheEntries = 64;

// The kit's two cast tolerances of the engine's linear casts.
constexpr float kCastTolerance = 1.1920929e-07f;

}  // namespace

// The meaning of the user data depends on the kind of object. A rigid body's is read as its
// Component, or null for a body with no entity; other objects go through GetEntityOfObject. The
// cast is unchecked, so whoever creates a rigid body must store nothing else there.
Entity* GetEntityOfCdBody(const PkCollidable& root) {
    const PkWorldObject* owner = root.Owner();
    if (owner == nullptr)
        return nullptr;
    if (owner->AsRigidBody() != nullptr) {
        const auto* component = reinterpret_cast<const Component*>(owner->UserData());
        return component != nullptr ? component->GetEntity() : nullptr;
    }
    return GetEntityOfObject(*owner);
}

bool IsHitOfEntity(const PkContactBody& body, const Entity* ignore) {
    // Without this test a body that has no entity would compare equal to a null ignore and be
    // dropped from the results.
    if (ignore == nullptr)
        return false;
    const PkCollidable* root = body.RootCollidable();
    return root != nullptr && GetEntityOfCdBody(*root) == ignore;
}

void TriggerPointCollector::AddCdPoint(const PkRootContactPoint& point) {
    const PkCollidable* other = point.collidableB;
    const PkWorldObject* owner = other != nullptr ? other->Owner() : nullptr;
    // Objects that are not rigid bodies count only when they carry the trigger-point property. A
    // collidable with no owner passes this test and is kept.
    if (owner != nullptr && owner->AsRigidBody() == nullptr && !owner->HasProperty(kPhysProp_TriggerPointPhantom))
        return;
    if (!m_ignore.IsEmpty() && other != nullptr) {
        // The handle is only compared: a dead entity's stays reserved by
        // the list, so it can name no other entity.
        const Entity* entity = GetEntityOfCdBody(*other);
        if (entity != nullptr && m_ignore.Find(entity->Handle()) >= 0)
            return;
    }
    PkAllCdPointCollector::AddCdPoint(point);
}

// Clears the collected points on any thread, but prunes dead entities from the ignore list only on
// the main thread, since removing an entry gives up its handle.
void TriggerPointCollector::Purge() {
    Reset();
    if (!IsMainThread())
        return;
    // Walks backwards because RemoveAtSwap moves the last entry into the gap. That entry has
    // already been examined, so none is skipped.
    for (uint32_t i = m_ignore.Count(); i-- > 0;)
        if (m_ignore.Resolve(i) == nullptr)
            m_ignore.RemoveAtSwap(i);
}

void TrackedEntry::Fill(const PkCollidable& collidable) {
    filterWord = collidable.FilterInfo();
    const PkWorldObject* owner = collidable.Owner();
    const PkRigidBody* body = owner != nullptr ? owner->AsRigidBody() : nullptr;
    entity.Set(GetEntityOfCdBody(collidable));
    if (body != nullptr) {
        const float inverse = body->InverseMass();
        // An inverse mass of 0 means a body that forces cannot move, and it is recorded as mass 0
        // rather than divided by. An inverse of 0.25 gives a mass of 4.
        mass = inverse != 0.0f ? 1.0f / inverse : 0.0f;
        velocity = body->LinearVelocity();
    } else {
        mass = 0.0f;
        velocity = vec3();
    }
}

void TrackedEntry::FillFromObject(const PkWorldObject& object) {
    // Reads the user data as a Component without asking what kind of object it is, so the caller
    // must pass an object whose user data is a Component or null.
    const auto* component = reinterpret_cast<const Component*>(object.UserData());
    entity.Set(component != nullptr ? component->GetEntity() : nullptr);
    filterWord = object.Collidable().FilterInfo();
    velocity = vec3();
    mass = 0.0f;
}

void PhysicsContact::FillFromContactPoint(const PkCollidable& collidable, const PkRootContactPoint& point) {
    other.Fill(collidable);
    position = point.position;
    // The kit packs the separation into the fourth component of the normal, so one vector yields
    // both distance and normal.
    distance = point.normal.w;
    normal = vec3(point.normal.x, point.normal.y, point.normal.z);
    value = 0.0f;
}

// Follows the shape keys from the root through nested containers to the shape that was hit. It can
// stop at a container: an extended mesh is returned whole because its sub-part is read from the
// key, and a container whose key names no child shape is itself the answer. When the keys run out,
// descend chooses between taking first children down to a leaf and returning the container
// reached.
const PkShape* GetLeafShape(const PkShape* shape, const PkShapeKey* keys, int depth, bool ray, bool descend) {
    while (shape != nullptr && shape->IsContainer()) {
        const bool tree = shape->Type() == PkShapeType::BvTree;
        // A ray names a tree's key twice: the tree's level, the collection's.
        const int used = ray && tree ? 2 : 1;
        if (keys != nullptr && depth >= used && keys[used - 1] != kPkKeyEnd) {
            const PkShapeKey key = keys[used - 1];
            // A clear top bit marks a triangle key and a set one a child shape. For a ray with
            // keys {k0, 7}, a tree uses 7, finds the bit clear and returns its collection if that
            // is an extended mesh; 0x80000003 would go to ChildByKey instead.
            const bool triangle = (key & 0x80000000u) == 0;
            if (triangle && shape->Type() == PkShapeType::ExtendedMesh)
                return shape;
            if (triangle && tree) {
                const PkShape* collection = static_cast<const PkBvTreeShape*>(shape)->Collection();
                if (collection->Type() == PkShapeType::ExtendedMesh)
                    return collection;
            }
            const PkShape* child = shape->ChildByKey(key);
            if (child == nullptr)
                return shape;  // a triangle of a mesh or heightfield
            shape = child;
            keys += used;
            depth -= used;
            continue;
        }
        if (!descend)
            return shape;
        const PkShape* child = shape->ChildByKey(shape->FirstKey());
        if (child == nullptr)
            return shape;
        shape = child;
        // The remaining keys belong to a path that was not followed, so they are dropped and
        // deeper containers also take their first child.
        keys = nullptr;
        depth = 0;
    }
    return shape;
}

// Picks the material in order of precedence: the component's override, then what the leaf shape
// says, then the component's default. A value of 0 means "not set" at each step, so material 0
// can't be stated by an override or a shape.
int32_t KitPhysicsWorld::GetShapeMaterial(int depth, bool ray, const PkCollidable& root, const PkShapeKey* keys) {
    const PkShape* leaf = GetLeafShape(root.Shape(), keys, depth, ray, true);
    const Component* physics = PhysicsOf(GetEntityOfCdBody(root));
    if (const int32_t override = PhysicsMaterialOverride(physics))
        return override;
    int32_t material = 0;
    if (leaf != nullptr && leaf->Type() == PkShapeType::ExtendedMesh) {
        const auto* mesh = static_cast<const PkExtendedMeshShape*>(leaf);
        PkShapeKey last = kPkKeyEnd;
        // The list ends at kPkKeyEnd or at depth, and the last real key is the innermost one,
        // which holds the sub-part index. With keys {3, 9, end} the loop leaves 9.
        for (int i = 0; keys != nullptr && i < depth && i < kPkMaxRayKeys && keys[i] != kPkKeyEnd; ++i)
            last = keys[i];
        const int part = last != kPkKeyEnd ? PkExtendedMeshShape::SubPartOfKey(last, mesh->SubPartIndexBits()) : -1;
        if (part >= 0 && part < mesh->SubPartCount()) {
            const PkMeshSubPart data = mesh->SubPart(part);
            // The sub-part's first material stands for all its triangles; an empty material list
            // leaves 0 and so falls back to the default.
            material = data.materialCount > 0 && data.materials != nullptr ? data.materials[0] : 0;
        }
    } else if (leaf != nullptr) {
        // Shapes other than extended meshes keep their material in bits 16 to 23 of the user data:
        // 0x00050000 gives 5.
        material = static_cast<int32_t>((leaf->UserData() >> 16) & 0xFF);
    }
    return material != 0 ? material : PhysicsDefaultMaterial(physics);
}

// Takes a physics-space position. A heightfield has one shape for the whole ground, so its
// material is looked up by place and not by key.
int32_t KitPhysicsWorld::GetMaterialAtHit(const vec3& physicsPos, const PkCollidable& root, const PkShapeKey* keys,
                                          bool ray) const {
    const PkShape* shape = root.Shape();
    // Only the Game world has a kit world, so a heightfield's entity lives
    // in this world.
    if (shape != nullptr && shape->Type() == PkShapeType::SampledHeightField)
        return GetEntityOfCdBody(root) != nullptr ? GetMaterialAt(PhysicsToWorld(physicsPos)) : kPhysicsDefaultMaterial;
    return GetShapeMaterial(kPkMaxRayKeys, ray, root, keys);
}

// Applies the same precedence as GetShapeMaterial to a hit already filled, for a component the
// caller chooses. Without a component the hit's material stands unchanged.
int32_t KitPhysicsWorld::GetComponentMaterial(const RayHit& hit, const Component* physics) {
    if (physics == nullptr)
        return hit.material;
    if (const int32_t override = PhysicsMaterialOverride(physics))
        return override;
    return hit.material != 0 ? hit.material : PhysicsDefaultMaterial(physics);
}

// Mind the parameter order: the end comes before the start. Both are world positions, so the hit
// position is interpolated in world space and converted only for the material lookup. With start x
// 0, end x 8 and fraction 0.25 the hit lies at x 2. The direction is the full ray vector and is
// not normalised.
void KitPhysicsWorld::FillHitFromRayOutput(const vec3& end, const vec3& start, RayHit& hit,
                                           const PkRayOutput& out) const {
    CheckWritable(hit);
    const float f = out.fraction;
    hit.fraction = f;
    hit.position = start * (1.0f - f) + end * f;
    hit.direction = end - start;
    hit.normal = vec3(out.normal.x, out.normal.y, out.normal.z);
    const vec3 physicsPos = WorldToPhysics(hit.position);
    hit.material = out.rootCollidable ? GetMaterialAtHit(physicsPos, *out.rootCollidable, out.keys, true) : 0;
    hit.entity.Set(out.rootCollidable ? GetEntityOfCdBody(*out.rootCollidable) : nullptr);
}

// Own is the caller's probe, and the other side of the pair is described. The probe may be either
// A or B, and the keys must come from the same side as the collidable, or they would be followed
// through the wrong shape. There is no ray here, so direction simply repeats the normal.
void KitPhysicsWorld::FillHitFromCdPoint(const PkRootContactPoint& point, RayHit& hit, const PkCollidable* own) const {
    CheckWritable(hit);
    // The meaning follows the query: after a linear cast this is the fraction of the sweep, after
    // a closest-point query the separation.
    hit.fraction = point.Distance();
    hit.position = PhysicsToWorld(point.position);
    hit.normal = vec3(point.normal.x, point.normal.y, point.normal.z);
    hit.direction = hit.normal;
    const bool otherIsA = point.collidableA != own;
    const PkCollidable* other = otherIsA ? point.collidableA : point.collidableB;
    const PkShapeKey* keys = otherIsA ? point.keysA : point.keysB;
    hit.material = other != nullptr ? GetMaterialAtHit(point.position, *other, keys, false) : 0;
    hit.entity.Set(other != nullptr ? GetEntityOfCdBody(*other) : nullptr);
}

// Takes physics-space points. When there is no world or a point is not finite, the collector is
// left as it was, so callers see no hits rather than an error.
void KitPhysicsWorld::CastRayWithCollector(const PkRayInput& ray, PkRayHitCollector& collector) const {
    if (m_world != nullptr && IsFinite(ray.from) && IsFinite(ray.to))
        AsyncWorldRayCaster().CastRay(*m_world, ray, collector);
}

int32_t KitPhysicsWorld::CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                                 const Entity* ignore) const {
    if (m_world == nullptr || hits == nullptr || max <= 0 || !IsFinite(from) || !IsFinite(to))
        return 0;
    // An entity without a physics component has nothing to filter out, so the collectors get null
    // and skip the comparison.
    if (PhysicsOf(ignore) == nullptr)
        ignore = nullptr;
    PkRayInput ray;
    ray.from = WorldToPhysics(from);
    ray.to = WorldToPhysics(to);
    ray.filterInfo = query;
    // A single hit uses the closest-hit collector, which spares gathering and sorting every hit
    // along the ray.
    if (max == 1) {
        FilteredClosestRayHitCollector closest(ignore);
        CastRayWithCollector(ray, closest);
        if (!closest.HasHit())
            return 0;
        FillHitFromRayOutput(to, from, hits[0], closest.Hit());
        return 1;
    }
    FilteredAllRayHitCollector all(ignore);
    CastRayWithCollector(ray, all);
    // Sorting must come before the cut to max, so that the sort order and not the order of
    // discovery decides which hits are kept.
    all.SortHits();
    const int32_t count = all.HitCount() < max ? all.HitCount() : max;
    for (int32_t i = 0; i < count; ++i)
        FillHitFromRayOutput(to, from, hits[i], all.Hit(i));
    return count;
}

int32_t KitPhysicsWorld::CastRays(const vec3* starts, const vec3* ends, int32_t count, Array<RayHit>& out,
                                  uint32_t query, bool keepIndex, const Entity* ignore) const {
    return CastRayBatch(starts, vec3(), ends, count, out, query, keepIndex, ignore, false);
}

// Null starts make every ray begin at origin. Only this form lets the batch try a box cache.
int32_t KitPhysicsWorld::CastRaysFromPoint(const vec3& origin, const vec3* targets, int32_t count, Array<RayHit>& out,
                                           uint32_t query, bool keepIndex, const Entity* ignore) const {
    return CastRayBatch(nullptr, origin, targets, count, out, query, keepIndex, ignore, true);
}

// Casts n rays as one group, each with its own closest-hit collector. With keepIndex, out has n
// entries, out[i] belongs to ray i, and the result is one past the last ray that hit; otherwise
// hits are packed from the front and the result is their number. If rays 0 and 2 of four hit, the
// results are 3 and 2 respectively.
int32_t KitPhysicsWorld::CastRayBatch(const vec3* starts, const vec3& origin, const vec3* ends, int32_t count,
                                      Array<RayHit>& out, uint32_t query, bool keepIndex, const Entity* ignore,
                                      bool boxCache) const {
    if (m_world == nullptr || count <= 0 || ends == nullptr)
        return 0;
    if (PhysicsOf(ignore) == nullptr)
        ignore = nullptr;
    const auto n = static_cast<uint32_t>(count);
    auto start = [&](uint32_t i) -> const vec3& { return starts != nullptr ? starts[i] : origin; };
    // Scratch from the thread's kit stack: inputs, collectors and the
    // collectors' addresses, freed in reverse order at the end of the scope.
    PkStackBlock inputBlock(sizeof(PkRayInput) * n);
    PkStackBlock collectorBlock(sizeof(FilteredClosestRayHitCollector) * n);
    PkStackBlock listBlock(sizeof(PkRayHitCollector*) * n);
    // Checked before any object is built in the scratch, so this exit has nothing to destroy and
    // leaves out untouched.
    if (inputBlock.Get() == nullptr || collectorBlock.Get() == nullptr || listBlock.Get() == nullptr)
        return 0;
    auto* rays = static_cast<PkRayInput*>(inputBlock.Get());
    auto* collectors = static_cast<FilteredClosestRayHitCollector*>(collectorBlock.Get());
    auto* list = static_cast<PkRayHitCollector**>(listBlock.Get());
    Box3 box;
    bool haveBox = false;
    for (uint32_t i = 0; i < n; ++i) {
        PkRayInput* ray = ::new (rays + i) PkRayInput();
        ray->from = WorldToPhysics(start(i));
        ray->to = WorldToPhysics(ends[i]);
        ray->filterInfo = query;
        list[i] = ::new (collectors + i) FilteredClosestRayHitCollector(ignore);
        // The ray keeps its slot because the group cast takes count rays and the loop below reads
        // collector i for ray i. Leaving by continue also keeps the bad point out of the box.
        if (!IsFinite(ray->from) || !IsFinite(ray->to)) {
            // Nothing to cast: a ray of no length hits nothing.
            ray->from = ray->to = vec3();
            list[i]->SetEarlyOutFraction(0.0f);
            continue;
        }
        // The first usable ray seeds the box with its own start, so the box never includes a point
        // that no ray touches.
        if (!haveBox)
            box = Box3(ray->from, ray->from);
        haveBox = true;
        box.ExpandToPoint(ray->from);
        box.ExpandToPoint(ray->to);
    }
    {
        // This scope gives the cache's stack block back straight after the cast, before the blocks
        // taken earlier, as a stack requires.
        PkBroadPhaseBoxCache cache;
        bool cached = false;
        void* cacheMemory = nullptr;
        size_t cacheBytes = 0;
        if (boxCache && n > 1 && haveBox)
            cacheBytes = (m_world->BoxCacheBytes(box) + 16) & ~size_t(15);
        PkStackBlock cacheBlock(cacheBytes);
        if (cacheBytes != 0 && (cacheMemory = cacheBlock.Get()) != nullptr)
            cached = m_world->FillBoxCache(box, cacheMemory, cacheBytes, &cache);
        // A group cast tests every cache entry against every ray: past a few
        // dozen entries the broad phase's own walk is faster. The answers are
        // the same either way.
        cached = cached && cache.count <= kMaxBoxCacheEntries;
        AsyncWorldRayCaster().CastRayGroup(*m_world, rays, count, list, cached ? &cache : nullptr);
    }
    int32_t result = 0;
    if (keepIndex) {
        // Resize drops the entries past n and with them their handles, so those are checked first.
        for (uint32_t k = n; k < out.Count(); ++k)
            CheckWritable(out[k]);
        out.Resize(n);
    } else {
        out.Reserve(n);
    }
    for (uint32_t i = 0; i < n; ++i) {
        FilteredClosestRayHitCollector& collector = collectors[i];
        if (collector.HasHit()) {
            if (keepIndex) {
                FillHitFromRayOutput(ends[i], start(i), out[i], collector.Hit());
                result = static_cast<int32_t>(i) + 1;
            } else {
                // Hits are packed in ray order. Old entries beyond the new index are checked
                // before Resize drops them, and out grows by one with each further hit.
                const auto index = static_cast<uint32_t>(result++);
                for (uint32_t k = index + 1; k < out.Count(); ++k)
                    CheckWritable(out[k]);
                out.Resize(index + 1);
                FillHitFromRayOutput(ends[i], start(i), out[index], collector.Hit());
            }
        }
        // The collectors were built by placement new in raw stack memory, so each one, hit or not,
        // needs its destructor called by hand before the block goes.
        collector.~FilteredRayHitCollector();
    }
    return result;
}

// Unlike CastRay, this takes points already in physics space and adds no origin offset. The result
// is reset first, so a miss leaves default values. The leaf search does not descend past the keys,
// so the radius may be that of a container.
bool KitPhysicsWorld::CastClosest(const ClosestHitRayInput& input, ClosestHitRayResult& result) const {
    result = ClosestHitRayResult();
    if (m_world == nullptr || !IsFinite(input.from) || !IsFinite(input.to))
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
                              ? GetLeafShape(out.rootCollidable->Shape(), out.keys, kPkMaxRayKeys, true, false)
                              : nullptr;
    result.convexRadius = leaf != nullptr ? leaf->ConvexRadius() : 0.0f;
    return true;
}

// The world origin in physics space is the offset negated, so negating again recovers it: an
// origin mapped to x -100 means an offset of x 100.
vec3 KitPhysicsWorld::OriginOffset() const { return -WorldToPhysics(vec3()); }

// Appends to out and returns its total count, earlier entries included. An entity with several
// overlapping bodies is added once per call, with the filter word, mass and velocity of the first
// body reported.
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
        // The search starts at first, so entries the caller already had are not compared and may
        // appear again.
        for (uint32_t j = first; j < out.Count() && !seen; ++j)
            seen = out[j].entity == entry.entity;
        if (!seen)
            out.PushBack(static_cast<TrackedEntry&&>(entry));
    }
    return static_cast<int32_t>(out.Count());
}

// On any failure out is unchanged and its present count is returned, so the result alone does not
// tell failure from an empty area. The shared sphere keeps the last radius set here, so other
// users must set their own before use.
int32_t KitPhysicsWorld::GetEntitiesInRadius(const vec3& centre, float radius, Array<TrackedEntry>& out,
                                             uint32_t query) const {
    // The shared sphere is reshaped here.
    YX_ASSERT_MSG(IsMainThread(), "GetEntitiesInRadius off the main thread");
    PkSphereShape* sphere = PhysicsSystem::GetSphere();
    if (m_world == nullptr || sphere == nullptr || !IsFinite(centre) || !std::isfinite(radius) || radius < 0.0f ||
        !sphere->SetRadius(radius))
        return static_cast<int32_t>(out.Count());
    PkWorldObject* probe =
        PkWorldObject::Create(PkBroadPhaseType::Phantom, sphere, Transform{WorldToPhysics(centre), quat()}, query);
    if (probe == nullptr)
        return static_cast<int32_t>(out.Count());
    const int32_t count = GetPenetratingEntities(probe->Collidable(), out);
    // The probe was never added to a world; dropping this reference ends its use, and must wait
    // until the query has finished reading its collidable.
    probe->RemoveReference();
    return count;
}

// Appends one record for each contact point, so a body touched in several places can appear
// several times. The position is in world space and is converted for the probe.
int32_t KitPhysicsWorld::GetShapeContacts(const vec3& position, const quat& rotation, const PkShape& shape,
                                          uint32_t filter, Array<RayHit>& out) const {
    YX_ASSERT_MSG(IsMainThread(), "GetShapeContacts off the main thread");
    if (m_world == nullptr || !IsFinite(position))
        return static_cast<int32_t>(out.Count());
    // The probe takes a reference of its own; the caller's shape is unchanged.
    PkWorldObject* probe = PkWorldObject::Create(PkBroadPhaseType::Phantom, const_cast<PkShape*>(&shape),
                                                 Transform{WorldToPhysics(position), rotation}, filter);
    if (probe == nullptr)
        return static_cast<int32_t>(out.Count());
    PkAllCdPointCollector points;
    PkWorldCaster caster;
    caster.GetClosestPoints(*m_world, probe->Collidable(), points);
    // Distance, then the bodies' ids: the same order on every peer.
    points.Sort();
    for (int i = 0; i < points.HitCount(); ++i) {
        RayHit hit;
        FillHitFromCdPoint(points.Hit(i), hit, &probe->Collidable());
        out.PushBack(hit);
    }
    probe->RemoveReference();
    return static_cast<int32_t>(out.Count());
}

// True means the query was made, even if it found nothing. It runs through GetShapeContacts and so
// shares its main-thread rule.
bool KitPhysicsWorld::GetClosestPointsToSphere(const vec3& centre, float radius, const vec3& end, Array<RayHit>& hits,
                                               uint32_t filter, bool) const {
    if (m_world == nullptr || !IsFinite(centre) || !IsFinite(end) || !std::isfinite(radius) || radius <= 0.0f)
        return false;
    // The sphere swept from centre to end is a capsule between them.
    const vec3 a = WorldToPhysics(centre), b = WorldToPhysics(end);
    PkShape* shape = nullptr;
    // Equal ends would give a capsule of no length, so a plain sphere is used. The capsule's ends
    // are relative to centre, where GetShapeContacts places the probe, hence (0, 0, 0) and b - a.
    if (a == b)
        shape = PkSphereShape::Create(radius);
    else
        shape = PkCapsuleShape::Create(vec3(0, 0, 0), b - a, radius);
    if (shape == nullptr)
        return false;
    Array<RayHit> contacts(kMEMTAG_Container);
    GetShapeContacts(centre, quat(), *shape, filter, contacts);
    shape->RemoveReference();
    // The contacts come nearest first, ties by the bodies' ids; the first
    // of each entity is kept (bodies without an entity each count).
    for (uint32_t i = 0; i < contacts.Count(); ++i) {
        const Entity* entity = contacts[i].entity.Peek();
        bool seen = false;
        // The search covers all of hits, including what the caller passed in, so an entity already
        // listed is not added again. Contacts A at 0.1, B at 0.3 and A at 0.5 leave A at 0.1 and B
        // at 0.3.
        for (uint32_t j = 0; entity != nullptr && j < hits.Count() && !seen; ++j)
            seen = hits[j].entity.Peek() == entity;
        if (!seen)
            hits.PushBack(contacts[i]);
    }
    return true;
}

// Keeps a cast inside the broad phase box shrunk by 10 on each side. Answers 0 when the target is
// already inside, 1 when it was moved back along the cast, and -1 when there is no world or the
// start lies outside. Both points are in physics space.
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
        // Written as a negated range test so that a NaN, which fails every comparison, is also
        // refused.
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
    // Finds the distance along the cast to the boundary plane it heads for on each axis and keeps
    // the smallest, which is where it leaves the box. From x 0 towards x 200 with an upper limit
    // of 90, the x distance is 90 and the target becomes x 90. An axis without movement keeps the
    // largest float and so never wins.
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

// Answers 0 when the cast was made, whether or not it hit, and -1 when it was not. The target is
// clipped in a copy, so the caller's input stays as it was.
int32_t KitPhysicsWorld::LinearCast(const PkLinearCastInput& input, const PkCollidable& cast, PkCdPointCollector& hits,
                                    PkCdPointCollector* startPoints) const {
    if (m_world == nullptr || !IsFinite(cast.GetTransform().position) || !IsFinite(input.to))
        return -1;
    PkLinearCastInput clipped = input;
    const int32_t clip = ClipToBroadPhase(cast.GetTransform().position, clipped.to);
    if (clip < 0)
        return clip;
    AsyncWorldLinearCaster().LinearCast(*m_world, cast, clipped, hits, startPoints);
    return 0;
}

int32_t KitPhysicsWorld::LinearCastAll(const vec3& target, const PkCollidable& cast, Array<RayHit>& out,
                                       bool includeStart) const {
    PkLinearCastInput input;
    input.to = WorldToPhysics(target);
    input.maxExtraPenetration = kCastTolerance;
    input.startPointTolerance = kCastTolerance;
    PkAllCdPointCollector hits;
    // A cast that is not made reports no hits: out empties.
    LinearCast(input, cast, hits, includeStart ? &hits : nullptr);
    hits.Sort();
    const auto count = static_cast<uint32_t>(hits.HitCount());
    // Entries about to be dropped are checked here; those that stay are checked as they are
    // filled.
    for (uint32_t i = count; i < out.Count(); ++i)
        CheckWritable(out[i]);
    out.Resize(count);
    for (uint32_t i = 0; i < count; ++i)
        FillHitFromCdPoint(hits.Hit(static_cast<int>(i)), out[i], &cast);
    return static_cast<int32_t>(count);
}

// Writes to out only on a hit, so a caller can preset a value such as a fraction above 1 and
// recognise a miss by it.
bool KitPhysicsWorld::LinearCastClosest(const PkCollidable& cast, const vec3& target, RayHit& out) const {
    PkLinearCastInput input;
    input.to = WorldToPhysics(target);
    input.maxExtraPenetration = kCastTolerance;
    input.startPointTolerance = kCastTolerance;
    PkClosestCdPointCollector closest;
    if (LinearCast(input, cast, closest, nullptr) < 0 || !closest.HasHit())
        return false;
    FillHitFromCdPoint(closest.Hit(), out, &cast);
    return true;
}

namespace {

// A sphere probe in no world, released at the end of the scope.
class SphereProbe {
public:
    SphereProbe(const vec3& physicsCentre, float radius, uint32_t query) {
        // The comparison is negated so that zero and negative radii are refused along with NaN.
        // The probe then stays empty and Get answers null, which users must test.
        if (!IsFinite(physicsCentre) || !std::isfinite(radius) || !(radius > 0.0f))
            return;
        PkSphereShape* sphere = PkSphereShape::Create(radius);
        if (sphere == nullptr)
            return;
        m_object = PkWorldObject::Create(PkBroadPhaseType::Phantom, sphere, Transform{physicsCentre, quat()}, query);
        // Gives up the creator's reference, leaving the object as the shape's holder, so releasing
        // the object also lets go of the shape. It runs even if Create failed, so the sphere does
        // not leak.
        sphere->RemoveReference();
    }
    ~SphereProbe() {
        if (m_object != nullptr)
            m_object->RemoveReference();
    }
    // A copy would hold the same pointer without a reference of its own, and both destructors
    // would release it.
    SphereProbe(const SphereProbe&) = delete;
    SphereProbe& operator=(const SphereProbe&) = delete;
    const PkCollidable* Get() const { return m_object != nullptr ? &m_object->Collidable() : nullptr; }

private:
    PkWorldObject* m_object = nullptr;
};

}  // namespace

// Each call makes its own sphere instead of reshaping the shared one, so it carries no main-thread
// assertion. If no probe can be made, the result is 0 and out is not touched.
int32_t KitPhysicsWorld::LinearCastSphere(const vec3& centre, float radius, const vec3& target, Array<RayHit>& out,
                                          uint32_t query, bool includeStart) const {
    if (m_world == nullptr)
        return 0;
    SphereProbe probe(WorldToPhysics(centre), radius, query);
    return probe.Get() != nullptr ? LinearCastAll(target, *probe.Get(), out, includeStart) : 0;
}

bool KitPhysicsWorld::LinearCastSphereClosest(const vec3& centre, float radius, const vec3& target, RayHit& out,
                                              uint32_t query) const {
    if (m_world == nullptr)
        return false;
    SphereProbe probe(WorldToPhysics(centre), radius, query);
    // The null test comes first because LinearCastClosest takes a reference; a missing probe
    // counts as a miss and leaves out unchanged.
    return probe.Get() != nullptr && LinearCastClosest(*probe.Get(), target, out);
}

}  // namespace Yx

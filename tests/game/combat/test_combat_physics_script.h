// ScriptedCombatPhysics: combat's physics queries answered from a script,
// installed while it lives. The test scripts the ray hits (by distance, a
// negative one for a penetration), the bodies a sphere meets (in the
// script's order, as the real world answers in its own: every peer sees the
// same), the contacts of a shape, the ground and the gravity; each query
// is also logged in the shared call log.
//
// CastRay gives the closest hit for a maximum of 1, otherwise the hits
// nearest first (equal distances in script order) up to the maximum; a
// zero-length ray is answered like any other. Every record holds a counted
// handle of its entity, which the caller releases with the record.
//
// It also answers the ray batches (RaycastQueue, on whichever thread casts
// them: that path only reads the script and logs nothing) from batchHits,
// the hits scripted for a ray's end point, and the sphere casts from
// castHits; both by fraction, equal fractions by entity handle (a hit
// without an entity as -1), so the order is the same on every peer.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/combat/combat_physics.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/entity.h"
#include "physics/world/raycast_queue.h"

namespace Yx::test {

class ScriptedCombatPhysics : public CombatPhysics {
public:
    struct Hit {
        Hit(Entity* entity = nullptr, float distance = 0.0f) : entity(entity), distance(distance) {}
        Entity* entity = nullptr;  // null: a hit without an entity
        float distance = 0.0f;     // negative: a penetration
        vec3 position;
        vec3 normal{0.0f, 1.0f, 0.0f};
        int32_t material = 0;
    };

    // A hit of the rays of a batch that end at end.
    struct BatchHit {
        vec3 end;
        Hit hit;
    };

    ScriptedCombatPhysics()
        : m_previous(SetCombatPhysics(this)), m_previousCaster(RaycastQueue::SetRayCaster(&m_batches)) {}
    ~ScriptedCombatPhysics() override {
        RaycastQueue::SetRayCaster(m_previousCaster);
        SetCombatPhysics(m_previous);
    }
    ScriptedCombatPhysics(const ScriptedCombatPhysics&) = delete;
    ScriptedCombatPhysics& operator=(const ScriptedCombatPhysics&) = delete;

    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                    const Entity* ignore) const override {
        LogServiceCall("CombatPhysics::CastRay %d %u", max, query);
        lastRayTo = to;
        std::vector<const Hit*> order;
        for (const Hit& hit : rayHits)
            if (hit.entity == nullptr || hit.entity != ignore)
                order.push_back(&hit);
        std::stable_sort(order.begin(), order.end(),
                         [](const Hit* a, const Hit* b) { return a->distance < b->distance; });
        const int32_t count = std::min<int32_t>(int32_t(order.size()), std::max(max, 0));
        for (int32_t i = 0; i < count; ++i)
            Fill(*order[size_t(i)], hits[i]);
        return count;
    }

    int32_t GetEntitiesInRadius(const vec3& centre, float radius, uint32_t query,
                                Array<TrackedEntry>& out) const override {
        LogServiceCall("CombatPhysics::GetEntitiesInRadius %g %u", double(radius), query);
        for (size_t i = 0; i < bodies.size(); ++i) {
            Entity* entity = bodies[i];
            if (i < reaches.size() && reaches[i] > radius)
                continue;
            bool listed = false;
            for (const TrackedEntry& entry : out)
                listed = listed || (entity != nullptr && entry.entity.Handle() == entity->Handle());
            if (listed)
                continue;
            TrackedEntry entry;
            entry.entity.Set(entity);
            out.PushBack(entry);
        }
        return int32_t(out.Count());
    }

    int32_t GetShapeContacts(const vec3& position, const quat& rotation, const PkShape& shape, uint32_t filter,
                             Array<RayHit>& out) const override {
        LogServiceCall("CombatPhysics::GetShapeContacts %u", filter);
        for (const Hit& contact : contacts) {
            RayHit hit;
            Fill(contact, hit);
            out.PushBack(hit);
        }
        return int32_t(out.Count());
    }

    bool GetGroundHeight(vec3& position) const override {
        LogServiceCall("CombatPhysics::GetGroundHeight");
        if (!hasGround)
            return false;
        position.y = groundHeight;
        return true;
    }

    bool GetGroundHeightAndNormal(const vec3& position, float& height, vec3& normal) const override {
        LogServiceCall("CombatPhysics::GetGroundHeightAndNormal");
        normal = hasGround ? groundNormal : vec3(0.0f, 1.0f, 0.0f);
        height = groundHeight;
        return hasGround;
    }

    vec3 Gravity() const override { return gravity; }

    int32_t LinearCastSphere(const vec3& centre, float radius, const vec3& target, Array<RayHit>& out, uint32_t query,
                             bool includeStart) const override {
        LogServiceCall("CombatPhysics::LinearCastSphere %g %u %d", double(radius), query, includeStart);
        std::vector<const Hit*> order;
        for (const Hit& hit : castHits)
            order.push_back(&hit);
        SortByFractionThenHandle(order);
        out.Resize(uint32_t(order.size()));
        for (size_t i = 0; i < order.size(); ++i)
            Fill(*order[i], out[uint32_t(i)]);
        return int32_t(order.size());
    }

    // The end point of the last CastRay.
    mutable vec3 lastRayTo;

    // ---- The script.
    std::vector<Hit> rayHits;
    // The bodies a sphere meets, in order; null: a body without an entity.
    std::vector<Entity*> bodies;
    // When given, body i is met only by spheres of at least this radius.
    std::vector<float> reaches;
    std::vector<Hit> contacts;
    bool hasGround = false;
    float groundHeight = 0.0f;
    vec3 groundNormal{0.0f, 1.0f, 0.0f};
    vec3 gravity{0.0f, -9.8f, 0.0f};
    std::vector<BatchHit> batchHits;
    // The hits of every sphere cast (distance: the contact distance).
    std::vector<Hit> castHits;

    static void SortByFractionThenHandle(std::vector<const Hit*>& hits) {
        std::sort(hits.begin(), hits.end(), [](const Hit* a, const Hit* b) {
            if (a->distance != b->distance)
                return a->distance < b->distance;
            return HandleOf(*a) < HandleOf(*b);
        });
    }

private:
    static EntityHandle HandleOf(const Hit& hit) { return hit.entity != nullptr ? hit.entity->Handle() : kNoEntity; }

    class BatchCaster : public RaycastQueue::RayCaster {
    public:
        explicit BatchCaster(const ScriptedCombatPhysics& script) : m_script(script) {}
        int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                        const Entity* ignore) const override {
            std::vector<const Hit*> order;
            for (const BatchHit& scripted : m_script.batchHits)
                if (scripted.end == to && (scripted.hit.entity == nullptr || scripted.hit.entity != ignore))
                    order.push_back(&scripted.hit);
            SortByFractionThenHandle(order);
            const int32_t count = std::min<int32_t>(int32_t(order.size()), std::max(max, 0));
            for (int32_t i = 0; i < count; ++i)
                Fill(*order[size_t(i)], hits[i]);
            return count;
        }

    private:
        const ScriptedCombatPhysics& m_script;
    };

    static void Fill(const Hit& from, RayHit& to) {
        to.fraction = from.distance;
        to.position = from.position;
        to.normal = from.normal;
        to.material = from.material;
        to.entity.Set(from.entity);
    }

    CombatPhysics* m_previous;
    BatchCaster m_batches{*this};
    const RaycastQueue::RayCaster* m_previousCaster;
};

}  // namespace Yx::test

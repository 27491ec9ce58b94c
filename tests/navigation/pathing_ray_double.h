// A stand-in for the physics world's pathing queries: a list of axis-aligned
// boxes (slabs are thin boxes), each with its filter information, owner
// entity and stable id. A ray hits a box once, where it enters it; hits are
// delivered by fraction, then by id, whatever order the boxes were added in,
// until the collector's early-out fraction is 0.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "physics/world/pathing_ray_query.h"

namespace Yx::test {

class PathingRayDouble final : public PathingRayQuery {
public:
    struct Box {
        vec3 min;
        vec3 max;
        uint32_t filterInfo = 0;
        Entity* owner = nullptr;
        uint32_t id = 0;
    };

    PathingRayDouble() : m_previous(SetPathingRayQuery(this)) {}
    ~PathingRayDouble() override { SetPathingRayQuery(m_previous); }

    void Add(const Box& box) { boxes.push_back(box); }
    // A horizontal slab over the cells x0..x1, z0..z1 (whole cells), from
    // height y0 to y1.
    void AddSlab(int x0, int z0, int x1, int z1, float y0, float y1, uint32_t filterInfo = 0, Entity* owner = nullptr) {
        Add(Box{vec3(float(x0), y0, float(z0)), vec3(float(x1 + 1), y1, float(z1 + 1)), filterInfo, owner,
                uint32_t(boxes.size())});
    }

    void CastRay(const PathingRayInput& input, PathingRayHitCollector& collector) const override {
        ++casts;
        struct Found {
            float fraction;
            const Box* box;
        };
        std::vector<Found> found;
        const vec3 d = input.to - input.from;
        for (const Box& box : boxes) {
            float enter = 0.0f;
            float leave = 1.0f;
            bool miss = false;
            for (int axis = 0; axis < 3 && !miss; ++axis) {
                const float o = At(input.from, axis);
                const float v = At(d, axis);
                const float lo = At(box.min, axis) - At(offset, axis);
                const float hi = At(box.max, axis) - At(offset, axis);
                if (v == 0.0f) {
                    miss = o < lo || o > hi;
                    continue;
                }
                float t0 = (lo - o) / v;
                float t1 = (hi - o) / v;
                if (t0 > t1)
                    std::swap(t0, t1);
                enter = std::max(enter, t0);
                leave = std::min(leave, t1);
                miss = enter > leave;
            }
            if (!miss)
                found.push_back({enter, &box});
        }
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.fraction != b.fraction ? a.fraction < b.fraction : a.box->id < b.box->id;
        });
        for (const Found& f : found) {
            if (collector.GetEarlyOutFraction() <= 0.0f)
                break;
            PathingRayHit hit;
            hit.fraction = f.fraction;
            hit.normal = vec4(0, d.y > 0 ? -1.0f : 1.0f, 0, 0);
            hit.filterInfo = f.box->filterInfo;
            hit.root = reinterpret_cast<const PkCollidable*>(f.box);
            hit.owner = f.box->owner;
            collector.AddHit(hit);
        }
    }
    void GetBroadPhaseExtents(vec3& outMin, vec3& outMax) const override {
        outMin = vec3(-4096, -4096, -4096) - offset;
        outMax = vec3(4096, 4096, 4096) - offset;
    }
    vec3 OriginOffset() const override { return offset; }

    std::vector<Box> boxes;
    // World positions less this give the physics frame.
    vec3 offset;
    mutable int casts = 0;

private:
    static float At(const vec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

    const PathingRayQuery* m_previous;
};

}  // namespace Yx::test

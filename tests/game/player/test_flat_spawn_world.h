// A spawn-search world of flat ground for the player scripts' tests.
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "game/player/spawn_position_search.h"

namespace Yx::test {

// A world with ground at one height (2 unless set) and nothing on it.
class FlatSpawnWorld : public SpawnSearchWorld {
public:
    bool NavigationHeight(const vec3&, float, bool, float&) const override { return false; }
    Entity* TileOwner(const vec3&) const override { return nullptr; }
    bool GroundHeight(const vec3&, float& height) const override {
        height = groundHeight;
        return true;
    }
    void SweepSphere(const vec3& from, const vec3&, float, Array<SpawnSweepHit>& hits) const override {
        if (!solid)
            return;
        SpawnSweepHit hit;
        hit.fraction = 0.5f;
        hit.position = vec3(from.x, groundHeight, from.z);
        hit.normal = vec3(0.0f, 1.0f, 0.0f);
        hits.PushBack(hit);
    }
    SpawnHitBody BodyOf(Entity&) const override { return SpawnHitBody::kOther; }
    void OverlapSphere(const vec3&, float, uint32_t, Array<Entity*>&) const override {}
    bool solid = true;
    float groundHeight = 2.0f;
};

}  // namespace Yx::test

// The Game world the checksum benchmarks fill: entities made in one domain,
// each with a transform at a place of a 50-wide grid, destroyed with the
// world.
//
// Header-only, for one benchmark program each.
#pragma once

#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "sim/oxil_sim_world.h"

namespace Yx::bench {

class ChecksumBenchWorld {
public:
    explicit ChecksumBenchWorld(const char* domain) : m_world(WORLD_Game), m_domain(Name::Intern(domain)) {
        m_world.Init();
    }
    ~ChecksumBenchWorld() {
        m_domain.DestroyEntities();
        m_world.ProcessDestroyList();
    }
    ChecksumBenchWorld(const ChecksumBenchWorld&) = delete;
    ChecksumBenchWorld& operator=(const ChecksumBenchWorld&) = delete;

    // Entity number i ("Unit") with its transform.
    Entity* AddUnit(int i) {
        Entity* entity = Entity::Create(Name::Intern("Unit"), &m_world, &m_domain);
        auto* transform = new CoTransform;
        entity->AddComponent(transform);
        transform->SetRelPosition(vec3(float(i % 50), 0.5f, float(i / 50)));
        return entity;
    }
    OxilSimWorld& World() { return m_world; }

private:
    OxilSimWorld m_world;
    Domain m_domain;
};

}  // namespace Yx::bench

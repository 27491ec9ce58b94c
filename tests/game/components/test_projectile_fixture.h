// The projectiles' small world: the damageable fixture's Game world with
// the effect and audio doubles, a scripted sweep (the hits of each sweep
// given by the test, in its order) that records what was swept, a log of
// the messages entities receive, and a launch that makes the weapon's
// set-up calls in their order through combat's seam.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "game/combat/combat_gameplay.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/components/co_projectile.h"
#include "object/entity/message.h"
#include "object/reflection/rtti_type.h"
#include "physics/world/kit_physics_world.h"

namespace Yx::test {

// Answers each sweep with the next scripted list of hits (none when the
// script runs out) and records the sweep's ends.
class ScriptedSweeper : public ProjectileSweeper {
public:
    struct Hit {
        Entity* entity;
        vec3 position;
        vec3 normal;
    };
    ScriptedSweeper() : m_previous(SetProjectileSweeper(this)) {}
    ~ScriptedSweeper() override { SetProjectileSweeper(m_previous); }
    ScriptedSweeper(const ScriptedSweeper&) = delete;
    ScriptedSweeper& operator=(const ScriptedSweeper&) = delete;

    int32_t Sweep(CoProjectile&, const vec3& start, const vec3& end, RayHit* hits) override {
        sweeps.push_back({start, end});
        if (script.empty())
            return 0;
        const std::vector<Hit> next = script.front();
        script.pop_front();
        int32_t count = 0;
        for (const Hit& hit : next) {
            hits[count].position = hit.position;
            hits[count].normal = hit.normal;
            hits[count].entity.Set(hit.entity);
            ++count;
        }
        return count;
    }

    std::deque<std::vector<Hit>> script;
    std::vector<std::pair<vec3, vec3>> sweeps;

private:
    ProjectileSweeper* m_previous;
};

// "Type recipient" of every message delivered while it lives.
class MessageLog {
public:
    MessageLog() : m_previous(SetMessageTraceHook(&Record)) { Lines().clear(); }
    ~MessageLog() { SetMessageTraceHook(m_previous); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // How many messages of type reached the entity named recipient.
    static int Count(const char* type, const char* recipient) {
        int count = 0;
        for (const std::string& line : Lines())
            count += line == std::string(type) + " " + recipient ? 1 : 0;
        return count;
    }

private:
    static void Record(const Message& message, const RTTIObject& recipient) {
        const auto* entity = dynamic_cast<const Entity*>(&recipient);
        Lines().push_back(std::string(message.GetType().CStr()) + " " + (entity != nullptr ? entity->CStr() : "?"));
    }
    MessageTraceHook m_previous;
};

// The raw bits of a float as the trace writes them, and a vector.
inline std::string HexWord(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X ", word);
    return text;
}
inline std::string HexVector(const vec3& v) {
    return "< " + HexWord(std::bit_cast<uint32_t>(v.x)) + HexWord(std::bit_cast<uint32_t>(v.y)) +
           HexWord(std::bit_cast<uint32_t>(v.z)) + "> ";
}

class ProjectileFixture : public DamageableFixture {
protected:
    void TearDown() override {
        world.DestroyAllEntities();
        world.ProcessDestroyList();
        DamageableFixture::TearDown();
    }

    // A projectile at position, configured by setup before it is added.
    template <class Setup>
    CoProjectile* Projectile(const char* name, const vec3& position, Setup setup) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* projectile = new CoProjectile();
        projectile->SetAbsPosition(position);
        setup(*projectile);
        EXPECT_TRUE(entity->AddComponent(projectile));
        return projectile;
    }
    CoProjectile* Projectile(const char* name, const vec3& position = vec3()) {
        return Projectile(name, position, [](CoProjectile&) {});
    }
    // The weapon's set-up: owner, homing target (reported, as for an
    // opportunistic shot), the fields, the aimed point and the target
    // entity, through combat's seam.
    static void Launch(CoProjectile& projectile, Entity* owner, Entity* target, const vec3& aim,
                       const vec3& velocity = vec3(0, 0, 10)) {
        ProjectileLaunch launch;
        launch.owner = owner;
        launch.homingTarget = target;
        launch.reportTarget = target != nullptr;
        launch.target = aim;
        launch.hasTarget = true;
        launch.targetEntity = target;
        launch.launchVelocity = velocity;
        projectile.SetVelocity(velocity);
        EXPECT_TRUE(GetCombatGameplay().LaunchProjectile(*projectile.GetEntity(), launch));
    }
    // Moves the projectile by its velocity for one tick, then ticks it.
    static void Fly(CoProjectile& projectile, float dt = SimWorld::kBaseStep) {
        projectile.SetAbsPosition(projectile.GetAbsPosition() + projectile.GetVelocity() * dt);
        projectile.Tick(dt);
    }
    // The calls logged so far that start with prefix.
    static int Calls(const char* prefix) {
        int count = 0;
        for (const std::string& call : ServiceCalls())
            count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    RecordingEffectManager effects;
    RecordingAudioManager audio;
    ScriptedSweeper sweeper;
    MessageLog messages;
};

}  // namespace Yx::test

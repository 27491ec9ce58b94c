// Particles are presentation: a Game world ticked 300 times with emitters
// spawning, moving and dying around its entities (deferred into its ticks,
// sim-ticked and frame-updated), or all of them distance-culled, gives the
// same per-tick checksums, simulation random state and entity handles (also
// of entities made after an emitter's owner died) as the world ticked
// without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random_generator.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/entity_handle.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_services.h"
#include "render/particles/particle_test_systems.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// Shared by the game step, the particle tick and the frame update, so 300 ticks cover ten seconds
// for all three.
constexpr float kDt = 1.0f / 30.0f;

// kOff creates no particle manager and gives the baseline. kCulled makes the same emitter calls as
// kOn and differs in the focus query alone.
enum class Particles { kOff, kOn, kCulled };

vec3 FarFocus() { return vec3(1.0e6f, 0.0f, 0.0f); }

std::vector<std::string> RunGameWorld(Particles mode) {
    const bool particles = mode != Particles::kOff;
    const ParticleFocusQuery previousFocus = SetParticleFocusQuery(mode == Particles::kCulled ? &FarFocus : nullptr);
    // Handles and random numbers come from state that outlives a run, so each run puts both back
    // to the same start. Otherwise a second run could differ from the first whatever the particles
    // did.
    EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game));
    SimRandom().Seed(1234);
    SimWorld game(WORLD_Game);
    game.Init();
    EntityWorld::Register(&game);
    Domain domain(Name::Intern("ParticleOwners"));
    ParticleManager* manager = particles ? ParticleManager::Create(nullptr) : nullptr;
    auto system = test::MakeSystem(kDURATION_Infinite, 60.0f, 0.5f, 100.0f);
    system->emitterType = kEMITTER_Sphere;
    test::SetConstant(system->emitterLength, 2.0f);
    test::SetConstant(system->initialSpeed, 3.0f);
    test::SetConstant(system->noiseMagnitude, 1.0f);
    system->directionConeCos = vec2(1.0f, -1.0f);
    std::vector<Entity*> owners;
    std::vector<std::string> record;
    for (int tick = 0; tick < 300; ++tick) {
        // Ticks 0, 10, up to 290 make thirty owners in every mode; only the emitter attached to an
        // owner depends on the mode.
        if (tick % 10 == 0) {
            Entity* owner = Entity::Create(Name::Intern(("Owner" + std::to_string(tick)).c_str()), &game, &domain);
            owners.push_back(owner);
            if (manager != nullptr) {
                const ParticleEmitterHandle handle = manager->CreateEmitter(
                    system.get(), vec3(float(tick), 0.0f, 0.0f), quat::Identity(), 1.0f, 0, owner->Handle());
                manager->Resolve(handle)->Start(quat::Identity(), vec3(float(tick), 0.0f, 0.0f));
                // Every second emitter (ticks 0, 20, 40 and so on) is set to tick with the
                // simulation, and the others stay as created, so both ways run in one world.
                if (tick % 20 == 0)
                    manager->SetSimTicked(handle);
            }
        }
        // Ticks 24, 49, up to 299 destroy the oldest owner, twelve in all. It leaves the list at
        // once, so its handle is not read for the record again.
        if (tick % 25 == 24 && !owners.empty()) {
            owners.front()->Destroy();
            owners.erase(owners.begin());
        }
        game.StepUpdate(kDt);
        if (manager != nullptr) {
            manager->Tick(kDt);
            manager->UpdateFrame(kDt);
        }
        Array<uint32_t> sums;
        // The random state goes into the checksums, so an extra draw made by a particle shows in
        // the record.
        BuildTickChecksumList(game, 0, SimRandom().Peek(), sums);
        std::string line;
        for (uint32_t sum : sums)
            line += std::to_string(sum) + " ";
        for (Entity* owner : owners)
            line += std::to_string(owner->Handle()) + " ";
        record.push_back(line);
    }
    if (manager != nullptr) {
        // The emitters did run, or were culled.
        uint32_t live = 0;
        // Without this count the comparison could pass with emitters that never spawned a
        // particle.
        for (ParticleEmitter* emitter : manager->Emitters())
            live += emitter->LiveCount();
        if (mode == Particles::kOn)
            EXPECT_GT(live, 100u);
        else
            EXPECT_EQ(live, 0u);
        ParticleManager::Destroy();
    }
    SetParticleFocusQuery(previousFocus);
    domain.DestroyEntities();
    game.ProcessDestroyList();
    EntityWorld::Unregister(&game);
    return record;
}

// The first differing tick ends the test, since the ticks after it would mostly repeat the same
// divergence.
TEST(ParticlePresentation, TheGameWorldTicksAlikeWithAndWithoutParticles) {
    const std::vector<std::string> without = RunGameWorld(Particles::kOff);
    for (Particles mode : {Particles::kOn, Particles::kCulled}) {
        const std::vector<std::string> with = RunGameWorld(mode);
        ASSERT_EQ(without.size(), with.size());
        for (size_t tick = 0; tick < with.size(); ++tick)
            ASSERT_EQ(without[tick], with[tick]) << "tick " << tick << ", mode " << int(mode);
    }
}

}  // namespace
}  // namespace Yx

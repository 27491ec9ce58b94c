// What the spawning event kinds cost: the child-effect pass of 1,000
// metaparticle instances with 64 live particles each (their children
// already playing: a move, a rotation and an alpha each), and 10,000 debris
// pieces spawned (entity, transform, fade) and removed. Each sits beside a
// plain loop over the same data in std::vectors (the cost floor: the same
// arithmetic without the child table, the effect instances or entities).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/math_util.h"
#include "core/random_generator.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "effects/events/particle_event.h"
#include "effects/events/post_event.h"
#include "effects/events/rigid_body_event.h"
#include "object/entity/domain.h"
#include "object/entity/entity_world.h"
#include "render/particles/particle_manager.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

// With kParticles this gives 64,000 particles for each timed pass, in both the child-effect
// benchmark and its floor.
constexpr int kMetaInstances = 1000;
constexpr uint32_t kParticles = 64;
constexpr int kPieces = 10000;

// A new object of T as its resource manager makes them.
template <class T>
T* NewResource() {
    // The cast is unchecked, so T's descriptor must belong to a manager that makes T objects. Both
    // scenes call Rs_Init before their first use of this.
    Rs_Descriptor& descriptor = T::StaticRsDescriptor();
    return static_cast<T*>(descriptor.manager->CreateObject(descriptor));
}

template <class T>
RsRef<T> Bind(T* object) {
    // The bind call fills in ref, which starts as the null reference; the returned RsRef is then
    // built from it.
    uint32_t ref = kRsNullRef;
    Rs_InstanceMgr::Get()->BindRuntimeInstance(ref, &T::StaticRsDescriptor(), object);
    return RsRef<T>(ref);
}

Effect* NewEffect(Event* event) {
    auto* effect = NewResource<Effect>();
    // The timeline holds this one event, which is why the scenes fetch its instance with
    // EventAt(0).
    Array<Event*> events;
    events.PushBack(event);
    effect->SetTimeline(events);
    return effect;
}

// Resources bound at run time, the managers, and 1,000 metaparticle
// instances whose emitters hold 64 particles each.
struct MetaScene {
    // The order follows the references: the particle system and the child effect are bound first
    // because the metaparticle event stores both, and its own effect must be bound before
    // CreateEffect can use it.
    MetaScene() {
        Rs_Init();
        auto* system = NewResource<ParticleSystemData>();
        system->durationType = kDURATION_Infinite;
        system->particleRate.InitLinear({200.0f, 200.0f}, {0.0f, 0.0f});
        system->particleLifetime.InitLinear({2.0f, 2.0f}, {0.0f, 0.0f});
        system->alpha.InitLinear({1.0f, 0.0f}, {0.0f, 0.0f});
        systemRef = Bind(system);
        auto* child = new PostEvent;  // ends at its start: a child that costs nothing to keep
        childRef = Bind(NewEffect(child));
        auto* meta = new MetaparticleEvent;
        meta->particleSystem = systemRef;
        meta->childEffect = childRef;
        metaRef = Bind(NewEffect(meta));
        effects = std::make_unique<EffectManager>();
        particles = std::make_unique<ParticleManager>(generator);
        for (int i = 0; i < kMetaInstances; ++i) {
            const EffectHandle handle = effects->CreateEffect(metaRef, vec3(float(i), 0, 0), 1.0f, quat::Identity(),
                                                              WORLD_FX, nullptr, -1, 1.0f, true);
            // The cast is unchecked and relies on metaRef's timeline holding a MetaparticleEvent
            // at index 0.
            auto* instance = static_cast<MetaparticleEventInstance*>(handle.Get()->EventAt(0));
            ParticleEmitter* emitter = instance->Emitter();
            for (uint32_t p = 0; p < kParticles && p < emitter->Capacity(); ++p) {
                ParticleRecord& record = emitter->Particles()[p];
                record = ParticleRecord{};
                record.position = vec3(float(p) * 0.1f, 1.0f, 0.0f);
                // The upward part of 1 keeps every speed at 1 or more, so no particle here counts
                // as standing still.
                record.velocity = vec3(0.0f, 1.0f, float(p) * 0.01f);
                // Ages run from 0 to 0.63; times the inverse lifetime of 0.5 that is 0 to 0.315 of
                // a life, so no particle has reached its end.
                record.age = 0.01f * float(p);
                record.inverseLifetime = 0.5f;
                // Keys start at 1, so they differ within an emitter and none is zero.
                record.key = p + 1;
            }
            emitter->SetLiveCount(kParticles);
            metas.push_back(instance);
        }
    }
    // The managers are reset by hand because members are destroyed only after this body, which
    // would be after Rs_Shutdown.
    ~MetaScene() {
        effects.reset();
        particles.reset();
        Rs_Shutdown();
    }

    RandomGenerator generator{5};
    RsRef<ParticleSystemData> systemRef;
    RsRef<Effect> childRef;
    RsRef<Effect> metaRef;
    std::unique_ptr<EffectManager> effects;
    std::unique_ptr<ParticleManager> particles;
    // Plain pointers to instances reached through the effects, for use only while the effect
    // manager stands.
    std::vector<MetaparticleEventInstance*> metas;
};

void BM_MetaparticleChildren(benchmark::State& state) {
    MetaScene scene;
    for (MetaparticleEventInstance* meta : scene.metas)
        meta->UpdateChildEffects(*meta->Emitter());  // the children come once
    // Neither the emitters nor the effects are ticked between passes, so each pass works from the
    // same particle records.
    for (auto _ : state)
        for (MetaparticleEventInstance* meta : scene.metas)
            meta->UpdateChildEffects(*meta->Emitter());
    // Items are particles, so the reported rate compares directly with the vector floor.
    state.SetItemsProcessed(int64_t(state.iterations()) * kMetaInstances * kParticles);
}
BENCHMARK(BM_MetaparticleChildren)->Unit(benchmark::kMillisecond);

// The floor: the same particles in vectors, each child's transform and
// alpha written into a vector slot.
void BM_MetaparticleChildrenVector(benchmark::State& state) {
    MetaScene scene;
    struct Child {
        Transform at;
        float alpha;
    };
    // The records are copied out before timing starts, so the timed loop reads plain vectors and
    // leaves the emitters alone.
    std::vector<std::vector<ParticleRecord>> records;
    for (MetaparticleEventInstance* meta : scene.metas)
        records.emplace_back(meta->Emitter()->Particles(), meta->Emitter()->Particles() + kParticles);
    std::vector<Child> children(size_t(kMetaInstances) * kParticles);
    const ParticleSystemData* system = scene.systemRef.Get();
    for (auto _ : state) {
        // The slot starts over each pass; 1,000 lists of 64 records fill the 64,000 children
        // exactly.
        size_t slot = 0;
        for (const std::vector<ParticleRecord>& list : records)
            for (const ParticleRecord& particle : list) {
                const float speed = particle.velocity.Length();
                // The fallback direction avoids dividing by a speed near zero. This scene's speeds
                // never need it, but the test stays part of the measured work.
                const vec3 direction = speed < 0.00001f ? vec3(0, 0, -1) : particle.velocity * (1.0f / speed);
                // The fraction of life passed, held to 0..1 for the curve: an age of 0.4 at an
                // inverse lifetime of 0.5 gives 0.2.
                const float h = Clamp(particle.age * particle.inverseLifetime, 0.0f, 1.0f);
                children[slot++] = Child{Transform{particle.position, quat::FromToZ(direction)},
                                         system->alpha.Evaluate(h)};
            }
        // Marks the results as used, so the compiler does not drop the loop that writes them.
        benchmark::DoNotOptimize(children.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMetaInstances * kParticles);
}
BENCHMARK(BM_MetaparticleChildrenVector)->Unit(benchmark::kMillisecond);

// A Game world with a domain, and one debris event instance over a box
// burst description.
struct DebrisScene {
    DebrisScene() {
        Rs_Init();
        EntityWorld::Register(&world);
        KnownDomainTable::Set(kKD_Terrain, &domain);
        auto* data = NewResource<RigidBodyEventData>();
        data->emitterType = kEMITTER_Box;
        data->emitterSize = vec3(1, 1, 1);
        data->directionCone = vec2(0, 60);
        // The vector floor repeats these settings by hand: a life of 3 give or take 1, the 0 to 60
        // cone and the unit box. Change them in both places.
        data->lifetime.InitLinear({3.0f, 3.0f}, {1.0f, 1.0f});
        dataRef = Bind(data);
        auto* event = new RigidBodyEvent;
        event->eventData = dataRef;
        effectRef = Bind(NewEffect(event));
        effects = std::make_unique<EffectManager>();
        const EffectHandle handle = effects->CreateEffect(effectRef, vec3(0, 0, 0), 1.0f, quat::Identity(),
                                                          WORLD_Game, nullptr, -1, 1.0f, false);
        debris = static_cast<RigidBodyEventInstance*>(handle.Get()->EventAt(0));
    }
    // The effects go first, then the pieces, whose destroy list is processed while the world is
    // still registered and the resources are still up.
    ~DebrisScene() {
        effects.reset();
        domain.DestroyEntities();
        world.ProcessDestroyList();
        KnownDomainTable::Set(kKD_Terrain, nullptr);
        EntityWorld::Unregister(&world);
        Rs_Shutdown();
    }

    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("BenchDebris")};
    RsRef<RigidBodyEventData> dataRef;
    RsRef<Effect> effectRef;
    std::unique_ptr<EffectManager> effects;
    RigidBodyEventInstance* debris = nullptr;
};

void BM_DebrisSpawn(benchmark::State& state) {
    DebrisScene scene;
    for (auto _ : state) {
        // Asks for kPieces in batches no larger than the cap, the last taking the remainder. With
        // a cap of 300, say, 33 full batches would be followed by one of 100.
        for (int left = kPieces; left > 0; left -= int(kMaxSpawnsPerTick))
            scene.debris->SpawnBodies(uint32_t(Min(left, int(kMaxSpawnsPerTick))));
        // Clearing up is left out of the time, so the figure covers spawning alone. The instance's
        // tick comes after the destroy list is processed and passes no time.
        state.PauseTiming();
        scene.domain.DestroyEntities();
        scene.world.ProcessDestroyList();
        scene.debris->Tick(0.0f);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPieces);
}
BENCHMARK(BM_DebrisSpawn)->Unit(benchmark::kMillisecond);

// The floor: the same draws and placements into a vector.
void BM_DebrisSpawnVector(benchmark::State& state) {
    RandomGenerator random(11);
    std::vector<Transform> pieces(kPieces);
    std::vector<float> lives(kPieces);
    float c1 = 1.0f;
    float c2 = 1.0f;
    // The cone's cosines depend only on its angles, so they are worked out once, outside the timed
    // loop.
    ConeCosines(vec2(0, 60), c1, c2);
    for (auto _ : state) {
        for (int i = 0; i < kPieces; ++i) {
            // Each draw u becomes 2u - 1, which spreads 0..1 over -1..1: 0.25 gives -0.5.
            const vec3 box(2.0f * random.UnitFloat() - 1.0f, 2.0f * random.UnitFloat() - 1.0f,
                           2.0f * random.UnitFloat() - 1.0f);
            const vec3 direction = DrawConeDirection(random, c1, c2);
            pieces[size_t(i)] = Transform{box, TurnTowards(quat::Identity(), direction)};
            // A draw of 0.75 gives 3.5. Lives fall between 2 and 4, inside the clamp, which is
            // kept for its cost.
            lives[size_t(i)] = Clamp(3.0f + (2.0f * random.UnitFloat() - 1.0f), 0.01f, 15.0f);
        }
        benchmark::DoNotOptimize(pieces.data());
        benchmark::DoNotOptimize(lives.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPieces);
}
BENCHMARK(BM_DebrisSpawnVector)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx

/*
 * Checks how a particle emitter decides how many particles to spawn and how an update then makes,
 * ages and bounds them. The spawn arithmetic is first called directly, through the integrated rate
 * and the per-metre limit, and later the same counts are expected from whole updates. An emitter
 * has to be created, resolved from its handle and started before it spawns. The updates draw on
 * the manager's random values and noise, and one test replaces the static particle clock for a
 * while to get an exact cost.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/arc_length_spline.h"
#include "core/random_generator.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_test_systems.h"

namespace Yx {
namespace {

// GoogleTest builds a new fixture for each test, so emitters and live counts do not carry over
// from one test to the next.
class ParticleUpdateTest : public ::testing::Test {
protected:
    // Creates an emitter at the origin and starts it there, so a later SetTransform is measured
    // from zero. Without the Start call the emitter would stay idle and the spawn counts would be
    // zero.
    ParticleEmitter* Started(ParticleSystemData& system) {
        ParticleEmitter* emitter =
            manager.Resolve(manager.CreateEmitter(&system, vec3(), quat::Identity(), 1.0f, 2));
        emitter->Start(quat::Identity(), vec3());
        return emitter;
    }

    // Must stay declared before the manager: members are initialised in declaration order, and the
    // manager is constructed from this generator.
    RandomGenerator generator{9};
    ParticleManager manager{generator};
};

// Each step adds 2.5 * 0.2 = 0.5 to the carry and spawns its whole part: 0.5 gives 0, 1.0 gives 1
// and leaves nothing, and so on. The fifth step ends with half a particle still owed.
TEST_F(ParticleUpdateTest, TheRateIntegratesWithACarry) {
    auto system = test::MakeSystem(kDURATION_Infinite, 2.5f, 1.0f, 100.0f);
    ParticleEmitter* emitter = Started(*system);
    std::vector<uint32_t> counts;
    for (int step = 0; step < 5; ++step)
        counts.push_back(emitter->IntegrateRate(*system, 0.2f));
    EXPECT_EQ(counts, (std::vector<uint32_t>{0, 1, 0, 1, 0}));
    EXPECT_FLOAT_EQ(emitter->SpawnCarry(), 0.5f);
}

TEST_F(ParticleUpdateTest, RateLimitsByStateDurationTypeAndFreeRecords) {
    // A limited emitter past its duration spawns nothing.
    auto limited = test::MakeSystem(kDURATION_Limited, 1000.0f, 1.0f, 1.0f);
    ParticleEmitter* late = Started(*limited);
    // The elapsed time equals the duration exactly, so the end of the duration already counts as
    // past. Otherwise the rate would give about 100 particles here.
    late->SetElapsed(1.0f);
    EXPECT_EQ(late->IntegrateRate(*limited, 0.1f), 0u);

    // A burst fires once, never past the free records, and finishes.
    auto burst = test::MakeSystem(kDURATION_Burst, 7.0f, 1.0f, 1.0f);
    ParticleEmitter* once = Started(*burst);
    // The rate of a burst is a particle count, not a count per second: 7 come out although the
    // step is only 0.1 s.
    EXPECT_EQ(once->IntegrateRate(*burst, 0.1f), 7u);
    EXPECT_EQ(once->State(), kEMITTER_STATE_Finishing);
    EXPECT_EQ(once->IntegrateRate(*burst, 0.1f), 0u);
    ParticleEmitter* full = Started(*burst);
    // Two records are free, yet the burst of 7 may take just one, so one record stays unused. A
    // limit of capacity minus live count would return 2 and fail.
    full->SetLiveCount(full->Capacity() - 2);
    EXPECT_EQ(full->IntegrateRate(*burst, 0.1f), 1u);

    // A spline emitter without a spline or a goal spline spawns nothing.
    auto spline = test::MakeSystem(kDURATION_Infinite, 100.0f, 1.0f, 10.0f);
    spline->emitterType = kEMITTER_Spline;
    test::SetConstant(spline->goalSplineT, 0.0f);
    EXPECT_EQ(Started(*spline)->IntegrateRate(*spline, 0.1f), 0u);

    // Idle emitters spawn nothing.
    ParticleEmitter* idle = manager.Resolve(manager.CreateEmitter(limited.get(), vec3(), quat::Identity(), 1.0f, 2));
    EXPECT_EQ(idle->IntegrateRate(*limited, 0.1f), 0u);
}

TEST_F(ParticleUpdateTest, PerMetreLimitFollowsTheMovement) {
    auto system = test::MakeSystem(kDURATION_Infinite, 100.0f, 1.0f, 10.0f);
    ParticleEmitter* emitter = Started(*system);
    // Even with no per-metre limit a request is capped, here from 500000 to 100000.
    EXPECT_EQ(emitter->LimitPerMeter(*system, 500000), 100000u);  // no limit set
    system->maxEmitPerMeter = 2.0f;
    // No movement allows one particle rather than none, so a still emitter keeps spawning.
    EXPECT_EQ(emitter->LimitPerMeter(*system, 50), 1u);  // unmoved
    emitter->SetTransform(quat::Identity(), vec3(3.0f, 4.0f, 0.0f));
    EXPECT_EQ(emitter->LimitPerMeter(*system, 50), 10u);  // 5 m at 2 per metre
    // The limit only lowers a request: 4 is under the 10 allowed and passes unchanged.
    EXPECT_EQ(emitter->LimitPerMeter(*system, 4), 4u);
}

TEST_F(ParticleUpdateTest, AWarmUpOfOneSecondTakesFourSteps) {
    auto system = test::MakeSystem(kDURATION_Infinite, 3.0f, 1.0f, 100.0f);
    system->warmup = 1.0f;
    ParticleEmitter* emitter = Started(*system);
    ParticleRandomStream random{manager.RandomValues(), ParticleManager::kRandomCount, 0};
    EXPECT_EQ(emitter->WarmUp(*system, random, manager.Noise()), 4u);
    EXPECT_FLOAT_EQ(emitter->WarmupLeft(), 0.0f);
    // Warm-up leaves the elapsed time alone, so it uses up none of the emitter's duration.
    EXPECT_FLOAT_EQ(emitter->Elapsed(), 0.0f);  // the clock stays
}

TEST_F(ParticleUpdateTest, AnUpdateKeepsACostMeanAndBoundsOverItsParticles) {
    auto system = test::MakeSystem(kDURATION_Infinite, 30.0f, 1.0f, 100.0f);
    ParticleEmitter* emitter = Started(*system);
    emitter->SetUpdateCost(100);
    emitter->SetTransform(quat::Identity(), vec3(1.0f, 2.0f, 3.0f));
    ParticleRandomStream random{manager.RandomValues(), ParticleManager::kRandomCount, 0};
    // The update's start and end readings, 400 apart. Averaged with the earlier cost of 100 they
    // give 250.
    static const uint64_t kClock[] = {1000, 1400};
    ParticleClock::SetOverride(kClock, 2);
    emitter->Update(emitter->System(), 0.1f, random, manager.Noise());
    EXPECT_EQ(emitter->UpdateCost(), (400u + 100u) >> 1);
    // Three particles of no size, born back along the step from 0 to
    // (1, 2, 3): the first two thirds of the way back.
    ASSERT_EQ(emitter->LiveCount(), 3u);
    // The births lie at 1, 2/3 and 1/3 of the step, so the smallest x is 1/3 and the largest z is
    // the full 3.
    EXPECT_FLOAT_EQ(emitter->BoundsMin().x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(emitter->GroupBoundsMax().z, 3.0f);
    EXPECT_EQ(emitter->AppliedVersion(), emitter->TransformVersion());
    ParticleClock::SetOverride(nullptr, 0);

    // Nothing alive, nothing to spawn: point bounds and the previous state.
    auto quiet = test::MakeSystem(kDURATION_Infinite, 0.0f, 1.0f, 100.0f);
    ParticleEmitter* idle = Started(*quiet);
    idle->SetTransform(quat::Identity(), vec3(5.0f, 0.0f, 0.0f));
    idle->Update(idle->System(), 0.1f, random, manager.Noise());
    // The clock override is cleared by now, so the zero means an update with nothing to do records
    // no cost.
    EXPECT_EQ(idle->UpdateCost(), 0u);
    EXPECT_EQ(idle->LiveCount(), 0u);
    EXPECT_EQ(idle->AppliedVersion(), idle->TransformVersion());
}

ParticleRandomStream Stream(const ParticleManager& manager) {
    return ParticleRandomStream{manager.RandomValues(), ParticleManager::kRandomCount, 0};
}

TEST_F(ParticleUpdateTest, UpdatesSpawnAtTheRateAndKeepParticlesMoving) {
    ParticleRandomStream random = Stream(manager);
    // 2.5 per second at 0.2 s: 0, 1, 0, 1, 0 new particles.
    auto steady = test::MakeSystem(kDURATION_Infinite, 2.5f, 100.0f, 100.0f);
    ParticleEmitter* emitter = Started(*steady);
    std::vector<uint32_t> live;
    for (int step = 0; step < 5; ++step) {
        emitter->Update(steady.get(), 0.2f, random, manager.Noise());
        live.push_back(emitter->LiveCount());
    }
    EXPECT_EQ(live, (std::vector<uint32_t>{0, 1, 1, 2, 2}));
    // A particle has age 0 after the update that spawns it. The first one appears in the second
    // update and ages through three more, 3 * 0.2 = 0.6.
    EXPECT_FLOAT_EQ(emitter->Particles()[0].age, 0.6f);

    // A burst spawns once and finishes; its particles go on ageing.
    auto burst = test::MakeSystem(kDURATION_Burst, 7.0f, 100.0f, 1.0f);
    ParticleEmitter* once = Started(*burst);
    once->Update(burst.get(), 0.1f, random, manager.Noise());
    EXPECT_EQ(once->LiveCount(), 7u);
    EXPECT_EQ(once->State(), kEMITTER_STATE_Finishing);
    once->Update(burst.get(), 0.1f, random, manager.Noise());
    EXPECT_EQ(once->LiveCount(), 7u);
    EXPECT_FLOAT_EQ(once->Particles()[6].age, 0.1f);

    // Past its duration a limited emitter spawns nothing but updates.
    auto limited = test::MakeSystem(kDURATION_Limited, 50.0f, 100.0f, 1.0f);
    ParticleEmitter* late = Started(*limited);
    late->Update(limited.get(), 0.1f, random, manager.Noise());
    // 50 per second over 0.1 s.
    ASSERT_EQ(late->LiveCount(), 5u);
    late->SetElapsed(2.0f);
    late->Update(limited.get(), 0.1f, random, manager.Noise());
    EXPECT_EQ(late->LiveCount(), 5u);
    EXPECT_FLOAT_EQ(late->Particles()[4].age, 0.1f);

    // MaxEmitPerMeter 2 on a still emitter: one a step.
    auto metred = test::MakeSystem(kDURATION_Infinite, 100.0f, 100.0f, 100.0f);
    metred->maxEmitPerMeter = 2.0f;
    ParticleEmitter* still = Started(*metred);
    still->Update(metred.get(), 0.1f, random, manager.Noise());
    // The rate alone would give 10; the limit for an unmoved emitter cuts that to 1.
    EXPECT_EQ(still->LiveCount(), 1u);
}

TEST_F(ParticleUpdateTest, SplineEmittersSpawnByTheSplineLength) {
    auto system = test::MakeSystem(kDURATION_Infinite, 10.0f, 1.0f, 100.0f);
    system->emitterType = kEMITTER_Spline;
    ArcLengthSpline longSpline;
    longSpline.SetTotalLength(400.0f);
    ArcLengthSpline shortSpline;
    shortSpline.SetTotalLength(100.0f);
    ParticleEmitter* full = Started(*system);
    full->AttachSpline(&longSpline);
    EXPECT_EQ(full->IntegrateRate(*system, 1.0f), 10u);
    ParticleEmitter* half = Started(*system);
    half->AttachSpline(&shortSpline);
    // A quarter of the length still gives half the particles, so the count is not simply
    // proportional to length.
    EXPECT_EQ(half->IntegrateRate(*system, 1.0f), 5u);
    EXPECT_EQ(Started(*system)->IntegrateRate(*system, 1.0f), 0u);
}

TEST_F(ParticleUpdateTest, TheKeyGeneratorNeverSticksAtZeroOrOverflows) {
    auto system = test::MakeSystem(kDURATION_Infinite, 1.0f, 1.0f, 100.0f);
    ParticleEmitter* emitter = Started(*system);
    // Zero and a multiple of 2147483647 both leave remainder 0 for that modulus, while the other
    // two seeds are far beyond 32 bits.
    for (uint64_t seed : {uint64_t(0), uint64_t(1) << 62, uint64_t(2147483647u) * 5u, ~uint64_t(0)}) {
        SCOPED_TRACE(seed);
        emitter->SeedGenerator(seed);
        const uint32_t first = emitter->NextKey();
        bool differ = false;
        for (int i = 0; i < 16; ++i) {
            differ = differ || emitter->NextKey() != first;
            // With the next check this keeps the state between 1 and 2147483646.
            ASSERT_LT(emitter->GeneratorState(), uint64_t(2147483647u));
            ASSERT_NE(emitter->GeneratorState(), 0u);
        }
        EXPECT_TRUE(differ);
    }
}

}  // namespace
}  // namespace Yx

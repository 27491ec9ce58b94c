// The update kernel: a table of cases run on the scalar reference and the
// four-lane build, and the two builds compared on random particles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/random_generator.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_kernel.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_test_systems.h"

namespace Yx {
namespace {

// Records as AllocateParticles lays them out: the capacity rounded up to
// four, eight spare records, 128-byte granules, 16-byte aligned.
template <class Record>
class Records {
public:
    // A capacity of 2 rounds up to 4 and, with the eight spares, gives 12 records. The spares
    // matter because the kernel writes sentinels behind its input and the tests read them back.
    explicit Records(uint32_t capacity) {
        const size_t count = ((capacity + 3u) & ~3u) + ParticleEmitter::kSpareRecords;
        const size_t bytes = (count * sizeof(Record) + 127u) & ~size_t(127);
        m_data = static_cast<Record*>(Memory::Alloc(bytes, 16, kMEMTAG_Particle));
        // Clearing the whole block gives unused fields and any padding the same bytes in two
        // arrays, which the bitwise comparison needs. It also leaves the spare ages at 0, so a
        // sentinel age found later was written by the kernel.
        std::memset(static_cast<void*>(m_data), 0, bytes);
    }
    ~Records() { Memory::Free(m_data); }
    // The object owns its block; a copy would free the same memory a second time.
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    Record* Data() { return m_data; }
    Record& operator[](uint32_t i) { return m_data[i]; }

private:
    Record* m_data;
};

using Kernel = ParticleKernelResult (*)(ParticleRecord*, uint32_t, const ParticleKernelParams&);
using RibbonKernel = ParticleKernelResult (*)(RibbonParticleRecord*, uint32_t, const ParticleKernelParams&);

struct Build {
    const char* name;
    Kernel plain;
    RibbonKernel ribbon;
};

// The reference is present in each build of the program; the lane kernels join only where they are
// compiled in, so the table tests still run on other platforms.
std::vector<Build> Builds() {
    std::vector<Build> builds{{"reference", SimulateParticlesReference, SimulateRibbonParticlesReference}};
#if YX_PARTICLE_LANES
    builds.push_back({"lanes", SimulateParticlesLanes, SimulateRibbonParticlesLanes});
#endif
    return builds;
}

// The kernel judges a particle by t = (age + dt) * inverseLifetime, so with an inverse lifetime of
// 1 the age can be read directly as a share of the life before the step.
ParticleRecord Particle(float age, float inverseLifetime, const vec3& position = vec3(),
                        const vec3& velocity = vec3(), uint32_t key = 0) {
    ParticleRecord p{};
    p.position = position;
    p.age = age;
    p.velocity = velocity;
    p.key = key;
    p.inverseLifetime = inverseLifetime;
    return p;
}

// Constant curves: size X 1, size Y 1, no spin, no force or drag.
struct KernelSetup {
    KernelSetup() {
        test::SetConstant(system.scaleX, 1.0f);
        test::SetConstant(system.scaleY, 1.0f);
        test::SetConstant(system.rotationSpeed, 0.0f);
        params.dt = 0.1f;
        // The params point at curves inside this object's own system, so a set-up must stay where
        // it was built: a copy would still point into the first one. Tests refill the curves
        // afterwards and expect the kernel to see the new values through these pointers.
        params.scaleX = &system.scaleX.Fitted();
        params.scaleY = &system.scaleY.Fitted();
        params.rotationSpeed = &system.rotationSpeed.Fitted();
        params.randoms = ParticleCurveRandoms::Table();
    }
    ParticleSystemData system;
    ParticleKernelParams params;
};

// The cases use designated initialisers, which must follow the order of declaration. Moving a
// member here means reordering the cases too.
struct KernelCase {
    const char* name;
    std::vector<ParticleRecord> in;
    // Edits of the default set-up.
    float dt = 0.1f;
    // Force and drag arrive already multiplied by the step. In the drag case (3, 4, 0) + (1, 0, 0)
    // = (4, 4, 0) is scaled by 1 - dragDt to (0, 2, 0), and half a second then moves the particle
    // 1 up.
    vec3 forceDt = vec3(), dragDt = vec3(), shift = vec3();
    // These decide how much of the shift reaches a particle: the whole of it at scale 0, none in
    // the case with scale 1, and 0.5 * t in the falloff 0 case. There t = 0.3 + 0.2 = 0.5, so a
    // quarter of the shift of 4 gives z = 1.
    float inheritScale = 0.0f, inheritFalloff = 0.0f;
    float sizeX = 1.0f;
    // Expected survivors: positions and velocities (ages follow from dt).
    std::vector<vec3> positions;
    std::vector<vec3> velocities;
    // The box includes the origin as well as the particles. A survivor at x = -5 with radius 1
    // gives -6 to 0, not -6 to -4, and with no survivors both corners stay at the origin.
    vec3 min = vec3(), max = vec3();
};

// A particle lives while -1 < t < 1. Ages 0.5 and 0.4 with a step of 0.5 give t = 1, dropped, and
// 0.9, kept; -2 and -0.8 give -1.5, dropped, and -0.3, kept. A NaN age fails both comparisons and
// is dropped as well.
TEST(ParticleKernel, CasesOnBothBuilds) {
    const std::vector<KernelCase> cases = {
        {.name = "one live particle and three sentinels",
         .in = {Particle(0.0f, 1.0f, vec3(1, 2, 3), vec3(10, 0, 0))},
         .positions = {vec3(2, 2, 3)},
         .velocities = {vec3(10, 0, 0)},
         .min = vec3(0, 0, 0),
         .max = vec3(3, 3, 4)},
        {.name = "t = 1 dropped, t just below 1 kept",
         .in = {Particle(0.5f, 1.0f, vec3(5, 0, 0)), Particle(0.4f, 1.0f, vec3(-5, 0, 0))},
         .dt = 0.5f,
         .positions = {vec3(-5, 0, 0)},
         .velocities = {vec3()},
         .min = vec3(-6, -1, -1),
         .max = vec3(0, 1, 1)},
        {.name = "t <= -1 dropped, -1 < t < 0 kept",
         .in = {Particle(-2.0f, 1.0f, vec3(5, 0, 0)), Particle(-0.8f, 1.0f, vec3(0, 5, 0))},
         .dt = 0.5f,
         .positions = {vec3(0, 5, 0)},
         .velocities = {vec3()},
         .min = vec3(-1, 0, -1),
         .max = vec3(1, 6, 1)},
        {.name = "all dropped: count 0, bounds at the origin",
         .in = {Particle(2.0f, 1.0f, vec3(5, 5, 5)), Particle(0.0f, 20.0f, vec3(-5, 0, 0)),
                Particle(NAN, 1.0f, vec3(1, 1, 1))},
         .positions = {},
         .velocities = {},
         .min = vec3(),
         .max = vec3()},
        {.name = "inherit 0: the emitter's movement is not followed",
         .in = {Particle(0.0f, 1.0f)},
         .shift = vec3(-2, 0, 0),
         .inheritScale = 0.0f,
         .positions = {vec3(-2, 0, 0)},
         .velocities = {vec3()},
         .min = vec3(-3, -1, -1),
         .max = vec3(0, 1, 1)},
        {.name = "inherit 1: relative positions stay",
         .in = {Particle(0.4f, 1.0f)},
         .shift = vec3(-2, 0, 0),
         .inheritScale = 1.0f,
         .inheritFalloff = 10.0f,
         .positions = {vec3()},
         .velocities = {vec3()},
         .min = vec3(-1, -1, -1),
         .max = vec3(1, 1, 1)},
        {.name = "inherit 0.5, falloff 0: keep = 0.5 t",
         .in = {Particle(0.3f, 1.0f)},
         .dt = 0.2f,
         .shift = vec3(0, 0, 4),
         .inheritScale = 0.5f,
         .positions = {vec3(0, 0, 1)},
         .velocities = {vec3()},
         .min = vec3(-1, -1, 0),
         .max = vec3(1, 1, 2)},
        {.name = "D dt = 1 stops the axis; force adds first",
         .in = {Particle(0.0f, 1.0f, vec3(), vec3(3, 4, 0))},
         .dt = 0.5f,
         .forceDt = vec3(1, 0, 0),
         .dragDt = vec3(1, 0.5f, 0),
         .positions = {vec3(0, 1, 0)},
         .velocities = {vec3(0, 2, 0)},
         .min = vec3(-1, 0, -1),
         .max = vec3(1, 2, 1)},
        {.name = "negative size X: the radius of its magnitude",
         .in = {Particle(0.0f, 1.0f, vec3(4, 0, 0))},
         .sizeX = -2.0f,
         .positions = {vec3(4, 0, 0)},
         .velocities = {vec3()},
         .min = vec3(0, -2, -2),
         .max = vec3(6, 2, 2)},
    };
    for (const Build& build : Builds()) {
        for (const KernelCase& c : cases) {
            SCOPED_TRACE(std::string(build.name) + ": " + c.name);
            KernelSetup setup;
            test::SetConstant(setup.system.scaleX, c.sizeX);
            setup.params.dt = c.dt;
            setup.params.forceDt = c.forceDt;
            setup.params.dragDt = c.dragDt;
            setup.params.shift = c.shift;
            setup.params.inheritScale = c.inheritScale;
            // Follows the scale: 1 for a positive inherit scale, otherwise the scale itself, which
            // is 0 in these cases.
            setup.params.inheritBase = c.inheritScale > 0.0f ? 1.0f : c.inheritScale;
            setup.params.inheritFalloff = c.inheritFalloff;
            Records<ParticleRecord> records(uint32_t(c.in.size()) + 1);
            for (uint32_t i = 0; i < c.in.size(); ++i)
                records[i] = c.in[i];
            const ParticleKernelResult result = build.plain(records.Data(), uint32_t(c.in.size()), setup.params);
            // Has to stop the test on a mismatch, since the loop below indexes the expected
            // vectors up to the kernel's count.
            ASSERT_EQ(result.count, c.positions.size());
            for (uint32_t i = 0; i < result.count; ++i) {
                EXPECT_NEAR(records[i].position.x, c.positions[i].x, 1e-5f);
                EXPECT_NEAR(records[i].position.y, c.positions[i].y, 1e-5f);
                EXPECT_NEAR(records[i].position.z, c.positions[i].z, 1e-5f);
                // Exact comparison works because the velocities come from sums and products that
                // floats hold exactly, such as 4 * 0.5 = 2.
                EXPECT_EQ(records[i].velocity, c.velocities[i]);
                EXPECT_FLOAT_EQ(records[i].sizeX, c.sizeX);
            }
            EXPECT_NEAR(result.min.x, c.min.x, 1e-5f);
            EXPECT_NEAR(result.min.y, c.min.y, 1e-5f);
            EXPECT_NEAR(result.min.z, c.min.z, 1e-5f);
            EXPECT_NEAR(result.max.x, c.max.x, 1e-5f);
            EXPECT_NEAR(result.max.y, c.max.y, 1e-5f);
            EXPECT_NEAR(result.max.z, c.max.z, 1e-5f);
            // The sentinels after the input.
            const uint32_t n = uint32_t(c.in.size());
            // The sentinels sit behind the input count, not behind the survivors, and are expected
            // even when particles were dropped. The spare records give them room: three inputs use
            // slots 3 to 6 of 12.
            for (uint32_t i = n; i < n + 4; ++i) {
                EXPECT_FLOAT_EQ(records[i].age, 1.1f);
                EXPECT_EQ(records[i].key, 0u);
            }
        }
    }
}

TEST(ParticleKernel, RibbonRecordsKeepTheirAxisAndSpareWord) {
    for (const Build& build : Builds()) {
        SCOPED_TRACE(build.name);
        KernelSetup setup;
        Records<RibbonParticleRecord> records(8);
        for (uint32_t i = 0; i < 6; ++i) {
            // Even records live and odd ones, at age 5, are past their life, so compaction has to
            // move records 2 and 4 into slots 1 and 2.
            records[i].base = Particle(i % 2 == 0 ? 0.0f : 5.0f, 1.0f, vec3(float(i), 0, 0), vec3(), i);
            records[i].axis = vec3(0, float(i), 1);
            records[i].spare = 0xABCD0000u + i;
        }
        const ParticleKernelResult result = build.ribbon(records.Data(), 6, setup.params);
        ASSERT_EQ(result.count, 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(records[i].base.key, 2 * i);
            EXPECT_EQ(records[i].axis, vec3(0, float(2 * i), 1));
            // The spare word belongs to the slot and not to the particle: record 2 arrives in slot
            // 1 with its key and axis, while slot 1 keeps 0xABCD0001.
            EXPECT_EQ(records[i].spare, 0xABCD0000u + i);
        }
    }
}

TEST(ParticleKernel, EmitterTimeOfAZeroDurationIsZeroThenOne) {
    RandomGenerator generator(5);
    ParticleManager manager(generator);
    auto system = test::MakeSystem(kDURATION_Limited, 10.0f, 1.0f, 0.0f);
    // The force is the emitter time.
    system->globalForceX.InitLinear(Range<float>{0.0f, 1.0f}, Range<float>{0.0f, 0.0f});
    ParticleEmitter* emitter = manager.Resolve(manager.CreateEmitter(system.get(), vec3(), quat::Identity(), 1.0f, 2));
    ASSERT_EQ(emitter->EffectiveDuration(), 0.0f);
    // Elapsed and duration are both 0 here, and a plain division would give NaN. The step of 1
    // makes forceDt equal the force, which equals the emitter time.
    EXPECT_EQ(MakeParticleKernelParams(*emitter, *system, 1.0f).forceDt.x, 0.0f);
    emitter->SetElapsed(0.25f);
    // A plain 0.25 / 0 would be infinite; the time has to end at 1.
    EXPECT_FLOAT_EQ(MakeParticleKernelParams(*emitter, *system, 1.0f).forceDt.x, 1.0f);
}

#if YX_PARTICLE_LANES
// Curves of 1, 2 and 3 segments with spreads, over the particle's life.
void SetCurve(AttributeCurve& curve, int segments, float scale) {
    std::vector<AttributeCurve::Key> keys;
    // The number of keys picks the number of segments: 2 keys for one, 6 for two, 13 for three.
    const int count = segments == 1 ? 2 : (segments == 2 ? 6 : 13);
    for (int i = 0; i < count; ++i) {
        const float t = float(i) / float(count - 1);
        // The bump t * (1 - t) vanishes at both ends, so the first and last keys hold half the
        // scale. Key 2 of 6 has t = 0.4 and gives 0.5 + 0.24 * 2 = 0.98 times the scale. Odd keys
        // carry a spread, even ones none.
        keys.push_back({t, scale * (0.5f + t * (1.0f - t) * float(i % 3)), 0.25f * scale * float(i % 2)});
    }
    curve.SetKeys(keys.data(), uint32_t(keys.size()));
}

TEST(ParticleKernel, TheFourLaneKernelGivesTheReferenceBits) {
    // Each lane repeats the reference's operations in its order, so the
    // tolerance is zero: records and bounds compare bit for bit.
    RandomGenerator random(77);
    auto unit = [&] { return ParticleUnit(random.Next()); };
    for (int segments = 1; segments <= 3; ++segments) {
        SCOPED_TRACE(segments);
        KernelSetup setup;
        SetCurve(setup.system.scaleX, segments, 2.0f);
        SetCurve(setup.system.scaleY, segments, 1.0f);
        SetCurve(setup.system.rotationSpeed, segments, 3.0f);
        setup.params.dt = 0.05f;
        setup.params.forceDt = vec3(0.1f, -0.5f, 0.02f);
        setup.params.dragDt = vec3(0.01f, 0.02f, 0.03f);
        setup.params.shift = vec3(0.3f, 0.0f, -0.2f);
        setup.params.inheritScale = 0.4f;
        setup.params.inheritBase = 1.0f;
        setup.params.inheritFalloff = 3.0f;
        constexpr uint32_t kCount = 10000;
        Records<ParticleRecord> a(kCount + 1);
        Records<ParticleRecord> b(kCount + 1);
        // Ages are 1.2 u - 0.05, and the step of 0.05 cancels the offset, so t = 1.2 u *
        // inverseLifetime starts at 0. The key holds the index above its low eight bits, which are
        // random; the order check below shifts them away.
        for (uint32_t i = 0; i < kCount; ++i) {
            // About a fifth die this step; ages spread over the segments.
            a[i] = Particle(unit() * 1.2f - 0.05f, 0.5f + unit(),
                            vec3(unit() * 100 - 50, unit() * 10, unit() * 100 - 50),
                            vec3(unit() * 4 - 2, unit() * 4 - 2, unit() * 4 - 2), (i << 8) | (random.Next() & 255));
            a[i].rotation = unit();
            // Copied rather than drawn again: the order in which the arguments above take their
            // random numbers is up to the compiler.
            b[i] = a[i];
        }
        const ParticleKernelResult ra = SimulateParticlesReference(a.Data(), kCount, setup.params);
        const ParticleKernelResult rb = SimulateParticlesLanes(b.Data(), kCount, setup.params);
        ASSERT_EQ(ra.count, rb.count);
        // With some particles dropped and more than half kept, both kernels have really had to
        // compact their arrays.
        EXPECT_GT(ra.count, kCount / 2);
        EXPECT_LT(ra.count, kCount);
        // Unlike a comparison of floats, this tells 0 from -0. Only the survivors are compared,
        // not what is left behind them.
        EXPECT_EQ(std::memcmp(a.Data(), b.Data(), ra.count * sizeof(ParticleRecord)), 0);
        EXPECT_EQ(ra.min, rb.min);
        EXPECT_EQ(ra.max, rb.max);
        // Survivors keep their order.
        for (uint32_t i = 1; i < rb.count; ++i)
            ASSERT_LT(b[i - 1].key >> 8, b[i].key >> 8);
    }
}
#endif

TEST(ParticleKernel, NonFiniteParticlesRunAndLeaveTheBoundsFinite) {
    for (const Build& build : Builds()) {
        SCOPED_TRACE(build.name);
        KernelSetup setup;
        Records<ParticleRecord> records(4);
        records[0] = Particle(0.0f, 1.0f, vec3(INFINITY, 0, 0));
        records[1] = Particle(0.0f, 1.0f, vec3(), vec3(NAN, 0, 0));
        records[2] = Particle(0.0f, 1.0f, vec3(1, 1, 1));
        const ParticleKernelResult result = build.plain(records.Data(), 3, setup.params);
        // Being non-finite does not kill a particle: the ages are in range, so the three stay in
        // the count.
        EXPECT_EQ(result.count, 3u);
        // A non-finite particle is left out of the box as a whole, not just on its bad axis. The
        // first two have y = 0 and radius 1 and would otherwise pull min.y down to -1.
        EXPECT_EQ(result.min, vec3(0, 0, 0));
        EXPECT_EQ(result.max, vec3(2, 2, 2));
    }
}

}  // namespace
}  // namespace Yx

// Spawning: ages and birth offsets, the shapes, the direction cone, the
// inverse lifetime, sizes continuous into the kernel, and the skeleton and
// ragdoll samplers on a two-bone pose.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "animation/rig.h"
#include "animation/skeleton_pose.h"
#include "core/math_constants.h"
#include "core/name.h"
#include "core/random_generator.h"
#include "render/particles/particle_kernel.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_test_systems.h"

namespace Yx {
namespace {

// Tests how particles are born inside an emitter. A test sets up the system data, gets a started
// emitter from the manager, calls SpawnParticles with a count and a time span, and reads the
// records back by index in spawn order. The emitter's previous and current transforms decide the
// birth offsets, so moves come before the spawn that should see them. The two samplers are also
// called directly, on a cached pose and a capsule. Randomness comes from one table filled through
// a seeded generator, which keeps the runs repeatable.
class ParticleSpawnTest : public ::testing::Test {
protected:
    // Starting at the origin with no rotation gives each emitter a known previous pose, so a later
    // SetPosition or SetTransform is the whole movement that the next batch is spread over.
    ParticleEmitter* Started(ParticleSystemData& system) {
        ParticleEmitter* emitter =
            manager.Resolve(manager.CreateEmitter(&system, vec3(), quat::Identity(), 1.0f, 2));
        emitter->Start(quat::Identity(), vec3());
        return emitter;
    }
    ParticleRandomStream Stream() { return {manager.RandomValues(), ParticleManager::kRandomCount, 0}; }

    // Declared before the manager because members are constructed in declaration order and the
    // manager's constructor takes the generator.
    RandomGenerator generator{21};
    ParticleManager manager{generator};
};

// A burst of room for 300 particles, born still.
std::unique_ptr<ParticleSystemData> Burst(EmitterType type = kEMITTER_Point) {
    // The arguments are rate 300, lifetime 10 and duration 1. The tests put at most 280 particles
    // in one emitter and use spans of at most 1 s, so nothing hits the room or the lifetime unless
    // a test shortens the lifetime itself.
    auto system = test::MakeSystem(kDURATION_Burst, 300.0f, 10.0f, 1.0f);
    system->emitterType = type;
    return system;
}

TEST_F(ParticleSpawnTest, AgesSpreadOverTheSpanAndOffsetsBackAlongTheMovement) {
    auto system = Burst();
    ParticleRandomStream random = Stream();
    ParticleEmitter* emitter = Started(*system);
    // A batch of one: age 0 and no offset.
    emitter->SetPosition(vec3(10, 0, 0));
    emitter->SpawnParticles(*system, 1, 0.1f, random);
    ASSERT_EQ(emitter->LiveCount(), 1u);
    EXPECT_EQ(emitter->Particles()[0].age, 0.0f);
    // Positions are relative to the emitter: it stands at x = 10 by now, yet the particle born on
    // it reads zero.
    EXPECT_EQ(emitter->Particles()[0].position, vec3());

    // Four over 0.4 s: ages 0.3 .. 0; a span of 0 (a burst) gives 0 to all,
    // the offsets still spread back along the step (inherit 0).
    emitter->SpawnParticles(*system, 4, 0.4f, random);
    emitter->SpawnParticles(*system, 4, 0.0f, random);
    ASSERT_EQ(emitter->LiveCount(), 9u);
    // Particle i of n gets span * (1 - (i + 1) / n): for 0.4 s and four particles, 0.4 * 0.75 =
    // 0.3 down to 0.4 * 0 = 0. The oldest comes first.
    const float ages[4] = {0.3f, 0.2f, 0.1f, 0.0f};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(emitter->Particles()[1 + i].age, ages[i], 1e-6f);
        EXPECT_EQ(emitter->Particles()[5 + i].age, 0.0f);
        // With a movement of 10 the offsets are -7.5, -5, -2.5 and 0. Indices 5 to 8 are the
        // second batch of four, after the single particle and the first four.
        EXPECT_NEAR(emitter->Particles()[5 + i].position.x, -10.0f * (1.0f - float(i + 1) / 4.0f), 1e-5f);
    }
    // No StorePreviousState ran between the batches, so the step is still measured from the start
    // position.
    EXPECT_EQ(emitter->Step(), vec3(10, 0, 0));
    // Bounds (relative) cover the batch.
    EXPECT_FLOAT_EQ(emitter->BoundsMin().x, -7.5f);
}

TEST_F(ParticleSpawnTest, ASmoothPathOnASteadyLineMatchesThePlainOffsets) {
    auto system = Burst();
    system->smoothOrient = true;
    system->smoothTCBX = vec4(0, 0, 0, 0);  // Catmull-Rom through the attach points
    ParticleRandomStream random = Stream();
    ParticleEmitter* emitter = Started(*system);
    emitter->SetTransform(quat::Identity(), vec3(1, 0, 0));
    emitter->SpawnParticles(*system, 1, 0.0f, random);
    EXPECT_EQ(emitter->Step(), vec3(1, 0, 0));
    // Makes (1, 0, 0) the previous position. Without it the second batch would be spread over the
    // movement from the origin, not over the one unit from 1 to 2.
    emitter->StorePreviousState();
    emitter->SetTransform(quat::Identity(), vec3(2, 0, 0));
    emitter->SpawnParticles(*system, 4, 0.0f, random);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(emitter->Particles()[1 + i].position.x, -(1.0f - float(i + 1) / 4.0f), 1e-5f);
    // After a smooth batch the step is the last piece of the path, not the whole movement: one
    // unit cut into four gives 0.25. The batch of one above had a single piece, hence the full 1.
    EXPECT_NEAR(emitter->Step().x, 0.25f, 1e-5f);
}

struct ShapeCase {
    const char* name;
    EmitterType type;
    vec3 dimensions;  // length, height, width
    // Makes its own gtest expectations instead of returning a bool. It gets the emitter because
    // the skydome's limits depend on that emitter's radius.
    std::function<void(const vec3& p, const ParticleEmitter& emitter)> inside;
};

TEST_F(ParticleSpawnTest, EveryShapeSpawnsInsideItsVolume) {
    const std::vector<ShapeCase> cases = {
        {"point", kEMITTER_Point, vec3(1, 1, 1), [](const vec3& p, const ParticleEmitter&) { EXPECT_EQ(p, vec3()); }},
        {"box", kEMITTER_Box, vec3(1, 2, 3),
         [](const vec3& p, const ParticleEmitter&) {
             // The dimensions act as half extents here: a length of 1 allows x from -1 to 1.
             EXPECT_LE(FAbs(p.x), 1.0f);
             EXPECT_LE(FAbs(p.y), 2.0f);
             EXPECT_LE(FAbs(p.z), 3.0f);
         }},
        {"sphere of width 0", kEMITTER_Sphere, vec3(2, 0, 0),
         [](const vec3& p, const ParticleEmitter&) {
             EXPECT_LE(p.Length(), 2.0f * 1.0001f);
             // The lower limit is 2 * sqrt(0.001), about 0.063, slightly loosened for rounding.
             EXPECT_GE(p.Length(), 2.0f * std::sqrt(0.001f) * 0.999f);  // never the centre
         }},
        {"cylinder", kEMITTER_Cylinder, vec3(3, 2, 1),
         [](const vec3& p, const ParticleEmitter&) {
             // Length is the outer radius and width the inner one. The height runs up from z = 0
             // and is not centred on the emitter.
             const float r = std::sqrt(p.x * p.x + p.y * p.y);
             EXPECT_GE(r, 1.0f * 0.9999f);
             EXPECT_LE(r, 3.0f * 1.0001f);
             EXPECT_GE(p.z, 0.0f);
             EXPECT_LE(p.z, 2.0f);
         }},
        {"skydome shell", kEMITTER_Skydome, vec3(50, 0.2f, 0.9f),
         [](const vec3& p, const ParticleEmitter& emitter) {
             // Here length is the thickness of the shell below the radius, while height and width
             // bound z / r, the sine of the elevation, between 0.2 and 0.9.
             const float r = emitter.SkydomeRadius();
             EXPECT_LE(p.Length(), r * 1.0001f);
             EXPECT_GE(p.Length(), (r - 50.0f) * 0.9999f);
             EXPECT_GE(p.z / p.Length(), 0.2f - 1e-3f);
             EXPECT_LE(p.z / p.Length(), 0.9f + 1e-3f);
         }},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = Burst(c.type);
        test::SetConstant(system->emitterLength, c.dimensions.x);
        test::SetConstant(system->emitterHeight, c.dimensions.y);
        test::SetConstant(system->emitterWidth, c.dimensions.z);
        // A new emitter per shape keeps LiveCount at exactly 200 and the indices starting from 0.
        ParticleEmitter* emitter = Started(*system);
        ParticleRandomStream random = Stream();
        emitter->SpawnParticles(*system, 200, 0.0f, random);
        ASSERT_EQ(emitter->LiveCount(), 200u);
        for (uint32_t i = 0; i < 200; ++i)
            c.inside(emitter->Particles()[i].position, *emitter);
    }
}

TEST_F(ParticleSpawnTest, ARibbonBoxSweepsTheWidthInSpawnOrder) {
    auto system = Burst(kEMITTER_Box);
    system->ribbon = true;
    test::SetConstant(system->emitterWidth, 2.0f);
    ParticleEmitter* emitter = Started(*system);
    ParticleRandomStream random = Stream();
    emitter->SpawnParticles(*system, 5, 0.0f, random);
    for (uint32_t i = 0; i < 5; ++i) {
        // Five particles cut the range from -2 to 2 into four equal steps of 1, so the first and
        // the last sit exactly on the two edges.
        EXPECT_FLOAT_EQ(emitter->RibbonParticles()[i].base.position.z, -2.0f + float(i));
        EXPECT_EQ(emitter->RibbonParticles()[i].axis, vec3(0, 1, 0));
    }
}

TEST_F(ParticleSpawnTest, SmoothRibbonAxesTurnFromThePreviousUpAxis) {
    auto system = Burst();
    system->ribbon = true;
    system->smoothOrient = true;
    ParticleEmitter* emitter = Started(*system);
    ParticleRandomStream random = Stream();
    // A quarter turn about z: up goes from (0, 1, 0) to (-1, 0, 0).
    emitter->SetTransform(quat::FromAxisAngle(vec3(0, 0, 1), kPi * 0.5f), vec3());
    emitter->SpawnParticles(*system, 4, 0.0f, random);
    const float h = std::sqrt(0.5f);
    // The axis is a straight blend at j / 4, then normalised: for j = 1, (-0.25, 0.75, 0) divided
    // by 0.790569 gives (-0.316228, 0.948683, 0). Turning by equal angles would give (-0.3827,
    // 0.9239, 0) instead. The batch starts on the old axis and stops short of the new one.
    const vec3 expected[4] = {vec3(0, 1, 0), vec3(-0.316228f, 0.948683f, 0), vec3(-h, h, 0),
                              vec3(-0.948683f, 0.316228f, 0)};
    for (uint32_t j = 0; j < 4; ++j) {
        const vec3 axis = emitter->RibbonParticles()[j].axis;
        EXPECT_NEAR(axis.x, expected[j].x, 1e-5f);
        EXPECT_NEAR(axis.y, expected[j].y, 1e-5f);
        EXPECT_NEAR(axis.z, expected[j].z, 1e-5f);
    }
}

TEST_F(ParticleSpawnTest, TheConeBandGivesItsDirections) {
    auto system = Burst();
    test::SetConstant(system->initialSpeed, 1.0f);
    ParticleRandomStream random = Stream();
    // (0, 0): the forward axis exactly (the speed along it).
    system->directionConeCos = vec2(1.0f, 1.0f);
    ParticleEmitter* narrow = Started(*system);
    narrow->SpawnParticles(*system, 50, 0.0f, random);
    for (uint32_t i = 0; i < 50; ++i) {
        const vec3 v = narrow->Particles()[i].velocity;
        EXPECT_NEAR(v.x, 0.0f, 1e-6f);
        EXPECT_NEAR(v.y, 0.0f, 1e-6f);
        EXPECT_NEAR(v.z, 1.0f, 1e-6f);
    }
    // (0, 180): the whole sphere.
    system->directionConeCos = vec2(1.0f, -1.0f);
    // A second emitter, since 50 + 280 particles would not fit in the room for 300.
    ParticleEmitter* wide = Started(*system);
    wide->SpawnParticles(*system, 280, 0.0f, random);
    // Each bound starts at the opposite extreme, so the first velocity replaces both.
    vec3 lo(1, 1, 1), hi(-1, -1, -1);
    for (uint32_t i = 0; i < 280; ++i) {
        const vec3 v = wide->Particles()[i].velocity;
        EXPECT_NEAR(v.Length(), 1.0f, 1e-4f);
        lo = vec3::Min(lo, v);
        hi = vec3::Max(hi, v);
    }
    for (float c : {lo.x, lo.y, lo.z})
        EXPECT_LT(c, -0.9f);
    for (float c : {hi.x, hi.y, hi.z})
        EXPECT_GT(c, 0.9f);
}

TEST_F(ParticleSpawnTest, LifetimesAndSizesAtBirthMeetTheKernel) {
    auto system = Burst();
    test::SetConstant(system->particleLifetime, 0.05f);
    system->scaleX.InitLinear(Range<float>{1.0f, 3.0f}, Range<float>{0.5f, 1.0f});
    system->scaleY.InitLinear(Range<float>{2.0f, 0.5f}, Range<float>{0.25f, 0.75f});
    ParticleEmitter* emitter = Started(*system);
    ParticleRandomStream random = Stream();
    // Older than its life at birth: 1 / age; the last of the batch 1 / L.
    emitter->SpawnParticles(*system, 2, 1.0f, random);
    // The ages are 0.5 and 0. The first is past its life of 0.05, so it gets 1 / 0.5 = 2 instead
    // of 20, which puts age * inverseLifetime at exactly 1 and not at 10.
    EXPECT_FLOAT_EQ(emitter->Particles()[0].inverseLifetime, 2.0f);
    EXPECT_FLOAT_EQ(emitter->Particles()[1].inverseLifetime, 20.0f);

    // Sizes at birth are the kernel's at the same age (a step of 0).
    test::SetConstant(system->particleLifetime, 2.0f);
    ParticleEmitter* sized = Started(*system);
    sized->SpawnParticles(*system, 4, 1.0f, random);
    // Copied before the kernel runs, because it works on the emitter's own records in place.
    std::vector<ParticleRecord> born(sized->Particles(), sized->Particles() + 4);
    SimulateParticles(*sized, *system, sized->Particles(), 0.0f);
    ASSERT_EQ(sized->LiveCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        // Equality is exact on purpose: a difference would show as a jump in size at the first
        // simulated step.
        EXPECT_EQ(sized->Particles()[i].sizeX, born[i].sizeX);
        EXPECT_EQ(sized->Particles()[i].sizeY, born[i].sizeY);
    }
    // Guards the check above against passing on flat curves: the ages 0.75 and 0 must give
    // different sizes.
    EXPECT_NE(born[0].sizeX, born[3].sizeX);
}

// Root at the origin, joint 1 one unit up, joint 2 one more.
struct TwoBones {
    TwoBones() {
        JointTransform t;
        t.SetIdentity();
        rig.AddJoint(Name::Intern("Root"), -1, t);
        // Translations are relative to the parent, so using the same transform twice puts joint 1
        // at y = 1 and joint 2 at y = 2.
        t.translation = vec4(0, 1, 0, 0);
        rig.AddJoint(Name::Intern("bone0"), 0, t);
        rig.AddJoint(Name::Intern("bone1"), 1, t);
    }
    Rig rig;
};

TEST_F(ParticleSpawnTest, SkeletonAndRagdollSamplesLandOnBonesAndCapsules) {
    TwoBones bones;
    auto system = Burst(kEMITTER_Skeleton);
    ParticleEmitter* emitter = Started(*system);
    ParticleRandomStream random = Stream();
    vec3 p, d;
    EXPECT_FALSE(emitter->SampleSkeleton(random, &p, &d));  // no pose
    // Nothing here deletes the pose. It goes with its emitter, and it refers to the rig on this
    // test's stack, hence the RemoveAllEmitters at the end.
    emitter->SetSkeletonCache(new SkeletonPose(&bones.rig));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(emitter->SampleSkeleton(random, &p, &d));
        // Joint 1 (the only one between the root and the last) to its parent.
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, 1.0f);
        EXPECT_NEAR(d.y, 1.0f, 1e-5f);
    }

    RagdollCapsule capsule;
    capsule.a = vec3();
    capsule.b = vec3(0, 1, 0);
    capsule.radius = 0.25f;
    capsule.joint = 2;  // model position (0, 2, 0)
    capsule.axis = vec3(0, 1, 0);
    capsule.perpendicular = vec3(1, 0, 0);
    capsule.length = 1.0f;
    capsule.inverseLength = 1.0f;
    capsule.weight = 100;
    emitter->AddRagdollCapsule(capsule);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(emitter->SampleRagdoll(random, &p, &d));
        // The capsule's ends are in joint space, so its segment spans y = 2 to 3 in the model.
        // Clamping finds the nearest point on that segment, and the distance to it must equal the
        // radius on the side and on the round caps alike.
        const float y = Clamp(p.y, 2.0f, 3.0f);
        EXPECT_NEAR((p - vec3(0, y, 0)).Length(), 0.25f, 1e-4f);
        EXPECT_NEAR(d.Length(), 1.0f, 1e-4f);
    }
    // A capsule naming a joint the cached pose lacks samples nothing.
    ParticleEmitter* other = Started(*system);
    other->SetSkeletonCache(new SkeletonPose(&bones.rig));
    // The rig has joints 0 to 2 only.
    capsule.joint = 7;
    other->AddRagdollCapsule(capsule);
    EXPECT_FALSE(other->SampleRagdoll(random, &p, &d));
    // The poses go before their rig.
    manager.RemoveAllEmitters();
}

}  // namespace
}  // namespace Yx

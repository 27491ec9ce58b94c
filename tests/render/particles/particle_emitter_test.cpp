/*
 * Exercises single particle emitters created through a manager, mostly without running a
 * simulation: the tests fill records and set live counts by hand. Start, Stop and Kill leave a
 * request that the next Prepare applies, and Prepare then advances the clock and answers whether
 * the emitter is to be updated. Around this cycle the tests check buffer sizes, the settings read
 * when an emitter is created, culling, and the padded copies made for rendering. A second fixture
 * adds an owner entity with a skeleton, for emitters that depend on joints and have to survive the
 * loss of their owner.
 */
#include "render/particles/particle_emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "animation/test_rigs.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/random_generator.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/entity.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_test_systems.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

class ParticleEmitterTest : public ::testing::Test {
protected:
    // The manager keeps the emitter, and the returned pointer is borrowed. Settings of the system
    // that are read on creation must be in place before this call; changing them later does not
    // alter an emitter already made.
    ParticleEmitter* Make(ParticleSystemData& system, float durationScale = 1.0f, EntityHandle owner = kNoEntity) {
        return manager.Resolve(manager.CreateEmitter(&system, vec3(), quat::Identity(), durationScale, 2, owner));
    }

    // The manager is built with the generator, so the generator must be declared first: members
    // are constructed in order and destroyed in reverse.
    RandomGenerator generator{3};
    ParticleManager manager{generator};
};

TEST_F(ParticleEmitterTest, CapacityFollowsRateLifetimeAndDurationWithinTheCaps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        EmitterDuration type;
        float rate;
        float lifetime;
        float duration;
        float durationScale;
        bool ribbon;
        uint32_t capacity;
    };
    // The expected capacity is the particle count, at least 4, plus 4 spare records. So 10 gives
    // 14, a count of 2 is raised to 4 and gives 8, and a NaN or negative rate counts as zero and
    // also gives 8. The huge rates check that the caps hold where the product would not fit an
    // integer.
    const Case cases[] = {
        {"burst 10", kDURATION_Burst, 10.0f, 1.0f, 1.0f, 1.0f, false, 14},
        {"burst 2 (raised to 4)", kDURATION_Burst, 2.0f, 1.0f, 1.0f, 1.0f, false, 8},
        // u = trunc(10 x min(5, 2)) = 20, below t.
        {"limited, shorter than the lifetime", kDURATION_Limited, 10.0f, 5.0f, 2.0f, 1.0f, false, 24},
        {"infinite", kDURATION_Infinite, 10.0f, 3.0f, 4.0f, 1.0f, false, 34},
        {"plain cap", kDURATION_Burst, 1e9f, 1.0f, 1.0f, 1.0f, false, 5465},
        {"ribbon cap", kDURATION_Burst, 1e9f, 1.0f, 1.0f, 1.0f, true, 4100},
        {"infinite cap", kDURATION_Infinite, 1e9f, 1e9f, 1.0f, 1.0f, false, 5465},
        // No limit from the spawn count without a duration.
        {"limited, duration 0", kDURATION_Limited, 10.0f, 2.0f, 0.0f, 1.0f, false, 8},
        {"infinite, duration scale 0", kDURATION_Infinite, 10.0f, 2.0f, 5.0f, 0.0f, false, 24},
        {"NaN rate", kDURATION_Burst, nan, 1.0f, 1.0f, 1.0f, false, 8},
        {"negative rate", kDURATION_Limited, -5.0f, 1.0f, 1.0f, 1.0f, false, 8},
    };
    for (const Case& c : cases) {
        auto system = test::MakeSystem(c.type, c.rate, c.lifetime, c.duration);
        system->ribbon = c.ribbon;
        ParticleEmitter* emitter = Make(*system, c.durationScale);
        ASSERT_NE(emitter, nullptr) << c.name;
        EXPECT_EQ(emitter->Capacity(), c.capacity) << c.name;
        EXPECT_EQ(emitter->HasFlag(kEMITTERFLAG_Ribbon), c.ribbon) << c.name;
        // Ribbon and plain records are of different types behind different accessors. The cast to
        // void* gives both branches a common type, so one check covers either buffer.
        EXPECT_NE(c.ribbon ? static_cast<void*>(emitter->RibbonParticles()) : emitter->Particles(), nullptr) << c.name;
    }
}

// In C++ converting a NaN, a negative number of this size or an infinity to an unsigned integer is
// undefined, so the limits must apply before the cast. Infinity becomes the largest signed 32-bit
// value, and fractions are cut off.
TEST_F(ParticleEmitterTest, CountsFromFloatsAreClamped) {
    EXPECT_EQ(ParticleCountFromFloat(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(ParticleCountFromFloat(-3.0f), 0u);
    EXPECT_EQ(ParticleCountFromFloat(std::numeric_limits<float>::infinity()), 0x7FFFFFFFu);
    EXPECT_EQ(ParticleCountFromFloat(7.9f), 7u);
}

// The state machine over (state, pending request, live particles): what
// Prepare answers and leaves.
TEST_F(ParticleEmitterTest, PrepareAppliesRequestsAndEndsEmittersByTheRules) {
    enum Request { kNone, kStart, kStop, kKill, kDestroyed };
    struct Case {
        const char* name;
        Request first;
        Request second;
        uint32_t live;
        bool queued;  // the answer of the second Prepare
        int32_t state;
    };
    // Live particles make the difference: an empty emitter that is stopped or killed has nothing
    // to update, while one with three particles is still queued so that they can run out. A
    // destroyed instance does not wait for them.
    const Case cases[] = {
        {"emitting", kStart, kNone, 0, true, kEMITTER_STATE_Emitting},
        {"idle is never updated", kNone, kNone, 0, false, kEMITTER_STATE_Idle},
        {"stop on an empty emitter stays stopped", kStart, kStop, 0, false, kEMITTER_STATE_Stopped},
        {"stopped with particles is updated", kStart, kStop, 3, true, kEMITTER_STATE_Stopped},
        {"kill of an empty emitter releases it", kStart, kKill, 0, false, kEMITTER_STATE_Dead},
        {"kill with particles lets them finish", kStart, kKill, 3, true, kEMITTER_STATE_Finishing},
        {"a destroyed instance kills at once", kStart, kDestroyed, 3, false, kEMITTER_STATE_Dead},
    };
    // The duration of 100 is far beyond the 0.2 seconds each case runs, so no state change here
    // comes from the clock.
    auto system = test::MakeSystem(kDURATION_Limited, 10.0f, 1.0f, 100.0f);
    for (const Case& c : cases) {
        ParticleEmitter* emitter = Make(*system);
        auto apply = [&](Request request) {
            switch (request) {
            case kStart: emitter->Start(quat::Identity(), vec3()); break;
            case kStop: emitter->Stop(); break;
            case kKill: emitter->Kill(); break;
            case kDestroyed: emitter->OnInstanceDestroyed(); break;
            case kNone: break;
            }
        };
        apply(c.first);
        emitter->Prepare(vec3(), 0.1f);
        // The live count is set after the first Prepare has applied the opening request and before
        // the second one judges the emitter. No particles are simulated; the number alone drives
        // the rules.
        emitter->SetLiveCount(c.live);
        apply(c.second);
        EXPECT_EQ(emitter->Prepare(vec3(), 0.1f), c.queued) << c.name;
        EXPECT_EQ(emitter->State(), c.state) << c.name;
        // The idle state also serves as the value for no pending request, so this checks that
        // Prepare used up the request.
        EXPECT_EQ(emitter->Pending(), kEMITTER_STATE_Idle) << c.name;
    }
}

TEST_F(ParticleEmitterTest, AStoppedEmitterStaysUntilKilledAndTheDeadIgnoreRequests) {
    auto system = test::MakeSystem(kDURATION_Limited, 10.0f, 1.0f, 100.0f);
    const ParticleEmitterHandle handle = manager.CreateEmitter(system.get(), vec3(), quat::Identity(), 1.0f, 2);
    ParticleEmitter* emitter = manager.Resolve(handle);
    emitter->Start(quat::Identity(), vec3());
    // No frame runs between the two requests, and the emitter still has to end up stopped.
    emitter->Stop();
    for (int frame = 0; frame < 3; ++frame)
        manager.UpdateFrame(0.1f);
    // The manager keeps a stopped emitter across frames even though it is empty, so its handle
    // still leads to the same object.
    ASSERT_EQ(manager.Resolve(handle), emitter);
    EXPECT_EQ(emitter->State(), kEMITTER_STATE_Stopped);
    emitter->Kill();
    manager.UpdateFrame(0.1f);
    // One frame after the kill the handle no longer resolves. The pointer from before must not be
    // used from here on.
    EXPECT_EQ(manager.Resolve(handle), nullptr);

    ParticleEmitter* dead = Make(*system);
    // Release makes the emitter dead directly, without a frame of the manager. None of the
    // requests that follow may leave anything pending.
    dead->Release();
    dead->Kill();
    dead->Stop();
    dead->OnInstanceDestroyed();
    dead->Start(quat::Identity(), vec3());
    EXPECT_EQ(dead->Pending(), kEMITTER_STATE_Idle);
    EXPECT_EQ(dead->State(), kEMITTER_STATE_Dead);
}

// A stopped emitter without particles can emit nothing more; when its
// system is limited its clock still runs, and its time running out releases
// it. An endless one stays stopped until killed.
TEST_F(ParticleEmitterTest, AStoppedEmptyLimitedEmitterIsReleasedWhenItsTimeIsUp) {
    auto limited = test::MakeSystem(kDURATION_Limited, 10.0f, 0.5f, 1.0f);
    auto endless = test::MakeSystem(kDURATION_Infinite, 10.0f, 0.5f, 1.0f);
    ParticleEmitter* finite = Make(*limited);
    ParticleEmitter* infinite = Make(*endless);
    for (ParticleEmitter* emitter : {finite, infinite}) {
        emitter->Start(quat::Identity(), vec3());
        emitter->Stop();
        // With nothing left to update the answer is false, but the call still advances the clock.
        // The next check reads 1.4, just short of the limit of 1.5, which is the duration of 1
        // plus the lifetime of 0.5.
        EXPECT_FALSE(emitter->Prepare(vec3(), 1.4f));
        EXPECT_EQ(emitter->State(), kEMITTER_STATE_Stopped);
    }
    EXPECT_FLOAT_EQ(finite->Elapsed(), 1.4f);
    EXPECT_FALSE(finite->Prepare(vec3(), 0.2f));  // 1.6 > 1 + 0.5
    EXPECT_EQ(finite->State(), kEMITTER_STATE_Dead);
    // Ten more seconds go far past the same limit, which does not apply to a system of infinite
    // duration.
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_FALSE(infinite->Prepare(vec3(), 1.0f));
    EXPECT_EQ(infinite->State(), kEMITTER_STATE_Stopped);
}

TEST_F(ParticleEmitterTest, LimitedEmittersEndAndInfiniteOnesCullByDistance) {
    auto limited = test::MakeSystem(kDURATION_Limited, 10.0f, 0.5f, 1.0f);
    ParticleEmitter* emitter = Make(*limited);
    emitter->Start(quat::Identity(), vec3());
    // At 1.4 the emitter is past its duration, but particles born at its end may still live for
    // another 0.5, so it is kept and updated.
    EXPECT_TRUE(emitter->Prepare(vec3(), 1.4f));
    EXPECT_FALSE(emitter->Prepare(vec3(), 0.2f));  // 1.6 > 1 + 0.5
    EXPECT_EQ(emitter->State(), kEMITTER_STATE_Dead);

    auto infinite = test::MakeSystem(kDURATION_Infinite, 10.0f, 0.5f, 4.0f);
    ParticleEmitter* far = Make(*infinite);
    far->Start(quat::Identity(), vec3());
    EXPECT_FLOAT_EQ(far->DistanceCullEnd(), 350.0f);
    // A negative start leaves the value at 300, although that is now beyond the new end of 100.
    // The checks that follow show the end deciding at 101 and 99.
    far->SetDistanceCull(-1.0f, 100.0f);
    EXPECT_FLOAT_EQ(far->DistanceCullStart(), 300.0f);
    // A false answer here means culled and not ended: the flag is set and the clock goes on, so
    // the emitter is at the right time when it comes back into range.
    EXPECT_FALSE(far->Prepare(vec3(0.0f, 0.0f, 101.0f), 0.5f));
    EXPECT_TRUE(far->HasFlag(kEMITTERFLAG_DistanceCulled));
    EXPECT_FLOAT_EQ(far->Elapsed(), 0.5f);
    // The period wraps the clock once it passes.
    EXPECT_FALSE(far->Prepare(vec3(0.0f, 0.0f, 101.0f), 3.75f));
    // The clock reached 0.5 + 3.75 = 4.25 and wrapped at the period of 4, leaving 0.25. The
    // running time does not wrap and keeps the full 4.25.
    EXPECT_FLOAT_EQ(far->Elapsed(), 0.25f);
    EXPECT_FLOAT_EQ(far->RunningTime(), 4.25f);
    EXPECT_TRUE(far->Prepare(vec3(0.0f, 0.0f, 99.0f), 0.5f));
    EXPECT_FALSE(far->HasFlag(kEMITTERFLAG_DistanceCulled));
}

TEST_F(ParticleEmitterTest, SetUpReadsTheSystemsFlagsAndDurations) {
    auto system = test::MakeSystem(kDURATION_Infinite, 10.0f, 1.0f, 4.0f);
    test::SetConstant(system->goalSeekPos, 0.5f);
    test::SetConstant(system->noiseMagnitude, 1.0f);
    system->ribbon = true;
    system->ribbonToEmitter = true;
    system->warmup = 2.0f;
    system->farCullRange = vec2(-1.0f, 0.7f);
    ParticleEmitter* emitter = Make(*system, 0.5f);
    // The flags are compared as a whole, so an unexpected extra flag fails the test as well as a
    // missing one.
    const uint32_t expected = kEMITTERFLAG_GoalSeek | kEMITTERFLAG_CurlNoise | kEMITTERFLAG_Ribbon |
                              kEMITTERFLAG_RibbonToEmitter | kEMITTERFLAG_Deferrable;
    EXPECT_EQ(emitter->Flags(), expected);
    // The period is the system's duration of 4 times the scale of 0.5. The duration itself is the
    // largest float because the system never ends, while the effective duration equals the period.
    // The warmup below is not scaled.
    EXPECT_FLOAT_EQ(emitter->Period(), 2.0f);
    EXPECT_FLOAT_EQ(emitter->Duration(), ParticleEmitter::kFloatMax);
    EXPECT_FLOAT_EQ(emitter->EffectiveDuration(), 2.0f);
    EXPECT_FLOAT_EQ(emitter->WarmupLeft(), 2.0f);
    EXPECT_FLOAT_EQ(emitter->SizeCullStart(), 0.0f);  // the render settings' default
    EXPECT_FLOAT_EQ(emitter->SizeCullEnd(), 0.7f);
    EXPECT_EQ(emitter->State(), kEMITTER_STATE_Idle);

    // Only spline emitters take a spline.
    emitter->AttachSpline(reinterpret_cast<const ArcLengthSpline*>(emitter));
    EXPECT_EQ(emitter->Spline(), nullptr);
    // The type is read when an emitter is created, so a new one is made after the change. It also
    // loses the deferrable flag that the first one had.
    system->emitterType = kEMITTER_Spline;
    ParticleEmitter* spline = Make(*system);
    spline->AttachSpline(reinterpret_cast<const ArcLengthSpline*>(emitter));
    EXPECT_NE(spline->Spline(), nullptr);
    EXPECT_FALSE(spline->HasFlag(kEMITTERFLAG_Deferrable));
}

// Negative ends of FarCullRange take the scene graph's render settings
// (without a scene graph, their defaults: a fade that never engages).
TEST_F(ParticleEmitterTest, NegativeFarCullEndsTakeTheRenderSettingsFade) {
    auto both = test::MakeSystem(kDURATION_Infinite, 10.0f, 1.0f, 4.0f);
    auto one = test::MakeSystem(kDURATION_Infinite, 10.0f, 1.0f, 4.0f);
    one->farCullRange = vec2(-1.0f, 0.7f);
    RenderSettings settings;
    settings.particleFadeStart = 0.02f;
    settings.particleFadeEnd = 0.01f;
    {
        // The block limits the scene graph's lifetime. Emitters made inside it see its settings,
        // while the one made after it closes must get the defaults.
        SceneGraph scene(settings);
        ParticleEmitter* fromSettings = Make(*both);
        EXPECT_FLOAT_EQ(fromSettings->SizeCullStart(), 0.02f);
        EXPECT_FLOAT_EQ(fromSettings->SizeCullEnd(), 0.01f);
        // Each end of the range is resolved on its own: the negative start takes the setting of
        // 0.02, and the given end of 0.7 stays.
        ParticleEmitter* mixed = Make(*one);
        EXPECT_FLOAT_EQ(mixed->SizeCullStart(), 0.02f);
        EXPECT_FLOAT_EQ(mixed->SizeCullEnd(), 0.7f);
    }
    ParticleEmitter* unset = Make(*both);
    EXPECT_FLOAT_EQ(unset->SizeCullStart(), RenderSettings().particleFadeStart);
    EXPECT_FLOAT_EQ(unset->SizeCullEnd(), RenderSettings().particleFadeEnd);
}

TEST_F(ParticleEmitterTest, RenderCopiesPadWithTheLastRecord) {
    auto system = test::MakeSystem(kDURATION_Limited, 10.0f, 1.0f, 100.0f);
    ParticleEmitter* emitter = Make(*system);
    for (uint32_t live : {1u, 4u, 5u}) {
        for (uint32_t i = 0; i < live; ++i)
            emitter->Particles()[i].age = float(i + 1);
        emitter->SetLiveCount(live);
        // Rounds up to a multiple of four: 1 and 4 give 4, and 5 gives 8.
        const uint32_t n = (live + 3) & ~3u;
        ParticleRecord out[8] = {};
        // The result is the number of real records and not the padded number. For five live
        // particles the ages come out as 1, 2, 3, 4, 5, 5, 5, 5, so that a reader taking four at a
        // time finds valid data.
        EXPECT_EQ(emitter->CopyParticles(n, out), live);
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_FLOAT_EQ(out[i].age, float(i < live ? i + 1 : live)) << live << " " << i;
    }
}

TEST_F(ParticleEmitterTest, ARibbonToTheEmitterEndsAtTheEmitter) {
    auto system = test::MakeSystem(kDURATION_Limited, 10.0f, 1.0f, 100.0f);
    system->ribbon = true;
    system->ribbonToEmitter = true;
    test::SetConstant(system->scaleX, 2.0f);
    // Taken as a base of 0.5 and a random part scaled by 1, this gives the rotation checked at the
    // end of the test.
    system->initRotation = vec2(0.5f, 1.0f);
    ParticleEmitter* emitter = Make(*system);
    // The turn carries the y axis to minus x, which is the axis expected of the record added at
    // the emitter.
    const quat turn(0.0f, 0.0f, 0.70710678f, 0.70710678f);  // 90 degrees about z
    emitter->Start(turn, vec3());
    RibbonParticleRecord* records = emitter->RibbonParticles();
    for (uint32_t i = 0; i < 2; ++i) {
        records[i].base.position = vec3(1.0f, float(i), 0.0f);
        records[i].base.age = 0.5f;
        records[i].base.velocity = vec3(3.0f, 0.0f, 0.0f);
        // 130 & 127 is 2, and adding one gives table index 3. A key above 127 shows that the index
        // wraps round the table.
        records[i].base.key = 130;  // entry 2 of the curve randoms
    }
    emitter->SetLiveCount(2);
    // Two live particles and one record for the emitter itself. It is written last, at the
    // emitter's position and with age 0, and takes its velocity and key from the particles.
    EXPECT_EQ(emitter->RibbonCopyCount(), 3u);
    RibbonParticleRecord out[4] = {};
    EXPECT_EQ(emitter->CopyRibbonParticles(4, out), 3u);
    const RibbonParticleRecord& extra = out[2];
    EXPECT_FLOAT_EQ(extra.base.position.x, 0.0f);
    EXPECT_FLOAT_EQ(extra.base.age, 0.0f);
    EXPECT_FLOAT_EQ(extra.base.velocity.x, 3.0f);
    EXPECT_NEAR(extra.axis.x, -1.0f, 1e-6f);
    EXPECT_NEAR(extra.axis.y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(extra.base.sizeX, 2.0f);
    // The rotation's random entry is (k & 127) + 1.
    EXPECT_FLOAT_EQ(extra.base.rotation, 0.5f + ParticleCurveRandoms::Table()[3]);
    EXPECT_FLOAT_EQ(out[3].base.age, 0.0f);  // padded with the extra record
    EXPECT_EQ(out[3].base.key, 130u);
}

// An owner with a transform and a skeleton of three joints.
class RagdollEmitterTest : public ParticleEmitterTest {
protected:
    // The skeleton keeps a pointer to the rig, which is a member of the fixture and so outlives
    // the owner deleted in TearDown. The components are allocated here and handed to the entity,
    // and the test does not delete them.
    void SetUp() override {
        test::AddChain(rig, 3, vec3(0.0f, 1.0f, 0.0f));
        owner = Entity::Create(Name::Intern("RagdollOwner"), nullptr, nullptr);
        owner->AddComponent(new CoTransform);
        skeleton = new CoSkeleton;
        ASSERT_TRUE(owner->AddComponent(skeleton));
        skeleton->AdoptSkeleton(new Skeleton(&rig));
        handle = owner->Handle();
        system = test::MakeSystem(kDURATION_Infinite, 10.0f, 1.0f, 4.0f);
        system->emitterType = kEMITTER_Ragdoll;
        system->ragdollAreaRate = 2.0f;
    }
    // Emitters go first, while the entity they refer to still exists; then the owner is deleted
    // and the queue of pending destroys is worked off. A test that has already deleted the owner
    // must set it to null, which makes the delete here do nothing.
    void TearDown() override {
        manager.RemoveAllEmitters();
        delete owner;
        ProcessPendingDestroys();
    }

    Rig rig;
    Entity* owner = nullptr;
    CoSkeleton* skeleton = nullptr;
    EntityHandle handle = kNoEntity;
    std::unique_ptr<ParticleSystemData> system;
};

TEST_F(RagdollEmitterTest, CapsulesOfMissingJointsAreSkipped) {
    Array<CoSkeleton::RagdollShape> shapes;
    // Each shape gives a joint index, two end points and a radius. Of the four, the second names
    // joint 7 of a skeleton with three and the third has almost no surface, which leaves two
    // capsules in their original order.
    shapes.PushBack({0, vec3(), vec3(0.0f, 2.0f, 0.0f), 0.5f});
    shapes.PushBack({7, vec3(), vec3(0.0f, 1.0f, 0.0f), 0.5f});   // past the joints
    shapes.PushBack({1, vec3(), vec3(), 0.00001f});                // no area
    shapes.PushBack({2, vec3(1.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f), 0.25f});  // a sphere
    skeleton->SetRagdollShapes(shapes);
    ParticleEmitter* emitter = Make(*system, 1.0f, handle);
    ASSERT_EQ(emitter->RagdollCapsules().Count(), 2u);
    EXPECT_EQ(emitter->EmitterType(), kEMITTER_Ragdoll);
    const RagdollCapsule& first = emitter->RagdollCapsules()[0];
    EXPECT_FLOAT_EQ(first.axis.y, 1.0f);
    EXPECT_NEAR(vec3::Dot(first.axis, first.perpendicular), 0.0f, 1e-6f);
    // The stored value is the reciprocal of the length, here 1 / 2.
    EXPECT_FLOAT_EQ(first.inverseLength, 0.5f);
    const RagdollCapsule& sphere = emitter->RagdollCapsules()[1];
    EXPECT_FLOAT_EQ(sphere.perpendicular.x, -1.0f);
    // Per capsule the sum takes pi r squared, plus 2 pi r times the length. The first has radius
    // 0.5 and length 2, giving 0.785 + 6.283; the sphere has no length and adds 0.196. The total
    // of about 7.265 times the area rate of 2 is a rate of about 14.53.
    const float area = 3.14159265f * 0.25f + 2.0f * 3.14159265f + 3.14159265f * 0.0625f;
    EXPECT_NEAR(emitter->RagdollRate(), 2.0f * area, 1e-4f);
    EXPECT_EQ(emitter->BoneCount(), 3u);
    ASSERT_NE(emitter->SkeletonCache(), nullptr);
}

TEST_F(RagdollEmitterTest, WithoutShapesOrOwnerTheShapeFallsBack) {
    // The fallback has two steps: an owner with a skeleton but no capsules still offers its
    // joints, and without an owner only a plain sphere remains.
    EXPECT_EQ(Make(*system, 1.0f, handle)->EmitterType(), kEMITTER_Skeleton);
    EXPECT_EQ(Make(*system, 1.0f, kNoEntity)->EmitterType(), kEMITTER_Sphere);

    // A skeleton emitter whose owner goes finishes.
    ParticleEmitter* emitter = Make(*system, 1.0f, handle);
    emitter->Start(quat::Identity(), vec3());
    EXPECT_TRUE(emitter->Prepare(vec3(), 0.1f));
    // The owner entity stays alive and loses only its skeleton. The next Prepare has to notice
    // this and drop its cached skeleton rather than keep using it.
    skeleton->AdoptSkeleton(nullptr);
    emitter->Prepare(vec3(), 0.1f);
    EXPECT_EQ(emitter->State(), kEMITTER_STATE_Finishing);
    EXPECT_EQ(emitter->SkeletonCache(), nullptr);
}

// Emitters are presentation: they hold their owner and goal uncounted, so a
// dead owner's slot is freed as if no emitter had seen it (later handle
// values do not depend on particles), and they never draw from the
// simulation's or the local generator.
TEST_F(RagdollEmitterTest, EmittersNeitherCountTheirEntitiesNorDrawFromSharedGenerators) {
    // These are copies of the generators' states. If nothing draws in between, a copy and its
    // original give the same next number, which is what the checks below compare.
    RandomGenerator simBefore = SimRandom();
    RandomGenerator localBefore = LocalRandom();
    const int32_t references = EntityHandleTable::RefCount(handle);
    ParticleEmitter* emitter = Make(*system, 1.0f, handle);
    // The owner's handle is also used as the goal, so a reference counted for either role would
    // change the count.
    emitter->SetGoal(handle, vec3());
    emitter->Start(quat::Identity(), vec3());
    manager.UpdateFrame(0.1f);
    EXPECT_EQ(EntityHandleTable::RefCount(handle), references);
    EXPECT_EQ(SimRandom().Next(), simBefore.Next());
    EXPECT_EQ(LocalRandom().Next(), localBefore.Next());

    delete owner;
    // TearDown deletes the owner as well, so the pointer must be cleared to avoid deleting it
    // twice.
    owner = nullptr;
    ProcessPendingDestroys();
    Entity* found = nullptr;
    // A stale result means that the slot was given up although a living emitter still holds the
    // handle as both owner and goal.
    EXPECT_EQ(EntityHandleTable::Find(handle, &found), EntityHandleTable::kStale);
    // The emitter sees its owner gone: the skeleton source stops.
    manager.UpdateFrame(0.1f);
    EXPECT_EQ(emitter->State(), kEMITTER_STATE_Finishing);
}

}  // namespace
}  // namespace Yx

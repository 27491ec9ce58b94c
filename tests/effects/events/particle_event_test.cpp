// The particle and metaparticle events: the gore filter, the joint's posed
// ancestor, the forwarded distances and spline, atomic sorting, the
// metaparticle's children and death effects (in the effects world), the
// recursive entity-spawning check, and the Game world's own clock.
#include "effects/events/particle_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/random_generator.h"
#include "effects/events/shown_event_fixture.h"
#include "effects/spline.h"
#include "object/entity/co_transform.h"
#include "render/particles/particle_manager.h"

namespace Yx {
namespace {

// Emits for 1 second, and each particle lives 0.5 seconds. The clock test derives its states from
// these two numbers, so changing either changes the expected tick counts there.
constexpr const char* kFinite =
    "ParticleSystemData { Duration = 1; DurationType = kDURATION_Limited; "
    "ParticleRate = [<0, 10, 0>, <1, 10, 0>]; ParticleLifetime = [<0, 0.5, 0>, <1, 0.5, 0>]; "
    "Alpha = [<0, 1, 0>, <1, 0, 0>]; }";
// Has the same rate and lifetime as the finite system but no end of its own, so in the clock test
// only Stop or a released emitter brings it down.
constexpr const char* kEndless =
    "ParticleSystemData { Duration = 1; DurationType = kDURATION_Infinite; "
    "ParticleRate = [<0, 10, 0>, <1, 10, 0>]; ParticleLifetime = [<0, 0.5, 0>, <1, 0.5, 0>]; }";

// Gives each test the effect text it needs, a particle manager and a way to switch gore off. Tests
// get their event from Make, which builds it without starting it, and then drive Start and Tick by
// hand. This lets them check what is settled at creation separately from what happens while
// playing.
class ParticleEventTest : public test::ShownEventTest {
protected:
    void SetUp() override {
        ShownEventTest::SetUp();
        // A fatal failure here leaves SetUp early, and the test body is then skipped. The systems
        // are added ahead of the effects whose text names them.
        ASSERT_NE(AddFile("systems.pack", {{"Fx/Finite", &ParticleSystemData::StaticRsDescriptor(),
                                            test::Munged(kFinite)},
                                           {"Fx/Endless", &ParticleSystemData::StaticRsDescriptor(),
                                            test::Munged(kEndless)}}),
                  nullptr);
        // Some entries work only as a group. Spawner reaches a PrototypeEvent through Shards, so
        // the spawning sits one effect deeper than the child itself. MetaSelf and Nest name each
        // other and form a cycle. In Sorted the middle event has no particle system and so gets no
        // emitter.
        AddEffects("particles.pack",
                   {{"Sparks", "{ Timeline = [ParticleEvent { ParticleSystem = \"Fx/Finite\"; }]; }"},
                    {"Endless", "{ Timeline = [ParticleEvent { ParticleSystem = \"Fx/Endless\"; }]; }"},
                    {"Gory", "{ Timeline = [ParticleEvent { GoreOnly = true; ParticleSystem = \"Fx/Finite\"; }]; }"},
                    {"Worn", "{ Timeline = [ParticleEvent { ParticleSystem = \"Fx/Finite\"; AttachJoint = Hand; }]; }"},
                    {"Sorted", "{ AtomicSorting = true; Timeline = [ParticleEvent { ParticleSystem = \"Fx/Finite\"; }, "
                               "ParticleEvent { }, ParticleEvent { ParticleSystem = \"Fx/Finite\"; }]; }"},
                    {"Meta", "{ Timeline = [MetaparticleEvent { ParticleSystem = \"Fx/Finite\"; ChildEffect = \"Child\"; "
                             "DeathEffect = \"Death\"; }]; }"},
                    {"MetaSpawning", "{ Timeline = [MetaparticleEvent { ParticleSystem = \"Fx/Finite\"; "
                                     "ChildEffect = \"Spawner\"; }]; }"},
                    {"MetaSelf", "{ Timeline = [MetaparticleEvent { ParticleSystem = \"Fx/Finite\"; "
                                 "ChildEffect = \"Nest\"; }]; }"},
                    {"Nest", "{ Timeline = [EffectEvent { Effects = [\"MetaSelf\"]; }]; }"},
                    {"Child", "{ Timeline = [MeshEvent { Lifetime = 5; }]; }"},
                    {"Death", "{ Timeline = [MeshEvent { Lifetime = 5; }]; }"},
                    {"Spawner", "{ Timeline = [EffectEvent { Effects = [\"Shards\"]; }]; }"},
                    {"Shards", "{ Timeline = [PrototypeEvent { SpawnRate = 1; }]; }"}});
    }
    void TearDown() override {
        // Puts back the source that GoreOff replaced, so that gore switched off in one test
        // doesn't carry over into the next.
        SetGoreOptionSource(m_previousGore);
        ShownEventTest::TearDown();
    }
    // Call this at most once in a test, because a second call would overwrite the saved source
    // that TearDown restores. Call it before Make, since the gore filter has already taken effect
    // by the time the event is returned.
    void GoreOff() {
        m_previousGore = SetGoreOptionSource([](bool& on) {
            on = false;
            return true;
        });
    }
    // One live particle of the emitter, in its records.
    static void SetParticle(ParticleEmitter& emitter, uint32_t key, const vec3& position, const vec3& velocity) {
        // Writes slot 0 directly, so the emitter needs a capacity of at least one. Repeated calls
        // replace the same particle instead of adding another.
        ParticleRecord& particle = emitter.Particles()[0];
        particle = ParticleRecord{};
        particle.position = position;
        particle.velocity = velocity;
        particle.age = 0.1f;
        // The inverse of the 0.5 second lifetime in the particle systems above. At age 0.1 the
        // particle is a fifth of the way through its life.
        particle.inverseLifetime = 2.0f;
        // The key is the particle's identity. The metaparticle finds its children by it, so the
        // same key on later ticks means the same particle.
        particle.key = key;
        emitter.SetLiveCount(1);
    }

    // Must stay declared before the manager, because members are constructed in declaration order
    // and the manager's initializer uses the generator. The fixed seed keeps runs repeatable.
    RandomGenerator generator{7};
    ParticleManager particles{generator};
    GoreOptionSource m_previousGore = nullptr;
};

TEST_F(ParticleEventTest, AGoreRejectedEventGetsNoEmitterAndFinishes) {
    GoreOff();
    auto* event = Make<ParticleEventInstance>("Gory", WORLD_FX);
    ASSERT_NE(event, nullptr);
    // Checked before Start, which shows that the rejection happens when the event is built. Start
    // and Tick must still cope with an event that has no emitter, and the first tick reports it
    // finished.
    EXPECT_FALSE(event->IsLive());
    event->Start();
    EXPECT_EQ(event->Tick(0.1f), kFXS_Finished);
}

TEST_F(ParticleEventTest, AJointPastThePosedOnesRidesItsPosedAncestor) {
    Entity* owner = MakeEntity("Wearer");
    auto* transform = new CoTransform;
    ASSERT_TRUE(owner->AddComponent(transform));
    transform->SetAbsTransform(Transform{vec3(10, 0, 0), quat::Identity()});
    Rig rig;
    JointTransform root;
    root.SetIdentity();
    JointTransform head = root;
    head.translation = vec4(vec3(0, 2, 0), 0.0f);
    JointTransform hand = root;
    hand.translation = vec4(vec3(1, 0, 0), 0.0f);
    // Each joint names its parent by index, in the order added: Root is 0, Head 1 and Hand 2,
    // forming a single chain.
    rig.AddJoint(Name::Intern("Root"), -1, root);
    rig.AddJoint(Name::Intern("Head"), 0, head);
    rig.AddJoint(Name::Intern("Hand"), 1, hand);
    // Only the first two joints are posed at the single level, so Hand, with index 2, has no pose
    // of its own. The event has to climb to Head and keep Hand's offset from it.
    const uint8_t posed[] = {2};
    rig.SetLevelJointCounts(posed, 1);
    auto* skeleton = new CoSkeleton;
    ASSERT_TRUE(owner->AddComponent(skeleton));
    skeleton->AdoptSkeleton(new Skeleton(&rig));

    auto* event = Make<ParticleEventInstance>("Worn", WORLD_FX, 1.0f, owner);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->JointIndex(), 2);
    EXPECT_EQ(event->PosedAncestor(), 1);
    EXPECT_EQ(event->AncestorOffset().position, vec3(1, 0, 0));
    event->Start();
    // The owner's (10, 0, 0), Head's (0, 2, 0) and Hand's (1, 0, 0) add up to (11, 2, 0). The
    // position Make passes, (1, 2, 3), plays no part once the event rides a joint.
    EXPECT_EQ(event->Emitter()->Position(), vec3(11, 2, 0));
}

TEST_F(ParticleEventTest, ForwardedDistancesKeepTheEmittersForNegativeOnes) {
    auto* event = Make<ParticleEventInstance>("Sparks");
    ASSERT_NE(event, nullptr);
    ParticleEmitter* emitter = event->Emitter();
    ASSERT_NE(emitter, nullptr);
    event->SetDistanceRange(10.0f, 20.0f);
    // The two ends are judged separately: the negative start leaves 10 in place while the end
    // still moves to 300.
    event->SetDistanceRange(-1.0f, 300.0f);
    EXPECT_EQ(emitter->DistanceCullStart(), 10.0f);
    EXPECT_EQ(emitter->DistanceCullEnd(), 300.0f);
    // NaN must count as "keep" too. Every ordered comparison with NaN is false, so a test for less
    // than zero alone would let it through.
    event->SetDistanceRange(std::nanf(""), 40.0f);
    EXPECT_EQ(emitter->DistanceCullStart(), 10.0f);
    EXPECT_EQ(emitter->DistanceCullEnd(), 40.0f);

    // Only spline emitters take a spline.
    struct Line final : Spline {
        const Segment* SplineSegments(uint32_t& count) const override {
            count = 1;
            return &segment;
        }
        Segment segment{vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 0, 0), vec3(1, 0, 0)};
    } line;
    // Read before the call, because the check is that a refused spline leaves the flag as it was,
    // whatever its value.
    const bool deferrable = emitter->HasFlag(kEMITTERFLAG_Deferrable);
    event->SetSpline(&line);
    EXPECT_EQ(emitter->Spline(), nullptr);
    EXPECT_EQ(emitter->HasFlag(kEMITTERFLAG_Deferrable), deferrable);
}

TEST_F(ParticleEventTest, AtomicSortingLinksTheLiveEmittersAcrossOneWithout) {
    // The returned first event isn't needed. Make also stores the effect's handle, and all three
    // events are reached through that. None is started, so the links must exist from creation.
    Make<ParticleEventInstance>("Sorted");
    EffectInstance* effect = handle.Get();
    ASSERT_NE(effect, nullptr);
    auto* first = static_cast<ParticleEventInstance*>(effect->EventAt(0));
    auto* middle = static_cast<ParticleEventInstance*>(effect->EventAt(1));
    auto* third = static_cast<ParticleEventInstance*>(effect->EventAt(2));
    ASSERT_TRUE(first != nullptr && middle != nullptr && third != nullptr);
    EXPECT_FALSE(middle->IsLive());
    // The middle event has no emitter to link, so the chain must join its neighbours directly, in
    // both directions.
    EXPECT_EQ(first->Emitter()->Next(), third->Emitter());
    EXPECT_EQ(third->Emitter()->Previous(), first->Emitter());
}

// A particle that lives three ticks: one child (in the effects world even
// for a Game-world metaparticle), moved each tick, then killed with one
// death effect where it last was.
TEST_F(ParticleEventTest, AMetaparticleCarriesOneChildPerParticleAndSpawnsItsDeath) {
    auto* meta = Make<MetaparticleEventInstance>("Meta", WORLD_Game);
    ASSERT_NE(meta, nullptr);
    meta->Start();
    ParticleEmitter* emitter = meta->Emitter();
    ASSERT_NE(emitter, nullptr);
    ASSERT_GT(emitter->Capacity(), 0u);
    EXPECT_EQ(emitter->Intensity(), 0.0f);

    EffectHandle child;
    for (int tick = 0; tick < 3; ++tick) {
        // The particle is placed afresh before each tick, so the expected positions come from
        // these values and not from its velocity. Key 42 stays the same throughout, which makes it
        // one particle.
        SetParticle(*emitter, 42, vec3(float(tick), 0, 0), vec3(0, 0, 2));
        meta->Tick(kDt);
        ASSERT_EQ(meta->Children().Count(), 1u);
        const EffectHandle* entry = meta->Children().Find(42);
        ASSERT_NE(entry, nullptr);
        // Remembers the first child so that later ticks can prove it is the same instance being
        // moved, not a new one spawned each time.
        if (tick == 0)
            child = *entry;
        EXPECT_EQ(*entry, child);
        EffectInstance* instance = child.Get();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->World(), int32_t(WORLD_FX));
        // The particle's position is relative to the effect at (1, 2, 3): at tick 2 the particle
        // is at (2, 0, 0) and the child at (3, 2, 3).
        EXPECT_EQ(instance->GetTransform().position, vec3(float(tick) + 1.0f, 2, 3));
    }
    EXPECT_EQ(effects->ListCount(WORLD_Game), 1u);  // the metaparticle's own effect only
    // Taken while the child is alive. A killed child is only ending and remains in the list, so
    // the single extra entry after the next tick is the death effect.
    const uint32_t before = effects->ListCount(WORLD_FX);

    // Dropping the live count is how the particle dies here: its key is no longer among the live
    // records at the next tick.
    emitter->SetLiveCount(0);
    meta->Tick(kDt);
    EXPECT_EQ(meta->Children().Count(), 0u);
    EXPECT_EQ(child.Get()->State(), kFXS_Ending);
    ASSERT_EQ(effects->ListCount(WORLD_FX), before + 1);
    EXPECT_EQ(effects->ListCount(WORLD_Game), 1u);
}

// Children that spawn entities, however deep, or that nest the
// metaparticle's own effect, are never played.
TEST_F(ParticleEventTest, ChildrenThatSpawnEntitiesOrNestTheEffectAreRefused) {
    for (const char* name : {"MetaSpawning", "MetaSelf"}) {
        auto* meta = Make<MetaparticleEventInstance>(name, WORLD_FX);
        ASSERT_NE(meta, nullptr) << name;
        meta->Start();
        // A live particle is supplied so that an empty child table can only come from the refusal,
        // not from having nothing to carry.
        SetParticle(*meta->Emitter(), 7, vec3(0, 0, 0), vec3(0, 0, 0));
        meta->Tick(kDt);
        EXPECT_EQ(meta->Children().Count(), 0u) << name;
    }
    EXPECT_FALSE(Effect::SpawnsNoEntities(RsRef<Effect>::Resolve("Spawner")));
    EXPECT_TRUE(Effect::SpawnsNoEntities(RsRef<Effect>::Resolve("Child")));
}

// A Game-world instance keeps its own clock: playing for the emission time,
// ending for the longest particle lifetime after (or after Stop for an
// endless system), whatever its emitter does. Other worlds answer their
// emitter's state.
TEST_F(ParticleEventTest, TheGameWorldsInstancesRunOnSimulationTime) {
    struct Case {
        const char* effect;
        int32_t world;
        bool releaseEmitter;  // the emitter finishes after the first tick
        int stopAfter;        // Stop after this many ticks (-1 never)
        // Holds one expected state per tick, so its length also sets how many ticks the case runs.
        // With 0.25 second ticks the finite system ends its emission on the fourth tick, at 1.0,
        // and its last particles on the sixth, at 1.5. The endless one is stopped after two ticks
        // and needs two more to cover the 0.5 second lifetime.
        std::vector<int32_t> states;
    } cases[] = {
        {"Sparks", WORLD_Game, false, -1, {0, 0, 0, 2, 2, 5}},
        {"Sparks", WORLD_Game, true, -1, {0, 0, 0, 2, 2, 5}},
        {"Endless", WORLD_Game, false, 2, {0, 0, 2, 5}},
        {"Endless", WORLD_Game, true, 2, {0, 0, 2, 5}},
        {"Sparks", WORLD_FX, true, -1, {0, 5}},
        {"Endless", WORLD_FX, true, -1, {0, 5}},
    };
    for (const Case& c : cases) {
        auto* event = Make<ParticleEventInstance>(c.effect, c.world);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->SimTimed(), c.world == WORLD_Game);
        event->Start();
        std::vector<int32_t> states;
        for (size_t tick = 0; tick < c.states.size(); ++tick) {
            // Stop comes before the tick of that index, so that tick already counts towards the
            // ending time.
            if (int(tick) == c.stopAfter)
                event->Stop();
            states.push_back(event->Tick(0.25f));
            // Released only after the first state is recorded. Outside the Game world the second
            // tick then reports the end, while Game world cases must run through the same states
            // as without the release.
            if (tick == 0 && c.releaseEmitter)
                event->Emitter()->Release();
        }
        EXPECT_EQ(states, c.states) << c.effect << " in world " << c.world << (c.releaseEmitter ? " released" : "");
        effects->DestroyEffect(handle, EffectEnd::kImmediately);
    }
}

}  // namespace
}  // namespace Yx

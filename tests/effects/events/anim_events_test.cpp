// The animation events of the effects and the audio: the sound with its
// "player" parameter and its Game-world life, the effect at a joint, the
// spawned and removed props, and the ragdoll's conditions.
#include "effects/events/anim_events.h"

#include <gtest/gtest.h>

#include <memory>

#include "animation/co_ragdoll.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/test_rigs.h"
#include "core/memory.h"
#include "effect_audio_fixture.h"
#include "object/entity/co_transform.h"
#include "object/prototype/prototype_library.h"
#include "platform/audio/audio_event_system.h"

namespace Yx::test {
namespace {

const Name kHand = Name::Intern("Hand");

Entity* g_localPlayer = nullptr;
bool g_livingDamageable = false;

class AnimEventsTest : public EffectAudioTest {
protected:
    void SetUp() override {
        EffectAudioTest::SetUp();
        sound->Start();
        previous = SetAnimEventServices(AnimEventServices{[] { return g_localPlayer; },
                                                          [](const Entity&) { return g_livingDamageable; }});
        g_localPlayer = nullptr;
        g_livingDamageable = false;
        rig.AddJoint(Name::Intern("Root"), -1, MakeJoint(vec3()));
        rig.AddJoint(kHand, 0, MakeJoint(vec3(0, 2, 0)));
        skeleton = std::make_unique<Skeleton>(&rig);
        owner = Placed("Owner", vec3(10, 0, 0));
        skeleton->SetOwner(owner);
        skeleton->UpdateOwnerTransform();
        AddEffects("anim.pack", {{"Puff", "{ Timeline = [TestEvent { Duration = 100; }]; }"}});
    }
    void TearDown() override {
        skeleton.reset();
        SetAnimEventServices(previous);
        EffectAudioTest::TearDown();
    }
    Entity* Placed(const char* name, const vec3& at) {
        Entity* entity = MakeEntity(name);
        auto* transform = new CoTransform;
        entity->AddComponent(transform);
        transform->SetAbsPosition(at);
        return entity;
    }
    void MoveOwner(const vec3& to) {
        owner->GetCoTransform()->SetAbsPosition(to);
        skeleton->UpdateOwnerTransform();
    }
    static float Player(const AnimEvent_PlaySound& event) {
        SoundInstance* instance = ResolveSound(event.Sound());
        AudioEventParameter* parameter = nullptr;
        float value = -1.0f;
        if (instance != nullptr && instance->Event() != nullptr &&
            instance->Event()->GetParameterByIndex(event.PlayerParameter(), &parameter) == kAudioOk)
            parameter->GetValue(&value);
        return value;
    }

    AnimEventServices previous;
    Rig rig;
    std::unique_ptr<Skeleton> skeleton;
    Entity* owner = nullptr;
};

// "player" is 1 on the local player's entity and 0 on any other, and 0
// without a session; a cue without the parameter plays all the same. The
// sound follows the joint; StopAtEnd stops it.
TEST_F(AnimEventsTest, ThePlayerParameterMarksTheLocalPlayersSounds) {
    AnimEvent_PlaySound event;
    event.sound = sound->Cue("Step");
    event.jointName = kHand;
    event.stopAtEnd = true;
    std::unique_ptr<AnimEvent> copy(event.Clone());
    auto& step = static_cast<AnimEvent_PlaySound&>(*copy);
    EXPECT_EQ(Memory::BlockTag(copy.get()), uint32_t(kMEMTAG_AnimRuntime));
    g_localPlayer = owner;
    step.Trigger(skeleton.get(), owner);
    ASSERT_NE(ResolveSound(step.Sound()), nullptr);
    EXPECT_GE(step.PlayerParameter(), 0);
    EXPECT_EQ(Player(step), 1.0f);
    g_localPlayer = MakeEntity("Someone");
    MoveOwner(vec3(20, 0, 0));
    EXPECT_TRUE(step.Update(skeleton.get(), owner, kDt));
    EXPECT_EQ(Player(step), 0.0f);
    EXPECT_EQ(ResolveSound(step.Sound())->Position(), step.ComputeTransform(*skeleton).position);
    g_localPlayer = owner;
    step.Update(skeleton.get(), owner, kDt);
    EXPECT_EQ(Player(step), 1.0f);
    g_localPlayer = nullptr;  // no session
    step.Update(skeleton.get(), owner, kDt);
    EXPECT_EQ(Player(step), 0.0f);
    step.Stop(false);
    sound->Run(0.1);
    EXPECT_EQ(ResolveSound(step.Sound()), nullptr);

    AnimEvent_PlaySound plain;
    plain.sound = sound->Cue("Tone");
    plain.Trigger(skeleton.get(), owner);
    EXPECT_EQ(plain.PlayerParameter(), -1);
    EXPECT_NE(ResolveSound(plain.Sound()), nullptr);
}

// On a presentation skeleton the copy lives while the sound resolves; on a
// Game-world skeleton for the cue's 2 s of simulation time, even when the
// local audio refused the sound.
TEST_F(AnimEventsTest, AGameWorldSoundLivesForItsCuesLength) {
    EntityWorld local{WORLD_LocalGame};
    EntityWorld::Register(&local);
    Entity* shown = Entity::Create(Name::Intern("Shown"), &local, &domain);
    MoveOwner(vec3(500, 0, 0));
    for (Entity* entity : {shown, owner}) {
        SCOPED_TRACE(entity->CStr());
        AnimEvent_PlaySound event;
        event.sound = sound->Cue("FarShot");
        event.Trigger(skeleton.get(), entity);
        EXPECT_TRUE(event.Sound().IsNull());  // beyond the cue's cut-off: refused
        int ticks = 0;
        while (event.Update(skeleton.get(), entity, kDt) && ticks < 100)
            ++ticks;
        if (entity == owner)
            EXPECT_NEAR(ticks, 59, 1);  // 2 s of ticks, give or take the sum's rounding
        else
            EXPECT_EQ(ticks, 0);
    }
    domain.DestroyEntities();
    local.ProcessDestroyList();
    EntityWorld::Unregister(&local);
}

// Attached to the joint the effect follows it through Update; left in
// place it keeps its start; StopOnAnimEnd false lets it outlive the clip.
TEST_F(AnimEventsTest, TheEffectFollowsTheJointOrStaysAndMayOutliveTheClip) {
    for (bool attach : {true, false}) {
        SCOPED_TRACE(attach);
        MoveOwner(vec3(10, 0, 0));
        AnimEvent_SpawnParticles event;
        event.particleSystem = RsRef<Effect>::Resolve("Puff");
        event.jointName = kHand;
        event.attachToJoint = attach;
        event.stopOnAnimEnd = attach;
        event.Trigger(skeleton.get(), owner);
        EffectInstance* instance = event.Effect().Get();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->World(), int32_t(WORLD_Game));
        const vec3 start = instance->GetTransform().position;
        EXPECT_EQ(start, vec3(10, 2, 0));
        MoveOwner(vec3(30, 0, 0));
        EXPECT_TRUE(event.Update(skeleton.get(), owner, kDt));
        EXPECT_EQ(instance->GetTransform().position, attach ? vec3(30, 2, 0) : start);
        event.Stop(false);
        for (int tick = 0; tick < 3; ++tick)
            effects->Tick(kDt, WORLD_Game);
        EXPECT_EQ(event.Effect().Get() != nullptr, !attach);
        effects->DestroyEffect(event.Effect(), EffectEnd::kImmediately);
    }
}

// A spawned prop rides the joint until the event ends; a name that names no
// prototype is cleared; removing from an empty joint does nothing.
TEST_F(AnimEventsTest, PropsAreSpawnedOntoAndRemovedFromTheJoint) {
    AnimEvent_RemoveEntity remove;
    remove.jointName = kHand;
    remove.Trigger(skeleton.get(), owner);  // nothing attached: nothing happens

    AnimEvent_SpawnEntity missing;
    missing.prototype = Name::Intern("NoSuchPrototype");
    missing.Trigger(skeleton.get(), owner);
    EXPECT_TRUE(missing.prototype.IsEmpty());
    EXPECT_FALSE(missing.Update(skeleton.get(), owner, kDt));

    Entity* prop = Placed("Prop", vec3());
    ASSERT_TRUE(skeleton->AttachToJoint(*prop->GetCoTransform(), kHand, Transform{vec3(), quat::Identity()}));
    remove.Trigger(skeleton.get(), owner);
    EXPECT_TRUE(prop->IsDestroyed());
}

// A living damageable never goes limp, nor does an entity without a
// skeleton's ragdoll set-up.
TEST_F(AnimEventsTest, ARagdollNeedsNoLivingDamageable) {
    AnimEvent_GoRagdoll event;
    g_livingDamageable = true;
    event.Trigger(skeleton.get(), owner);
    EXPECT_EQ(owner->GetComponent<CoRagdoll>(), nullptr);
    AnimEvent_Footstep footstep;
    footstep.Trigger(skeleton.get(), owner);  // a marker: nothing happens
    EXPECT_FALSE(footstep.Update(skeleton.get(), owner, kDt));
}

}  // namespace
}  // namespace Yx::test

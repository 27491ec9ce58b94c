// The game's animation events: the weapon activation (no inventory or
// weapon, with and without the re-attach), the explosion at the event's
// transform, the scrap effect that follows its joint, and Clone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/test_rigs.h"
#include "core/memory.h"
#include "effects/effect.h"
#include "effects/event.h"
#include "game/buffs/gameplay_anim_events.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/rules/test_service_doubles.h"
#include "object/reflection/rtti_define.h"

namespace Yx::test {

// An effect event whose instances play until killed.
class ScrapProbeEvent : public Event {
    YX_RTTI_DECLARE(ScrapProbeEvent)
public:
    class Instance : public EventInstance {
    public:
        using EventInstance::EventInstance;
        void Start() override {}
        void Stop() override { m_state = kFXS_Finished; }
        void Kill() override { m_state = kFXS_Finished; }
        void UnloadResources() override {}
        void SetTransform(const Transform& parent) override { SetTransformWithOffset(parent); }
        int32_t Tick(float) override { return m_state; }

    private:
        int32_t m_state = kFXS_Playing;
    };
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent, float,
                                  int32_t world, Entity* owner) const override {
        return new Instance(parent, owner, effect, index, world);
    }
};

YX_RTTI_DEFINE(ScrapProbeEvent, Event)

}  // namespace Yx::test

namespace Yx {
namespace {

const Name kHand = Name::Intern("Hand");

// The current weapon of every holder: one entity.
class OneWeaponLink : public CombatInventoryLink {
public:
    OneWeaponLink() : m_previous(SetCombatInventoryLink(this)) {}
    ~OneWeaponLink() override { SetCombatInventoryLink(m_previous); }
    OneWeaponLink(const OneWeaponLink&) = delete;
    OneWeaponLink& operator=(const OneWeaponLink&) = delete;
    Entity* GetCurrentWeapon(const Entity&) const override { return weapon; }
    Entity* weapon = nullptr;

private:
    CombatInventoryLink* m_previous;
};

class GameplayAnimEvents : public test::DamageableFixture {
protected:
    void SetUp() override {
        DamageableFixture::SetUp();
        rig.AddJoint(Name::Intern("Root"), -1, test::MakeJoint(vec3()));
        rig.AddJoint(kHand, 0, test::MakeJoint(vec3(0, 2, 0)));
        skeleton = std::make_unique<Skeleton>(&rig);
        owner = Make("Owner", [](CoDamageable&) {}, vec3(10, 0, 0));
        skeleton->SetOwner(owner);
        skeleton->UpdateOwnerTransform();
    }
    void TearDown() override {
        skeleton.reset();
        DamageableFixture::TearDown();
    }

    Rig rig;
    std::unique_ptr<Skeleton> skeleton;
    Entity* owner = nullptr;
};

TEST_F(GameplayAnimEvents, WeaponActivationRestartsFiringOfTheCurrentWeapon) {
    OneWeaponLink link;
    AnimEvent_WeaponActivation event;
    event.jointName = kHand;
    event.Trigger(skeleton.get(), owner);  // no weapon: nothing
    Entity* weaponEntity = Make("Gun", nullptr);
    auto* weapon = new CoWeapon();
    ASSERT_TRUE(weaponEntity->AddComponent(weapon));
    link.weapon = weaponEntity;
    const Name attach = weapon->GetAttachJoint();
    for (bool reparent : {false, true}) {
        event.reparentWeapon = reparent;
        weapon->attachJointAfterShot = Name();
        weapon->EndFire();
        event.Trigger(skeleton.get(), owner);
        EXPECT_EQ(weapon->ShotsRequested(), 1) << reparent;
        EXPECT_FALSE(weapon->IsTriggerReleased());
        EXPECT_EQ(weapon->attachJointAfterShot, reparent ? kHand : Name()) << reparent;
        EXPECT_EQ(weapon->GetAttachJoint(), attach) << "the setting itself is kept";
    }
    link.weapon = owner;  // an entity without a weapon
    event.Trigger(skeleton.get(), owner);
}

// At the event's transform (the offset in the owner's frame), the entity
// both source and attacker: the shake's epicentre shows where.
TEST_F(GameplayAnimEvents, TheExplosionGoesOffAtTheEventsTransform) {
    test::TraceLines trace;
    AnimEvent_MakeExplosion event;
    event.position = vec3(0, 0, 1);
    event.explosion.radius = 1.0f;
    event.explosion.cameraShake.strength = 0.5f;
    event.Trigger(skeleton.get(), owner);
    // (11, 0, 1) would be a turned owner; this one faces +Z.
    EXPECT_EQ(trace.With("MakeExplosion"),
              (std::vector<std::string>{
                  "MakeExplosion DoCameraShake epicenter  < 0x41200000 0x00000000 0x3F800000 >\n"}));
}

// The death effect starts at the joint, owned by the entity, and follows
// the joint through Update; without a damageable nothing starts.
TEST_F(GameplayAnimEvents, TheScrapEffectFollowsItsJoint) {
    test::RecordingEffectManager effects;
    ASSERT_NE(AddFile("scrap.pak", {{"Fx/Scrap", &Effect::StaticRsDescriptor(),
                                     test::MungedText("{ Timeline = [ScrapProbeEvent { }]; }")}}),
              nullptr);
    test::D(owner).deathEffect = RsRef<Effect>::Resolve("Fx/Scrap");
    AnimEvent_ScrapCreation event;
    event.jointName = kHand;
    event.Trigger(skeleton.get(), owner);
    EffectInstance* instance = event.Effect().Get();
    ASSERT_NE(instance, nullptr);
    const uint64_t changes = instance->TransformChangeCount();
    owner->GetCoTransform()->SetAbsPosition(vec3(20, 0, 0));
    skeleton->UpdateOwnerTransform();
    EXPECT_TRUE(event.Update(skeleton.get(), owner, 0.0f));
    EXPECT_EQ(instance->GetTransform().position, event.ComputeTransform(*skeleton).position);
    EXPECT_EQ(instance->TransformChangeCount(), changes + 1);

    Entity* plain = Make("Plain", nullptr);
    AnimEvent_ScrapCreation none;
    test::ServiceCalls().clear();
    none.Trigger(skeleton.get(), plain);
    EXPECT_TRUE(test::ServiceCalls().empty());
    EXPECT_FALSE(none.Update(skeleton.get(), plain, 0.0f));
    effects.DestroyEffect(event.Effect(), EffectEnd::kImmediately);
}

// Clone keeps the kind, the base fields and the attributes, in the
// animation runtime's memory; a scrap copy starts without an effect.
TEST_F(GameplayAnimEvents, CloneCopiesAttributesAndStartsTheScrapHandleEmpty) {
    AnimEvent_WeaponActivation activation;
    activation.enable = true;
    activation.reparentWeapon = true;
    activation.jointName = kHand;
    std::unique_ptr<AnimEvent> copy(activation.Clone());
    auto* same = RTTICast<AnimEvent_WeaponActivation>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(same->enable);
    EXPECT_TRUE(same->reparentWeapon);
    EXPECT_EQ(same->jointName, kHand);
    EXPECT_EQ(Memory::BlockTag(copy.get()), uint32_t(kMEMTAG_AnimRuntime));

    AnimEvent_MakeExplosion explosion;
    explosion.explosion.radius = 7.0f;
    std::unique_ptr<AnimEvent> blast(explosion.Clone());
    EXPECT_EQ(RTTICast<AnimEvent_MakeExplosion>(blast.get())->explosion.radius, 7.0f);

    AnimEvent_ScrapCreation scrap;
    std::unique_ptr<AnimEvent> scrapCopy(scrap.Clone());
    EXPECT_TRUE(RTTICast<AnimEvent_ScrapCreation>(scrapCopy.get())->Effect().IsNull());
}

}  // namespace
}  // namespace Yx

// A small world for the weapon kinds' tests: a weapon of a given kind on its
// own entity with a holder, damageable bodies of a given mass, the recorded
// effects and gameplay calls, and a probe effect whose instances live.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <functional>

#include "effects/effect.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/components/test_gameplay_probes.h"
#include "game/components/test_plain_body.h"
#include "game/rules/test_service_doubles.h"
#include "sim/sim_world.h"

namespace Yx::test {

class WeaponVariantFixture : public DamageableFixture {
protected:
    static constexpr float kStep = SimWorld::kBaseStep;

    void TearDown() override {
        world.DestroyAllEntities();
        world.ProcessDestroyList();
        DamageableFixture::TearDown();
    }
    // A weapon of kind W on entity name, set up before it is added, held by
    // a new entity "Holder".
    template <class W>
    W& MakeWeapon(const std::function<void(W&)>& setup = [](W&) {}, const char* name = "Weapon") {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        EXPECT_TRUE(entity->AddComponent(new CoTransform()));
        auto* weapon = new W();
        setup(*weapon);
        EXPECT_TRUE(entity->AddComponent(weapon));
        holder = Make("Holder", nullptr);
        weapon->SetHolder(holder, false, kSLOT_Melee);
        return *weapon;
    }
    // A damageable body of mass at position.
    Entity* MakeTarget(const char* name, const vec3& position, float mass = 1.0f) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* body = new PlainBody();
        EXPECT_TRUE(entity->AddComponent(body));
        body->SetAbsPosition(position);
        body->SetMass(mass);
        EXPECT_TRUE(entity->AddComponent(new CoDamageable()));
        return entity;
    }
    // The probe effect, mounted: its instances live until ended.
    RsRef<Effect> ProbeEffect() {
        if (AddFile("probe.pak", {{kProbeEffect, &Effect::StaticRsDescriptor(),
                                   MungedText("{ Timeline = [ProbeEvent { }]; }")}}) == nullptr)
            ADD_FAILURE() << "probe effect";
        return RsRef<Effect>::Resolve(kProbeEffect);
    }
    size_t Calls(const char* prefix) const { return CallsStartingWith(ServiceCalls(), {prefix}).size(); }

    RecordingEffectManager effects;
    RecordingCombatGameplay gameplay;
    Entity* holder = nullptr;
};

}  // namespace Yx::test

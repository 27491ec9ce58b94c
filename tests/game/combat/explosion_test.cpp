// MakeExplosion: the victims in the query's order, the inner tier, the
// amount with scale and armour, the hit position, direction and impulse,
// the damage pass's condition, the buff, effect and shake, the result
// count, the kill award and its achievement, and the shake's trace line.
#include "game/combat/explosion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "animation/locomotion/locomotion_seams.h"
#include "game/combat/co_damageable.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_combat_session.h"
#include "game/combat/test_damageable_fixture.h"
#include "object/entity/entity.h"
#include "physics/world/collision_layers.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {
namespace {

using test::LogServiceCall;
using test::ServiceCalls;

// Every hit a victim took, as the damageable saw it (vectors to four
// places, so that a rotation's rounding reads as 0).
class HitLog : public DamageableListener {
public:
    // Hits go into the same log as the service calls, so one list shows the order of radius
    // queries, hits, effect, buffs and shake.
    void OnDamaged(const ImpactResult& r, Entity& damaged) override {
        LogServiceCall("Hit %s %g at <%g %g %g> dir <%g %g %g> impulse <%g %g %g>", damaged.CStr(), double(r.amount),
                       R(r.position.x), R(r.position.y), R(r.position.z), R(r.direction.x), R(r.direction.y),
                       R(r.direction.z), R(r.impulse.x), R(r.impulse.y), R(r.impulse.z));
    }
    // Adding 0.0 turns a negative zero into a positive one. A component of -4e-8 rounds to -0,
    // which %g would print as "-0" and so fail the string comparison.
    static double R(float v) { return std::round(double(v) * 1.0e4) / 1.0e4 + 0.0; }
};

// The cases fill this by position, so the order of the fields matters. A new field belongs at the
// end, with a default.
struct VictimDesc {
    const char* name;
    // The scripted query looks only at this value and never at position, so the two may disagree:
    // Tower has a reach of 4 but stands 1 from the epicentre. Reach decides who is met; position
    // decides the hit point and direction.
    float reach;            // distance of its body from the epicentre
    vec3 position;          // of its transform (or its box's centre)
    float halfExtent = 0;   // > 0: a physics box of that half size
    ArmorTypes armor = kARMOR_Standard;
    bool controller = false;
    bool damageable = true;
};

// Narrows the log to the calls an explosion is judged by, so that other logged services do not
// disturb the exact comparison. A new kind of call has to be added here before a case can expect
// it.
std::vector<std::string> Filtered(const std::vector<std::string>& calls) {
    return test::CallsStartingWith(calls, {"Hit ", "Buff::", "EffectManager::CreateEffect", "ApplyCameraShake",
                                           "CombatPhysics::GetEntitiesInRadius", "GameProfile::UnlockAchievement"});
}

class Explosion : public test::DamageableFixture {
protected:
    void SetUp() override {
        DamageableFixture::SetUp();
        // Made without a damageable, so the source itself can never add a "Hit" line.
        source = Make("Source", nullptr);
    }

    Entity* MakeVictim(const VictimDesc& desc) {
        Entity* entity = nullptr;
        // A box victim is put together by hand because its physics component needs its box before
        // the position is set and the bounds are updated. The explosion then finds the nearest
        // point of that box instead of using a transform's position.
        if (desc.halfExtent > 0.0f) {
            entity = Entity::Create(Name::Intern(desc.name), &world, &domain);
            auto* body = new test::BodilessPhysics();
            const vec3 half(desc.halfExtent, desc.halfExtent, desc.halfExtent);
            body->box = Box3(-half, half);
            EXPECT_TRUE(entity->AddComponent(body));
            body->SetAbsPosition(desc.position);
            body->UpdateBounds();
            if (desc.damageable) {
                auto* damageable = new CoDamageable();
                damageable->armorType = desc.armor;
                EXPECT_TRUE(entity->AddComponent(damageable));
            }
        } else {
            entity = Make(
                desc.name,
                desc.damageable ? std::function<void(CoDamageable&)>([&](CoDamageable& d) { d.armorType = desc.armor; })
                                : nullptr,
                desc.position);
        }
        if (desc.controller) {
            EXPECT_TRUE(entity->AddComponent(new CoController()));
        }
        // A victim without a damageable gets no listener, so it can show up in buff lines but not
        // in hit lines.
        if (CoDamageable* damageable = CoDamageable::Of(entity))
            damageable->AddListener(&hits);
        // Bodies are listed in the order the victims are made, and the scripted query answers in
        // that order. The expected hits therefore follow the order of the victims, not their
        // distance.
        Body(entity, desc.reach);
        return entity;
    }

    // A body of entity (null: none) at reach from the epicentre.
    void Body(Entity* entity, float reach) {
        // The two arrays run in parallel, so they must grow together: the query pairs them by
        // index and lets a body without a reach be met by a sphere of any radius.
        physics.bodies.push_back(entity);
        physics.reaches.push_back(reach);
    }
    void ClearBodies() {
        physics.bodies.clear();
        physics.reaches.clear();
    }

    // Constructing it installs it as the combat physics and destroying it puts the previous one
    // back, so it has to be a member that lives as long as the test.
    test::ScriptedCombatPhysics physics;
    test::RecordingCombatGameplay gameplay;
    test::RecordingEffectManager effects;
    test::RecordingCameraShakes shakes;
    test::RecordingGameProfile profile;
    HitLog hits;
    Entity* source = nullptr;
};

// The other fields keep their defaults. Tests that set no inner radius expect a single radius
// query.
ExplosionData Blast(float radius, float damage) {
    ExplosionData data;
    data.radius = radius;
    data.damageAmount = damage;
    return data;
}

TEST_F(Explosion, HitsEveryVictimAlikeWithTheInnerBonusScaleAndArmour) {
    struct Case {
        const char* what;
        ExplosionData data;
        std::vector<VictimDesc> victims;
        float scale;
        bool armour;
        // Not the number of hits: in the tiered case Near, Rim and Mid are all hit, but the result
        // is 2, for the two made with a controller.
        int32_t result;
        std::vector<std::string> calls;
    };
    // Near at 1 lies within the inner radius of 2 and takes 10 + 5 = 15. Mid at 3 takes 10. Rim at
    // exactly 5 still counts, as the query drops only a reach greater than the radius, and takes
    // the full 10 without falloff.
    ExplosionData tiered = Blast(5.0f, 10.0f);
    tiered.innerRadius = 2.0f;
    tiered.additionalInnerDamageAmount = 5.0f;
    tiered.impulseMag = 2.0f;
    // With an inner radius of 8 around an outer one of 5, Inside at 3 is in both queries and takes
    // 15. Between at 6 is only in the inner query and must not be hit.
    ExplosionData inverted = tiered;
    inverted.innerRadius = 8.0f;
    // Damage, effect, buff and shake are all set, so the empty call list shows that a radius of 0
    // stops everything, including the query.
    ExplosionData nothing = Blast(0.0f, 100.0f);
    nothing.effect.SetName("Boom");
    nothing.buff.SetName("Burn");
    nothing.cameraShake.strength = 1.0f;
    // Zero damage of the default type skips the hits, while the effect, the buffs and the shake
    // still happen. Rock, which has no damageable, is buffed as well, and the scale of 0.5 is
    // handed on to the buff.
    ExplosionData harmless = Blast(5.0f, 0.0f);
    harmless.buff.SetName("Burn");
    harmless.effect.SetName("Boom");
    harmless.cameraShake.strength = 2.0f;
    // The exception to the rule for zero damage: with this damage type the hit is still delivered,
    // with an amount and an impulse of 0.
    ExplosionData sonic = Blast(5.0f, 0.0f);
    sonic.damageType = kDAMAGE_Sonic;
    // Around's box spans x from -1.5 to 2.5 and holds the epicentre, so the hit is at the
    // epicentre with the fixed direction <0 0 -1>. Aside's box spans 9 to 11, so the hit is at x =
    // 9, pointing along +x.
    ExplosionData boxed = Blast(20.0f, 1.0f);
    boxed.impulseMag = 3.0f;
    const vec3 ahead(0.0f, 0.0f, 1.0f);
    const std::vector<Case> cases = {
        {"a radius of 0 does nothing", nothing, {{"A", 0.0f, ahead}}, 1.0f, false, 0, {}},
        {"the rim takes what the centre takes; the inner tier adds",
         tiered,
         {{"Near", 1.0f, vec3(0, 0, 1), 0, kARMOR_Standard, true},
          {"Rim", 5.0f, vec3(0, 3, 4)},
          {"Mid", 3.0f, vec3(0, 0, 3), 0, kARMOR_Standard, true}},
         1.0f,
         false,
         2,
         {"CombatPhysics::GetEntitiesInRadius 5 28", "CombatPhysics::GetEntitiesInRadius 2 28",
          "Hit Near 15 at <0 0 1> dir <0 0 1> impulse <0 0 2>", "Hit Rim 10 at <0 3 4> dir <0 0.6 0.8> impulse <0 1.2 1.6>",
          "Hit Mid 10 at <0 0 3> dir <0 0 1> impulse <0 0 2>"}},
        {"an inner radius beyond the outer adds no victims",
         inverted,
         {{"Inside", 3.0f, ahead}, {"Between", 6.0f, ahead}},
         1.0f,
         false,
         0,
         {"CombatPhysics::GetEntitiesInRadius 5 28", "CombatPhysics::GetEntitiesInRadius 8 28",
          "Hit Inside 15 at <0 0 1> dir <0 0 1> impulse <0 0 2>"}},
        {"armour multiplies the bonus too; scale leaves the impulse",
         tiered,
         {{"Flyer", 1.0f, ahead, 0, kARMOR_Flying}, {"Tower", 4.0f, ahead, 0, kARMOR_Building}},
         2.0f,
         true,
         0,
         {"CombatPhysics::GetEntitiesInRadius 5 28", "CombatPhysics::GetEntitiesInRadius 2 28",
          "Hit Flyer 15 at <0 0 1> dir <0 0 1> impulse <0 0 2>",
          "Hit Tower 40 at <0 0 1> dir <0 0 1> impulse <0 0 2>"}},
        {"no damage pass, but buff, effect and shake",
         harmless,
         {{"A", 1.0f, ahead}, {"Rock", 2.0f, ahead, 0, kARMOR_Standard, false, false}},
         0.5f,
         false,
         0,
         {"CombatPhysics::GetEntitiesInRadius 5 28", "EffectManager::CreateEffect  0",
          "Buff::ApplyToEntity Burn A 0 0.5", "Buff::ApplyToEntity Burn Rock 0 0.5", "ApplyCameraShake <0 0 0> 2"}},
        {"sonic hits of 0", sonic, {{"A", 1.0f, ahead}}, 1.0f, false, 0,
         {"CombatPhysics::GetEntitiesInRadius 5 28", "Hit A 0 at <0 0 1> dir <0 0 1> impulse <0 0 0>"}},
        {"boxes: inside points down, outside clamps to the nearest point",
         boxed,
         {{"Around", 0.0f, vec3(0.5f, 0, 0), 2.0f}, {"Aside", 9.0f, vec3(10, 0, 0), 1.0f}},
         1.0f,
         false,
         0,
         {"CombatPhysics::GetEntitiesInRadius 20 28", "Hit Around 1 at <0 0 0> dir <0 0 -1> impulse <0 0 -3>",
          "Hit Aside 1 at <9 0 0> dir <1 0 0> impulse <3 0 0>"}},
    };
    // With a scale of 2, Flyer takes (10 + 5) * 2 * 0.5 = 15 and Tower takes 10 * 2 * 2 = 40. Both
    // impulses stay at 2.
    const float multipliers[4] = {1.0f, 0.5f, 2.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script keeps plain pointers to the victims of the previous case, which were
        // destroyed at its end, so they must go before the next query.
        ClearBodies();
        for (const VictimDesc& desc : c.victims)
            MakeVictim(desc);
        // Cleared after the victims are made, so that calls logged during setup do not count.
        ServiceCalls().clear();
        const int32_t result =
            MakeExplosion(*source, source, vec3(), c.data, nullptr, c.scale, c.armour ? multipliers : nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Filtered(ServiceCalls()), c.calls);
        // This destroys the source too, so it is made again for the next case.
        world.DestroyAllEntities();
        source = Make("Source", nullptr);
    }
}

TEST_F(Explosion, SkipsTheSourceTheExcludedEmptyBodiesAndRepeats) {
    ExplosionData data = Blast(5.0f, 1.0f);
    data.buff.SetName("Burn");
    Entity* excluded = MakeVictim({"Excluded", 1.0f, vec3(0, 0, 1)});
    Entity* twice = MakeVictim({"Twice", 2.0f, vec3(0, 0, 2)});
    Body(source, 0.0f);
    // The query returns an entry without an entity for this body, and the explosion has to step
    // over it and go on to Last.
    Body(nullptr, 1.0f);
    // The scripted query lists an entity once, at its first body, so this second body adds no hit
    // and no buff.
    Body(twice, 3.0f);
    Entity* last = MakeVictim({"Last", 4.0f, vec3(0, 0, 4)});
    ASSERT_NE(last, nullptr);
    ServiceCalls().clear();
    MakeExplosion(*source, nullptr, vec3(), data, excluded, 1.0f, nullptr);
    // Both hits come before the first buff: the damage pass finishes for all victims before buffs
    // are applied.
    EXPECT_EQ(Filtered(ServiceCalls()),
              (std::vector<std::string>{"CombatPhysics::GetEntitiesInRadius 5 28",
                                        "Hit Twice 1 at <0 0 2> dir <0 0 1> impulse <0 0 0>",
                                        "Hit Last 1 at <0 0 4> dir <0 0 1> impulse <0 0 0>",
                                        "Buff::ApplyToEntity Burn Twice 0 1", "Buff::ApplyToEntity Burn Last 0 1"}));
}

// A dashing character's footstep explosion through the locomotion's slot is
// the explosion on its behalf, sparing the walker.
TEST_F(Explosion, TheLocomotionsFootstepExplosionIsTheWalkersOwn) {
    ASSERT_NE(GetLocomotionSeams().makeExplosion, nullptr);
    const ExplosionData data = Blast(5.0f, 1.0f);
    ASSERT_NE(MakeVictim({"Near", 1.0f, vec3(0, 0, 1)}), nullptr);
    Body(source, 0.0f);
    ServiceCalls().clear();
    // The reference run: the walker is both source and attacker, with nobody excluded and no
    // armour multipliers. The slot takes fewer arguments and has to fill in the same values.
    MakeExplosion(*source, source, vec3(), data, nullptr, 1.0f, nullptr);
    const std::vector<std::string> direct = Filtered(ServiceCalls());
    ServiceCalls().clear();
    GetLocomotionSeams().makeExplosion(*source, vec3(), data, 1.0f);
    EXPECT_EQ(Filtered(ServiceCalls()), direct);
    // Without this check, two empty lists would also compare equal.
    EXPECT_EQ(test::CallsStartingWith(direct, {"Hit Near"}).size(), 1u);
}

TEST_F(Explosion, TracesTheShakeByteForByte) {
    test::TraceLines trace;
    ExplosionData data = Blast(1.0f, 0.0f);
    data.cameraShake.strength = 0.5f;
    MakeExplosion(*source, source, vec3(1.0f, 2.0f, 3.0f), data, nullptr, 1.0f, nullptr);
    // The trace writes each coordinate as the bits of its float, so 1, 2 and 3 read 0x3F800000,
    // 0x40000000 and 0x40400000. Two runs can then be compared exactly, with no rounding from
    // decimal text.
    EXPECT_EQ(trace.With("MakeExplosion"),
              (std::vector<std::string>{
                  "MakeExplosion DoCameraShake epicenter  < 0x3F800000 0x40000000 0x40400000 >\n"}));
    data.cameraShake.strength = 0.0f;
    // The first explosion's line would otherwise still be there and fail the check that a strength
    // of 0 traces nothing.
    trace.lines.clear();
    MakeExplosion(*source, source, vec3(), data, nullptr, 1.0f, nullptr);
    EXPECT_TRUE(trace.With("MakeExplosion").empty());
}

// The kill award: enemies of the local player killed by one explosion of
// its own count; team 0 and its own team do not.
class ExplosionKills : public Explosion {
protected:
    void SetUp() override {
        Explosion::SetUp();
        // The base fixture must be set up first, because this callback makes the player in its
        // world. TearDown goes the other way round and ends the session before the base.
        session.Start(1, [this](int32_t) {
            Entity* player = Make("Player0", [](CoDamageable&) {});
            SetTeam("Player0", kTEAM_Player1);
            return player;
        });
    }
    void TearDown() override {
        session.End();
        Explosion::TearDown();
    }
    // Unlocks seen after an explosion of the local player that kills
    // enemies of team 1, team-0 entities and friends of team 2.
    std::vector<std::string> Unlocks(int enemies, int neutrals, int friends, bool localAttacker = true) {
        // Counts on across the three groups, so each victim of a call has its own name and SetTeam
        // reaches the right one.
        int made = 0;
        const auto add = [&](int count, int32_t team) {
            for (int i = 0; i < count; ++i) {
                const std::string name = "V" + std::to_string(made++);
                MakeVictim({Name::Intern(name.c_str()).CStr(), 1.0f, vec3(0, 0, 1)});
                SetTeam(Name::Intern(name.c_str()).CStr(), team);
            }
        };
        add(enemies, 1);
        add(neutrals, 0);
        add(friends, kTEAM_Player1);
        ExplosionData data = Blast(5.0f, 500.0f);
        // Friends are open to the blast as well, so it is their team, not being spared, that keeps
        // them out of the count.
        data.allowFriendlyFire = true;
        ServiceCalls().clear();
        Entity* player = GetLocalPlayerEntity();
        // The player is the excluded entity here, so its own blast leaves it out whoever the
        // attacker is.
        MakeExplosion(*source, localAttacker ? player : source, vec3(), data, player, 1.0f, nullptr);
        std::vector<std::string> unlocks;
        for (const std::string& call : ServiceCalls())
            if (call.rfind("GameProfile::UnlockAchievement", 0) == 0)
                unlocks.push_back(call);
        // Takes this call's victims out of the script, so the next call counts only its own.
        ClearBodies();
        return unlocks;
    }
    test::CombatSession session;
};

// Five enemies are enough. Four enemies with three neutrals and three friends make ten victims but
// unlock nothing, and neither do five enemies when the attacker is not the local player.
TEST_F(ExplosionKills, FiveEnemiesOfTheLocalPlayerUnlockTheAchievement) {
    ASSERT_NE(GetLocalPlayerEntity(), nullptr);
    const std::vector<std::string> unlocked = {"GameProfile::UnlockAchievement 18"};
    EXPECT_EQ(Unlocks(5, 0, 0), unlocked);
    EXPECT_TRUE(Unlocks(4, 3, 3).empty());
    EXPECT_TRUE(Unlocks(5, 0, 0, false).empty());
}

}  // namespace
}  // namespace Yx

// CoTurretAI: the target choice, the search rhythm, the team relation read
// from the turret's side, disabling and the search radius.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "game/ai/test_ai_world.h"
#include "game/combat/test_prototype_text.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/combat_messages.h"
#include "game/components/co_turret_ai.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/text/text_input_data_stream.h"

namespace Yx {
namespace {

// Drives CoTurretAI against a scripted ray test. Turret arms a turret, Candidate adds a unit to
// both the world and the candidates list, and ScriptRays installs a callback that answers each ray
// from candidates, hidden and wall. The callback reads those members at cast time, so a test can
// hide or clear candidates after installing it. Tick steps the component's list, while a direct
// FindTarget call searches without waiting for the rhythm.
class TurretAITest : public test::AIFixture {
protected:
    // A turret of team at the origin (complete, so its radius follows its
    // weapon of range and buffer).
    Entity* Turret(int32_t team, float range = 40.0f, float buffer = 2.0f) {
        Entity* entity = test::MakeTeamUnit(world.get(), &domain, "Turret", team, vec3());
        CoWeapon* weapon = Arm(entity, range);
        weapon->attackRangeBuffer = buffer;
        EXPECT_TRUE(entity->AddComponent(new CoTurretAI()));
        entity->SetCreating(false);
        partition->Insert(*entity);
        return entity;
    }
    // The ray meets the candidate whose ground position lies nearest its
    // line (within 1 unit), unless it is hidden (a wall answers then).
    void ScriptRays() {
        rays.blocker = [this](const vec3& from, const vec3& to) -> Entity* {
            lastRayEnd = to;
            Entity* met = nullptr;
            float nearest = 1.0f;
            for (Entity* candidate : candidates) {
                const float d = GroundDistanceToLine(candidate->GetCoTransform()->GetAbsPosition(), from, to);
                // The strict comparison sets the limit and settles ties: a candidate exactly 1
                // unit from the line is missed, and of two equally near ones the earlier in the
                // list is met.
                if (d < nearest) {
                    nearest = d;
                    met = candidate;
                }
            }
            // With wall left null, a hidden candidate's ray reports that it met nothing; either
            // way the candidate itself is not returned.
            return met != nullptr && hidden.count(met) != 0 ? wall : met;
        };
    }
    // Works in x and z only, so height never matters. The nearest point is clamped to the segment:
    // for a = (0, 0, 0), b = (0, 0, 10) and c = (3, 0, 14), t is 140 / 100, clamped to 1, and the
    // distance to b is 5. length holds the squared length; when it is 0, as for a vertical ray, t
    // stays 0 and the distance is taken to a.
    static float GroundDistanceToLine(const vec3& c, const vec3& a, const vec3& b) {
        const float abx = b.x - a.x;
        const float abz = b.z - a.z;
        const float length = abx * abx + abz * abz;
        float t = length > 0.0f ? ((c.x - a.x) * abx + (c.z - a.z) * abz) / length : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const float dx = a.x + abx * t - c.x;
        const float dz = a.z + abz * t - c.z;
        return std::sqrt(dx * dx + dz * dz);
    }
    Entity* Candidate(const char* name, int32_t team, const vec3& at) {
        Entity* entity = Make(name, team, at);
        candidates.push_back(entity);
        return entity;
    }
    void Tick(uint32_t ticks = 1) {
        for (uint32_t i = 0; i < ticks; ++i)
            world->StepList("CoTurretAI");
    }
    const char* StateOf(const Entity* turret) {
        const State* state = CoTurretAI::Of(turret)->GetStateMachine()->GetCurrentState();
        return state != nullptr ? state->GetType().GetName().CStr() : "";
    }

    test::ScriptedVisionRays rays;
    std::vector<Entity*> candidates;
    std::set<Entity*> hidden;
    Entity* wall = nullptr;
    // End point of the latest ray, kept so a test can check where the turret aimed.
    vec3 lastRayEnd;
};

TEST_F(TurretAITest, ChoosesTheNearestVisibleHostileAndSkipsEveryFilteredKind) {
    struct Case {
        const char* name;
        // Applied after the candidate is made and before the search; null leaves the plain hostile
        // as it is.
        std::function<void(Entity*)> change;
        bool chosen;
    };
    const Case cases[] = {
        {"plain hostile", nullptr, true},
        {"dead", [](Entity* e) { CoDamageable::Of(e)->dead = true; }, false},
        {"off limits", [](Entity* e) { CoDamageable::Of(e)->offLimits = true; }, false},
        {"flying, an off-limit armour", [](Entity* e) { CoDamageable::Of(e)->armorType = kARMOR_Flying; }, false},
        {"friendly", [](Entity* e) { CoTeam::Of(e)->SetTeam(1, false); }, false},
        {"no team",
         [](Entity* e) {
             Component* team = CoTeam::Of(e);
             e->RemoveComponent(team);
             delete team;
         },
         false},
        {"hidden", [this](Entity* e) { hidden.insert(e); }, false},
        {"hidden boss fired at blind",
         [this](Entity* e) {
             hidden.insert(e);
             CoDamageable::Of(e)->shouldBeFiredAtBlind = true;
         },
         true},
    };
    // Made with Make and not Candidate, so the ray callback returns it only in place of a hidden
    // candidate.
    wall = Make("Wall", 0, vec3(100, 0, 100), nullptr, false);
    Entity* turret = Turret(1);
    CoTurretAI::Of(turret)->offLimitArmorTypes.PushBack(kARMOR_Flying);
    ScriptRays();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* candidate = Candidate("Candidate", 2, vec3(0, 0, 10));
        if (c.change)
            c.change(candidate);
        Tick();
        // Called directly because one tick per case would not reach a search each time: an idle
        // turret searches only every 16 ticks.
        EXPECT_EQ(CoTurretAI::Of(turret)->FindTarget(), c.chosen);
        EXPECT_EQ(CoTurretAI::Of(turret)->GetTarget(), c.chosen ? candidate : nullptr);
        // Both containers hold raw pointers, so they are emptied before the entity goes; otherwise
        // the next case's rays would read a destroyed candidate's transform.
        candidates.clear();
        hidden.clear();
        candidate->Destroy();
        ProcessPendingDestroys();
    }

    // Overhead at any height is at distance 0 and beats a nearer one in 3D.
    Candidate("Side", 2, vec3(6, 0, 0));
    // On the ground Above is at distance 0 and Side at 6, though in 3D they are 30 and 6 away.
    Entity* above = Candidate("Above", 2, vec3(0, 30, 0));
    Tick();
    EXPECT_TRUE(CoTurretAI::Of(turret)->FindTarget());
    EXPECT_EQ(CoTurretAI::Of(turret)->GetTarget(), above);
}

TEST_F(TurretAITest, TheRelationIsTheTurretsTowardTheCandidate) {
    // Team 0 is hostile toward team 3 in the table, team 3 neutral toward
    // team 0.
    Entity* turret = Turret(0);
    ScriptRays();
    Entity* candidate = Candidate("Three", 3, vec3(0, 0, 10));
    Tick();
    EXPECT_TRUE(CoTurretAI::Of(turret)->FindTarget());
    // Swapping the teams keeps the pair but reverses the direction. Reading the relation from the
    // candidate's side would turn both results round.
    CoTeam::Of(turret)->SetTeam(3, false);
    CoTeam::Of(candidate)->SetTeam(0, false);
    EXPECT_FALSE(CoTurretAI::Of(turret)->FindTarget());
}

TEST_F(TurretAITest, SearchesEverySixteenTicksAndDisablingStopsTheAttack) {
    Entity* turret = Turret(1);
    ScriptRays();
    Entity* enemy = Candidate("Enemy", 2, vec3(0, 0, 10));
    // Hidden, the enemy still draws a ray at each search but is never chosen, so the turret stays
    // idle and a rise in rays.casts marks a search.
    hidden.insert(enemy);
    CoTurretAI& ai = *CoTurretAI::Of(turret);
    EXPECT_STREQ(StateOf(turret), "CoTurretAI::Idle");
    std::vector<int> castTicks;
    for (int tick = 1; tick <= 40; ++tick) {
        const int before = rays.casts;
        Tick();
        if (rays.casts != before)
            castTicks.push_back(tick);
    }
    EXPECT_EQ(castTicks, (std::vector<int>{1, 17, 33}));

    // Visible: attacking from the next search; disabled: idle at the next
    // tick; enabled again: it searches at its next tick.
    hidden.clear();
    // The last search was at tick 33, so the next is due at 49, inside the ticks 41 to 56 run
    // here.
    Tick(16);
    EXPECT_STREQ(StateOf(turret), "CoTurretAI::Attacking");
    EXPECT_EQ(ai.GetTarget(), enemy);
    SendMessage(new TurretDisableMessage, turret);
    Tick();
    EXPECT_STREQ(StateOf(turret), "CoTurretAI::Idle");
    // 20 ticks exceed the interval of 16, so a turret that was still searching would have found
    // the visible enemy.
    Tick(20);
    EXPECT_STREQ(StateOf(turret), "CoTurretAI::Idle") << "an inactive turret does not search";
    SendMessage(new TurretEnableMessage, turret);
    Tick();
    EXPECT_STREQ(StateOf(turret), "CoTurretAI::Attacking");
}

TEST_F(TurretAITest, TheSearchRadiusFollowsTheWeaponAndIsNeverNegative) {
    // The radius is range minus buffer: 40 - 2 = 38, while 2 - 5 = -3 is held at 0.
    EXPECT_FLOAT_EQ(CoTurretAI::Of(Turret(1, 40.0f, 2.0f))->SearchRadius(), 38.0f);
    EXPECT_FLOAT_EQ(CoTurretAI::Of(Turret(1, 2.0f, 5.0f))->SearchRadius(), 0.0f);
}

TEST_F(TurretAITest, AHeartAtTheSearchCentreIsAimedAtAsItIs) {
    Entity* turret = Turret(1);
    ScriptRays();
    Entity* candidate = Candidate("Inside", 2, vec3(0, 0, 0));
    // The heart coincides with the search centre, so the offset between them has no length;
    // normalising it would divide by zero and give a ray end that is not finite.
    CoDamageable::Of(candidate)->hardHeartOverride = vec3(0, CoTurretAI::kCentreHeight, 0);
    Tick();
    EXPECT_TRUE(CoTurretAI::Of(turret)->FindTarget());
    EXPECT_TRUE(std::isfinite(lastRayEnd.x) && std::isfinite(lastRayEnd.y) && std::isfinite(lastRayEnd.z));
    EXPECT_EQ(lastRayEnd.y, CoTurretAI::kCentreHeight);
}

// The armour list reads value names between brackets; an unknown name is
// refused with the reader's error, which stops the file there.
TEST_F(TurretAITest, TheArmourListReadsNamesAndRefusesAnUnknownOne) {
    test::OneFilePrototypes prototypes(
        "Prototype { Name = Sentry; Parent = BaseEntity; Components = [CoTransform { }, "
        "CoTurretAI { OffLimitArmorTypes = [kARMOR_Flying, kARMOR_Player]; }]; }\n"
        "Prototype { Name = Broken; Parent = BaseEntity; Components = [CoTransform { }, "
        "CoTurretAI { OffLimitArmorTypes = [kARMOR_Nothing]; }]; }");
    RegisterArmorTypesEnum();
    // The result is not asserted, as the text contains a prototype that is refused. Sentry stands
    // before Broken, so it is already read when the error stops the file.
    prototypes.Install();
    Entity* sentry = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("Sentry")), &domain, 0, quat(),
                                             world.get());
    ASSERT_NE(sentry, nullptr);
    const CoTurretAI* turret = CoTurretAI::Of(sentry);
    ASSERT_NE(turret, nullptr);
    ASSERT_EQ(turret->offLimitArmorTypes.Count(), 2u);
    EXPECT_EQ(turret->offLimitArmorTypes[0], kARMOR_Flying);
    EXPECT_EQ(turret->offLimitArmorTypes[1], kARMOR_Player);
    EXPECT_EQ(FindPrototype(Name::Intern("Broken")), nullptr);
    prototypes.Uninstall();
}

}  // namespace
}  // namespace Yx

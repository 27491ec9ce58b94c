// Reactions, gibs and deaths in the headless Game-world runner: two teams of
// flesh units in a stance hit each other with drawn kinds, amounts and
// pushes; they flinch, stagger, fall, lose limbs and die by animation,
// explosion or lying down. The second game runs on the other player's
// profile without gore or audio and traces alike: gore changes only what is
// drawn in a multiplayer game.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/co_skeleton.h"
#include "core/memory.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_damageable_states.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_first_difference.h"
#include "game/combat/test_reaction_fixture.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/physics_rigid_body.h"

namespace Yx {

// Every period ticks a living unit hits one living unit of the other team,
// drawn from the world's generator, with a drawn kind, amount and push.
class ReactGunner : public Component {
    YX_RTTI_DECLARE(ReactGunner)
public:
    void Tick(float) override;
    int32_t team = 1;
    int32_t period = 7;
};

YX_RTTI_DEFINE(ReactGunner, Component)

void ReactGunner::Tick(float) {
    Entity* self = GetEntity();
    EntityWorld* world = self->GetWorld();
    const CoDamageable* own = CoDamageable::Of(self);
    if (world == nullptr || (own != nullptr && own->dead) || world->ElapsedTicks() % uint32_t(period) != 0)
        return;
    Array<Entity*> targets;
    for (uint32_t i = 0; i < world->EntityCount(); ++i) {
        Entity* other = world->EntityAt(i);
        const auto* gunner = other->GetComponent<ReactGunner>();
        const CoDamageable* damageable = CoDamageable::Of(other);
        if (gunner != nullptr && gunner->team != team && damageable != nullptr && !damageable->dead &&
            !other->IsDestroyed())
            targets.PushBack(other);
    }
    if (targets.IsEmpty())
        return;
    Entity* target = targets[GetRNG().Next() % targets.Count()];
    static constexpr DamageTypes kKinds[] = {kDAMAGE_Normal, kDAMAGE_Heavy, kDAMAGE_Explosion, kDAMAGE_Weak};
    const DamageTypes kind = kKinds[GetRNG().Next() % 4];
    const float amount = GetRNG().FloatInRange(5.0f, 25.0f);
    const vec3 push(GetRNG().FloatInRange(-400.0f, 400.0f), GetRNG().FloatInRange(0.0f, 700.0f), 0.0f);
    CoDamageable::Of(target)->Impact(
        DamageInfo(self, self, amount, kind, vec3(), vec3(0.0f, 0.0f, 1.0f), push, 1.0f, 0.5f, false));
}

namespace {

constexpr const char* kReactPrototypes =
    "Prototype { Name = ReactUnit; Parent = BaseEntity; Components = [CoPhysicsCharacter { }, CoDamageable { "
    "MaxHealth = 70; NoFlinchDuration = 0.5; LowGoreDismemberment = true; }, ReactGunner { }]; }\n";

// What the units react with: the response tables, gib description and
// stance of the arena, made before the first game and shared by both.
struct ReactData {
    test::TableGameplay gameplay;
    StanceRef stance;
    CoDamageable::Flinch flinch;
    CoDamageable::Stagger stagger;
    CoDamageable::Ragdoll ragdoll;
    CoDamageable::DeathExplosion explosion;
    CoDamageable::DeathAnim deathAnim;
    CoDamageable::DeathIdle deathIdle;
    // The units' skeletons of the current game (their rigs live here).
    std::vector<std::unique_ptr<test::CombatSkeletonDouble>> skeletons;
};
ReactData* g_react = nullptr;

class ReactArenaRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(ReactArenaRules)
public:
    // The skeletons' references to their units go with the game, so that
    // no handle outlives it into the next one.
    void EndGame() override {
        g_react->skeletons.clear();
        PlayerTestRules::EndGame();
    }
    void OnGameStarted() override {
        PlayerTestRules::OnGameStarted();
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* unit = FindPrototype(Name::Intern("ReactUnit"));
        g_react->skeletons.clear();
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t team = 1 + i % 2;
            Entity* entity = Prototype::CreateEntity(vec3(float(i) * 3.0f, 0.0f, float(team * 10)), unit, nullptr,
                                                     Prototype::kCreate_AddToWorld, quat(), game);
            if (entity == nullptr)
                continue;
            if (auto* gunner = entity->GetComponent<ReactGunner>()) {
                gunner->team = team;
                gunner->period = 4 + i;
            }
            // The stance layer takes its stance once the skeleton exists.
            auto* animation = new test::RecordingLocomotionAnimation();
            if (entity->AddComponent(animation))
                animation->SetBaseStance(g_react->stance);
            else
                delete animation;
            g_react->skeletons.push_back(std::make_unique<test::CombatSkeletonDouble>(
                *entity, std::initializer_list<test::CombatJoint>{{"Root", -1, vec3()}}));
            if (auto* body = CoPhysicsCharacter::Of(entity))
                body->SetPhysicalMaterial(kPMT_Flesh);
            CoDamageable* damageable = CoDamageable::Of(entity);
            damageable->damageResponses.SetName("Hit");
            damageable->deathResponses.SetName("Death");
            damageable->gibData.SetName("Gibs");
            damageable->explodeOnDeath = i % 3 == 0;
        }
    }
};

YX_RTTI_DEFINE(ReactArenaRules, test::PlayerTestRules)

int32_t ReactTeamOf(const Entity& entity) {
    const auto* gunner = entity.GetComponent<ReactGunner>();
    return gunner != nullptr ? gunner->team : -1;
}

class ReactionDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = std::string(test::kRulesTestPrototypes) + kReactPrototypes;
        test::PlayerTestRules::config = test::PlayerTestRules::Config();
        test::PlayerTestRules::created.clear();
        static uint8_t table[Entity::kTeamCount * Entity::kTeamCount] = {};
        for (int32_t team = 0; team < Entity::kTeamCount; ++team)
            table[team * Entity::kTeamCount + team] = 1;
        m_previousTeams = Entity::SetTeamRelations(&ReactTeamOf, table);
        MakeData();
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        g_react = nullptr;
        m_data.reset();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
    }

    RsRef<AnimResource> Clip(float seconds) {
        AnimResource* clip = AnimResource::Create();
        clip->SetDuration(seconds);
        uint32_t ref = kRsNullRef;
        RsFixture::manager->BindRuntimeInstance(ref, &AnimResource::StaticRsDescriptor(), clip);
        // Held for both games: a made clip has no file to load it again
        // once the first game's nodes let it go.
        RsRef<AnimResource>(ref).AddRef();
        return RsRef<AnimResource>(ref);
    }
    void MakeData() {
        m_data = std::make_unique<ReactData>();
        g_react = m_data.get();
        auto* stance = new (Memory::New(sizeof(Stance), kMEMTAG_Gameplay)) Stance();
        for (uint32_t k = 0; k < Stance::kDirectionCount; ++k) {
            stance->flinchAnims[k] = Clip(0.3f);
            stance->staggerAnims[k].PushBack(Clip(0.6f));
            stance->staggerAnims[k].PushBack(Clip(0.8f));
        }
        stance->deathAnims[0].PushBack(Clip(1.0f));
        stance->flailBackwardAnim = Clip(0.5f);
        stance->getUpFromBackAnim = Clip(0.7f);
        uint32_t ref = kRsNullRef;
        RsFixture::manager->BindRuntimeInstance(ref, &Stance::StaticRsDescriptor(), stance);
        m_data->stance = StanceRef(ref);

        ReactData& d = *m_data;
        d.stagger.animSpeedRandomAmount = 0.3f;
        d.ragdoll.fakeRagdollOnly = true;
        d.explosion.maxJointsToDismember = -1;
        d.explosion.destroyOnTotalDismember = true;
        d.explosion.deathExplosionData.radius = 3.0f;
        d.explosion.deathExplosionData.damageAmount = 10.0f;
        d.deathAnim.maxJointsToDismember = 1;
        d.deathAnim.destroyWhenAnimCompletes = true;
        DamagePairView knock = test::Pair(&d.ragdoll);
        knock.minImpulseMag = 500.0f;
        DamagePairView flinch = test::Pair(&d.flinch);
        flinch.probability = 0.5f;
        d.gameplay.tables["Hit"] = {knock, flinch, test::Pair(&d.stagger)};
        DamagePairView deathAnim = test::Pair(&d.deathAnim);
        deathAnim.probability = 0.5f;
        d.gameplay.tables["Death"] = {test::Pair(&d.explosion), deathAnim, test::Pair(&d.deathIdle)};

        auto* body = new (Memory::New(sizeof(PhysicsRigidBody), kMEMTAG_Gameplay)) PhysicsRigidBody();
        uint32_t bodyRef = kRsNullRef;
        RsFixture::manager->BindRuntimeInstance(bodyRef, &PhysicsRigidBody::StaticRsDescriptor(), body);
        for (const char* joint : {"Arm", "Leg", "Head"}) {
            GibDismembermentPart part;
            part.joint = Name::Intern(joint);
            part.rigidBody = RsRef<PhysicsRigidBody>(bodyRef);
            part.meshSet = RsRef<MeshSet>(0x7F1);
            part.lifetime = Range<float>{1.0f, 2.0f};
            part.liveDismemberment = joint[0] == 'A';
            part.probability = 0.6f;
            part.damageImpulseFraction = 0.2f;
            d.gameplay.parts.push_back(part);
        }
    }
    static test::RunnerSetup ArenaSetup() {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.teams = {0, 0};
        setup.randomSeed = 43;
        setup.rulesClass = "ReactArenaRules";
        return setup;
    }

    test::TestPlayerSeams seams;
    test::RecordingMissionRules mission;

private:
    std::unique_ptr<ReactData> m_data;
    Entity::TeamRelations m_previousTeams;
};

TEST_F(ReactionDeterminism, UnitsReactLoseLimbsAndDieAlikeOnAnotherPeersProfile) {
    test::LocalProfile other;
    other.localPlayer = 1;
    other.gore = false;
    other.audio = false;
    const test::TwoRuns runs = RunTwice(ArenaSetup(), {}, 300, other);
    ASSERT_EQ(runs.first.ticksRun, 300u);
    ASSERT_EQ(runs.second.ticksRun, 300u);

    // Every kind of outcome happened.
    const auto count = [&](const char* label) { return test::TraceLinesOf(runs.first.trace, label).size(); };
    for (const char* state : {"CoDamageable::Flinch", "CoDamageable::Stagger", "CoDamageable::Ragdoll",
                              "CoDamageable::DeathExplosion", "CoDamageable::DeathAnim", "CoDamageable::DeathIdle"}) {
        size_t entered = 0;
        for (const std::string& line : test::TraceLinesOf(runs.first.trace, "    Entering response state"))
            entered += line.find(state) != std::string::npos ? 1 : 0;
        EXPECT_GT(entered, 0u) << state;
    }
    EXPECT_GT(count("Created Gib"), 3u);
    // Units that blow up go at once; a death animation keeps its body
    // past the run's end now that the clips play on a real stance layer.
    EXPECT_GE(count("Entity Destroyed"), 2u);
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx

// Explosions in the headless Game-world runner: a minefield (fuses, unlit
// fuses lit by damage, perimeters, remains thrown with drawn velocities)
// and a column of enemies walking into it. Explosions hurt and buff the
// walkers and the other mines, chains follow, remains are thrown. Two games
// in one process, the second on another peer's profile (local player,
// audio, camera pose), trace alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/combat/co_damageable.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_first_difference.h"
#include "game/combat/test_world_order_physics.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

// A walker of the minefield: moves along -x each tick while alive. Its
// team is its component's.
class MinefieldWalker : public Component {
    YX_RTTI_DECLARE(MinefieldWalker)
public:
    static const AttributeList& GetAttributeList();
    void Tick(float dt) override;
    float speed = 1.5f;  // world units per second
};
YX_RTTI_DEFINE(MinefieldWalker, Component)

const AttributeList& MinefieldWalker::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MinefieldWalker, Component>(
        [](AttributeDeclarer<MinefieldWalker>& d) { d.Member("Speed", &MinefieldWalker::speed); });
}

void MinefieldWalker::Tick(float dt) {
    const CoDamageable* damageable = CoDamageable::Of(GetEntity());
    CoTransform* transform = GetEntity()->GetCoTransform();
    if (transform != nullptr && (damageable == nullptr || !damageable->dead))
        transform->SetAbsPosition(transform->GetAbsPosition() + vec3(-speed * dt, 0.0f, 0.0f));
}

// Stands in for the kit's perimeter phantom: every tick it reports to its
// mine the walkers that came within the mine's perimeter radius, in the
// world's order.
class MinefieldPerimeter : public Component {
    YX_RTTI_DECLARE(MinefieldPerimeter)
public:
    void Tick(float) override;

private:
    EntityHandleArray m_inside;
};
YX_RTTI_DEFINE(MinefieldPerimeter, Component)

void MinefieldPerimeter::Tick(float) {
    Entity* self = GetEntity();
    CoSelfDestruct* mine = CoSelfDestruct::Of(self);
    EntityWorld* world = self->GetWorld();
    if (mine == nullptr || world == nullptr || mine->HasExploded())
        return;
    const vec3 centre = self->GetCoTransform()->GetAbsPosition();
    Array<TrackedEntry> entered;
    for (uint32_t i = 0; i < world->EntityCount(); ++i) {
        Entity* other = world->EntityAt(i);
        if (other->IsDestroyed() || other->GetComponent<MinefieldWalker>() == nullptr)
            continue;
        const bool inside = (other->GetCoTransform()->GetAbsPosition() - centre).Length() <= mine->perimeterRadius;
        const int32_t known = m_inside.Find(other->Handle());
        if (inside && known < 0) {
            m_inside.PushBack(other->Handle());
            TrackedEntry entry;
            entry.entity.Set(other);
            entered.PushBack(entry);
        } else if (!inside && known >= 0) {
            m_inside.RemoveAtSwap(uint32_t(known));
        }
    }
    if (!entered.IsEmpty())
        mine->OnRegionEvents(entered, Array<TrackedEntry>());
}

namespace {

constexpr const char* kMinefieldPrototypes =
    "Prototype { Name = Shrapnel; Parent = BaseEntity; Components = [RemainsBody { }]; }\n"
    "Prototype { Name = FieldMine; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { MaxHealth = 20; "
    "}, CoSelfDestruct { TriggerOnDamage = true; PerimeterRadius = 1.5; UnlitFuseTimeRange = <0.2, 0.6>; Explosion = "
    "ExplosionData { Radius = 3; InnerRadius = 1; DamageAmount = 25; AdditionalInnerDamageAmount = 10; ImpulseMag = "
    "4; Buff = Dazed; CameraShake = CameraShakeData { Strength = 1; }; }; RemainsProto = Shrapnel; RemainsCount = 2; "
    "RemainsPositionOffsetMin = <-1, 0, -1>; RemainsPositionOffsetMax = <1, 1, 1>; RemainsProtoVelocityMin = <-2, 1, "
    "-2>; RemainsProtoVelocityMax = <2, 4, 2>; }, MinefieldPerimeter { }]; }\n"
    "Prototype { Name = FuseMine; Parent = FieldMine; Components = [CoSelfDestruct { FuseTimeRange = <3, 8>; }]; }\n"
    "Prototype { Name = FieldWalker; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { MaxHealth = "
    "60; }, MinefieldWalker { }]; }\n";

// Mines are team 1, walkers team 2: enemies.
int32_t MinefieldTeamOf(const Entity& entity) {
    if (entity.GetComponent<MinefieldWalker>() != nullptr)
        return 2;
    return CoSelfDestruct::Of(&entity) != nullptr ? 1 : -1;
}

// Lays the minefield when the game starts: a row of mines across x = 0..8
// (every third on a burning fuse) and a column of walkers coming from x = 20.
class MinefieldRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(MinefieldRules)
public:
    void OnGameStarted() override {
        PlayerTestRules::OnGameStarted();
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* field = FindPrototype(Name::Intern("FieldMine"));
        RTTIPrototype* fuse = FindPrototype(Name::Intern("FuseMine"));
        RTTIPrototype* walker = FindPrototype(Name::Intern("FieldWalker"));
        for (int32_t i = 0; i < 9; ++i)
            Prototype::CreateEntity(vec3(float(i), 0.0f, float(i % 3)), i % 3 == 2 ? fuse : field, nullptr,
                                    Prototype::kCreate_AddToWorld, quat(), game);
        for (int32_t i = 0; i < 6; ++i) {
            Entity* entity = Prototype::CreateEntity(vec3(20.0f + float(i) * 2.0f, 0.0f, float(i % 3)), walker,
                                                     nullptr, Prototype::kCreate_AddToWorld, quat(), game);
            if (auto* walking = entity != nullptr ? entity->GetComponent<MinefieldWalker>() : nullptr)
                walking->speed = 1.5f + 0.25f * float(i);
        }
    }
};
YX_RTTI_DEFINE(MinefieldRules, test::PlayerTestRules)

class ExplosionDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = std::string(test::kRulesTestPrototypes) + kMinefieldPrototypes;
        test::PlayerTestRules::config = test::PlayerTestRules::Config();
        test::PlayerTestRules::created.clear();
        m_previousTeams = Entity::SetTeamRelations(&MinefieldTeamOf, test::TwoSidedTeamRelations());
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
    }

    test::TestPlayerSeams seams;
    test::RecordingMissionRules mission;
    test::RecordingCombatGameplay gameplay;
    test::WorldOrderPhysics physics;

private:
    Entity::TeamRelations m_previousTeams;
};

TEST_F(ExplosionDeterminism, AMinefieldBlowsUpAlikeOnAnotherPeersProfile) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.teams = {0, 0};
    setup.randomSeed = 7;
    setup.rulesClass = "MinefieldRules";
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    other.cameraPosition = vec3(40.0f, 3.0f, 5.0f);
    other.cameraOrientation = quat(0.0f, 0.7071068f, 0.0f, 0.7071068f);
    const test::TwoRuns runs = RunTwice(setup, {}, 300, other);

    ASSERT_EQ(runs.first.ticksRun, 300u);
    ASSERT_EQ(runs.second.ticksRun, 300u);
    // Mines blew up (some in chains), threw remains and hurt the walkers.
    const auto shakes = test::TraceLinesOf(runs.first.trace, "MakeExplosion DoCameraShake");
    EXPECT_GE(shakes.size(), 5u);
    size_t shrapnel = 0;
    for (const std::string& line : test::TraceLinesOf(runs.first.trace, "Entity::Create"))
        shrapnel += line.find("Shrapnel") != std::string::npos ? 1 : 0;
    EXPECT_EQ(shrapnel, 2 * shakes.size());
    EXPECT_GT(test::TraceLinesOf(runs.first.trace, "CoDamageable::Impact - conditional").size(), 5u);
    EXPECT_FALSE(test::CallsStartingWith(runs.first.calls, {"Buff::ApplyToEntity Dazed"}).empty());
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx

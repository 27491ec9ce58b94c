// Pickups: the shares, awards and statistics of collecting; proximity with
// its strict distance; the lifetime and its hand-over to the de-rez fade;
// collecting on death and twice; the body frozen and given back.
#include "game/components/co_resource.h"

#include <gtest/gtest.h>

#include "core/random_generator.h"
#include "cutscene/cutscene_manager.h"
#include "game/combat/combat_messages.h"
#include "game/components/co_derez.h"
#include "game/components/test_pickup_world.h"
#include "game/rules/stat_list.h"
#include "object/entity/message.h"
#include "object/entity/messages.h"
#include "physics/components/co_physics_rigid_body.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/collision_layers.h"

namespace Yx::test {

YX_RTTI_DEFINE(PickupTestRules, VantorRules)

namespace {

class ResourceTest : public PickupWorld {
protected:
    CoResource* Pickup(ResourceType type, float amount, const vec3& at = vec3(100.0f, 0.0f, 0.0f)) {
        Entity* entity = Make("Pickup", at);
        auto* resource = new CoResource;
        resource->type = type;
        resource->resourceAmount = amount;
        resource->alive = true;
        entity->AddComponent(resource);
        return resource;
    }
    static float PlayerFloat(int32_t player, const char* name) {
        float value = -1.0f;
        if (const StatTable* table = PlayerStats(player))
            table->Get(Name::Intern(name), value);
        return value;
    }
    static void Ticks(CoResource* resource, int count) {
        for (int i = 0; i < count; ++i)
            resource->Tick(kTick);
    }
};

// Four players: every controller gets a quarter; only the collector's
// "ScrapCollected" grows, by that quarter; the entity goes.
TEST_F(ResourceTest, ScrapIsSharedAmongThePlayers) {
    StartMission(4);
    CoResource* scrap = Pickup(kRT_Scrap, 10.0f);
    scrap->Collect(GameRules::Current()->GetPlayerEntity(2));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(ScrapOf(i), 2.5f) << i;
    EXPECT_FLOAT_EQ(PlayerFloat(2, "ScrapCollected"), 2.5f);
    EXPECT_FLOAT_EQ(PlayerFloat(0, "ScrapCollected"), -1.0f);
    EXPECT_TRUE(scrap->GetEntity()->IsDestroyed());
}

// Cash of 12.9 awards 12 credits and 12.9 to "CashCollected"; loot raises
// the mission's loot count and "LootCollected".
TEST_F(ResourceTest, CashAndLootAwards) {
    VantorRules* rules = StartMission(2);
    Entity* collector = GameRules::Current()->GetPlayerEntity(1);
    Pickup(kRT_Cash, 12.9f)->Collect(collector);
    EXPECT_EQ(rules->CashAwarded(), 12);
    EXPECT_FLOAT_EQ(PlayerFloat(1, "CashCollected"), 12.9f);
    const int32_t loot = rules->victoryLootCount;
    Pickup(kRT_Loot, 1.0f)->Collect(collector);
    Pickup(kRT_Loot, 1.0f)->Collect(collector);
    EXPECT_EQ(rules->victoryLootCount, loot + 2);
    uint32_t count = 0;
    ASSERT_TRUE(PlayerStats(1)->Get(Name::Intern("LootCollected"), count));
    EXPECT_EQ(count, 2u);
    EXPECT_FLOAT_EQ(ScrapOf(0), 0.0f);
}

// Collecting twice awards once and removes again; without a collector the
// scrap is still shared and no statistic grows. With no players counted
// each share is the whole amount, never infinite.
TEST_F(ResourceTest, CollectingTwiceAndWithoutPlayers) {
    StartMission(2);
    CoResource* scrap = Pickup(kRT_Scrap, 10.0f);
    scrap->Collect(nullptr);
    scrap->Collect(nullptr);
    EXPECT_FLOAT_EQ(ScrapOf(0), 5.0f);
    EXPECT_FLOAT_EQ(ScrapOf(1), 5.0f);
    EXPECT_TRUE(scrap->IsCollected());
    EXPECT_FLOAT_EQ(PlayerFloat(0, "ScrapCollected"), -1.0f);
}

TEST_F(ResourceTest, NoCountedPlayersGiveOneWholeShare) {
    StartMission(1);
    GameRules::Current()->RemovePlayer(0);
    ASSERT_LT(GetNumSessionPlayers(), 1);
    Entity* player = Make("Player", vec3(0.0f, 0.0f, 0.0f));
    seams.controllers[player] = std::make_unique<ScrapCountingController>();
    GameRules::Current()->SetPlayerEntity(0, player);
    Pickup(kRT_Scrap, 10.0f)->Collect(player);
    EXPECT_FLOAT_EQ(seams.controllers[player]->scrap, 10.0f);
}

// Proximity: a player exactly at PickupDistance does not collect, one just
// inside does on the ninth tick; loot and cash never collect themselves
// nor de-rez.
TEST_F(ResourceTest, ProximityIsStrictAndScrapOnly) {
    StartMission(1);
    CoResource* atEdge = Pickup(kRT_Scrap, 10.0f, vec3(3.0f, 0.0f, 0.0f));
    Ticks(atEdge, 40);
    EXPECT_FALSE(atEdge->IsCollected());
    CoResource* inside = Pickup(kRT_Scrap, 10.0f, vec3(0.0f, 0.0f, 2.99f));
    Ticks(inside, 8);
    EXPECT_FALSE(inside->IsCollected());
    Ticks(inside, 1);
    EXPECT_TRUE(inside->IsCollected());
    for (ResourceType type : {kRT_Loot, kRT_Cash}) {
        CoResource* other = Pickup(type, 10.0f, vec3(0.0f, 0.0f, 0.5f));
        other->lifetime = 0.1f;
        Ticks(other, 40);
        EXPECT_FALSE(other->IsCollected()) << type;
        EXPECT_EQ(CoDerez::Of(other->GetEntity()), nullptr) << type;
    }
}

// The lifetime stops during a cutscene; once it runs out a CoDerez of the
// pickup's timing is added, and later ticks re-apply that timing; a
// negative fade time counts as none.
TEST_F(ResourceTest, LifetimeHandsOverToTheDerez) {
    StartMission(1);
    CutsceneManager* cutscenes = CutsceneManager::Get();
    ASSERT_NE(cutscenes, nullptr);
    CoResource* scrap = Pickup(kRT_Scrap, 10.0f);
    scrap->lifetime = 1.0f;
    scrap->derezLifetime = 4.0f;
    scrap->derezFadeTime = -2.0f;
    static_cast<RecordingCutsceneManager*>(cutscenes)->playing = true;
    Ticks(scrap, 60);
    EXPECT_FLOAT_EQ(scrap->lifetime, 1.0f);
    static_cast<RecordingCutsceneManager*>(cutscenes)->playing = false;
    Ticks(scrap, 29);
    EXPECT_EQ(CoDerez::Of(scrap->GetEntity()), nullptr);
    Ticks(scrap, 2);
    CoDerez* derez = CoDerez::Of(scrap->GetEntity());
    ASSERT_NE(derez, nullptr);
    EXPECT_FLOAT_EQ(derez->delay, 4.0f);
    EXPECT_FLOAT_EQ(derez->duration, 0.0f);
    EXPECT_FALSE(derez->sink);
    derez->delay = 99.0f;
    derez->beginDisabled = true;
    Ticks(scrap, 1);
    EXPECT_FLOAT_EQ(derez->delay, 4.0f);
    EXPECT_FALSE(derez->beginDisabled);
}

// PickupOnDie: the killing collects it (here with no killer, so no
// statistic) and the entity is left to its death. A dropped accessory
// pickup comes alive, restarts its body ticks and holds its fade.
TEST_F(ResourceTest, MessagesCollectOnDeathAndWakeOnDrop) {
    StartMission(2);
    CoResource* scrap = Pickup(kRT_Scrap, 10.0f);
    scrap->pickupOnDie = true;
    auto* killed = new KilledMessage();
    killed->victim.Set(scrap->GetEntity());
    SendMessage(killed, scrap->GetEntity());
    EXPECT_TRUE(scrap->IsCollected());
    EXPECT_FLOAT_EQ(ScrapOf(1), 5.0f);
    EXPECT_FALSE(scrap->GetEntity()->IsDestroyed());

    CoResource* dropped = Pickup(kRT_Scrap, 10.0f);
    dropped->alive = false;
    dropped->SetRigidBodyLifetime(2.0f);
    dropped->SetBodyTicks(0);
    auto* derez = new CoDerez;
    dropped->GetEntity()->AddComponent(derez);
    SendMessage(new AccessoryDroppedMessage(), dropped->GetEntity());
    EXPECT_TRUE(dropped->alive);
    EXPECT_EQ(dropped->BodyTicks(), 60);
    EXPECT_TRUE(derez->beginDisabled);
}

// After RigidBodyLifetime the body becomes a plain transform where it lay;
// SetPhysicsEnabled(false) gives the saved body back on the fast-debris
// layer. The effect's two draws come from SimRandom only with an effect.
TEST_F(ResourceTest, BodyFreezesAndComesBack) {
    StartMission(1);
    Entity* entity = Make("Body", vec3(50.0f, 1.0f, 0.0f), new CoPhysicsRigidBody);
    auto* scrap = new CoResource;
    scrap->alive = true;
    entity->AddComponent(scrap);
    scrap->SetRigidBodyLifetime(0.1f);
    Ticks(scrap, 2);
    EXPECT_NE(entity->GetComponent<CoPhysicsRigidBody>(), nullptr);
    Ticks(scrap, 1);
    EXPECT_EQ(entity->GetComponent<CoPhysicsRigidBody>(), nullptr);
    ASSERT_NE(entity->GetCoTransform(), nullptr);
    EXPECT_FLOAT_EQ(entity->GetCoTransform()->GetAbsPosition().x, 50.0f);
    scrap->SetPhysicsEnabled(false);
    auto* body = entity->GetComponent<CoPhysicsRigidBody>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetCollisionFilter() & 0x1fu, uint32_t(kLAYER_FastDebris));
    EXPECT_FLOAT_EQ(body->GetAbsPosition().x, 50.0f);

    const uint32_t before = SimRandom().Peek();
    scrap->Collect(nullptr);
    EXPECT_EQ(SimRandom().Peek(), before);
}

// With an effect: two SimRandom draws, the effect started once and the
// pickup sound played at the pickup.
TEST_F(ResourceTest, EffectDrawsTwiceAndSoundPlays) {
    ASSERT_NE(AddFile("pickup.pak", {{"Fx/Pickup", &Effect::StaticRsDescriptor(),
                                      MungedText("{ Timeline = [ProbeEvent { }]; }")}}),
              nullptr);
    StartMission(1);
    CoResource* scrap = Pickup(kRT_Scrap, 10.0f);
    scrap->effect = RsRef<Effect>::Resolve("Fx/Pickup");
    scrap->pickupSound.name = Name::Intern("Pickup_Scrap");
    RandomGenerator expected = SimRandom();
    expected.Next();
    expected.Next();
    ServiceCalls().clear();
    scrap->Collect(GameRules::Current()->GetPlayerEntity(0));
    EXPECT_EQ(SimRandom().Peek(), expected.Peek());
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"EffectManager::CreateEffect Fx/Pickup 0",
                                                         "AudioManager::PlaySound3D Pickup_Scrap"}));
}

}  // namespace
}  // namespace Yx::test

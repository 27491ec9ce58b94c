// The suction component over the pickups' small world: the horizontal
// bands as a table, the resource's one impulse per mark, team and
// player-state filters, the collector, the turret messages, the sounds and
// the script functions. The sucker's tick is called directly, so the
// impulses it accumulated are read before any physics step applies them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/sound_instance.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/co_suck.h"
#include "game/combat/combat_messages.h"
#include "game/combat/combat_player_mech_seams.h"
#include "game/components/co_resource.h"
#include "game/components/test_pickup_world.h"
#include "game/mechs/turret_grid.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_script_fixture.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics_rigid_body.h"

namespace Yx::test {
namespace {

// The simulated players: those listed, with a lockdown flag each.
class SuctionPlayerSeams : public ScrapPlayerSeams {
public:
    void CollectSimulatedPlayers(Array<Entity*>& out) const override {
        for (Entity* player : players)
            out.PushBack(player);
    }
    bool IsInLockdown(const Entity& player) const override { return locked.count(&player) != 0; }
    std::vector<Entity*> players;
    std::set<const Entity*> locked;
};

class SuckTest : public PickupWorld {
protected:
    void SetUp() override {
        PickupWorld::SetUp();
        world.Init();
    }
    // One tick of suck; the passes read the Game world's lists, which is
    // registered only meanwhile (the rules would fill it with their own
    // entities).
    void Pass(CoSuck* suck) {
        EntityWorld::Register(&world);
        suck->Tick(kTick);
        EntityWorld::Unregister(&world);
    }
    CoSuck* Sucker(bool resourcesOnly, float maxRange = 10.0f, const vec3& at = vec3(0.0f, 0.0f, 0.0f)) {
        Entity* entity = Make("Sucker", at);
        auto* suck = new CoSuck;
        suck->minRange = 2.0f;
        suck->maxRange = maxRange;
        suck->impulse = 30.0f;
        suck->impulseLoot = 60.0f;
        suck->impulsePlayer = 90.0f;
        suck->resourceSuckOnly = resourcesOnly;
        suck->beginActive = true;
        entity->AddComponent(suck);
        return suck;
    }
    CoPhysics* Body(const vec3& at, int32_t team = -1) {
        auto* body = new CoPhysicsRigidBody;
        Entity* entity = Make("Body", at, body);
        if (team >= 0) {
            auto* component = new CoTeam;
            entity->AddComponent(component);
            component->SetTeam(team, false);
        }
        return body;
    }
    CoPhysics* Player(const vec3& at, bool onGround = true) {
        auto* character = new CoPhysicsCharacter;
        Entity* entity = Make("Walker", at, character);
        character->SwitchToState(onGround ? CoPhysicsCharacter::kPhysOnGround : CoPhysicsCharacter::kPhysInAir);
        players.players.push_back(entity);
        return character;
    }
    CoResource* Resource(const vec3& at, ResourceType type = kRT_Scrap) {
        Entity* entity = Make("Pickup", at);
        auto* resource = new CoResource;
        resource->type = type;
        resource->resourceAmount = 4.0f;
        resource->alive = true;
        entity->AddComponent(resource);
        return resource;
    }
    static CoPhysics* PhysicsOf(CoResource* resource) {
        return resource->GetEntity()->GetComponent<CoPhysicsRigidBody>();
    }
    static float PlayerScrap(int32_t player) {
        float value = 0.0f;
        if (const StatTable* table = PlayerStats(player))
            table->Get(Name::Intern("ScrapCollected"), value);
        return value;
    }

    SuctionPlayerSeams players;
};

void ExpectImpulse(const CoPhysics* physics, const vec3& expected, const char* label) {
    ASSERT_NE(physics, nullptr) << label;
    const vec3 sum = physics->GetLinearImpulseSum();
    EXPECT_NEAR(sum.x, expected.x, 1e-5f) << label;
    EXPECT_NEAR(sum.y, expected.y, 1e-5f) << label;
    EXPECT_NEAR(sum.z, expected.z, 1e-5f) << label;
}

// MinRange 2, MaxRange 10 (or 0), per-second impulses 30 / 60 loot / 90
// player, one tick of 1/30 s: a pulled target gets a magnitude of 1, 2 or
// 3. Bodies and players are pulled horizontally whatever their height; a
// resource along the full offset.
TEST_F(SuckTest, BandsDecideWhatIsPulledAndCollected) {
    StartMission(1);
    for (float maxRange : {10.0f, 0.0f}) {
        const bool open = maxRange > 0.0f;
        CoSuck* bodies = Sucker(false, maxRange);
        CoPhysics* atMax = Body(vec3(10.0f, 0.0f, 0.0f));
        CoPhysics* high = Body(vec3(9.9f, 50.0f, 0.0f));
        CoPhysics* atMin = Player(vec3(0.0f, 0.0f, 2.0f));
        CoPhysics* low = Player(vec3(0.0f, -30.0f, 2.1f));
        Pass(bodies);
        ExpectImpulse(atMax, vec3(), "body at MaxRange");
        ExpectImpulse(high, open ? vec3(-1.0f, 0.0f, 0.0f) : vec3(), "body far above");
        ExpectImpulse(atMin, vec3(), "player at MinRange");
        ExpectImpulse(low, open ? vec3(0.0f, 0.0f, -3.0f) : vec3(), "player far below");

        CoSuck* resources = Sucker(true, maxRange, vec3(100.0f, 0.0f, 0.0f));
        CoResource* inner = Resource(vec3(102.0f, 7.0f, 0.0f));
        CoResource* band = Resource(vec3(105.0f, 4.0f, 0.0f));
        CoResource* loot = Resource(vec3(100.0f, 0.0f, -5.0f), kRT_Loot);
        CoResource* outer = Resource(vec3(110.0f, 0.0f, 0.0f));
        Pass(resources);
        EXPECT_EQ(inner->IsCollected(), open);
        if (open) {
            ExpectImpulse(PhysicsOf(band), vec3(-1.0f, -0.8f, 0.0f), "resource in the band");
            ExpectImpulse(PhysicsOf(loot), vec3(0.0f, 0.0f, 2.0f), "loot in the band");
            EXPECT_TRUE(band->pulledThisTick);
        } else {
            EXPECT_EQ(PhysicsOf(band), nullptr);
            EXPECT_FALSE(band->pulledThisTick);
        }
        EXPECT_FALSE(outer->IsCollected());
        EXPECT_EQ(PhysicsOf(outer), nullptr);
        players.players.clear();
    }
}

// A player mech's attraction is its suction: the controller's radius is
// the outer range and its multiplier the strength, so a widened radius
// pulls what lay beyond it. A mech without suction has no attraction.
TEST_F(SuckTest, APlayerMechsAttractionIsItsSuction) {
    StartMission(1);
    CombatPlayerMechSeams seams;
    CoSuck* suck = Sucker(true, 3.0f);
    Entity& mech = *suck->GetEntity();
    CoResource* far = Resource(vec3(8.0f, 0.0f, 0.0f));
    Pass(suck);
    EXPECT_EQ(PhysicsOf(far), nullptr);

    seams.SetSuck(mech, 12.0f, 2.0f);
    float radius = 0.0f, multiplier = 0.0f;
    ASSERT_TRUE(seams.GetSuck(mech, radius, multiplier));
    EXPECT_EQ(radius, 12.0f);
    EXPECT_EQ(multiplier, 2.0f);
    Pass(suck);
    ExpectImpulse(PhysicsOf(far), vec3(-2.0f, 0.0f, 0.0f), "pulled at twice the strength");

    Entity* bare = Make("Bare", vec3());
    seams.SetSuck(*bare, 12.0f, 2.0f);
    EXPECT_FALSE(seams.GetSuck(*bare, radius, multiplier));
}

// One impulse while the mark stands; the resource's own tick clears it and
// the next pass pulls again, restarting the body's lifetime.
TEST_F(SuckTest, AResourceIsPulledOncePerMark) {
    StartMission(1);
    CoSuck* suck = Sucker(true);
    CoResource* resource = Resource(vec3(5.0f, 0.0f, 0.0f));
    resource->SetRigidBodyLifetime(1.0f);
    Pass(suck);
    Pass(suck);
    ExpectImpulse(PhysicsOf(resource), vec3(-1.0f, 0.0f, 0.0f), "first pass");
    resource->Tick(kTick);
    EXPECT_FALSE(resource->pulledThisTick);
    Pass(suck);
    ExpectImpulse(PhysicsOf(resource), vec3(-2.0f, 0.0f, 0.0f), "after the mark cleared");
    // A lifetime beyond the tick range restarts the countdown saturated (a
    // plain conversion would trip the sanitizer).
    resource->SetRigidBodyLifetime(1e30f);
    resource->Tick(kTick);
    Pass(suck);
    EXPECT_NE(PhysicsOf(resource), nullptr);
}

// Bodies of the sucker's own team stay; hostile and teamless ones come.
// Players come whatever their team, unless locked down or off the ground.
TEST_F(SuckTest, TeamsAndPlayerStatesFilter) {
    StartMission(1);
    CoSuck* suck = Sucker(false);
    auto* team = new CoTeam;
    suck->GetEntity()->AddComponent(team);
    team->SetTeam(1, false);
    CoPhysics* ally = Body(vec3(5.0f, 0.0f, 0.0f), 1);
    CoPhysics* hostile = Body(vec3(5.0f, 0.0f, 0.0f), 3);
    CoPhysics* loose = Body(vec3(5.0f, 0.0f, 0.0f));
    CoPhysics* walker = Player(vec3(5.0f, 0.0f, 0.0f));
    CoPhysics* locked = Player(vec3(5.0f, 0.0f, 0.0f));
    players.locked.insert(locked->GetEntity());
    CoPhysics* flying = Player(vec3(5.0f, 0.0f, 0.0f), false);
    Pass(suck);
    ExpectImpulse(ally, vec3(), "allied body");
    ExpectImpulse(hostile, vec3(-1.0f, 0.0f, 0.0f), "hostile body");
    ExpectImpulse(loose, vec3(-1.0f, 0.0f, 0.0f), "body without a team");
    ExpectImpulse(walker, vec3(-3.0f, 0.0f, 0.0f), "player on the ground");
    ExpectImpulse(locked, vec3(), "player in lockdown");
    ExpectImpulse(flying, vec3(), "player in the air");
}

// An emplacement's resources go to its owner; with the owner gone, to
// nobody.
TEST_F(SuckTest, AnEmplacementCollectsForItsOwner) {
    StartMission(2);
    TurretGrid* grid = GetCurrentTurretGrid();
    ASSERT_NE(grid, nullptr);
    Entity* owner = GameRules::Current()->GetPlayerEntity(1);
    const struct {
        Entity* owner;
        float expected;
    } cases[] = {{owner, 2.0f}, {nullptr, 0.0f}};
    for (const auto& c : cases) {
        const vec3 at(float(grid->Records().Count()) * 50.0f, 0.0f, 50.0f);
        grid->SpawnEmplacement(at, nullptr, quat(), 3.0f, c.owner, false, nullptr, 1.0f);
        CoSuck* suck = Sucker(true, 10.0f, at);
        auto* emplacement = new CoEmplacement;
        suck->GetEntity()->AddComponent(emplacement);
        emplacement->OnEntityCreated();
        ASSERT_TRUE(emplacement->IsBound());
        const float before = PlayerScrap(1);
        CoResource* resource = Resource(at + vec3(0.0f, 0.0f, 2.0f));
        Pass(suck);
        EXPECT_TRUE(resource->IsCollected());
        EXPECT_EQ(PlayerScrap(1) - before, c.expected);
        EXPECT_EQ(PlayerScrap(0), 0.0f);
    }
}

// The turret messages switch the flag only with CanBeDisabled.
TEST_F(SuckTest, TurretMessagesSwitchOnlyWhenAllowed) {
    StartMission(1);
    for (bool allowed : {true, false}) {
        CoSuck* suck = Sucker(false);
        suck->canBeDisabled = allowed;
        SendMessage(new TurretDisableMessage(), suck->GetEntity());
        EXPECT_EQ(suck->IsActive(), !allowed);
        SendMessage(new TurretEnableMessage(), suck->GetEntity());
        EXPECT_TRUE(suck->IsActive());
    }
}

// The suck sound plays at the sucker and a stress sound at each player;
// a pulled player's sound follows it; a second start stops the sounds of
// the first; stopping ends them all.
TEST_F(SuckTest, SoundsFollowThePulledPlayers) {
    services.audio.reset();
    PlayingAudioManager audio;
    StartMission(2);
    CoSuck* suck = Sucker(false);
    suck->beginActive = false;
    suck->suckSound.name = Name::Intern("Suck_Loop");
    suck->stressSound.name = Name::Intern("Suck_Stress");
    // Player 1 walks on the ground 5 units away.
    Player(vec3(5.0f, 0.0f, 0.0f));
    GameRules::Current()->SetPlayerEntity(1, players.players.back());

    ServiceCalls().clear();
    suck->StartSucking(1.0f);
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"AudioManager::PlaySound3D Suck_Loop",
                                                         "AudioManager::PlaySound3D Suck_Stress",
                                                         "AudioManager::PlaySound3D Suck_Stress"}));
    EXPECT_EQ(suck->StressSounds().Count(), 2u);
    ServiceCalls().clear();
    Pass(suck);
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"SoundInstance::Set3DPosition"}));
    EXPECT_EQ(ResolveSound(suck->StressSounds()[1]), audio.sounds[2].get());

    ServiceCalls().clear();
    suck->StartSucking(2.0f);
    EXPECT_EQ(std::count(ServiceCalls().begin(), ServiceCalls().end(), "SoundInstance::Stop"), 3);
    ServiceCalls().clear();
    suck->StopSucking();
    EXPECT_EQ(std::count(ServiceCalls().begin(), ServiceCalls().end(), "SoundInstance::Stop"), 3);
    EXPECT_FALSE(suck->IsActive());
    EXPECT_TRUE(suck->SuckSoundHandle().IsNull());
}

class SuckScripts : public GameScriptFixtureOn<SuckTest> {};

// One or two arguments; the strength defaults to 1, a text that is not a
// number gives 0, a non-finite one starts nothing.
TEST_F(SuckScripts, StartAndStopSucking) {
    StartMission(1);
    // Scripts find the entity by name in the Game world.
    EntityWorld::Register(&world);
    CoSuck* suck = Sucker(false);
    suck->GetEntity()->SetName(Name::Intern("Sucker"));
    suck->StopSucking();
    CallWithArgumentCounts("game.StartSucking", 0);
    Run("game.StartSucking('Sucker', 2, 3) game.StopSucking()");
    EXPECT_FALSE(suck->IsActive());
    const struct {
        const char* call;
        bool active;
        float strength;
    } cases[] = {
        {"game.StartSucking('Sucker')", true, 1.0f},     {"game.StartSucking('Sucker', 2.5)", true, 2.5f},
        {"game.StartSucking('Sucker', nil)", true, 1.0f}, {"game.StartSucking('Sucker', 'abc')", true, 0.0f},
        {"game.StartSucking('Sucker', 0/0)", false, 1.0f}, {"game.StartSucking('Sucker', 1/0)", false, 1.0f},
        {"game.StartSucking('Sucker', 1e300)", false, 1.0f},
    };
    for (const auto& c : cases) {
        suck->StopSucking();
        suck->StartSucking(1.0f);
        suck->StopSucking();
        Run(c.call);
        EXPECT_EQ(suck->IsActive(), c.active) << c.call;
        EXPECT_EQ(suck->Strength(), c.strength) << c.call;
    }
    suck->StartSucking(1.0f);
    Run("game.StopSucking('Sucker', 1) game.StopSucking('NoSuchEntity')");
    EXPECT_TRUE(suck->IsActive());
    Run("game.StopSucking('Sucker')");
    EXPECT_FALSE(suck->IsActive());
    EntityWorld::Unregister(&world);
}

}  // namespace
}  // namespace Yx::test

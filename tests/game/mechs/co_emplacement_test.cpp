// The emplacement component on the mission rules' turret grid in the
// headless runner: the claim and its ring of markers (LocalGame world), the
// level on the turret's weapon, nested disable requests, the flash, the
// kill chatter, removal and the upgrade. The turret is the sample picket.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/combat/buffed_component_seams.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_messages.h"
#include "game/combat/emplacement_owner.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/turret_grid.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "effects/co_effect.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype.h"
#include "physics/world/kit_physics_world.h"
#include "profile/sample_data.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "resources/rs_instance_mgr.h"
#include "sim/game_enums.h"

namespace Yx {
namespace {

constexpr const char* kEmplacementTestPrototypes =
    "Prototype { Name = Bare_Emplacement; Parent = BaseEntity; Components = [CoTransform { }, CoEmplacement { "
    "BoundaryProto = Turret_Boundary; }]; }\n"
    "Prototype { Name = Upgrader; Parent = BaseEntity; Components = [CoTransform { }]; }\n";

int g_disableMessages = 0;
int g_enableMessages = 0;
void CountTurretMessages(const Message& message, const RTTIObject&) {
    g_disableMessages += message.IsA(TurretDisableMessage::StaticType()) ? 1 : 0;
    g_enableMessages += message.IsA(TurretEnableMessage::StaticType()) ? 1 : 0;
}

// The upgrading player's simulated controller: only "Upgrader" has one.
class UpgraderSeams : public RulesPlayerSeams {
public:
    bool GetEmplacementBeaconProto(const Entity& player, RTTIPrototype*& out) const override {
        if (player.GetName() != Name::Intern("Upgrader"))
            return false;
        out = FindPrototype(Name::Intern("EmplacementBeacon"));
        return true;
    }
};

class MineRecorder : public CombatGameplay {
public:
    void DetonateMines(Entity& layer) override { detonated.push_back(layer.CStr()); }
    std::vector<std::string> detonated;
};

class EmplacementTest : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        RegisterChatterEmplacementTypeEnum();
        prototypeFiles["Data/All.proto"] = kEmplacementTestPrototypes;
        // The turrets' brain sits above this library.
        prototypeFiles["Data/Prototypes/Emplacements.proto"] =
            test::SampleTextWithout("Data/Prototypes/Emplacements.proto", ", CoTurretAI { }");
        prototypeFiles["Data/Prototypes/Weapons.proto"] = test::SampleText("Data/Prototypes/Weapons.proto");
        g_disableMessages = g_enableMessages = 0;
    }
    TurretGrid& StartMission(const char* rules = "VantorRules") {
        test::RunnerSetup setup;
        setup.players = 1;
        setup.rulesClass = rules;
        EXPECT_TRUE(StartGame(setup));
        static TurretGrid none;
        TurretGrid* grid = GetCurrentTurretGrid();
        return grid != nullptr ? *grid : none;
    }
    static Entity* Make(const char* prototype, const vec3& at, const quat& rotation = quat()) {
        return Prototype::CreateEntity(at, FindPrototype(Name::Intern(prototype)),
                                       KnownDomainTable::Get(kKD_GameMission), Prototype::kCreate_AddToWorld, rotation,
                                       EntityWorld::Get(WORLD_Game));
    }
    static void Place(TurretGrid& grid, const vec3& at, float radius, Entity* owner, float level) {
        grid.SpawnEmplacement(at, FindPrototype(Name::Intern("EmplacementBeacon")), quat(), radius, owner, false,
                              nullptr, level);
    }
    static bool MarkersShown(const CoEmplacement& emplacement) {
        bool shown = emplacement.MarkerCount() > 0;
        for (uint32_t i = 0; i < emplacement.MarkerCount(); ++i) {
            const CoEffect* effect = emplacement.Marker(i)->GetComponent<CoEffect>();
            shown = shown && effect != nullptr && effect->IsEnabled();
        }
        return shown;
    }
};

// The claim takes the record's owner, radius and level and destroys its
// beacon; the ring lies at the placement radius on the ground, turned by
// 360 / count degrees from the entity's forward axis, in the LocalGame
// world, hidden; the turret's weapon takes the level.
TEST_F(EmplacementTest, TheClaimBuildsTheRingOfMarkers) {
    const struct {
        bool survival;
        uint32_t count;
    } cases[] = {{false, 8}, {true, 5}};
    for (const auto& c : cases) {
        TurretGrid& grid = StartMission();
        GetVantorRules()->survival = c.survival;
        Entity* player = GetVantorRules()->GetPlayerEntity(0);
        Place(grid, vec3(10.5f, 0, 10), 3.0f, player, 2.0f);
        Entity* beacon = grid.Records()[0].beacon.Peek();
        // Turned 90 degrees about the vertical: forward is +X.
        const quat turned = quat::FromAxisAngle(vec3(0, 1, 0), DegToRad(90.0f));
        Entity* turret = Make("Turret_Picket", vec3(10, 3, 10), turned);
        const CoEmplacement* emplacement = CoEmplacement::Of(turret);
        ASSERT_NE(emplacement, nullptr);
        EXPECT_TRUE(emplacement->IsBound());
        EXPECT_TRUE(emplacement->IsUpgradable());
        EXPECT_EQ(emplacement->Level(), 2.0f);
        EXPECT_EQ(emplacement->PlacementRadius(), 3.0f);
        EXPECT_EQ(emplacement->Owner(), player);
        EXPECT_EQ(GetEmplacementOwner(*turret), player);
        EXPECT_TRUE(beacon == nullptr || beacon->IsDestroyed());
        EXPECT_EQ(grid.IndexOf(*turret), 0);

        ASSERT_EQ(emplacement->MarkerCount(), c.count);
        const float step = 360.0f / float(c.count);
        for (uint32_t i = 0; i < c.count; ++i) {
            Entity* marker = emplacement->Marker(i);
            ASSERT_NE(marker, nullptr);
            EXPECT_EQ(marker->GetWorld()->Index(), uint32_t(WORLD_LocalGame));
            const vec3 at = marker->GetCoTransform()->GetAbsPosition();
            const vec3 offset = at - vec3(10, 0, 10);
            EXPECT_NEAR(std::sqrt(offset.x * offset.x + offset.z * offset.z), 3.0f, 1e-4f) << i;
            // Clockwise seen from above, starting at forward (+X).
            const float angle = RadToDeg(std::atan2(-offset.z, offset.x));
            const float expected = float(i) * step;
            EXPECT_NEAR(std::remainder(angle - expected, 360.0f), 0.0f, 1e-3f) << i;
            float ground = 3.0f;
            KitPhysicsWorld::Game()->GetGroundHeight(at, &ground);
            EXPECT_EQ(at.y, ground) << i;
        }
        EXPECT_FALSE(MarkersShown(*emplacement));
        const Entity* weapon = GetCombatInventoryLink().GetWeaponInSlot(*turret, kSLOT_Ranged);
        ASSERT_NE(CoWeapon::Of(weapon), nullptr);
        EXPECT_EQ(CoWeapon::Of(weapon)->weaponModifierValue, 2.0f);
        EndGame();
    }
}

// 1.5 units from every record nothing is claimed: no owner, no markers,
// not upgradable, and the beacon stays.
TEST_F(EmplacementTest, WithoutARecordNearbyNothingIsClaimed) {
    TurretGrid& grid = StartMission();
    Place(grid, vec3(1.5f, 0, 0), 3.0f, GetVantorRules()->GetPlayerEntity(0), 1.0f);
    Entity* turret = Make("Turret_Picket", vec3(0, 0, 0));
    const CoEmplacement* emplacement = CoEmplacement::Of(turret);
    EXPECT_FALSE(emplacement->IsBound());
    EXPECT_FALSE(emplacement->IsUpgradable());
    EXPECT_EQ(emplacement->Owner(), nullptr);
    EXPECT_EQ(emplacement->MarkerCount(), 0u);
    EXPECT_NE(grid.Records()[0].beacon.Peek(), nullptr);
    EXPECT_EQ(grid.IndexOf(*turret), -1);
}

// Requests nest: two disables and one removal keep it disabled with one
// TurretDisableMessage; the second removal sends one TurretEnableMessage.
// Without a render mesh only the count changes, and a later crossing is
// judged from the stored count.
TEST_F(EmplacementTest, DisableRequestsNestAndSwitchOnCrossingZero) {
    StartMission();
    // After the start, which installs the runner's own hook.
    const MessageTraceHook previous = SetMessageTraceHook(&CountTurretMessages);
    Entity* turret = Make("Turret_Picket", vec3(0, 0, 0));
    CoEmplacement* emplacement = CoEmplacement::Of(turret);
    EXPECT_TRUE(SetEmplacementDisabled(*turret, true));
    EXPECT_TRUE(SetEmplacementDisabled(*turret, true));
    emplacement->SetDisabled(false);
    EXPECT_TRUE(emplacement->IsDisabled());
    EXPECT_EQ(g_disableMessages, 1);
    EXPECT_EQ(g_enableMessages, 0);
    emplacement->SetDisabled(false);
    EXPECT_FALSE(emplacement->IsDisabled());
    EXPECT_EQ(g_enableMessages, 1);
    // Unpaired requests take the count below zero.
    emplacement->SetDisabled(false);
    EXPECT_EQ(emplacement->DisableCount(), -1);
    emplacement->SetDisabled(true);
    EXPECT_EQ(g_disableMessages, 1);

    CoEmplacement* bare = CoEmplacement::Of(Make("Bare_Emplacement", vec3(30, 0, 0)));
    bare->SetDisabled(true);
    EXPECT_EQ(bare->DisableCount(), 1);
    EXPECT_EQ(g_disableMessages, 1);
    SetMessageTraceHook(previous);
}

// The light follows active, inactive and disabled through the three maps
// (one source, rows 2, 3 and 4); with LightAlwaysActive the inactive map is
// never applied, at creation or on re-enabling.
TEST_F(EmplacementTest, TheLightFollowsItsMaps) {
    StartMission();
    const auto table = [](uint32_t replacement) {
        MaterialWeightTable map;
        Array<Tuple<MaterialRef, float>> choices;
        choices.PushBack(Tuple<MaterialRef, float>(MaterialRef(RsRefFromRow(replacement)), 1.0f));
        map.Insert(MaterialRef(RsRefFromRow(1)), choices);
        return map;
    };
    const auto lit = [](Entity* turret) {
        const Array<MaterialRemap>& remaps = CoRenderMesh::Of(turret)->GetMeshInstance().GetMaterialRemaps();
        return remaps.Count() == 1 ? MeshInstance::RowOf(remaps[0].replacement) : 0u;
    };
    for (bool always : {false, true}) {
        Entity* turret = Make("Turret_Picket", vec3(always ? 40.0f : 0.0f, 0, 0));
        CoEmplacement* emplacement = CoEmplacement::Of(turret);
        emplacement->activeLightMaterialMap = table(2);
        emplacement->inactiveLightMaterialMap = table(3);
        emplacement->disabledLightMaterialMap = table(4);
        emplacement->lightAlwaysActive = always;
        emplacement->ApplyLightMap(false);
        EXPECT_EQ(lit(turret), always ? 2u : 3u);
        emplacement->ApplyLightMap(true);
        EXPECT_EQ(lit(turret), 2u);
        emplacement->SetDisabled(true);
        EXPECT_EQ(lit(turret), 4u);
        // Nothing changes the light while disabled.
        emplacement->ApplyLightMap(true);
        EXPECT_EQ(lit(turret), 4u);
        emplacement->SetDisabled(false);
        EXPECT_EQ(lit(turret), always ? 2u : 3u) << always;
    }
}

// Flashing shows the markers for n ticks and hides them on the next; the
// script's number truncates toward zero, NaN gives 0, and an entity
// without the component or a wrong count does nothing.
class EmplacementScripts : public test::GameScriptFixtureOn<EmplacementTest> {};

TEST_F(EmplacementScripts, FlashEmplacementCountsTicks) {
    TurretGrid& grid = StartMission();
    Place(grid, vec3(0, 0, 0), 3.0f, nullptr, 1.0f);
    Entity* turret = Make("Turret_Picket", vec3(0, 0, 0));
    turret->SetName(Name::Intern("Picket"));
    CoEmplacement* emplacement = CoEmplacement::Of(turret);
    ASSERT_GT(emplacement->MarkerCount(), 0u);
    const struct {
        const char* ticks;
        int32_t stored;
    } cases[] = {{"0", 0}, {"30", 30}, {"2.9", 2}, {"0/0", 0}, {"1e300", 2147483647}};
    for (const auto& c : cases) {
        Run(std::string("game.FlashEmplacement('Picket', ") + c.ticks + ")");
        EXPECT_EQ(emplacement->FlashCountdown(), c.stored) << c.ticks;
    }
    Run("game.FlashEmplacement('Picket', 2.9)");
    for (int tick = 0; tick < 2; ++tick) {
        emplacement->Tick(1.0f / 30.0f);
        EXPECT_TRUE(MarkersShown(*emplacement)) << tick;
    }
    emplacement->Tick(1.0f / 30.0f);
    EXPECT_FALSE(MarkersShown(*emplacement));
    EXPECT_EQ(emplacement->FlashCountdown(), -1);

    CallWithArgumentCounts("game.FlashEmplacement", 1);
    Run("game.FlashEmplacement('Picket', 5, 6) game.FlashEmplacement('NoSuchEntity', 5)");
    EXPECT_EQ(emplacement->FlashCountdown(), -1);
}

// The grid's markers and boundaries reach the component through the hooks.
TEST_F(EmplacementTest, TheGridShowsMarkersAndBoundaries) {
    TurretGrid& grid = StartMission();
    Place(grid, vec3(0, 0, 0), 3.0f, nullptr, 1.0f);
    CoEmplacement* emplacement = CoEmplacement::Of(Make("Turret_Picket", vec3(0, 0, 0)));
    grid.SetMarkersVisible(true);
    EXPECT_TRUE(MarkersShown(*emplacement));
    const CoEffect* marker = emplacement->Marker(0)->GetComponent<CoEffect>();
    EXPECT_EQ(marker->GetEffect(), emplacement->boundaryEffect);
    EXPECT_FALSE(grid.CanPlaceTurret(vec3(2, 0, 0), vec3(0, 1, 0), 3.0f, true));
    EXPECT_EQ(marker->GetEffect(), emplacement->boundaryEffectWarning);
    grid.SetMarkersVisible(false);
    EXPECT_FALSE(MarkersShown(*emplacement));
}

// Every entity has a team of players (the chatter reads the destroyer's).
class EveryoneOnATeam : public MissionGameplaySeams {
public:
    EveryoneOnATeam() : m_previous(SetMissionGameplaySeams(this)) {}
    ~EveryoneOnATeam() override { SetMissionGameplaySeams(m_previous); }
    bool HasTeam(const Entity&) const override { return true; }
    int32_t UnitType(const Entity&) const override { return kCUT_Player; }

private:
    MissionGameplaySeams* m_previous;
};

// A kill records one chatter event in a mission and none in other rules.
TEST_F(EmplacementTest, AKillIsAnnouncedInAMission) {
    EveryoneOnATeam teams;
    for (const char* rules : {"VantorRules", "TestGameRules"}) {
        StartMission(rules);
        Entity* turret = Make("Turret_Picket", vec3(0, 0, 0));
        Entity* killer = Make("Upgrader", vec3(5, 0, 0));
        if (GetVantorRules() != nullptr)
            GetVantorRules()->GetChatterManager().eventCountdown[kCET_TurretDestroyed] = 0;
        const uint32_t before =
            GetVantorRules() != nullptr ? GetVantorRules()->GetChatterManager().CountPending(kCET_TurretDestroyed) : 0;
        auto* killed = new KilledMessage();
        killed->victim.Set(turret);
        killed->killer.Set(killer);
        EXPECT_TRUE(IsKilledMessage(*killed));
        SendMessage(killed, turret);
        if (GetVantorRules() != nullptr) {
            EXPECT_EQ(GetVantorRules()->GetChatterManager().CountPending(kCET_TurretDestroyed), before + 1);
        }
        EndGame();
    }
}

// Removal gives the record back and destroys the markers.
TEST_F(EmplacementTest, RemovalTakesItsRecordAndMarkers) {
    TurretGrid& grid = StartMission();
    Place(grid, vec3(0, 0, 0), 3.0f, nullptr, 1.0f);
    Place(grid, vec3(20, 0, 0), 3.0f, nullptr, 1.0f);
    Entity* turret = Make("Turret_Picket", vec3(0, 0, 0));
    EntityRef marker(CoEmplacement::Of(turret)->Marker(0));
    ASSERT_NE(marker.Peek(), nullptr);
    turret->Destroy();
    Tick(1);
    ASSERT_EQ(grid.Records().Count(), 1u);
    EXPECT_EQ(grid.Records()[0].position.x, 20.0f);
    EXPECT_EQ(marker.Peek(), nullptr);
}

// Without a simulated controller the upgrade changes nothing; a full one
// records level + 1 with the player's beacon, makes the next turret that
// claims it, lights the old one's fuse and detonates its mines; the old
// one's removal takes only its own record.
TEST_F(EmplacementTest, AnUpgradeReplacesTheEmplacement) {
    UpgraderSeams seams;
    MineRecorder mines;
    RulesPlayerSeams* previousSeams = SetRulesPlayerSeams(&seams);
    CombatGameplay* previousGameplay = SetCombatGameplay(&mines);
    TurretGrid& grid = StartMission();
    Place(grid, vec3(0, 0, 0), 3.0f, nullptr, 1.0f);
    Entity* old = Make("Turret_Picket", vec3(0, 0, 0));
    old->SetName(Name::Intern("OldPicket"));
    CoEmplacement* emplacement = CoEmplacement::Of(old);
    Emplacement nextItem;
    nextItem.prototype.Set(FindPrototype(Name::Intern("Turret_Picket2")));
    const Emplacement* next = &nextItem;

    Entity* stranger = Make("Bare_Emplacement", vec3(50, 0, 0));
    EXPECT_FALSE(UpgradeEmplacement(emplacement, next, stranger));
    EXPECT_FALSE(UpgradeEmplacement(emplacement, nullptr, Make("Upgrader", vec3())));
    EXPECT_EQ(grid.Records().Count(), 1u);
    EXPECT_TRUE(emplacement->IsUpgradable());
    EXPECT_EQ(CoSelfDestruct::Of(old), nullptr);

    Entity* player = Make("Upgrader", vec3(5, 0, 0));
    ASSERT_TRUE(UpgradeEmplacement(emplacement, next, player));
    EXPECT_FALSE(emplacement->IsUpgradable());
    ASSERT_EQ(grid.Records().Count(), 2u);
    const PlacedEmplacement& record = grid.Records()[1];
    EXPECT_EQ(record.level, 2.0f);
    EXPECT_EQ(record.radius, 3.0f);
    EXPECT_EQ(record.owner.Peek(), player);
    Entity* upgraded = record.emplacement.Peek();
    ASSERT_NE(upgraded, nullptr);
    EXPECT_EQ(upgraded->GetPrototypeName(), Name::Intern("Turret_Picket2"));
    EXPECT_EQ(CoEmplacement::Of(upgraded)->Level(), 2.0f);
    const CoSelfDestruct* fuse = CoSelfDestruct::Of(old);
    ASSERT_NE(fuse, nullptr);
    EXPECT_TRUE(fuse->IsFuseLit());
    EXPECT_EQ(fuse->FuseTime(), emplacement->upgradeSelfDestructTime);
    EXPECT_EQ(mines.detonated, std::vector<std::string>{"OldPicket"});

    // The fuse burns for UpgradeSelfDestructTime (30 ticks); the blow-up
    // removes the old emplacement.
    const EntityRef oldRef(old);
    Tick(29);
    EXPECT_NE(oldRef.Peek(), nullptr);
    Tick(3);
    EXPECT_EQ(oldRef.Peek(), nullptr);
    ASSERT_EQ(grid.Records().Count(), 1u);
    EXPECT_EQ(grid.Records()[0].emplacement.Peek(), upgraded);
    EndGame();
    SetCombatGameplay(previousGameplay);
    SetRulesPlayerSeams(previousSeams);
}

}  // namespace
}  // namespace Yx

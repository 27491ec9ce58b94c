// The turret grid of the mission rules in the headless runner: the
// placement tests as a table, claiming (nearest free record), expiry, the
// highlight rules and the script functions. The emplacement hooks are a
// recording double: entities named "Turret" are emplacements.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/combat/buffed_component_seams.h"
#include "game/mechs/turret_grid.h"
#include "game/rules/game_settings.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "profile/sample_data.h"
#include "render/scene/co_light.h"

namespace Yx {
namespace {

// The beacon is the sample one.
constexpr const char* kGridPrototypes =
    "Prototype { Name = Turret; Parent = BaseEntity; Components = [CoTransform { }]; }\n";

std::vector<std::string>& GridHookCalls() {
    static std::vector<std::string> calls;
    return calls;
}

bool GridIsTurret(const Entity& entity) { return entity.GetPrototypeName() == Name::Intern("Turret"); }
void GridMarkers(Entity&, bool visible) {
    GridHookCalls().push_back(std::string("markers ") + (visible ? "on" : "off"));
}
void GridBoundary(Entity&, bool warning) {
    GridHookCalls().push_back(std::string("boundary ") + (warning ? "warning" : "plain"));
}

class TurretGridTest : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = kGridPrototypes;
        // The turrets' brain sits above this library.
        prototypeFiles["Data/Prototypes/Emplacements.proto"] =
            test::SampleTextWithout("Data/Prototypes/Emplacements.proto", ", CoTurretAI { }");
        ASSERT_NE(AddFile("settings.pak",
                          {{kGameSettingsResource, &GameSettings::StaticRsDescriptor(),
                            test::Munged("GameSettings { MaxTurretsToHighlight = 2; "
                                         "DistToAlwaysShowHighlightsWithin = 10.0; }")}}),
                  nullptr);
        EmplacementHooks hooks;
        hooks.isEmplacement = &GridIsTurret;
        hooks.setMarkersVisible = &GridMarkers;
        hooks.setBoundaryVisible = &GridBoundary;
        m_previousHooks = SetEmplacementHooks(hooks);
        GridHookCalls().clear();
    }
    void TearDown() override {
        SetEmplacementHooks(m_previousHooks);
        GameWorldRunner::TearDown();
    }
    TurretGrid& StartMission() {
        test::RunnerSetup setup;
        setup.players = 1;
        setup.rulesClass = "VantorRules";
        EXPECT_TRUE(StartGame(setup));
        TurretGrid* grid = GetCurrentTurretGrid();
        EXPECT_NE(grid, nullptr);
        return *grid;
    }
    static void AddCloset(const vec3& at) {
        SpawnManager::SpawnPosition position;
        position.position = at;
        GetVantorRules()->GetSpawnManager().spawnPositions.PushBack(position);
    }
    static void Place(TurretGrid& grid, const vec3& at, float radius, bool expiring = false) {
        grid.SpawnEmplacement(at, FindPrototype(Name::Intern("EmplacementBeacon")), quat(), radius, nullptr, expiring,
                              nullptr, 1.0f);
    }
    Entity* MakeTurret(const vec3& at) {
        return Prototype::CreateEntity(at, FindPrototype(Name::Intern("Turret")), KnownDomainTable::Get(kKD_GameMission),
                                       Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }

private:
    EmplacementHooks m_previousHooks;
};

const vec3 kUp(0.0f, 1.0f, 0.0f);

// Each case on a fresh grid with a closet at the origin; the obstacle is
// a reserved area or a turret of radius 3 (the candidate's footprint is 4).
TEST_F(TurretGridTest, PlacementTestsFollowTheirOrder) {
    TurretGrid& grid = StartMission();
    AddCloset(vec3(0, 0, 0));
    const vec3 steep(0.82f, 0.57f, 0.0f);
    const struct {
        const char* label;
        vec3 at;
        vec3 normal;
        bool reserved;
        bool turret;
        vec3 obstacle;
        bool expected;
        bool expectedDefault;
    } cases[] = {
        {"open ground", vec3(50, 0, 50), kUp, false, false, vec3(), true, true},
        {"reserved, strictly inside", vec3(57.9f, 0, 50), kUp, true, false, vec3(50, 0, 50), false, true},
        {"reserved, at the radius", vec3(58, 0, 50), kUp, true, false, vec3(50, 0, 50), true, true},
        {"closet at 39.9", vec3(39.9f, 0, 0), kUp, false, false, vec3(), false, false},
        {"closet at 40", vec3(40, 0, 0), kUp, false, false, vec3(), true, true},
        {"footprints touching at 7", vec3(107, 0, 100), kUp, false, true, vec3(100, 0, 100), true, false},
        {"footprints overlapping", vec3(106.9f, 0, 100), kUp, false, true, vec3(100, 0, 100), false, false},
        {"steep slope", vec3(50, 0, 50), steep, false, false, vec3(), false, true},
        // The spacing holds on a steep slope as well.
        {"steep slope beside a turret", vec3(105, 0, 100), steep, false, true, vec3(100, 0, 100), false, false},
    };
    for (const auto& c : cases) {
        grid.Clear();
        grid.ClearReservedAreas();
        if (c.reserved)
            grid.AddReservedArea(c.obstacle);
        if (c.turret)
            Place(grid, c.obstacle, 3.0f);
        for (bool show : {false, true}) {
            EXPECT_EQ(grid.CanPlaceTurret(c.at, c.normal, 4.0f, show), c.expected) << c.label;
            EXPECT_EQ(grid.CanPlaceDefault(c.at, c.normal, show), c.expectedDefault) << c.label;
        }
    }
    // Inside the restriction sphere a point passes on a reserved area, next
    // to a closet and over a turret; outside it fails on open ground.
    grid.AddReservedArea(vec3(10, 0, 0));
    Place(grid, vec3(10, 0, 0), 3.0f);
    grid.RestrictToArea(vec3(10, 0, 0), 1.0f);
    EXPECT_TRUE(grid.CanPlaceTurret(vec3(10, 0, 0), steep, 4.0f, false));
    EXPECT_FALSE(grid.CanPlaceTurret(vec3(50, 0, 50), kUp, 4.0f, false));
    // A negative restriction radius counts as its square.
    grid.RestrictToArea(vec3(0, 0, 0), -2.0f);
    EXPECT_TRUE(grid.CanPlaceTurret(vec3(1.9f, 0, 0), kUp, 4.0f, false));
    EXPECT_FALSE(grid.CanPlaceTurret(vec3(2.1f, 0, 0), kUp, 4.0f, false));
}

// The beacon shows a footprint of the record's diameter; the nearest free
// record within 1 unit is claimed and its beacon goes; 1.5 units away
// nothing is claimed.
TEST_F(TurretGridTest, AnEmplacementClaimsTheNearestFreeRecord) {
    TurretGrid& grid = StartMission();
    Place(grid, vec3(0.9f, 0, 0), 3.0f);
    Place(grid, vec3(0.2f, 5, 0), 4.0f);
    Place(grid, vec3(20, 0, 0), 5.0f);
    ASSERT_EQ(grid.Records().Count(), 3u);
    Entity* farBeacon = grid.Records()[2].beacon.Peek();
    ASSERT_NE(farBeacon, nullptr);
    const auto* light = farBeacon->GetComponent<CoProjectedLight>();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->Diameter(), 10.0f);

    Entity* first = MakeTurret(vec3(0, 0, 0));
    PlacementClaim claim;
    ASSERT_TRUE(grid.Add(*first, claim));
    EXPECT_EQ(claim.radius, 4.0f);
    EXPECT_EQ(grid.IndexOf(*first), 1);
    EXPECT_TRUE(grid.Records()[1].beacon.IsEmpty());
    // The next one takes the record left over, now the only free one near.
    Entity* second = MakeTurret(vec3(0, 0, 0));
    ASSERT_TRUE(grid.Add(*second, claim));
    EXPECT_EQ(claim.radius, 3.0f);
    EXPECT_EQ(grid.IndexOf(*second), 0);

    Entity* stray = MakeTurret(vec3(21.5f, 0, 0));
    EXPECT_FALSE(grid.Add(*stray, claim));
    EXPECT_EQ(grid.Records()[2].beacon.Peek(), farBeacon);
    Tick(1);
    EXPECT_FALSE(farBeacon->IsDestroyed());

    // Removing keeps the order.
    grid.RemoveAt(0);
    EXPECT_EQ(grid.IndexOf(*first), 0);
    grid.RemoveAt(7);
    EXPECT_EQ(grid.Records().Count(), 2u);
}

// Expiry removes at most one record per call, the first that runs out,
// and destroys its beacon.
TEST_F(TurretGridTest, ExpiryRemovesOneRecordPerCall) {
    TurretGrid& grid = StartMission();
    Place(grid, vec3(0, 0, 0), 3.0f, true);
    Place(grid, vec3(50, 0, 0), 3.0f, false);
    Place(grid, vec3(100, 0, 0), 3.0f, true);
    Entity* beacon = grid.Records()[0].beacon.Peek();
    for (int32_t i = 0; i < TurretGrid::kExpiryTicks; ++i)
        grid.RemoveDestroyed();
    EXPECT_EQ(grid.Records().Count(), 3u);
    grid.RemoveDestroyed();
    ASSERT_EQ(grid.Records().Count(), 2u);
    EXPECT_TRUE(beacon->IsDestroyed());
    EXPECT_EQ(grid.Records()[1].position.x, 100.0f);
    grid.RemoveDestroyed();
    ASSERT_EQ(grid.Records().Count(), 1u);
    EXPECT_EQ(grid.Records()[0].position.x, 50.0f);
}

// With MaxTurretsToHighlight (2) records, turning the markers on shows
// nothing, and only emplacements within the highlight distance (10) show
// their boundary; the answer is the same without "show boundaries".
TEST_F(TurretGridTest, HighlightsFollowTheSettings) {
    TurretGrid& grid = StartMission();
    Place(grid, vec3(0, 0, 0), 3.0f);
    PlacementClaim claim;
    ASSERT_TRUE(grid.Add(*MakeTurret(vec3(0, 0, 0)), claim));
    grid.SetMarkersVisible(true);
    EXPECT_EQ(GridHookCalls(), (std::vector<std::string>{"markers on"}));
    grid.SetMarkersVisible(true);
    grid.SetMarkersVisible(false);
    EXPECT_EQ(GridHookCalls(), (std::vector<std::string>{"markers on", "markers off"}));

    Place(grid, vec3(30, 0, 0), 3.0f);
    ASSERT_TRUE(grid.Add(*MakeTurret(vec3(30, 0, 0)), claim));
    GridHookCalls().clear();
    grid.SetMarkersVisible(true);
    EXPECT_TRUE(GridHookCalls().empty());
    // 8 from the first (near, clear of its footprint), 22 from the second.
    EXPECT_TRUE(grid.CanPlaceTurret(vec3(8, 0, 0), kUp, 4.0f, true));
    EXPECT_EQ(GridHookCalls(), (std::vector<std::string>{"boundary plain"}));
    GridHookCalls().clear();
    EXPECT_FALSE(grid.CanPlaceTurret(vec3(6, 0, 0), kUp, 4.0f, true));
    EXPECT_EQ(GridHookCalls(), (std::vector<std::string>{"boundary warning"}));
    GridHookCalls().clear();
    EXPECT_FALSE(grid.CanPlaceTurret(vec3(6, 0, 0), kUp, 4.0f, false));
    EXPECT_FALSE(grid.CanPlaceDefault(vec3(35, 0, 0), kUp, true));
    EXPECT_EQ(GridHookCalls(), (std::vector<std::string>{"boundary plain", "boundary warning"}));
}

// A body of the building layer under the point refuses it; one of another
// layer the damageable query admits does not.
TEST_F(TurretGridTest, ABuildingUnderThePointRefusesIt) {
    TurretGrid& grid = StartMission();
    KitPhysicsWorld* world = KitPhysicsWorld::Game();
    ASSERT_NE(world, nullptr);
    const struct {
        int32_t layer;
        bool expected;
    } cases[] = {{kLAYER_Building, false}, {kLAYER_Breakable, true}};
    const vec3 at(60, 0, 60);
    for (const auto& c : cases) {
        Entity* owner = Entity::Create(Name::Intern("Block"), EntityWorld::Get(WORLD_Game),
                                       KnownDomainTable::Get(kKD_GameMission));
        auto* physics = new CoPhysicsRigidBody();
        ASSERT_TRUE(owner->AddComponent(physics));
        physics->SetCollisionLayer(c.layer);
        CollisionFilterInfo filter;
        filter.word = uint32_t(c.layer);
        PkRigidBodyDesc desc;
        desc.shape = PkBoxShape::Create(vec3(1, 1, 1), 0.0f);
        desc.motionType = PkMotionType::Fixed;
        desc.transform.position = world->WorldToPhysics(at);
        desc.filterInfo = filter.word;
        PkRigidBody* body = PkRigidBody::Create(desc);
        desc.shape->RemoveReference();
        body->SetUserData(reinterpret_cast<uintptr_t>(physics));
        ASSERT_TRUE(world->GetKitWorld()->AddObject(body));
        EXPECT_EQ(grid.CanPlaceTurret(at, kUp, 4.0f, false), c.expected) << c.layer;
        EXPECT_EQ(grid.CanPlaceDefault(at, kUp, false), c.expected) << c.layer;
        EXPECT_TRUE(grid.CanPlaceTurret(at + vec3(10, 0, 0), kUp, 4.0f, false)) << c.layer;
        world->GetKitWorld()->RemoveObject(body);
        body->RemoveReference();
        owner->Destroy();
    }
}

class TurretGridScripts : public test::GameScriptFixtureOn<TurretGridTest> {};

TEST_F(TurretGridScripts, ScriptsShapeTheGridOfTheMissionOnly) {
    // Outside the mission rules nothing happens.
    EXPECT_EQ(Run("game.AddReservedTurretArea(1, 2, 3) game.RestrictTurretToArea(1, 2, 3, 4) "
                  "game.AddTurretToTurretGrid(1, 2, 3)"),
              "");
    TurretGrid& grid = StartMission();
    CallWithArgumentCounts("game.AddTurretToTurretGrid", 2);
    CallWithArgumentCounts("game.AddSpecificTurretToTurretGrid", 3);
    CallWithArgumentCounts("game.RestrictTurretToArea", 3);
    CallWithArgumentCounts("game.AddReservedTurretArea", 2);
    EXPECT_TRUE(grid.Records().IsEmpty());
    EXPECT_FALSE(grid.Restricted());
    EXPECT_TRUE(grid.ReservedAreas().IsEmpty());

    Run("game.AddTurretToTurretGrid(1, 2, 3) game.AddReservedTurretArea(4, 5, 6) "
        "game.RestrictTurretToArea(7, 8, 9, 10)");
    ASSERT_EQ(grid.Records().Count(), 1u);
    const PlacedEmplacement& record = grid.Records()[0];
    EXPECT_EQ(record.position, vec3(1, 2, 3));
    EXPECT_EQ(record.radius, 10.0f);
    EXPECT_EQ(record.level, 1.0f);
    EXPECT_FALSE(record.expiring);
    EXPECT_EQ(record.owner.Peek(), GetVantorRules()->GetPlayerEntity(0));
    EXPECT_NE(record.beacon.Peek(), nullptr);
    ASSERT_EQ(grid.ReservedAreas().Count(), 1u);
    EXPECT_EQ(grid.ReservedAreas()[0], vec3(4, 5, 6));
    EXPECT_TRUE(grid.Restricted());
    EXPECT_EQ(grid.RestrictionCentre(), vec3(7, 8, 9));
    EXPECT_EQ(grid.RestrictionRadius(), 10.0f);

    // Non-finite numbers and names that are not emplacement items are
    // refused.
    Run("game.AddTurretToTurretGrid(0/0, 2, 3) game.AddReservedTurretArea(1, 1/0, 3) "
        "game.RestrictTurretToArea(1, 2, 3, -1/0) game.AddTurretToTurretGrid(1, 2, 1e300) "
        "game.AddSpecificTurretToTurretGrid(1, 2, 3, 'Items/NoSuchThing')");
    EXPECT_EQ(grid.Records().Count(), 1u);
    EXPECT_EQ(grid.ReservedAreas().Count(), 1u);
    EXPECT_EQ(grid.RestrictionRadius(), 10.0f);

    Run("game.ClearTurretRestrictionArea(1) game.ClearReservedTurretAreas(1)");
    EXPECT_TRUE(grid.Restricted());
    EXPECT_EQ(grid.ReservedAreas().Count(), 1u);
    Run("game.ClearTurretRestrictionArea() game.ClearReservedTurretAreas()");
    EXPECT_FALSE(grid.Restricted());
    EXPECT_EQ(grid.RestrictionCentre(), vec3(0, 0, 0));
    EXPECT_EQ(grid.RestrictionRadius(), 1.0f);
    EXPECT_TRUE(grid.ReservedAreas().IsEmpty());
}

}  // namespace
}  // namespace Yx

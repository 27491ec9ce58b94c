#include "world/level/tile_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/box3.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/path_request_manager.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_test_support.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/components/region_listener.h"
#include "physics/terrain/heightfield.h"
#include "physics/terrain/sampled_height_field.h"
#include "physics/terrain/stitched_height_field.h"
#include "physics/world/collision_shape.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "resources/rs_clump.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_test_support.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "support/test_support.h"
#include "world/climate/climate_test_support.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/level_names.h"
#include "world/level/recording_scene_graph.h"
#include "world/level/streamed_level.h"
#include "world/level/terrain_tile.h"
#include "world/level_rules.h"
#include "worldgen/world_gen.h"

namespace Yx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- Grid arithmetic, without a level.

TEST(TileManager, TileCoordinatesRoundToTheNearestTileAndClampFarPoints) {
    TileManager tiles(1, vec3(100, 50, 100), nullptr, 1, 2);
    struct Case {
        float x;
        int32_t column;
    };
    const Case cases[] = {{0, 0},          {49, 0},     {50.4f, 0},   {50.6f, 1},     {-49, 0},
                          {-50, -1},       {-150.6f, -2}, {1.0e30f, 32767}, {-1.0e30f, -32767},
                          {kInf, 32767},   {-kInf, -32767}, {4.0e6f, 32767}};
    for (const Case& c : cases) {
        int32_t column = 99;
        int32_t row = 99;
        ASSERT_TRUE(tiles.TileOf(vec3(c.x, 0, c.x), &column, &row)) << c.x;
        EXPECT_EQ(column, c.column) << c.x;
        EXPECT_EQ(row, c.column) << c.x;
    }
    int32_t column = 5;
    int32_t row = 5;
    EXPECT_FALSE(tiles.TileOf(vec3(kNaN, 0, 0), &column, &row));
    EXPECT_FALSE(tiles.TileOf(vec3(0, 0, kNaN), &column, &row));
    EXPECT_EQ(column, 5);
}

TEST(TileManager, TheWindowWidensTowardTheFocusOutsideFixedMode) {
    struct Case {
        int32_t mode;
        uint32_t flags;
        int32_t lowC, highC, lowR, highR;
    };
    const Case cases[] = {{1, 0, -2, 1, -2, 1}, {1, 1, -1, 2, -2, 1}, {1, 2, -2, 1, -1, 2},
                          {1, 3, -1, 2, -1, 2}, {0, 3, -1, 1, -1, 1}};
    for (const Case& c : cases) {
        TileManager tiles(c.mode, vec3(64, 10, 64), nullptr, 1, 2);
        for (int32_t dc = -3; dc <= 3; ++dc)
            for (int32_t dr = -3; dr <= 3; ++dr) {
                const bool inside = dc >= c.lowC && dc <= c.highC && dr >= c.lowR && dr <= c.highR;
                EXPECT_EQ(tiles.InWindow(c.flags, 10 + dc, -4 + dr, 10, -4), inside)
                    << "mode " << c.mode << " flags " << c.flags << " " << dc << "," << dr;
            }
        // No centre yet: outside every window, and no overflow at the edges.
        EXPECT_FALSE(tiles.InWindow(c.flags, 0, 0, TileManager::kNoCentre, TileManager::kNoCentre));
        EXPECT_FALSE(tiles.InWindow(c.flags, INT32_MIN, INT32_MIN, INT32_MAX - 1, INT32_MAX - 1));
    }
}

TEST(TileManager, TheWindowFollowsOnlyATenthOfATilePastTheBorder) {
    TileManager tiles(1, vec3(100, 10, 100), nullptr, 1, 1);
    struct Case {
        int32_t oc, orow, c, rw;
        float x, z;
        bool shift;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 45, 0, false},   {0, 0, 1, 0, 59.9f, 0, false}, {0, 0, 1, 0, 60.0f, 0, true},
        {1, 0, 0, 0, 41, 0, false},   {1, 0, 0, 0, 39.9f, 0, true},  {0, 0, 0, 1, 0, 60.0f, true},
        {0, 1, 0, 0, 0, 41, false},   {0, 0, 2, 0, 151, 0, true},    {0, 0, 0, -2, 0, -151, true},
        {TileManager::kNoCentre, TileManager::kNoCentre, 0, 0, 0, 0, true},
        {INT32_MAX - 1, 0, INT32_MIN, 0, 0, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tiles.NeedsShift(c.oc, c.orow, c.c, c.rw, vec3(c.x, 0, c.z)), c.shift)
            << c.oc << "," << c.orow << " -> " << c.c << "," << c.rw << " at " << c.x << "," << c.z;
}

TEST(TileManager, FollowingTheFocusMovesTheOriginToTheCentreTile) {
    TileManager tiles(1, vec3(512, 100, 512), nullptr, 1, 1);
    tiles.SetCenterTile(2, -1);
    EXPECT_EQ(tiles.Origin(), vec3(1024, 0, -512));
    EXPECT_EQ(tiles.WorldToLocal(vec3(1030, 5, -500)), vec3(6, 5, 12));
    EXPECT_EQ(tiles.LocalToWorld(vec3(6, 5, 12)), vec3(1030, 5, -500));
    EXPECT_EQ(tiles.CentreColumn(), 2);
    EXPECT_EQ(tiles.CentreRow(), -1);

    // A fixed bubble never shifts but still converts by the last origin.
    tiles.SetMode(0);
    tiles.SetCenterTile(7, 7);
    EXPECT_EQ(tiles.Origin(), vec3(1024, 0, -512));
    EXPECT_EQ(tiles.WorldToLocal(vec3(1030, 5, -500)), vec3(6, 5, 12));
    // Any other mode converts nothing.
    tiles.SetMode(2);
    EXPECT_EQ(tiles.WorldToLocal(vec3(1030, 5, -500)), vec3(1030, 5, -500));
}

TEST(TileManager, AModeRequestWaitsForTheNextCentringAndANaNFocusMovesNothing) {
    TileManager tiles(0, vec3(100, 10, 100), nullptr, 1, 1);
    // The first centring is explicit, on the pending centre (the origin at
    // construction) whatever the focus.
    tiles.SetCenter(vec3(120, 0, -30), false);
    EXPECT_EQ(tiles.CentreColumn(), 0);
    EXPECT_EQ(tiles.CentreRow(), 0);
    EXPECT_FALSE(tiles.IsModeChangePending());
    tiles.UpdateCenter(vec3(120, 0, -30));  // fixed: the focus is ignored
    EXPECT_EQ(tiles.CentreColumn(), 0);
    tiles.RequestMode(1);
    EXPECT_EQ(tiles.Mode(), 0);
    tiles.UpdateCenter(vec3(120, 0, -30));
    EXPECT_EQ(tiles.Mode(), 1);
    EXPECT_EQ(tiles.PrefetchCount(), 1u);
    tiles.UpdateCenter(vec3(120, 0, -30));
    EXPECT_EQ(tiles.CentreColumn(), 1);
    EXPECT_EQ(tiles.CentreRow(), 0);

    tiles.UpdateCenter(vec3(kNaN, 0, 0));
    EXPECT_EQ(tiles.CentreColumn(), 1);
    tiles.UpdateCenter(vec3(1.0e30f, 0, -kInf));
    EXPECT_EQ(tiles.CentreColumn(), LevelData::kMaxTileCoordinate);
    EXPECT_EQ(tiles.CentreRow(), -LevelData::kMaxTileCoordinate);

    tiles.FixSimBubbleAt(vec3(0, 0, 0));
    EXPECT_EQ(tiles.Mode(), 1);
    tiles.UpdateCenter(vec3(5000, 0, 0));  // the pending centre wins
    EXPECT_EQ(tiles.CentreColumn(), 0);
    EXPECT_EQ(tiles.Mode(), 0);
    EXPECT_EQ(tiles.FixedCentre(), vec3(0, 0, 0));
}

// ---- A generated level in the simulation.

using test::StreamedLevel;

TEST_F(StreamedLevel, TheLoaderFixesTheBubbleAtTheStartWithTheWindowActive) {
    ASSERT_TRUE(Generate(worldgen::TiledDescription("Fixed", 8, 64, 2)));
    rules.start = vec3(10, 0, 10);
    ASSERT_TRUE(Load());
    TileManager& tiles = Tiles();
    EXPECT_EQ(tiles.Mode(), 0);
    EXPECT_EQ(tiles.FixedCentre(), vec3(10, 0, 10));
    EXPECT_EQ(tiles.CentreColumn(), 0);
    EXPECT_EQ(tiles.CentreRow(), 0);
    EXPECT_EQ(tiles.ActiveCount(), 9u);
    // Cell size: one sample per world unit here.
    EXPECT_EQ(tiles.CellSizeX(), 1.0f);
    for (int32_t c = -1; c <= 1; ++c)
        for (int32_t r = -1; r <= 1; ++r) {
            const TerrainTile* tile = tiles.GetTerrainTile(c, r);
            ASSERT_NE(tile, nullptr) << c << "," << r;
            ASSERT_NE(tile->Body(), nullptr);
            EXPECT_EQ(tile->Body()->World(), &Kit());
            // The placed entities were made in the tile's domain.
            ASSERT_NE(tile->GetDomain(), nullptr);
            EXPECT_EQ(tile->GetDomain()->Entities().Count(), 2u);
        }
    for (const auto& [c, r, name] : {std::tuple{0, 0, "Terrain_000x000"}, std::tuple{-1, 1, "Terrain_-01x001"}}) {
        EntityHandle handle = tiles.GetTerrainTile(c, r)->TerrainEntity();
        const Entity* entity = EntityRef::Resolve(&handle);
        ASSERT_NE(entity, nullptr);
        EXPECT_STREQ(entity->CStr(), name);
    }
    // Stitched to +x, +z and the diagonal.
    EXPECT_EQ(ShapeAt(0, 0)->NeighbourX(), ShapeAt(1, 0));
    EXPECT_EQ(ShapeAt(0, 0)->NeighbourZ(), ShapeAt(0, 1));
    EXPECT_EQ(ShapeAt(0, 0)->NeighbourXZ(), ShapeAt(1, 1));
    EXPECT_EQ(ShapeAt(1, 1)->NeighbourX(), nullptr);

    // The physics world's lookup lands on the same tile, and its ground is
    // the tile's.
    KitPhysicsWorld& physics = *KitPhysicsWorld::Game();
    for (const vec3 p : {vec3(0, 300, 0), vec3(31.2f, 300, -31.9f), vec3(-40, 300, 70), vec3(95.5f, 300, 90)}) {
        int32_t column = 0;
        int32_t row = 0;
        ASSERT_TRUE(tiles.TileOf(p, &column, &row));
        EXPECT_EQ(physics.GetTileAt(p), tiles.GetTileObject(column, row)) << p.x << "," << p.z;
        float expected = 0.0f;
        ASSERT_TRUE(tiles.GetTerrainTile(column, row)->GetHeightAt(p, &expected));
        float ground = 0.0f;
        EXPECT_TRUE(physics.GetGroundHeight(p, &ground, true));
        EXPECT_EQ(ground, expected);
        EXPECT_GT(ground, 0.0f);
    }
}

TEST_F(StreamedLevel, TerrainHeightsAnswerAtTheEdgeWithinTheTolerance) {
    ASSERT_TRUE(Generate(worldgen::TiledDescription("Edges", 4, 32, 0)));
    ASSERT_TRUE(Load());
    const TerrainTile* tile = Tiles().GetTerrainTile(0, 0);
    ASSERT_NE(tile, nullptr);
    const vec3 corner = tile->Body()->Position();  // the tile's local frame
    const vec3 world = Tiles().LocalToWorld(corner);
    float h = 0.0f;
    float edge = 0.0f;
    ASSERT_TRUE(tile->GetHeightAt(world, &edge));
    EXPECT_TRUE(tile->GetHeightAt(world - vec3(0.01f, 0, 0), &h));
    EXPECT_EQ(h, edge);
    EXPECT_FALSE(tile->GetHeightAt(world - vec3(0.02f, 0, 0), &h));
    EXPECT_FALSE(tile->GetHeightAt(world - vec3(0, 0, 0.02f), &h));
    // The far edge is clamped into the last cell.
    EXPECT_TRUE(tile->GetHeightAt(world + vec3(32.01f, 0, 5), &h));
    EXPECT_FALSE(tile->GetHeightAt(world + vec3(32.02f, 0, 5), &h));
    EXPECT_FALSE(tile->GetHeightAt(vec3(kNaN, 0, 0), &h));
    EXPECT_GE(tile->ComputeMaxHeight(), edge - world.y);
    EXPECT_EQ(tile->GetSurfaceMaterialAt(world), 2);  // no surface map: dirt
}

TEST(TerrainTile, NoHeightfieldOrAZeroExtentMakesNoShape) {
    ASSERT_TRUE(StartPhysicsKit());
    uint16_t samples[16] = {};
    Heightfield heightfield;
    heightfield.samples = samples;
    heightfield.side = 4;
    EXPECT_EQ(TerrainTile::CreateHeightfieldShape(nullptr, vec3(4, 4, 4)), nullptr);
    EXPECT_EQ(TerrainTile::CreateHeightfieldShape(&heightfield, vec3(0, 0, 0)), nullptr);
    YxSampledHeightFieldShape* shape = TerrainTile::CreateHeightfieldShape(&heightfield, vec3(4, 8, 4));
    ASSERT_NE(shape, nullptr);
    shape->RemoveReference();

    // A tile without a heightfield is active without body or entity, and
    // answers no ground.
    TileData bare;
    TileManager tiles(0, vec3(32, 10, 32), nullptr, 0, 0);
    TerrainTile tile(&bare, 0, 0, &tiles);
    EXPECT_TRUE(tile.Activate(vec3(0, 0, 0)));
    EXPECT_EQ(tile.Body(), nullptr);
    EXPECT_EQ(tile.TerrainEntity(), kNoEntity);
    float h = 0.0f;
    EXPECT_FALSE(tile.GetHeightAt(vec3(0, 0, 0), &h));
    EXPECT_TRUE(tile.IsOwned());
    EXPECT_EQ(tile.GetSceneKey(), (ObjectScope::SceneKey{0, 0}));
    ShutdownPhysicsKit();
}


TEST_F(StreamedLevel, AFollowingWalkStreamsShiftsAndHibernates) {
    worldgen::LevelDescription plan = worldgen::TiledDescription("Walk", 8, 64, 1);
    ASSERT_TRUE(Generate(plan));
    rules.worldBuilder = true;
    ASSERT_TRUE(Load());
    TileManager& tiles = Tiles();
    EXPECT_EQ(tiles.Mode(), 1);
    EXPECT_EQ(tiles.ActiveCount(), 9u);
    EXPECT_EQ(tiles.Origin(), vec3(0, 0, 0));

    // A bare body near the -x edge, at an exactly representable position.
    PkBoxShape* box = PkBoxShape::Create(vec3(1, 1, 1));
    ASSERT_NE(box, nullptr);
    PkRigidBodyDesc desc;
    desc.shape = box;
    desc.transform.position = vec3(-80, 120, 0);
    desc.motionType = PkMotionType::Fixed;
    PkRigidBody* body = PkRigidBody::Create(desc);
    box->RemoveReference();
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(Kit().AddObject(body));
    const uint32_t key = body->Collidable().Uid() | TileManager::kBareBodyKey;
    // A dynamic body that has come to rest and sleeps.
    PkBoxShape* crate = PkBoxShape::Create(vec3(1, 1, 1));
    desc.shape = crate;
    desc.transform.position = vec3(8, 130, 16);
    desc.motionType = PkMotionType::Dynamic;
    desc.mass = 10.0f;
    PkRigidBody* sleeper = PkRigidBody::Create(desc);
    crate->RemoveReference();
    ASSERT_NE(sleeper, nullptr);
    ASSERT_TRUE(Kit().AddObject(sleeper));
    PkMotionState rest = sleeper->SaveMotionState();
    rest.active = false;
    sleeper->RestoreMotionState(rest);
    ASSERT_FALSE(sleeper->IsActive());

    // Not yet a tenth of a tile past the border.
    const uint32_t shifts = tiles.ShiftCount();
    tiles.UpdateCenter(vec3(38, 0, 0));
    EXPECT_EQ(tiles.ShiftCount(), shifts);
    tiles.UpdateCenter(vec3(39, 0, 0));
    EXPECT_EQ(tiles.ShiftCount(), shifts + 1);
    EXPECT_EQ(tiles.CentreColumn(), 1);
    EXPECT_EQ(tiles.Origin(), vec3(64, 0, 0));
    // The bodies kept their world positions: they moved by the shift; the
    // sleeper was not woken by it.
    EXPECT_EQ(tiles.LocalToWorld(body->Position()), vec3(-80, 120, 0));
    EXPECT_EQ(tiles.LocalToWorld(sleeper->Position()), vec3(8, 130, 16));
    EXPECT_FALSE(sleeper->IsActive());
    Kit().RemoveObject(sleeper);
    sleeper->RemoveReference();
    EXPECT_EQ(tiles.GetTerrainTile(-1, 0), nullptr);
    EXPECT_NE(tiles.GetTerrainTile(2, 0), nullptr);
    EXPECT_EQ(ShapeAt(1, 0)->NeighbourX(), ShapeAt(2, 0));
    EXPECT_EQ(tiles.ActiveCount(), 9u);

    // Two tiles further the body is outside the kit's extents.
    tiles.UpdateCenter(vec3(166, 0, 0));
    EXPECT_EQ(tiles.CentreColumn(), 3);
    ASSERT_NE(tiles.FindHibernated(key), nullptr);
    EXPECT_EQ(body->World(), nullptr);
    EXPECT_EQ(body->Collidable().Uid(), 0u);  // the kit forgot its id; the record did not

    // Back home it wakes where it was.
    tiles.UpdateCenter(vec3(0, 0, 0));
    EXPECT_EQ(tiles.CentreColumn(), 0);
    EXPECT_EQ(tiles.FindHibernated(key), nullptr);
    EXPECT_EQ(body->World(), &Kit());
    EXPECT_EQ(tiles.LocalToWorld(body->Position()), vec3(-80, 120, 0));

    // Hibernated by hand, moved, then woken by the body itself.
    tiles.HibernateBody(nullptr, *body, Box3{vec3(-81, 119, -1), vec3(-79, 121, 1)});
    EXPECT_EQ(tiles.HibernatedCount(), 1u);
    tiles.SetCenterTile(1, 0);
    EXPECT_TRUE(tiles.WakeBody(*body));
    EXPECT_FALSE(tiles.WakeBody(*body));
    EXPECT_EQ(body->World(), nullptr);  // a discard does not add it back
    body->RemoveReference();
}

TEST_F(StreamedLevel, TheFirstCentringMakesTheEntityPartitionAndShiftsMoveIt) {
    ASSERT_TRUE(Generate(worldgen::TiledDescription("Parted", 8, 64, 0)));
    rules.worldBuilder = true;
    ASSERT_TRUE(Load());
    SimWorld* sim = OxilSimulationManager::GameWorld();
    ASSERT_NE(sim, nullptr);
    EntityPartition* partition = sim->GetEntityPartition();
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->Centre(), vec3(0, 0, 0));
    EXPECT_EQ(partition->Side(), 64.0f * float(2 * Tiles().ActiveRadius() + 1));
    Entity* entity = CreateEntityInWorld(N("GrenadeNear"), WORLD_Game, kKD_Terrain);
    auto* body = new CoPhysicsRigidBody;  // a "Grenade" name gets a placeholder body
    body->SetAbsPosition(vec3(8, 140, 8));
    ASSERT_TRUE(entity->AddComponent(body));
    EXPECT_TRUE(partition->Contains(*entity));
    Array<Entity*> found;
    partition->QueryRect(vec3(0, 140, 0), 20.0f, found, ~0u, false);
    EXPECT_EQ(found.Count(), 1u);

    // Later shifts move the same partition with the origin.
    Tiles().UpdateCenter(vec3(39, 0, 0));
    EXPECT_EQ(sim->GetEntityPartition(), partition);
    EXPECT_EQ(partition->Centre(), vec3(64, 0, 0));
    EXPECT_TRUE(partition->Contains(*entity));
}

class StatusRecorder : public Component {
    YX_RTTI_DECLARE(StatusRecorder)
public:
    void HandleMessage(Message& message) override {
        if (auto* status = RTTICast<SimulationStatusMessage>(&message))
            statuses.push_back(status->status);
    }
    std::vector<uint32_t> statuses;
};
YX_RTTI_DEFINE(StatusRecorder, Component)

TEST_F(StreamedLevel, AnEntityHibernatesWithStatusOneAndWakesWithZero) {
    ASSERT_TRUE(Generate(worldgen::TiledDescription("Sleep", 4, 64, 0)));
    ASSERT_TRUE(Load());
    TileManager& tiles = Tiles();
    Entity* entity = CreateEntityInWorld(N("Sleeper"), WORLD_Game, kKD_Terrain);
    ASSERT_NE(entity, nullptr);
    auto* recorder = new StatusRecorder;
    ASSERT_TRUE(entity->AddComponent(recorder));
    EXPECT_FALSE(tiles.WakeEntity(*entity));

    PkBoxShape* box = PkBoxShape::Create(vec3(1, 1, 1));
    PkRigidBodyDesc desc;
    desc.shape = box;
    desc.transform.position = vec3(5, 150, 5);
    PkRigidBody* body = PkRigidBody::Create(desc);
    box->RemoveReference();
    ASSERT_TRUE(Kit().AddObject(body));
    tiles.HibernateGameEntity(*entity, body, Box3{vec3(4, 149, 4), vec3(6, 151, 6)}, nullptr);
    tiles.HibernateGameEntity(*entity, body, Box3{}, nullptr);  // twice: nothing more
    EXPECT_TRUE(entity->hibernated);
    EXPECT_EQ(body->World(), nullptr);
    EXPECT_EQ(recorder->statuses, std::vector<uint32_t>{1});
    EXPECT_EQ(tiles.HibernatedCount(), 1u);

    // Woken by the box it fits in, back into the kit world.
    tiles.WakeInBox(Box3{vec3(-100, -1000, -100), vec3(100, 1000, 100)});
    EXPECT_FALSE(entity->hibernated);
    EXPECT_EQ(body->World(), &Kit());
    EXPECT_EQ(recorder->statuses, (std::vector<uint32_t>{1, 0}));
    EXPECT_FALSE(tiles.WakeEntity(*entity));
    Kit().RemoveObject(body);
    body->RemoveReference();
}

// The physics callers' paths into the hibernation table: each caller has
// done its own part (the component its hibernated flag, the region its
// phantom) and the tile manager does the rest, once.
TEST_F(StreamedLevel, ThePhysicsCallersPathsHibernateAndWakeOnce) {
    ASSERT_TRUE(Generate(worldgen::TiledDescription("Callers", 8, 64, 0)));
    rules.worldBuilder = true;
    ASSERT_TRUE(Load());
    TileManager& tiles = Tiles();
    SimWorld* world = OxilSimulationManager::GameWorld();
    ASSERT_NE(world, nullptr);
    const vec3 inside = tiles.WorldToLocal(vec3(8, 140, 8));
    const vec3 outside = tiles.WorldToLocal(vec3(4000, 140, 8));
    ASSERT_FALSE(tiles.IsInsideWorld(Box3{outside - vec3(2, 2, 2), outside + vec3(2, 2, 2)}));

    // A placeholder body ("Grenade" names get one) on an entity that may
    // hibernate, placed before it joins its entity.
    const auto make = [&](const char* name, const vec3& at, CoPhysicsRigidBody** out) {
        Entity* entity = CreateEntityInWorld(N(name), WORLD_Game, kKD_Terrain);
        entity->mayHibernate = true;
        auto* recorder = new StatusRecorder;
        EXPECT_TRUE(entity->AddComponent(recorder));
        auto* body = new CoPhysicsRigidBody;
        body->SetAbsPosition(at);
        EXPECT_TRUE(entity->AddComponent(body));
        *out = body;
        return std::make_pair(entity, recorder);
    };
    const auto keyOf = [](const Entity& entity) { return uint32_t(entity.Handle()); };

    struct Path {
        const char* name;
        std::function<void()> run;
    };
    const Path paths[] = {
        {"added outside, then moved inside: hibernated at once, woken by the move",
         [&] {
             CoPhysicsRigidBody* body = nullptr;
             auto [entity, recorder] = make("GrenadeOutside", outside, &body);
             EXPECT_TRUE(entity->hibernated);
             ASSERT_NE(tiles.FindHibernated(keyOf(*entity)), nullptr);
             EXPECT_EQ(body->GetBody()->World(), nullptr);
             body->SetAbsPosition(inside);
             EXPECT_FALSE(entity->hibernated);
             EXPECT_EQ(tiles.FindHibernated(keyOf(*entity)), nullptr);
             EXPECT_EQ(body->GetBody()->World(), &Kit());
             EXPECT_EQ(recorder->statuses, (std::vector<uint32_t>{1, 0}));
             entity->Destroy();
         }},
        {"added inside, moved out: the pending change hibernates it",
         [&] {
             CoPhysicsRigidBody* body = nullptr;
             auto [entity, recorder] = make("GrenadeLeaving", inside, &body);
             EXPECT_EQ(body->GetBody()->World(), &Kit());
             body->SetAbsPosition(outside);
             body->ApplyPendingChanges();
             EXPECT_TRUE(entity->hibernated);
             EXPECT_NE(tiles.FindHibernated(keyOf(*entity)), nullptr);
             EXPECT_EQ(body->GetBody()->World(), nullptr);
             EXPECT_EQ(recorder->statuses, std::vector<uint32_t>{1});
             entity->Destroy();
         }},
        {"removed while hibernated: the record goes, nothing is added back",
         [&] {
             CoPhysicsRigidBody* body = nullptr;
             auto [entity, recorder] = make("GrenadeRemoved", outside, &body);
             ASSERT_NE(tiles.FindHibernated(keyOf(*entity)), nullptr);
             PkWorldObject* kitBody = body->GetBody();
             PkAddReference(kitBody);
             EXPECT_TRUE(entity->RemoveComponent(body));
             EXPECT_EQ(tiles.FindHibernated(keyOf(*entity)), nullptr);
             EXPECT_EQ(kitBody->World(), nullptr);
             delete body;
             PkRelease(kitBody);
             entity->Destroy();
         }},
        {"a region's phantom moved out and back",
         [&] {
             const uint32_t before = tiles.HibernatedCount();
             RegionListener region(0, inside, Box3{vec3(-1, -1, -1), vec3(1, 1, 1)}, *world);
             ASSERT_TRUE(region.IsInKitWorld());
             region.SetPosition(outside);
             region.PreStepUpdate();
             EXPECT_EQ(tiles.HibernatedCount(), before + 1);
             EXPECT_EQ(region.GetTrackedObject()->World(), nullptr);
             region.SetPosition(inside);
             region.PreStepUpdate();
             EXPECT_EQ(tiles.HibernatedCount(), before);
             EXPECT_EQ(region.GetTrackedObject()->World(), &Kit());
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const uint32_t before = tiles.HibernatedCount();
        path.run();
        world->ProcessDestroyList();
        EXPECT_EQ(tiles.HibernatedCount(), before);
    }
}

class StreamedLevelScript : public test::ScriptFixtureOn<StreamedLevel> {};

TEST_F(StreamedLevelScript, TheDebugFunctionsDriveTheTilesByHand) {
    ASSERT_TRUE(Generate(worldgen::TiledDescription("Debug", 8, 64, 1)));
    rules.worldBuilder = true;
    ASSERT_TRUE(Load());
    TileManager& tiles = Tiles();
    const uint32_t records = tiles.RecordCount();
    // Exactly three finite numbers, and nothing beyond the level's range.
    for (const char* call : {"debug.LoadTile(192, 0)", "debug.LoadTile(192, 0, 0, 1)", "debug.LoadTile(0/0, 0, 0)",
                             "debug.LoadTile(192, 'a', 0)", "debug.LoadTile(1e300, 0, 0)",
                             "debug.LoadTile(-6400, 0, 0)"})
        EXPECT_EQ(Run(call), "") << call;
    EXPECT_EQ(tiles.RecordCount(), records);
    EXPECT_EQ(Run("debug.LoadTile(192, 0, 0)"), "");
    EXPECT_EQ(tiles.RecordCount(), records + 1);
    ASSERT_NE(tiles.FindRecord(3, 0), nullptr);
    EXPECT_EQ(tiles.FindRecord(3, 0)->flags & TileManager::kTile_Active, 0u);  // outside the window

    EXPECT_EQ(Run("return debug.ComputeMaxHeightAt(5, 0, 5) > 0"), "true");
    EXPECT_EQ(Run("return debug.ComputeMaxHeightAt(192, 0, 0) == nil"), "true");

    // Emptied, a shift leaves the grid empty until it is refilled.
    EXPECT_EQ(Run("debug.EmptyTileCache()"), "");
    EXPECT_EQ(tiles.RecordCount(), 0u);
    EXPECT_EQ(tiles.GetTerrainTile(0, 0), nullptr);
    tiles.UpdateCenter(vec3(70, 0, 0));
    EXPECT_EQ(tiles.CentreColumn(), 1);
    EXPECT_EQ(tiles.ActiveCount(), 0u);
    EXPECT_EQ(Run("debug.RefillTileCache()"), "");
    EXPECT_EQ(tiles.ActiveCount(), 9u);
    EXPECT_NE(tiles.GetTerrainTile(2, 1), nullptr);
    EXPECT_EQ(tiles.DebugText(), String("PopulateActiveGrid (c 9/r 0)"));

    // Reloading the flagged tiles makes their placed entities again.
    EXPECT_EQ(Run("debug.FlagTilesForReload()"), "");
    EXPECT_NE(tiles.FindRecord(1, 0)->flags & TileManager::kTile_Reload, 0u);
    EXPECT_EQ(Run("debug.ReloadFlaggedTiles()"), "");
    EXPECT_EQ(tiles.FindRecord(1, 0)->flags & TileManager::kTile_Reload, 0u);
    EXPECT_NE(tiles.GetTerrainTile(1, 0)->GetDomain(), nullptr);
}

// 4 x 4 tiles with two placed objects each; under "Night" tile (0, 0) has
// one lamp instead.
worldgen::LevelDescription NightLampPlan(const char* name) {
    worldgen::LevelDescription plan = worldgen::TiledDescription(name, 4, 64, 2);
    worldgen::ObjectList night;
    worldgen::PlacedObject lamp;
    lamp.name = "NightLamp";
    lamp.prototype = "BaseEntity";
    night.objects.push_back(lamp);
    plan.overrideTiles["Night"] = {{{0, 0}}, night};
    return plan;
}

TEST_F(StreamedLevel, AGameStateSwitchDiffsTheReplacedTilesEntities) {
    worldgen::LevelDescription plan = NightLampPlan("States");
    ASSERT_TRUE(Generate(plan));
    ASSERT_TRUE(Load());
    TileManager& tiles = Tiles();
    Domain* domain = tiles.GetTerrainTile(0, 0)->GetDomain();
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(domain->Entities().Count(), 2u);
    const Domain* neighbour = tiles.GetTerrainTile(1, 0)->GetDomain();

    tiles.SetGameState(Name());  // the state in force: nothing
    EXPECT_EQ(tiles.GetTerrainTile(0, 0)->GetDomain(), domain);
    tiles.SetGameState(N("Night"));
    EXPECT_EQ(level.GameState(), N("Night"));
    ASSERT_EQ(tiles.GetTerrainTile(0, 0)->GetDomain(), domain);
    EXPECT_EQ(tiles.FindRecord(0, 0)->data, level.Data()->FindStateTileData(N("Night"), 0, 0));
    ASSERT_EQ(domain->Entities().Count(), 1u);
    const Entity* only = domain->Entities().Peek(0);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(std::string(only->CStr()).rfind("NightLamp", 0), 0u) << only->CStr();
    EXPECT_EQ(tiles.GetTerrainTile(1, 0)->GetDomain(), neighbour);  // not replaced
}

// Runs a script line from inside the component passes and notes whether
// the entities it watches were still live when the line returned.
class ScriptDuringPasses : public Component {
    YX_RTTI_DECLARE(ScriptDuringPasses)
public:
    void Tick(float) override {
        run();
        for (EntityHandle handle : watched) {
            Entity* entity = nullptr;
            liveAfterLine.push_back(EntityHandleTable::Find(handle, &entity) == EntityHandleTable::kLive);
        }
    }
    std::function<void()> run;
    std::vector<EntityHandle> watched;
    std::vector<bool> liveAfterLine;
};
YX_RTTI_DEFINE(ScriptDuringPasses, Component)

// A switch a script makes inside the passes leaves the replaced entities to
// the world until the passes end: they are being iterated.
TEST_F(StreamedLevelScript, AGameStateSwitchInsideThePassesFreesTheReplacedEntitiesAfterThem) {
    worldgen::LevelDescription plan = NightLampPlan("StatesInPasses");
    ASSERT_TRUE(Generate(plan));
    ASSERT_TRUE(Load());
    Domain* domain = Tiles().GetTerrainTile(0, 0)->GetDomain();
    ASSERT_NE(domain, nullptr);
    auto* changer = new ScriptDuringPasses;
    for (uint32_t i = 0; i < domain->Entities().Count(); ++i) {
        EntityHandle handle = kNoEntity;
        Entity::GetHandle(domain->Entities().Peek(i), &handle);
        if (handle != kNoEntity)
            changer->watched.push_back(handle);
    }
    ASSERT_EQ(changer->watched.size(), 2u);
    changer->run = [this] { EXPECT_EQ(Run("game.SetGameState('Night')"), ""); };
    Entity* host = CreateEntityInWorld(N("Switcher"), WORLD_Game, kKD_Terrain);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->AddComponent(changer));
    std::vector<EntityHandle> watched = changer->watched;
    manager.World(WORLD_Game)->StepUpdate(0.1f);

    EXPECT_EQ(level.GameState(), N("Night"));
    ASSERT_EQ(changer->liveAfterLine.size(), 2u);
    EXPECT_TRUE(changer->liveAfterLine[0] && changer->liveAfterLine[1]) << "freed while the passes ran";
    uint32_t freed = 0;
    for (EntityHandle handle : watched) {
        Entity* entity = nullptr;
        freed += EntityHandleTable::Find(handle, &entity) != EntityHandleTable::kLive;
        EntityHandleTable::Release(handle);
    }
    EXPECT_EQ(freed, 2u);  // both props the night variant replaces, at the passes' end
}

// ---- What the scene graph draws.

// Every tile is registered for drawing once the tile manager starts; the
// near set follows the centre and the focus' quadrant (withdrawn before
// added); the centre tile's far visuals follow the centre.
TEST_F(StreamedLevel, TheSceneFollowsTheNearTilesAndTheCentreVisuals) {
    worldgen::LevelDescription plan = worldgen::TiledDescription("Visuals", 4, 64, 0);
    worldgen::PlacedObject far;
    far.name = "Far";
    far.prototype = "BaseEntity";
    plan.visualObjects.objects.push_back(far);
    ASSERT_TRUE(Generate(plan));
    rules.worldBuilder = true;
    std::vector<std::string> log;
    test::RecordingSceneGraph scene{&log};
    ASSERT_TRUE(Load());
    const auto taken = [&log](const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line.substr(prefix.size()));
        log.clear();
        return out;
    };
    EXPECT_EQ(taken("QueueAddTile ").size(), 16u);
    TileManager& tiles = Tiles();
    ASSERT_EQ(tiles.CentreColumn(), 0);
    tiles.UpdateCenter(vec3(30, 0, 30));  // quadrant (+x, +z) of tile (0, 0)
    std::vector<std::string> calls;
    for (const std::string& line : log)
        if (line.rfind("QueueAddNearTile", 0) == 0 || line.rfind("QueueWithdrawNearTile", 0) == 0)
            calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"QueueWithdrawNearTile -1,0", "QueueWithdrawNearTile 0,-1",
                                               "QueueWithdrawNearTile -1,-1", "QueueAddNearTile 1,0",
                                               "QueueAddNearTile 0,1", "QueueAddNearTile 1,1"}));
    log.clear();
    tiles.UpdateCenter(vec3(31, 0, 31));  // nothing changed
    EXPECT_TRUE(log.empty());
    tiles.UpdateCenter(vec3(100, 0, 30));  // a shift to tile (2, 0)
    ASSERT_EQ(tiles.CentreColumn(), 2);
    EXPECT_EQ(taken("QueueSetCentreVisuals"), std::vector<std::string>{""});
    tiles.SetGameState(N("Other"));  // the state's variants drawn again
    EXPECT_EQ(taken("QueueAddTile ").size(), 16u);
}

// ---- Navigation node sets.

HLGTile* NavAt(TileManager& tiles, int32_t column, int32_t row) {
    TerrainTile* tile = tiles.GetTerrainTile(column, row);
    return tile != nullptr ? tile->NavTile() : nullptr;
}

// Every active node set is linked both ways to each active neighbour, and
// the global search lists exactly the active sets.
void ExpectLinkedWindow(TileManager& tiles) {
    uint32_t active = 0;
    for (int32_t c = tiles.CentreColumn() - 1; c <= tiles.CentreColumn() + 1; ++c) {
        for (int32_t r = tiles.CentreRow() - 1; r <= tiles.CentreRow() + 1; ++r) {
            HLGTile* nav = NavAt(tiles, c, r);
            ASSERT_NE(nav, nullptr) << c << "," << r;
            ASSERT_TRUE(nav->IsActive()) << c << "," << r;
            EXPECT_EQ(nav->GetOwner(), tiles.GetTerrainTile(c, r));
            ++active;
            for (int32_t slot = 0; slot < HLGTile::kNeighbourCount; ++slot) {
                int32_t dc = 0;
                int32_t dr = 0;
                HLGTile::NeighbourDirection(slot, dc, dr);
                HLGTile* expected = NavAt(tiles, c + dc, r + dr);
                if (expected != nullptr && !expected->IsActive())
                    expected = nullptr;
                EXPECT_EQ(nav->Neighbour(slot), expected) << c << "," << r << " slot " << slot;
            }
        }
    }
    EXPECT_FALSE(HLGSearch::IsTornDown());
    EXPECT_NE(HLGSearch::Global(), nullptr);
    EXPECT_EQ(HighLevelGraph::ActiveTiles().Count(), active);
}

// The window's node sets stream with their tiles: linked to their active
// neighbours and activated as the tiles come, deactivated and unregistered
// as they go, the global search rebuilt around each change.
TEST_F(StreamedLevel, NodeSetsStreamWithTheirTilesLinkedBothWays) {
    worldgen::LevelDescription plan = worldgen::TiledDescription("NavWalk", 4, 64, 0);
    plan.pathTiles.enabled = true;
    ASSERT_TRUE(Generate(plan));
    rules.worldBuilder = true;
    ASSERT_TRUE(Load());
    TileManager& tiles = Tiles();
    ASSERT_EQ(tiles.CentreColumn(), 0);
    ExpectLinkedWindow(tiles);
    EXPECT_EQ(HighLevelGraph::RegisteredTiles().Count(), 9u);
    // A point of the centre tile finds its patch there.
    const Patch* patch = HighLevelGraph::PatchAt(vec3(10, 100, 10));
    ASSERT_NE(patch, nullptr);

    // One tile to +x and +z: the -1 column and row leave, the 2s come.
    tiles.UpdateCenter(vec3(90, 0, 90));  // toward +x +z in tile (1, 1)
    ASSERT_EQ(tiles.CentreColumn(), 1);
    ASSERT_EQ(tiles.CentreRow(), 1);
    EXPECT_EQ(tiles.GetTerrainTile(-1, 0), nullptr);
    ExpectLinkedWindow(tiles);
    EXPECT_EQ(HighLevelGraph::RegisteredTiles().Count(), 9u);

    // A tiled level's tiles differ in scale from the level: each builds
    // its own shape rather than taking the prebuilt one.
    EXPECT_NE(tiles.GetTerrainTile(0, 0)->Shape(),
              tiles.GetTerrainTile(0, 0)->GetTileData()->terrainShape.Get()->m_collisionShape);

    // Each record's load group names the tile and holds its resources; an
    // evicted tile's resources are given back, the window's stay.
    const TileManager::TileRecord* record = tiles.FindRecord(1, 1);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->loadGroup, nullptr);
    EXPECT_STREQ(record->loadGroup->Name(), "_Tile (1,1)");
    EXPECT_TRUE(record->loadGroup->Contains(record->data->pathTileData));
    EXPECT_TRUE(record->loadGroup->Contains(record->data->heightfield));
    EXPECT_NE(record->prefetchGroup, nullptr);
    EXPECT_EQ(tiles.FindRecord(-1, 0), nullptr);
    const TileData* gone = level.Data()->aggregateTiles.Find({-1, 0});
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->pathTileData.IsLoaded());
    EXPECT_FALSE(gone->heightfield.IsLoaded());
    EXPECT_FALSE(gone->terrainShape.IsLoaded());
    EXPECT_TRUE(record->data->pathTileData.IsLoaded());
    EXPECT_TRUE(record->data->heightfield.IsLoaded());

    // A rebuilt node set of an active tile is active again, the search
    // whole around it.
    TerrainTile& centre = *tiles.GetTerrainTile(1, 1);
    centre.RebuildNavTile();
    ASSERT_NE(centre.NavTile(), nullptr);
    EXPECT_TRUE(centre.NavTile()->IsActive());
    EXPECT_FALSE(HLGSearch::IsTornDown());
    EXPECT_EQ(HighLevelGraph::ActiveTiles().Count(), 9u);
}

// A tile whose scale is the level's takes the prebuilt terrain shape of its
// data (its samples made ready from the heightfield); a tile of a tiled
// level, whose scale differs, builds its own shape.
TEST_F(StreamedLevel, ATileAtTheLevelsScaleTakesItsPrebuiltTerrainShape) {
    worldgen::LevelDescription plan = worldgen::TiledDescription("Prebuilt", 1, 64, 0);
    plan.tiling = kTTT_None;
    plan.pathTiles.enabled = true;
    ASSERT_TRUE(Generate(plan));
    ASSERT_TRUE(Load());
    TerrainTile* tile = Tiles().GetTerrainTile(0, 0);
    ASSERT_NE(tile, nullptr);
    const CollisionShape* record = tile->GetTileData()->terrainShape.Get();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(tile->Shape(), record->m_collisionShape);
    float height = 0.0f;
    EXPECT_TRUE(tile->GetHeightAt(vec3(5, 0, 5), &height));
    EXPECT_GT(height, 0.0f);
}

// With path finding disabled by the configuration no tile gets a node set
// and a rebuild makes none, in single player: a multiplayer game ignores
// the local setting, as every peer must path alike.
TEST_F(StreamedLevel, DisabledPathFindingMakesNoNodeSetsOutsideMultiplayer) {
    worldgen::LevelDescription plan = worldgen::TiledDescription("NoNav", 3, 64, 0);
    plan.pathTiles.enabled = true;
    ASSERT_TRUE(Generate(plan));
    PathRequestManager::SetConfiguredPathFindingDisabled(true);
    const bool loaded = Load();
    ASSERT_TRUE(loaded);
    TerrainTile* tile = Tiles().GetTerrainTile(0, 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->NavTile(), nullptr);
    tile->RebuildNavTile();
    EXPECT_EQ(tile->NavTile(), nullptr);
    EXPECT_TRUE(HighLevelGraph::RegisteredTiles().IsEmpty());
    level.Unload();

    test::SessionDouble session(2);
    GameSession* previous = SetCurrentGameSession(&session);
    const bool loadedInMultiplayer = Load();
    PathRequestManager::SetConfiguredPathFindingDisabled(false);
    ASSERT_TRUE(loadedInMultiplayer);
    tile = Tiles().GetTerrainTile(0, 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_NE(tile->NavTile(), nullptr);
    EXPECT_FALSE(HighLevelGraph::RegisteredTiles().IsEmpty());
    level.Unload();
    SetCurrentGameSession(previous);
}

// The world-state objects follow the state: the new state's entry diffed
// against the old one's in the WorldState domain; a state without an entry
// leaves them.
TEST_F(StreamedLevel, WorldStateObjectsFollowTheGameState) {
    worldgen::LevelDescription plan = worldgen::TiledDescription("WorldState", 3, 64, 0);
    const auto object = [](const char* name) {
        worldgen::PlacedObject placed;
        placed.name = name;
        placed.prototype = "BaseEntity";
        return placed;
    };
    plan.stateGlobalObjects["Day"].objects = {object("Sun"), object("Flag")};
    plan.stateGlobalObjects["Night"].objects = {object("Moon"), object("Flag")};
    ASSERT_TRUE(Generate(plan));
    ASSERT_TRUE(Load());
    const auto names = [] {
        std::vector<std::string> out;
        const EntityHandleArray& members = KnownDomainTable::Get(kKD_WorldState)->Entities();
        for (uint32_t i = 0; i < members.Count(); ++i)
            if (const Entity* entity = members.Peek(i); entity != nullptr && !entity->IsDestroyed())
                out.push_back(std::string(entity->CStr()).substr(0, 4));
        std::sort(out.begin(), out.end());
        return out;
    };
    TileManager& tiles = Tiles();
    tiles.SetGameState(N("Day"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Flag", "Sun"}));
    tiles.SetGameState(N("Night"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Flag", "Moon"}));
    tiles.SetGameState(N("Dusk"));  // no entry: kept
    EXPECT_EQ(names(), (std::vector<std::string>{"Flag", "Moon"}));
}

// The walk a peer makes: a following bubble over 32 x 32 tiles, with a
// bare body and an entity that hibernate and wake; the trace and the state checksum of
// every step are the same every run. With latency, the resource groups'
// reads complete at random steps and in random batches, as the resource
// thread would deliver them: nothing in the world may depend on when.
std::string WalkTrace(Level& level, std::mt19937* latency, uint32_t* delivered) {
    test::SyncLines trace;
    TileManager& tiles = *level.GetTileManager();
    PkBoxShape* box = PkBoxShape::Create(vec3(1, 1, 1));
    PkRigidBodyDesc desc;
    desc.shape = box;
    desc.transform.position = tiles.WorldToLocal(vec3(-40, 130, 8));
    desc.motionType = PkMotionType::Fixed;
    PkRigidBody* body = PkRigidBody::Create(desc);
    box->RemoveReference();
    KitPhysicsWorld::Game()->GetKitWorld()->AddObject(body);
    // And an entity that may hibernate, with a placeholder body.
    Entity* walker = CreateEntityInWorld(N("GrenadeWalker"), WORLD_Game, kKD_Terrain);
    walker->mayHibernate = true;
    auto* walkerBody = new CoPhysicsRigidBody;
    walkerBody->SetAbsPosition(tiles.WorldToLocal(vec3(-40, 140, -8)));
    walker->AddComponent(walkerBody);
    bool walkerSlept = false;
    SimWorld* world = OxilSimulationManager::GameWorld();
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    std::string out;
    for (int step = 0; step <= 40; ++step) {
        if (latency != nullptr && (*latency)() % 3 == 0) {
            resources->Io()->ServeAllQueued();
            *delivered += resources->ProcessCompletions(false, 1 + (*latency)() % 4, -1);
        }
        const float x = float(step <= 20 ? step : 40 - step) * 16.0f;
        tiles.UpdateCenter(vec3(x, 0, x * 0.5f));
        // The end of a tick: the deactivated tiles' domains and entities go.
        CleanupDeletedDomains();
        if (world != nullptr)
            world->ProcessDestroyList();
        walkerSlept = walkerSlept || walker->hibernated;
        out += std::to_string(tiles.CentreColumn()) + "," + std::to_string(tiles.CentreRow()) + "," +
               std::to_string(tiles.HibernatedCount()) + "," + std::to_string(tiles.RecordCount()) + "," +
               std::to_string(world != nullptr ? TickStateChecksum(*world, 0) : 0u) + ";";
    }
    for (const std::string& line : trace.lines)
        out += line;
    out += walkerSlept && !walker->hibernated ? "walker slept and woke" : "walker did not sleep and wake";
    walker->Destroy();
    if (PkWorld* kit = body->World())
        kit->RemoveObject(body);
    tiles.WakeBody(*body);
    body->RemoveReference();
    return out;
}

TEST_F(StreamedLevel, TheSameWalkGivesTheSameTraceAndChecksumsWhateverTheResourceLatency) {
    ASSERT_TRUE(Generate(worldgen::TiledDescription("Twice", 32, 32, 1)));
    rules.worldBuilder = true;
    std::mt19937 latency(7);
    uint32_t delivered = 0;
    std::string runs[3];
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(Load());
        ASSERT_NE(OxilSimulationManager::GameWorld(), nullptr);
        runs[run] = WalkTrace(level, run == 2 ? &latency : nullptr, &delivered);
        level.Unload();
    }
    EXPECT_NE(runs[0].find("Shifting tiles"), std::string::npos);
    EXPECT_NE(runs[0].find(",2,"), std::string::npos);  // both hibernated on the way
    EXPECT_NE(runs[0].find("walker slept and woke"), std::string::npos);
    EXPECT_GT(delivered, 0u);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
}

}  // namespace
}  // namespace Yx

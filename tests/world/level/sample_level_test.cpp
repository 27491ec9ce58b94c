// The sample levels as the build packs them, and the level generator the
// packs come from, used in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/thread.h"
#include "navigation/nav_position_queries.h"
#include "navigation/navigation_system_graph.h"
#include "navigation/object_data.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "physics/terrain/heightfield.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "platform/os/os_thread.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_test_support.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "support/test_support.h"
#include "world/climate/audio_environment.h"
#include "world/climate/climate.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/level_names.h"
#include "world/level/sample_data.h"
#include "world/triggers/co_scope_trigger.h"
#include "world/triggers/trigger_test_doubles.h"
#include "worldgen/world_gen.h"

namespace Yx {
namespace {

// The record of name in data, or null.
const ObjectPrototypeRecord* FindRecord(const ObjectData& data, const char* name) {
    // Returns the first record of that name, so a duplicate further on is never seen. The pointer
    // leads into data and is good only while data stays loaded.
    for (const ObjectPrototypeRecord& record : data.prototypes)
        if (record.name == N(name))
            return &record;
    return nullptr;
}

// The sample data's prototypes, then the packs of the build's data root.
class SampleLevel : public ::testing::Test {
protected:
    void SetUp() override {
        // The prototypes come first because loading them ends by pointing the read root at the
        // build's data, where the packs mounted by the tests are. The heightfield pool is restored
        // because TearDown, as well as a test that reserves its own, leaves it at another size.
        ASSERT_TRUE(test::LoadSamplePrototypes());
        ASSERT_TRUE(Rs_Init());
        ASSERT_TRUE(HeightfieldRsMgr::Get().RestoreDefaultPool());
    }
    void TearDown() override {
        // The resources go before the prototypes, since loaded object records point to prototypes
        // whose parents are in the library's table. Reserving 0 entries empties the heightfield
        // pool in between.
        Rs_Shutdown();
        HeightfieldRsMgr::Get().ReservePool(HeightfieldRsMgr::kDefaultSide, 0);
        test::ForgetSamplePrototypes();
    }

    // Captures the trace from before SetUp to the end of the test, so ErrorCount covers loading
    // the prototypes and mounting the packs as well as reading the data.
    test::TraceCapture quiet;
};

// Reads the level as data only: no simulation manager is made, so what is checked here are records
// and references, not entities.
TEST_F(SampleLevel, TheOneTileLevelLoadsFromItsPackWithItsObjectsScopesAndStates) {
    ASSERT_NE(Rs_MountPack("Win/Packs/Sample.~p", false), nullptr);
    const LevelData* level = LevelDataRef::Resolve("Worlds/Sample/Sample.LevelData").Get();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->tiling, kTTT_None);
    EXPECT_EQ(level->activeWindowSize, 0);
    EXPECT_EQ(level->scale, vec3(512, 200, 512));
    EXPECT_EQ(level->tileSize, vec2(512, 512));
    EXPECT_EQ(level->waterPlaneHeight, -100.0f);
    // Ranges include both ends, so 0 to 0 is one column and, with the same in z, one tile.
    EXPECT_EQ(level->xRange, (Range<int32_t>{0, 0}));
    EXPECT_EQ(level->zRange, (Range<int32_t>{0, 0}));
    // The field's climate and sound; the hangar's volume lays its own over them.
    EXPECT_EQ(level->climate, RsRef<Climate>::Resolve("World/Field"));
    EXPECT_EQ(level->defaultAudioEnvironment, RsRef<AudioEnvironment>::Resolve("World/Outdoors"));
    // The sea in the hollows between the hills and beyond the edge.
    EXPECT_EQ(level->ocean, RsRef<OceanData>::Resolve("World/Sea"));

    ASSERT_EQ(level->aggregateTiles.Count(), 1u);
    const TileData* tile = level->aggregateTiles.Find({0, 0});
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->scale, level->scale);
    const Heightfield* heights = tile->heightfield.Get();
    ASSERT_NE(heights, nullptr);
    // As many samples along a side as the tile has units, 512 each, which is one sample per world
    // unit.
    EXPECT_EQ(heights->side, 512u);
    const ObjectData* placed = tile->placedObjects.Get();
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(FindRecord(*placed, "Tower_0_0"), nullptr);
    const ObjectData* visual = tile->visualObjects.Get();
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->occluders.Count(), 1u);

    // The start, plain entities and a navigation record, their prototypes
    // derived from the library's.
    const ObjectData* global = level->globalObjects.Get();
    ASSERT_NE(global, nullptr);
    const ObjectPrototypeRecord* start = FindRecord(*global, "PlayerStart");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(start->prototype.Get(), nullptr);
    EXPECT_EQ(start->prototype.Get()->GetParent(), FindPrototype(N("PlayerStart")));
    EXPECT_EQ(start->placement.values[1], 110.0f);
    EXPECT_NE(FindRecord(*global, "NAV_Hub"), nullptr);
    const ObjectPrototypeRecord* crate = FindRecord(*global, "Crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->placement.values[7], 2.0f);
    EXPECT_EQ(crate->placement.words[1], 0u);  // may not hibernate
    const ObjectPrototypeRecord* hangar = FindRecord(*global, "Hangar");
    ASSERT_NE(hangar, nullptr);
    ASSERT_NE(hangar->prototype.Get(), nullptr);
    EXPECT_EQ(hangar->prototype.Get()->GetParent(), FindPrototype(N("SampleHangarEnvironment")));

    // Scopes and game states have data.
    const ObjectDataRef base = level->GetPodScope(N("Bunker"), Name());
    const ObjectDataRef destroyed = level->GetPodScope(N("Bunker"), N("Destroyed"));
    ASSERT_TRUE(base.IsValid());
    ASSERT_TRUE(destroyed.IsValid());
    EXPECT_NE(base, destroyed);
    // A state that the scope has no data for falls back to the base data instead of giving an
    // empty scope, so a misspelt state name shows up as the base objects and not as a failure.
    EXPECT_EQ(level->GetPodScope(N("Bunker"), N("Unknown")), base);
    ASSERT_NE(destroyed.Get(), nullptr);
    EXPECT_NE(FindRecord(*destroyed.Get(), "BunkerNorth"), nullptr);
    ASSERT_NE(level->FindStateTileData(N("Destroyed"), 0, 0), nullptr);
    // The state brings placed objects of its own for the same tile coordinates; if both references
    // were equal, changing the state would change nothing.
    EXPECT_NE(level->FindStateTileData(N("Destroyed"), 0, 0)->placedObjects, tile->placedObjects);
    const ObjectDataRef* state = level->worldStateGlobalObjects.Find(N("Destroyed"));
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->Get(), nullptr);
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

// Columns and rows each run from -1 to 1 inclusive, which makes 3 x 3 = 9 tiles with the middle
// one on the origin.
TEST_F(SampleLevel, TheTiledLevelHasNineTilesAroundTheOrigin) {
    ASSERT_NE(Rs_MountPack("Win/Packs/Tiled.~p", false), nullptr);
    const LevelData* level = LevelDataRef::Resolve("Worlds/Tiled/Tiled.LevelData").Get();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->tiling, kTTT_RecenterOrigin);
    EXPECT_EQ(level->activeWindowSize, 1);
    EXPECT_EQ(level->tileSize, vec2(256, 256));
    EXPECT_EQ(level->xRange, (Range<int32_t>{-1, 1}));
    EXPECT_EQ(level->zRange, (Range<int32_t>{-1, 1}));
    ASSERT_EQ(level->aggregateTiles.Count(), 9u);
    const TileData* corner = level->aggregateTiles.Find({1, -1});
    ASSERT_NE(corner, nullptr);
    // A tile's centre is its index times the tile size: (1, -1) x 256 gives (256, 0, -256).
    EXPECT_EQ(corner->center, vec3(256, 0, -256));
    EXPECT_EQ(corner->index, vec2(1, -1));
    EXPECT_EQ(corner->scale, vec3(256, 200, 256));
    // SetUp left the pool at its default size. Room for nine heightfields of side 256 has to be
    // reserved before the first of them is resolved below.
    ASSERT_TRUE(HeightfieldRsMgr::Get().ReserveLevelPool(256, 9));
    ASSERT_NE(corner->heightfield.Get(), nullptr);
    EXPECT_EQ(corner->heightfield.Get()->side, 256u);
    ASSERT_NE(corner->placedObjects.Get(), nullptr);
    EXPECT_NE(FindRecord(*corner->placedObjects.Get(), "Post_1_-1"), nullptr);
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

// The physics kit with the physics world's hooks and the level factory, as
// start-up installs them.
struct SimulationSeams {
    // Makes the calling thread the main one, then starts the kit, then installs the hooks and the
    // factory, keeping what was installed before. Tests declare it ahead of their manager, so that
    // it is destroyed after the manager and the kit outlasts everything that uses it.
    SimulationSeams() {
        SetMainThreadId(OsCurrentThreadId());
        started = StartPhysicsKit();
        physics = InstallPhysicsWorldHooks();
        factory = InstallLevelFactory();
    }
    // Puts back the previous factory and hooks in reverse order and stops the kit only if this
    // object started it.
    ~SimulationSeams() {
        SetSimLevelFactory(factory);
        SetPhysicsHooks(physics);
        if (started)
            ShutdownPhysicsKit();
    }
    // A constructor cannot use gtest's ASSERT macros, so the outcome is kept here for each test to
    // check first.
    bool started = false;
    PhysicsHooks physics;
    SimLevelFactory factory = nullptr;
};

// Keeps the sync trace's text.
class TraceText : public SyncTraceSink {
public:
    // Installs itself and remembers the sink it replaces, which the destructor puts back. Nested
    // sinks must therefore end in the reverse order of their making; as locals they do.
    TraceText() : m_previous(SetSyncTraceSink(this)) {}
    ~TraceText() override { SetSyncTraceSink(m_previous); }
    // Appends exactly length characters and does not count on a terminating zero.
    void Append(const char* text, uint32_t length) override { all.append(text, length); }
    std::string all;

private:
    SyncTraceSink* m_previous;
};

// Two complete runs, each from Init to Reset in a new manager, must write the same trace to the
// last character. Anything that varies between runs, such as an address or an order that depends
// on one, would show as a difference.
TEST_F(SampleLevel, LoadsIntoTheSimulationAndAgainWithTheSameTrace) {
    SimulationSeams seams;
    ASSERT_TRUE(seams.started);
    ASSERT_NE(Rs_MountPack("Win/Packs/Sample.~p", false), nullptr);
    // Each round in a manager of its own, as every peer starts a game.
    std::string traces[2];
    for (std::string& trace : traces) {
        OxilSimulationManager manager;
        manager.Init();
        // Installed after Init, so the text starts with the loading of the level, and destroyed
        // before the manager as the later of the two locals.
        TraceText sink;
        ASSERT_TRUE(manager.LoadLevel(N("Worlds/Sample/Sample.LevelData"), false, nullptr));
        const Entity* start = manager.FindEntity(N("PlayerStart"));
        ASSERT_NE(start, nullptr);
        EXPECT_NE(manager.FindEntity(N("Beacon")), nullptr);
        // The record is in the level's global objects, as the data test shows, but a navigation
        // record does not become an entity.
        EXPECT_EQ(manager.FindEntity(N("NAV_Hub")), nullptr);
        const auto* level = dynamic_cast<const Level*>(manager.Level());
        ASSERT_NE(level, nullptr);
        EXPECT_NE(level->GlobalObjectsDomain(), nullptr);
        EXPECT_EQ(level->StartPosition(), vec3(0, 110, 0));
        manager.UnloadLevel();
        EXPECT_EQ(manager.FindEntity(N("PlayerStart")), nullptr);
        manager.Reset();
        // Taken after Reset, so what unloading and resetting trace is compared too.
        trace = sink.all;
    }
    // Finding the text at position 0 means that the trace begins with it. This also rules out two
    // empty traces, which would be equal as well.
    EXPECT_EQ(traces[0].rfind("Loading level Worlds/Sample/Sample.LevelData ", 0), 0u) << traces[0];
    EXPECT_EQ(traces[0], traces[1]);
}

TEST_F(SampleLevel, ASecondGameInTheSameProcessTracesAsTheFirst) {
    // A peer that played before must trace the handles of one that just
    // started.
    SimulationSeams seams;
    ASSERT_TRUE(seams.started);
    ASSERT_NE(Rs_MountPack("Win/Packs/Sample.~p", false), nullptr);
    // One manager serves both rounds and is reset only after them, unlike the test before, so
    // whatever the first game leaves behind meets the second.
    OxilSimulationManager manager;
    manager.Init();
    std::string traces[2];
    for (std::string& trace : traces) {
        TraceText sink;
        ASSERT_TRUE(manager.LoadLevel(N("Worlds/Sample/Sample.LevelData"), false, nullptr));
        manager.UnloadLevel();
        trace = sink.all;
    }
    manager.Reset();
    // Makes sure that entity creation is traced at all; otherwise the equality below would say
    // nothing about the handles.
    EXPECT_NE(traces[0].find("Entity::Create"), std::string::npos) << traces[0];
    EXPECT_EQ(traces[0], traces[1]);
}

// The bunker's scope trigger streams the "Bunker" scope in once player 0
// is an edge width inside its box and out again when the player leaves.
TEST_F(SampleLevel, TheBunkerTriggerStreamsTheBunkerScopeForPlayerZero) {
    SimulationSeams seams;
    ASSERT_TRUE(seams.started);
    ASSERT_NE(Rs_MountPack("Win/Packs/Sample.~p", false), nullptr);
    OxilSimulationManager manager;
    manager.Init();
    ASSERT_TRUE(manager.LoadLevel(N("Worlds/Sample/Sample.LevelData"), false, nullptr));
    Entity* bunker = manager.FindEntity(N("BunkerTrigger"));
    ASSERT_NE(bunker, nullptr);
    auto* trigger = bunker->GetComponent<CoScopeTrigger>();
    ASSERT_NE(trigger, nullptr);
    const auto* level = dynamic_cast<const Level*>(manager.Level());
    ASSERT_NE(level, nullptr);
    // The trigger asks for no state, so it has to arrive at the base data of the scope.
    EXPECT_EQ(trigger->ResolveObjectData(), level->Data()->GetPodScope(N("Bunker"), Name()));
    // Loading the level alone must not bring in the scope's objects; otherwise the first step
    // below could not tell a loaded scope from an unloaded one.
    EXPECT_EQ(manager.FindEntity(N("BunkerNorth")), nullptr);

    // Stands in for the game's rules and supplies the list of players that the trigger looks at.
    test::TriggerRulesDouble rules;
    Entity* player = Entity::Create(N("Player"), OxilSimulationManager::GameWorld(), nullptr);
    auto* transform = new CoTransform;
    transform->SetAbsPosition(vec3(0, 110, 0));
    player->AddComponent(transform);
    rules.players = {player};
    // Outside, within the edge width (2 m inside the 30 m half width), then
    // 10 m inside, then out again.
    const struct {
        // The steps depend on their order. At 0 and 172 nothing has been loaded yet, so they test
        // only the way in; 120 comes after the load at 190 and tests the way out.
        float x;
        bool loaded;
    } steps[] = {{0, false}, {172, false}, {190, true}, {120, false}};
    for (const auto& step : steps) {
        transform->SetAbsPosition(vec3(step.x, 110, 0));
        trigger->Tick(1.0f / 30);
        // The trigger's own pointer and the world must agree at each step: a scope that is loaded
        // without its entities, or entities left after the scope is gone, fails one of the two
        // checks.
        EXPECT_EQ(trigger->GetLoadedScope() != nullptr, step.loaded) << step.x;
        EXPECT_EQ(manager.FindEntity(N("BunkerNorth")) != nullptr, step.loaded) << step.x;
    }
    // The test made the player itself, so it destroys it itself before the level goes.
    player->Destroy();
    manager.UnloadLevel();
    manager.Reset();
}

// The end-to-end level's navigation tiles lie where its terrain does: the
// players' starts, the enemies' spawn markers and the headquarters all
// stand on the ground and on a navigation node at the ground's height (the
// tiles' bodies have shapes of their own; their node sets read the prebuilt
// ones), as do the level's four corners a few units inside.
TEST_F(SampleLevel, EveryMarkerOfTheEndToEndLevelStandsOnItsNavigationTile) {
    SimulationSeams seams;
    ASSERT_TRUE(seams.started);
    ASSERT_NE(Rs_MountPack("Win/Packs/E2E.~p", false), nullptr);
    OxilSimulationManager manager;
    manager.Init();
    ASSERT_TRUE(manager.LoadLevel(N("Worlds/E2E/E2E.LevelData"), true, nullptr));
    ASSERT_NE(Level::Current(), nullptr);
    const LevelData* data = Level::Current()->Data();
    ASSERT_NE(data, nullptr);
    // The ground under (x, z): the nearest sample of the tile there.
    auto ground = [&](const vec3& at) {
        // Tiles are centred on their index times the tile size, so half a tile is added before
        // dividing. With tiles 512 wide, x = -200 gives floor(56 / 512) = column 0 and sample 56.
        // For x = -300 it is floor(-44 / 512) = column -1 and sample -300 + 256 + 512 = 468.
        // Without floor, the cast would round towards zero and choose column 0.
        const float half = data->tileSize.x / 2;
        const auto column = int32_t(std::floor((at.x + half) / data->tileSize.x));
        const auto row = int32_t(std::floor((at.z + half) / data->tileSize.y));
        const TileData* tile = data->aggregateTiles.Find({column, row});
        const Heightfield* heights = tile != nullptr ? tile->heightfield.Get() : nullptr;
        // Samples are never negative, so no ground height can be -1, and a marker outside the
        // tiles or on one without heights misses the comparison below.
        if (heights == nullptr)
            return -1.0f;
        const auto side = uint32_t(heights->side);
        // Counts one sample per world unit. Rounding can give side itself just before the far
        // edge, for instance 511.7 becomes 512, and the remainder brings that back to 0, so the
        // index stays inside the row.
        const auto x = uint32_t(std::lround(at.x + half - float(column) * data->tileSize.x)) % side;
        const auto z = uint32_t(std::lround(at.z + half - float(row) * data->tileSize.y)) % side;
        // Rows of side samples follow each other in z. A sample of 65535 stands for the full
        // scale.y and 0 for the bottom.
        return float(heights->samples[size_t(z) * side + x]) / 65535.0f * data->scale.y;
    };
    std::vector<std::pair<std::string, vec3>> points;
    for (const char* name : {"PlayerStart_1", "PlayerStart_2", "Spawn_A", "Spawn_B", "HQ"}) {
        const Entity* marker = manager.FindEntity(N(name));
        ASSERT_NE(marker, nullptr) << name;
        ASSERT_NE(marker->GetCoTransform(), nullptr) << name;
        const vec3 at = marker->GetCoTransform()->GetAbsPosition();
        EXPECT_NEAR(at.y, ground(at), 0.05f) << name;
        points.emplace_back(name, at);
    }
    // The corners have no marker and get y = 0 instead of a ground height, which is why their
    // height is not compared further down.
    for (const float x : {-764.5f, 764.5f})
        for (const float z : {-764.5f, 764.5f})
            points.emplace_back("corner", vec3(x, 0.0f, z));
    for (const auto& [name, at] : points) {
        const NavigationGraph* graph = nullptr;
        uint32_t node = 0;
        EXPECT_TRUE(FindGraphNodeAt(at, graph, node)) << name << " at " << at.x << ", " << at.z;
        EXPECT_TRUE(IsNavigablePosition(at, 1.0f)) << name << " at " << at.x << ", " << at.z;
        // The navigation's ground is the terrain's (not the tile's base).
        float height = 0.0f;
        EXPECT_TRUE(GetNavigationHeight(at, height)) << name;
        // The markers' y was matched to the terrain within 0.05 above, so 0.6 here ties the
        // navigation's height to the terrain within 0.65.
        if (name != "corner") {
            EXPECT_NEAR(height, at.y, 0.6f) << name;
        }
    }
    manager.UnloadLevel();
    manager.Reset();
}

// Needs neither the physics kit nor a manager, because the route graph is read straight from the
// level's data.
TEST_F(SampleLevel, TheEndToEndLevelsRoutesMeetBeforeTheHeadquarters) {
    ASSERT_NE(Rs_MountPack("Win/Packs/E2E.~p", false), nullptr);
    const LevelData* level = LevelDataRef::Resolve("Worlds/E2E/E2E.LevelData").Get();
    ASSERT_NE(level, nullptr);
    const NavigationSystemGraph* graph = level->navigationSystemGraph.Get();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->segments.Count(), 3u);
    EXPECT_EQ(graph->maxSegmentLength, 5u);
    ASSERT_EQ(graph->junctions.Count(), 1u);
    // Both spawns' routes end where the headquarters' route begins.
    const int32_t ends[] = {NavigationSystemGraph::MakeNodeId(0, 4), NavigationSystemGraph::MakeNodeId(1, 4),
                            NavigationSystemGraph::MakeNodeId(2, 0)};
    // Node ids are made of a segment and a point in it. With five points to a segment, point 4 is
    // the end of routes 0 and 1, and point 0 of segment 2 is the start of the third; the single
    // junction has to hold all of them.
    for (const int32_t id : ends)
        EXPECT_TRUE(graph->SameJunction(id, ends[2])) << id;
    // The first route starts at the first spawn marker, on the ground as the
    // marker is.
    const ObjectData* objects = level->globalObjects.Get();
    ASSERT_NE(objects, nullptr);
    const ObjectPrototypeRecord* marker = FindRecord(*objects, "Spawn_A");
    ASSERT_NE(marker, nullptr);
    const NavSystemNode* spawn = graph->FindNode(NavigationSystemGraph::MakeNodeId(0, 0));
    ASSERT_NE(spawn, nullptr);
    // Compared exactly, without a tolerance: the route's point and the marker's record must carry
    // the very same three floats.
    EXPECT_EQ(spawn->position,
              vec3(marker->placement.values[0], marker->placement.values[1], marker->placement.values[2]));
    EXPECT_EQ(spawn->position.x, -200.0f);
    EXPECT_EQ(spawn->position.z, 230.0f);
    const NavSystemNode* next = graph->FindNode(NavigationSystemGraph::MakeNodeId(0, 1));
    ASSERT_NE(next, nullptr);
    // A node's length is the distance to the next node of its segment, and its direction has unit
    // length, so the two together lead from one node to the next.
    EXPECT_FLOAT_EQ(spawn->length, (next->position - spawn->position).Length());
    EXPECT_FLOAT_EQ(spawn->direction.Length(), 1.0f);
}

class WorldGen : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        // The base prototype has to be registered before a test generates and resolves a level
        // whose records need prototypes.
        RegisterBaseEntityPrototype();
    }
    void TearDown() override {
        // As in SampleLevel, the resources go first and the prototype table after them, because
        // loaded records refer to prototypes.
        test::RsFixture::TearDown();
        ClearPrototypeTable();
    }

    // Mounted until the fixture's tear-down shuts the resources down.
    worldgen::WorldFile file{"memory"};

    // Compares the full path. The result points into the file's entries, so it should be used
    // before anything more is generated into that file.
    static const worldgen::Entry* Find(const worldgen::WorldFile& file, const std::string& name) {
        for (const worldgen::Entry& entry : file.Entries())
            if (entry.name == name)
                return &entry;
        return nullptr;
    }
};

TEST_F(WorldGen, AnEightByEightLevelLoadsFromMemoryWithUniqueObjectIds) {
    std::string error;
    ASSERT_TRUE(worldgen::Generate(worldgen::TiledDescription("Grid", 8, 64, 3), file, error)) << error;
    const LevelData* level = LevelDataRef::Resolve(worldgen::LevelName("Grid").c_str()).Get();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->aggregateTiles.Count(), 64u);
    // Eight columns cannot lie evenly around 0, so the extra one is on the positive side: -3 to 4
    // makes eight.
    EXPECT_EQ(level->xRange, (Range<int32_t>{-3, 4}));
    EXPECT_EQ(level->zRange, (Range<int32_t>{-3, 4}));
    std::set<uint32_t> ids;
    uint32_t records = 0;
    for (const auto& entry : level->aggregateTiles) {
        const ObjectData* placed = entry.value.placedObjects.Get();
        ASSERT_NE(placed, nullptr);
        ASSERT_EQ(placed->prototypes.Count(), 3u);
        for (const ObjectPrototypeRecord& record : placed->prototypes) {
            ids.insert(record.placement.words[0]);
            ++records;
        }
    }
    // The set drops repeated ids, so it is as large as the number of records, 64 x 3 = 192, only
    // if no id occurs twice, within a tile or between tiles.
    EXPECT_EQ(ids.size(), records);
}

TEST_F(WorldGen, HeightsRunOnAcrossTileEdges) {
    worldgen::LevelDescription plan = worldgen::TiledDescription("Seam", 2, 32, 0);
    // Hills have to be there for the test to mean something: on flat ground the steps would be 0
    // and pass whatever the tiles did at their edges.
    plan.hillHeight = 0.5f;
    std::string error;
    ASSERT_TRUE(worldgen::Generate(plan, file, error)) << error;
    const worldgen::Entry* west = Find(file, "Worlds/Seam/Tile_0_0.Heightfield");
    const worldgen::Entry* east = Find(file, "Worlds/Seam/Tile_1_0.Heightfield");
    ASSERT_NE(west, nullptr);
    ASSERT_NE(east, nullptr);
    // Two bytes per sample and nothing before or after them. The reader below depends on this for
    // its offsets.
    ASSERT_EQ(west->content.size(), 32u * 32u * 2u);
    auto sample = [](const worldgen::Entry& e, uint32_t x, uint32_t z) {
        // The low byte comes first: 0x34, 0x12 reads as 0x1234 = 4660. Each byte passes through
        // uint8_t so that values from 0x80 are not extended with their sign, and the result is a
        // signed 32-bit number so that differences can be negative.
        const size_t at = (size_t(z) * 32 + x) * 2;
        return int32_t(uint8_t(e.content[at])) | int32_t(uint8_t(e.content[at + 1])) << 8;
    };
    // One world unit per sample: no step, across the edge or inside a
    // tile, exceeds the hills' steepest slope.
    const double steepest = 0.5 * 0.5 * (2.0 * 3.14159265 / 32.0) * 65535.0 + 1.0;
    for (uint32_t z = 0; z < 32; ++z) {
        EXPECT_LE(std::abs(sample(*west, 31, z) - sample(*west, 30, z)), steepest) << z;
        // The last column of the west tile and the first of the east one are neighbours, one unit
        // apart, not two copies of the same column, so the bound for steps inside a tile holds
        // here as well.
        EXPECT_LE(std::abs(sample(*east, 0, z) - sample(*west, 31, z)), steepest) << z;
    }
}

TEST(WorldGenDescription, RefusesWhatALevelCannotBe) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(worldgen::LevelDescription&);
        const char* error;
    };
    const Case cases[] = {
        {"untiled with tiles", [](worldgen::LevelDescription& s) { s.tiles = 2; }, "an untiled level has one tile"},
        {"not a power of two", [](worldgen::LevelDescription& s) { s.scale.x = 500; }, "power of two"},
        {"pool side beyond 4096", [](worldgen::LevelDescription& s) { s.scale.x = 8192; }, "power of two up to 4096"},
        {"NaN height", [](worldgen::LevelDescription& s) { s.scale.y = std::numeric_limits<float>::quiet_NaN(); },
         "Scale must be finite and positive"},
        {"name with a slash", [](worldgen::LevelDescription& s) { s.name = "a/b"; }, "name"},
        {"tile outside", [](worldgen::LevelDescription& s) { s.overrideTiles["Ruined"].first.emplace_back(1, 0); },
         "tile <1, 0> is outside the level"},
        {"object scale 0",
         [](worldgen::LevelDescription& s) {
             s.globalObjects.objects.emplace_back();
             // The object was just added with its defaults, so the scale of 0 is the only thing
             // wrong with it.
             s.globalObjects.objects.back().scale = 0;
         },
         "positive scale"},
        {"route of one point", [](worldgen::LevelDescription& s) { s.routes.segments = {{vec3(0, 0, 0)}}; },
         "at least two points"},
        {"junction past a segment's end",
         [](worldgen::LevelDescription& s) {
             s.routes.segments = {{vec3(0, 0, 0), vec3(1, 0, 0)}, {vec3(1, 0, 0), vec3(2, 0, 0)}};
             // Each pair is a segment and a point. Segment 1 has the points 0 and 1, so {1, 2} is
             // one past its end, while {0, 1} is in order.
             s.routes.junctions = {{{0, 1}, {1, 2}}};
         },
         "names a point that does not exist"},
        {"point in two junctions",
         [](worldgen::LevelDescription& s) {
             s.routes.segments = {{vec3(0, 0, 0), vec3(1, 0, 0)}, {vec3(1, 0, 0), vec3(2, 0, 0)}};
             // Point {1, 0} stands in both junctions, and all the points named exist, so only the
             // repetition can be refused.
             s.routes.junctions = {{{0, 1}, {1, 0}}, {{1, 0}, {0, 0}}};
         },
         "more than one junction"},
    };
    // The default description has to pass, since each case below changes it in one respect and
    // puts the refusal down to that change.
    EXPECT_EQ(worldgen::CheckDescription(worldgen::LevelDescription()), "");
    for (const Case& c : cases) {
        worldgen::LevelDescription plan;
        c.change(plan);
        // The message only has to contain the expected text, so its wording around it may change.
        // An accepted description gives an empty message, in which nothing is found, and the case
        // fails.
        EXPECT_NE(worldgen::CheckDescription(plan).find(c.error), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace Yx

/*
 * Tests how a level creates its placed objects and occluders, and how a whole level is loaded and
 * unloaded again. The first fixture builds just the simulation worlds and calls the static
 * creation functions with records made in code. The second starts the physics kit, puts level,
 * tile and object data into an in-memory package and drives a full load, and the script fixture at
 * the end is stacked on it. The recording rules and the recording scene graph append to one shared
 * log, so a test can check the order of calls across both. Hooks, rules, factories and the current
 * session are process-wide, so whatever installs one also puts the previous one back.
 */
#include "world/level/level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "navigation/high_level_graph.h"
#include "navigation/path_request_manager.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_parser.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_test_support.h"
#include "object/text/text_data_hooks.h"
#include "physics/terrain/heightfield.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "render/scene/co_occluder.h"
#include "render/scene/co_render_mesh.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "sim/simulation_manager.h"
#include "support/test_support.h"
#include "world/climate/climate_test_support.h"
#include "world/level/level_names.h"
#include "world/level/recording_scene_graph.h"
#include "world/level/tile_manager.h"
#include "world/level_rules.h"

namespace Yx {

// A component that refers to another entity by name.
class LvLink : public Component {
    YX_RTTI_DECLARE(LvLink)
public:
    static const AttributeList& GetAttributeList();
    EntityRef target;
};

YX_RTTI_DEFINE(LvLink, Component)

const AttributeList& LvLink::GetAttributeList() {
    static AttributeListHolder holder;
    // "Target" is the key that Placed writes into its prototype text. The two must stay equal, or
    // the compiled prototypes would not set the link.
    return holder.Get<LvLink, Component>([](AttributeDeclarer<LvLink>& d) { d.Member("Target", &LvLink::target); });
}

namespace {

// A placed-object record; link names the entity its prototype refers to
// (none: a prototype without components; "-": no prototype at all).
ObjectPrototypeRecord Placed(const char* name, const char* link, vec3 position = vec3(0, 0, 0), uint32_t flags = 2,
                             uint32_t id = 0) {
    ObjectPrototypeRecord record;
    record.name = N(name);
    record.placement.values[0] = position.x;
    record.placement.values[1] = position.y;
    record.placement.values[2] = position.z;
    // The tests rely on this layout: word 0 comes back as placedObjectId, and word 1 holds flags.
    // The default flags of 2 make an entity that may hibernate, while 0 makes one that may not.
    record.placement.words[0] = id;
    record.placement.words[1] = flags;
    // The null test comes first because strcmp must not be given a null pointer. With "-" the
    // block is skipped and the record keeps its default prototype, which makes it a record that
    // creates no entity.
    if (link == nullptr || std::strcmp(link, "-") != 0) {
        const std::string text =
            link == nullptr
                ? std::string("Prototype { Name = Plain; Components = []; }")
                : std::string("Prototype { Name = Linked; Components = [LvLink { Target = ") + link + "; }]; }";
        // With link "Later" the text reads "Prototype { Name = Linked; Components = [LvLink {
        // Target = Later; }]; }". The name is written unquoted, so a link has to be a plain word
        // that the prototype parser accepts.
        record.prototype = CompilePrototypeText(text.c_str(), text.size());
        EXPECT_TRUE(record.prototype) << text;
    }
    return record;
}

Entity* Find(const char* name) { return SimulationManager::Get()->FindEntity(N(name)); }

EntityHandle LinkOf(const Entity* entity) {
    // A missing entity, a missing component and an unresolved link all give kNoEntity. A test that
    // expects kNoEntity therefore proves more if it also checks that the entity exists, as the
    // chain test does.
    const LvLink* link = entity != nullptr ? entity->GetComponent<LvLink>() : nullptr;
    return link != nullptr ? link->target.Handle() : kNoEntity;
}

// Records what the level asks of the rules, into the shared log.
class RecordingRules : public LevelRules {
public:
    // Installs itself on construction and keeps the rules it replaced, which the destructor puts
    // back. Instances must therefore end in the reverse order of their creation, and the log must
    // outlive them.
    explicit RecordingRules(std::vector<std::string>& log) : calls(log) { m_previous = SetLevelRules(this); }
    ~RecordingRules() override { SetLevelRules(m_previous); }
    void ChooseStartGroup(const ObjectData* data) override {
        // The log tells a call with object data from one with null, so a load that passes no data
        // shows up as a different entry.
        calls.push_back(data ? "ChooseStartGroup" : "ChooseStartGroup none");
    }
    vec3 GetPlayerStartPosition(const ObjectData* data) const override {
        calls.push_back("GetPlayerStartPosition");
        // Hands on to the base class after logging, so the recorded load still gets the real start
        // position, such as (10, 0, 20) from the "PlayerStart" record.
        return LevelRules::GetPlayerStartPosition(data);
    }
    bool IsWorldBuilderMode() const override { return worldBuilder; }
    void OnPlacedObjectsCreated() override { calls.push_back("OnPlacedObjectsCreated"); }

    // Being a reference, the log can be appended to from const overrides such as
    // GetPlayerStartPosition.
    std::vector<std::string>& calls;
    bool worldBuilder = false;

private:
    LevelRules* m_previous = nullptr;
};

bool PendingResolverInstalled() {
    // Setting a hook returns the one it replaces, so the state is read by swapping in null and
    // then putting the function and its context straight back. Between the two calls no resolver
    // is installed, so this must not run in the middle of a creation.
    const TextDataHook<EntityHandleResolver> installed = SetPendingEntityResolver(nullptr, nullptr);
    SetPendingEntityResolver(installed.function, installed.context);
    return installed.function != nullptr;
}

// ---- Placed objects, in the game's worlds without physics.

class PlacedObjects : public ::testing::Test {
protected:
    void SetUp() override {
        manager.Init();
        manager.CreateWorlds();
    }
    void TearDown() override {
        // Undoes the set-up in reverse. The domain and the rules are members and are destroyed
        // after this body, so both still exist while the worlds go down.
        manager.DestroyWorlds();
        manager.Reset();
    }

    OxilSimulationManager manager;
    // Declared before the rules that keep a reference to it. Members are destroyed in reverse
    // order, so the log is still there when the rules go.
    std::vector<std::string> log;
    RecordingRules rules{log};
    Domain domain{N("Placed")};
};

TEST_F(PlacedObjects, ForwardReferencesAreCreatedFirstAndNavRecordsNever) {
    test::TraceCapture quiet;  // compiling a prototype checks names that do not exist yet
    Array<ObjectPrototypeRecord> records;
    // "Early" names a record that comes later, so "Later" has to be made while "Early" is still in
    // creation. "Later" points back at "Early", which closes a cycle, and "Self" below is the
    // shortest cycle of all.
    records.PushBack(Placed("Early", "Later", vec3(1, 2, 3), 0, 7));
    records.PushBack(Placed("NAV_Point", nullptr));
    records.PushBack(Placed("Bare", "-"));
    records.PushBack(Placed("Later", "Early", vec3(4, 5, 6), 2, 8));
    records.PushBack(Placed("Self", "Self"));
    EntityHandleArray created;
    Level::CreatePlacedObjects(records, vec3(100, 0, 0), &domain, &created);

    Entity* early = Find("Early");
    Entity* later = Find("Later");
    ASSERT_NE(early, nullptr);
    ASSERT_NE(later, nullptr);
    // Both directions of the cycle must hold real handles. Neither link may stay empty because the
    // other entity was unfinished when it was resolved.
    EXPECT_EQ(LinkOf(early), later->Handle());
    EXPECT_EQ(LinkOf(later), early->Handle());
    EXPECT_EQ(LinkOf(Find("Self")), Find("Self")->Handle());
    EXPECT_EQ(Find("NAV_Point"), nullptr);
    EXPECT_EQ(Find("Bare"), nullptr);
    // Record order, each once; the placement, id, domain and hibernation bit.
    ASSERT_EQ(created.Count(), 3u);
    // The nested creation of "Later" must not change the order of the list. Of the five records,
    // "NAV_Point" and "Bare" create nothing and leave no gap, so "Self" from the last record is at
    // index 2.
    EXPECT_EQ(created[0], early->Handle());
    EXPECT_EQ(created[1], later->Handle());
    EXPECT_EQ(created[2], Find("Self")->Handle());
    EXPECT_EQ(domain.Entities().Count(), 3u);
    EXPECT_EQ(early->placedObjectId, 7);
    EXPECT_FALSE(early->mayHibernate);
    EXPECT_TRUE(later->mayHibernate);
    EXPECT_EQ(early->GetDomain(), &domain);
    EXPECT_TRUE(early->IsRegisteredByName());
    // Comparing the whole log shows that the rules are told once for the batch, not once per
    // entity, and that creation alone asks them nothing else.
    EXPECT_EQ(log, std::vector<std::string>{"OnPlacedObjectsCreated"});
    // The resolver belongs to the creation call. Left installed, it would go on answering name
    // lookups for records that are no longer pending.
    EXPECT_FALSE(PendingResolverInstalled());
}

TEST_F(PlacedObjects, NamesOutsideTheRecordsResolveThroughTheWorlds) {
    // Placed in the effects world on purpose: the name is in no record, so the link can be found
    // just by searching the worlds, and beyond the game world.
    Entity* outside = Entity::Create(N("Outside"), EntityWorld::Get(WORLD_FX), nullptr);
    outside->SetName(N("Outside"));
    Array<ObjectPrototypeRecord> records;
    records.PushBack(Placed("Seeker", "Outside"));
    {
        test::TraceCapture quiet;
        // No record or entity has the name "Nobody". The capture also covers the creation below,
        // and "Lost" must still come through it with an empty link.
        records.PushBack(Placed("Lost", "Nobody"));
        Level::CreatePlacedObjects(records, vec3(0, 0, 0), &domain, nullptr);
    }
    EXPECT_EQ(LinkOf(Find("Seeker")), outside->Handle());
    EXPECT_EQ(LinkOf(Find("Lost")), kNoEntity);
    // Outside a creation nothing is pending.
    Entity* entity = nullptr;
    // "Seeker" exists as an entity by now, yet it is not pending. The lookup covers records whose
    // creation is under way, not finished entities.
    EXPECT_FALSE(Level::FindPendingEntity(N("Seeker"), entity));
}

TEST_F(PlacedObjects, AnEndlessForwardChainIsCutAndReported) {
    // Each record names the next, so every creation nests one deeper.
    constexpr int kCount = 200;
    // One name more than there are records: record 199 links to "Chain200", which has no record.
    // kCount must stay above Level::kMaxPendingDepth, or the chain would end before the cut.
    std::vector<std::string> names;
    for (int i = 0; i <= kCount; ++i)
        names.push_back("Chain" + std::to_string(i));
    test::TraceCapture trace;
    Array<ObjectPrototypeRecord> records;
    for (int i = 0; i < kCount; ++i)
        records.PushBack(Placed(names[i].c_str(), names[i + 1].c_str()));
    Level::CreatePlacedObjects(records, vec3(0, 0, 0), &domain, nullptr);
    // A lower bound, because the records after the cut still get created and can form a long chain
    // again, with a further report.
    EXPECT_GE(trace.ErrorCount(), 1);
    // The report spells out the chain from its first record, so a reader can find where the
    // nesting began.
    EXPECT_TRUE(trace.Contains("Chain0 -> Chain1 -> Chain2"));
    // Every record still has its one entity; the link at the cut is empty.
    for (int i = 0; i < kCount; ++i)
        ASSERT_NE(Find(names[i].c_str()), nullptr) << i;
    EXPECT_EQ(domain.Entities().Count(), uint32_t(kCount));
    EXPECT_EQ(LinkOf(Find("Chain0")), Find("Chain1")->Handle());
    // The entity at the depth limit is made, but the one it names is not created from inside it,
    // so its link stays empty. The links before it, such as the one from "Chain0", are whole.
    EXPECT_EQ(LinkOf(Find(names[Level::kMaxPendingDepth].c_str())), kNoEntity);
    EXPECT_FALSE(PendingResolverInstalled());
}

// Fills each part of an occluder record with a value that can be recognised and follows it to the
// entity and its component. The second record is the one checked, so a mix-up of indices would
// show.
TEST_F(PlacedObjects, OccludersTakeTransformFlagsAndHandles) {
    Array<ObjectOccluderRecord> records;
    for (uint32_t i = 0; i < 2; ++i) {
        ObjectOccluderRecord record;
        record.placement.values[0] = float(i);
        record.placement.values[2] = 5.0f;
        record.placement.words[0] = 40 + i;
        // All eight low bits are set so that the check below can show which ones get through: the
        // component keeps 0x18, which is bits 3 and 4.
        record.placement.words[1] = 0xFFu;
        record.matrix[5] = 3.0f;
        record.words[1] = 9;
        records.PushBack(record);
    }
    EntityHandleArray created;
    EXPECT_EQ(Level::CreateOccluders(records, vec3(10, 0, 0), &domain, &created), 2u);
    ASSERT_EQ(created.Count(), 2u);
    Entity* second = created.Peek(1);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->CStr(), "Occluder");
    EXPECT_EQ(second->GetWorld(), EntityWorld::Get(WORLD_Game));
    // 40 + 1, the id word of the second record.
    EXPECT_EQ(second->placedObjectId, 41);
    const CoOccluder* occluder = second->GetComponent<CoOccluder>();
    ASSERT_NE(occluder, nullptr);
    EXPECT_EQ(occluder->Flags(), 0x18u);
    EXPECT_EQ(occluder->Geometry()[5], 3.0f);
    EXPECT_EQ(occluder->Values()[1], 9u);
    CoTransform* transform = second->GetComponent<CoTransform>();
    ASSERT_NE(transform, nullptr);
    // The record's position (1, 0, 5) plus the offset (10, 0, 0) passed to CreateOccluders.
    EXPECT_EQ(transform->GetAbsPosition(), vec3(11, 0, 5));
    // An empty array with no output list is valid input and counts as zero created.
    EXPECT_EQ(Level::CreateOccluders(Array<ObjectOccluderRecord>(), vec3(), &domain, nullptr), 0u);
}

// ---- Loading, with the physics kit and level data in memory.

std::string ObjectBytes(const ObjectData& object) {
    MemFile file;
    BinaryStream stream(file, false);
    // Goes through the resource manager's own writer, so the bytes match the format that the load
    // reads back and follow any change to it.
    EXPECT_TRUE(ObjectDataRsManager::Write(stream, object));
    // The size is passed explicitly because binary data may hold zero bytes, which would end a
    // plain C string early.
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// "PlayerStart" at (10, 0, 20), a forward reference from "Early" to
// "Later", a "NAV_" record and one occluder (which the level leaves alone).
std::string GlobalObjects() {
    // Compiling "Early" checks the name "Later", which does not exist at that point, so the
    // capture keeps the resulting trace out of the test's output.
    test::TraceCapture quiet;
    ObjectData object;
    object.prototypes.PushBack(Placed("PlayerStart", nullptr, vec3(10, 0, 20)));
    object.prototypes.PushBack(Placed("Early", "Later"));
    object.prototypes.PushBack(Placed("NAV_Link", nullptr));
    object.prototypes.PushBack(Placed("Later", nullptr));
    object.occluders.PushBack(ObjectOccluderRecord());
    return ObjectBytes(object);
}

constexpr const char* kUntiled =
    "LevelData { Tiles = { <0, 0> = \"Tiles/T\"; }; Scale = <512, 200, 512>; WaterPlaneHeight = -50;"
    " GlobalObjects = \"Obj/Globals\"; }";
// Has no GlobalObjects entry, so a load of it also shows what happens without an object domain.
// Its height of 1500 lies above the minimum that the shorter levels are raised to.
constexpr const char* kTall = "LevelData { Tiles = { <0, 0> = \"Tiles/T\"; }; Scale = <512, 1500, 512>; }";
// The three tiles span columns -1 to 1 and rows 0 to 2. The rows do not start at -1, so the level
// is off centre in z, which the bounds and grid checks depend on.
constexpr const char* kTiled =
    "LevelData { Tiling = kTTT_RecenterOrigin; ActiveWindowSize = 4; TileSize = <256, 256>;"
    " Scale = <768, 200, 768>; Tiles = { <0, 0> = \"Tiles/T\"; <1, 0> = \"Tiles/T\"; <-1, 2> = \"Tiles/T\"; };"
    " GlobalObjects = \"Obj/Globals\"; }";

// Numbers the loader would divide by, size a pool by or key tiles with.
constexpr const char* kZeroTile = "LevelData { Tiling = kTTT_RecenterOrigin; TileSize = <0, 256>; }";
// NaN compares false with everything, so a check such as "size <= 0" alone would let it through.
constexpr const char* kNanTile = "LevelData { Tiling = kTTT_RecenterOrigin; TileSize = <nan, 256>; }";
constexpr const char* kHugeTile = "LevelData { Tiling = kTTT_RecenterOrigin; TileSize = <100000, 256>; }";
constexpr const char* kFarTile =
    "LevelData { Tiling = kTTT_RecenterOrigin; TileSize = <256, 256>; Tiles = { <40000, 0> = \"Tiles/T\"; }; }";

class LevelLoad : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        // The kit must be running before the load builds its physics world, and the worlds must be
        // gone before TearDown shuts it down.
        ASSERT_TRUE(StartPhysicsKit());
        // Keeps the returned hooks for TearDown, which installs them again.
        m_hooks = InstallPhysicsWorldHooks();
        manager.Init();
        Rs_Descriptor& levels = LevelData::StaticRsDescriptor();
        // The level and tile entries are munged text, while "Obj/Globals" is binary data written
        // by the object manager. "Levels/Broken" stops in the middle of an assignment, so it
        // cannot be parsed.
        ASSERT_NE(AddFile("level.pak", {{"Levels/Untiled", &levels, test::Munged(kUntiled)},
                                        {"Levels/Tall", &levels, test::Munged(kTall)},
                                        {"Levels/Tiled", &levels, test::Munged(kTiled)},
                                        {"Levels/Broken", &levels, test::Munged("LevelData { Scale = ")},
                                        {"Levels/ZeroTile", &levels, test::Munged(kZeroTile)},
                                        {"Levels/NanTile", &levels, test::Munged(kNanTile)},
                                        {"Levels/HugeTile", &levels, test::Munged(kHugeTile)},
                                        {"Levels/FarTile", &levels, test::Munged(kFarTile)},
                                        {"Tiles/T", &TileData::StaticRsDescriptor(), test::Munged("TileData { }")},
                                        {"Obj/Globals", &ObjectData::StaticRsDescriptor(), GlobalObjects()}}),
                  nullptr);
    }
    void TearDown() override {
        // The level goes first, while the manager, the hooks and the kit it was built on still
        // exist. A test may have unloaded it already, since unloading an empty level does nothing.
        level.Unload();
        manager.Reset();
        SetPhysicsHooks(m_hooks);
        ShutdownPhysicsKit();
        test::RsFixture::TearDown();
    }

    bool Load(const char* name, const vec3* start = nullptr) {
        return level.Load(LevelDataRef::Resolve(name), false, start);
    }
    // The three lines the load writes, in order.
    std::vector<std::string> LevelLines() const {
        // rfind with position 0 matches at the start of the line alone, so a label further inside
        // a line does not count. Other trace lines are dropped, and the order of the rest is kept.
        std::vector<std::string> out;
        for (const std::string& line : trace.lines)
            for (const char* label : {"Loading level", "Initializing tile manager", "Fixing sim bubble"})
                if (line.rfind(label, 0) == 0)
                    out.push_back(line);
        return out;
    }
    int KitObjects() const { return KitPhysicsWorld::Game()->GetKitWorld()->ObjectCount(); }

    std::vector<std::string> log;
    test::RecordingSceneGraph scene{&log};
    OxilSimulationManager manager;
    test::SyncLines trace;
    // Declared last and so destroyed first, before the manager and the scene graph it works with.
    Level level;

private:
    PhysicsHooks m_hooks;
};

TEST_F(LevelLoad, AnUntiledLevelLoadsItsGlobalObjectsAndUnloadsCleanly) {
    RecordingRules rules(log);
    // Switched off beforehand, so that finding it on after the load proves that the load turned it
    // on.
    scene.SetVisibilityCategory(4, false);
    ASSERT_TRUE(Load("Levels/Untiled"));
    ASSERT_EQ(manager.WorldCount(), kSimWorldCount);
    EXPECT_TRUE(scene.IsVisibilityCategoryOn(4));
    // Half sizes 0.5 x 512 and at least 1000 high, with the margin 30.
    EXPECT_EQ(manager.Physics().boxMin.xyz(), vec3(-286, -1030, -286));
    EXPECT_EQ(manager.Physics().boxMax.xyz(), vec3(286, 1030, 286));
    EXPECT_EQ(KitObjects(), 4);  // the boundary walls
    EXPECT_EQ(scene.WaterPlaneHeight(), -50.0f);
    EXPECT_EQ(CoRenderMesh::SharedTableSlots(), CoRenderMesh::kSharedTableSlots);

    TileManager* tiles = level.GetTileManager();
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(KitPhysicsWorld::Game()->GetTileManager(), tiles);
    EXPECT_EQ(tiles->ActiveRadius(), 0);
    EXPECT_EQ(tiles->PrecacheRadius(), 0);
    // The bubble was fixed at the player start: streaming mode again after.
    EXPECT_EQ(level.StartPosition(), vec3(10, 0, 20));
    EXPECT_EQ(tiles->FixedCentre(), vec3(10, 0, 20));
    EXPECT_EQ(tiles->Mode(), 0);
    // Fixing the bubble costs one prefetch and one unload. World builder mode skips the fixing,
    // and its prefetch count stays at 0.
    EXPECT_EQ(tiles->PrefetchCount(), 1u);
    EXPECT_EQ(tiles->UnloadCount(), 1u);

    ASSERT_NE(level.GlobalObjectsDomain(), nullptr);
    EXPECT_EQ(Domain::Find(N("GlobalObjects")), level.GlobalObjectsDomain());
    // "Obj/Globals" has four prototype records; the "NAV_" one makes no entity, which leaves
    // three.
    EXPECT_EQ(level.GlobalObjectsDomain()->Entities().Count(), 3u);
    ASSERT_NE(Find("PlayerStart"), nullptr);
    EXPECT_EQ(LinkOf(Find("Early")), Find("Later")->Handle());
    EXPECT_EQ(Find("NAV_Link"), nullptr);
    EXPECT_EQ(Find("Occluder"), nullptr);
    EXPECT_TRUE(HighLevelGraph::CurrentGrid().set);
    EXPECT_TRUE(PathRequestManager::IsLevelPrepared());
    // Positions are traced as the bits of their floats: 0x41200000 is 10 and 0x41A00000 is 20.
    // Even a difference in the last bit of a coordinate would therefore change the line.
    EXPECT_EQ(LevelLines(),
              (std::vector<std::string>{"Loading level Levels/Untiled 0x00000001 0x00000000 \n",
                                        "Initializing tile manager at < 0x41200000 0x00000000 0x41A00000 > false \n",
                                        "Fixing sim bubble at < 0x41200000 0x00000000 0x41A00000 > \n"}));

    // Unloading here instead of in TearDown lets the log comparison at the end include the calls
    // that the unload itself makes.
    level.Unload();
    EXPECT_FALSE(level.IsLoaded());
    EXPECT_EQ(manager.WorldCount(), 0u);
    EXPECT_EQ(Domain::Find(N("GlobalObjects")), nullptr);
    EXPECT_EQ(level.GetTileManager(), nullptr);
    EXPECT_FALSE(HighLevelGraph::CurrentGrid().set);
    EXPECT_FALSE(PathRequestManager::IsLevelPrepared());
    // The one tile is registered for drawing with its near set (toward the
    // quadrant of the start), and every tile is dropped with the level.
    EXPECT_EQ(log, (std::vector<std::string>{"PrepareLevel", "ChooseStartGroup", "GetPlayerStartPosition",
                                             "QueueAddTile 0,0", "QueueAddNearTile 0,0", "QueueAddNearTile -1,0",
                                             "QueueAddNearTile 0,-1", "QueueAddNearTile -1,-1",
                                             "OnPlacedObjectsCreated", "QueueDropAllTiles", "ReleaseLevel"}));
}

TEST_F(LevelLoad, ATiledLevelSizesItsWorldsAndPoolByTheTiles) {
    ASSERT_TRUE(Load("Levels/Tiled"));
    const LevelData& data = *level.Data();
    // The text asks for a window of 4, but the loaded data holds 1. The active radius below is 1
    // as well, and the precache radius is one more.
    EXPECT_EQ(data.activeWindowSize, 1);
    // 1.5 tiles and the margin 2^0; no walls around a tiled level.
    EXPECT_EQ(manager.Physics().boxMax.xyz(), vec3(385, 1001, 385));
    EXPECT_EQ(KitObjects(), 0);
    TileManager* tiles = level.GetTileManager();
    EXPECT_EQ(tiles->ActiveRadius(), 1);
    EXPECT_EQ(tiles->PrecacheRadius(), 2);
    // Width and depth come from TileSize, the height of 200 from the y of Scale.
    EXPECT_EQ(tiles->TileSize(), vec3(256, 200, 256));
    // The block size follows the tile size: 256 x 256 x 2 = 131072 bytes. After the unload the
    // pool is back at 512 x 512 x 2, so one level's sizes do not carry over to the next.
    EXPECT_EQ(HeightfieldRsMgr::Get().PoolBlockBytes(), 256u * 256u * 2u);
    EXPECT_EQ(HeightfieldRsMgr::Get().PoolBlocks(), 3u);
    // Columns -1..1 and rows 0..2: the corner ignores where the range starts.
    const HighLevelGraph::Grid& grid = HighLevelGraph::CurrentGrid();
    // Half of three tiles is 1.5 x 256 = 384, and the corner lies 0.5 inside that. The z is the
    // same although the rows start at 0.
    EXPECT_EQ(grid.corner, vec3(-383.5f, 0, -383.5f));
    EXPECT_EQ(grid.firstColumn, -1);
    EXPECT_EQ(grid.lastRow, 2);
    // Tiles are centred on multiples of their size: column -1 starts at (-1 - 0.5) x 256 = -384,
    // and row 2 ends at (2 + 0.5) x 256 = 640. Unlike the grid corner, the bounds do follow the
    // range.
    EXPECT_EQ(level.Bounds().minX, -384.0f);
    EXPECT_EQ(level.Bounds().maxZ, 640.0f);

    level.Unload();
    EXPECT_EQ(HeightfieldRsMgr::Get().PoolBlockBytes(), 512u * 512u * 2u);
    EXPECT_EQ(HeightfieldRsMgr::Get().PoolBlocks(), 16u);
}

TEST_F(LevelLoad, HalfHeightIsAtLeastAThousand) {
    ASSERT_TRUE(Load("Levels/Tall"));
    // The full 1500 serves as the half height, and the margin of 30 is added. A height of 200
    // would be raised to 1000 first, which gives the 1030 of the untiled level.
    EXPECT_EQ(manager.Physics().boxMax.y, 1530.0f);
    // Without global objects and rules the start is the origin.
    EXPECT_EQ(level.GlobalObjectsDomain(), nullptr);
    EXPECT_EQ(level.StartPosition(), vec3(0, 0, 0));
}

TEST_F(LevelLoad, AGivenStartBypassesTheRules) {
    RecordingRules rules(log);
    const vec3 start(-5, 1, 7);
    ASSERT_TRUE(Load("Levels/Untiled", &start));
    EXPECT_EQ(level.StartPosition(), start);
    EXPECT_EQ(level.GetTileManager()->FixedCentre(), start);
    // Counts one entry instead of comparing the log, because the rules may still get their other
    // calls when the start is given.
    EXPECT_EQ(std::count(log.begin(), log.end(), "GetPlayerStartPosition"), 0);
}

TEST_F(LevelLoad, WorldBuilderModeHoldsOnlyOutsideMultiplayer) {
    RecordingRules rules(log);
    rules.worldBuilder = true;
    ASSERT_TRUE(Load("Levels/Tiled"));
    // In this mode the tile manager stays in mode 1 after the load, where a normal load ends in
    // mode 0.
    EXPECT_EQ(level.GetTileManager()->Mode(), 1);
    EXPECT_EQ(level.GetTileManager()->PrefetchCount(), 0u);
    EXPECT_EQ(LevelLines().size(), 2u);  // the bubble is not fixed
    level.Unload();

    test::SessionDouble session(2);
    // The rules still ask for world builder mode, so the session is the one thing that differs
    // from the first load. The double is local to the test, so the previous session is put back at
    // the end.
    GameSession* previous = SetCurrentGameSession(&session);
    // Drops the two lines of the first load, so the count of three below belongs to the second
    // load alone.
    trace.lines.clear();
    ASSERT_TRUE(Load("Levels/Tiled"));
    EXPECT_EQ(level.GetTileManager()->Mode(), 0);
    EXPECT_EQ(LevelLines().size(), 3u);
    SetCurrentGameSession(previous);
}

TEST_F(LevelLoad, LevelDataThatCannotLoadOrFailsItsChecksCreatesNothing) {
    // Hides the fixture's member of the same name inside this test. LevelLines is a member
    // function and still reads the fixture's trace, while the refusals are looked up in this one.
    test::TraceCapture trace;
    EXPECT_FALSE(level.Load(LevelDataRef(), false, nullptr));
    EXPECT_FALSE(Load("Levels/Broken"));
    for (const char* name : {"Levels/ZeroTile", "Levels/NanTile", "Levels/HugeTile", "Levels/FarTile"}) {
        EXPECT_FALSE(Load(name)) << name;
        EXPECT_TRUE(trace.Contains(std::string("level data '") + name + "' refused")) << name;
    }
    EXPECT_FALSE(level.IsLoaded());
    EXPECT_EQ(manager.WorldCount(), 0u);
    // No recording rules are installed here, so this covers the scene graph: it must not be called
    // for a refused level. The empty LevelLines also shows that the refusal comes before the first
    // load line.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(LevelLines().empty());
    level.Unload();  // nothing to do
}

TEST_F(LevelLoad, TheSimulationManagerMakesLevelsThroughTheFactory) {
    // Returns the factory it replaces, which is put back at the end. The manager makes and owns
    // its own level here, and the fixture's level member stays unloaded.
    const SimLevelFactory previous = InstallLevelFactory();
    ASSERT_TRUE(manager.LoadLevel(N("Levels/Untiled"), true, nullptr));
    auto* loaded = dynamic_cast<Level*>(manager.Level());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsLoaded());
    EXPECT_NE(Find("PlayerStart"), nullptr);
    // No rules installed: the base behaviour picks the player start and
    // fixes the bubble there.
    EXPECT_EQ(loaded->StartPosition(), vec3(10, 0, 20));
    EXPECT_EQ(loaded->GetTileManager()->FixedCentre(), vec3(10, 0, 20));
    // Kept from the first load to compare with the second, so state left over from an unload would
    // show as a different line.
    const std::vector<std::string> first = LevelLines();
    manager.UnloadLevel();
    EXPECT_EQ(manager.WorldCount(), 0u);

    // Loading again traces alike.
    trace.lines.clear();
    ASSERT_TRUE(manager.LoadLevel(N("Levels/Untiled"), true, nullptr));
    EXPECT_EQ(LevelLines(), first);
    manager.UnloadLevel();
    // A level its checks refuse leaves no level behind.
    {
        test::TraceCapture refused;
        EXPECT_FALSE(manager.LoadLevel(N("Levels/FarTile"), false, nullptr));
        EXPECT_TRUE(refused.Contains("beyond the tile coordinate limit"));
    }
    EXPECT_EQ(manager.Level(), nullptr);
    // A level still loaded when the manager goes is unloaded after the
    // worlds are gone (the manager's destructor, after the tear-down).
    ASSERT_TRUE(manager.LoadLevel(N("Levels/Tiled"), false, nullptr));
    SetSimLevelFactory(previous);
}

// Adds the script support on top of the level fixture, so scripts run against the same package and
// manager.
class LevelScript : public test::ScriptFixtureOn<LevelLoad> {};

TEST_F(LevelScript, TheLevelFunctionsReadTheSimulationsLevel) {
    // Before any level is loaded each function returns one nil. Given an unexpected argument it
    // returns nothing at all: select('#') counts results, so a single nil would give 1 instead of
    // 0.
    ExpectResults({
        {"return game.GetGameState()", "nil"},
        {"return debug.GetLevelName()", "nil"},
        {"return game.GetMissionCenter()", "nil"},
        {"return select('#', game.GetGameState(1))", "0"},
        {"return select('#', debug.GetLevelName(1))", "0"},
        {"return select('#', game.GetMissionCenter(1))", "0"},
    });
    const SimLevelFactory previous = InstallLevelFactory();
    ASSERT_TRUE(manager.LoadLevel(N("Levels/Untiled"), true, nullptr));
    ExpectResults({
        {"return game.GetGameState()", "Base"},
        {"return debug.GetLevelName()", "Levels/Untiled"},
        {"return game.GetMissionCenter()", "10, 0, 20"},  // the fixed bubble at the start
    });
    // Changes the state on the level itself, so the script result shows that the function reads
    // the current value and not one stored at load time.
    Level::Current()->SetGameState(N("Night"));
    EXPECT_EQ(Run("return game.GetGameState()"), "Night");
    manager.UnloadLevel();
    // After the unload the functions must find no level and answer nil, as they did before the
    // load.
    EXPECT_EQ(Run("return debug.GetLevelName()"), "nil");
    SetSimLevelFactory(previous);
}

}  // namespace
}  // namespace Yx

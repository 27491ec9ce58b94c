/*
 * Checks how a level's tile and object tables are built, read, written and validated. FixUp turns
 * tile references into aggregate copies, works out the x and z ranges and marks the level as
 * cached; a level read back with that mark keeps its stored tables. The fixture registers shapes,
 * object data and tiles under fixed names, which the tests turn into references through Tile and
 * Objects. Text and compiled forms are both covered, and Validate runs over a table of small
 * changes to an acceptable level.
 */
#include "world/level/level_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "object/reflection/attribute.h"
#include "object/text/compiled_attributes.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"
#include "world/climate/climate_test_support.h"
#include "world/level/level_names.h"

namespace Yx {
namespace {

// An empty range has its lower end at kIntMax and its upper end at kIntMin, so taking the minimum
// and maximum with a first tile gives exactly that tile's coordinate.
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

TileDataRef Tile(const char* name) { return TileDataRef::Resolve(name); }
ObjectDataRef Objects(const char* name) { return ObjectDataRef::Resolve(name); }

// Object data whose collision shape is "Shapes/Hull", in its binary form.
std::string ObjectsWithShape() {
    ObjectData object;
    object.collisionShape = RsRef<CollisionShape>::Resolve("Shapes/Hull");
    MemFile file;
    BinaryStream stream(file, false);
    EXPECT_TRUE(ObjectDataRsManager::Write(stream, object));
    // The size is passed explicitly because binary data can contain zero bytes, which would end a
    // string built from the pointer alone.
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// Tiles: "Tiles/Placed" (placed objects with a shape, no static shape),
// "Tiles/Own" (the same objects and its own static shape), "Tiles/Broken"
// (text that fails to load), "Tiles/Plain" (Scale <1, 2, 3>).
// Object data: "Obj/Shaped", "Obj/Base", "Obj/Destroyed".
class LevelDataFiles : public test::RsFixture {
protected:
    test::TraceCapture quiet;  // the broken tile reports its failed load

    void SetUp() override {
        test::RsFixture::SetUp();
        // The shapes are registered with empty data, which is enough because the tests compare
        // references to them and never look inside a shape.
        ASSERT_NE(AddFile("shapes.pak", {{"Shapes/Hull", &CollisionShape::StaticRsDescriptor(), ""},
                                         {"Shapes/Own", &CollisionShape::StaticRsDescriptor(), ""}}),
                  nullptr);
        Rs_Descriptor& tile = TileData::StaticRsDescriptor();
        Rs_Descriptor& objects = ObjectData::StaticRsDescriptor();
        // Holds the same bytes as "Obj/Shaped", collision shape included, so the three object
        // entries differ only in their names.
        const std::string empty = ObjectsWithShape();
        ASSERT_NE(AddFile("level.pak",
                          {{"Obj/Shaped", &objects, ObjectsWithShape()},
                           {"Obj/Base", &objects, empty},
                           {"Obj/Destroyed", &objects, empty},
                           {"Tiles/Placed", &tile, test::Munged("TileData { PlacedObjects = \"Obj/Shaped\"; }")},
                           {"Tiles/Own", &tile,
                            test::Munged("TileData { PlacedObjects = \"Obj/Shaped\"; StaticShape = \"Shapes/Own\"; }")},
                           {"Tiles/Broken", &tile, test::Munged("TileData { Scale = ")},
                           {"Tiles/Plain", &tile, test::Munged("TileData { Scale = <1, 2, 3>; }")}}),
                  nullptr);
    }
};

TEST_F(LevelDataFiles, FixUpTileSizeFollowsScaleOnlyWhenUntiled) {
    LevelData untiled;
    untiled.scale = vec3(1024, 50, 768);
    // Differs from the scale, so the check shows that FixUp replaced it: <7, 7> becomes the
    // scale's x and z, <1024, 768>, and y = 50 plays no part.
    untiled.tileSize = vec2(7, 7);
    untiled.FixUp();
    EXPECT_EQ(untiled.tileSize, vec2(1024, 768));
    EXPECT_TRUE(untiled.wasCached);

    LevelData tiled;
    // With this tiling the tile size is independent of the scale, and the same <7, 7> has to
    // survive FixUp.
    tiled.tiling = kTTT_RecenterOrigin;
    tiled.scale = vec3(1024, 50, 768);
    tiled.tileSize = vec2(7, 7);
    tiled.FixUp();
    EXPECT_EQ(tiled.tileSize, vec2(7, 7));
}

TEST_F(LevelDataFiles, FixUpRangesCoverEveryTileLoadedOrNot) {
    LevelData level;
    level.tiles.Insert({-2, 3}, Tile("Tiles/Plain"));
    // This tile fails to load, so it gets no aggregate copy, but its key still counts: x spans -2
    // to 4 and z spans -1 to 3.
    level.tiles.Insert({4, -1}, Tile("Tiles/Broken"));
    level.FixUp();
    EXPECT_EQ(level.xRange, (Range<int32_t>{-2, 4}));
    EXPECT_EQ(level.zRange, (Range<int32_t>{-1, 3}));
    ASSERT_EQ(level.aggregateTiles.Count(), 1u);
    ASSERT_NE(level.aggregateTiles.Find({-2, 3}), nullptr);
    EXPECT_EQ(level.aggregateTiles.Find({-2, 3})->scale, vec3(1, 2, 3));

    LevelData none;
    // Without tiles the ranges stay inverted, the lower end above the upper, so no coordinate lies
    // inside them. Code that loops from the lower to the upper end then does nothing.
    none.FixUp();
    EXPECT_EQ(none.xRange, (Range<int32_t>{kIntMax, kIntMin}));
    EXPECT_EQ(none.zRange, (Range<int32_t>{kIntMax, kIntMin}));
}

TEST_F(LevelDataFiles, FixUpTakesThePlacedObjectsShapeUnlessTheTileHasOne) {
    LevelData level;
    level.tiles.Insert({0, 0}, Tile("Tiles/Placed"));
    level.tiles.Insert({1, 0}, Tile("Tiles/Own"));
    level.overrideTiles.FindOrInsert(N("Destroyed"))->Insert({5, 6}, Tile("Tiles/Placed"));
    level.FixUp();
    // "Tiles/Placed" names no static shape, so its copy takes "Shapes/Hull" from the object data
    // "Obj/Shaped". "Tiles/Own" places the same objects but keeps "Shapes/Own".
    EXPECT_EQ(level.aggregateTiles.Find({0, 0})->staticShape, RsRef<CollisionShape>::Resolve("Shapes/Hull"));
    EXPECT_EQ(level.aggregateTiles.Find({1, 0})->staticShape, RsRef<CollisionShape>::Resolve("Shapes/Own"));
    // Replacement tiles are copied without the substitution, and widen the ranges.
    const TileData* state = level.FindStateTileData(N("Destroyed"), 5, 6);
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->staticShape.IsValid());
    // The ordinary tiles reach only from 0 to 1 in x; the upper end of 5 comes from the Destroyed
    // tile at <5, 6>.
    EXPECT_EQ(level.xRange, (Range<int32_t>{0, 5}));
    // Null comes back both for a known state without a tile at that place and for an unknown
    // state. The ordinary tile at <0, 0> is not used as a fallback, so callers have to choose it
    // themselves.
    EXPECT_EQ(level.FindStateTileData(N("Destroyed"), 0, 0), nullptr);
    EXPECT_EQ(level.FindStateTileData(N("Other"), 5, 6), nullptr);
}

TEST_F(LevelDataFiles, FixUpKeepsAStateWhoseTilesAllFail) {
    LevelData level;
    level.overrideTiles.FindOrInsert(N("Ruined"))->Insert({0, 0}, Tile("Tiles/Broken"));
    level.FixUp();
    // The state keeps its entry although its only tile failed to load, so a null inner table means
    // an unknown state and an empty one means a state without usable tiles.
    const TileCopyTable* inner = level.aggregateOverrideTiles.Find(N("Ruined"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->Count(), 0u);
}

TEST_F(LevelDataFiles, ACachedFileKeepsItsTablesAsRead) {
    // The stored values contradict what FixUp would work out. It would give a tile size of <64,
    // 32>, ranges of 0 to 0 and an aggregate at <0, 0>, so a recalculation while reading would
    // fail the checks below.
    const char text[] =
        "LevelData { Tiles = { <0, 0> = \"Tiles/Plain\"; }; Scale = <64, 1, 32>; TileSize = <9, 9>;"
        " AggregateTiles = { <3, 4> = TileData { Scale = <7, 7, 7>; }; }; XRange = <3, 3>; ZRange = <4, 4>;"
        " WasCached = true; }";
    // The length leaves out the literal's terminating zero, which is not part of the text.
    TextInputDataStream stream(text, sizeof(text) - 1);
    LevelData* level = nullptr;
    ASSERT_TRUE(ReadObject(stream, level));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->tileSize, vec2(9, 9));
    EXPECT_EQ(level->xRange, (Range<int32_t>{3, 3}));
    ASSERT_EQ(level->aggregateTiles.Count(), 1u);
    EXPECT_EQ(level->aggregateTiles.Find({3, 4})->scale, vec3(7, 7, 7));
    // ReadObject hands over a newly created object through the pointer, and the caller has to
    // delete it.
    delete level;
}

TEST_F(LevelDataFiles, TextRoundTripOfEveryTableForm) {
    LevelData level;
    level.tiling = kTTT_RecenterOrigin;
    level.activeWindowSize = 1;
    level.tiles.Insert({-2, 3}, Tile("Tiles/Plain"));
    level.tiles.Insert({4, -1}, Tile("Tiles/Placed"));
    level.defaultTiles.Insert({0, 0}, Tile("Tiles/Own"));
    // Shares the key <4, -1> with an ordinary tile, so the read level must keep the two tables
    // apart: "Tiles/Placed" in one and "Tiles/Own" in the other.
    level.overrideTiles.FindOrInsert(N("Destroyed"))->Insert({4, -1}, Tile("Tiles/Own"));
    level.worldStateGlobalObjects.Insert(N("Destroyed"), Objects("Obj/Destroyed"));
    level.podScopes.FindOrInsert(N("Bunker"))->Insert(N("Base"), Objects("Obj/Base"));
    level.podScopes.FindOrInsert(N("Bunker"))->Insert(N("Destroyed"), Objects("Obj/Destroyed"));
    level.globalObjects = Objects("Obj/Base");
    // Run before writing so that the aggregates, the ranges and the cached mark are part of the
    // text.
    level.FixUp();

    TextOutputDataStream out;
    ASSERT_TRUE(WriteRTTIObject(out, &level));
    const String text = out.TakeText();
    TextInputDataStream in(text.CStr(), text.Length());
    LevelData* read = nullptr;
    ASSERT_TRUE(ReadObject(in, read)) << text.CStr();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->tiling, kTTT_RecenterOrigin);
    EXPECT_EQ(read->activeWindowSize, 1);
    EXPECT_EQ(*read->tiles.Find({-2, 3}), Tile("Tiles/Plain"));
    EXPECT_EQ(*read->tiles.Find({4, -1}), Tile("Tiles/Placed"));
    EXPECT_EQ(*read->defaultTiles.Find({0, 0}), Tile("Tiles/Own"));
    EXPECT_EQ(*read->overrideTiles.Find(N("Destroyed"))->Find({4, -1}), Tile("Tiles/Own"));
    EXPECT_EQ(*read->worldStateGlobalObjects.Find(N("Destroyed")), Objects("Obj/Destroyed"));
    EXPECT_EQ(read->GetPodScope(N("Bunker"), N("Destroyed")), Objects("Obj/Destroyed"));
    EXPECT_EQ(read->globalObjects, Objects("Obj/Base"));
    // The aggregates and ranges come back as written (the file is cached).
    EXPECT_TRUE(read->wasCached);
    EXPECT_EQ(read->xRange, level.xRange);
    EXPECT_EQ(read->zRange, level.zRange);
    // Only the two ordinary tiles are counted; the default tile and the Destroyed tile do not go
    // into this table.
    EXPECT_EQ(read->aggregateTiles.Count(), 2u);
    // The substituted shape is stored in the aggregate copy itself, so it survives the round trip
    // although the tile "Tiles/Placed" names none.
    EXPECT_EQ(read->aggregateTiles.Find({4, -1})->staticShape, RsRef<CollisionShape>::Resolve("Shapes/Hull"));
    ASSERT_NE(read->FindStateTileData(N("Destroyed"), 4, -1), nullptr);
    EXPECT_EQ(read->FindStateTileData(N("Destroyed"), 4, -1)->staticShape,
              RsRef<CollisionShape>::Resolve("Shapes/Own"));
    delete read;
}

// The compiled form of the tables: a count, then per entry the key's two
// integers and the reference word; tables keyed by name hold their inner
// tables after each key.
TEST_F(LevelDataFiles, CompiledFormOfTheTables) {
    const char text[] =
        "LevelData { Tiles = { <-2, 3> = \"Tiles/Plain\"; };"
        " OverrideTiles = { Destroyed = { <4, -1> = \"Tiles/Own\"; }; };"
        " WorldStateGlobalObjects = { Destroyed = \"Obj/Destroyed\"; };"
        " PodScopes = { Bunker = { Base = \"Obj/Base\"; Destroyed = \"Obj/Destroyed\"; }; };"
        " AggregateTiles = { <3, 4> = TileData { Scale = <7, 7, 7>; }; }; }";
    TextInputDataStream stream(text, sizeof(text) - 1);
    CompiledAttributes record;
    ASSERT_TRUE(CompiledAttributes::Read(&LevelData::StaticType(), stream, record, typeid(LevelData)));
    // One record for each of the five attributes named in the text; attributes left at their
    // defaults take no place.
    ASSERT_EQ(record.Count(), 5u);
    ASSERT_STREQ(record.AttributeAt(0)->GetName().CStr(), "Tiles");
    const uint8_t* bytes = record.Data().Data() + record.BeginOf(0);
    // A single tile takes four 4-byte words, 16 bytes in all: the count 1, the key -2 and 3, and
    // the reference.
    ASSERT_EQ(record.EndOf(0) - record.BeginOf(0), 16u);
    int32_t words[4];
    // Copied out instead of read through a cast pointer, since the bytes need not be aligned for
    // int32_t.
    std::memcpy(words, bytes, sizeof words);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], -2);
    EXPECT_EQ(words[2], 3);
    EXPECT_EQ(uint32_t(words[3]), Tile("Tiles/Plain").Value());

    LevelData level;
    // Applied to a fresh level, so every entry found below must have come from the compiled
    // record.
    ASSERT_TRUE(CompiledAttributes::Apply(&level, record));
    EXPECT_EQ(*level.tiles.Find({-2, 3}), Tile("Tiles/Plain"));
    EXPECT_EQ(*level.overrideTiles.Find(N("Destroyed"))->Find({4, -1}), Tile("Tiles/Own"));
    EXPECT_EQ(*level.worldStateGlobalObjects.Find(N("Destroyed")), Objects("Obj/Destroyed"));
    EXPECT_EQ(level.GetPodScope(N("Bunker"), N("")), Objects("Obj/Base"));
    EXPECT_EQ(level.GetPodScope(N("Bunker"), N("Destroyed")), Objects("Obj/Destroyed"));
    ASSERT_NE(level.aggregateTiles.Find({3, 4}), nullptr);
    EXPECT_EQ(level.aggregateTiles.Find({3, 4})->scale, vec3(7, 7, 7));

    test::TraceCapture trace;
    const char bad[] = "LevelData { QuadTileLevel1 = 5; }";
    TextInputDataStream badStream(bad, sizeof(bad) - 1);
    // The attribute is an array and has to open with a bracket, so the plain 5 makes the compiled
    // read fail with the same message as the text read.
    EXPECT_FALSE(CompiledAttributes::Read(&LevelData::StaticType(), badStream, record, typeid(LevelData)));
    EXPECT_TRUE(trace.Contains("expected token '[', got something else"));
}

TEST(LevelData, AnArrayThatDoesNotOpenWithABracketIsRefused) {
    test::TraceCapture trace;
    const char text[] = "LevelData { QuadTileLevel0 = 5; }";
    TextInputDataStream stream(text, sizeof(text) - 1);
    LevelData* level = nullptr;
    EXPECT_FALSE(ReadObject(stream, level));
    EXPECT_TRUE(trace.Contains("expected token '[', got something else"));
    // Deleting is valid whether the failed read left the pointer null or stored an object in it.
    delete level;
}

// These defaults have to be acceptable to Validate, since its "defaults" case changes nothing but
// the ranges. A new default of zero for the scale or the tile size would be refused there.
TEST(LevelData, DefaultsOfANewLevel) {
    LevelData level;
    EXPECT_EQ(level.maxNumPlayers, 2u);
    EXPECT_EQ(level.maxNumFactions, 2u);
    EXPECT_EQ(level.scale, vec3(1, 1, 1));
    EXPECT_EQ(level.tileSize, vec2(1, 1));
    EXPECT_EQ(level.waterPlaneHeight, -100.0f);
    EXPECT_FALSE(level.wasCached);
}

TEST_F(LevelDataFiles, GetPodScopeFallsBackToBase) {
    LevelData level;
    StateObjectTable* bunker = level.podScopes.FindOrInsert(N("Bunker"));
    bunker->Insert(N("Base"), Objects("Obj/Base"));
    bunker->Insert(N("Destroyed"), Objects("Obj/Destroyed"));
    // An entry holding the null reference counts as missing, so asking for Empty gives "Obj/Base"
    // and not null.
    bunker->Insert(N("Empty"), ObjectDataRef());
    // Without a Base entry there is nothing to fall back to: an unknown state gives the null
    // reference even though the scope has a Destroyed entry.
    level.podScopes.FindOrInsert(N("NoBase"))->Insert(N("Destroyed"), Objects("Obj/Destroyed"));
    struct Case {
        const char* scope;
        const char* state;
        const char* expected;  // null: the null reference
    } cases[] = {
        {"Bunker", "", "Obj/Base"},      {"Bunker", "Base", "Obj/Base"},    {"Bunker", "Destroyed", "Obj/Destroyed"},
        {"Bunker", "Empty", "Obj/Base"}, {"Bunker", "Unknown", "Obj/Base"}, {"NoBase", "", nullptr},
        {"NoBase", "Unknown", nullptr},  {"Missing", "Destroyed", nullptr}};
    for (const Case& c : cases) {
        const ObjectDataRef expected = c.expected != nullptr ? Objects(c.expected) : ObjectDataRef();
        EXPECT_EQ(level.GetPodScope(N(c.scope), N(c.state)), expected) << c.scope << "/" << c.state;
    }
}

// The pool side is judged as a whole number, with the fraction dropped: 4096.9 counts as 4096 and
// passes, 4097 is too large, and 0.5 counts as 0 and is refused. The step shift may be 16 but not
// 17 or -1.
TEST(LevelData, ValidateRefusesNumbersTheLoaderCannotUse) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything. They can still
        // use kNaN and kInf because those are constexpr.
        void (*change)(LevelData&);
        const char* error;  // null: accepted
    } cases[] = {
        {"defaults", [](LevelData&) {}, nullptr},
        {"largest pool side", [](LevelData& l) { l.tileSize = vec2(4096.9f, 8); }, nullptr},
        {"edge tiles",
         [](LevelData& l) {
             // The largest coordinates accepted are 32767 in either direction. The limit is
             // symmetric, so -32768 is refused below just like 32768, although it would fit in 16
             // bits.
             l.tiles.Insert({-32767, 32767}, TileDataRef());
         },
         nullptr},
        {"step shift 16", [](LevelData& l) { l.heightfieldStepShift = 16; }, nullptr},
        {"zero scale", [](LevelData& l) { l.scale.y = 0; }, "Scale"},
        {"NaN scale", [](LevelData& l) { l.scale.x = kNaN; }, "Scale"},
        {"infinite scale", [](LevelData& l) { l.scale.z = kInf; }, "Scale"},
        {"zero tile size", [](LevelData& l) { l.tileSize = vec2(0, 1); }, "TileSize"},
        {"negative tile size", [](LevelData& l) { l.tileSize = vec2(8, -1); }, "TileSize"},
        {"NaN tile size", [](LevelData& l) { l.tileSize = vec2(kNaN, 1); }, "TileSize"},
        {"pool side 0", [](LevelData& l) { l.tileSize = vec2(0.5f, 1); }, "pool side"},
        {"pool side 4097", [](LevelData& l) { l.tileSize = vec2(4097, 1); }, "pool side"},
        {"step shift 17", [](LevelData& l) { l.heightfieldStepShift = 17; }, "step shift"},
        {"negative step shift", [](LevelData& l) { l.heightfieldStepShift = -1; }, "step shift"},
        {"tile column",
         [](LevelData& l) {
             l.tiles.Insert({32768, 0}, TileDataRef());
         },
         "Tiles has tile <32768, 0>"},
        {"tile row",
         [](LevelData& l) {
             l.defaultTiles.Insert({0, -32768}, TileDataRef());
         },
         "DefaultTiles"},
        {"state tile",
         [](LevelData& l) {
             // Tiles of a state are held to the same coordinate limit as ordinary ones, and the
             // message names the table at fault.
             l.overrideTiles.FindOrInsert(N("S"))->Insert({-70000, 0}, TileDataRef());
         },
         "OverrideTiles"},
        {"cached ranges",
         [](LevelData& l) {
             // The ranges are checked on their own, even with no cached tile present: 40000 is
             // beyond 32767.
             l.xRange = {0, 40000};
             l.zRange = {0, 0};
         },
         "tile ranges"},
        {"cached tile outside the ranges",
         [](LevelData& l) {
             l.xRange = {0, 1};
             l.zRange = {0, 1};
             // Row 0 is inside, but column 2 lies past the x range of 0 to 1; one coordinate
             // outside is enough.
             l.aggregateTiles.Insert({2, 0}, TileData());
         },
         "AggregateTiles has tile <2, 0> outside"},
        {"cached state tile outside the ranges",
         [](LevelData& l) {
             l.xRange = {0, 1};
             l.zRange = {0, 1};
             // Here column 1 is inside and row -1 falls below the z range, which covers the lower
             // end and the tables by state.
             l.aggregateOverrideTiles.FindOrInsert(N("S"))->Insert({1, -1}, TileData());
         },
         "AggregateOverrideTiles"},
        {"cached tiles without ranges",
         [](LevelData& l) {
             // A range from 1 down to 0 contains nothing, so even tile <0, 0> counts as outside.
             l.xRange = {1, 0};
             l.aggregateTiles.Insert({0, 0}, TileData());
         },
         "outside the ranges"},
    };
    for (const Case& c : cases) {
        LevelData level;
        // Both ranges start out holding only 0, so a case fails for the change it makes and not
        // for its ranges. Cases about cached tiles set ranges of their own.
        level.xRange = {0, 0};
        level.zRange = {0, 0};
        c.change(level);
        String error;
        EXPECT_EQ(level.Validate(&error), c.error == nullptr) << c.what << ": " << error.CStr();
        if (c.error != nullptr) {
            // Only a part of the message is compared, enough to tell which check refused the
            // level.
            EXPECT_NE(std::string(error.CStr()).find(c.error), std::string::npos) << c.what << ": " << error.CStr();
        }
    }
}

TEST_F(LevelDataFiles, ValidateAcceptsWhatFixUpBuilt) {
    LevelData level;
    level.scale = vec3(512, 200, 512);
    level.tiles.Insert({-2, 3}, Tile("Tiles/Plain"));
    level.overrideTiles.FindOrInsert(N("Destroyed"))->Insert({4, -1}, Tile("Tiles/Plain"));
    // Sets the tile size to <512, 512> and the ranges to -2 to 4 and -1 to 3. These cover the
    // ordinary and the state tile, as Validate demands of cached tables.
    level.FixUp();
    // The error argument is optional; with null only the result is reported.
    EXPECT_TRUE(level.Validate(nullptr));
}

TEST(SaveData, TextRoundTrip) {
    SaveData save;
    save.gameState = N("Destroyed");
    // Two entries with different names, so the check on index 1 also shows that the order is kept.
    save.fixups.Resize(2);
    save.fixups[0].entity = N("Gate");
    save.fixups[1].entity = N("Tower");
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<SaveData>::Write(out, save));
    const String text = out.TakeText();
    TextInputDataStream in(text.CStr(), text.Length());
    SaveData read;
    ASSERT_TRUE(TextValue<SaveData>::Read(in, read)) << text.CStr();
    EXPECT_EQ(read.gameState, N("Destroyed"));
    ASSERT_EQ(read.fixups.Count(), 2u);
    EXPECT_EQ(read.fixups[1].entity, N("Tower"));
    // Left unset before writing, so it must come back unset.
    EXPECT_FALSE(read.fixups[1].prototype);
}

}  // namespace
}  // namespace Yx

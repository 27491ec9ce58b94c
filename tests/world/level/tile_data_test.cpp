/*
 * Checks the text form of a tile record: what a partial record leaves unset, which references are
 * read but not written back, and how a null record is spelled. The fixture registers the resource
 * names that the records mention, and its Read and Write helpers run TileData through the text
 * streams. The null case calls the resource descriptor's own writer and reader instead, because
 * those work on a pointer to a record.
 */
#include "world/level/tile_data.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/rs_test_support.h"

namespace Yx {
namespace {

class TileDataText : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        // Tests compare these references and check their validity but never load them, so the
        // entries only need a name and a type.
        ASSERT_NE(AddFile("tiles.pak", {{"Heights/N", &Heightfield::StaticRsDescriptor(), ""},
                                        {"Heights/Own", &Heightfield::StaticRsDescriptor(), ""},
                                        {"Shapes/Ground", &CollisionShape::StaticRsDescriptor(), ""},
                                        {"Textures/Paths", &Texture::StaticRsDescriptor(), ""}}),
                  nullptr);
    }

    // An error left on the stream fails the read even if the reader itself reported success.
    static bool Read(const std::string& text, TileData& tile) {
        TextInputDataStream stream(text.c_str(), text.size());
        return TextValue<TileData>::Read(stream, tile) && !stream.HasError();
    }
    // A failed write is recorded as a test failure, but the text produced so far is still
    // returned.
    static std::string Write(const TileData& tile) {
        TextOutputDataStream stream;
        EXPECT_TRUE(TextValue<TileData>::Write(stream, tile));
        return stream.TakeText().CStr();
    }
};

TEST_F(TileDataText, APartialRecordLeavesTheRestZeroOrNull) {
    TileData tile;
    ASSERT_TRUE(Read("TileData { Index = <2, 3>; TerrainShape = \"Shapes/Ground\"; }", tile));
    EXPECT_EQ(tile.index, vec2(2, 3));
    EXPECT_EQ(tile.terrainShape, RsRef<CollisionShape>::Resolve("Shapes/Ground"));
    EXPECT_EQ(tile.scale, vec3(0, 0, 0));
    EXPECT_EQ(tile.center, vec3(0, 0, 0));
    EXPECT_FALSE(tile.heightfield.IsValid());
    EXPECT_FALSE(tile.placedObjects.IsValid());
}

TEST_F(TileDataText, NeighboursAndPathTextureAreReadButNeverWritten) {
    const RsRef<Heightfield> north = RsRef<Heightfield>::Resolve("Heights/N");
    const RsRef<Texture> paths = RsRef<Texture>::Resolve("Textures/Paths");
    TileData tile;
    ASSERT_TRUE(
        Read("TileData { NCollision = \"Heights/N\"; SECollision = \"Heights/N\";"
             " PaintedPathValidity = \"Textures/Paths\"; Heightfield = \"Heights/Own\";"
             " TerrainShape = \"Shapes/Ground\"; }",
             tile));
    EXPECT_EQ(tile.nCollision, north);
    EXPECT_EQ(tile.seCollision, north);
    EXPECT_EQ(tile.paintedPathValidity, paths);
    // With the two read above, all eight neighbours are now set, so a name missing from the text
    // can't be explained by a null reference.
    tile.sCollision = tile.eCollision = tile.wCollision = tile.nwCollision = north;
    tile.neCollision = tile.swCollision = north;

    const std::string text = Write(tile);
    for (const char* absent : {"NCollision", "SCollision", "ECollision", "WCollision", "NWCollision", "NECollision",
                               "SWCollision", "SECollision", "PaintedPathValidity"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // A fresh record, so nothing from the first one can pass for a value read back.
    TileData back;
    ASSERT_TRUE(Read(text, back)) << text;
    EXPECT_FALSE(back.nCollision.IsValid());
    EXPECT_FALSE(back.paintedPathValidity.IsValid());
    // What is written reads back, the shapes included.
    EXPECT_EQ(back.heightfield, RsRef<Heightfield>::Resolve("Heights/Own"));
    EXPECT_EQ(back.terrainShape, RsRef<CollisionShape>::Resolve("Shapes/Ground"));
}

TEST_F(TileDataText, ANullRecordPointerWritesAndReadsTheNullValue) {
    const Rs_Descriptor& descriptor = TileData::StaticRsDescriptor();
    TextOutputDataStream out;
    ASSERT_TRUE(descriptor.writer(nullptr, out));
    const String text = out.TakeText();
    EXPECT_STREQ(text.CStr(), "@");
    TextInputDataStream in(text.CStr(), text.Length());
    void* slot = nullptr;
    // The reader takes the address of the record pointer, which lets it report a null record as
    // success with a null pointer.
    EXPECT_TRUE(descriptor.reader(&slot, in));
    EXPECT_EQ(slot, nullptr);
}

}  // namespace
}  // namespace Yx

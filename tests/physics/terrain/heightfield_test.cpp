/*
 * Drives the heightfield loader and its pool of equal blocks from small packs, and a collision
 * shape that reads a loaded field in place. A test reserves the pool it wants, adds a pack, then
 * requests tiles and calls Deliver to finish the queued reads, or calls Get on a reference, which
 * loads at once. The pool belongs to a manager that outlives a single test, so the fixture
 * restores it before each test and gives it up afterwards. A pool can be replaced while no tile is
 * loaded from it, hence the order of reserving first and loading second.
 */
#include "physics/terrain/heightfield.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/terrain/sampled_height_field.h"
#include "platform/physkit/pk_test_support.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// The side is the largest power of two whose square of 16-bit samples fits in the bytes. 16384
// bytes hold 8192 samples, whose root is about 90, so the answer drops to 64. Seven bytes hold
// three whole samples and give 1; less than one sample gives 0.
TEST(Heightfield, SideComesFromThePayloadSize) {
    const struct {
        uint64_t bytes;
        uint16_t side;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {7, 1}, {8, 2}, {8192, 64}, {16384, 64}, {32768, 128}, {524288, 512}};
    for (const auto& c : cases)
        EXPECT_EQ(Heightfield::SideOfPayload(c.bytes), c.side) << c.bytes;
}

// side x side little-endian samples, value(i) at sample i.
std::string Payload(uint32_t side, uint16_t base) {
    std::string bytes;
    for (uint32_t i = 0; i < side * side; ++i) {
        // The cast cuts the sum to 16 bits, so a base near 65535 wraps round to 0 in later
        // samples.
        const uint16_t v = uint16_t(base + i);
        bytes.push_back(char(v & 0xFF));
        bytes.push_back(char(v >> 8));
    }
    return bytes;
}

class HeightfieldRsMgrTest : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        reports = StartTestKit(memory);
        // Each test starts from 16 blocks of side 512, whatever the test before it reserved.
        ASSERT_TRUE(Mgr().RestoreDefaultPool());
    }
    void TearDown() override {
        RsFixture::TearDown();
        StopTestKit(memory);
        // Reserving zero blocks gives the pool up. This follows the base teardown because a pool
        // change is refused while a field still occupies a block.
        EXPECT_TRUE(Mgr().ReservePool(HeightfieldRsMgr::kDefaultSide, 0));
    }
    static HeightfieldRsMgr& Mgr() { return HeightfieldRsMgr::Get(); }
    static Rs_Descriptor& Type() { return Heightfield::StaticRsDescriptor(); }

    // Tiles "T0".."Tn-1" of side 8 and "Wide" of side 16 in one pack.
    void AddTiles(uint32_t count) {
        std::vector<MemRsFile::Entry> entries;
        names.clear();
        for (uint32_t i = 0; i < count; ++i) {
            names.push_back("T" + std::to_string(i));
            // Sample j of tile i is 100 * i + j, so a field that landed in the wrong block shows
            // up by its values.
            entries.push_back({names.back(), &Type(), Payload(8, uint16_t(100 * i))});
        }
        entries.push_back({"Wide", &Type(), Payload(16, 7)});
        // One byte is less than a sample, so this entry has no valid side.
        entries.push_back({"Crumb", &Type(), std::string(1, 'x')});
        ASSERT_NE(AddFile("tiles", entries), nullptr);
    }
    HeightfieldRef Ref(const std::string& name) { return HeightfieldRef::Resolve(name.c_str()); }
    void Request(const HeightfieldRef& ref) {
        manager->RequestInstance(ref.Row(), Type(), kRsPriorityPrefetch, false, false, false);
    }

    CountingMemory memory;
    RecordingErrorHandler* reports = nullptr;
    std::vector<std::string> names;
};

// The 17 requests all count as in flight, yet 16 reads are queued, one for each block, and the
// last is held back until a block is free.
TEST_F(HeightfieldRsMgrTest, TheSeventeenthLoadWaitsInTheHoldGroupUntilABlockIsFreed) {
    ASSERT_TRUE(Mgr().ReservePool(8, 16));
    EXPECT_EQ(Mgr().PoolBlocks(), 16u);
    EXPECT_NE(Mgr().HoldGroup(), kRsNoHoldGroup);
    AddTiles(17);
    for (uint32_t i = 0; i < 17; ++i)
        Request(Ref(names[i]));
    EXPECT_EQ(Mgr().InFlightCount(), 17u);
    EXPECT_EQ(manager->Io()->QueuedCount(0), 16u);
    Deliver();
    EXPECT_EQ(Mgr().LoadedCount(), 16u);
    // IsLoaded asks without side effects; Get would try to load the tile itself.
    EXPECT_FALSE(Ref(names[16]).IsLoaded());
    for (uint32_t i = 0; i < 16; ++i) {
        const Heightfield* field = Ref(names[i]).Get();
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->pooled);
        EXPECT_EQ(field->side, 8);
        // Index 9 is column 1 of row 1 in an 8 x 8 tile, so tile 3 holds 309 there.
        EXPECT_EQ(field->samples[9], uint16_t(100 * i + 9));
    }
    // Freeing one lets the held read go.
    EXPECT_EQ(manager->UnloadInstance(Ref(names[3]).Row(), Type(), false, false, false), 1);
    // The count drops to 15 first: the unload frees the block, but the held tile arrives with the
    // next Deliver.
    EXPECT_EQ(Mgr().LoadedCount(), 15u);
    Deliver();
    ASSERT_TRUE(Ref(names[16]).IsLoaded());
    EXPECT_EQ(Ref(names[16]).Get()->samples[0], 1600);
    EXPECT_EQ(Mgr().LoadedCount(), 16u);
    EXPECT_EQ(Mgr().InFlightCount(), 0u);
}

// Wide needs 16 * 16 * 2 = 512 bytes and the blocks hold 128, so it gets memory of its own.
// LoadedCount stays at 0 with Wide loaded because it counts pooled fields.
TEST_F(HeightfieldRsMgrTest, PayloadsOfOtherSizesLoadOutsideThePoolAndCrumbsAreRefused) {
    ASSERT_TRUE(Mgr().ReservePool(8, 2));
    AddTiles(1);
    const Heightfield* wide = Ref("Wide").Get();
    ASSERT_NE(wide, nullptr);
    EXPECT_FALSE(wide->pooled);
    EXPECT_EQ(wide->side, 16);
    EXPECT_EQ(wide->samples[255], 7 + 255);
    EXPECT_EQ(Mgr().GetSize(wide), 512u);
    EXPECT_EQ(Mgr().LoadedCount(), 0u);
    EXPECT_EQ(Ref("Crumb").Get(), nullptr);
    EXPECT_EQ(Mgr().InFlightCount(), 0u);
}

// A payload whose size is not a whole square of samples is damaged (a tile
// cut short, bytes left over): refused, never read as a smaller field.
TEST_F(HeightfieldRsMgrTest, APayloadThatIsNotAWholeSquareIsRefused) {
    // Half of 512 bytes is 128 samples, which lies between 11 squared and 12 squared.
    // SideOfPayload answers 8 for both 256 and 129 bytes, so the loader has to compare the exact
    // size as well, or both would pass as 8 x 8 tiles.
    const std::string whole = Payload(16, 7);
    ASSERT_NE(AddFile("damaged", {{"Cut", &Type(), whole.substr(0, whole.size() / 2)},
                                  {"Tail", &Type(), Payload(8, 1) + "x"}}),
              nullptr);
    TraceCapture trace;
    for (const char* name : {"Cut", "Tail"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Ref(name).Get(), nullptr);
    }
    EXPECT_TRUE(trace.Contains("Heightfield refused: a payload of 256 bytes is not a square of samples"));
    EXPECT_TRUE(trace.Contains("Heightfield refused: a payload of 129 bytes is not a square of samples"));
    EXPECT_EQ(Mgr().InFlightCount(), 0u);
}

TEST_F(HeightfieldRsMgrTest, ALevelPoolOfAnotherSideReplacesTheDefaultUntilRestored) {
    EXPECT_EQ(Mgr().PoolBlockBytes(), 512u * 512u * 2u);
    EXPECT_TRUE(Mgr().ReserveLevelPool(512, 3));  // the default side keeps the pool
    EXPECT_EQ(Mgr().PoolBlocks(), 16u);
    // A side other than the default replaces the blocks: 8 * 8 * 2 = 128 bytes each, with the 40
    // asked for cut to 16.
    EXPECT_TRUE(Mgr().ReserveLevelPool(8, 40));
    EXPECT_EQ(Mgr().PoolBlocks(), 16u);  // at most 16
    EXPECT_EQ(Mgr().PoolBlockBytes(), 128u);
    // The blocks cannot be swapped under a loaded heightfield.
    AddTiles(1);
    HeightfieldRef tile = Ref(names[0]);
    ASSERT_NE(tile.Get(), nullptr);
    EXPECT_FALSE(Mgr().RestoreDefaultPool());
    EXPECT_EQ(Mgr().PoolBlockBytes(), 128u);
    manager->UnloadInstance(tile.Row(), Type(), false, false, false);
    EXPECT_TRUE(Mgr().RestoreDefaultPool());
    EXPECT_EQ(Mgr().PoolBlockBytes(), 512u * 512u * 2u);
    EXPECT_EQ(Mgr().PoolBlocks(), 16u);
    // A side of 0 would make empty blocks and is refused.
    EXPECT_FALSE(Mgr().ReservePool(0, 4));
}

TEST_F(HeightfieldRsMgrTest, PrefetchRequestsOnceAtPriority100) {
    AddTiles(2);
    HeightfieldRef tile = Ref(names[1]);
    PrefetchHeightfield(tile);
    EXPECT_EQ(QueuedPriority(tile.Row()), kRsPriorityPrefetch);
    // The tile is already queued, so a second call adds no read; after loading, a third call adds
    // none either.
    PrefetchHeightfield(tile);
    EXPECT_EQ(manager->Io()->QueuedCount(0), 1u);
    Deliver();
    EXPECT_TRUE(tile.IsLoaded());
    PrefetchHeightfield(tile);
    EXPECT_EQ(manager->Io()->QueuedCount(0), 0u);
}

TEST_F(HeightfieldRsMgrTest, SetHeightfieldUsesAMatchingResourceInPlaceAndRefusesOthers) {
    AddTiles(2);
    YxStitchedSampledHeightFieldShape::Desc desc;
    desc.settings.xResolution = desc.settings.zResolution = 9;  // 8 x 8 samples and the border
    // With this range one sample step is one unit of height, so the heights below equal the raw
    // samples.
    desc.heightRange = 65535.0f;
    std::vector<uint16_t> own(64, 5);
    auto* shape = YxSampledHeightFieldShape::Create(desc, own.data());
    ASSERT_NE(shape, nullptr);
    // Wide has side 16 where the shape needs 8, and the other two give no field. A refusal must
    // leave the shape on its own samples, value 5, with no resource attached.
    for (const char* name : {"Wide", "Crumb", "Missing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(shape->SetHeightfield(Ref(name)));
        EXPECT_EQ(shape->SampleValue(7, 7), 5u);
        EXPECT_FALSE(shape->GetHeightfield().IsValid());
    }
    HeightfieldRef tile = Ref(names[1]);
    ASSERT_TRUE(shape->SetHeightfield(tile));
    EXPECT_EQ(shape->Samples(), tile.Get()->samples);
    // Sample (1, 1) is index 9, so tile 1 gives 100 + 9.
    EXPECT_EQ(shape->GetHeightAt(1, 1), 109.0f);
    // The shape keeps the instance locked: a non-forced unload leaves it.
    manager->UnloadInstance(tile.Row(), Type(), false, false, false);
    EXPECT_TRUE(tile.IsLoaded());
    HeightfieldRef other = Ref(names[0]);
    ASSERT_TRUE(shape->SetHeightfield(other));
    EXPECT_EQ(shape->GetHeightAt(1, 1), 9.0f);
    // The shape is held by a plain pointer, so its reference is dropped by hand, before the
    // fixture tears down the resources it locks.
    shape->RemoveReference();
}

}  // namespace
}  // namespace Yx::test

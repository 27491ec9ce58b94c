/*
 * Checks the quadtree that maps a cell to a surface value, and its two stored forms. Payload
 * builds the binary form byte by byte, LoadPayload feeds it through the resource manager's loader,
 * and the tests then look cells up, save the map again or expect a refusal. The binary form
 * carries size and nodes, while the text form carries the type name and reads back as an empty
 * tree. A map returned by the loader belongs to the caller, who hands it to the type's manager to
 * destroy.
 */
#include "physics/terrain/physical_surface_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// With the leaf bit set the remaining bits are a surface value; without it the word is the index
// of another node.
constexpr uint16_t Leaf(uint8_t value) { return uint16_t(PackedQuadNode::kLeafBit | value); }

// A payload in little- or big-endian order.
std::vector<uint8_t> Payload(uint32_t width, uint32_t height, uint32_t count, const std::vector<PackedQuadNode>& nodes,
                             bool bigEndian = false) {
    // The header is width, height and node count at 32 bits each, followed by four 16-bit words a
    // node, so n nodes take 12 + 8 * n bytes. The count is passed apart from the nodes so that a
    // test can make the two disagree.
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            // For the 32-bit width 512, little-endian order gives 00 02 00 00 and big-endian order
            // 00 00 02 00.
            const int shift = bigEndian ? (size - 1 - i) * 8 : i * 8;
            bytes.push_back(uint8_t(value >> shift));
        }
    };
    put(width, 4);
    put(height, 4);
    put(count, 4);
    for (const PackedQuadNode& node : nodes)
        for (uint16_t word : node.children)
            put(word, 2);
    return bytes;
}

PhysicalSurfaceMap* LoadPayload(const std::vector<uint8_t>& bytes, bool swap = false) {
    // A heap block of exactly the payload's size, so that a read past it is
    // caught (a vector may hold spare capacity behind its bytes).
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    // The file reads from a buffer that is freed on return, so the loaded map must keep its own
    // copy of the nodes.
    MemFile file(exact.get(), bytes.size(), false, false);
    BinaryStream stream(file, swap);
    return PhysicalSurfaceMap_RsManager::Load(stream, "test.PhySf");
}

TEST(PackedQuadTree, LookupDescendsToLeaves) {
    SurfaceCoverageTree tree;
    EXPECT_EQ(tree.Lookup(0, 0), 254);  // no nodes

    // 8 x 8: the low-u, low-v quarter is rock; the high-u, low-v quarter
    // splits again into grass and water; the upper half is mud and none.
    const PackedQuadNode nodes[] = {{{Leaf(5), 1, Leaf(14), Leaf(255)}}, {{Leaf(13), Leaf(17), Leaf(13), Leaf(17)}}};
    // Children are ordered low-u low-v, high-u low-v, low-u high-v, high-u high-v. Cell (5, 3) has
    // high u and low v, so it takes child 1, which is node 1. Inside that quarter it is (1, 3),
    // low u and high v, so child 2 gives 13.
    ASSERT_TRUE(tree.Assign(8, 8, nodes, 2));
    const struct {
        uint32_t u, v;
        uint8_t value;
    } cells[] = {{0, 0, 5},  {3, 3, 5},  {4, 0, 13}, {5, 3, 13},  {6, 0, 17},
                 {7, 3, 17}, {0, 4, 14}, {3, 7, 14}, {4, 4, 255}, {7, 7, 255}};
    for (const auto& c : cells)
        EXPECT_EQ(tree.Lookup(c.u, c.v), c.value) << c.u << "," << c.v;

    // A 1 x 1 map never splits; a 2 x 1 map is one row from the start.
    ASSERT_TRUE(tree.Assign(1, 1, nodes, 2));
    // The answer is 0 although the root's first child is the leaf 5, because a map one cell wide
    // or high ends the descent before a child is read.
    EXPECT_EQ(tree.Lookup(0, 0), 0);
    ASSERT_TRUE(tree.Assign(2, 1, nodes, 2));
    EXPECT_EQ(tree.Lookup(1, 0), 0);
    // A 2 x 2 map whose quarter holds a node narrows to one cell first.
    const PackedQuadNode inner[] = {{{1, Leaf(5), Leaf(5), Leaf(5)}}, {{Leaf(9), Leaf(9), Leaf(9), Leaf(9)}}};
    ASSERT_TRUE(tree.Assign(2, 2, inner, 2));
    // Child 0 leads to node 1, but the quarter is already a single cell, so the descent stops with
    // 0 and the 9 is not reached. Cell (1, 1) meets its leaf in the root and gives 5.
    EXPECT_EQ(tree.Lookup(0, 0), 0);
    EXPECT_EQ(tree.Lookup(1, 1), 5);
}

TEST(PhysicalSurfaceMap_RsManager, StoredFormRoundTripsInBothByteOrders) {
    // The last child is the plain index 0, which is below the count of 2 and so accepted. It must
    // come back unchanged from the save too.
    const std::vector<PackedQuadNode> nodes = {{{Leaf(5), 1, Leaf(14), Leaf(255)}},
                                               {{Leaf(13), Leaf(17), Leaf(13), 0}}};
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::vector<uint8_t> bytes = Payload(512, 256, 2, nodes, bigEndian);
        // The swap flag stands for big-endian data here, which holds on a little-endian host.
        PhysicalSurfaceMap* map = LoadPayload(bytes, bigEndian);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->coverageMap.Width(), 512u);
        EXPECT_EQ(map->coverageMap.Height(), 256u);
        EXPECT_EQ(map->coverageMap.Lookup(0, 0), 5);
        // In a 512 x 256 map u = 300 is in the upper half and v = 10 in the lower, so child 1
        // leads to node 1. There the cell is (44, 10) in a 256 x 128 quarter, and child 0 gives
        // 13.
        EXPECT_EQ(map->coverageMap.Lookup(300, 10), 13);

        MemFile out;
        BinaryStream stream(out, bigEndian);
        ASSERT_TRUE(PhysicalSurfaceMap_RsManager::Save(*map, stream));
        ASSERT_EQ(size_t(out.GetSize()), bytes.size());
        EXPECT_EQ(std::memcmp(out.Data(), bytes.data(), bytes.size()), 0);
        PhysicalSurfaceMap::StaticRsDescriptor().manager->DestroyObject(PhysicalSurfaceMap::StaticRsDescriptor(), map);
    }
}

TEST(PhysicalSurfaceMap_RsManager, HostilePayloadsAreRefused) {
    const PackedQuadNode leaves = {{Leaf(1), Leaf(2), Leaf(3), Leaf(4)}};
    // Each payload breaks one rule. Three nodes need 36 bytes where 28 are given. A count of
    // 0x20000000 times 8 bytes is 0 in 32 bits, so a size check at that width would let it
    // through. With two nodes the valid indices are 0 and 1, so child 2 is out of range.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"header cut short", {1, 0, 0, 0, 1, 0, 0}},
        {"fewer nodes than counted", Payload(8, 8, 3, {leaves, leaves})},
        {"count past the leaf bit", Payload(8, 8, 0x4001, {})},
        {"count whose bytes overflow 32 bits", Payload(8, 8, 0x20000000, {leaves})},
        {"child index past the count", Payload(8, 8, 2, {leaves, {{Leaf(1), 2, Leaf(1), Leaf(1)}}})},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        test::TraceCapture trace;
        EXPECT_EQ(LoadPayload(c.bytes), nullptr);
        // One refusal reports one error, so a payload must not be reported twice on its way out.
        EXPECT_EQ(trace.ErrorCount(), 1);
    }
    // The largest count is accepted when its bytes are there.
    std::vector<PackedQuadNode> full(0x4000, leaves);
    // 0x4000 nodes take 131072 bytes after the header, and their highest index is 0x3FFF.
    std::vector<uint8_t> bytes = Payload(8, 8, 0x4000, full);
    PhysicalSurfaceMap* map = LoadPayload(bytes);
    ASSERT_NE(map, nullptr);
    PhysicalSurfaceMap::StaticRsDescriptor().manager->DestroyObject(PhysicalSurfaceMap::StaticRsDescriptor(), map);
}

TEST(PhysicalSurfaceMap, TextFormIsTheTypeNameAndReadsEmpty) {
    const Rs_Descriptor& type = PhysicalSurfaceMap::StaticRsDescriptor();
    EXPECT_STREQ(type.extensions, "PhySf");
    EXPECT_STREQ(type.description, "Physical Materials");

    PhysicalSurfaceMap map;
    const PackedQuadNode nodes[] = {{{Leaf(1), Leaf(2), Leaf(3), Leaf(4)}}};
    // The map is filled first so that the read below has something to clear; 254 is the answer of
    // a tree without nodes.
    ASSERT_TRUE(map.coverageMap.Assign(4, 4, nodes, 1));
    TextOutputDataStream out;
    ASSERT_TRUE(type.writer(&map, out));
    const std::string text = out.Text().CStr();
    EXPECT_NE(text.find("CoverageMap = \"PackedQuadTree<unsigned char,1>\" {"), std::string::npos) << text;

    TextInputDataStream in(text.c_str(), text.size());
    // The reader takes the address of a pointer to the object and here fills the existing map in
    // place.
    void* holder = &map;
    ASSERT_TRUE(type.reader(&holder, in)) << in.FirstError().CStr();
    EXPECT_FALSE(in.HasError());
    EXPECT_TRUE(map.coverageMap.Nodes().IsEmpty());
    EXPECT_EQ(map.coverageMap.Lookup(0, 0), 254);

    // The name unquoted reads as well.
    const char bare[] = "PhysicalSurfaceMap { CoverageMap = PackedQuadTree<unsigned char,1> { }; }";
    ASSERT_TRUE(map.coverageMap.Assign(4, 4, nodes, 1));
    // The size leaves out the terminating zero, which is not part of the text.
    TextInputDataStream bareIn(bare, sizeof bare - 1);
    ASSERT_TRUE(type.reader(&holder, bareIn)) << bareIn.FirstError().CStr();
    EXPECT_TRUE(map.coverageMap.Nodes().IsEmpty());
}

// A default-made reference names no resource, so Get has to answer null.
TEST(PhysicalSurfaceMapRef, NullReferenceResolvesToNothing) { EXPECT_EQ(PhysicalSurfaceMapRef().Get(), nullptr); }

}  // namespace
}  // namespace Yx

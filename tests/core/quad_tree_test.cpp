#include "core/quad_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "support/test_support.h"

namespace Yx {
namespace {

constexpr int32_t kUnit = 16384;  // one world unit in fixed point

// The frame's light grid: 1024 units, five levels (cells 1024 ... 64).
class QuadTreeTest : public testing::Test {
protected:
    QuadTree tree{-512.0f, -512.0f, 1024.0f, 5, kMEMTAG_SceneGraph};

    std::vector<uint32_t> Query(int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
        Array<uint32_t> out;
        out.PushBack(999);  // appended after what is there
        const uint32_t n = tree.QueryBox(x0, z0, x1, z1, out);
        EXPECT_EQ(n + 1, out.Count());
        EXPECT_EQ(out[0], 999u);
        std::vector<uint32_t> items(out.begin() + 1, out.end());
        std::sort(items.begin(), items.end());
        return items;
    }
};

TEST_F(QuadTreeTest, GetNodePicksTheDeepestLevelThatHoldsTheItem) {
    EXPECT_EQ(tree.GetSizeFixed(), 1024 * kUnit);
    EXPECT_EQ(tree.ToFixedX(-512.0f), 0);
    EXPECT_EQ(tree.ToFixedZ(0.5f), 512 * kUnit + kUnit / 2);

    struct Case {
        int32_t x, z, radius;
        uint32_t expectedNodes;  // nodes in the tree after the call
    };
    // Radius up to half the cell: 32 units at the deepest level (cell 64).
    const uint16_t deep = tree.GetNode(100 * kUnit, 100 * kUnit, 32 * kUnit, true);
    EXPECT_EQ(tree.GetNodeCount(), 5u);  // root and one node per level below
    const uint16_t shallower = tree.GetNode(100 * kUnit, 100 * kUnit, 33 * kUnit, true);
    EXPECT_NE(shallower, deep);
    EXPECT_EQ(tree.GetNodeCount(), 5u);  // its level already existed on the path
    EXPECT_EQ(tree.GetNode(100 * kUnit, 100 * kUnit, 32 * kUnit, false), deep);
    // Too big for any child: the root.
    EXPECT_EQ(tree.GetNode(100 * kUnit, 100 * kUnit, 300 * kUnit, true), 0);
    // Without create: the deepest node that exists on the way.
    EXPECT_EQ(tree.GetNode(900 * kUnit, 900 * kUnit, 0, false), 0);
    EXPECT_EQ(tree.GetNodeCount(), 5u);
    // Outside the square: none.
    for (int32_t bad : {-1, 1024 * kUnit, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(tree.GetNode(bad, 0, 0, true), QuadTree::kNoNode);
        EXPECT_EQ(tree.GetNode(0, bad, 0, true), QuadTree::kNoNode);
    }
    EXPECT_EQ(tree.GetNode(0, 0, INT32_MAX, true), 0);
}

TEST_F(QuadTreeTest, QueryBoxReturnsTheItemsOfMeetingNodes) {
    // Item 1 small near (100, 100); item 2 small near (900, 900); item 3 in the
    // root; item 4 in a level-1 node (cell 512: loose to -256 .. 768).
    tree.AddItem(tree.GetNode(100 * kUnit, 100 * kUnit, kUnit, true), 1);
    tree.AddItem(tree.GetNode(900 * kUnit, 900 * kUnit, kUnit, true), 2);
    tree.AddItem(tree.GetNode(500 * kUnit, 500 * kUnit, 600 * kUnit, true), 3);
    tree.AddItem(tree.GetNode(10 * kUnit, 10 * kUnit, 200 * kUnit, true), 4);

    EXPECT_EQ(Query(90 * kUnit, 90 * kUnit, 110 * kUnit, 110 * kUnit), (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(Query(910 * kUnit, 910 * kUnit, 890 * kUnit, 890 * kUnit), (std::vector<uint32_t>{2, 3}));
    // Within the loose margin of item 1's 64-unit cell (64..128 +- 32).
    EXPECT_EQ(Query(150 * kUnit, 150 * kUnit, 155 * kUnit, 155 * kUnit), (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(Query(165 * kUnit, 165 * kUnit, 170 * kUnit, 170 * kUnit), (std::vector<uint32_t>{3, 4}));
    // The whole range of int32 does not overflow.
    EXPECT_EQ(Query(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(QuadTreeTest, ResetEmptiesAndPruneFreesEmptyNodes) {
    for (uint32_t i = 0; i < 20; ++i)
        tree.AddItem(tree.GetNode(100 * kUnit, 100 * kUnit, kUnit, true), i);
    tree.AddItem(tree.GetNode(900 * kUnit, 900 * kUnit, kUnit, true), 20);
    EXPECT_EQ(tree.GetNodeCount(), 9u);
    EXPECT_EQ(tree.PruneEmpty(), 21u);
    EXPECT_EQ(tree.GetNodeCount(), 9u);

    tree.Reset(0.0f, 0.0f);
    EXPECT_EQ(tree.GetOriginX(), 0.0f);
    EXPECT_EQ(tree.GetSize(), 1024.0f);
    EXPECT_TRUE(Query(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX).empty());
    tree.AddItem(tree.GetNode(900 * kUnit, 900 * kUnit, kUnit, true), 7);
    EXPECT_EQ(tree.PruneEmpty(), 1u);
    EXPECT_EQ(tree.GetNodeCount(), 5u);
    // Freed nodes are reused.
    tree.AddItem(tree.GetNode(100 * kUnit, 100 * kUnit, kUnit, true), 8);
    EXPECT_EQ(tree.GetNodeCount(), 9u);
    EXPECT_EQ(Query(0, 0, 200 * kUnit, 200 * kUnit), (std::vector<uint32_t>{8}));
}

TEST_F(QuadTreeTest, BadParametersAreLoggedAndClamped) {
    test::TraceCapture trace;
    const QuadTree deep(0, 0, 64.0f, 40, kMEMTAG_SceneGraph);
    EXPECT_EQ(deep.GetDepth(), QuadTree::kMaxDepth);
    const QuadTree flat(0, 0, -5.0f, 0, kMEMTAG_SceneGraph);
    EXPECT_EQ(flat.GetDepth(), 1u);
    EXPECT_GT(flat.GetSize(), 0.0f);
    const QuadTree huge(0, 0, 1e9f, 3, kMEMTAG_SceneGraph);
    EXPECT_EQ(huge.GetSize(), QuadTree::kMaxSize);
    EXPECT_GT(huge.GetSizeFixed(), 0);
    EXPECT_EQ(trace.ErrorCount(), 4);
}

TEST(QuadTree, NodesAreCountedUnderTheTreeTag) {
    constexpr uint32_t kTag = kMEMTAG_Spare62;
    const int64_t before = Memory::TagStats(kTag).count;
    {
        QuadTree tree(0, 0, 64.0f, 4, kTag);
        const int64_t withRoot = Memory::TagStats(kTag).count;
        EXPECT_GT(withRoot, before);
        tree.AddItem(tree.GetNode(kUnit, kUnit, 0, true), 1);
        EXPECT_GT(Memory::TagStats(kTag).count, withRoot);
        EXPECT_EQ(tree.PruneEmpty(), 1u);
    }
    EXPECT_EQ(Memory::TagStats(kTag).count, before);
}

// Without memory for its root the tree answers no node and no items.
TEST(QuadTree, TreeWithoutMemoryStaysEmpty) {
    static constexpr SystemHeap kFailing{[](size_t) -> void* { return nullptr; },
                                         [](void* block) { std::free(block); }};
    test::TraceCapture trace;
    const SystemHeap* previous = Memory::SetSystemHeap(&kFailing);
    {
        QuadTree tree(0, 0, 64.0f, 4, kMEMTAG_SceneGraph);
        EXPECT_EQ(tree.GetNodeCount(), 0u);
        EXPECT_EQ(tree.GetNode(kUnit, kUnit, 0, true), QuadTree::kNoNode);
        tree.AddItem(0, 5);
        EXPECT_EQ(tree.PruneEmpty(), 0u);
        Array<uint32_t> out;
        EXPECT_EQ(tree.QueryBox(0, 0, 64 * kUnit, 64 * kUnit, out), 0u);
    }
    Memory::SetSystemHeap(previous);
    EXPECT_GT(trace.ErrorCount(), 0);
}

}  // namespace
}  // namespace Yx

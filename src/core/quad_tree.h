// A loose quadtree over the ground plane (x, z), in fixed point.
//
// Coordinates are int32 in units of 1/16384 world unit, relative to the
// tree's origin (its minimum corner); int32 then spans +-131072 world units
// around the origin, and all arithmetic on them is done in 64 bits. Use
// ToFixedX/ToFixedZ/ToFixed to convert world values.
//
// A node at level L covers a cell of size / 2^L; its loose bounds extend half
// a cell beyond the cell on every side, so an item fits a node when its centre
// lies in the cell and its radius is at most half the cell. The root takes
// whatever fits nowhere deeper and is always visited by queries.
//
// Ownership: the tree owns its nodes and their item arrays, all counted under
// its memory tag. Threading: one writer at a time; QueryBox may run on
// several threads at once while no one writes.
#pragma once

#include <cstdint>

#include "core/array.h"

namespace Yx {

class QuadTree {
public:
    static constexpr uint16_t kNoNode = 0xFFFF;
    static constexpr float kFixedScale = 16384.0f;
    // 8 levels hold (4^8 - 1) / 3 = 21845 nodes; a ninth would pass the
    // 16-bit node indices.
    static constexpr uint32_t kMaxDepth = 8;
    static constexpr float kMaxSize = 131071.0f;

    // depth is the number of levels, 1..kMaxDepth; size is the side of the
    // square in world units, more than 0 and at most kMaxSize (so that it fits
    // in fixed point). Bad values are logged and clamped.
    QuadTree(float originX, float originZ, float size, uint32_t depth, uint32_t tag);
    QuadTree(const QuadTree&) = delete;
    QuadTree& operator=(const QuadTree&) = delete;

    // Moves the origin and empties every node's item array; the nodes stay
    // until PruneEmpty. The size stays as constructed.
    void Reset(float originX, float originZ);

    // The node for an item with fixed-point centre (x, z) and radius: the
    // deepest level whose nodes hold it, creating the nodes on the way when
    // create is set (else the deepest existing one; also when memory for a
    // node runs out). kNoNode when the centre lies outside the tree, or the
    // tree has no root (its memory ran out at construction).
    uint16_t GetNode(int32_t x, int32_t z, int32_t radius, bool create);

    // Appends item to the node's array (grown eight at a time).
    void AddItem(uint16_t node, uint32_t item);
    const Array<uint32_t>& GetItems(uint16_t node) const { return m_nodes[node].items; }

    // Frees the empty nodes below the root (after the items were inserted);
    // returns the number of items in the tree.
    uint32_t PruneEmpty() { return PruneEmpty(kRoot); }

    // Appends the items of every node whose loose bounds meet the rectangle
    // (fixed point, inclusive, corners in any order) to out, in a fixed
    // depth-first order; returns how many were appended. Query is the same
    // walk under the name the light-assignment code uses.
    uint32_t QueryBox(int32_t x0, int32_t z0, int32_t x1, int32_t z1, Array<uint32_t>& out) const;
    uint32_t Query(int32_t x0, int32_t z0, int32_t x1, int32_t z1, Array<uint32_t>& out) const {
        return QueryBox(x0, z0, x1, z1, out);
    }

    // World to tree coordinates: truncated towards zero, saturating.
    int32_t ToFixedX(float worldX) const;
    int32_t ToFixedZ(float worldZ) const;
    static int32_t ToFixed(float worldLength);

    float GetOriginX() const { return m_originX; }
    float GetOriginZ() const { return m_originZ; }
    float GetSize() const { return m_size; }
    int32_t GetSizeFixed() const { return m_sizeFixed; }
    uint32_t GetDepth() const { return m_depth; }
    uint32_t GetNodeCount() const { return m_nodes.Count() - m_freeNodes.Count(); }

private:
    static constexpr uint16_t kRoot = 0;

    struct Node {
        explicit Node(uint32_t tag) : items(tag) {}
        uint16_t children[4] = {kNoNode, kNoNode, kNoNode, kNoNode};
        uint8_t level = 0;
        int32_t x = 0;  // cell minimum corner, fixed point
        int32_t z = 0;
        Array<uint32_t> items;
    };

    // kNoNode when memory runs out (logged by the allocator).
    uint16_t NewNode(uint8_t level, int32_t x, int32_t z);
    uint32_t PruneEmpty(uint16_t node);
    int64_t CellSize(uint32_t level) const { return int64_t(m_sizeFixed) >> level; }

    float m_originX = 0.0f;
    float m_originZ = 0.0f;
    float m_size = 0.0f;
    int32_t m_sizeFixed = 0;
    uint32_t m_depth = 1;
    uint32_t m_tag = 0;
    Array<Node> m_nodes;
    Array<uint16_t> m_freeNodes;
};

// The name the light-assignment code knows the tree by.
using LooseQuadTree = QuadTree;

}  // namespace Yx

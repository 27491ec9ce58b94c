// PackedQuadTree<unsigned char,1>: a coverage quad tree over a width x
// height grid of cells with one byte per leaf, as the surface map stores it.
//
// A node holds four 16-bit child words: (u low, v low), (u high, v low),
// (u low, v high), (u high, v high). A word below 0x4000 is the index of a
// child node; 0x4000 and above is a leaf whose low byte is the value of every
// cell of that quarter. Node 0 is the root.
//
// Threading: lookups only read and may run on any thread; loading and
// assignment belong to the owner.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"
#include "object/text/text_value.h"

namespace Yx {

class BinaryStream;

struct PackedQuadNode {
    static constexpr uint16_t kLeafBit = 0x4000;
    uint16_t children[4];

    bool operator==(const PackedQuadNode&) const = default;
};

template <class T, int ValuesPerLeaf>
class PackedQuadTree;

template <>
class PackedQuadTree<unsigned char, 1> {
public:
    // What a tree without nodes answers for every cell.
    static constexpr unsigned char kNoTreeValue = 254;
    // Node indices are below the leaf bit, so no valid tree holds more.
    static constexpr uint32_t kMaxNodes = PackedQuadNode::kLeafBit;
    static constexpr const char* kTypeName = "PackedQuadTree<unsigned char,1>";

    PackedQuadTree() : m_nodes(kMEMTAG_PhysicsData) {}

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    const Array<PackedQuadNode>& Nodes() const { return m_nodes; }

    // Replaces the tree. False, and the tree left empty, when a child word
    // names a node past the array or there are more than kMaxNodes nodes
    // (the lookup could then leave the array).
    bool Assign(uint32_t width, uint32_t height, const PackedQuadNode* nodes, uint32_t count);
    // No nodes, size 0 x 0.
    void Clear();

    // The value of cell (u, v): kNoTreeValue without nodes; the leaf's low
    // byte; 0 when the region narrows to one row or column before a leaf.
    unsigned char Lookup(uint32_t u, uint32_t v) const;

    // The stored form: width, height, node count N (u32 each), then N nodes
    // of four u16 words, swapped when the stream is. Load refuses, with one
    // log line naming what, a payload shorter than its N nodes, an N above
    // kMaxNodes or a child word past N; the tree is then empty.
    bool Load(BinaryStream& stream, const char* what);
    bool Save(BinaryStream& stream) const;

    bool operator==(const PackedQuadTree& other) const;

private:
    // Checks every child word against the node count.
    bool ChildrenValid() const;

    Array<PackedQuadNode> m_nodes;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

using SurfaceCoverageTree = PackedQuadTree<unsigned char, 1>;

// In text data a tree is its type name and an empty block: surface maps
// come only from stored resources, so reading gives an empty tree.
template <>
struct TextValue<SurfaceCoverageTree> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const SurfaceCoverageTree& tree);
    static bool Read(TextInputDataStream& stream, SurfaceCoverageTree& tree);
};

}  // namespace Yx

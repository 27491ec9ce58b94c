/*
 * Keeps a quad tree of one-byte cell values in a flat node array, fills it from memory or a
 * stream, and answers which value a cell has. Assign and Load follow one path: empty the tree,
 * fill the array, run ChildrenValid, and only then set the extents. Lookup relies on that check
 * and follows child words without testing them. Save writes the layout that Load reads, while the
 * text form carries no nodes at all.
 */
#include "physics/terrain/packed_quad_tree.h"

#include <cstring>

#include "core/trace.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

constexpr uint32_t kNodeBytes = sizeof(PackedQuadNode);
static_assert(kNodeBytes == 8, "four 16-bit child words");

// Works in place. A byte swap undoes itself, so Load and Save share this for both directions.
void SwapNodes(PackedQuadNode* nodes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        for (uint16_t& word : nodes[i].children)
            word = __builtin_bswap16(word);
}

}  // namespace

// Leaf words are skipped because they hold a value, not an index. With 3 nodes, word 2 passes, 3
// fails and 0x4003 passes as a leaf. A word may name its own node or an earlier one: Lookup still
// ends, because its region shrinks at each step.
bool SurfaceCoverageTree::ChildrenValid() const {
    for (const PackedQuadNode& node : m_nodes)
        for (uint16_t word : node.children)
            if (word < PackedQuadNode::kLeafBit && word >= m_nodes.Count())
                return false;
    return true;
}

// The old tree is gone even when the new one is refused. nodes is not read when count is 0, and it
// must not point into this tree's own array, which is cleared before the copy.
bool SurfaceCoverageTree::Assign(uint32_t width, uint32_t height, const PackedQuadNode* nodes, uint32_t count) {
    Clear();
    if (count > kMaxNodes || !m_nodes.TryResize(count))
        return false;
    if (count != 0)
        std::memcpy(m_nodes.Data(), nodes, size_t(count) * kNodeBytes);
    if (!ChildrenValid()) {
        Clear();
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

void SurfaceCoverageTree::Clear() {
    m_nodes.Clear();
    m_width = 0;
    m_height = 0;
}

// Halves the region around the cell until a leaf is met. In a 4 x 4 grid, cell (3, 1) first splits
// at 2 and 2 and takes quarter 1, then splits at 3 and 1 and takes quarter 3. An odd extent gives
// the low side the larger part: 5 splits into 3 and 2. A coordinate past the extent takes the high
// side at every split, so it reads the same leaf as the last row or column.
unsigned char SurfaceCoverageTree::Lookup(uint32_t u, uint32_t v) const {
    const uint32_t count = m_nodes.Count();
    if (count == 0)
        return kNoTreeValue;
    // 64-bit bounds: ulo + uhi + 1 overflows 32 bits for the largest grids.
    uint64_t ulo = 0, uhi = m_width, vlo = 0, vhi = m_height;
    const PackedQuadNode* nodes = m_nodes.Data();
    uint32_t node = 0;
    while (uhi - ulo > 1 && vhi - vlo > 1) {
        const uint64_t um = (ulo + uhi + 1) / 2;
        const uint64_t vm = (vlo + vhi + 1) / 2;
        // Without branches: the side taken is random per cell.
        const bool highU = u >= um;
        const bool highV = v >= vm;
        ulo = highU ? um : ulo;
        uhi = highU ? uhi : um;
        vlo = highV ? vm : vlo;
        vhi = highV ? vhi : vm;
        // Bit 0 is the u side and bit 1 the v side, which is the order of the child words in a
        // node.
        const uint32_t quarter = uint32_t(highU) | uint32_t(highV) << 1;
        const uint16_t word = nodes[node].children[quarter];
        if (word >= PackedQuadNode::kLeafBit)
            return static_cast<unsigned char>(word & 0xFF);
        node = word;  // below count: Assign and Load check every child word
    }
    return 0;
}

bool SurfaceCoverageTree::Load(BinaryStream& stream, const char* what) {
    Clear();
    uint32_t header[3];
    for (uint32_t& word : header) {
        if (stream.ReadU32(word) != 1) {
            Trace::Printf(TT_Physics, TL_Error, "%s: the surface map ends inside its header", what);
            return false;
        }
    }
    const uint32_t count = header[2];
    File& file = stream.GetFile();
    const int64_t size = file.GetSize();
    const int64_t position = file.Tell();
    // An unusable size or position counts as nothing left, so any tree with nodes is then refused.
    const uint64_t left = size > position && position >= 0 ? uint64_t(size - position) : 0;
    // Tested before the array is sized, so a damaged count cannot ask for a huge allocation.
    if (count > kMaxNodes || uint64_t(count) * kNodeBytes > left) {
        Trace::Printf(TT_Physics, TL_Error, "%s: a surface map of %u nodes, but %llu bytes follow (at most %u nodes)",
                      what, count, static_cast<unsigned long long>(left), kMaxNodes);
        return false;
    }
    if (!m_nodes.TryResize(count)) {
        Trace::Printf(TT_Physics, TL_Error, "%s: no memory for %u surface map nodes", what, count);
        return false;
    }
    // Cannot overflow: at most 16384 nodes of 8 bytes, 131072 in all.
    const uint32_t bytes = count * kNodeBytes;
    if (bytes != 0 && file.ReadNow(m_nodes.Data(), bytes) != int64_t(bytes)) {
        Trace::Printf(TT_Physics, TL_Error, "%s: the surface map's nodes could not be read", what);
        Clear();
        return false;
    }
    // Must come before the child check: index 1 in the other byte order reads as 256.
    if (stream.Swaps())
        SwapNodes(m_nodes.Data(), count);
    if (!ChildrenValid()) {
        Trace::Printf(TT_Physics, TL_Error, "%s: a surface map node names a child past its %u nodes", what, count);
        Clear();
        return false;
    }
    m_width = header[0];
    m_height = header[1];
    return true;
}

// Swaps a copy of each node, so the tree stays usable by lookups meanwhile. A failed write leaves
// the part already written in the stream.
bool SurfaceCoverageTree::Save(BinaryStream& stream) const {
    if (stream.WriteU32(m_width) != 1 || stream.WriteU32(m_height) != 1 || stream.WriteU32(m_nodes.Count()) != 1)
        return false;
    for (const PackedQuadNode& node : m_nodes) {
        PackedQuadNode stored = node;
        if (stream.Swaps())
            SwapNodes(&stored, 1);
        if (stream.GetFile().WriteNow(&stored, kNodeBytes) != int64_t(kNodeBytes))
            return false;
    }
    return true;
}

// Compares the stored nodes, not the cell values: two trees that answer alike but divide the grid
// differently are unequal.
bool SurfaceCoverageTree::operator==(const PackedQuadTree& other) const {
    if (m_width != other.m_width || m_height != other.m_height || m_nodes.Count() != other.m_nodes.Count())
        return false;
    for (uint32_t i = 0; i < m_nodes.Count(); ++i)
        if (!(m_nodes[i] == other.m_nodes[i]))
            return false;
    return true;
}

bool TextValue<SurfaceCoverageTree>::Write(TextOutputDataStream& stream, const SurfaceCoverageTree&) {
    if (!stream.BeginRecord(SurfaceCoverageTree::kTypeName))
        return false;
    stream.EndRecord();
    return true;
}

// Each of the three parts is optional and skipped only if present. The tree ends up empty whether
// or not the skipping succeeds.
bool TextValue<SurfaceCoverageTree>::Read(TextInputDataStream& stream, SurfaceCoverageTree& tree) {
    tree.Clear();
    // The type name splits into a word and its template arguments.
    bool ok = true;
    if (stream.IsValue())
        ok = stream.SkipValue();
    if (ok && stream.IsToken(TextInputDataStream::kTOK_OpenAngle))
        ok = stream.SkipValue();
    if (ok && stream.IsToken(TextInputDataStream::kTOK_OpenBrace))
        ok = stream.SkipValue();
    return ok;
}

}  // namespace Yx

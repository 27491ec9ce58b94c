/*
 * Sorts items into a loose quadtree by centre and radius, and collects those near a rectangle.
 * GetNode walks down from the root to choose a node, and AddItem stores the item there.
 * PruneEmpty, run after the insertions, unlinks empty nodes and lists their indices for NewNode to
 * reuse. Nodes refer to each other by index, because the array holding them may move when it
 * grows.
 */
#include "core/quad_tree.h"

#include <cmath>

#include "core/math_util.h"
#include "core/trace.h"

namespace Yx {

namespace {
constexpr uint32_t kItemGrowth = 8;
}  // namespace

QuadTree::QuadTree(float originX, float originZ, float size, uint32_t depth, uint32_t tag)
    : m_tag(tag), m_nodes(tag), m_freeNodes(tag) {
    // Written as a negated range so that NaN fails it too; NaN then becomes 1.
    if (!(size > 0.0f && size <= kMaxSize)) {
        Trace::Printf(TT_Core, TL_Error, "QuadTree: size %g outside (0, %g]; using %g", size, kMaxSize,
                      size > kMaxSize ? kMaxSize : 1.0);
        size = size > kMaxSize ? kMaxSize : 1.0f;
    }
    if (depth < 1 || depth > kMaxDepth) {
        Trace::Printf(TT_Core, TL_Error, "QuadTree: depth %u outside 1..%u", depth, kMaxDepth);
        depth = Clamp<uint32_t>(depth, 1, kMaxDepth);
    }
    m_freeNodes.SetKeepCapacity(true);  // reused by every prune
    m_size = size;
    m_sizeFixed = ToFixed(size);
    m_depth = depth;
    // The first node made gets index 0, which is kRoot. If it fails, m_nodes stays empty, which
    // GetNode and QueryBox check for.
    NewNode(0, 0, 0);
    Reset(originX, originZ);
}

void QuadTree::Reset(float originX, float originZ) {
    m_originX = originX;
    m_originZ = originZ;
    for (Node& node : m_nodes)
        node.items.ClearKeepStorage();
}

int32_t QuadTree::ToFixed(float worldLength) { return FloatToInt32Saturating(worldLength * kFixedScale); }

int32_t QuadTree::ToFixedX(float worldX) const { return ToFixed(worldX - m_originX); }

int32_t QuadTree::ToFixedZ(float worldZ) const { return ToFixed(worldZ - m_originZ); }

// A reused node still holds its old level, corner and children, so all of them are written again
// below. Its items were already cleared by PruneEmpty.
uint16_t QuadTree::NewNode(uint8_t level, int32_t x, int32_t z) {
    uint16_t index;
    if (!m_freeNodes.IsEmpty()) {
        index = m_freeNodes.Back();
        m_freeNodes.RemoveAt(m_freeNodes.Count() - 1);
    } else {
        const int32_t appended = m_nodes.PushBack(Node(m_tag));
        if (appended < 0)
            return kNoNode;
        index = static_cast<uint16_t>(appended);
    }
    Node& node = m_nodes[index];
    node.level = level;
    node.x = x;
    node.z = z;
    for (uint16_t& child : node.children)
        child = kNoNode;
    return index;
}

// Goes down while the radius is at most half the next cell. With size 64 and depth 4 the cells
// below the root are 32, 16 and 8 world units; a radius of 5 fits 16 (half is 8) but not 8 (half
// is 4), so the item stops at level 2.
uint16_t QuadTree::GetNode(int32_t x, int32_t z, int32_t radius, bool create) {
    if (x < 0 || z < 0 || x >= m_sizeFixed || z >= m_sizeFixed || m_nodes.IsEmpty())
        return kNoNode;
    const int64_t r = Max<int64_t>(radius, 0);
    uint16_t index = kRoot;
    for (uint32_t level = 1; level < m_depth; ++level) {
        const int64_t cell = CellSize(level);
        if (r > cell / 2)
            break;
        const Node& node = m_nodes[index];
        // The child index has bit 0 set for the upper x half and bit 1 for the upper z half,
        // giving 0..3.
        const int right = int64_t(x) >= node.x + cell ? 1 : 0;
        const int far = int64_t(z) >= node.z + cell ? 2 : 0;
        uint16_t child = node.children[right | far];
        if (child == kNoNode) {
            if (!create)
                break;
            child = NewNode(static_cast<uint8_t>(level), static_cast<int32_t>(node.x + right * cell),
                            static_cast<int32_t>(node.z + (far ? cell : 0)));
            if (child == kNoNode)
                break;
            // NewNode may have moved the nodes; index the parent again.
            m_nodes[index].children[right | far] = child;
        }
        index = child;
    }
    return index;
}

void QuadTree::AddItem(uint16_t node, uint32_t item) {
    // This also catches kNoNode from GetNode: the item is logged and dropped.
    if (node >= m_nodes.Count()) {
        Trace::Printf(TT_Core, TL_Error, "QuadTree::AddItem: no node %u", node);
        return;
    }
    Array<uint32_t>& items = m_nodes[node].items;
    if (items.Count() == items.Capacity() && !items.SetCapacity(items.Capacity() + kItemGrowth, true)) {
        return;  // out of memory, already reported
    }
    items.PushBack(item);
}

// Works from the leaves up: a child is judged only after its own subtree was pruned and counted.
// Nodes are freed by their parent, so the root is never freed.
uint32_t QuadTree::PruneEmpty(uint16_t index) {
    if (index >= m_nodes.Count())
        return 0;
    uint32_t total = m_nodes[index].items.Count();
    for (int i = 0; i < 4; ++i) {
        const uint16_t child = m_nodes[index].children[i];
        if (child == kNoNode)
            continue;
        const uint32_t below = PruneEmpty(child);
        // A node that cannot be listed as free stays in place, empty.
        if (below == 0 && m_freeNodes.PushBack(child) >= 0) {
            m_nodes[index].children[i] = kNoNode;
            m_nodes[child].items.Clear();
        }
        total += below;
    }
    return total;
}

// The test is per node, not per item, so the result holds candidates that may lie outside the
// rectangle.
uint32_t QuadTree::QueryBox(int32_t x0, int32_t z0, int32_t x1, int32_t z1, Array<uint32_t>& out) const {
    const int64_t qx0 = Min(x0, x1), qx1 = Max(x0, x1);
    const int64_t qz0 = Min(z0, z1), qz1 = Max(z0, z1);
    uint32_t appended = 0;
    if (m_nodes.IsEmpty())
        return 0;
    // Depth-first; each level pushes at most four nodes.
    uint16_t stack[4 * kMaxDepth];
    int top = 0;
    stack[top++] = kRoot;
    while (top > 0) {
        const Node& node = m_nodes[stack[--top]];
        // The root skips the test because its items can have any radius and reach past its bounds.
        if (node.level > 0) {
            const int64_t cell = CellSize(node.level);
            const int64_t margin = cell / 2;
            // A cell of 16 starting at 32 has a margin of 8 and so covers 24 to 56; touching an
            // edge counts as meeting. Skipping a node skips its children too, whose loose bounds
            // lie within its own.
            if (node.x - margin > qx1 || node.x + cell + margin < qx0 || node.z - margin > qz1 ||
                node.z + cell + margin < qz0) {
                continue;
            }
        }
        // Items count towards the result only when the append succeeded.
        if (node.items.Count() > 0 && out.Append(node.items.Data(), node.items.Count()) >= 0) {
            appended += node.items.Count();
        }
        // Pushed in reverse so that children are visited in order 0..3.
        for (int i = 3; i >= 0; --i) {
            if (node.children[i] != kNoNode)
                stack[top++] = node.children[i];
        }
    }
    return appended;
}

}  // namespace Yx

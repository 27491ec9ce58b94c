/*
 * Checks a treap of caller-owned nodes, ordered by key from left to right and by priority from the
 * root down, against a brute-force scan. The random test alternates a sweep of queries with
 * removals and priority raises, so each later sweep runs on a tree they have reshaped. A small
 * second test looks up exact keys.
 */
#include "core/treap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace Yx {
namespace {

using U64Treap = Treap<uint64_t>;
using Node = U64Treap::Node;

// Checks both orders and answers the node count.
int Check(const Node* n, uint64_t lo, uint64_t hi, uint32_t maxPriority) {
    if (!n)
        return 0;
    // Both key bounds are inclusive, so equal keys may lie on either side of a node. A child may
    // also equal its parent's priority.
    EXPECT_LE(n->priority, maxPriority);
    EXPECT_GE(n->key, lo);
    EXPECT_LE(n->key, hi);
    return 1 + Check(n->left, lo, n->key, n->priority) + Check(n->right, n->key, hi, n->priority);
}

// Brute force over the nodes in the treap.
const Node* FirstAtLeast(const std::vector<Node>& nodes, const std::vector<bool>& in, uint64_t k, uint32_t p) {
    const Node* best = nullptr;
    // Of several equal keys this keeps the first by index, which need not be the node the treap
    // answers, so the caller compares keys.
    for (size_t i = 0; i < nodes.size(); ++i)
        if (in[i] && nodes[i].key >= k && nodes[i].priority >= p && (!best || nodes[i].key < best->key))
            best = &nodes[i];
    return best;
}

TEST(Treap, FirstKeyAtLeastWithMinimumPriority) {
    std::mt19937 rng(77);
    // Sized once and never grown, since the treap is given the addresses of these elements.
    std::vector<Node> nodes(300);
    std::vector<bool> in(nodes.size(), true);
    U64Treap t;
    for (Node& n : nodes) {
        n.key = rng() % 500;  // duplicates on purpose
        n.priority = rng() % 8;
        t.Insert(&n);
    }
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(Check(t.Root(), 0, ~0ull, ~0u), int(std::count(in.begin(), in.end(), true)));
        for (uint64_t k = 0; k <= 510; k += 7) {
            for (uint32_t p = 0; p <= 8; ++p) {
                const Node* want = FirstAtLeast(nodes, in, k, p);
                const Node* got = t.FindFirstAtLeast(k, p);
                ASSERT_EQ(got == nullptr, want == nullptr) << k << " " << p;
                if (got) {
                    EXPECT_EQ(got->key, want->key);
                    EXPECT_GE(got->priority, p);
                }
            }
        }
        // Remove some, raise the priority of others.
        for (size_t i = round; i < nodes.size(); i += 5) {
            if (in[i]) {
                EXPECT_TRUE(t.Remove(&nodes[i]));
                // Must fail even if another node with the same key remains: removal goes by node.
                EXPECT_FALSE(t.Remove(&nodes[i]));
                in[i] = false;
            }
        }
        for (size_t i = round + 1; i < nodes.size(); i += 7) {
            if (in[i]) {
                // The node changes while still linked, so PriorityRaised must follow before a
                // query relies on the heap order.
                nodes[i].priority += 3;
                t.PriorityRaised(&nodes[i]);
            }
        }
    }
}

TEST(Treap, FindExactKey) {
    Node a{10, 1}, b{20, 5}, c{30, 3};
    U64Treap t;
    for (Node* n : {&a, &b, &c})
        t.Insert(n);
    EXPECT_EQ(t.Root(), &b);
    EXPECT_EQ(t.Find(30), &c);
    EXPECT_EQ(t.Find(25), nullptr);
    t.Remove(&b);
    EXPECT_EQ(t.Find(20), nullptr);
    EXPECT_EQ(t.Find(10), &a);
}

}  // namespace
}  // namespace Yx

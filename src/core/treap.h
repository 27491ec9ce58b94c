// An intrusive treap: a binary search tree by key that is also a max-heap by
// priority (larger priorities nearer the root). Used as the node base of I/O
// requests, which are ordered by file offset and served by urgency.
#pragma once
#include <cstdint>

namespace Yx {

// Not thread-safe: the owner locks around every call. The treap never owns
// its nodes; a node is in at most one treap at a time. Equal keys are
// allowed.
template <class Key>
class Treap {
public:
    struct Node {
        Key key{};
        uint32_t priority = 0;
        Node* left = nullptr;
        Node* right = nullptr;
    };

    Node* Root() const { return m_root; }
    bool IsEmpty() const { return m_root == nullptr; }

    // Links node in: it descends past every node whose priority is at least
    // its own, then splits the subtree there by key.
    void Insert(Node* node);
    // Unlinks node (found by identity); false when it is not in the treap.
    bool Remove(Node* node);
    // A node with exactly this key, or null.
    Node* Find(const Key& key) const;
    // The node with the smallest key >= key among the nodes whose priority is
    // at least minPriority, or null.
    Node* FindFirstAtLeast(const Key& key, uint32_t minPriority) const;
    // Restores the heap order after node's priority grew (node is linked).
    void PriorityRaised(Node* node);

private:
    Node* m_root = nullptr;
};

extern template class Treap<uint64_t>;

}  // namespace Yx
